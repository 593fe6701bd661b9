#include "app/walk/guidance/route_plan/src/walk_routeplan_factory.h"

#include "app/walk/guidance/route_plan/src/walk_routeplan_broadcast.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {

CBroadcastDetailGuide& CBroadcastDetailGuide::operator=(const CBroadcastDetailGuide& o) {
    if (this == &o) return *this;
    m_info = o.m_info;
    m_id = o.m_id;
    m_used = o.m_used;
    return *this;
}

void CBroadcastDetailGuide::SetRouteStepId(const _Route_StepID_t& id) {
    m_id.routeKind = id.routeKind;
    m_id.routeIdx = id.routeIdx;
    m_id.legIdx = id.legIdx;
    m_id.stepIdx = id.stepIdx;
    m_id.isLast = id.isLast;
}

void CBroadcastDetailGuide::GetRouteStepId(_Route_StepID_t& id) const {
    id.routeKind = m_id.routeKind;
    id.routeIdx = m_id.routeIdx;
    id.legIdx = m_id.legIdx;
    id.stepIdx = m_id.stepIdx;
    id.isLast = m_id.isLast;
}

CRouteFactory::~CRouteFactory() {
    RemoveRoute();
    CRouteFactory::Uninit();
}

int CRouteFactory::SetCalcMode(_NE_RoutePlan_Mode_Enum mode, int keep) { return ResetRoute(mode, keep); }

int CRouteFactory::ResetRoute(_NE_RoutePlan_Mode_Enum mode, int keep) {
    if (!(keep && m_multiRoute && m_route)) {
        CRouteFactory::RemoveRoute();
        m_route = NNew<CRoute>(1, __FILE__, __LINE__);
        if (!m_route) return 4;
    }
    m_calcMode = mode;
    m_route->SetPlanMode(mode);
    return 1;
}

int CRouteFactory::SetViaNaviNodes(const CVArray<_NE_RouteNode_t>& nodes) {
    m_viaNodes.RemoveAll();
    m_viaNodes.Copy(nodes);
    return 1;
}

int CRouteFactory::GetViaNaviNodes(CVArray<_NE_RouteNode_t>& nodes) {
    nodes.Copy(m_viaNodes);
    return 1;
}

int CRouteFactory::SetOrigNode(const _NE_RouteNode_t& node) {
    m_origNode = node;
    if (node.cityId != 0) m_origCityId = node.cityId;
    return 1;
}

int CRouteFactory::GetOrigNode(_NE_RouteNode_t& node) const {
    node = m_origNode;
    return 1;
}

int CRouteFactory::SetDestNode(const _NE_RouteNode_t& node) {
    m_destNode = node;
    return 1;
}

int CRouteFactory::GetDestNode(_NE_RouteNode_t& node) const {
    node = m_destNode;
    return 1;
}

const _NE_RouteNode_t* CRouteFactory::GetRouteStartNode() { return m_route ? &m_route->GetStartNode() : nullptr; }

const _NE_RouteNode_t* CRouteFactory::GetRouteEndNode() { return m_route ? &m_route->GetEndNode() : nullptr; }

int CRouteFactory::GetTrafficFacilities(CVArray<_NE_TrafficFacilities>& out) {
    if (!m_route) return 0;
    m_route->GetTrafficFacilities(out);
    return 1;
}

int CRouteFactory::GetConnectedPois(CVArray<_NE_ConnectedPoi_t>& out) {
    if (!m_route) return 0;
    m_route->GetConnectedPois(out);
    return 1;
}

int CRouteFactory::GetPois(CVArray<_NE_Poi_t>& out) {
    if (!m_route) return 0;
    m_route->GetPois(out);
    return 1;
}

void CRouteFactory::GetIndoorAllPoi(CVArray<_NE_IndoorPoi_t>& out) {
    if (m_route) m_route->GetIndoorAllPoi(out);
}

void CRouteFactory::GetIndoorPoi(CVString& building, CVString& floor, CVArray<_NE_IndoorPoi_t>& out) {
    if (m_route) m_route->GetIndoorPoi(building, floor, out);
}

void CRouteFactory::GetIndoorPointIndexByFloor(CVString building, CVString floor, _RouteID_t& id, int& start,
                                               int& end) {
    if (m_route) m_route->GetIndoorPointIndexByFloor(building, floor, id, start, end);
}

int CRouteFactory::SetReRouteAssistantInfo(const _ReRoute_AssistantInfo_t& info,
                                           const CVArray<_PositionInfo>& history) {
    m_reRouteInfo = info;
    if (history.GetSize() == 0) {
        m_positionHistory.RemoveAll();
    } else {
        m_positionHistory.Copy(history);
    }
    return 1;
}

int CRouteFactory::RemoveRoute() {
    NDelete(m_route);
    m_route = nullptr;
    return 1;
}

int CRouteFactory::JudgWaypointsPassed(unsigned dist) {
    if (!m_route) return 0;
    m_route->JudgWaypointsPassed(dist);
    if (m_route->GetLegSize() <= 1) return 1;
    for (int i = 0; i < m_viaNodes.GetSize(); ++i) {
        const CRouteLeg* leg = (*m_route)[i];
        if (!leg || m_viaNodes[i].passed) continue;
        if (static_cast<double>(dist + 10u) >= leg->GetLength()) m_viaNodes[i].passed = 1;
    }
    return 1;
}

int CRouteFactory::HasUnPassedWayPoints() { return m_route ? m_route->HasUnPassedWayPoints() : 0; }

int CRouteFactory::GetRoute(_NE_RoutePlan_Mode_Enum, CRoute** out) {
    if (!out) return 3;
    *out = m_route;
    return 1;
}

}  // namespace walk_navi
