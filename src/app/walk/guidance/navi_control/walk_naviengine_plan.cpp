// Route planning on the engine thread: calculate-route, plan results, node
// updates, route refresh and erase, remove route, prepare/start/stop guide,
// re-routes and their retries, and the caller-thread node and settings
// operations that go with them.
#include <cstring>

#include "app/walk/guidance/navi_control/walk_naviengine_control.h"
#include "app/walk/guidance/track_record/walk_track_record.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "vi/vos/VLog.h"

namespace walk_navi {

namespace {

constexpr unsigned kRetryAfterMs = 60000;
constexpr int kStopGuideIdleMs = 1100;
constexpr int kRemoveRouteIdleMs = 3000;
constexpr int kPlanFailedErase = 0x50000000;
constexpr double kNodeOnShapeDist = 25.0;

_NE_OutMessage_t Frame(_NE_OutMessage_Type_Enum type) {
    _NE_OutMessage_t msg;
    std::memset(&msg, 0, sizeof(msg));
    msg.type = type;
    return msg;
}

bool SamePos(const _NE_Pos_t& a, const _NE_Pos_t& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

}  // namespace

// --- planning messages -------------------------------------------------------

void CNaviEngineControl::PostNodeUpdate(CNaviEngineControl* engine, int kind, const _NE_Pos_t& pos) {
    _NE_OutMessage_t msg = Frame(NE_OutMessage_MapRefresh);
    _NE_MapRefresh_MessageContent_t& c = msg.content.mapRefresh;
    c.direction = -1.0f;
    c.refreshKind = kind;
    c.points = static_cast<_NE_Pos_t*>(NMalloc(sizeof(_NE_Pos_t), __FILE__, __LINE__));
    if (!c.points) return;
    c.points[0] = pos;
    c.pointCount = 1;
    AppendOutMessage(engine, msg);
}

void CNaviEngineControl::GenerateStartUpdateMessage(CNaviEngineControl* engine, const _NE_RouteNode_t& node) {
    if (engine) PostNodeUpdate(engine, 2, node.pos);
}

void CNaviEngineControl::GenerateDestUpdateMessage(CNaviEngineControl* engine, const _NE_RouteNode_t& node) {
    if (engine) PostNodeUpdate(engine, 3, node.pos);
}

void CNaviEngineControl::GenerateRouteEraseMessage(CNaviEngineControl* engine) {
    if (!engine) return;
    _NE_OutMessage_t msg = Frame(NE_OutMessage_MapRefresh);
    msg.content.mapRefresh.refreshKind = 7;
    AppendOutMessage(engine, msg);
}

void CNaviEngineControl::GenerateRouteRefreshMessage(CNaviEngineControl* engine, CRoute* route) {
    if (!engine || !route) return;
    _NE_OutMessage_t msg = Frame(NE_OutMessage_MapRefresh);
    _NE_MapRefresh_MessageContent_t& c = msg.content.mapRefresh;
    c.direction = -1.0f;
    c.refreshKind = 1;
    c.planMode = route->GetPlanMode();
    unsigned n = 0;
    if (route->GetShapePoints(n, &c.points) == 1) c.pointCount = n;
    n = 0;
    if (route->GetUnverifiedDataSeparationTable(n, &c.unverified) == 1 && n > 0) {
        c.unverifiedCount = n;
        unsigned ar = 0;
        if (route->GetArShapePoints(ar, &c.arPoints) == 1) c.arPointCount = ar;
    }
    n = 0;
    if (route->GetIndoorShapePoints(n, &c.indoorPoints) == 1) c.indoorPointCount = n;
    _NE_ConnectedPoi_t poi{};
    if (route->GetStartIndoorConnnetedPoi(poi) == 1 && poi.type == 0x1001) c.startDoorPos = poi.pos;
    poi = _NE_ConnectedPoi_t{};
    if (route->GetDestIndoorConnnetedPoi(poi) == 1 && poi.type == 0x1001) c.destDoorPos = poi.pos;
    {
        CNLocked lock(engine->m_curPosMutex);
        c.directionTarget = engine->m_directionTarget;
        c.directionTargetPos = engine->m_directionTargetPos;
    }
    AppendOutMessage(engine, msg);
}

void CNaviEngineControl::GenerateRouteResultMessage(CNaviEngineControl* engine, const _NE_RoutePlan_Result_t& result) {
    if (!engine) return;
    _NE_OutMessage_t msg = Frame(NE_OutMessage_RoutePlanResult);
    int* w = msg.content.words;
    w[0] = result.dataMode;
    w[1] = result.calcMode;
    w[2] = result.result;
    w[3] = result.rerouteFlag;
    w[4] = result.reserved[0];
    w[5] = result.reserved[1];
    w[6] = result.reserved[2];
    const unsigned now = V_GetTickCountEx();
    const unsigned start = engine->m_calcRouteStartTick.load();
    if (start != 0) w[6] = static_cast<int>(now - start);
    if (result.rerouteFlag != 0) {
        w[4] = static_cast<int>(engine->m_crossTime);
        w[5] = static_cast<int>(engine->m_crossDist);
        if (engine->m_reRouteStartTick != 0) engine->m_reRouteDuration = now - engine->m_reRouteStartTick;
    }
    AppendOutMessage(engine, msg);
}

void CNaviEngineControl::GenerateSyncCallOperaResultMessage(CNaviEngineControl* engine, int opera) {
    if (!engine) return;
    _NE_OutMessage_t msg = Frame(NE_OutMessage_SyncCallResult);
    msg.content.words[0] = opera;
    msg.content.words[1] = 1;
    AppendOutMessage(engine, msg);
}

void CNaviEngineControl::GenerateParagraphFinishMessage(CNaviEngineControl* engine) {
    if (!engine) return;
    _NE_OutMessage_t msg = Frame(NE_OutMessage_ParagraphFinish);
    msg.content.words[0] = 1;
    AppendOutMessage(engine, msg);
}

void CNaviEngineControl::GenerateOnRouteMessage(CNaviEngineControl* engine) {
    if (!engine) return;
    _NE_OutMessage_t msg = Frame(NE_OutMessage_OnRoute);
    AppendOutMessage(engine, msg);
}

void CNaviEngineControl::GenerateGPSStateChangeMessage(CNaviEngineControl* engine, int kind, int located) {
    _NE_OutMessage_t msg = Frame(NE_OutMessage_GPSStateChange);
    msg.content.words[0] = 1;
    msg.content.words[1] = kind;
    msg.content.words[2] = located;
    AppendOutMessage(engine, msg);
}

void CNaviEngineControl::PostNaviState(CNaviEngineControl* engine, int s, int u) {
    _NE_OutMessage_t msg = Frame(NE_OutMessage_NaviStateChange);
    msg.content.words[0] = engine->m_browseStatus.load();
    msg.content.words[1] = engine->m_guidePaused.load();
    msg.content.words[2] = s;
    msg.content.words[3] = u;
    AppendOutMessage(engine, msg);
}

void CNaviEngineControl::GenerateNaviStateChangeMessage(CNaviEngineControl* engine) {
    if (!engine) return;
    _NE_Guide_Status_Enum s = NE_GuideStatus_None;
    _NE_Guide_SubStatus_Enum u = NE_GuideSubStatus_None;
    engine->m_routeGuide.GetNaviStatus(s, u);
    const bool leaving = s == NE_GuideStatus_NotGuiding || u == NE_GuideSubStatus_OffRoute;
    if (engine->m_simpleMapShown && leaving) {
        engine->m_simpleMapShown = 0;
        _NE_OutMessage_t hide = Frame(NE_OutMessage_SimpleMap);
        hide.content.simpleMap.simpleUpdateType = 3;
        AppendOutMessage(engine, hide);
    }
    if (engine->m_panoMapShown && leaving) {
        engine->m_panoMapShown = 0;
        _NE_OutMessage_t hide = Frame(NE_OutMessage_PanoramaMap);
        hide.content.words[0] = 3;
        hide.content.words[1] = 1;
        AppendOutMessage(engine, hide);
    }
    PostNaviState(engine, s, u);
}

void CNaviEngineControl::GenerateReRouteNaviStateChangeMessage(CNaviEngineControl* engine) {
    if (!engine) return;
    engine->m_routeGuide.SetNaviStatus(NE_GuideStatus_NotGuiding, NE_GuideSubStatus_OffRoute);
    PostNaviState(engine, NE_GuideStatus_NotGuiding, NE_GuideSubStatus_OffRoute);
}

// --- caller-thread node operations --------------------------------------------

int CNaviEngineControl::SetOrigNode(const _NE_RouteNode_t& node) {
    if (m_stopped.load()) return 2;
    GenerateStartUpdateMessage(this, node);
    return m_routePlan.SetOrigNode(node) == 1 ? 1 : 2;
}

int CNaviEngineControl::SetDestNode(const _NE_RouteNode_t& node) {
    if (m_stopped.load()) return 2;
    GenerateDestUpdateMessage(this, node);
    return m_routePlan.SetDestNode(node) == 1 ? 1 : 2;
}

int CNaviEngineControl::SetNaviNodes(const CVArray<_NE_RouteNode_t>& nodes) {
    const int n = nodes.GetSize();
    if (n < 2) return 2;
    if (SetOrigNode(nodes[0]) == 2) return 2;
    const int dest = SetDestNode(nodes[n - 1]);
    if (dest == 2) return 2;
    CVArray<_NE_RouteNode_t> via;
    for (int i = 1; i < n - 1; ++i) {
        _NE_RouteNode_t v = nodes[i];
        double x = 0.0;
        double y = 0.0;
        coordtrans("gcj02ll", "zq09mc", v.pos.x, v.pos.y, x, y);
        v.pos.x = x * 100.0;
        v.pos.y = y * 100.0;
        via.Add(v);
    }
    m_routePlan.SetViaNaviNodes(via);
    return dest;
}

int CNaviEngineControl::GetNaviNodes(CVArray<_NE_RouteNode_t>& nodes) {
    nodes.RemoveAll();
    _NE_RouteNode_t orig{};
    m_routePlan.GetOrigNode(orig);
    coordtrans("gcj02ll", "zq09mc", orig.pos.x, orig.pos.y, orig.pos.x, orig.pos.y);
    coordtrans("gcj02ll", "zq09mc", orig.secondPos.x, orig.secondPos.y, orig.secondPos.x, orig.secondPos.y);
    nodes.Add(orig);
    CVArray<_NE_RouteNode_t> via;
    m_routePlan.GetViaNaviNodes(via);
    for (int i = 0; i < via.GetSize(); ++i) {
        _NE_RouteNode_t v = via[i];
        v.pos.x /= 100.0;
        v.pos.y /= 100.0;
        nodes.Add(v);
    }
    _NE_RouteNode_t dest{};
    m_routePlan.GetDestNode(dest);
    coordtrans("gcj02ll", "zq09mc", dest.pos.x, dest.pos.y, dest.pos.x, dest.pos.y);
    coordtrans("gcj02ll", "zq09mc", dest.secondPos.x, dest.secondPos.y, dest.secondPos.x, dest.secondPos.y);
    coordtrans("gcj02ll", "zq09mc", dest.routePos.x, dest.routePos.y, dest.routePos.x, dest.routePos.y);
    nodes.Add(dest);
    return 1;
}

int CNaviEngineControl::CancelCalcRoute() {
    if (m_stopped.load()) return 2;
    return m_routePlan.CancelCalcRoute() == 1 ? 1 : 2;
}

int CNaviEngineControl::PauseReRouteCalcRoute() {
    if (m_stopped.load()) return 2;
    m_reRoutePaused.store(1);
    return m_routePlan.PauseReRouteCalcRoute() == 1 ? 1 : 2;
}

int CNaviEngineControl::ResumeReRouteCalcRoute() {
    if (m_stopped.load()) return 2;
    const int r = m_routePlan.ResumeReRouteCalcRoute();
    m_reRoutePaused.store(0);
    _NE_GPS_Result_t fix;
    {
        CNLocked lock(m_curPosMutex);
        fix = m_lastFix;
    }
    ReRoute(this, fix);
    return r == 1 ? 1 : 2;
}

int CNaviEngineControl::SearchRoutePlan(CVBundle request, int& requestId) {
    if (m_stopped.load()) return 2;
    return m_routePlan.SearchRoutePlan(request, requestId) == 1 ? 1 : 2;
}

// --- command handlers ----------------------------------------------------------

void CNaviEngineControl::HandleSetCalcModeMessage(CNaviEngineControl* engine, const _NC_SetCalcMode_Message_t& msg) {
    // The planner frees the route it holds: nothing may point at it after.
    engine->DetachRoute();
    engine->m_routePlan.SetCalcMode(msg.calcMode);
    GenerateSyncCallOperaResultMessage(engine, 1);
}

void CNaviEngineControl::HandleCalcRouteMessage(CNaviEngineControl* engine, unsigned,
                                                const _NC_CalcRoute_Message_t& msg) {
    CRoutePlan& plan = engine->m_routePlan;
    const _NE_GPS_Result_t& fix = engine->m_lastFix;
    if (msg.data != 0 && fix.dataReceived != 0 && IsPointValid(fix.fix.pos)) {
        _NE_RouteNode_t orig{};
        plan.GetOrigNode(orig);
        if (!SamePos(orig.pos, fix.fix.pos)) {
            _NE_RouteNode_t node{};
            node.type = 1;
            node.pos = fix.fix.pos;
            plan.SetOrigNode(node);
        }
    }
    _NE_RouteNode_t orig{};
    plan.GetOrigNode(orig);
    GenerateStartUpdateMessage(engine, orig);
    _NE_RouteNode_t dest{};
    plan.GetDestNode(dest);
    if (IsPointValid(dest.pos)) {
        GenerateDestUpdateMessage(engine, dest);
    } else {
        _NE_RouteNode_t end{};
        if (engine->GetRouteEndNode(end) == 1) GenerateDestUpdateMessage(engine, end);
    }
    engine->m_calcRouteStartTick.store(V_GetTickCountEx());
    engine->m_planPending = 1;

    // The planner frees the route it held when it calculates anew.
    engine->DetachRoute();
    _NE_RouteData_ModeData_t entry{};
    entry.businessId = msg.businessId;
    entry.routeIndex = msg.routeIndex;
    entry.dataMode = msg.dataMode;
    entry.calcMode = msg.calcMode;
    if (msg.dataMode == 0) {
        entry.data = msg.data;
        entry.length = msg.length;
        plan.CalcRoute(entry);
        return;
    }
    CNLocked lock(engine->m_outerDataMutex);
    if (msg.form == 1) {
        entry.data = reinterpret_cast<intptr_t>(engine->m_outerData.data);
        entry.length = engine->m_outerData.length;
        plan.CalcRoute(entry);
    } else if (msg.form == 2) {
        CVArray<_NE_RouteData_ModeData_t> entries;
        const int n = msg.entryCount < engine->m_outerDataArray.GetSize() ? msg.entryCount
                                                                           : engine->m_outerDataArray.GetSize();
        for (int i = 0; i < n; ++i) {
            _NE_RouteData_ModeData_t e = entry;
            e.data = reinterpret_cast<intptr_t>(engine->m_outerDataArray[i].data);
            e.length = engine->m_outerDataArray[i].length;
            entries.Add(e);
        }
        plan.CalcRoute(entries);
    }
}

void CNaviEngineControl::HandleRoutePlanResult(CNaviEngineControl* engine, const _NE_RoutePlan_Result_t& result) {
    engine->m_planPending = 0;
    if (result.calcMode == 0) return;
    engine->m_arriveHandled = 0;
    engine->m_arriveSimpleMap = 0;
    engine->m_nearestDestDist = 1000.0;
    _NE_RoutePlan_Mode_Enum calcMode = NE_RoutePlan_Mode_None;
    engine->m_routePlan.GetCalcMode(calcMode);
    {
        CNLocked lock(engine->m_routeInfoMutex);
        engine->m_changedFloor = _NE_FloorInfo_t{};
    }
    engine->m_indoorSkip = 0;

    if (result.result != 0) {
        if (result.result == kPlanFailedErase) {
            GenerateRouteEraseMessage(engine);
        } else {
            HandleRoutePlanResultReRoute(engine);
            GenerateRouteResultMessage(engine, result);
        }
        engine->GetPois(engine->m_pois);
        return;
    }
    const int reRoute = result.rerouteFlag;
    if (reRoute != 0 || calcMode == 1) {
        _Match_Result_t none{};
        SetLastLocation(engine, engine->m_lastFix, none);
    }
    engine->m_retryTick = 0;

    CRoute* route = nullptr;
    engine->m_routePlan.GetRoute(static_cast<_NE_RoutePlan_Mode_Enum>(result.calcMode), &route);
    if (!route || !route->IsValid()) return;
    SetCurrentRoute(engine, route);
    SetRouteInfo(engine, route, result);

    BuildCurCorrectDirection(engine, engine->m_lastFix, engine->m_lastMatch, reRoute);
    GenerateRouteRefreshMessage(engine, route);
    {
        CNLocked lock(engine->m_routeInfoMutex);
        engine->m_routeStartNode = route->GetStartNode();
        engine->m_routeEndNode = route->GetEndNode();
    }

    _Route_ShapeID_t sid{};
    if (reRoute == 0) {
        _NE_RouteNode_t node = route->GetStartNode();
        if (route->GetOriginalToRouteStartDist() < kNodeOnShapeDist && !route->StartIsIndoorDoor()) {
            _NE_Pos_t first{};
            if (route->GetFirstShape(sid, first) == 1) node.pos = first;
        } else {
            route->GetOriginNode(node);
        }
        GenerateStartUpdateMessage(engine, node);
        _NE_RouteNode_t end = route->GetEndNode();
        _NE_Pos_t last{};
        if (route->GetDestToRouteEndDist() < kNodeOnShapeDist && !route->DestIsIndoorDoor() &&
            route->GetLastShape(sid, last) == 1) {
            end.pos = last;
        } else {
            route->GetDestNode(end);
        }
        GenerateDestUpdateMessage(engine, end);
    }

    SetCurrentRoute(engine, route);
    engine->m_mapMatch.Init(&engine->m_neConfig.m_mapMatch);
    engine->m_routeGuide.Init(&engine->m_neConfig.m_guide, engine->m_config.soundMode);
    int scene = 0;
    if (engine->IsSupportIndoorNavi()) scene = route->FirstRouteIsIndoor() ? 1 : 0;
    engine->SetNaviScene(static_cast<_NE_NaviScene_Enum>(scene));
    engine->m_mapMatch.SetRoute(route);
    engine->m_routeGuide.SetRouteResult(route);
    SetPanoramaRoute(engine, route);

    if (reRoute != 0) {
        _NE_RouteNode_t node = route->GetStartNode();
        _NE_Pos_t first{};
        if (route->GetFirstShape(sid, first) == 1) node.pos = first;
        GenerateStartUpdateMessage(engine, node);
        GenerateReRouteSuccessSpeakMessage(engine, result);
        engine->m_routeGuide.SetNaviStatus(NE_GuideStatus_Real, NE_GuideSubStatus_Replanned);
        GenerateNaviStateChangeMessage(engine);
        if (engine->m_geoLocation.IsPosFixed()) {
            _NE_GPS_Pos_t pos{};
            engine->m_geoLocation.GetVehiclePos(pos);
            pos.pos.x += 1e-7;
            engine->m_geoLocation.TriggerGPSPosChange(pos);
        }
        GenerateParagraphFinishMessage(engine);
    }
    GenerateRouteResultMessage(engine, result);
    engine->m_planDuration = V_GetTickCountEx() - engine->m_planStartTick.load();
    engine->m_planResultWord = static_cast<int>(engine->m_planDuration);
    engine->SetTrackRecordRouteInfo(reRoute);
    engine->GetPois(engine->m_pois);
}

void CNaviEngineControl::HandleRemoveRouteMessage(CNaviEngineControl* engine, const _NC_RemoveRoute_Message_t&) {
    GenerateRouteEraseMessage(engine);
    engine->StopGeoLocationAndWait(kRemoveRouteIdleMs);
    // Let go of the route before the planner frees it: callers' queries
    // read the current route under the route-info lock.
    engine->DetachRoute();
    engine->m_onceMatched = 0;
    engine->m_routePlan.RemoveRoute();
    GenerateSyncCallOperaResultMessage(engine, 3);
}

void CNaviEngineControl::DetachRoute() {
    SetCurrentRoute(this, nullptr);
    m_mapMatch.SetRoute(nullptr);
    m_routeGuide.SetRouteResult(nullptr);
    SetPanoramaRoute(this, nullptr);
}

CRoute* CNaviEngineControl::ValidPlanRoute() {
    CRoute* route = nullptr;
    m_routePlan.GetRoute(static_cast<_NE_RoutePlan_Mode_Enum>(1), &route);
    return route && route->IsValid() ? route : nullptr;
}

void CNaviEngineControl::HandlePrepareGuideMessage(CNaviEngineControl* engine, const _NC_StartGuide_Message_t&) {
    _NE_Locate_Mode_Enum mode = NE_LocateMode_None;
    engine->m_geoLocation.GetLocateMode(mode);
    if (!engine->ValidPlanRoute()) return;
    _NE_Guide_Status_Enum status = NE_GuideStatus_Real;
    if (mode == NE_LocateMode_Simulated) status = NE_GuideStatus_Simulated;
    engine->m_mapMatch.Init(&engine->m_neConfig.m_mapMatch);
    engine->m_routeGuide.Init(&engine->m_neConfig.m_guide, engine->m_config.soundMode);
    engine->m_routeGuide.SetNaviStatus(status, NE_GuideSubStatus_Start);
    GenerateNaviStateChangeMessage(engine);
    engine->m_geoLocation.StartGeoLocation();
    GenerateParagraphFinishMessage(engine);
}

void CNaviEngineControl::HandleStartGuideMessage(CNaviEngineControl* engine, const _NC_StartGuide_Message_t&) {
    _Match_Result_t none{};
    SetLastLocation(engine, engine->m_lastFix, none);
    _NE_Locate_Mode_Enum mode = NE_LocateMode_None;
    engine->m_geoLocation.GetLocateMode(mode);
    if (!engine->ValidPlanRoute()) return;
    GenerateGuideStartSpeakMessage(engine, mode == NE_LocateMode_Simulated ? 1 : 0);
    GenerateStartSimpleMapMessage(engine);
    engine->m_geoLocation.StartGeoLocation();
    _NE_GPS_Pos_t pos{};
    engine->m_geoLocation.GetVehiclePos(pos);
    engine->m_guideStarted.store(1);
    GenerateSyncCallOperaResultMessage(engine, 4);
}

void CNaviEngineControl::StopGeoLocationAndWait(int ms) {
    m_geoLocation.StopGeoLocation();
    if (!m_geoLocation.WaitIdle(ms))
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "walk engine: geo-location not idle after %d ms", ms);
}

void CNaviEngineControl::HandleStopGuideMessage(CNaviEngineControl* engine, const _NC_StopGuide_Message_t&) {
    engine->StopGeoLocationAndWait(kStopGuideIdleMs);
    _NE_Guide_Status_Enum s = NE_GuideStatus_None;
    _NE_Guide_SubStatus_Enum u = NE_GuideSubStatus_None;
    engine->m_routeGuide.GetNaviStatus(s, u);
    if (s == NE_GuideStatus_Simulated) {
        CRoute* route = engine->m_route;
        if (!route || !route->IsValid()) return;
        engine->m_routeGuide.SetRouteResult(route);
        SetPanoramaRoute(engine, route);
        engine->m_geoLocation.SetLocateMode(NE_LocateMode_RealGPS);
        _NE_GPS_Result_t fix = engine->m_lastFix;
        _NE_RouteNode_t orig{};
        engine->m_routePlan.GetOrigNode(orig);
        fix.fix.pos = orig.pos;
        _Match_Result_t none{};
        none.pos.fixPos = orig.pos;
        GenerateVehicleRefreshMessage(engine, NE_GuideStatus_Simulated, fix, none);
        GenerateGuideStopSpeakMessage(engine, 1);
    } else if (s == NE_GuideStatus_Real) {
        GenerateRouteEraseMessage(engine);
    }
    engine->m_routeGuide.SetNaviStatus(NE_GuideStatus_NotGuiding, NE_GuideSubStatus_None);
    GenerateNaviStateChangeMessage(engine);
    _Match_Result_t none{};
    SetLastLocation(engine, engine->m_lastFix, none);
    engine->m_guideStarted.store(0);
    GenerateSyncCallOperaResultMessage(engine, 5);
}

void CNaviEngineControl::HandleRoutePanoDataResult(CNaviEngineControl* engine,
                                                   const _NE_RoutePanoData_Result_t& result) {
    const int* w = reinterpret_cast<const int*>(&result);
    if (w[1] == 3) {
        engine->m_routeGuide.UpdatePanoMapData(static_cast<unsigned>(w[3]), (w[0] == 0 || w[0] == 2) ? 1 : 0);
        return;
    }
    GeneratePanoDataResultMessage(engine, result);
    if (w[1] == 1) GenerateSyncCallOperaResultMessage(engine, 6);
}

// --- re-routes -------------------------------------------------------------------

void CNaviEngineControl::ReRoute(CNaviEngineControl* engine, const _NE_GPS_Result_t& fix, int from) {
    if (!engine) return;
    _NE_RouteNode_t node{};
    node.type = 1;
    node.pos = fix.fix.pos;
    engine->m_planPending = 1;
    engine->m_routePlan.SetOrigNode(node);

    _ReRoute_AssistantInfo_t info{};
    info.x = fix.fix.pos.x;
    info.y = fix.fix.pos.y;
    info.speed = static_cast<int>(fix.fix.speed);
    info.course = static_cast<int>(fix.fix.course);
    std::memcpy(info.building, fix.fix.building, sizeof(info.building));
    std::memcpy(info.floor, fix.fix.floor, sizeof(info.floor));
    CVArray<_PositionInfo> history;
    if (engine->m_trackRecord) engine->m_trackRecord->GetPositoinInfoArray(5, history);
    engine->m_routePlan.SetReRouteAssistantInfo(info, history);

    engine->m_reRouteStartTick = V_GetTickCountEx();
    _NE_RouteData_ModeData_t md{};
    _NE_RoutePlan_Mode_Enum calcMode = NE_RoutePlan_Mode_None;
    engine->m_routePlan.GetCalcMode(calcMode);
    md.calcMode = calcMode;
    md.yawFlag = from;
    md.data = 1;
    md.length = engine->m_lastMatch.pos.routeDistance;
    engine->m_planStartTick.store(V_GetTickCountEx());
    engine->DetachRoute();
    engine->m_routePlan.CalcRoute(md);
    engine->m_reRouteCount.fetch_add(1);
}

void CNaviEngineControl::ReRoute(CNaviEngineControl* engine, const _NE_GPS_Result_t& fix) { ReRoute(engine, fix, 0); }

void CNaviEngineControl::RetryReRoute() {
    m_retryTick = V_GetTickCountEx();
    if (m_retryTick == 0) m_retryTick = 1;
    if (!m_guideStarted.load() || m_reRoutePaused.load()) return;
    GenerateReRouteNaviStateChangeMessage(this);
    ReRoute(this, m_lastFix);
}

void CNaviEngineControl::HandleRoutePlanResultReRoute(CNaviEngineControl* engine) {
    if (!engine || engine->m_planPending || engine->m_retryTick != 0) return;
    engine->RetryReRoute();
}

void CNaviEngineControl::HandleNetConectedReRoute(CNaviEngineControl* engine) {
    if (!engine || engine->m_planPending || engine->m_retryTick == 0) return;
    engine->RetryReRoute();
}

void CNaviEngineControl::HandleGeoLocationReRoute(CNaviEngineControl* engine) {
    if (!engine || engine->m_planPending || engine->m_retryTick == 0) return;
    if (V_GetTickCountEx() - engine->m_retryTick <= kRetryAfterMs) return;
    engine->RetryReRoute();
}

// --- track and walk records --------------------------------------------------------

int CNaviEngineControl::SetTrackRecordRouteInfo(int reRoute) {
    _NE_RouteNode_t orig{};
    _NE_RouteNode_t dest{};
    m_routePlan.GetOrigNode(orig);
    m_routePlan.GetDestNode(dest);
    int city = orig.cityId != 0 ? orig.cityId : m_routePlan.GetOrigCityId();
    CVString session;
    m_routePlan.GetSessionid(session);
    if (m_trackRecord && m_route) {
        m_trackRecord->SetRouteInfo(reRoute, city, static_cast<int>(m_route->GetLength()), orig, dest);
        m_trackRecord->SetSessionid(session);
        m_trackRecord->AddIdf(m_route->GetRouteIdf());
    }
    return 1;
}

int CNaviEngineControl::StartTrackRecord() {
    if (!m_trackRecord) return 2;
    return m_trackRecord->StartTrackRecord(static_cast<_NE_NaviType_Enum>(m_naviType.load()));
}

int CNaviEngineControl::SetTrackRecordValid(int valid) {
    if (m_trackRecord) m_trackRecord->SetTrackRecordValid(valid);
    return 1;
}

int CNaviEngineControl::SetAvageSpeed(float speed) {
    if (m_trackRecord) m_trackRecord->SetAvageSpeed(speed);
    return 1;
}

int CNaviEngineControl::StartWalkRecord(const CVString& name, _NE_Pos_t start, _NE_Pos_t destination) {
    CVString serverTime;
    {
        CNLocked lock(m_routeInfoMutex);
        serverTime = m_serverTime;
    }
    return m_walkCount.StartWalkRecord(name, start, destination, serverTime);
}

int CNaviEngineControl::StopWalkRecord() { return m_walkCount.StopWalkRecord(); }

int CNaviEngineControl::GetWalkLogData(_NE_WalkCount_Log_t& out) { return m_walkCount.GetWalkLogData(out); }

// --- settings ------------------------------------------------------------------------

int CNaviEngineControl::SetNaviType(_NE_NaviType_Enum t) {
    if (m_stopped.load()) return 2;
    m_naviType.store(t);
    m_neConfig.m_guide.m_leadDist = (t == 1 || t == 2) ? 100 : 50;
    m_routePlan.SetNaviType(t);
    m_routeGuide.SetNaviType(t);
    m_mapMatch.SetNaviType(t);
    m_walkCount.SetNaviType(t);
    if (m_trackRecord) m_trackRecord->SetNaviType(t);
    return 1;
}

int CNaviEngineControl::SetNaviMode(_NE_NaviMode_Enum m) {
    if (m_stopped.load()) return 2;
    m_naviMode.store(m);
    return 1;
}

int CNaviEngineControl::SupportIndoorNavi(int v) {
    if (m_stopped.load()) return 1;
    m_supportIndoor.store(v);
    m_routePlan.SupportIndoorNavi(v);
    m_routeGuide.SupportIndoorNavi(v);
    m_mapMatch.SupportIndoorNavi(v);
    const int word = v != 0 ? 1 : 3;
    m_neConfig.m_mapMatch.m_examinedResults = word;
    return word;
}

int CNaviEngineControl::SetNaviScene(_NE_NaviScene_Enum s) {
    if (m_stopped.load()) return 2;
    m_naviScene.store(s);
    m_routePlan.SetNaviScene(s);
    m_routeGuide.SetNaviScene(s);
    m_mapMatch.SetNaviScene(s);
    return 1;
}

int CNaviEngineControl::SetNetStatistics(const _NE_Net_StatisticsTable_t& table) {
    m_neConfig.m_routePlan.statistics = table;
    m_neConfig.m_panorama.statistics = table;
    return 1;
}

int CNaviEngineControl::SetGuideTextMaxWordCnt(int count) {
    m_neConfig.m_guide.m_guideTextMaxWordCnt = count;
    return 1;
}

int CNaviEngineControl::NeedShowPoiPanoImage(int show) {
    m_neConfig.m_guide.m_showLandmarkPano = show;
    return 1;
}

int CNaviEngineControl::SetLocateMode(_NE_Locate_Mode_Enum mode) {
    if (m_stopped.load()) return 2;
    return m_geoLocation.SetLocateMode(mode);
}

int CNaviEngineControl::TriggerGPSStarChange(const _NE_GPS_Star_t& star) {
    if (m_stopped.load()) return 2;
    if (std::memcmp(&star, &m_lastStar, sizeof(star)) != 0) {
        m_geoLocation.TriggerGPSStarChange(star);
        m_lastStar = star;
    }
    return 1;
}

int CNaviEngineControl::TriggerSensorInfo(const _NE_Sensor_Info_t& info) {
    if (m_stopped.load()) return 2;
    {
        CNLocked lock(m_settingMutex);
        if (std::memcmp(&info, &m_lastSensor, sizeof(info)) == 0) return 1;
        m_lastSensor = info;
    }
    m_routeGuide.TriggerSensorInfo(info);
    return 1;
}

int CNaviEngineControl::SetCurPosMatchRoad(int on) {
    if (m_stopped.load()) return 2;
    m_matchRoad.store(on);
    return 1;
}

int CNaviEngineControl::ChangeGuideSetting(const _NE_Guide_Setting_t& setting) {
    if (m_stopped.load()) return 2;
    {
        CNLocked lock(m_settingMutex);
        m_guideSetting = setting;
    }
    m_routeGuide.ChangeGuideSetting(setting);
    return 1;
}

int CNaviEngineControl::GetCurGuideSetting(_NE_Guide_Setting_t& setting) {
    CNLocked lock(m_settingMutex);
    setting = m_guideSetting;
    return 1;
}

int CNaviEngineControl::SetVdJsonString(CNaviEngineGuidanceIF* engine, const CVString& text) {
    CNaviEngineControl* e = static_cast<CNaviEngineControl*>(engine);
    if (!e) return 2;
    CNLocked lock(e->m_settingMutex);
    e->m_vdJson = text;
    return 1;
}

int CNaviEngineControl::SetYAWSwitchByHMM(CNaviEngineGuidanceIF* engine, int on) {
    CNaviEngineControl* e = static_cast<CNaviEngineControl*>(engine);
    if (!e) return 2;
    e->m_yawByHmm.store(on);
    return 1;
}

int CNaviEngineControl::PauseRouteGuide() {
    if (m_stopped.load()) return 2;
    m_guidePaused.store(1);
    return 1;
}

int CNaviEngineControl::ResumeRouteGuide() {
    if (m_stopped.load()) return 2;
    m_guidePaused.store(0);
    return 1;
}

int CNaviEngineControl::OnceMatchOnRoute() {
    CNLocked lock(m_routeInfoMutex);
    return m_route && m_route->GetOnceMatchOnRouteFlag() == 0x4321abcd ? 1 : 0;
}

}  // namespace walk_navi
