// replay_trace: replays a trace of fixes through map matching on a route
// built from a walking plan.
//
//   replay_trace PLAN TRACE.csv [--framed]   one CSV line per fix:
//       index,status,arrival,route_distance,leg,step,link,score
//   replay_trace PLAN --shape [--framed]     the route's shape points as
//       lon,lat per line (GCJ-02), route order, shared points once
//
// TRACE.csv: a header line, then t,lon,lat,course,speed[,...] per fix (GCJ-02
// degrees, course -1 when unknown). Exit status 0, or 1 with a message on
// standard error for unreadable input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "app/map/protocol/reply_frame.h"
#include "app/map/protocol/walk_plan_message.h"
#include "app/walk/guidance/map_match/walk_mapmatch.h"
#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"

using namespace walk_navi;
using namespace _tavmo_vi;

namespace {

bool FindWalkPlan(const ReplyPart& part, void* context) {
    if (part.NameIs("WalkPlan")) {
        *static_cast<ReplyPart*>(context) = part;
        return false;
    }
    return true;
}

// Decodes a bare or framed plan; 1 on success.
int DecodePlan(std::string& bytes, bool framed, _WalkPlan& plan) {
    if (bytes.empty() || bytes.size() > (64u << 20)) return 0;
    if (!framed) return nanopb_decode_walk_plan(&bytes[0], static_cast<int>(bytes.size()), &plan);
    ReplyFrameView view;
    ReplyPart part{};
    if (!ReadReplyFrame(bytes.data(), static_cast<int>(bytes.size()), view) || !ReplyDigestMatches(view)) return 0;
    ForEachReplyPart(view, FindWalkPlan, &part);
    if (part.length <= 0) return 0;
    return nanopb_decode_walk_plan(const_cast<unsigned char*>(view.payload) + part.offset, part.length, &plan);
}

int Fail(const char* what, const char* name) {
    std::fprintf(stderr, "replay_trace: %s: %s\n", what, name);
    return 1;
}

void PrintShape(const CRoute& route) {
    _NE_Pos_t last{1e9, 1e9};
    for (int l = 0; l < route.GetLegSize(); ++l) {
        for (int s = 0; s < route[l]->GetStepSize(); ++s) {
            const CRouteStep* step = route[l]->GetStep(static_cast<unsigned>(s));
            for (int k = 0; k < step->GetLinkCount(); ++k) {
                const CRPLink* link = step->GetLink(static_cast<unsigned>(k));
                for (int i = 0; i < link->GetShapePointCnt(); ++i) {
                    _NE_Pos_t p = link->m_shapePoints[i];
                    if (p.x == last.x && p.y == last.y) continue;
                    std::printf("%.8f,%.8f\n", p.x, p.y);
                    last = p;
                }
            }
        }
    }
}

int Replay(CRoute& route, const char* traceName) {
    std::ifstream in(traceName);
    if (!in) return Fail("cannot read", traceName);
    std::string line;
    std::getline(in, line);  // header
    CMMConfig cfg;
    CMapMatch mm;
    mm.Init(&cfg);
    mm.SetRoute(&route);
    _NE_RouteNode_t end{};
    _Route_ShapeID_t id{};
    if (route.GetLastShape(id, end.pos) == 1 && !IsPointValid(route.GetEndNode().pos)) route.SetEndNode(end);
    std::printf("index,status,arrival,route_distance,leg,step,link,score\n");
    unsigned index = 0;
    while (std::getline(in, line)) {
        double t = 0, lon = 0, lat = 0, course = -1, speed = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf", &t, &lon, &lat, &course, &speed) != 5) {
            return Fail("bad trace line", line.c_str());
        }
        _NE_GPS_Result_t fix{};
        fix.dataReceived = 1;
        fix.fixState = 1;
        fix.fix.tick = 1000u + static_cast<unsigned>(t * 1000.0);
        fix.fix.pos = _NE_Pos_t{lon, lat};
        fix.fix.course = static_cast<float>(course);
        fix.fix.speed = static_cast<float>(speed);
        fix.fix.accuracy = 10.0f;
        _Match_Result_t r{};
        mm.FetchMatchResult(fix, r);
        std::printf("%u,%d,%d,%u,%d,%d,%d,%.3f\n", index++, r.status, r.arrival, r.pos.routeDistance,
                    r.pos.shapeId.legIdx, r.pos.shapeId.stepIdx, r.pos.shapeId.linkIdx, r.pos.score);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: replay_trace PLAN (TRACE.csv | --shape) [--framed]\n");
        return 2;
    }
    bool framed = argc > 3 && std::strcmp(argv[3], "--framed") == 0;
    std::ifstream f(argv[1], std::ios::binary);
    if (!f) return Fail("cannot read", argv[1]);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    _WalkPlan plan;
    std::memset(&plan, 0, sizeof plan);
    if (!DecodePlan(bytes, framed, plan)) {
        nanopb_release_walk_plan(&plan);
        return Fail("not a walking plan", argv[1]);
    }
    int rc = 0;
    {
        CRouteFactoryOnline factory;
        CRoute route;
        if (factory.GenerateRoute(plan, route, 0, 0) != 0 || factory.RouteBuild(&route) != 1) {
            rc = Fail("plan does not build a route", argv[1]);
        } else if (std::strcmp(argv[2], "--shape") == 0) {
            PrintShape(route);
        } else {
            rc = Replay(route, argv[2]);
        }
    }
    nanopb_release_walk_plan(&plan);
    return rc;
}
