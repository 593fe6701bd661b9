// Routes and walks for the speak writer suites: straight test routes with
// crossings at given distances (RouteBuilder), the speak writer paired with
// an idle writer in the real control (JourneyWalk), and lookups of the
// queued actions.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_speak_action_writer.h"
#include "support/walkguide/journey_walk.h"
#include "support/walkroute/route_builder.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VUtf8.h"

namespace speaktest {

using namespace walk_navi;
using walkguide::JourneyOptions;
using walkguide::JourneyWalk;
using walkguide::WalkRow;
using walkroute::RouteBuilder;

// The route's and its last leg's end node `north` metres up the line (the
// destination prompt lies 50 m before the end when the node is near).
inline void EndAt(RouteBuilder& b, double north) {
    _NE_RouteNode_t end{};
    end.pos = b.At(0, north);
    b.Route().SetEndNode(end);
    b.Route()[b.Route().GetLegSize() - 1]->SetEndNode(end);
}

// A turn at `at` metres from the start (turn kinds: 1 straight, 3 right, 6 left).
struct Turn {
    double at;
    int turnKind;
    int walkKind = 0;
};

struct RouteDeleter {
    void operator()(CRoute* r) const { NDelete(r); }
};
typedef std::unique_ptr<CRoute, RouteDeleter> RoutePtr;

// A route north along one line: one step per turn, the last ending at
// `length`, the end node 5 m past it. names[i] names step i's road (unnamed
// past the list). `more` runs on the builder right after the first step's
// link (guides it adds go to that step).
inline RoutePtr Corridor(const std::vector<Turn>& turns, double length,
                         const std::function<void(RouteBuilder&)>& more = {},
                         const std::vector<const char*>& names = {}) {
    RouteBuilder b;
    b.AddLeg();
    double from = 0;
    int i = 0;
    auto step = [&](double to, int turnKind, int walkKind) {
        CRouteStep* s = b.AddStep(turnKind);
        CRPLink* link = b.AddLink({{0, from}, {0, to}});
        link->m_length = to - from;
        if (static_cast<size_t>(i) < names.size() && names[i]) link->m_name = CVString(names[i]);
        ++i;
        link->m_width = 6.0f;
        (void)s;
        from = to;
        return walkKind;
    };
    std::vector<int> walkKinds;
    for (const Turn& t : turns) {
        walkKinds.push_back(step(t.at, t.turnKind, t.walkKind));
        if (walkKinds.size() == 1 && more) more(b);
    }
    step(length, 1, 0);
    if (turns.empty() && more) more(b);
    EndAt(b, length + 5);
    CRoute* r = b.Finish();
    // Walk kinds live on the maneuver guides the builder made.
    for (size_t k = 0; k < walkKinds.size(); ++k) {
        CRouteStep* s = (*r)[0]->GetStep(static_cast<unsigned>(k));
        CGuideInfo* g = s->GetCrossGuide();
        if (g) g->m_guide.walkKind = walkKinds[k];
    }
    return RoutePtr(r);
}

// Guide points of crossings, start and destination, all built at once.
inline int BuildPoints(CRGGuidePoints& gps, const CRGConfig& config, CRoute* route) {
    static const _RG_GP_Config_t kAll{100, RG_GP_Cross | RG_GP_Start | RG_GP_Dest};
    gps.SetConfig(&config);
    return gps.Build(&kAll, route, RG_GP_RemoveMode_NoLimit);
}

// The speak writer beside an idle writer in a JourneyWalk.
struct SpeakWalk {
    SpeakWalk(CRoute* route, const CRGConfig& config, const JourneyOptions& options = JourneyOptions())
        : writer(NNew<CRGSpeakActionWriter>(1, __FILE__, __LINE__)), walk(route, writer, nullptr, config, options) {}
    CRGSpeakActionWriter* writer;  // the control's
    JourneyWalk walk;
};

// Spoken texts in order.
inline std::vector<std::string> Texts(const std::vector<WalkRow>& rows) {
    std::vector<std::string> out;
    for (const WalkRow& r : rows) out.push_back(r.text);
    return out;
}

inline int CountText(const std::vector<WalkRow>& rows, const std::string& text) {
    int n = 0;
    for (const WalkRow& r : rows) n += r.text == text;
    return n;
}

inline const WalkRow* FindText(const std::vector<WalkRow>& rows, const std::string& text) {
    for (const WalkRow& r : rows) {
        if (r.text == text) return &r;
    }
    return nullptr;
}

// The queued speak actions of a writer.
inline std::vector<CRGSpeakAction*> Queued(CRGSpeakActionWriter& w) {
    std::vector<CRGSpeakAction*> out;
    for (int i = 0; w.GetQueue() && i < w.GetQueue()->GetCount(); ++i) {
        out.push_back(static_cast<CRGSpeakAction*>((*w.GetQueue())[i]));
    }
    return out;
}

// The text a queued action would speak now.
inline std::string Spoken(const CRGSpeakAction& a) { return JourneyWalk::Expand(a); }

inline const CRGSpeakAction* QueuedWithText(CRGSpeakActionWriter& w, const std::string& text) {
    for (CRGSpeakAction* a : Queued(w)) {
        if (Spoken(*a) == text) return a;
    }
    return nullptr;
}

inline _RG_JourneyProgress_t At(int addDist) {
    _RG_JourneyProgress_t p{};
    p.onRoute = 1;
    p.addDist = addDist;
    p.journeyAddDist = addDist;
    p.guideSubStatus = NE_GuideSubStatus_OnRoute;
    return p;
}

// Checks the walk's CSV against tests/data/walk/<name>.csv.
inline void ExpectGolden(const std::string& name, const std::string& csv) {
    std::string diff = walkguide::CompareGolden(name, csv);
    EXPECT_EQ("", diff) << csv;
}

// Counts blocks left behind by a case.
class NoLeaks : public ::testing::Test {
protected:
    void SetUp() override { m_live = _tavmo_vi::CVMem::LiveBlocks(); }
    void TearDown() override { EXPECT_EQ(m_live, _tavmo_vi::CVMem::LiveBlocks()) << "blocks left behind"; }

private:
    long m_live = 0;
};

}  // namespace speaktest
