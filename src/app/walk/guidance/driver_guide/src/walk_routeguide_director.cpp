#include "app/walk/guidance/driver_guide/src/walk_routeguide_director.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_sign_action_writer.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_utility.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"

namespace walk_navi {

namespace {

// Guide points are built ahead up to this many, or the route's guide
// information count plus 10 when that is more.
const int kGuidePointsAhead = 200;
const _RG_GP_Kind_t kRequestedKinds = RG_GP_Cross | RG_GP_Dest | RG_GP_Construction | RG_GP_CrossFront;
const int kDefaultMaxWords = 30;
const int kFacilityAhead = 100;  // metres
const int kCycleStartCrossDist = 20;
const int kFCrossGuideDist = 51;

const int kManeuverStart = 1;
const int kManeuverStraight = 2;
const int kManeuverFerry = 56;
const int kWalkKindFerry = 6;
const int kSpliceDist = 3;
const int kSpliceDirect = 2;
const unsigned kWordTypeName = 5;

// Sign picture (index into CRGConfig::m_signPictures) of maneuver kinds 1-40.
const signed char kPictureOfKind[41] = {
    -1, 25, 0,  2,  3,  4,  5,  6,  8,  1,  7,  9,  10, 11, 12, 20, 13, 9,  14, 19, 15,
    19, 16, 10, 17, 20, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30, 31, 32, 33,
};

bool SameShape(const _Route_ShapeID_t& a, const _Route_ShapeID_t& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameRoute(const _RouteID_t& a, const _RouteID_t& b) {
    return a.routeKind == b.routeKind && a.routeIdx == b.routeIdx;
}

bool MatchedOnRoute(int status) { return status == 1 || status == 2 || status == 4; }

bool Cycling(_NE_NaviType_Enum t) { return t == NE_NaviType_Cycle || t == NE_NaviType_EBike; }

// A fixed-size UTF-16 field as a string, never reading past the field.
CVString FieldText(const unsigned short* field, int units) {
    int n = 0;
    while (n < units && field[n] != 0) ++n;
    return CVString(field, n);
}

void CopyText(const CVString& text, unsigned short* out, int capacity) {
    NE_CopyWideText(out, capacity, text.GetLength() > 0 ? text.GetCStr() : nullptr);
}

void CopyAscii(const CVString& text, char* out, int capacity) {
    int n = 0;
    for (; n < capacity - 1 && n < text.GetLength(); ++n) {
        unsigned short c = text.GetAt(n);
        out[n] = c < 0x80 ? static_cast<char>(c) : '?';
    }
    for (int i = n; i < capacity; ++i) out[i] = 0;
}

void AddPart(CVString& text, CVArray<_NE_StrSeparateIdx_t>& seps, const CVString& part, unsigned highlight,
             unsigned type) {
    _NE_StrSeparateIdx_t sep{};
    sep.unIdx = static_cast<unsigned>(text.GetLength());
    sep.unWordCnt = static_cast<unsigned>(part.GetLength());
    sep.bHighLight = highlight;
    sep.enWordType = static_cast<_NE_Word_Type_Enum>(type);
    text += part;
    seps.Add(sep);
}


}  // namespace

CRouteGuideDirector::CRouteGuideDirector() {
    m_mutex.Create(reinterpret_cast<const unsigned short*>(u"CRouteGuideDirectorMutex"));
}

CRouteGuideDirector::~CRouteGuideDirector() {
    m_writers.SetGuidePoints(nullptr);
    DestroyGuidePoints();
    DeleteParagraphDeqActions();
    ClearEvents();
    NDelete(m_spareEvent);
}

void CRouteGuideDirector::Init(const CRGConfig* config, _NE_SoundMode_Enum soundMode) {
    m_config = config;
    m_soundMode = soundMode;
    m_preJp = _RG_JourneyProgress_t{};
    {
        CNLocked lock(m_mutex);  // the status is read from other threads
        m_jp = _RG_JourneyProgress_t{};
    }
    m_match = _Match_Result_t{};
    m_sensor = _NE_Sensor_Info_t{};
    m_lastRemainDist = -1;
    ClearEvents();
    m_writers.SetConfig(config);
}

int CRouteGuideDirector::SetNaviType(_NE_NaviType_Enum t) {
    m_naviType = t;
    if (m_guidePoints != nullptr) m_guidePoints->SetNaviType(t);
    m_writers.SetNaviType(t);
    return 1;
}

int CRouteGuideDirector::SupportIndoorNavi(int on) {
    m_indoorSupport = on;
    if (m_guidePoints != nullptr) m_guidePoints->SupportIndoorNavi(on);
    m_writers.SupportIndoorNavi(on);
    return 1;
}

int CRouteGuideDirector::SetNaviScene(_NE_NaviScene_Enum s) {
    m_scene = s;
    if (m_guidePoints != nullptr) m_guidePoints->SetNaviScene(s);
    m_writers.SetNaviScene(s);
    return 1;
}

int CRouteGuideDirector::RemoveAllDeqActions() { return m_writers.RemoveAllDeqActions(); }

int CRouteGuideDirector::ChangeGuideSetting(const _NE_Guide_Setting_t& setting) {
    m_guideSetting = setting;
    return m_writers.ChangeGuideSetting(setting);
}

void CRouteGuideDirector::DestroyGuidePoints() {
    NDelete(m_guidePoints);
    m_guidePoints = nullptr;
}

void CRouteGuideDirector::ClearEvents() {
    while (CRGEvent* e = m_events.PopEvent()) NDelete(e);
}

int CRouteGuideDirector::MaxWords() const {
    return m_config != nullptr && m_config->m_guideTextMaxWordCnt > 0 ? m_config->m_guideTextMaxWordCnt
                                                                       : kDefaultMaxWords;
}

int CRouteGuideDirector::SetRouteResult(CRoute* route) {
    m_route = route;
    if (m_guidePoints != nullptr) {
        m_writers.SetGuidePoints(nullptr);
        DestroyGuidePoints();
    }
    // The writers learn of the route even when its guide points cannot be
    // made, so that none keeps a route that may go away.
    m_writers.SetRouteResult(route);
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
    {
        CNLocked lock(m_mutex);
        m_jp.guideStatus = status;
        m_jp.guideSubStatus = subStatus;
    }
    m_preJp.guideStatus = oldStatus;
    m_preJp.guideSubStatus = oldSub;
    bool guiding = status == NE_GuideStatus_Real || status == NE_GuideStatus_Simulated;
    if (!guiding || subStatus == NE_GuideSubStatus_OffRoute) return 1;
    bool changed = status != oldStatus || subStatus != oldSub;
    if (changed && (subStatus == NE_GuideSubStatus_Start || subStatus == NE_GuideSubStatus_Replanned)) {
        m_lastRemainDist = -1;
        m_writers.Init(m_route, m_guidePoints, subStatus == NE_GuideSubStatus_Start ? 1 : 0,
                       status == NE_GuideStatus_Simulated ? 1 : 0);
        if (m_naviType == NE_NaviType_Walk) {
            BuildParagraphActionQueue();
        } else {
            // Only walking has an overview; a queue of an earlier route goes.
            CNLocked lock(m_mutex);
            DeleteParagraphDeqActions();
        }
    }
    return UpdateJP() == 3 ? 3 : 1;
}

int CRouteGuideDirector::GetNaviStatus(_NE_Guide_Status_Enum& status, _NE_Guide_SubStatus_Enum& subStatus) const {
    CNLocked lock(m_mutex);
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

int CRouteGuideDirector::SetMapMatchResult(const _Match_Result_t* result) {
    if (result == nullptr) return 4;
    NE_CopyRecord(m_match, *result);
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
    const _NE_NaviScene_Enum scene =
        m_indoorSupport && result->pos.indoor ? NE_NaviScene_Indoor : NE_NaviScene_Outdoor;
    // The guide points and the writers are told every scene the director
    // takes (and new guide points its scene): only a change is passed on.
    if (scene != m_scene) {
        m_scene = scene;
        if (m_guidePoints != nullptr) m_guidePoints->SetNaviScene(m_scene);
        m_writers.SetNaviScene(m_scene);
    }
    return UpdateJP() == 3 ? 3 : 1;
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
    // The list keeps its storage from fix to fix.
    CVArray<CRGAction*>& active = m_active;
    active.RemoveAt(0, active.GetSize());
    int r = m_writers.GetActiveAction(&m_jp, active);
    if (r != 1) return r;
    // Set in full by the call when it answers 1, read only then.
    _RG_GP_Start_Info_t start;
    if (m_guidePoints->JudgeStartFacePoiPassed(m_jp.addDist, start) == 1) {
        if (BuildStartFacePoiEvent(RG_Event_FacePoiPassed, start) == 3) return 3;
    }
    for (int i = 0; i < active.GetSize(); ++i) {
        if (MakeEvent(active[i]) == 3) return 3;
    }
    return 1;
}

int CRouteGuideDirector::MakeEvent(CRGAction* action) {
    if (action == nullptr) return 1;
    // Most signs of a pass show nothing new: the event left empty by the
    // last one is used again.
    CRGEvent* event = m_spareEvent != nullptr ? m_spareEvent : CRGEvent::New(__FILE__, __LINE__);
    m_spareEvent = nullptr;
    if (event == nullptr) return 3;
    CRGEventImp* imp = event->GetImp();
    if (imp == nullptr) {
        NDelete(event);
        return 3;
    }
    int r = 0;
    if (action->GetActionKind() == RG_Action_Speak) {
        CRGSpeakAction* speak = static_cast<CRGSpeakAction*>(action);
        r = BuildVoiceEvent(speak, event);
        imp->speak.pos = m_jp.matchPos;
        imp->clientBroadcastDist = m_jp.addDist;
        imp->serverBroadcastDist = speak->GetServerBroadcastPointAddDist();
    } else if (action->GetActionKind() == RG_Action_Sign) {
        CRGSignAction* sign = static_cast<CRGSignAction*>(action);
        r = BuildSimpleMapEvent(sign, event);
        // Only a start sign going due can show the start face POI: the
        // record is not cleared for every other sign.
        if (sign->GetManeuverKind() == kManeuverStart && sign->GetActionState() == RG_ActionState_Due) {
            _RG_GP_Start_Info_t info{};
            if (StartFacePoiActionIsStartState(sign, info) && BuildStartFacePoiEvent(RG_Event_FacePoiShow, info) == 3) {
                NDelete(event);
                return 3;
            }
        }
        if (r == 0) r = BuildHighLightPOIEvent(sign, event);
        if (r == 0) r = BuildRemainInfoEvent(sign, event);
    }
    if (r == 3) {
        NDelete(event);
        return 3;
    }
    // A builder that filled nothing queues nothing. The builders write
    // nothing into an event they leave empty, so it is as new.
    if (r != 1 || imp->kind == RG_Event_None) {
        m_spareEvent = event;
        return 1;
    }
    return m_events.PushEvent(event) == 1 ? 1 : 3;  // a refused event is destroyed by the list
}

int CRouteGuideDirector::BuildVoiceEvent(CRGSpeakAction* action, CRGEvent* event) {
    CRGEventImp* imp = event != nullptr ? event->GetImp() : nullptr;
    if (action == nullptr || imp == nullptr) return 2;
    imp->kind = RG_Event_Speak;
    imp->speak.soundMode = m_soundMode;
    if (action->GetVoiceBuffer(imp->speak) == 3) return 3;
    imp->maneuverKind = action->GetManeuverKind();
    imp->soundLevel = action->GetSoundLevel();
    imp->notifyNPC = action->GetNotifyNPC();
    return 1;
}

void CRouteGuideDirector::GetSimpleMapFileName(_NE_Maneuver_Kind_Enum kind, CVString& name,
                                                           unsigned& heading) const {
    int k = static_cast<int>(kind);
    if (k == kManeuverStart) {
        // A heading outside [0, 360) is folded in; one that is not a number is 0.
        double h = m_sensor.heading;
        h = std::isfinite(h) ? std::fmod(h, 360.0) : 0.0;
        if (h < 0) h += 360.0;
        heading = static_cast<unsigned>(h);
    }
    PictureName(kind, name);
}

void CRouteGuideDirector::PictureName(_NE_Maneuver_Kind_Enum kind, CVString& name) const {
    int k = static_cast<int>(kind);
    if (k <= 0 || k > 40 || m_config == nullptr) return;
    name = m_config->m_signPictures[kPictureOfKind[k]];
}

int CRouteGuideDirector::BuildSimpleMapEvent(CRGSignAction* action, CRGEvent* event) {
    CRGEventImp* imp = event != nullptr ? event->GetImp() : nullptr;
    if (action == nullptr || imp == nullptr || action->GetSignKind() != RG_SignKind_SimpleMap) return 0;
    _RG_Action_State_Enum state = action->GetActionState();
    _NE_Maneuver_Kind_Enum maneuver = action->GetManeuverKind();
    if (state == RG_ActionState_Ended) {
        imp->kind = RG_Event_SimpleMapHide;
        imp->maneuverKind = maneuver;
        imp->crossShape.turnFlag = 0;
        return 1;
    }
    if (state != RG_ActionState_Due && state != RG_ActionState_Updated) return 1;
    if (!action->IsValid() && !action->isPassingPOI()) return 1;

    imp->actionToGPDist = action->GetGPAddDist() - action->GetAddDist();
    int paragraphLength = 0;
    int nextAddDist = 0;
    {
        CNLocked lock(m_mutex);
        int id = -1;
        if (m_paragraphs != nullptr) id = ParagraphIdOf(action->GetAddDist(), &action->GetRouteId());
        imp->paragraphId = id;
        if (const CRGSignAction* cur = ParagraphAt(id)) paragraphLength = cur->GetActionLength();
        if (const CRGSignAction* next = ParagraphAt(id + 1)) nextAddDist = next->GetAddDist();
    }
    imp->paragraphLength = paragraphLength;
    int toNext = nextAddDist - m_jp.addDist;
    if (m_jp.addDist > nextAddDist) toNext = action->GetFilterDistToNextGP();
    if (static_cast<unsigned>(paragraphLength) < static_cast<unsigned>(toNext)) toNext = paragraphLength;
    imp->distToNextParagraph = toNext;

    imp->passPOI = action->IsPassPOI();
    action->GetGuideText(imp->guideText, imp->guideTextSeps, MaxWords());
    action->GetNextRouteName(imp->nextRoadName);
    imp->viaPOI = action->hasViaPOI();
    imp->passingPOI = action->isPassingPOI();
    action->GetViaPOIGuideText(imp->viaPOIText, imp->viaPOISeps, MaxWords());
    imp->maneuverKind = maneuver;
    CNaviUtility::AdjustDist(action->GetDistToNextGP(), &imp->distToNextGP);
    imp->guideType = static_cast<_NE_Guide_Type_Enum>(action->GetGuideType());

    int splice = action->IsInsertDirectFlag() ? kSpliceDirect : kSpliceDist;
    if (maneuver == kManeuverFerry && Cycling(m_naviType) && action->GetWalkKind() == kWalkKindFerry)
        splice = kSpliceDirect;
    imp->distSpliceType = static_cast<_NE_Dist_SpliceText_Type_Enum>(splice);

    GetSimpleMapFileName(maneuver, imp->simpleMapFile, imp->startHeading);
    action->GetPOIInfo(imp->highlightPOI);
    action->CrossShape().CopyTo(imp->crossShape);
    imp->crossShape.turnFlag = maneuver != kManeuverStraight ? 1 : 0;
    AddTrafficFacilitiesToSimpleMapEvent(event);
    action->GetBuildingId(imp->buildingId, sizeof imp->buildingId);
    action->GetFloorId(imp->floorId, sizeof imp->floorId);
    imp->kind = state == RG_ActionState_Due ? RG_Event_SimpleMapShow : RG_Event_SimpleMapUpdate;

    const CRGGuidePoint* gp = m_guidePoints != nullptr ? m_guidePoints->GuidePointAtAddDist(
                                                             static_cast<unsigned>(action->GetGPAddDist()))
                                                       : nullptr;
    imp->gpPos = gp != nullptr ? gp->GetGPInfo()->pos : _NE_Pos_t{};
    if (gp != nullptr && gp->ExistPanoImage() && !action->IsInsertDirectFlag() && state == RG_ActionState_Due) {
        CNaviUtility::ReleasePanoImage(imp->panoMap.image);
        gp->GetPanoImage(imp->panoMap.image);
    }
    if (Cycling(m_naviType) && gp != nullptr && gp->IsCross() &&
        m_guidePoints->CalcRouteStartNodeToGpDist(*gp) <= kCycleStartCrossDist) {
        imp->kind = RG_Event_SimpleMapHide;
    }
    return 1;
}

int CRouteGuideDirector::AddTrafficFacilitiesToSimpleMapEvent(CRGEvent* event) {
    CRGEventImp* imp = event != nullptr ? event->GetImp() : nullptr;
    if (m_route == nullptr || imp == nullptr) return 0;
    imp->traffic = _NE_TrafficFacilities{};
    return m_route->TrafficFacilityToShow(kFacilityAhead, imp->traffic);
}

int CRouteGuideDirector::BuildHighLightPOIEvent(CRGSignAction* action, CRGEvent* event) {
    CRGEventImp* imp = event != nullptr ? event->GetImp() : nullptr;
    if (action == nullptr || imp == nullptr || action->GetSignKind() != RG_SignKind_HighlightPOI) return 0;
    _RG_Action_State_Enum state = action->GetActionState();
    // The guide point is read in place.
    const CRGGuidePoint* gp = m_guidePoints != nullptr ? m_guidePoints->GuidePointAtAddDist(
                                                             static_cast<unsigned>(action->GetGPAddDist()))
                                                       : nullptr;
    const bool withImage = gp != nullptr && gp->ExistPanoImage();
    if (state == RG_ActionState_Due || state == RG_ActionState_Updated) {
        if (!action->IsValid()) return 1;
        action->GetPOIInfo(imp->highlightPOI);
        imp->kind = state == RG_ActionState_Due ? RG_Event_HighlightShow : RG_Event_HighlightUpdate;
        if (withImage) {
            imp->kind = RG_Event_HighlightShow;
            CNaviUtility::ReleasePanoImage(imp->panoMap.image);
            gp->GetPanoImage(imp->panoMap.image);
            const _RG_GP_Construction_Info_t* c = gp->GetConstructionInfo();
            std::memcpy(imp->panoMap.panoId, c->panoId, sizeof imp->panoMap.panoId);
            imp->panoMap.panoId[sizeof imp->panoMap.panoId - 1] = 0;
            std::memcpy(imp->panoMap.construction, c->words, sizeof imp->panoMap.construction);
            imp->panoMap.heading = c->panoHeading;
            imp->panoMap.pitch = c->panoPitch;
        }
    } else if (state == RG_ActionState_Ended) {
        imp->kind = RG_Event_HighlightHide;
        if (withImage) {
            CNaviUtility::ReleasePanoImage(imp->panoMap.image);
            gp->GetPanoImage(imp->panoMap.image);
        }
    }
    return 1;
}

int CRouteGuideDirector::FilterRemainInfoAction(int rounded) {
    if (m_lastRemainDist != -1 && rounded == m_lastRemainDist) return 0;
    m_lastRemainDist = rounded;
    return 1;
}

int CRouteGuideDirector::BuildRemainInfoEvent(CRGSignAction* action, CRGEvent* event) {
    CRGEventImp* imp = event != nullptr ? event->GetImp() : nullptr;
    if (action == nullptr || imp == nullptr || action->GetSignKind() != RG_SignKind_RemainInfo) return 0;
    _RG_Action_State_Enum state = action->GetActionState();
    if (state == RG_ActionState_Due || state == RG_ActionState_Updated) {
        _RG_RemainInfo_t info{};
        action->GetRemainInfo(info);
        int rounded = 0;
        CNaviUtility::AdjustDist(info.remainDist, &rounded);
        if (FilterRemainInfoAction(rounded) == 0) return 0;
        imp->distToNextParagraph = m_lastRemainDist;
        imp->remainTime = info.remainTime;
        imp->kind = state == RG_ActionState_Due ? RG_Event_RemainShow : RG_Event_RemainUpdate;
        return 1;
    }
    if (state == RG_ActionState_Ended) {
        imp->kind = RG_Event_RemainHide;
        return 1;
    }
    return 0;
}

bool CRouteGuideDirector::StartFacePoiActionIsStartState(const CRGSignAction* action,
                                                         _RG_GP_Start_Info_t& info) const {
    return action != nullptr && action->GetSignKind() == RG_SignKind_SimpleMap &&
           action->GetActionState() == RG_ActionState_Due && action->GetManeuverKind() == kManeuverStart &&
           m_guidePoints != nullptr && m_guidePoints->GetStartFacePoiInfo(info) == 1;
}

int CRouteGuideDirector::BuildStartFacePoiEvent(_RG_EventKind_Enum kind, const _RG_GP_Start_Info_t& info) {
    CRGEvent* event = CRGEvent::New(__FILE__, __LINE__);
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

// --- start face-POI texts without a fix ----------------------------------

bool CRouteGuideDirector::StartFacePoiNames(CVString& road, CVString& poi) const {
    _RG_GP_Start_Info_t info{};
    if (GetStartFacePoiInfo(info) != 1) return false;
    CVString full = FieldText(info.facePoiName, 32);
    CRGUtility::AddEllipsisForName(full.GetCStr(), static_cast<unsigned>(MaxWords() - 1), poi);
    road = FieldText(info.roadName, 32);
    return !poi.IsEmpty();
}

int CRouteGuideDirector::BuildStartFacePoiVoiceNoGPS(CVString& voice) {
    CVString road, poi;
    if (!StartFacePoiNames(road, poi)) return 2;
    CRGVCContainer::ConnectVoiceCode(voice, RG_VC_Please);
    if (!road.IsEmpty()) {
        CRGVCContainer::ConnectVoiceCode(voice, RG_VC_WalkTo);
        CRGVCContainer::ConnectSpecialStr(voice, road);
    }
    CRGVCContainer::ConnectVoiceCode(voice, RG_VC_Towards);
    CRGVCContainer::ConnectSpecialStr(voice, poi);
    CRGVCContainer::ConnectVoiceCode(voice, RG_VC_Direction);
    CRGVCContainer::ConnectVoiceCode(voice, RG_VC_SetOff);
    return 1;
}

int CRouteGuideDirector::BuildStartFacePoiSimpleTextNoGPS(CVString& text, CVArray<_NE_StrSeparateIdx_t>& separators) {
    CVString road, poi;
    if (!StartFacePoiNames(road, poi)) return 2;
    CVString out;
    CVArray<_NE_StrSeparateIdx_t> seps;
    CVString phrase;
    m_phrases.GetTextByVoiceCode(phrase, RG_VC_Please);
    AddPart(out, seps, phrase, 0, 0);
    if (!road.IsEmpty()) {
        m_phrases.GetTextByVoiceCode(phrase, RG_VC_WalkTo);
        AddPart(out, seps, phrase, 0, 0);
        AddPart(out, seps, road, 1, kWordTypeName);
    }
    m_phrases.GetTextByVoiceCode(phrase, RG_VC_Towards);
    AddPart(out, seps, phrase, road.IsEmpty() ? 0 : 1, 0);
    AddPart(out, seps, poi, 1, kWordTypeName);
    m_phrases.GetTextByVoiceCode(phrase, RG_VC_Direction);
    AddPart(out, seps, phrase, 0, 0);
    m_phrases.GetTextByVoiceCode(phrase, RG_VC_SetOff);
    AddPart(out, seps, phrase, 0, 0);
    text = out;
    separators.Copy(seps);
    return 1;
}

// --- paragraphs ------------------------------------------------------------

void CRouteGuideDirector::DeleteParagraphDeqActions() {
    if (m_paragraphs == nullptr) return;
    for (int i = 0; i < m_paragraphs->GetCount(); ++i) NDelete((*m_paragraphs)[i]);
    m_paragraphs->RemoveAll();
    NDelete(m_paragraphs);
    m_paragraphs = nullptr;
}

int CRouteGuideDirector::BuildParagraphActionQueue() {
    CNLocked lock(m_mutex);
    DeleteParagraphDeqActions();
    m_paragraphs = NNew<CRGActionQueue>(1, __FILE__, __LINE__);
    if (m_paragraphs == nullptr) return 3;
    m_writers.BuildParagraphActionQueue(m_paragraphs);
    // One route in distance order (the usual case) is searched by halves.
    m_paragraphsOrdered = true;
    for (int i = 0; i < m_paragraphs->GetCount() && m_paragraphsOrdered; ++i) {
        const CRGAction* a = (*m_paragraphs)[i];
        const CRGAction* prev = i > 0 ? (*m_paragraphs)[i - 1] : nullptr;
        m_paragraphsOrdered = a != nullptr && (prev == nullptr || (SameRoute(prev->GetRouteId(), a->GetRouteId()) &&
                                                                    prev->GetAddDist() <= a->GetAddDist()));
    }
    return 1;
}

CRGSignAction* CRouteGuideDirector::ParagraphAt(int i) const {
    if (m_paragraphs == nullptr || i < 0 || i >= m_paragraphs->GetCount()) return nullptr;
    CRGAction* a = (*m_paragraphs)[i];
    return a != nullptr && a->GetActionKind() == RG_Action_Sign ? static_cast<CRGSignAction*>(a) : nullptr;
}

int CRouteGuideDirector::ParagraphIdOf(int distance, const _RouteID_t* routeId) const {
    if (m_paragraphs == nullptr) return -1;
    const int n = m_paragraphs->GetCount();
    if (m_paragraphsOrdered) {
        if (n == 0 || (routeId != nullptr && !SameRoute((*m_paragraphs)[0]->GetRouteId(), *routeId))) return -1;
        // The signs of a fix mostly ask for the paragraph found last.
        const int h = m_paragraphHint;
        if (h >= 0 && h < n && (*m_paragraphs)[h]->GetAddDist() >= distance &&
            (h == 0 || (*m_paragraphs)[h - 1]->GetAddDist() < distance))
            return h;
        int lo = 0, hi = n;  // the first at or past distance lies in [lo, hi]
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if ((*m_paragraphs)[mid]->GetAddDist() >= distance) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        if (lo < n) m_paragraphHint = lo;
        return lo < n ? lo : -1;
    }
    for (int i = 0; i < m_paragraphs->GetCount(); ++i) {
        const CRGAction* a = (*m_paragraphs)[i];
        if (a == nullptr) continue;
        if (routeId != nullptr && !SameRoute(a->GetRouteId(), *routeId)) continue;
        if (a->GetAddDist() >= distance) return i;
    }
    return -1;
}

int CRouteGuideDirector::ParagraphEntry(int index, int offset, CRGSignAction** out) const {
    if (m_paragraphs == nullptr) return 9;
    long i = static_cast<long>(index) + offset;
    if (i < 0 || i >= m_paragraphs->GetCount()) return 0;
    *out = ParagraphAt(static_cast<int>(i));
    return 1;
}

int CRouteGuideDirector::GetParagraphSignAction(CRGSignAction** out, int index, int offset) const {
    CNLocked lock(m_mutex);
    CRGSignAction* action = nullptr;
    int r = ParagraphEntry(index, offset, &action);
    if (r == 1 && out != nullptr) *out = action;
    return r;
}

int CRouteGuideDirector::GetFirstParagraphSignAction(CRGSignAction** out) const {
    CNLocked lock(m_mutex);
    if (m_paragraphs == nullptr) return 9;
    if (m_paragraphs->GetCount() == 0) return 0;
    if (out != nullptr) *out = ParagraphAt(0);
    return 1;
}

int CRouteGuideDirector::GetParagraphID(int& id, int distance, const _RouteID_t& routeId) const {
    CNLocked lock(m_mutex);
    id = ParagraphIdOf(distance, &routeId);
    return id >= 0 ? 1 : 0;
}

int CRouteGuideDirector::GetParagraphID(int& id, const CRGSignAction* action) const {
    if (action == nullptr) {
        id = -1;
        return 0;
    }
    return GetParagraphID(id, action->GetAddDist(), action->GetRouteId());
}

int CRouteGuideDirector::GetParagraphID(int& id, int distance) const {
    CNLocked lock(m_mutex);
    id = ParagraphIdOf(distance, nullptr);
    return id >= 0 ? 1 : 0;
}

int CRouteGuideDirector::FillParagraph(CRGSignAction* action, _NE_Paragraph_t& paragraph, bool full) const {
    paragraph = _NE_Paragraph_t{};
    paragraph.id = ParagraphIdOf(action->GetAddDist(), &action->GetRouteId());
    paragraph.length = action->GetActionLength();
    if (action->IsFCrossGP()) action->SetGuideDist(kFCrossGuideDist);
    CVString text;
    CRGRanges seps;
    action->GetGuideText(text, seps, MaxWords());
    CopyText(text, paragraph.guideText, 128);
    int n = seps.GetSize() < 32 ? seps.GetSize() : 32;
    for (int i = 0; i < n; ++i) paragraph.separators[i] = seps[i];
    paragraph.separatorCount = static_cast<unsigned>(n);
    paragraph.maneuverKind = action->GetManeuverKind();
    CVString file;
    PictureName(paragraph.maneuverKind, file);  // no sensor read: other threads ask for paragraphs
    CopyAscii(file, paragraph.simpleMapFile, 64);
    if (!full) return 1;
    const CRGCrossShape& shape = action->CrossShape();
    if (shape.HeldCount() > 0) paragraph.crossPos = shape.Points()[0];
    paragraph.gpPos = action->GetGpPos();
    action->GetBuildingId(paragraph.buildingId, sizeof paragraph.buildingId);
    action->GetFloorId(paragraph.floorId, sizeof paragraph.floorId);
    return 1;
}

int CRouteGuideDirector::GetParagraphAction(_NE_Paragraph_t& paragraph, int index, int offset) const {
    CNLocked lock(m_mutex);
    CRGSignAction* action = nullptr;
    int r = ParagraphEntry(index, offset, &action);
    if (r != 1) return r;
    return action != nullptr ? FillParagraph(action, paragraph, true) : 0;
}

int CRouteGuideDirector::GetFirstParagraphAction(_NE_Paragraph_t& paragraph) const {
    CNLocked lock(m_mutex);
    if (m_paragraphs == nullptr) return 9;
    CRGSignAction* action = ParagraphAt(0);
    if (action == nullptr) return 0;
    return FillParagraph(action, paragraph, false);
}

int CRouteGuideDirector::GetLastParagraph(_NE_Paragraph_t& paragraph) const {
    int id = -1;
    int r = GetLastParagraphSignActionID(id);
    if (r != 1) return r;
    return GetParagraphAction(paragraph, id, 0);
}

int CRouteGuideDirector::GetParagraphShapeIndex(int index, int offset, _NE_ParagraphShapeIndex_t& out) const {
    CNLocked lock(m_mutex);
    CRGSignAction* action = nullptr;
    int r = ParagraphEntry(index, offset, &action);
    if (r != 1) return r;
    return action != nullptr ? action->GetParagraphShapeIndex(out) : 9;
}

int CRouteGuideDirector::GetParagraphShapePoints(CVArray<_NE_Pos_t>& points, int& insertDirect, int index,
                                                 int offset) const {
    CNLocked lock(m_mutex);
    CRGSignAction* action = nullptr;
    int r = ParagraphEntry(index, offset, &action);
    if (r != 1) return r;
    if (action == nullptr) return 9;
    insertDirect = action->IsInsertDirectFlag();
    return action->GetShapePoints(points);
}

int CRouteGuideDirector::LastParagraphIdWhere(int& id, const _RouteID_t* routeId, bool outdoorOnly) const {
    if (m_paragraphs == nullptr) return 9;
    for (int i = m_paragraphs->GetCount() - 1; i >= 0; --i) {
        const CRGAction* a = (*m_paragraphs)[i];
        if (a == nullptr) continue;
        if (outdoorOnly && a->GetRouteId().routeKind != 0) continue;
        if (routeId != nullptr && !SameRoute(a->GetRouteId(), *routeId)) continue;
        id = ParagraphIdOf(a->GetAddDist(), &a->GetRouteId());
        return 1;
    }
    return 0;
}

int CRouteGuideDirector::GetLastParagraphSignActionID(int& id) const {
    CNLocked lock(m_mutex);
    if (m_paragraphs == nullptr) return 9;
    if (m_paragraphs->GetCount() == 0) return 0;
    return LastParagraphIdWhere(id, nullptr, false);
}

int CRouteGuideDirector::GetOutdoorLastParagraphSignActionID(int& id) const {
    CNLocked lock(m_mutex);
    return LastParagraphIdWhere(id, nullptr, true);
}

int CRouteGuideDirector::GetIndoorLastParagraphSignActionID(int& id, const _RouteID_t& routeId) const {
    CNLocked lock(m_mutex);
    return LastParagraphIdWhere(id, &routeId, false);
}

}  // namespace walk_navi
