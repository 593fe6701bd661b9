// A route built from bare walk-plan bytes or a file of them (as the planning
// service writes them) through the engine's own decoder and route factory.
// Null when the file is missing or the bytes do not decode or build.
//
// Ownership: the caller NDeletes the route.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "app/map/protocol/walk_plan_message.h"
#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walkguide {

inline walk_navi::CRoute* RouteFromPlanBytes(std::string bytes) {
    if (bytes.empty()) return nullptr;
    _WalkPlan plan;
    std::memset(&plan, 0, sizeof plan);
    if (!_tavmo_vi::nanopb_decode_walk_plan(&bytes[0], static_cast<int>(bytes.size()), &plan)) return nullptr;
    walk_navi::CRoute* route = walk_navi::NNew<walk_navi::CRoute>(1, __FILE__, __LINE__);
    walk_navi::CRouteFactoryOnline factory;
    const int built = route != nullptr ? factory.GenerateRoute(plan, *route, 0, 0) : -1;
    _tavmo_vi::nanopb_release_walk_plan(&plan);
    if (built != 0 || factory.RouteBuild(route) != 1) {
        walk_navi::NDelete(route);
        return nullptr;
    }
    return route;
}

inline walk_navi::CRoute* RouteFromPlanFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return RouteFromPlanBytes(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

}  // namespace walkguide
