#include "app/walk/guidance/driver_guide/src/walk_routeguide_director.h"

#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {

namespace {

// Guide points are built ahead up to this many, or the route's guide
// information count plus 10 when that is more.
const int kGuidePointsAhead = 200;
const _RG_GP_Kind_t kRequestedKinds = RG_GP_Cross | RG_GP_Dest | RG_GP_Construction | RG_GP_CrossFront;

bool SameShape(const _Route_ShapeID_t& a, const _Route_ShapeID_t& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool MatchedOnRoute(int status) { return status == 1 || status == 2 || status == 4; }

}  // namespace

CRouteGuideDirector::CRouteGuideDirector() = default;

CRouteGuideDirector::~CRouteGuideDirector() { DestroyGuidePoints(); }

void CRouteGuideDirector::Init(const CRGConfig* config, _NE_SoundMode_Enum soundMode) {
    m_config = config;
    m_soundMode = soundMode;
    m_preJp = _RG_JourneyProgress_t{};
    m_jp = _RG_JourneyProgress_t{};
    m_match = _Match_Result_t{};
    m_sensor = _NE_Sensor_Info_t{};
    m_lastRemainDist = -1;
    ClearEvents();
}

int CRouteGuideDirector::SetNaviType(_NE_NaviType_Enum t) {
    m_naviType = t;
    if (m_guidePoints != nullptr) m_guidePoints->SetNaviType(t);
    return 1;
}

int CRouteGuideDirector::SupportIndoorNavi(int on) {
    m_indoorSupport = on;
    if (m_guidePoints != nullptr) m_guidePoints->SupportIndoorNavi(on);
    return 1;
}

int CRouteGuideDirector::SetNaviScene(_NE_NaviScene_Enum s) {
    m_scene = s;
    if (m_guidePoints != nullptr) m_guidePoints->SetNaviScene(s);
    return 1;
}

int CRouteGuideDirector::RemoveAllDeqActions() { return 1; }

int CRouteGuideDirector::ChangeGuideSetting(const _NE_Guide_Setting_t& setting) {
    m_guideSetting = setting;
    return 1;
}

void CRouteGuideDirector::DestroyGuidePoints() {
    NDelete(m_guidePoints);
    m_guidePoints = nullptr;
}

void CRouteGuideDirector::ClearEvents() {
    while (CRGEvent* e = m_events.PopEvent()) NDelete(e);
}

int CRouteGuideDirector::SetRouteResult(CRoute* route) {
    m_route = route;
    DestroyGuidePoints();
    if (route == nullptr) return 1;
    m_guidePoints = NNew<CRGGuidePoints>(1, __FILE__, __LINE__);
    if (m_guidePoints == nullptr) return 3;
    m_guidePoints->SetPanoramaData(m_pano);
    m_guidePoints->SetNaviType(m_naviType);
    m_guidePoints->SupportIndoorNavi(m_indoorSupport);
    m_guidePoints->SetNaviScene(m_scene);
    m_guidePoints->SetConfig(m_config);
    int count = route->GetGuideInfoCount();
    _RG_GP_Config_t config{count > kGuidePointsAhead ? count + 10 : kGuidePointsAhead, kRequestedKinds};
    int r = m_guidePoints->Build(&config, route, RG_GP_RemoveMode_Limit);
    if (r == 2) {
        // Only a guide-point set that could not allocate its lists refuses a
        // route and a configuration.
        DestroyGuidePoints();
        return 3;
    }
    return r == 3 ? 3 : 1;  // 3: the indoor lists ran short; what was built stays
}

int CRouteGuideDirector::SetPanoramaData(CRoutePanoramaData* data) {
    m_pano = data;
    return 1;
}

int CRouteGuideDirector::UpdatePanoMapData(unsigned addDist, int loaded) {
    return m_guidePoints != nullptr ? m_guidePoints->UpdatePanoMapData(addDist, loaded) : 2;
}

int CRouteGuideDirector::TriggerSensorInfo(const _NE_Sensor_Info_t& info) {
    m_sensor = info;
    return 1;
}

int CRouteGuideDirector::SetNaviStatus(_NE_Guide_Status_Enum status, _NE_Guide_SubStatus_Enum subStatus) {
    _NE_Guide_Status_Enum oldStatus = m_jp.guideStatus;
    _NE_Guide_SubStatus_Enum oldSub = m_jp.guideSubStatus;
    m_jp.guideStatus = status;
    m_jp.guideSubStatus = subStatus;
    m_preJp.guideStatus = oldStatus;
    m_preJp.guideSubStatus = oldSub;
    bool guiding = status == NE_GuideStatus_Real || status == NE_GuideStatus_Simulated;
    if (!guiding || subStatus == NE_GuideSubStatus_OffRoute) return 1;
    bool changed = status != oldStatus || subStatus != oldSub;
    if (changed && (subStatus == NE_GuideSubStatus_Start || subStatus == NE_GuideSubStatus_Replanned)) {
        m_lastRemainDist = -1;
    }
    UpdateJP();
    return 1;
}

int CRouteGuideDirector::GetNaviStatus(_NE_Guide_Status_Enum& status, _NE_Guide_SubStatus_Enum& subStatus) const {
    status = m_jp.guideStatus;
    subStatus = m_jp.guideSubStatus;
    return 1;
}

int CRouteGuideDirector::GetStartInfo(_RG_GP_Start_Info_t& out) const {
    return m_guidePoints != nullptr ? m_guidePoints->GetStartInfo(out) : 2;
}

int CRouteGuideDirector::GetStartFacePoiInfo(_RG_GP_Start_Info_t& out) const {
    return m_guidePoints != nullptr ? m_guidePoints->GetStartFacePoiInfo(out) : 2;
}

int CRouteGuideDirector::BuildStartFacePoiVoiceNoGPS(CVString&) { return 2; }

int CRouteGuideDirector::BuildStartFacePoiSimpleTextNoGPS(CVString&, CVArray<_NE_StrSeparateIdx_t>&) { return 2; }

int CRouteGuideDirector::SetMapMatchResult(const _Match_Result_t* result) {
    if (result == nullptr) return 4;
    m_match = *result;
    if (MatchedOnRoute(result->status)) {
        m_jp.onRoute = 1;
        if (m_route != nullptr && m_route->IsValid()) {
            const _Match_Pos_t& p = result->pos;
            if (!SameShape(m_jp.matchShape, p.shapeId)) m_jp.matchShape = p.shapeId;
            m_jp.matchPos = p.matchedPos;
            m_jp.matchValue = p.roadDistance;
            m_jp.addDist = static_cast<int>(p.routeDistance);
            m_jp.journeyAddDist = m_jp.addDist;
            m_jp.lastMatchField = result->yawWord;
            m_jp.indoorMatch = p.indoor;
            m_jp.indoorValue = p.reinitMark;
        }
    } else {
        m_jp.onRoute = 0;
    }
    m_scene = m_indoorSupport && result->pos.indoor ? NE_NaviScene_Indoor : NE_NaviScene_Outdoor;
    if (m_guidePoints != nullptr) m_guidePoints->SetNaviScene(m_scene);
    UpdateJP();
    return 1;
}

int CRouteGuideDirector::GetMapMatchResult(_Match_Result_t& out) const {
    out = m_match;
    return 1;
}

int CRouteGuideDirector::PopupCurEvents(CRGEvents** events) {
    if (events != nullptr) *events = &m_events;
    return 1;
}

int CRouteGuideDirector::UpdateJP() {
    if (m_jp.onRoute == 1 && m_jp.guideSubStatus != NE_GuideSubStatus_PartArrived) return Update();
    return 1;
}

int CRouteGuideDirector::Update() {
    if (m_guidePoints != nullptr) m_guidePoints->SetVehicleAddDist(m_jp.addDist);
    if (m_route != nullptr) m_route->SetVehicleAddDist(static_cast<unsigned>(m_jp.addDist < 0 ? 0 : m_jp.addDist));
    if (m_guidePoints == nullptr) return 1;
    m_guidePoints->CalcOriginalNodeToRouteStartNodeDist(m_jp.matchPos);
    _RG_GP_Start_Info_t start{};
    if (m_guidePoints->JudgeStartFacePoiPassed(m_jp.addDist, start) == 1) {
        int r = BuildStartFacePoiEvent(RG_Event_FacePoiPassed, start);
        if (r == 3) return 3;
    }
    return 1;
}

int CRouteGuideDirector::BuildStartFacePoiEvent(_RG_EventKind_Enum kind, const _RG_GP_Start_Info_t& info) {
    CRGEvent* event = NNew<CRGEvent>(1, __FILE__, __LINE__);
    if (event == nullptr) return 3;
    CRGEventImp* imp = event->GetImp();
    if (imp == nullptr) {
        NDelete(event);
        return 2;
    }
    imp->kind = kind;
    imp->facePoi.subType = kind == RG_Event_FacePoiShow ? 1 : 3;
    std::memcpy(imp->facePoi.facePoiWords, info.facePoiWords, sizeof imp->facePoi.facePoiWords);
    return m_events.PushEvent(event) == 1 ? 1 : 3;  // a refused event is destroyed by the list
}

int CRouteGuideDirector::GetParagraphAction(_NE_Paragraph_t&, int, int) const { return 9; }
int CRouteGuideDirector::GetFirstParagraphAction(_NE_Paragraph_t&) const { return 9; }
int CRouteGuideDirector::GetParagraphShapeIndex(int, int, _NE_ParagraphShapeIndex_t&) const { return 9; }
int CRouteGuideDirector::GetParagraphShapePoints(CVArray<_NE_Pos_t>&, int&, int, int) const { return 9; }
int CRouteGuideDirector::GetLastParagraphSignActionID(int&) const { return 9; }
int CRouteGuideDirector::GetOutdoorLastParagraphSignActionID(int&) const { return 9; }
int CRouteGuideDirector::GetIndoorLastParagraphSignActionID(int&, const _RouteID_t&) const { return 9; }

}  // namespace walk_navi
