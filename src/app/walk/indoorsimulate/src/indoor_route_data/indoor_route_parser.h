// CIndoorRouteParser: walk-plan bytes into the simulator's route. The plan is
// decoded into the parser's own record (bare, or framed by a reply head), the
// route is built from its first usable indoor entry and the record is
// released again.
//
// Threads: one thread at a time per parser.
#pragma once

#include "app/map/protocol/walk_plan_message.h"
#include "app/walk/indoorsimulate/src/indoor_route_data/indoor_route_model.h"

namespace walk_navi {

class CIndoorRouteParser {
public:
    CIndoorRouteParser();
    ~CIndoorRouteParser();
    CIndoorRouteParser(const CIndoorRouteParser&) = delete;
    CIndoorRouteParser& operator=(const CIndoorRouteParser&) = delete;

    // framed 0: the bytes are one plan; else a framed reply whose parts are
    // plans (the record keeps the last). 1 decoded, 0 failed (missing bytes,
    // 3 bytes or fewer, a bad frame or plan). plan is released first.
    int route_bubffer_to_walk_plan(int framed, const char* bytes, int length, _WalkPlan& plan);
    // Replaces route with the plan's indoor route: 0 parsed, 1 failed (the
    // route is left empty).
    int parser_route_pb(const char* bytes, unsigned length, CSimulateIndoorRoute& route);
    // parser_route_pb on a framed reply.
    int parser_route_framed(const char* bytes, unsigned length, CSimulateIndoorRoute& route);
    int parser_route(const WalkRoute& walkRoute, CSimulateIndoorRoute& route);

private:
    int Parse(int framed, const char* bytes, unsigned length, CSimulateIndoorRoute& route);

    _WalkPlan m_plan;
};

}  // namespace walk_navi
