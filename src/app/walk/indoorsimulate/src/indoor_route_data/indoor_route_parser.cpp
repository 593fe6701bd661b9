#include "app/walk/indoorsimulate/src/indoor_route_data/indoor_route_parser.h"

#include <climits>
#include <cstring>

#include "vi/vos/VLog.h"

namespace walk_navi {

using namespace _tavmo_vi;

CIndoorRouteParser::CIndoorRouteParser() { memset(&m_plan, 0, sizeof(m_plan)); }

CIndoorRouteParser::~CIndoorRouteParser() { nanopb_release_walk_plan(&m_plan); }

int CIndoorRouteParser::route_bubffer_to_walk_plan(int framed, const char* bytes, int length, _WalkPlan& plan) {
    nanopb_release_walk_plan(&plan);
    if (!bytes || length <= 3) return 0;
    return nanopb_unwrap_walk_plan(bytes, length, framed ? 1 : 0, &plan) ? 1 : 0;
}

int CIndoorRouteParser::Parse(int framed, const char* bytes, unsigned length, CSimulateIndoorRoute& route) {
    route.release();
    route.m_distance = 0;
    route.m_duration = 0;
    if (length > static_cast<unsigned>(INT_MAX) ||
        !route_bubffer_to_walk_plan(framed, bytes, static_cast<int>(length), m_plan)) {
        nanopb_release_walk_plan(&m_plan);
        CVLog::Log(kLogWarn, "indoor route: plan of %u bytes not decoded", length);
        return 1;
    }
    const int result = route.parser(m_plan);
    nanopb_release_walk_plan(&m_plan);
    if (result != 0) {
        route.release();
        CVLog::Log(kLogWarn, "indoor route: plan holds no usable indoor route");
    }
    return result;
}

int CIndoorRouteParser::parser_route_pb(const char* bytes, unsigned length, CSimulateIndoorRoute& route) {
    return Parse(0, bytes, length, route);
}

int CIndoorRouteParser::parser_route_framed(const char* bytes, unsigned length, CSimulateIndoorRoute& route) {
    return Parse(1, bytes, length, route);
}

int CIndoorRouteParser::parser_route(const WalkRoute& walkRoute, CSimulateIndoorRoute& route) {
    return parser_route_pb(walkRoute.buffer, walkRoute.length, route);
}

}  // namespace walk_navi
