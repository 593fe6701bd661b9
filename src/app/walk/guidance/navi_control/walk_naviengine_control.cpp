#include "app/walk/guidance/navi_control/walk_naviengine_control.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "app/walk/guidance/track_record/walk_track_record.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "vi/vos/VLog.h"

namespace walk_navi {

namespace {

#define WALK_U16_NAME(...) \
    { __VA_ARGS__, 0 }
const unsigned short kMessageContentName[] = WALK_U16_NAME('N', 'a', 'v', 'i', 'E', 'n', 'g', 'i', 'n', 'e', 'M', 'e',
                                                           's', 's', 'a', 'g', 'e', 'C', 'o', 'n', 't', 'e', 'n', 't');
const unsigned short kMessageDequeName[] = WALK_U16_NAME('N', 'a', 'v', 'i', 'E', 'n', 'g', 'i', 'n', 'e', 'M', 'e',
                                                         's', 's', 'a', 'g', 'e', 'D', 'e', 'q', 'u', 'e');
const unsigned short kRouteInfoName[] = WALK_U16_NAME('N', 'a', 'v', 'i', 'E', 'n', 'g', 'i', 'n', 'e', 'R', 'o',
                                                      'u', 't', 'e', 'I', 'n', 'f', 'o');
const unsigned short kCurPosInfoName[] = WALK_U16_NAME('N', 'a', 'v', 'i', 'E', 'n', 'g', 'i', 'n', 'e', 'C', 'u',
                                                       'r', 'P', 'o', 's', 'I', 'n', 'f', 'o');
const unsigned short kOuterDataName[] = WALK_U16_NAME('R', 'o', 'u', 't', 'e', 'P', 'l', 'a', 'n', 'O', 'u', 't',
                                                      'e', 'r', 'D', 'a', 't', 'a');
const unsigned short kSettingName[] = WALK_U16_NAME('N', 'a', 'v', 'i', 'E', 'n', 'g', 'i', 'n', 'e', 'S', 'e',
                                                   't', 't', 'i', 'n', 'g');
#undef WALK_U16_NAME

constexpr int kRunWaitMs = 20000;
constexpr unsigned kFixStateChanged = 1u;

char* CopyBlock(const void* data, unsigned length) {
    char* copy = static_cast<char*>(NMalloc(length, __FILE__, __LINE__));
    if (copy) std::memcpy(copy, data, length);
    return copy;
}

}  // namespace

// --- configuration -------------------------------------------------------

CNEConfig::CNEConfig() : m_version{} { std::strncpy(m_version, kVersion, sizeof(m_version) - 1); }

void CNaviEngineGenerateMessageImpl::GenerateMatchRouteInfoMessage(unsigned id, int status, _NE_Pos_t pos,
                                                                   unsigned dist, _NE_OutMessage_t& msg) {
    std::memset(&msg, 0, sizeof(msg));
    msg.id = id;
    msg.type = NE_OutMessage_MatchRouteInfo;
    msg.content.matchRouteInfo.status = status;
    double x = 0.0;
    double y = 0.0;
    coordtrans("gcj02ll", "zq09mc", pos.x, pos.y, x, y);
    msg.content.matchRouteInfo.x = x;
    msg.content.matchRouteInfo.y = y;
    msg.content.matchRouteInfo.routeDist = dist;
}

// --- life cycle ----------------------------------------------------------

CNaviEngineGuidanceIF* CNaviEngineGuidanceIF::Create(const _NE_Config_t& config) {
    return NNewInitialised<CNaviEngineControl>(config, __FILE__, __LINE__);
}

void CNaviEngineGuidanceIF::Release(CNaviEngineGuidanceIF* engine) {
    NStopAndDelete(static_cast<CNaviEngineControl*>(engine));
}

void CNaviEngineGuidanceIF::ReleaseMessageContent(_NE_OutMessage_t& msg) {
    switch (msg.type) {
        case NE_OutMessage_PlaySound:
            NFree(msg.content.playSound.text);
            break;
        case NE_OutMessage_MapRefresh:
            if (msg.content.mapRefresh.refreshKind != 4) {
                NFree(msg.content.mapRefresh.points);
                NFree(msg.content.mapRefresh.arPoints);
                NFree(msg.content.mapRefresh.unverified);
                NFree(msg.content.mapRefresh.indoorPoints);
            }
            break;
        case NE_OutMessage_PanoramaMap:
            CNaviUtility::ReleasePanoImage(msg.content.panoramaMap.image);
            break;
        default:
            break;
    }
    std::memset(&msg, 0, sizeof(msg));
}

CNaviEngineControl::CNaviEngineControl() {
    m_shapeWindow = static_cast<_NE_Pos_t*>(NMalloc(sizeof(_NE_Pos_t) * kShapeWindow, __FILE__, __LINE__));
    m_lastMatch.clientBroadcastDist = -1;
    m_lastMatch.serverBroadcastDist = -1;
}

CNaviEngineControl::~CNaviEngineControl() {
    if (m_threadRunning.load()) Stop();
    // The planner and the panorama data answer on other threads into this
    // engine's queue: they let go of the bus and the HTTP client before the
    // queue and its lock are gone.
    m_routePlan.Uninit();
    m_panoramaData.Uninit();
    ReleaseStoredMessages();
    {
        CNLocked lock(m_routeInfoMutex);
        ReleaseRouteInfo(m_routeInfo);
    }
    NFree(m_shapeWindow);
    m_shapeWindow = nullptr;
    FreeRouteBuffers();
    if (m_trackRecord) {
        CTrackRecord::Release(m_trackRecord);
        m_trackRecord = nullptr;
    }
    m_stopped.store(1);
    m_guideMessageSent.store(0);
    m_lastManualFix = _NE_GPS_Pos_t{};
}

int CNaviEngineControl::Init(const _NE_Config_t& config) {
    int ok = m_store.Create(kMessageContentName);
    ok &= m_queueMutex.Create(kMessageDequeName);
    ok &= m_routeInfoMutex.Create(kRouteInfoName);
    ok &= m_curPosMutex.Create(kCurPosInfoName);
    ok &= m_outerDataMutex.Create(kOuterDataName);
    ok &= m_settingMutex.Create(kSettingName);
    ok &= m_wake.IsValid() & m_started.IsValid() & m_exited.IsValid();
    if (!ok) return 0;

    if (m_shapeWindow) std::memset(m_shapeWindow, 0, sizeof(_NE_Pos_t) * kShapeWindow);
    m_arriveHandled = 0;
    m_arriveSimpleMap = 0;
    m_nearestDestDist = 1000.0;
    m_routeStartNode = _NE_RouteNode_t{};
    m_routeEndNode = _NE_RouteNode_t{};
    FreeRouteBuffers();

    m_config = config;
    CRGConfig& guide = m_neConfig.m_guide;
    guide.m_destPanoWidth = config.picWidth;
    guide.m_destPanoHeight = config.picHeight;
    guide.m_destPanoQuality = config.picQuality;
    guide.m_landmarkPanoWidth = 240;
    guide.m_landmarkPanoHeight = 180;
    guide.m_landmarkPanoQuality = 80;
    guide.m_showLandmarkPano = 1;
    guide.m_boatCrossRadius = m_neConfig.m_mapMatch.m_boatCrossRadius;
    guide.m_indoorLegRemainder = m_neConfig.m_mapMatch.m_indoorLegRemainder;
    guide.m_guideTextMaxWordCnt = config.guideTextMaxWordCnt;

    m_lastStar = _NE_GPS_Star_t{};
    m_lastSensor = _NE_Sensor_Info_t{};
    m_stopped.store(0);

    m_voiceTable.SetResPath(guide.m_resourcePath);
    if (!m_geoLocation.Init(this, &m_neConfig.m_geoLocation, config.geoLocationOption)) return 0;
    m_mapMatch.Init(&m_neConfig.m_mapMatch);
    m_neConfig.m_routePlan.callback = &CNaviEngineControl::CalcRouteCallBack;
    m_neConfig.m_routePlan.user = this;
    m_neConfig.m_panorama.callback = &CNaviEngineControl::RequestPanoDataCallBack;
    m_neConfig.m_panorama.user = this;
    m_routePlan.Init(&m_neConfig.m_routePlan);
    m_routeGuide.Init(&m_neConfig.m_guide, config.soundMode);
    m_panoramaData.Init(&m_neConfig.m_panorama);
    m_routeGuide.SetPanoramaData(&m_panoramaData);

    if (!CreateThread(&CNaviEngineControl::Run, this, 0, "WalkNaviEngine")) return 0;
    m_threadRunning.store(1);
    m_started.Wait(0);
    m_indoorSkip = 0;

    m_trackRecord = NNew<CTrackRecord>(1, __FILE__, __LINE__);
    if (m_trackRecord) m_trackRecord->Init(CVString());
    return 1;
}

int CNaviEngineControl::Start() {
    // The engine thread ends for good at Stop.
    if (!m_threadRunning.load()) return 2;
    m_stopped.store(0);
    if (!m_geoLocation.Start()) return 2;
    return 1;
}

int CNaviEngineControl::Stop() {
    m_naviMode.store(0);
    m_naviScene.store(0);
    m_stopped.store(1);
    m_guideMessageSent.store(0);
    {
        CNLocked lock(m_curPosMutex);
        m_lastManualFix = _NE_GPS_Pos_t{};
    }
    m_geoLocation.Stop();
    if (m_threadRunning.load()) {
        m_wake.SetEvent();
        m_exited.Wait(0);
        Join();
        m_threadRunning.store(0);
    }
    // The engine thread reads the recorder until it has ended.
    if (m_trackRecord) {
        CTrackRecord::Release(m_trackRecord);
        m_trackRecord = nullptr;
    }
    return 1;
}

void CNaviEngineControl::FreeRouteBuffers() {
    CNLocked lock(m_outerDataMutex);
    if (m_outerData.length != 0) NFree(m_outerData.data);
    m_outerData = _NE_RouteOuterData_t{};
    ClearModeDataArray();
}

void CNaviEngineControl::ClearModeDataArray() {
    for (int i = 0; i < m_outerDataArray.GetSize(); ++i) {
        _NE_RouteOuterData_t& d = m_outerDataArray[i];
        if (d.data && d.length != 0) NFree(d.data);
        d = _NE_RouteOuterData_t{};
    }
    m_outerDataArray.RemoveAll();
}

void CNaviEngineControl::ReleaseStoredMessages() { m_store.ReleaseAll(); }

// --- commands ------------------------------------------------------------

void CNaviEngineControl::SetCommandTap(CommandTap tap, void* user) {
    // The former tap's owner may be gone once this returns: wait for a call in flight.
    for (;;) {
        {
            CNLocked lock(m_queueMutex);
            if (!m_tapBusy) {
                m_tap = tap;
                m_tapUser = user;
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int CNaviEngineControl::PostMessage(const _Navi_Message_t& msg) {
    int appended;
    {
        CNLocked lock(m_queueMutex);
        if (msg.kind == NC_Kind_LocationResult) {
            while (m_queue.Count() > 0) {
                const _Navi_Message_t& front = m_queue.At(0);
                if (front.kind != NC_Kind_LocationResult || (front.payload.location.changeFlags & kFixStateChanged))
                    break;
                m_queue.DropFront();
            }
        }
        appended = m_queue.PushBack(msg);
    }
    if (!appended) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "walk engine: command %d dropped, queue cannot grow", msg.kind);
        return 0;
    }
    return m_wake.SetEvent();
}

int CNaviEngineControl::PostKind(int kind) {
    _Navi_Message_t msg{};
    msg.kind = kind;
    return PostMessage(msg) ? 1 : 2;
}

unsigned int CNaviEngineControl::Run(void* arg) {
    CNaviEngineControl* e = static_cast<CNaviEngineControl*>(arg);
    e->m_started.SetEvent();
    while (!e->m_stopped.load()) {
        e->m_wake.Wait(kRunWaitMs);
        for (;;) {
            _Navi_Message_t msg;
            CommandTap tap;
            void* user;
            {
                CNLocked lock(e->m_queueMutex);
                if (!e->m_queue.PopFront(msg)) break;
                tap = msg.kind == NC_Kind_None ? nullptr : e->m_tap;
                user = e->m_tapUser;
                e->m_tapBusy = tap != nullptr;
            }
            if (msg.kind == NC_Kind_None) continue;
            if (tap) {
                tap(user, msg);
                CNLocked lock(e->m_queueMutex);
                e->m_tapBusy = false;
            } else {
                HandleMessage(e, msg);
            }
        }
    }
    e->m_exited.SetEvent();
    return 1;
}

void CNaviEngineControl::HandleMessage(CNaviEngineControl* engine, const _Navi_Message_t& msg) {
    switch (msg.kind) {
        case NC_Kind_SetCalcMode:
            HandleSetCalcModeMessage(engine, msg.payload.setCalcMode);
            break;
        case NC_Kind_CalcRoute:
            HandleCalcRouteMessage(engine, msg.param, msg.payload.calcRoute);
            break;
        case NC_Kind_RemoveRoute:
            HandleRemoveRouteMessage(engine, msg.payload.removeRoute);
            break;
        case NC_Kind_PrepareGuide:
            HandlePrepareGuideMessage(engine, msg.payload.startGuide);
            break;
        case NC_Kind_StartGuide:
            HandleStartGuideMessage(engine, msg.payload.startGuide);
            break;
        case NC_Kind_StopGuide:
            HandleStopGuideMessage(engine, msg.payload.stopGuide);
            break;
        case NC_Kind_LocationResult:
            HandleGeoLocationeMessage(engine, msg.payload.location);
            HandleGeoLocationReRoute(engine);
            break;
        case NC_Kind_RoutePlanResult:
            HandleRoutePlanResult(engine, msg.payload.planResult);
            GenerateSyncCallOperaResultMessage(engine, 2);
            break;
        case NC_Kind_GPSStateChange:
            HandleGPSStateChange(engine, msg.payload.gpsState);
            break;
        case NC_Kind_RoutePanoDataResult:
            HandleRoutePanoDataResult(engine, msg.payload.panoResult);
            break;
        case NC_Kind_InitialGPS:
            HandleSetInitialGPS(engine, msg.payload.initialGPS);
            break;
        case NC_Kind_NetBack:
            HandleNetConectedReRoute(engine);
            break;
        default:
            _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "walk engine: command %d unknown", msg.kind);
            break;
    }
}

void CNaviEngineControl::HandleSetInitialGPS(CNaviEngineControl* engine, const _NE_InitialGPS_Message_t& payload) {
    CVArray<_NE_GPS_Result_t> results;
    for (const _NE_GPS_Result_t& r : payload.results) {
        if (!IsPointValid(r.fix.pos)) break;
        results.Add(r);
    }
    engine->m_mapMatch.SetInitalGPS(results);
}

void CNaviEngineControl::CalcRouteCallBack(void* user, const _NE_RoutePlan_Result_t& result) {
    CNaviEngineControl* e = static_cast<CNaviEngineControl*>(user);
    if (!e) return;
    _Navi_Message_t msg{};
    msg.kind = NC_Kind_RoutePlanResult;
    msg.payload.planResult = result;
    e->PostMessage(msg);
}

void CNaviEngineControl::RequestPanoDataCallBack(void* user, const _NE_RoutePanoData_Result_t& result) {
    CNaviEngineControl* e = static_cast<CNaviEngineControl*>(user);
    if (!e) return;
    _Navi_Message_t msg{};
    msg.kind = NC_Kind_RoutePanoDataResult;
    msg.payload.panoResult = result;
    e->PostMessage(msg);
}

// --- posting operations --------------------------------------------------

int CNaviEngineControl::SetCalcMode(_NE_RoutePlan_Mode_Enum mode) {
    if (m_stopped.load()) return 2;
    _Navi_Message_t msg{};
    msg.kind = NC_Kind_SetCalcMode;
    msg.payload.setCalcMode.calcMode = mode;
    return PostMessage(msg) ? 1 : 2;
}

int CNaviEngineControl::CalcRoute(const _NE_RouteData_ModeData_t& md) {
    if (m_stopped.load()) return 2;
    m_calcRouteStartTick.store(V_GetTickCountEx());
    m_planStartTick.store(V_GetTickCountEx());
    if (md.dataMode != 0 && md.data != 0 && md.length != 0) {
        CNLocked lock(m_outerDataMutex);
        char* copy = CopyBlock(reinterpret_cast<const void*>(md.data), md.length);
        if (!copy) return 2;
        if (m_outerData.length != 0) NFree(m_outerData.data);
        m_outerData.data = copy;
        m_outerData.length = md.length;
    }
    _Navi_Message_t msg{};
    msg.kind = NC_Kind_CalcRoute;
    _NC_CalcRoute_Message_t& c = msg.payload.calcRoute;
    c.businessId = md.businessId;
    c.routeIndex = md.routeIndex;
    c.dataMode = md.dataMode;
    c.calcMode = md.calcMode;
    if (md.dataMode == 0) {
        c.data = md.data;
        c.length = md.length;
    }
    c.entryCount = 1;
    c.form = 1;
    return PostMessage(msg) ? 1 : 2;
}

int CNaviEngineControl::CalcRoute(const CVArray<_NE_RouteData_ModeData_t>& entries) {
    if (m_stopped.load()) return 2;
    if (entries.GetSize() == 0) return 2;
    m_calcRouteStartTick.store(V_GetTickCountEx());
    m_planStartTick.store(V_GetTickCountEx());
    {
        CNLocked lock(m_outerDataMutex);
        ClearModeDataArray();
        for (int i = 0; i < entries.GetSize(); ++i) {
            const _NE_RouteData_ModeData_t& md = entries[i];
            if (md.dataMode == 0 || md.data == 0 || md.length == 0) continue;
            _NE_RouteOuterData_t d{};
            d.data = CopyBlock(reinterpret_cast<const void*>(md.data), md.length);
            d.length = md.length;
            if (!d.data || !m_outerDataArray.SetAtGrow(m_outerDataArray.GetSize(), d)) {
                NFree(d.data);
                ClearModeDataArray();
                return 2;
            }
        }
    }
    const _NE_RouteData_ModeData_t& first = entries[0];
    _Navi_Message_t msg{};
    msg.kind = NC_Kind_CalcRoute;
    _NC_CalcRoute_Message_t& c = msg.payload.calcRoute;
    c.businessId = first.businessId;
    c.dataMode = first.dataMode;
    c.calcMode = first.calcMode;
    if (first.dataMode == 0) {
        c.data = first.data;
        c.length = first.length;
    }
    c.entryCount = entries.GetSize();
    c.form = 2;
    return PostMessage(msg) ? 1 : 2;
}

int CNaviEngineControl::RemoveRoute() {
    if (m_stopped.load()) return 2;
    return PostKind(NC_Kind_RemoveRoute);
}

int CNaviEngineControl::PrepareRouteGuide() {
    if (m_stopped.load()) return 2;
    m_geoLocation.SetGPSStateInit();
    _NE_RouteNode_t orig{};
    m_routePlan.GetOrigNode(orig);
    m_walkCount.Start(orig.cityId);
    return PostKind(NC_Kind_PrepareGuide);
}

int CNaviEngineControl::StartRouteGuide() {
    if (m_stopped.load()) return 2;
    m_reRouteCount.store(0);
    m_guidePaused.store(0);
    m_reRouteWord = -1;
    return PostKind(NC_Kind_StartGuide);
}

int CNaviEngineControl::StopRouteGuide() {
    if (m_stopped.load()) return 2;
    m_guidePaused.store(0);
    m_guideMessageSent.store(0);
    {
        CNLocked lock(m_curPosMutex);
        m_lastManualFix = _NE_GPS_Pos_t{};
    }
    m_naviMode.store(0);
    int posted = PostKind(NC_Kind_StopGuide);
    if (m_trackRecord) {
        _NE_TrackResult_t result{};
        m_walkCount.GetTrackResult(result);
        m_trackRecord->StopTrackRecord(result);
    }
    m_walkCount.Stop();
    return posted;
}

int CNaviEngineControl::TriggerNetStatusChange(_NE_NetStatus_Enum status) {
    if (m_stopped.load()) return 2;
    int old = m_netStatus.exchange(status);
    if ((old == 0 || old == 1) && (status == 2 || status == 3)) return PostKind(NC_Kind_NetBack);
    return 1;
}

void CNaviEngineControl::SetInitalGPS(CVArray<_NE_GPS_Pos_t>& fixes, _NE_CoordsType_Enum type) {
    if (fixes.GetSize() == 0) return;
    static const char* const kFrom[] = {"wgs84ll", "zq09mc", "zq09ll"};
    _NE_GPS_Result_t last[5] = {};
    int collected = 0;
    for (int i = 0; i < fixes.GetSize(); ++i) {
        const _NE_GPS_Pos_t& fix = fixes[i];
        if (!(fix.accuracy < 35.0f)) continue;
        _NE_GPS_Result_t r{};
        r.fix = fix;
        if (type >= 0 && type <= 2) coordtrans(kFrom[type], "gcj02ll", fix.pos.x, fix.pos.y, r.fix.pos.x, r.fix.pos.y);
        r.dataReceived = 1;
        last[collected % 5] = r;
        ++collected;
    }
    if (collected == 0) return;
    _Navi_Message_t msg{};
    msg.kind = NC_Kind_InitialGPS;
    int n = collected < 5 ? collected : 5;
    for (int i = 0; i < n; ++i) msg.payload.initialGPS.results[i] = last[(collected - n + i) % 5];
    PostMessage(msg);
}

// --- out-messages --------------------------------------------------------

int CNaviEngineControl::AppendOutMessage(CNaviEngineControl* engine, _NE_OutMessage_t& msg) {
    if (!engine->m_store.Append(msg)) return 0;
    engine->PostMessageToExternal(&msg, 0);
    return 1;
}

void CNaviEngineControl::PostMessageToExternal(const _NE_OutMessage_t* msg, int) {
    if (!msg || !m_config.outMessageCallback) return;
    m_config.outMessageCallback(m_config.userData, msg->id, msg->type);
}

int CNaviEngineControl::GetMessageContent(unsigned id, _NE_OutMessage_t& out) { return m_store.Fetch(id, out); }

int CNaviEngineControl::ReleasePanoramaImage(_NE_PanoramaMap_MessageContent_t& content) {
    CNaviUtility::ReleasePanoImage(content.image);
    return 1;
}

void CNaviEngineControl::GenerateMatchRouteInfoMessage(CNaviEngineControl* engine, const _Match_Result_t& r) {
    if (!engine || r.pos.routeDistance >= 50) return;
    _NE_OutMessage_t msg;
    CNaviEngineGenerateMessageImpl::GenerateMatchRouteInfoMessage(0, r.status, r.pos.matchedPos, r.pos.routeDistance,
                                                                   msg);
    AppendOutMessage(engine, msg);
}

int CNaviEngineControl::GetVerInfo(_Navi_Ver_t& ver) {
    if (m_stopped.load()) return 2;
    std::memset(&ver, 0, sizeof(ver));
    std::memcpy(ver.text, m_neConfig.m_version, strnlen(m_neConfig.m_version, sizeof(ver.text) - 1));
    return 1;
}

}  // namespace walk_navi
