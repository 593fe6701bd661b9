// Routes, guide points and a stepping walker for the sign writer's suites.
//
// Routes run north in straight steps whose links get exact lengths, so guide
// points lie on whole metres. The walker steps 1 m at a time through a real
// CRGActionWriterControl (trim, make, update, collect) and records, per
// sign, the first and last metre it was active (state 1 or 2).
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_sign_action_writer.h"
#include "support/walkroute/route_builder.h"
#include "vi/vos/VUtf8.h"

namespace signtest {

using namespace walk_navi;

inline std::string Utf8(const CVString& s) { return _tavmo_vi::VUtf8(s); }

struct StepSpec {
    int length;                     // metres
    int turn = 3;                   // turn kind at its end
    const char16_t* name = u"";     // road name of its link
    int points = 2;                 // shape points of its link
};

// Adds one leg of straight steps north from metre north0; returns the metre
// where it ends.
inline int AddSteps(walkroute::RouteBuilder& b, const std::vector<StepSpec>& steps, int north0 = 0) {
    int north = north0;
    for (const StepSpec& s : steps) {
        b.AddStep(s.turn);
        std::vector<std::pair<double, double>> pts;
        for (int i = 0; i < s.points; ++i) pts.emplace_back(0.0, north + static_cast<double>(s.length) * i / (s.points - 1));
        CRPLink* link = b.AddLink(pts);
        link->m_length = s.length;
        link->m_name = CVString(s.name);
        north += s.length;
    }
    return north;
}

inline CRoute* StraightRoute(const std::vector<StepSpec>& steps) {
    walkroute::RouteBuilder b;
    b.AddLeg();
    AddSteps(b, steps);
    return b.Finish();
}

// A route with its guide points and configuration.
struct Guided {
    explicit Guided(CRoute* r, int indoorSupport = 0, int maxCount = 400,
                    _RG_GP_RemoveMode_Enum mode = RG_GP_RemoveMode_Limit)
        : route(r) {
        gps.SetConfig(&cfg);
        gps.SupportIndoorNavi(indoorSupport);
        _RG_GP_Config_t c{maxCount, RG_GP_Cross | RG_GP_Dest | RG_GP_Construction | RG_GP_CrossFront};
        gps.Build(&c, route, mode);
    }
    ~Guided() { NDelete(route); }
    Guided(const Guided&) = delete;
    Guided& operator=(const Guided&) = delete;

    CRGConfig cfg;
    CRoute* route;
    CRGGuidePoints gps;
};

// A sign writer initialised on a guided route (no control).
struct Writer {
    explicit Writer(Guided& g, _NE_NaviType_Enum type = NE_NaviType_Walk, int indoorSupport = 0) {
        w.SetConfig(&g.cfg);
        w.SetNaviType(type);
        w.SupportIndoorNavi(indoorSupport);
        w.Init(g.route, &g.gps, 1, 0);
    }
    // The overview's paragraphs into out.
    void Paragraphs(CRGActionQueue& out) { w.BuildParagraphActionQueue(&out); }

    CRGSignActionWriter w;
};

// The walker at a route distance, matched on the link there.
inline _RG_JourneyProgress_t Progress(const CRoute& route, int v) {
    _RG_JourneyProgress_t jp{};
    jp.onRoute = 1;
    jp.addDist = v;
    jp.journeyAddDist = v;
    _Route_LinkID_t id{};
    if (route.GetLinkIDByAddDist(static_cast<unsigned>(v < 0 ? 0 : v), id)) {
        jp.matchShape = _Route_ShapeID_t{0, 0, id.legIdx, id.stepIdx, id.linkIdx, 0, 0};
    }
    return jp;
}

struct Seen {
    int first = -1;
    int last = -1;
    std::string text;
};

// Sign identity: sign kind, maneuver, inserted flag, GP add distance.
typedef std::tuple<int, int, int, int> SignKey;

// Steps the walker through the route and records each sign's active span.
struct SignWalk {
    explicit SignWalk(Guided& g, _NE_NaviType_Enum type = NE_NaviType_Walk)
        : writer(NNew<CRGSignActionWriter>(1, __FILE__, __LINE__)), control(nullptr, writer), guided(g) {
        control.SetConfig(&g.cfg);
        control.SetNaviType(type);
        control.Init(g.route, &g.gps, 1, 0);
    }

    void Walk(int from, int to) {
        for (int v = from; v <= to; ++v) {
            _RG_JourneyProgress_t jp = Progress(*guided.route, v);
            CVArray<CRGAction*> active;
            control.GetActiveAction(&jp, active);
            for (int i = 0; i < active.GetSize(); ++i) {
                CRGSignAction* a = static_cast<CRGSignAction*>(active[i]);
                if (a->GetActionState() != RG_ActionState_Due && a->GetActionState() != RG_ActionState_Updated)
                    continue;
                SignKey key{a->GetSignKind(), a->GetManeuverKind(), a->IsInsertDirectFlag(), a->GetGPAddDist()};
                Seen& s = seen[key];
                if (s.first < 0) {
                    s.first = v;
                    CVString text;
                    CRGRanges ranges;
                    a->GetGuideText(text, ranges);
                    s.text = Utf8(text);
                }
                s.last = v;
            }
        }
    }

    // The simple-map signs in the order they first showed.
    std::vector<std::pair<SignKey, Seen>> SimpleMap() const {
        std::vector<std::pair<SignKey, Seen>> out;
        for (const auto& kv : seen) {
            if (std::get<0>(kv.first) == RG_SignKind_SimpleMap) out.push_back(kv);
        }
        std::sort(out.begin(), out.end(),
                  [](const std::pair<SignKey, Seen>& a, const std::pair<SignKey, Seen>& b) {
                      return a.second.first < b.second.first;
                  });
        return out;
    }

    CRGSignActionWriter* writer;
    CRGActionWriterControl control;
    Guided& guided;
    std::map<SignKey, Seen> seen;
};

}  // namespace signtest
