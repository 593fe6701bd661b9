// Routes, guide points and walks for the sign writer's suites.
//
// Routes run north in straight steps whose links get exact lengths, so guide
// points lie on whole metres. SignWalk walks the sign writer metre by metre
// with JourneyWalk (the real control's trim, make, update and collect) and
// sums up, per sign, the first and last metre it was active.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_sign_action_writer.h"
#include "support/walkguide/journey_walk.h"
#include "support/walkroute/route_builder.h"
#include "vi/vos/VUtf8.h"

namespace signtest {

using namespace walk_navi;

inline std::string Utf8(const CVString& s) { return _tavmo_vi::VUtf8(s); }

struct StepSpec {
    int length;                  // metres
    int turn = 3;                // turn kind at its end
    const char16_t* name = u"";  // road name of its link
    int points = 2;              // shape points of its link
};

// Adds one leg of straight steps north from metre north0; returns the metre
// where it ends.
inline int AddSteps(walkroute::RouteBuilder& b, const std::vector<StepSpec>& steps, int north0 = 0) {
    int north = north0;
    for (const StepSpec& s : steps) {
        b.AddStep(s.turn);
        std::vector<std::pair<double, double>> pts;
        for (int i = 0; i < s.points; ++i)
            pts.emplace_back(0.0, north + static_cast<double>(s.length) * i / (s.points - 1));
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

// One sign seen on a walk: the metres it was first and last active (state
// 1 or 2) and its shown text when it first was.
struct Span {
    int maneuver;
    int goAlong;
    int gp;
    int first;
    int last;
    std::string text;
};

// The value of "key": in a sign's JSON (numbers and strings without quotes).
inline std::string JsonField(const std::string& json, const std::string& key) {
    const std::string k = "\"" + key + "\":";
    size_t at = json.find(k);
    if (at == std::string::npos) return std::string();
    at += k.size();
    if (json[at] == '"') {
        size_t end = json.find('"', at + 1);
        return json.substr(at + 1, end - at - 1);
    }
    size_t end = json.find_first_of(",}", at);
    return json.substr(at, end - at);
}

// The sign writer in JourneyWalk, paired with an idle speak writer or with
// the one given (an NNew block the walk takes over).
struct SignWalk {
    explicit SignWalk(Guided& g, _NE_NaviType_Enum type = NE_NaviType_Walk,
                      walkguide::JourneyOptions options = walkguide::JourneyOptions(), CRGActionWriter* speak = nullptr)
        : writer(NNew<CRGSignActionWriter>(1, __FILE__, __LINE__)),
          walk(g.route, speak, writer, g.cfg, (options.naviType = type, options)),
          control(walk.Control()) {
        started = walk.Start();
    }

    // A pass at every metre of [from, to].
    void Walk(int from, int to) {
        for (int v = from; v <= to; ++v) walk.PassAt(v);
    }

    // The signs of one sign kind in the order they first showed.
    std::vector<Span> Spans(int signKind = RG_SignKind_SimpleMap) const {
        std::vector<Span> out;
        std::map<std::string, size_t> index;
        for (const walkguide::WalkRow& row : walk.Rows()) {
            if (row.kind != RG_Action_Sign || (row.state != RG_ActionState_Due && row.state != RG_ActionState_Updated))
                continue;
            if (std::atoi(JsonField(row.text, "sign").c_str()) != signKind) continue;
            const int goAlong = std::atoi(JsonField(row.text, "goAlong").c_str());
            const std::string key = std::to_string(row.maneuver) + "/" + std::to_string(goAlong) + "/" +
                                    std::to_string(row.addDist) + "/" + std::to_string(row.gpAddDist);
            auto it = index.find(key);
            if (it == index.end()) {
                index[key] = out.size();
                out.push_back(
                    Span{row.maneuver, goAlong, row.gpAddDist, row.dist, row.dist, JsonField(row.text, "text")});
            } else {
                out[it->second].last = row.dist;
            }
        }
        return out;
    }

    CRGSignActionWriter* writer;
    walkguide::JourneyWalk walk;
    CRGActionWriterControl& control;
    int started = 0;
};

}  // namespace signtest
