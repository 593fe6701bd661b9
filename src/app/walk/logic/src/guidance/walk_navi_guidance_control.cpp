#include "app/walk/logic/src/guidance/walk_navi_guidance_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTime.h"

namespace walk_navi {

using _tavmo_vi::vi_map::CVMsg;

namespace {

const unsigned short kRouteMutexName[] = {'W', 'N', 'a', 'v', 'i', 'R', 'o', 'u', 't', 'e',
                                          'M', 'u', 't', 'e', 'x', 0};
const unsigned short kOpsMutexName[] = {'W', 'N', 'a', 'v', 'i', 'O', 'p', 's', 0};
const unsigned short kFixMutexName[] = {'W', 'N', 'a', 'v', 'i', 'F', 'i', 'x', 0};

void SetPhoneName(_NE_PhoneConfig_t& c, const char* name) {
    std::memset(c.name, 0, sizeof(c.name));
    std::strncpy(c.name, name, sizeof(c.name) - 1);
}

// The layer types of a route refresh, in order.
const _NE_Map_Layer_Type_Enum kRouteLayers[] = {NE_Map_Layer_NaviRoute, NE_Map_Layer_GuideLine,
                                                NE_Map_Layer_DestIndoorDoorGuideLine,
                                                NE_Map_Layer_StartIndoorDoorGuideLine};

}  // namespace

void CNaviSysRoute::Clear() {
    present = 0;
    shapePoints.RemoveAll();
    arPoints.RemoveAll();
    unverified.RemoveAll();
    indoorPoints.RemoveAll();
    CNaviEngineGuidanceIF::ReleaseRouteInfo(info);
}

// Life cycle -----------------------------------------------------------

CNaviGuidanceControl::CNaviGuidanceControl() {
    m_phoneConfig.first = 0;
    m_phoneConfig.second = 1;
    SetPhoneName(m_phoneConfig, "none");
    m_engineConfig.geoLocationOption = 1;
    m_engineConfig.soundMode = static_cast<_NE_SoundMode_Enum>(1);
    m_engineConfig.outMessageCallback = &CNaviGuidanceControl::NaviEngineCallback;
    m_engineConfig.userData = this;
    m_routeMutex.Create(kRouteMutexName);
    m_opsLock.Create(kOpsMutexName);
    m_fixMutex.Create(kFixMutexName);
    ResetARRouteResID();
    CVMsg::AttachMsgObserver(kMsgWalkSelf, this);
    SetStrategyDefaults();
}

CNaviGuidanceControl::~CNaviGuidanceControl() { Uninit(); }

int CNaviGuidanceControl::Init(const _NLG_Config_t& config) {
    if (m_engine) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogError, "walk guidance: Init while an engine runs refused");
        return 3;
    }
    m_viewAllStatus.store(0);
    m_sensorValid.store(0);
    m_panoRouteIndex.store(0);
    m_npcModel.store(0);
    m_driftModeStatus.store(0);
    m_normalOverlooking.store(-50);
    ResetARRouteResID();
    m_netStatus.store(0);
    m_cheatWeight.store(1.0f);
    {
        CNLocked l(m_opsLock);
        m_phoneConfig.first = 0;
        m_phoneConfig.second = 1;
        SetPhoneName(m_phoneConfig, "unknown");
    }
    {
        CNLocked l(m_routeMutex);
        m_sensor = _NE_Sensor_Info_t{};
        m_startPos = m_destPos = _NE_Pos_t{};
        std::memset(m_gpsState, 0, sizeof(m_gpsState));
        m_planResult = _NE_RoutePlan_Result_t{};
        m_guideLineFlag = 0;
        m_guideLinePoint = _NE_Pos_t{};
        m_startDoor = m_destDoor = _NE_Pos_t{};
        m_panoDataStates[0] = m_panoDataStates[1] = 3;
        m_simpleMaps.RemoveAll();
        ReleaseKeptPanoImage();
        m_route.Clear();
    }

    if (!m_voice) {
        char path[256 + 16] = {};
        V_GetModuleDir(path, 256);
        size_t n = std::strlen(path);
        if (n == 0 || (path[n - 1] != '/' && path[n - 1] != '\\')) path[n++] = '/';
        std::strcpy(path + n, "Resource.dat");
        m_voice = walk_voice::CVoiceIF::Create(path);
        if (!m_voice) {
            _tavmo_vi::CVLog::Log(_tavmo_vi::kLogError, "walk guidance: no voice");
            return 3;
        }
        m_voice->SetMute(0);
        m_voice->SetSpeakLanguage(walk_voice::VS_Language_Default);
        m_voice->SetSpeakRole(walk_voice::VS_Role_Default);
        m_voice->SetSpeakSpeed(walk_voice::VS_Speed_Default);
        m_voice->SetVolume(walk_voice::VS_Volume_Default);
        if (!m_voice->Start()) {
            walk_voice::CVoiceIF::Release(m_voice);
            m_voice = nullptr;
            _tavmo_vi::CVLog::Log(_tavmo_vi::kLogError, "walk guidance: the voice thread did not start");
            return 3;
        }
    }

    {
        CNLocked l(m_opsLock);
        m_user = config.user;
        m_ops = config.ops;
    }

    int result = 3;
    m_engineConfig.picWidth = config.streetPicWidth;
    m_engineConfig.picHeight = config.streetPicHeight;
    m_engineConfig.noSensor = config.noSensor;
    m_engineConfig.picQuality = config.streetPicQuality;
    m_engineConfig.guideTextMaxWordCnt = config.guideTextMaxWordCnt;
    m_engine = CNaviEngineGuidanceIF::Create(m_engineConfig);
    if (m_engine) {
        m_engine->SetCalcMode(static_cast<_NE_RoutePlan_Mode_Enum>(1));
        m_engine->Start();
        result = 0;
    } else {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogError, "walk guidance: no engine");
    }
    SetBrowseStatus(1);
    SetNaviType(NE_NaviType_Walk);
    for (auto& c : m_pdrCounters) c.store(0);
    return result;
}

void CNaviGuidanceControl::Uninit() {
    CVMsg::DetachMsgObserver(kMsgWalkSelf, this);
    {
        CNLocked l(m_routeMutex);
        m_planResult = _NE_RoutePlan_Result_t{};
        m_panoDataStates[0] = m_panoDataStates[1] = 3;
    }
    ClearData();
    if (m_engine) {
        m_engine->Stop();
        CNaviEngineGuidanceIF::Release(m_engine);
        m_engine = nullptr;
    }
    if (m_voice) {
        // The voice thread frees the voice when it ends.
        m_voice->Stop();
        m_voice = nullptr;
    }
}

void CNaviGuidanceControl::ClearData() {
    m_refreshMask.store(kRefreshAll);
    SetClearAll();
    CNLocked l(m_routeMutex);
    m_startPos = m_destPos = _NE_Pos_t{};
    std::memset(m_gpsState, 0, sizeof(m_gpsState));
    m_crossShape = _NE_CrossShape_t{};
    m_startDoor = m_destDoor = _NE_Pos_t{};
    m_simpleMaps.RemoveAll();
    ReleaseKeptPanoImage();
    m_route.Clear();
}

void CNaviGuidanceControl::ReleaseKeptPanoImage() {
    CNaviUtility::ReleasePanoImage(m_panoramaMap.image);
    m_panoramaMap = _NE_PanoramaMap_MessageContent_t{};
}

void CNaviGuidanceControl::CopyKeptPanoImage(_NE_PanoramaMap_MessageContent_t& out, bool withAngles) {
    std::memset(&out, 0, sizeof(out));
    CNLocked l(m_routeMutex);
    out.lead = m_panoramaMap.lead;
    std::memcpy(out.panoId, m_panoramaMap.panoId, sizeof(out.panoId));
    std::memcpy(out.construction, m_panoramaMap.construction, sizeof(out.construction));
    if (withAngles) {
        out.heading = m_panoramaMap.heading;
        out.pitch = m_panoramaMap.pitch;
    }
    CNaviUtility::ClonePanoImage(m_panoramaMap.image, out.image);
}

int CNaviGuidanceControl::GetCurPanoImage(_NE_PanoramaMap_MessageContent_t& out) {
    CopyKeptPanoImage(out, false);
    return 0;
}

int CNaviGuidanceControl::GetCurViaPoiPanoImage(_NE_PanoramaMap_MessageContent_t& out) {
    CopyKeptPanoImage(out, true);
    return 0;
}

void CNaviGuidanceControl::GetChangedFloorInfo(_NE_FloorInfo_t& out) {
    CNLocked l(m_routeMutex);
    out = m_changedFloor;
}

// Table access ---------------------------------------------------------

bool CNaviGuidanceControl::Ops(_NLG_MapOperations_t& ops, void*& user) {
    CNLocked l(m_opsLock);
    ops = m_ops;
    user = m_user;
    return user != nullptr;
}

int CNaviGuidanceControl::MapUpdateLayer(_NE_Map_Layer_Type_Enum type, _NL_LogicMap_Enum map) {
    _NLG_MapOperations_t ops;
    void* user;
    if (!Ops(ops, user) || !ops.updateLayer) return 0;
    return ops.updateLayer(user, type, map);
}

int CNaviGuidanceControl::MapShowLayer(int show, _NL_LogicMap_Enum map, _NE_Map_Layer_Type_Enum type) {
    _NLG_MapOperations_t ops;
    void* user;
    if (!Ops(ops, user) || !ops.showLayer) return 3;
    return ops.showLayer(user, show, map, type);
}

void CNaviGuidanceControl::MapShowNaviLayer(int show, _NL_LogicMap_Enum map) {
    _NLG_MapOperations_t ops;
    void* user;
    if (Ops(ops, user) && ops.showNaviLayer) ops.showNaviLayer(user, show, map);
}

void CNaviGuidanceControl::MapHideAllLayers(_NL_LogicMap_Enum map) {
    _NLG_MapOperations_t ops;
    void* user;
    if (Ops(ops, user) && ops.hideAllLayers) ops.hideAllLayers(user, map);
}

void CNaviGuidanceControl::MapArLimits(_NL_LogicMap_Enum map) {
    _NLG_MapOperations_t ops;
    void* user;
    if (Ops(ops, user) && ops.setArMapStatusLimits) ops.setArMapStatusLimits(user, map);
}

void CNaviGuidanceControl::MapNormalLimits(_NL_LogicMap_Enum map) {
    _NLG_MapOperations_t ops;
    void* user;
    if (Ops(ops, user) && ops.resetMapStatusLimits) ops.resetMapStatusLimits(user, map);
}

void CNaviGuidanceControl::RefreshRouteLayers(_NL_LogicMap_Enum map) {
    for (_NE_Map_Layer_Type_Enum t : kRouteLayers) MapUpdateLayer(t, map);
    if (GetNaviType() == NE_NaviType_Walk) MapUpdateLayer(NE_Map_Layer_IndoorRoute, map);
}

// Settings and queries -------------------------------------------------

void CNaviGuidanceControl::SetNetStatistics(const _NE_Net_StatisticsTable_t& table) {
    if (m_engine) m_engine->SetNetStatistics(table);
}

void CNaviGuidanceControl::SetGuideTextMaxWordCnt(int) {}

void CNaviGuidanceControl::NeedShowPoiPanoImage(int show) {
    if (m_engine) m_engine->NeedShowPoiPanoImage(show);
}

int CNaviGuidanceControl::SetNaviType(_NE_NaviType_Enum type) {
    if (!m_engine) return 0;
    m_engine->SetNaviType(type);
    return PostBaseEngineNaviType(type, 1);
}

int CNaviGuidanceControl::PostBaseEngineNaviType(_NE_NaviType_Enum type, int value) {
    unsigned w = 0;
    if (type == NE_NaviType_Walk) w = 2;
    else if (type == NE_NaviType_Cycle) w = 3;
    else if (type == NE_NaviType_EBike) w = 4;
    return CVMsg::PostMessage(kMsgBaseEngineNaviType, w, value, nullptr) ? 1 : 0;
}

int CNaviGuidanceControl::GetNaviType() { return m_engine ? m_engine->GetNaviType() : 0; }

int CNaviGuidanceControl::GetNaviMode() { return m_engine ? m_engine->GetNaviMode() : 0; }

int CNaviGuidanceControl::SetNaviMode(_NE_NaviMode_Enum mode) {
    if (m_engine) {
        m_engine->SetNaviMode(mode);
        if (mode == 1) {
            SetMapStatusIndoorMode(NL_LogicMap_Main, 1);
            MapArLimits(NL_LogicMap_Main);
            ShowArLayers(1);
            ShowBaseLayers(0);
        } else {
            SetMapStatusIndoorMode(NL_LogicMap_Main, 0);
            MapNormalLimits(NL_LogicMap_Main);
            ShowArLayers(0);
            ShowBaseLayers(1);
        }
    }
    return UpdateRouteLayer();
}

int CNaviGuidanceControl::SetLocateMode(_NE_Locate_Mode_Enum mode) {
    if (!m_engine) return 3;
    m_engine->SetLocateMode(mode);
    unsigned interval = 200;
    m_engine->GetNaviLayerRefreshInterval(interval);
    const int type = GetNaviType();
    if (type == NE_NaviType_Cycle || type == NE_NaviType_EBike) {
        _NLG_MapOperations_t ops;
        void* user;
        if (Ops(ops, user) && ops.setDataUpdataType)
            ops.setDataUpdataType(user, NE_Map_Layer_WalkNavi, static_cast<EEXTENSIONUPDATATYPE>(4), interval);
    }
    return 0;
}

int CNaviGuidanceControl::GetLocateMode(_NE_Locate_Mode_Enum& mode) {
    if (!m_engine) return 3;
    m_engine->GetLocateMode(mode);
    return 0;
}

int CNaviGuidanceControl::TriggerNetStatusChange(_NE_NetStatus_Enum status) {
    const int answer = m_engine ? m_engine->TriggerNetStatusChange(status) : 0;
    // Once a value other than 0 or 2 is stored it stays.
    int old = m_netStatus.load();
    while ((old == 0 || old == 2) && !m_netStatus.compare_exchange_weak(old, status)) {
    }
    return Code(answer);
}

void CNaviGuidanceControl::SetInitalGPS(CVArray<_NE_GPS_Pos_t>& fixes, _NE_CoordsType_Enum type) {
    if (m_engine) m_engine->SetInitalGPS(fixes, type);
}

int CNaviGuidanceControl::TriggerGPSStarChange(const _NE_GPS_Star_t& star) {
    if (!m_engine) return 3;
    return Code(m_engine->TriggerGPSStarChange(star));
}

int CNaviGuidanceControl::TriggerSensorInfo(_NE_Sensor_Info_t& info) {
    m_sensorValid.store(1);
    // While the walk-direction judgement uses the GPS course, it stands in
    // for the compass heading for a limited time.
    _NE_Sensor_Info_t rec = info;
    if (GetNaviType() == NE_NaviType_Walk && m_courseState.load() == 2) {
        CNLocked l(m_fixMutex);
        if (m_courseChosenTime + m_walkConfig.itUseWalkDirectionMaxTime < static_cast<long long>(V_time(nullptr))) {
            rec.words[0] = 0;
        } else {
            std::memcpy(&rec.words[0], &rec.heading, sizeof(rec.words[0]));
            rec.heading = m_storedCourse;
        }
    }
    {
        CNLocked l(m_routeMutex);
        const _NE_Sensor_Info_t kept = m_sensor;
        m_sensor = rec;
        // Above 360: the angle was not measured.
        if (rec.heading > 360.0f) m_sensor.heading = kept.heading;
        if (rec.words[1] > 360) m_sensor.words[1] = kept.words[1];
        if (rec.words[7] > 360) m_sensor.words[7] = kept.words[7];
    }
    PostMessageToClient(kMsgWalkSelf, kSelfSensor, 0, this);
    if (m_engine) m_engine->TriggerSensorInfo(rec);
    return 0;
}

#define WALK_GUIDANCE_CODE(call) \
    if (!m_engine) return 3;     \
    return Code(m_engine->call)

int CNaviGuidanceControl::GetCurPosInfo(_NE_CurPosInfo_t& info) { WALK_GUIDANCE_CODE(GetCurPosInfo(info)); }
int CNaviGuidanceControl::GetCalcMode(_NE_RoutePlan_Mode_Enum& mode) { WALK_GUIDANCE_CODE(GetCalcMode(mode)); }
int CNaviGuidanceControl::PauseReRouteCalcRoute() { WALK_GUIDANCE_CODE(PauseReRouteCalcRoute()); }
int CNaviGuidanceControl::ResumeReRouteCalcRoute() { WALK_GUIDANCE_CODE(ResumeReRouteCalcRoute()); }
int CNaviGuidanceControl::GetRouteInfo(_NE_RoutePlan_Mode_Enum mode, _NE_RouteInfo_t& out) {
    WALK_GUIDANCE_CODE(GetRouteInfo(mode, out));
}
int CNaviGuidanceControl::GetPOIPanoramaPosInfoTable(unsigned& count, _NE_POIPanoramaPosInfo_t* table) {
    WALK_GUIDANCE_CODE(GetPOIPanoramaPosInfoTable(count, table));
}
int CNaviGuidanceControl::ReleasePanoramaRoute(_NE_PanoramaRoute_t& route) {
    WALK_GUIDANCE_CODE(ReleasePanoramaRoute(route));
}
int CNaviGuidanceControl::ReleasePanoramaImage(_NE_PanoramaMap_MessageContent_t& content) {
    WALK_GUIDANCE_CODE(ReleasePanoramaImage(content));
}
int CNaviGuidanceControl::GetMessageContent(unsigned id, _NE_OutMessage_t& out) {
    WALK_GUIDANCE_CODE(GetMessageContent(id, out));
}
int CNaviGuidanceControl::GetParagraphShapeIndex(int index, int offset, _NE_ParagraphShapeIndex_t& out) {
    WALK_GUIDANCE_CODE(GetParagraphShapeIndex(index, offset, out));
}
int CNaviGuidanceControl::GetParagraphShapePoints(CVArray<_NE_Pos_t>& points, int& count, int index, int offset) {
    WALK_GUIDANCE_CODE(GetParagraphShapePoints(points, count, index, offset));
}
int CNaviGuidanceControl::GetParagraphShapePoints(CVArray<_NE_Pos_t>& points, int index, int offset) {
    int count = 0;
    return GetParagraphShapePoints(points, count, index, offset);
}
int CNaviGuidanceControl::GetParagraph(_NE_Paragraph_t& paragraph, int index, int offset) {
    WALK_GUIDANCE_CODE(GetParagraph(paragraph, index, offset));
}
int CNaviGuidanceControl::GetFirstParagraph(_NE_Paragraph_t& paragraph) {
    WALK_GUIDANCE_CODE(GetFirstParagraph(paragraph));
}
int CNaviGuidanceControl::SearchRoutePlan(CVBundle request, int& requestId) {
    WALK_GUIDANCE_CODE(SearchRoutePlan(request, requestId));
}
int CNaviGuidanceControl::PauseRouteGuide() {
    if (!m_engine) return -1;
    return Code(m_engine->PauseRouteGuide());
}
int CNaviGuidanceControl::ResumeRouteGuide() {
    if (!m_engine) return -1;
    return Code(m_engine->ResumeRouteGuide());
}
#undef WALK_GUIDANCE_CODE

void CNaviGuidanceControl::GetCurCorrectDirection(int& direction) {
    if (m_engine) m_engine->GetCurCorrectDirection(direction);
}
void CNaviGuidanceControl::GetConnectedPois(CVArray<_NE_ConnectedPoi_t>& out) {
    if (m_engine) m_engine->GetConnectedPois(out);
}
void CNaviGuidanceControl::GetPois(CVArray<_NE_Poi_t>& out) {
    if (m_engine) m_engine->GetPois(out);
}
void CNaviGuidanceControl::GetIndoorAllPoi(CVArray<_NE_IndoorPoi_t>& out) {
    if (m_engine) m_engine->GetIndoorAllPoi(out);
}
void CNaviGuidanceControl::GetIndoorPoi(CVString& building, CVString& floor, CVArray<_NE_IndoorPoi_t>& out) {
    if (m_engine) m_engine->GetIndoorPoi(building, floor, out);
}
void CNaviGuidanceControl::SupportIndoorNavi(int on) {
    if (m_engine) m_engine->SupportIndoorNavi(on);
}
void CNaviGuidanceControl::SetNaviScene(_NE_NaviScene_Enum scene) {
    if (m_engine) m_engine->SetNaviScene(scene);
}

// The engine's answer is not looked at.
int CNaviGuidanceControl::GetTrafficFacilities(CVArray<_NE_TrafficFacilities>& out) {
    if (!m_engine) return 3;
    m_engine->GetTrafficFacilities(out);
    return 0;
}
int CNaviGuidanceControl::GetProtobufResult(int kind, void** out, int& length) {
    if (!m_engine) return 3;
    m_engine->GetProtobufResult(kind, out, length);
    return 0;
}
int CNaviGuidanceControl::SetBrowseStatus(int status) {
    if (!m_engine) return 3;
    m_engine->SetBrowseStatus(status);
    return 0;
}
int CNaviGuidanceControl::GetNaviStatus(_NE_Guide_Status_t* status) {
    if (!m_engine || !status) return 3;
    m_engine->GetNaviStatus(status);
    return 0;
}
int CNaviGuidanceControl::GetRouteDataBuffer(unsigned& length, char* buffer) {
    if (!m_engine) return 3;
    m_engine->GetRouteDataBuffer(length, buffer);
    return 0;
}

int CNaviGuidanceControl::IsSupportIndoorNavi() { return m_engine ? m_engine->IsSupportIndoorNavi() : 0; }
int CNaviGuidanceControl::GetNaviScene() { return m_engine ? m_engine->GetNaviScene() : 0; }
int CNaviGuidanceControl::OnceMatchOnRoute() { return m_engine ? m_engine->OnceMatchOnRoute() : 0; }
int CNaviGuidanceControl::PositionNearbyRouteUseCurrentCacheLinkId(const _NE_Pos_t& pos, unsigned range) {
    return m_engine ? m_engine->PositionNearbyRouteUseCurrentCacheLinkId(pos, range) : 0;
}

int CNaviGuidanceControl::GetRouteInfoItemPano(unsigned index, _NE_PanoramaRequestData_t& out) {
    if (!m_engine) return 3;
    const int a = m_engine->GetRouteInfoItemPano(index, out);
    return a == 1 ? 0 : (a == 3 ? 1 : 3);
}

int CNaviGuidanceControl::GetCurPanoramaRoute(unsigned index, const _NE_Pos_t& pos, unsigned range,
                                              _NE_PanoramaRoute_t& out) {
    if (!m_engine) return 3;
    m_panoRouteIndex.store(static_cast<int>(index));
    const int a = m_engine->GetCurPanoramaRoute(pos, range, out);
    return a == 1 ? 0 : (a == 3 ? 1 : 3);
}

int CNaviGuidanceControl::PositionNearbyRoute(const _NE_Pos_t& pos, unsigned range) {
    if (!m_engine) return 0;
    _NE_Pos_t gcj{};
    if (!coordtrans("zq09mc", "gcj02ll", pos.x, pos.y, gcj.x, gcj.y)) return 0;
    return m_engine->PositionNearbyRoute(gcj, range);
}

int CNaviGuidanceControl::ReleaseRouteInfo(_NE_RouteInfo_t& info) {
    if (!m_engine) return 3;
    CNaviEngineGuidanceIF::ReleaseRouteInfo(info);
    return 0;
}

int CNaviGuidanceControl::ReleaseMessageContent(_NE_OutMessage_t& msg) {
    if (!m_engine) return 3;
    CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
    return 0;
}

int CNaviGuidanceControl::IsBrowseStatus() {
    if (!m_engine) return 0;
    _NE_Guide_Status_t s{};
    m_engine->GetNaviStatus(&s);
    return s.browseStatus;
}

void CNaviGuidanceControl::ShowFloor(CVString& building, CVString& floor) {
    {
        CNLocked l(m_routeMutex);
        m_shownBuilding = building;
        m_shownFloor = floor;
    }
    if (!m_engine) return;
    m_refreshMask.fetch_or(0x8008);
    m_focusedParagraph.store(-1);
    m_engine->ShowFloorRoute();
}

int CNaviGuidanceControl::SetParagraphFocus(int index) {
    if (!m_engine) return 3;
    if (m_engine->SetParagraphFocus(index) != 1) return 3;
    m_paragraphFocusMask.store(kRefreshAll);
    m_focusedParagraph.store(index);
    return 0;
}

int CNaviGuidanceControl::PostMessageToUI(unsigned id, unsigned wParam, int lParam) {
    return CVMsg::PostMessage(id, wParam, lParam, nullptr) ? 1 : 0;
}

int CNaviGuidanceControl::PostMessageToClient(unsigned id, unsigned wParam, int lParam, void* pointer) {
    return CVMsg::SendMessage(id, wParam, lParam, pointer) ? 1 : 0;
}

// Route nodes -----------------------------------------------------------

int CNaviGuidanceControl::SetNaviNodes(const CVArray<NLG_RouteNode_t>& nodes) {
    if (!m_engine || nodes.GetSize() < 2) return 3;
    CVArray<_NE_RouteNode_t> list;
    for (int i = 0; i < nodes.GetSize(); ++i) {
        _NE_RouteNode_t n;
        ConvertRouteNodeNLG2NE(nodes[i], n);
        if (list.Add(n) < 0) return 3;
    }
    {
        char building[sizeof(nodes[0].building) + 1] = {};
        char floor[sizeof(nodes[0].floor) + 1] = {};
        std::memcpy(building, nodes[0].building, sizeof(nodes[0].building));
        std::memcpy(floor, nodes[0].floor, sizeof(nodes[0].floor));
        CNLocked l(m_routeMutex);
        m_shownBuilding = CVString(building);
        m_shownFloor = CVString(floor);
    }
    return Code(m_engine->SetNaviNodes(list));
}

int CNaviGuidanceControl::GetNaviNodes(CVArray<NLG_RouteNode_t>& nodes) {
    if (!m_engine) return 3;
    CVArray<_NE_RouteNode_t> list;
    m_engine->GetNaviNodes(list);
    for (int i = 0; i < list.GetSize(); ++i) {
        NLG_RouteNode_t n;
        ConvertRouteNodeNE2NLG(list[i], n);
        nodes.Add(n);
    }
    return 0;
}

// The engine node keeps the serial in its first spare word; its second uid
// field holds the uid and the word, the position follows.
int CNaviGuidanceControl::ConvertRouteNodeNLG2NE(const NLG_RouteNode_t& in, _NE_RouteNode_t& out) {
    static_assert(sizeof(in.uid) + sizeof(in.word) == sizeof(out.searchUid), "uid and word fill the second uid");
    std::memset(&out, 0, sizeof(out));
    out.type = in.type;
    out.cityId = in.cityId;
    out.reserved[0] = in.serial;
    std::memcpy(out.building, in.building, sizeof(out.building));
    std::memcpy(out.floor, in.floor, sizeof(out.floor));
    std::memcpy(out.uid, in.uid, sizeof(out.uid));
    std::memcpy(out.searchUid, in.uid, sizeof(in.uid));
    std::memcpy(out.searchUid + sizeof(in.uid), &in.word, sizeof(in.word));
    out.pos = in.pos;
    std::memcpy(out.name, in.name, sizeof(out.name));
    std::memcpy(out.keyword, in.name, sizeof(out.keyword));
    out.name[127] = out.keyword[127] = 0;
    out.uid[sizeof(out.uid) - 1] = 0;
    return 0;
}

int CNaviGuidanceControl::ConvertRouteNodeNE2NLG(const _NE_RouteNode_t& in, NLG_RouteNode_t& out) {
    std::memset(&out, 0, sizeof(out));
    out.type = in.type;
    out.cityId = in.cityId;
    out.pass = in.passed;
    out.serial = in.reserved[0];
    out.displayPos = in.secondPos;
    out.routeEndPos = in.routePos;
    std::memcpy(out.building, in.building, sizeof(out.building));
    std::memcpy(out.floor, in.floor, sizeof(out.floor));
    std::memcpy(out.uid, in.uid, sizeof(out.uid));
    std::memcpy(&out.word, in.searchUid + sizeof(out.uid), sizeof(out.word));
    out.pos = in.pos;
    std::memcpy(out.name, in.name, sizeof(out.name));
    out.name[127] = 0;
    out.uid[sizeof(out.uid) - 1] = 0;
    return 0;
}

// Route planning and guidance ---------------------------------------------

int CNaviGuidanceControl::CalcRoute(const _NE_RouteData_ModeData_t& data) {
    if (!m_engine) return 3;
    bool held;
    {
        CNLocked l(m_routeMutex);
        held = m_route.HasPoints();
    }
    if (held) RemoveRoute();
    if (m_engine->CalcRoute(data) != 1) return 3;
    RefreshRouteLayers(NL_LogicMap_Main);
    RefreshRouteLayers(NL_LogicMap_Small);
    return 0;
}

int CNaviGuidanceControl::CalcRoute(const CVArray<_NE_RouteData_ModeData_t>& entries) {
    if (!m_engine) return 3;
    bool held;
    {
        CNLocked l(m_routeMutex);
        held = m_route.HasPoints();
    }
    if (held) RemoveRoute();
    if (m_engine->CalcRoute(entries) != 1) return 3;
    RefreshRouteLayers(NL_LogicMap_Main);
    RefreshRouteLayers(NL_LogicMap_Small);
    return 0;
}

int CNaviGuidanceControl::CancelCalcRoute() {
    if (!m_engine || m_engine->CancelCalcRoute() != 1) return 3;
    RefreshRouteLayers(NL_LogicMap_Main);
    RefreshRouteLayers(NL_LogicMap_Small);
    return 0;
}

int CNaviGuidanceControl::RemoveRoute() {
    ClearData();
    m_refreshMask.store(kRefreshAll);
    if (!m_engine || m_engine->RemoveRoute() != 1) return 3;
    PostMessageToClient(kMsgWalkSelf, kSelfRouteRefresh, 0, this);
    PostMessageToClient(kMsgWalkSelf, kSelfFollowWalker, 0, this);
    return 0;
}

int CNaviGuidanceControl::PrepareRouteGuide() {
    if (!m_engine) return -1;
    PauseRouteGuide();
    m_lastGpsState.store(1);
    m_engine->PrepareRouteGuide();
    MapShowNaviLayer(1, NL_LogicMap_Main);
    if (GetNaviMode() == 1) MapShowNaviLayer(1, NL_LogicMap_Small);
    return 0;
}

int CNaviGuidanceControl::StartRouteGuide() {
    if (!m_engine) return -1;
    m_guideStopped.store(0);
    m_guideStartTime.store(static_cast<long long>(V_time(nullptr)));
    SwitchRouteStyle(Navi_Route_Style_Normal);
    m_lastGpsState.store(1);
    const int answer = m_engine->StartRouteGuide();
    if (answer == 1) {
        const bool ar = GetNaviMode() == 1;
        if (ar) {
            MapShowNaviLayer(1, NL_LogicMap_Small);
            MapShowLayer(1, NL_LogicMap_Main, NE_Map_Layer_NaviRoute);
            MapArLimits(NL_LogicMap_Main);
        } else {
            MapShowNaviLayer(1, NL_LogicMap_Main);
        }
        m_engine->SetBrowseStatus(0);
        if (ar) {
            ShowArLayers(1);
            ShowBaseLayers(0);
            SetMapStatusIndoorMode(NL_LogicMap_Main, 1);
        } else {
            ShowArLayers(0);
            ShowBaseLayers(1);
        }
    }
    m_engine->StartTrackRecord();
    return answer == 1 ? 0 : -1;
}

int CNaviGuidanceControl::StopRouteGuide() {
    m_guideStopped.store(1);
    if (!m_engine) return -1;
    SetMapStatusIndoorMode(NL_LogicMap_Main, 0);
    MapNormalLimits(NL_LogicMap_Main);
    _NE_Locate_Mode_Enum mode = NE_LocateMode_None;
    m_engine->GetLocateMode(mode);
    m_engine->SetBrowseStatus(1);
    {
        _NLG_MapOperations_t ops;
        void* user;
        if (Ops(ops, user) && ops.setMapOffset) ops.setMapOffset(user, 0);
    }
    m_viewAllStatus.store(0);
    m_normalOverlooking.store(-50);
    MapHideAllLayers(NL_LogicMap_Main);
    MapHideAllLayers(NL_LogicMap_Small);
    ShowBaseLayers(1);
    const int answer = m_engine->StopRouteGuide();
    if (mode == NE_LocateMode_RealGPS || mode == NE_LocateMode_Off) RemoveRoute();
    if (m_voice) m_voice->Clear();
    m_operateStatus.store(0);
    ResetARRouteResID();
    return answer == 1 ? 0 : 3;
}

int CNaviGuidanceControl::SetVehiclePos(const NLG_RouteNode_t& node) {
    if (!m_engine) return 3;
    _NE_Pos_t car = node.pos;
    if (CoordSysChange_LL2MC100Ex(car)) {
        CNLocked l(m_routeMutex);
        m_carPos = car;
    }
    _NE_GPS_Pos_t fix{};
    fix.tick = V_GetTickCountEx();
    fix.pos = node.pos;
    fix.speed = 0.1f;
    fix.manualMarker = kNE_ManualPositionMarker;
    fix.manualFlag = 1;
    std::memcpy(fix.building, node.building, sizeof(fix.building));
    std::memcpy(fix.floor, node.floor, sizeof(fix.floor));
    fix.building[sizeof(fix.building) - 1] = 0;
    fix.floor[sizeof(fix.floor) - 1] = 0;
    m_engine->TriggerGPSPosChange(fix);
    return 0;
}

// Map operations ----------------------------------------------------------

void CNaviGuidanceControl::ShowArLayers(int show) {
    _NLG_MapOperations_t ops;
    void* user;
    if (!Ops(ops, user)) return;
    if (ops.showArLayers) ops.showArLayers(user, show, NL_LogicMap_Main);
    MapShowLayer(show, NL_LogicMap_Small, NE_Map_Layer_NaviRoute);
    MapShowLayer(show, NL_LogicMap_Small, NE_Map_Layer_NaviNode);
    MapShowNaviLayer(!show, NL_LogicMap_Main);
    if (GetNaviType() == NE_NaviType_Walk) MapShowLayer(show, NL_LogicMap_Small, NE_Map_Layer_IndoorRoute);
    MapShowLayer(1, NL_LogicMap_Main, NE_Map_Layer_NaviRoute);
}

void CNaviGuidanceControl::ShowArLayersInVPS(int show) {
    _NLG_MapOperations_t ops;
    void* user;
    if (!Ops(ops, user)) return;
    if (ops.showArLayers) ops.showArLayers(user, show, NL_LogicMap_Main);
    if (GetNaviType() == NE_NaviType_Walk) MapShowLayer(1, NL_LogicMap_Small, NE_Map_Layer_IndoorRoute);
    MapShowLayer(show, NL_LogicMap_Main, NE_Map_Layer_NaviRoute);
}

void CNaviGuidanceControl::ShowBaseLayers(int show) {
    _NLG_MapOperations_t ops;
    void* user;
    if (Ops(ops, user) && ops.showBaseLayers) ops.showBaseLayers(user, show, NL_LogicMap_Main);
}

void CNaviGuidanceControl::UpdateNaviNodes() {
    if (GetNaviMode() == 1) {
        MapUpdateLayer(NE_Map_Layer_NaviNode, NL_LogicMap_Small);
        MapUpdateLayer(NE_Map_Layer_ArNode, NL_LogicMap_Main);
    } else {
        MapUpdateLayer(NE_Map_Layer_NaviNode, NL_LogicMap_Main);
    }
}

int CNaviGuidanceControl::UpdateRouteLayer() {
    m_refreshMask.store(kRefreshAll);
    _NLG_MapOperations_t ops;
    void* user;
    if (m_routeStyle.load() != Navi_Route_Style_Normal || !Ops(ops, user) || !ops.updateLayer) return 0;
    int r = 0;
    if (GetNaviMode() == 1) {
        for (_NE_Map_Layer_Type_Enum t : {NE_Map_Layer_NaviNode, NE_Map_Layer_NaviRoute, NE_Map_Layer_GuideLine,
                                          NE_Map_Layer_DestIndoorDoorGuideLine,
                                          NE_Map_Layer_StartIndoorDoorGuideLine})
            r = ops.updateLayer(user, t, NL_LogicMap_Small);
        r = ops.updateLayer(user, NE_Map_Layer_ArNode, NL_LogicMap_Main);
        r = ops.updateLayer(user, NE_Map_Layer_ArRoute, NL_LogicMap_Main);
    } else {
        for (_NE_Map_Layer_Type_Enum t : kRouteLayers) r = ops.updateLayer(user, t, NL_LogicMap_Main);
        if (GetNaviType() == NE_NaviType_Walk) r = ops.updateLayer(user, NE_Map_Layer_IndoorRoute, NL_LogicMap_Main);
    }
    return r;
}

void CNaviGuidanceControl::SetMapStatusIndoorMode(_NL_LogicMap_Enum map, int on) {
    _NLG_MapOperations_t ops;
    void* user;
    if (!Ops(ops, user) || !ops.getMapStatus || !ops.setMapStatus) return;
    CMapStatus s = ops.getMapStatus(user, map);
    if (s.controlModeFlag == on) return;
    s.rotation -= 0.01f;
    s.controlModeFlag = on;
    ops.setMapStatus(user, s, 0, 20, map);
}

void CNaviGuidanceControl::GetMapDirectionAndHeading(_NL_LogicMap_Enum map, int& direction, int& overlooking) {
    _NLG_MapOperations_t ops;
    void* user;
    if (!m_engine || !Ops(ops, user) || !ops.getMapStatus) return;
    const CMapStatus s = ops.getMapStatus(user, map);
    direction = static_cast<int>(s.rotation);
    overlooking = static_cast<int>(s.overlooking);
}

bool CNaviGuidanceControl::GetParagraphBound(int paragraph, CVRect& rect) {
    CVArray<_NE_Pos_t> points;
    if (GetParagraphShapePoints(points, paragraph, 0) != 0 || points.GetSize() == 0) return false;
    for (int i = 0; i < points.GetSize(); ++i) {
        const double fx = points[i].x / 100.0, fy = points[i].y / 100.0;
        if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > 2e9 || std::fabs(fy) > 2e9) continue;
        const int x = static_cast<int>(fx), y = static_cast<int>(fy);
        if (i == 0) {
            rect.left = rect.right = x;
            rect.top = rect.bottom = y;
        } else if (x != 0 && y != 0) {
            if (x < rect.left) rect.left = x;
            if (x > rect.right) rect.right = x;
            if (y > rect.top) rect.top = y;
            if (y < rect.bottom) rect.bottom = y;
        }
    }
    return true;
}

int CNaviGuidanceControl::GetARRoutetDirection(float& a, float& b, float& c) {
    _NLG_MapOperations_t ops;
    void* user;
    if (!Ops(ops, user) || !ops.getArRouteDirection) return 0;
    return ops.getArRouteDirection(user, a, b, c);
}

// Walker and status ---------------------------------------------------------

int CNaviGuidanceControl::GetCarPoint(_NE_Pos_t& out, _NE_CoordsType_Enum kind) {
    _NE_Pos_t car;
    {
        CNLocked l(m_routeMutex);
        car = m_carPos;
    }
    if (!IsPointValid(car)) return 0;
    const double x = std::trunc(car.x / 100.0), y = std::trunc(car.y / 100.0);
    if (kind == 3) {
        if (std::fabs(x) > 2e9 || std::fabs(y) > 2e9) return 0;
        _NE_Pos_Ex_t mc{static_cast<int>(x), static_cast<int>(y)};
        if (!CoordSysChange_MC2LL(mc, out)) return 0;
        return 1;
    }
    out.x = x;
    out.y = y;
    return 1;
}

int CNaviGuidanceControl::GetNaviSysStatus() {
    if (!m_engine) return -1;
    _NE_Guide_Status_t s{};
    m_engine->GetNaviStatus(&s);
    if (!s.browseStatus && !s.paused) return 1;
    if (s.browseStatus && !s.paused) return 2;
    if (!s.browseStatus && s.paused) return 3;
    return 0;
}

void CNaviGuidanceControl::InitCarPos() {
    CNLocked l(m_routeMutex);
    m_rotation = 0;
    m_unverified = 0;
    m_carPos = m_projPos = _NE_Pos_t{};
    m_carIndex = 0;
    m_sectionStart = m_sectionEnd = 0;
    m_refreshValue = 0;
    m_statusWord = 0;
    m_refreshTick = 0;
    m_matchedRouteId = _RouteID_t{};
    if (m_route.shapePoints.GetSize() > 0) m_carPos = m_route.shapePoints[0];
}

void CNaviGuidanceControl::SetPhoneConfig(_NE_PhoneConfig_t config) {
    config.name[sizeof(config.name) - 1] = 0;
    CNLocked l(m_opsLock);
    m_phoneConfig = config;
}

int CNaviGuidanceControl::IsRoutePassed(_RouteID_t id) { return m_engine ? m_engine->IsRoutePassed(id) : 0; }

void CNaviGuidanceControl::HideIndoorGuideLines() {
    if (GetNaviType() != NE_NaviType_Walk) return;
    for (_NL_LogicMap_Enum m : {NL_LogicMap_Main, NL_LogicMap_Small}) {
        MapShowLayer(0, m, NE_Map_Layer_StartIndoorDoorGuideLine);
        MapShowLayer(0, m, NE_Map_Layer_DestIndoorDoorGuideLine);
    }
}

int CNaviGuidanceControl::HasStartIndoorDoor() {
    CNLocked l(m_routeMutex);
    return IsPointValid(m_startDoor);
}

int CNaviGuidanceControl::HasDestIndoorDoor() {
    CNLocked l(m_routeMutex);
    return IsPointValid(m_destDoor);
}

CVRect CNaviGuidanceControl::CalcRectViaPoint(const _NE_Pos_t& from, const _NE_Pos_t& to, double width) {
    const auto onGlobe = [](const _NE_Pos_t& p) {
        return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= 180.0 && std::fabs(p.y) <= 90.0;
    };
    const double kUnits = 100000.0;     // per degree
    const double kMaxWidth = 1000000.0;  // metres
    if (!onGlobe(from) || !onGlobe(to) || !std::isfinite(width) || std::fabs(width) > kMaxWidth) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogError, "walk guidance: rectangle along a segment refused (bad input)");
        return CVRect();
    }
    const double w = std::fabs(width);
    const double ax = from.x * kUnits, ay = from.y * kUnits, bx = to.x * kUnits, by = to.y * kUnits;
    const double dx = bx - ax, dy = by - ay;
    const double len = std::sqrt(dx * dx + dy * dy);
    // Offsets of the long sides: the unit normal times the half-width; a
    // point has no direction, so both axes take the whole half-width.
    const double ox = len > 0.0 ? std::fabs(-dy / len * w) : w;
    const double oy = len > 0.0 ? std::fabs(dx / len * w) : w;
    const double left = std::min(ax, bx) - ox, right = std::max(ax, bx) + ox;
    const double south = std::min(ay, by) - oy, north = std::max(ay, by) + oy;
    // Outward to whole units, so the box holds the whole rectangle (less
    // than a millionth of a unit out is taken as the degrees' rounding).
    const double kSlack = 1e-6;
    return CVRect(static_cast<int>(std::floor(left + kSlack)), static_cast<int>(std::ceil(north - kSlack)),
                  static_cast<int>(std::ceil(right - kSlack)), static_cast<int>(std::floor(south + kSlack)));
}

}  // namespace walk_navi
