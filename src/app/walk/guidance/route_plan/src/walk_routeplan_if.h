// CRoutePlan: the engine's route planner, a thin front over its store room
// and route factory (walk_routeplan_factory.h). Without a store room (its
// allocation failed) operations do nothing: those with a status answer 2,
// the node getters null.
//
// Threads: the engine thread and the engine's interface callers, one at a
// time (no lock of its own).
#pragma once

#include "app/walk/guidance/route_plan/src/walk_routeplan_storeroom.h"

namespace walk_navi {

class CRoutePlan {
public:
    CRoutePlan();
    ~CRoutePlan();
    CRoutePlan(const CRoutePlan&) = delete;
    CRoutePlan& operator=(const CRoutePlan&) = delete;

    void Init(CRPConfig* config);
    void Uninit();
    void SetNaviType(_NE_NaviType_Enum type);
    // Always a fresh route object, even on a multi-route plan.
    int SetCalcMode(_NE_RoutePlan_Mode_Enum mode);
    int GetCalcMode(_NE_RoutePlan_Mode_Enum& mode);
    int SetViaNaviNodes(const CVArray<_NE_RouteNode_t>& nodes);
    int GetViaNaviNodes(CVArray<_NE_RouteNode_t>& nodes);
    int SetOrigNode(const _NE_RouteNode_t& node);
    int GetOrigNode(_NE_RouteNode_t& node);
    int GetOrigCityId();
    int SetDestNode(const _NE_RouteNode_t& node);
    int GetDestNode(_NE_RouteNode_t& node);
    const _NE_RouteNode_t* GetRouteStartNode();
    const _NE_RouteNode_t* GetRouteEndNode();
    // 1 whatever the route answered (2 without a store room).
    int GetTrafficFacilities(CVArray<_NE_TrafficFacilities>& out);
    void GetConnectedPois(CVArray<_NE_ConnectedPoi_t>& out);
    void GetPois(CVArray<_NE_Poi_t>& out);
    void GetIndoorAllPoi(CVArray<_NE_IndoorPoi_t>& out);
    void GetIndoorPoi(CVString& building, CVString& floor, CVArray<_NE_IndoorPoi_t>& out);
    void SupportIndoorNavi(int support);
    void SetNaviScene(_NE_NaviScene_Enum scene);
    void GetIndoorPointIndexByFloor(CVString building, CVString floor, _RouteID_t& id, int& start, int& end);
    int SetReRouteAssistantInfo(const _ReRoute_AssistantInfo_t& info, const CVArray<_PositionInfo>& history);
    int GetProtobufResult(int kind, void** out, int& length);
    // The search component's own request (2 without an online factory).
    int SearchRoutePlan(const _tavmo_vi::CVBundle& bundle, int& requestId);
    // One calculation, or a route book (one entry per leg).
    int CalcRoute(const _NE_RouteData_ModeData_t& data);
    int CalcRoute(const CVArray<_NE_RouteData_ModeData_t>& entries);
    int CancelCalcRoute();
    int PauseReRouteCalcRoute();
    int ResumeReRouteCalcRoute();
    int RemoveRoute();
    int JudgWaypointsPassed(unsigned dist);
    int HasUnPassedWayPoints();
    int GetRoute(_NE_RoutePlan_Mode_Enum mode, CRoute** out);
    int GetRouteDataBuffer(unsigned& length, char* buffer);
    int IsMultiRouteCalc();
    int GetSessionid(CVString& id);

private:
    CRouteFactory* Factory() const { return m_storeRoom ? m_storeRoom->GetFactory() : nullptr; }

    CRoutePlanStoreRoom* m_storeRoom = nullptr;
};

}  // namespace walk_navi
