#include "app/walk/guidance/route_plan/src/walk_routeplan_if.h"

#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {

namespace {

// No store room: 2; a store room without a factory: 0.
const int kNoStoreRoom = 2;

}  // namespace

CRoutePlan::CRoutePlan() { m_storeRoom = NNew<CRoutePlanStoreRoom>(1, __FILE__, __LINE__); }

CRoutePlan::~CRoutePlan() {
    NDelete(m_storeRoom);
    m_storeRoom = nullptr;
}

// Forwards to the factory: 2 without a store room, 0 without a factory.
#define VI_ROUTEPLAN_FORWARD(call)             \
    if (!m_storeRoom) return kNoStoreRoom;     \
    CRouteFactory* f = m_storeRoom->GetFactory(); \
    return f ? f->call : 0

void CRoutePlan::Init(CRPConfig* config) {
    if (m_storeRoom) m_storeRoom->Init(config);
}

void CRoutePlan::Uninit() {
    if (m_storeRoom) m_storeRoom->Uninit();
}

void CRoutePlan::SetNaviType(_NE_NaviType_Enum type) {
    if (Factory()) Factory()->SetNaviType(type);
}

int CRoutePlan::SetCalcMode(_NE_RoutePlan_Mode_Enum mode) { VI_ROUTEPLAN_FORWARD(SetCalcMode(mode, 0)); }
int CRoutePlan::GetCalcMode(_NE_RoutePlan_Mode_Enum& mode) { VI_ROUTEPLAN_FORWARD(GetCalcMode(mode)); }
int CRoutePlan::SetViaNaviNodes(const CVArray<_NE_RouteNode_t>& nodes) { VI_ROUTEPLAN_FORWARD(SetViaNaviNodes(nodes)); }
int CRoutePlan::GetViaNaviNodes(CVArray<_NE_RouteNode_t>& nodes) { VI_ROUTEPLAN_FORWARD(GetViaNaviNodes(nodes)); }
int CRoutePlan::SetOrigNode(const _NE_RouteNode_t& node) { VI_ROUTEPLAN_FORWARD(SetOrigNode(node)); }
int CRoutePlan::GetOrigNode(_NE_RouteNode_t& node) { VI_ROUTEPLAN_FORWARD(GetOrigNode(node)); }
int CRoutePlan::GetOrigCityId() { VI_ROUTEPLAN_FORWARD(GetOrigCityId()); }
int CRoutePlan::SetDestNode(const _NE_RouteNode_t& node) { VI_ROUTEPLAN_FORWARD(SetDestNode(node)); }
int CRoutePlan::GetDestNode(_NE_RouteNode_t& node) { VI_ROUTEPLAN_FORWARD(GetDestNode(node)); }

const _NE_RouteNode_t* CRoutePlan::GetRouteStartNode() { return Factory() ? Factory()->GetRouteStartNode() : nullptr; }
const _NE_RouteNode_t* CRoutePlan::GetRouteEndNode() { return Factory() ? Factory()->GetRouteEndNode() : nullptr; }

int CRoutePlan::GetTrafficFacilities(CVArray<_NE_TrafficFacilities>& out) {
    if (!m_storeRoom) return kNoStoreRoom;
    if (Factory()) Factory()->GetTrafficFacilities(out);
    return 1;
}

void CRoutePlan::GetConnectedPois(CVArray<_NE_ConnectedPoi_t>& out) {
    if (Factory()) Factory()->GetConnectedPois(out);
}

void CRoutePlan::GetPois(CVArray<_NE_Poi_t>& out) {
    if (Factory()) Factory()->GetPois(out);
}

void CRoutePlan::GetIndoorAllPoi(CVArray<_NE_IndoorPoi_t>& out) {
    if (Factory()) Factory()->GetIndoorAllPoi(out);
}

void CRoutePlan::GetIndoorPoi(CVString& building, CVString& floor, CVArray<_NE_IndoorPoi_t>& out) {
    if (Factory()) Factory()->GetIndoorPoi(building, floor, out);
}

void CRoutePlan::SupportIndoorNavi(int support) {
    if (Factory()) Factory()->SupportIndoorNavi(support);
}

void CRoutePlan::SetNaviScene(_NE_NaviScene_Enum scene) {
    if (Factory()) Factory()->SetNaviScene(scene);
}

void CRoutePlan::GetIndoorPointIndexByFloor(CVString building, CVString floor, _RouteID_t& id, int& start, int& end) {
    if (Factory()) Factory()->GetIndoorPointIndexByFloor(building, floor, id, start, end);
}

int CRoutePlan::SetReRouteAssistantInfo(const _ReRoute_AssistantInfo_t& info, const CVArray<_PositionInfo>& history) {
    VI_ROUTEPLAN_FORWARD(SetReRouteAssistantInfo(info, history));
}
int CRoutePlan::GetProtobufResult(int kind, void** out, int& length) {
    VI_ROUTEPLAN_FORWARD(GetProtobufResult(kind, out, length));
}
int CRoutePlan::SearchRoutePlan(const _tavmo_vi::CVBundle& bundle, int& requestId) {
    VI_ROUTEPLAN_FORWARD(SearchRoutePlan(bundle, requestId));
}
int CRoutePlan::CalcRoute(const _NE_RouteData_ModeData_t& data) { VI_ROUTEPLAN_FORWARD(CalcRoute(data)); }
int CRoutePlan::CalcRoute(const CVArray<_NE_RouteData_ModeData_t>& entries) {
    VI_ROUTEPLAN_FORWARD(CalcRoute(entries));
}
int CRoutePlan::CancelCalcRoute() { VI_ROUTEPLAN_FORWARD(CancelCalcRoute()); }
int CRoutePlan::PauseReRouteCalcRoute() { VI_ROUTEPLAN_FORWARD(PauseReRouteCalcRoute()); }
int CRoutePlan::ResumeReRouteCalcRoute() { VI_ROUTEPLAN_FORWARD(ResumeReRouteCalcRoute()); }
int CRoutePlan::RemoveRoute() { VI_ROUTEPLAN_FORWARD(RemoveRoute()); }
int CRoutePlan::JudgWaypointsPassed(unsigned dist) { VI_ROUTEPLAN_FORWARD(JudgWaypointsPassed(dist)); }
int CRoutePlan::HasUnPassedWayPoints() { VI_ROUTEPLAN_FORWARD(HasUnPassedWayPoints()); }
int CRoutePlan::GetRoute(_NE_RoutePlan_Mode_Enum mode, CRoute** out) { VI_ROUTEPLAN_FORWARD(GetRoute(mode, out)); }
int CRoutePlan::GetRouteDataBuffer(unsigned& length, char* buffer) {
    VI_ROUTEPLAN_FORWARD(GetRouteDataBuffer(length, buffer));
}
int CRoutePlan::IsMultiRouteCalc() { VI_ROUTEPLAN_FORWARD(IsMultiRouteCalc()); }

int CRoutePlan::GetSessionid(CVString& id) {
    if (!m_storeRoom) return kNoStoreRoom;
    if (!Factory()) return 0;
    Factory()->GetSessionid(id);
    return 1;
}

#undef VI_ROUTEPLAN_FORWARD

}  // namespace walk_navi
