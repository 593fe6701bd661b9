// The route planning front: the planner CRoutePlan forwards every operation
// to its store room CRoutePlanStoreRoom, which forwards to the route factory
// (CRouteFactory, the state of planning: origin, destination, via nodes,
// modes, policy, session and the current route). CRPConfig carries the
// extra request parameters and the result callback.
//
// Results: 1 done; 2 no store room (the front); 3 a null out pointer; 4 no
// memory for a route object.
//
// Threads: the engine thread and the engine's interface callers, one at a
// time per planner (the planner has no lock of its own).
#pragma once

#include "app/walk/guidance/route_plan/src/walk_routeplan_result.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace walk_navi {

enum _NE_NaviScene_Enum : int { NE_NaviScene_Outdoor = 0, NE_NaviScene_Indoor = 1 };

// Where the walker left the route (18 words).
struct _ReRoute_AssistantInfo_t {
    double x;
    double y;
    int speed;
    int course;
    int reserved[2];
    char building[32];
    char floor[8];
};

// One recent fix sent with a re-route.
struct _PositionInfo {
    int scene;  // _NE_Location_Scene_Enum
    int kind;   // _NE_Locatin_Kind_Enum
    double x;
    double y;
    int radius;
    unsigned time;  // seconds
};

typedef void (*CRPResultCallback)(void* user, const _NE_RoutePlan_Result_t& result);

class CRPConfig {
public:
    CRPConfig() : statistics{} {}

    _NE_Net_StatisticsTable_t statistics;
    CRPResultCallback callback = nullptr;  // set by the owner before Init
    void* user = nullptr;
};

class CRouteFactory {
public:
    CRouteFactory() = default;
    // Destroys the route and resets the policy index (the base Uninit).
    virtual ~CRouteFactory();
    CRouteFactory(const CRouteFactory&) = delete;
    CRouteFactory& operator=(const CRouteFactory&) = delete;

    virtual void Init(const CRPConfig* config) { m_config = config; }
    virtual void Uninit() { m_routePolicyIndex = -2; }
    virtual int SetNaviType(_NE_NaviType_Enum type) {
        m_naviType = type;
        return 1;
    }
    // A new empty route unless keep is set on a multi-route plan: 1, or 4
    // (and no route) when it cannot be made.
    virtual int SetCalcMode(_NE_RoutePlan_Mode_Enum mode, int keep);
    virtual int GetCalcMode(_NE_RoutePlan_Mode_Enum& mode) {
        mode = m_calcMode;
        return 1;
    }
    virtual int SetViaNaviNodes(const CVArray<_NE_RouteNode_t>& nodes);
    virtual int GetViaNaviNodes(CVArray<_NE_RouteNode_t>& nodes);
    // A non-zero cityId also becomes the origin city id. 1.
    virtual int SetOrigNode(const _NE_RouteNode_t& node);
    virtual int GetOrigNode(_NE_RouteNode_t& node) const;
    virtual int GetOrigCityId() const { return m_origCityId; }
    virtual int SetDestNode(const _NE_RouteNode_t& node);
    virtual int GetDestNode(_NE_RouteNode_t& node) const;
    virtual void SetRoutePolicyIndex(int index) { m_routePolicyIndex = index; }
    virtual int GetRoutePolicyIndex() const { return m_routePolicyIndex; }
    // The current route's node; null without a route.
    virtual const _NE_RouteNode_t* GetRouteStartNode();
    virtual const _NE_RouteNode_t* GetRouteEndNode();
    // Forwards to the current route; 0 (or nothing) without one.
    virtual int GetTrafficFacilities(CVArray<_NE_TrafficFacilities>& out);
    virtual int GetConnectedPois(CVArray<_NE_ConnectedPoi_t>& out);
    virtual int GetPois(CVArray<_NE_Poi_t>& out);
    virtual void GetIndoorAllPoi(CVArray<_NE_IndoorPoi_t>& out);
    virtual void GetIndoorPoi(CVString& building, CVString& floor, CVArray<_NE_IndoorPoi_t>& out);
    virtual void SupportIndoorNavi(int support) { m_indoorNavi = support; }
    virtual int IsSupportIndoorNavi() { return m_indoorNavi; }
    virtual void SetNaviScene(_NE_NaviScene_Enum scene) { m_naviScene = scene; }
    virtual void GetIndoorPointIndexByFloor(CVString building, CVString floor, _RouteID_t& id, int& start,
                                            int& end);
    virtual int SetReRouteAssistantInfo(const _ReRoute_AssistantInfo_t& info, const CVArray<_PositionInfo>& history);
    virtual int GetProtobufResult(int, void**, int&) { return 1; }
    virtual int SearchRoutePlan(const _tavmo_vi::CVBundle&, int&) { return 2; }
    // The planning factory's calculations; the base plans nothing: 2.
    virtual int CalcRoute(const _NE_RouteData_ModeData_t&) { return 2; }
    virtual int CalcRoute(const CVArray<_NE_RouteData_ModeData_t>&) { return 2; }
    virtual int CancelCalcRoute() { return 1; }
    virtual int PauseReRouteCalcRoute() { return 1; }
    virtual int ResumeReRouteCalcRoute() { return 1; }
    // Destroys the current route: 1.
    virtual int RemoveRoute();
    // Marks via nodes whose leg ends within 10 m past dist: 1; 0 without a route.
    virtual int JudgWaypointsPassed(unsigned dist);
    virtual int HasUnPassedWayPoints();
    // 3 for a null out; else the current route (any mode): 1.
    virtual int GetRoute(_NE_RoutePlan_Mode_Enum mode, CRoute** out);
    virtual int GetRouteDataBuffer(unsigned&, char*) { return 1; }

    int IsMultiRouteCalc() const { return m_multiRoute; }
    void SetSesssionid(const CVString& id) { m_sessionId = id; }
    void GetSessionid(CVString& id) const { id = m_sessionId; }
    void SetMultiRouteFlag(int flag) { m_multiRoute = flag; }
    int GetMultiRouteFlag() const { return m_multiRoute; }

protected:
    // SetCalcMode's work, for overrides that wrap it.
    int ResetRoute(_NE_RoutePlan_Mode_Enum mode, int keep);

    CRoute* m_route = nullptr;
    _NE_RouteNode_t m_origNode{};
    int m_origCityId = 0;
    _NE_RouteNode_t m_destNode{};
    CVArray<_NE_RouteNode_t> m_viaNodes;
    _ReRoute_AssistantInfo_t m_reRouteInfo{};
    CVArray<_PositionInfo> m_positionHistory;
    int m_businessId = 0;
    int m_routePolicyIndex = -2;  // -2: no policy
    int m_reRouteFlag = 0;
    int m_reRouteCount = 0;
    CVString m_sessionId;
    CVString m_routeIdf;
    int m_multiRoute = 0;
    _NE_RoutePlan_Mode_Enum m_calcMode = NE_RoutePlan_Mode_None;
    _NE_NaviType_Enum m_naviType = NE_NaviType_Walk;
    _NE_NaviScene_Enum m_naviScene = NE_NaviScene_Outdoor;
    int m_indoorNavi = 0;
    const CRPConfig* m_config = nullptr;
};

}  // namespace walk_navi
