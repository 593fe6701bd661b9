// CRouteFactoryOnline: builds the walking route model from a decoded walk
// plan. Step shapes become links with their points; each step gets its
// guide infos (maneuver, way point or destination, crossings ahead,
// construction sites, face POIs, traffic facilities); the plan's option and
// policy data give the origin and destination; indoor routes come from the
// plan's indoor navigation list.
//
// Every index a plan carries is checked before use: links must run forward
// within the step's points, the crossing must be one of them, a POI must
// fall on a link; a step that breaks a rule fails with 2.
//
// Results: 1 built, 2 missing or malformed data, 4 no memory (the indoor
// builders add 6 for an empty list). The route owns what is built: legs,
// steps, links and guide infos are NNew blocks of one.
//
// Replies and supplied data (walk_routeplan_factory_online_reply.cpp): the
// bytes are kept in the route buffer, decoded (framed replies: every part
// named "WalkPlan", the last wins; bare data: one plan), built into the
// route, and the outcome goes to the configuration's callback.
//
// Threads: one thread at a time per factory and route; the route buffer
// alone has its own lock ("RouteBuffer", taken last, nothing called out
// while held).
#pragma once

#include <atomic>

#include "app/map/basemap/vmap/VSearchEngineInterface.h"
#include "app/map/protocol/walk_plan_message.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_factory.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_result.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VMsg.h"

namespace walk_navi {

// How a plan encodes its shapes: GCJ-02 degrees times 100000, or the map's
// Mercator ("zq09mc").
enum _NE_SpathType_Enum : int { NE_SpathType_Degree = 0, NE_SpathType_Mercator = 1 };

class CRouteFactoryOnline : public _tavmo_vi::vi_map::CVMsgObserver, public CRouteFactory {
public:
    CRouteFactoryOnline();
    ~CRouteFactoryOnline() override;

    // Creates the search component (its factory registered first unless a
    // component is registered already) and resets the request id.
    void Init(const CRPConfig* config) override;
    void Uninit() override;
    // The bus: only the running request's end is taken (1); message 2008
    // with status 0 is the reply, anything else its failure code.
    int Update(void* requestId, unsigned messageId, unsigned param, int status) override;
    // Sends a caller-made request bundle: 1, or 2 without a component.
    int SearchRoutePlan(const _tavmo_vi::CVBundle& bundle, int& requestId) override;
    // The finished reply's bytes (a CVMem block for the caller): 1, else 2.
    int GetProtobufResult(int requestId, void** buffer, int& length) override;
    int CancelCalcRoute() override;
    // Under the factory lock, so that a reply being built is never freed.
    int RemoveRoute() override;
    int SetCalcMode(_NE_RoutePlan_Mode_Enum mode, int keep) override;
    int GetRequestId() const { return m_requestId; }

    // One calculation: data modes 1 and 2 build the supplied bytes (framed
    // and bare) and report; mode 0 has no planning component in this build
    // and reports 0x30000000 at once; other modes do nothing. 1, or 2 without
    // a route object.
    int CalcRoute(const _NE_RouteData_ModeData_t& data) override;
    // A route book: each entry one leg. 0 empty, 2 without a route object, 1.
    int CalcRoute(const CVArray<_NE_RouteData_ModeData_t>& entries) override;
        int PauseReRouteCalcRoute() override;
    int ResumeReRouteCalcRoute() override;
    // The kept bytes: a null buffer asks for the length (1); a smaller length
    // than kept answers 5 (nothing copied); else copied, length set, 1.
    int GetRouteDataBuffer(unsigned& length, char* buffer) override;
    // The business id of the next request: the caller's when 1 or more, else
    // 14 cycling, 13 walking.
    void SetReqBusinessIdUseModeData(const _NE_RouteData_ModeData_t& data);
    int GetBusinessId() const { return m_businessId; }

    // Request parameters. Texts of nodes are JSON-escaped UTF-8.
    CVString GetQtValue() const;       // "cycleplan" cycling, else "walkplan"
    CVString GetVehicleValue() const;  // "0" navigation type 1, else "1"
    CVString GetReqVersionValue() const { return CVString("6"); }
    CVString GetReqSpathType() const { return CVString("1"); }
    // The policy index on a re-route with one, else "-2".
    CVString GetMtRtValue(int rerouteFlag) const;
    // The positioned-point history of the last 30 s as JSON: 1, or 2 when
    // there is none. Empties the history.
    int GenerateStartPstExt(CVString& out);
    void GenerateURLParam(int rerouteFlag, const _NE_RouteNode_t& start, const _NE_RouteNode_t& end,
                          const CVArray<_NE_RouteNode_t>& via, _tavmo_vi::CVBundle& bundle);
    void AddReRouteURLParam(_tavmo_vi::CVBundle& bundle);
    void GenerateCalcRouteURLParam(int rerouteFlag, const _ReRoute_AssistantInfo_t& assistant, _tavmo_vi::CVBundle& bundle);
    // The destination in whole zq09mc units, or the route's next unpassed
    // way node.
    _NE_RouteNode_t GetReRouteDestPos();
    void HandleMultiRouteCalcForRerouteCount();
    void HandleNoramlRouteCalcForRerouteCount();
    // The link ids covering the 50 m up to dist along the current route.
    void CollectReRouteLinks(unsigned dist);
    void SetRouteIdf(const CVString& idf) { m_routeIdf = idf; }

    void HandleDataSuccess(int mode, const char* data, unsigned length, unsigned routeIndex);
    void HandleMutilDataSuccess(int mode, const CVArray<_NE_RouteData_ModeData_t>& entries);
    void HandleDataFail();
    // 1 built; 3 no data or route; 2 (11 with option field 9 = 1) failure.
    int ParserRouteBuffer(int framed, const char* data, unsigned length, unsigned routeIndex, int& result,
                          CRoute* route);
    // 0, or 0x10000000.
    int ParserRouteBufferToRoute(int framed, const char* data, unsigned length, CRoute* route, unsigned legIndex,
                                 unsigned legCount, int insertAtFront);
    // 1 when a plan was decoded into plan (released first).
    static int ChangeStrToPBData(int framed, const char* data, int length, _WalkPlan& plan);
    // The failure code of a parse result for the running business id.
    int ParseFailCode(int parseResult) const;

    // 0 built; 7 no routes or no leg with steps; 0x10000000 an index out of
    // range or a failed build (what was built stays in route).
    int GenerateRoute(_WalkPlan& plan, CRoute& route, unsigned routeIndex, int insertAtFront);
    // The first leg of the first route: 0, or 0x10000000.
    int GenerateOneLegToRoute(_WalkPlan& plan, CRoute& route, unsigned legIndex, unsigned legCount,
                              int insertAtFront);
    // 1 when a leg carries steps.
    int ParserRouteNoOutDoor(const _WalkPlan_Routes& msg);
    int ParserRoute(const _WalkPlan_Routes& msg, CRoute& route, _NE_SpathType_Enum spath, int insertAtFront);
    int ParserOneLegToRoute(const _WalkPlan_Routes& msg, CRoute& route, _NE_SpathType_Enum spath, unsigned legIndex,
                            unsigned legCount, int insertAtFront);
    int ParserRouteLeg(const _WalkPlan_Routes_Legs& msg, unsigned legIndex, unsigned legCount, CRouteLeg& leg,
                       _NE_SpathType_Enum spath);
    int ParserRouteStep(const _WalkPlan_Routes_Legs_Steps& msg, int legIndex, int legCount, int stepIndex,
                        int stepCount, _Route_Dest_Dir_Enum destDir, int legValue9, CRouteStep& step,
                        _NE_SpathType_Enum spath);
    // A face POI into the guide: 1, 2 without both positions and a name, 4 no memory.
    int ParserRouteStepFacePoi(const _WalkPlan_Routes_Legs_Steps_Pois& msg, CGuideInfo& guide);
    int ParserRouteStepfPoi(const _WalkPlan_Routes_Legs_Steps_Pois& msg, CGuideInfo& guide) {
        return ParserRouteStepFacePoi(msg, guide);
    }
    // Projects the POI onto the step: 1, or 2 when no link holds the projection.
    int HandlePoiInfo(const _NE_Pos_t* points, unsigned count, const CVArray<CRPLink*>& links, _RP_POI_t& poi);
    int HandleTrafficProjectionData(const _NE_Pos_t* points, unsigned count, const CVArray<CRPLink*>& links,
                                    CGuideInfo* guide);
    void BuildFCrossInfoForCrossType(const CRouteStep& step, CGuideInfo* guide);
    int ParserConnectedPois(const _WalkPlan_Routes_Legs_ConnectedPois& msg, _NE_ConnectedPoi_t& poi);
    int ParserPolicyInfo(const _WalkPlan_Routes_PolicyInfo& msg, _NE_PolicyInfo_t& policy);
    int ParserPolicyInfoNode(const _WalkPlan_Routes_PolicyInfo_Point_Info& msg, _NE_RouteNode_t& node);
    int ParserPolicyInfoStartNode(const _WalkPlan_Routes_PolicyInfo_Point_Info& msg, _NE_RouteNode_t& node) {
        return ParserPolicyInfoNode(msg, node);
    }
    int ParserPolicyInfoEndNode(const pb_callback_t& points, CVArray<_NE_RouteNode_t>& nodes);
    // 1 applied, 2 without ends, end cities or a usable start or end.
    static int GenerateOptionData(CRouteFactory* factory, const _WalkPlan_Option& option, CRoute& route,
                                  int insertAtFront);
    // Build, then start and end nodes on the first and last shape points. 1.
    int RouteBuild(CRoute* route);
    // The route's policy nodes become origin and destination (route and factory).
    void UpdateStartAndEndNode(CRoute* route);

    // Indoor routes of the plan's indoor navigation list (the first route of
    // each): 1 when every one was built; otherwise the code of the first
    // failure (2, 4, 6), the good ones kept.
    int ParserIndoorRouteData(_WalkPlan& plan, CRoute& route);
    // 1; 2 no legs (or none kept), 6 an empty list, 4 no memory.
    int GenerateIndoorRoute(const _IndoorNavi_Routes& msg, CIndoorRoute& route);
    // The last step's result, or 2, 6, 4.
    int GenerateIndoorLeg(const _IndoorNavi_Routes_Legs& msg, CIndoorLeg& leg);
    int GenerateIndoorStep(const _IndoorNavi_Routes_Legs_Steps& msg, CIndoorStep& step);
    // 1 kept, 0 a type outside 1..6, 2 no location.
    int GenerateIndoorPoi(const _IndoorNavi_Routes_Legs_Steps_Pois& msg, CIndoorPoi& poi);
    int GenerateIndoorOptionData(const _IndoorNavi_Option& msg, CIndoorRoute& route);

private:
    // Copies length bytes into the route buffer (grown when too small): 0
    // when it cannot be allocated.
    int StoreRouteBuffer(int mode, const char* data, unsigned length);
    void Report(const _NE_RoutePlan_Result_t& result) const;
    // HandleDataSuccess without the callback: 1 when result is to be
    // reported. Called with the factory lock held.
    int ParseData(int mode, const char* data, unsigned length, unsigned routeIndex, _NE_RoutePlan_Result_t& result);
    int ParseBook(int mode, const CVArray<_NE_RouteData_ModeData_t>& entries, _NE_RoutePlan_Result_t& result);
    // CalcRoute's work under the factory lock: its status; report and sent
    // tell what follows after the lock.
    int PrepareCalc(const _NE_RouteData_ModeData_t& data, _tavmo_vi::CVBundle& request,
                    _NE_RoutePlan_Result_t& result, int& report, int& sent);
    // The online request bundle: 0 when there is no component or host.
    int BuildRequest(const _NE_RouteData_ModeData_t& data, _tavmo_vi::CVBundle& request);
    // Joins the bus and sends: 0 without a component. No lock held.
    int Send(const _tavmo_vi::CVBundle& request);
    // HandleDataFail's result: 1 when it is to be reported.
    int FailResult(_NE_RoutePlan_Result_t& result);

    _WalkPlan m_plan;  // the last decoded plan, released after each build
    CVArray<_NE_Pos_t> m_stepPoints;  // ParserRouteStep's decoded shape, kept for the next step
    CVArray<_Data_LinkID_t> m_reRouteLinks;
    std::atomic<int> m_paused{0};
    std::atomic<int> m_requestId{0x789ABCDE};
    CSearchEngineInterface* m_component = nullptr;
    // Lock order: the factory lock ("RouteFactory": the route while a reply
    // is built or the route is replaced or removed), then "RouteBuffer".
    CNMutex m_factoryMutex;
    // Lock order: taken last; nothing is called out while it is held.
    CNMutex m_bufferMutex;  // "RouteBuffer": the four below
    char* m_routeBuffer = nullptr;
    unsigned m_bufferCapacity = 0;
    unsigned m_bufferLength = 0;
    int m_storedDataMode = 0;
};

}  // namespace walk_navi
