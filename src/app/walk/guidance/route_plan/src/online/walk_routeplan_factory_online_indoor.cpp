// Indoor routes of a walk plan.
#include <cstring>

#include "app/map/protocol/indoor_navi_message.h"
#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"
#include "app/walk/guidance/route_plan/src/online/walk_routeplan_plan_text.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VLog.h"

namespace walk_navi {

using namespace _tavmo_vi;

int CRouteFactoryOnline::ParserIndoorRouteData(_WalkPlan& plan, CRoute& route) {
    const CVPbIndoorNaviArray* navis = PlanList<CVPbIndoorNaviArray>(plan.indoor_navi);
    if (!navis || navis->GetSize() == 0) return 2;
    int result = 1;
    for (int k = 0; k < navis->GetSize(); ++k) {
        const CVPbIndoorRoutesArray* routes = PlanList<CVPbIndoorRoutesArray>((*navis)[k].routes);
        if (!routes) return 2;
        if (routes->GetSize() == 0) return 6;
        CIndoorRoute* indoor = NNew<CIndoorRoute>(1, __FILE__, __LINE__);
        if (!indoor) return 4;
        indoor->m_routeId = _RouteID_t{1, k};
        int r = GenerateIndoorRoute((*routes)[0], *indoor);
        if (r == 1) {
            if (!route.AddIndoorRoute(indoor)) r = 4;
        } else {
            NDelete(indoor);
        }
        if (r != 1) {
            CVLog::Log(kLogWarn, "walk plan: indoor route %d not built (%d)", k, r);
            if (result == 1) result = r;
        }
    }
    return result;
}

int CRouteFactoryOnline::GenerateIndoorRoute(const _IndoorNavi_Routes& msg, CIndoorRoute& route) {
    if (msg.has_distance) route.SetDistance(static_cast<unsigned>(msg.distance));
    if (msg.has_duration) route.SetDuration(static_cast<unsigned>(msg.duration));
    const CVPbIndoorLegsArray* legs = PlanList<CVPbIndoorLegsArray>(msg.legs);
    if (!legs) return 2;
    if (legs->GetSize() == 0) return 6;
    unsigned running = 0;
    for (int i = 0; i < legs->GetSize(); ++i) {
        CIndoorLeg* leg = NNew<CIndoorLeg>(1, __FILE__, __LINE__);
        if (!leg) return 4;
        leg->m_addDist = running;
        leg->m_legId = _Route_LegID_t{route.m_routeId.routeKind, route.m_routeId.routeIdx, i,
                                      i + 1 == legs->GetSize() ? 1 : 0};
        if (GenerateIndoorLeg((*legs)[i], *leg) == 1) {
            unsigned distance = leg->GetDistance();
            if (!route.AddLeg(leg)) return 4;
            running += distance;
        } else {
            NDelete(leg);
        }
    }
    // A route none of whose legs could be read is no route.
    return route.GetLegSize() > 0 ? 1 : 2;
}

int CRouteFactoryOnline::GenerateIndoorLeg(const _IndoorNavi_Routes_Legs& msg, CIndoorLeg& leg) {
    _NE_Pos_t start{}, end{};
    if (!PlanPairOf(msg.start, start) || !PlanPairOf(msg.end, end)) return 2;
    leg.SetStartLocation(start);
    leg.SetEndLocation(end);
    if (msg.has_distance) leg.SetDistance(static_cast<unsigned>(msg.distance));
    if (msg.has_duration) leg.SetDuration(static_cast<unsigned>(msg.duration));
    const CVPbIndoorStepsArray* steps = PlanList<CVPbIndoorStepsArray>(msg.steps);
    if (!steps) return 2;
    if (steps->GetSize() == 0) return 6;
    unsigned running = leg.m_addDist;
    int result = 2;
    for (int j = 0; j < steps->GetSize(); ++j) {
        CIndoorStep* step = NNew<CIndoorStep>(1, __FILE__, __LINE__);
        if (!step) return 4;
        step->m_stepId = _Route_StepID_t{leg.m_legId.routeKind, leg.m_legId.routeIdx, leg.m_legId.legIdx, j,
                                         leg.m_legId.isLast && j + 1 == steps->GetSize() ? 1 : 0};
        step->m_addDist = running;
        result = GenerateIndoorStep((*steps)[j], *step);
        if (result == 1) {
            unsigned distance = step->GetDistance();
            if (!leg.AddStep(step)) return 4;
            running += distance;
        } else {
            NDelete(step);
        }
    }
    return result;
}

int CRouteFactoryOnline::GenerateIndoorStep(const _IndoorNavi_Routes_Legs_Steps& msg, CIndoorStep& step) {
    _NE_Pos_t start{}, end{};
    if (!PlanPairOf(msg.start, start) || !PlanPairOf(msg.end, end)) return 2;
    step.SetStartLocation(start);
    step.SetEndLocation(end);
    if (msg.has_distance) step.SetDistance(static_cast<unsigned>(msg.distance));
    if (msg.has_duration) step.SetDuration(static_cast<unsigned>(msg.duration));
    if (msg.has_type) step.SetType(msg.type);
    const char* floor = PlanText(msg.floor) ? PlanText(msg.floor) : PlanText(msg.text);
    if (floor) PlanNarrowInto(floor, step.m_floorId, sizeof(step.m_floorId));
    if (PlanText(msg.building)) PlanNarrowInto(PlanText(msg.building), step.m_buildingId, sizeof(step.m_buildingId));
    const CVPbDoubleArray* shape = PlanList<CVPbDoubleArray>(msg.shape);
    if (!shape || shape->GetSize() <= 6) return 2;
    int count = (shape->GetSize() - 5) / 2;
    if (!step.m_shapePoints.SetSize(count == 1 ? 2 : count)) return 4;
    double x = 0.0, y = 0.0;
    for (int i = 0; i < count; ++i) {
        x += (*shape)[5 + 2 * i];
        y += (*shape)[6 + 2 * i];
        _NE_Pos_t& p = step.m_shapePoints[i];
        if (!coordtrans("zq09mc", "gcj02ll", x, y, p.x, p.y)) {
            step.m_shapePoints.RemoveAll();
            return 2;
        }
    }
    if (count == 1) step.m_shapePoints[1] = step.m_shapePoints[0];
    const CVPbIndoorPoisArray* pois = PlanList<CVPbIndoorPoisArray>(msg.pois);
    for (int i = 0; pois && i < pois->GetSize(); ++i) {
        CIndoorPoi poi;
        if (GenerateIndoorPoi((*pois)[i], poi) == 1 && step.m_pois.Add(poi) < 0) return 4;
    }
    return 1;
}

int CRouteFactoryOnline::GenerateIndoorPoi(const _IndoorNavi_Routes_Legs_Steps_Pois& msg, CIndoorPoi& poi) {
    if (msg.has_type) {
        poi.SetType(msg.type);
        if (msg.type < 1 || msg.type > 6) return 0;
    }
    const char* name = PlanText(msg.name) ? PlanText(msg.name) : PlanText(msg.uid);
    if (name) PlanNarrowInto(name, poi.m_name, 128);
    _NE_Pos_t pos{};
    if (!PlanPairOf(msg.location, pos)) return 2;
    poi.SetLocation(pos);
    return 1;
}

int CRouteFactoryOnline::GenerateIndoorOptionData(const _IndoorNavi_Option& msg, CIndoorRoute& route) {
    if (msg.has_error) route.SetOptionError(msg.error);
    if (msg.has_type) route.SetOptionType(msg.type);
    if (msg.has_total) route.SetOptionTotal(msg.total);
    return 1;
}

}  // namespace walk_navi
