// The guidance control's engine-message side: the out-message callback and
// its handlers, the self-message 7001 and the map following the walker.
#include <climits>
#include <cmath>
#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "app/walk/logic/src/guidance/walk_navi_guidance_control.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTime.h"

namespace walk_navi {

using _tavmo_vi::vi_map::CVMsg;

namespace {

constexpr int kPlanKeepWalker1 = 214001004;
constexpr int kPlanKeepWalker2 = 213001004;
constexpr int kGpsStateWords = 94;

void Warn(const char* text) { _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "%s", text); }

// GCJ-02 degrees to Mercator x100; (0, 0) when the conversion fails.
_NE_Pos_t Mc100(const _NE_Pos_t& ll) {
    _NE_Pos_t p = ll;
    if (!CoordSysChange_LL2MC100Ex(p)) return _NE_Pos_t{};
    return p;
}

// Mercator x100 copies of count points; empty when the block is missing or
// memory runs out.
void Mc100Copy(const _NE_Pos_t* points, unsigned count, CVArray<_NE_Pos_t>& out) {
    out.RemoveAll();
    if (!points || count == 0 || count > static_cast<unsigned>(INT_MAX)) return;
    if (!out.SetSize(static_cast<int>(count))) {
        out.RemoveAll();
        return;
    }
    for (unsigned i = 0; i < count; ++i) out[static_cast<int>(i)] = Mc100(points[i]);
}

// A float times 100 as an unsigned: NaN and negatives give 0, the largest
// values saturate.
unsigned Hundredths(float v) {
    const float x = v * 100.0f;
    if (!(x >= 0.0f)) return 0;
    if (x >= 4294967295.0f) return UINT_MAX;
    return static_cast<unsigned>(x);
}

}  // namespace

void CNaviGuidanceControl::NaviEngineCallback(void* user, unsigned id, _NE_OutMessage_Type_Enum) {
    CNaviGuidanceControl* self = static_cast<CNaviGuidanceControl*>(user);
    if (!self) return;
    _NE_OutMessage_t msg;
    std::memset(&msg, 0, sizeof(msg));
    if (!self->m_engine) return;
    // The store hands the record over wherever it waits; 0 when none has this id.
    self->m_engine->GetMessageContent(id, msg);
    self->Dispatch(msg);
}

void CNaviGuidanceControl::Dispatch(_NE_OutMessage_t& msg) {
    const unsigned id = msg.id;
    switch (msg.type) {
        case NE_OutMessage_SyncCallResult: HandleSyncOperaResult(msg); break;
        case NE_OutMessage_PlaySound: PlaySound(id, msg); break;
        case NE_OutMessage_NaviStateChange: NaviStatusChange(id, msg); break;
        case NE_OutMessage_MapRefresh: MapRefresh(id, msg); break;
        case NE_OutMessage_GPSStateChange: GPSChange(id, msg); break;
        case NE_OutMessage_RoutePlanResult: RoutePlanResult(id, msg); break;
        case NE_OutMessage_SimpleMap: SimpleMapUpdate(id, msg); break;
        case NE_OutMessage_HighlightPoi: HighLightPOIUpdate(id, msg); break;
        case NE_OutMessage_PanoramaMap: PanoMapUpdate(id, msg); break;
        case NE_OutMessage_RemainDistTime: RemainInfoUpdate(id, msg); break;
        case NE_OutMessage_PanoDataResult: PanoDataResult(id, msg); break;
        case NE_OutMessage_ParagraphFinish: ParagraphFinishInfoUpdate(id, msg); break;
        case NE_OutMessage_CurrentSpeed: CurrentSpeedUpdate(id, msg); break;
        case NE_OutMessage_OnRoute: OnRoute(id, msg); break;
        case NE_OutMessage_FacePoi: FacePoiUpdate(id, msg); break;
        case NE_OutMessage_MatchRouteInfo: MatchRouteInfoUpdate(id, msg); break;
        default:
            // Nothing fetched (type 0), or a type this control does not read.
            if (msg.type != 0) {
                _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "walk guidance: out-message type %d dropped",
                                      static_cast<int>(msg.type));
                CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
            }
            break;
    }
}

void CNaviGuidanceControl::HandleSyncOperaResult(_NE_OutMessage_t& msg) {
    const unsigned command = static_cast<unsigned>(msg.content.words[0]);
    CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
    PostMessageToUI(kMsgUiSyncResult, command, 0);
}

void SpeakPlaySound(walk_voice::CVoiceIF* voice, const _NE_PlaySound_MessageContent_t& c) {
    if (!voice) return;
    if (c.soundMode == 1) voice->SetSpeakMode(walk_voice::VC_Mode_TTS);
    if (c.text && c.textLength)
        voice->Speak(c.soundLevel, c.created, c.text, c.textLength, c.vibrate,
                     static_cast<_NE_PlaySound_Type_Enum>(c.playType),
                     static_cast<_NE_Maneuver_Kind_Enum>(c.maneuverKind));
}

void CNaviGuidanceControl::PlaySound(unsigned, _NE_OutMessage_t& msg) {
    const _NE_PlaySound_MessageContent_t& c = msg.content.playSound;
    SpeakPlaySound(m_voice, c);
    const int notify = c.notifyNPC;
    const unsigned kind = static_cast<unsigned>(c.maneuverKind);
    CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
    if (notify) PostMessageToUI(kMsgUiNotifyNpc, kind, 0);
}

void CNaviGuidanceControl::NaviStatusChange(unsigned, _NE_OutMessage_t& msg) {
    const int status = msg.content.words[2];
    const int sub = msg.content.words[3];
    CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
    if (status == NE_GuideStatus_Real || status == NE_GuideStatus_Simulated) {
        const int flag = status == NE_GuideStatus_Real ? 1 : 0;
        switch (sub) {
            case 1:
            case 2:
                PostMessageToUI(kMsgUiNaviStatus, static_cast<unsigned>(sub), 0);
                break;
            case 3: {
                {
                    CNLocked l(m_routeMutex);
                    m_route.present = 0;
                    CNaviEngineGuidanceIF::ReleaseRouteInfo(m_route.info);
                    m_simpleMaps.RemoveAll();
                    ReleaseKeptPanoImage();
                }
                m_refreshMask.store(kRefreshAll);
                m_clearFlag.store(0);
                PostMessageToClient(kMsgWalkSelf, kSelfRouteRefresh, 0, this);
                PostMessageToClient(kMsgWalkSelf, kSelfFollowWalker, 0, this);
                PostMessageToUI(kMsgUiNaviStatus, 3, flag);
                break;
            }
            case 4:
                PostMessageToUI(kMsgUiNaviStatus, 4, flag);
                break;
            case 5:
            case 6:
            case 7:
                PostMessageToClient(kMsgWalkSelf, kSelfRouteRefresh, 0, this);
                PostMessageToClient(kMsgWalkSelf, kSelfFollowWalker, 0, this);
                PostMessageToUI(kMsgUiNaviStatus, static_cast<unsigned>(sub), flag);
                break;
            default:
                break;
        }
    } else if (status == NE_GuideStatus_NotGuiding) {
        _NE_OutMessage_t hide;
        std::memset(&hide, 0, sizeof(hide));
        hide.type = NE_OutMessage_HighlightPoi;
        hide.content.highlightPoi.updateType = NE_HighLightPOI_Hide;
        HighLightPOIUpdate(0, hide);
    } else if (status == NE_GuideStatus_IndoorSwitch) {
        m_refreshMask.store(kRefreshAll);
    }
}

void CNaviGuidanceControl::MapRefresh(unsigned, _NE_OutMessage_t& msg) {
    _NE_MapRefresh_MessageContent_t& c = msg.content.mapRefresh;
    switch (c.refreshKind) {
        case 1:
            RouteRefresh(c);
            break;
        case 2:
        case 3: {
            if (!c.points) break;
            const _NE_Pos_t p = Mc100(c.points[0]);
            {
                CNLocked l(m_routeMutex);
                (c.refreshKind == 2 ? m_startPos : m_destPos) = p;
            }
            PostMessageToClient(kMsgWalkSelf, c.refreshKind == 2 ? kSelfStartNode : kSelfDestNode, 0, this);
            break;
        }
        case 4:
            VehicleRefresh(c);
            break;
        case 7:
            SetClearAll();
            UpdateRouteLayer();
            PostMessageToClient(kMsgWalkSelf, kSelfFollowWalker, 0, this);
            break;
        case 8:
            UpdateRouteLayer();
            break;
        default:
            break;
    }
    CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
}

void CNaviGuidanceControl::RouteRefresh(_NE_MapRefresh_MessageContent_t& c) {
    CVArray<_NE_Pos_t> shape, ar, indoor;
    CVArray<_NE_Route_DataSeparation_t> unverified;
    Mc100Copy(c.points, c.pointCount, shape);
    Mc100Copy(c.arPoints, c.arPointCount, ar);
    Mc100Copy(c.indoorPoints, c.indoorPointCount, indoor);
    if (c.unverified && c.unverifiedCount > 0 && c.unverifiedCount <= static_cast<unsigned>(INT_MAX) &&
        unverified.SetSize(static_cast<int>(c.unverifiedCount))) {
        for (unsigned i = 0; i < c.unverifiedCount; ++i) unverified[static_cast<int>(i)] = c.unverified[i];
    }
    // The engine is asked before the mutex is taken.
    _NE_RouteInfo_t info{};
    const int infoOk = m_engine && m_engine->GetRouteInfo(static_cast<_NE_RoutePlan_Mode_Enum>(1), info) == 1;
    if (!infoOk) {
        CNaviEngineGuidanceIF::ReleaseRouteInfo(info);
        Warn("walk guidance: route refresh without route information");
    }
    CVArray<CVArray<double>> steps;
    if (m_engine) m_engine->GetRouteStepOrgPos(steps);
    const _NE_Pos_t projection = Mc100(c.directionTargetPos);
    {
        CNLocked l(m_routeMutex);
        m_route.present = infoOk ? 1 : 0;
        m_route.shapePoints = std::move(shape);
        m_route.arPoints = std::move(ar);
        m_route.unverified = std::move(unverified);
        m_route.indoorPoints = std::move(indoor);
        CNaviEngineGuidanceIF::ReleaseRouteInfo(m_route.info);
        if (infoOk) {
            m_route.info = info;
            // The blocks now belong to the kept record.
            info.shapePoints = nullptr;
            info.items = nullptr;
            info.shapePointCount = info.itemCount = 0;
        }
        m_stepOrgPos = std::move(steps);
        m_startDoor = {c.startDoorPos.x * 100.0, c.startDoorPos.y * 100.0};
        m_destDoor = {c.destDoorPos.x * 100.0, c.destDoorPos.y * 100.0};
        m_guideLineFlag = c.directionTarget;
        m_guideLinePoint = projection;
    }
    UpdateRouteLayer();
}

void CNaviGuidanceControl::VehicleRefresh(_NE_MapRefresh_MessageContent_t& c) {
    const int sys = GetNaviSysStatus();
    const bool ar = GetNaviMode() == 1;
    const _NE_Pos_t car = Mc100(c.vehiclePos);
    const _NE_Pos_t projection = Mc100(c.directionTargetPos);
    const _NE_Pos_t projected = Mc100(c.matchedPos);
    int index;
    {
        CNLocked l(m_routeMutex);
        m_rotation = c.direction;
        m_carPos = car;
        m_unverified = c.unverifiedLink;
        m_refreshValue = c.roadDirection;
        m_statusWord = c.useMatchedShapeAngle;
        m_refreshTick = V_GetTickCountEx();
        m_guideLineFlag = c.directionTarget;
        m_guideLinePoint = projection;
        index = c.shapeIndex;
        m_carIndex = index;
        if (index >= 0) {
            m_sectionStart = c.arStartShapeIndex;
            m_matchedRouteId.routeKind = c.matchedShape[0];
            m_matchedRouteId.routeIdx = c.matchedShape[1];
            m_sectionEnd = c.arEndShapeIndex;
            m_projPos = projected;
        }
    }
    if (index >= 0) ShapeIndexUpdate();
    // The main map follows the walker in the AR view; after the mutex.
    if ((sys == 1 || sys == 2) && ar) MapMoveTo(car, NL_LogicMap_Main);
    if (ar) MapUpdateLayer(NE_Map_Layer_NaviRoute, NL_LogicMap_Main);
    PostMessageToClient(kMsgWalkSelf, kSelfFollowWalker, 0, this);
}

void CNaviGuidanceControl::ShapeIndexUpdate() {
    int index;
    {
        CNLocked l(m_routeMutex);
        index = m_carIndex;
    }
    PostMessageToUI(kMsgUiShapeIndex, static_cast<unsigned>(index), 0);
}

void CNaviGuidanceControl::GPSChange(unsigned, _NE_OutMessage_t& msg) {
    int state;
    {
        CNLocked l(m_routeMutex);
        std::memcpy(m_gpsState, &msg.content, sizeof(int) * kGpsStateWords);
        state = m_gpsState[2];
        m_statusWord = state;
    }
    CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
    if (m_lastGpsState.exchange(state) != state) PostMessageToUI(kMsgUiGpsState, state == 1 ? 1 : 0, 0);
}

void CNaviGuidanceControl::RoutePlanResult(unsigned, _NE_OutMessage_t& msg) {
    _NE_RoutePlan_Result_t r;
    std::memcpy(&r, &msg.content, sizeof(r));
    {
        CNLocked l(m_routeMutex);
        std::memset(m_gpsState, 0, sizeof(m_gpsState));
        m_crossShape = _NE_CrossShape_t{};
        m_planResult = r;
        m_simpleMaps.RemoveAll();
        ReleaseKeptPanoImage();
    }
    if (r.result != kPlanKeepWalker1 && r.result != kPlanKeepWalker2) InitCarPos();
    UpdateRouteLayer();
    const int l = r.rerouteFlag != 0 ? 2 : (r.dataMode == 0 ? 1 : 0);
    PostMessageToUI(kMsgUiRoutePlan, static_cast<unsigned>(r.result), l);
    CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
}

void CNaviGuidanceControl::SimpleMapUpdate(unsigned, _NE_OutMessage_t& msg) {
    const _NE_SimpleMap_MessageContent_t& c = msg.content.simpleMap;
    bool dropped = false;
    {
        CNLocked l(m_routeMutex);
        // The host may never ask: only the newest records are kept.
        while (m_simpleMaps.GetCount() >= kMaxSimpleMaps) {
            m_simpleMaps.RemoveAt(0);
            dropped = true;
        }
        m_simpleMaps.PushBack(c);
        if (c.maneuverKind != 2 && c.simpleUpdateType == 3) {
            m_crossShape.turnFlag = 0;
        } else if (c.crossShape.turnFlag) {
            m_crossShape = c.crossShape;
            if (m_crossShape.pointCount > 100) m_crossShape.pointCount = 100;
            for (unsigned i = 0; i < m_crossShape.pointCount; ++i)
                m_crossShape.points[i] = Mc100(m_crossShape.points[i]);
        }
        m_guidePointPos = c.gpPos;
    }
    if (dropped) Warn("walk guidance: simple-map queue full, the oldest record dropped");
    const int type = c.simpleUpdateType;
    const unsigned dist = static_cast<unsigned>(c.nRemainDist);
    const int time = c.nRemainTime;
    CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
    const int naviType = GetNaviType();
    if ((naviType == 1 || naviType == 2) && type == 1) UpdateRouteLayer();
    PostMessageToUI(kMsgUiSimpleMap, dist, time);
}

void CNaviGuidanceControl::HighLightPOIUpdate(unsigned, _NE_OutMessage_t& msg) {
    {
        CNLocked l(m_routeMutex);
        m_highlightType = msg.content.highlightPoi.updateType;
        m_highlight = msg.content.highlightPoi.info;
    }
    CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
    PostMessageToClient(kMsgWalkSelf, kSelfHighlight, 0, this);
}

void CNaviGuidanceControl::PanoMapUpdate(unsigned, _NE_OutMessage_t& msg) {
    const int show = msg.content.panoramaMap.lead;
    const int type = msg.content.panoramaMap.image.category;
    {
        CNLocked l(m_routeMutex);
        ReleaseKeptPanoImage();
        // The image is the control's from here.
        m_panoramaMap = msg.content.panoramaMap;
        if (type == 3 && show == 2) ReleaseKeptPanoImage();
    }
    std::memset(&msg, 0, sizeof(msg));
    if (type == 1 || (type == 3 && show != 2)) PostMessageToUI(kMsgUiPanoShow, static_cast<unsigned>(show), 0);
    if (type != 3) PostMessageToUI(kMsgUiPanoMap, 0, 0);
}

void CNaviGuidanceControl::RemainInfoUpdate(unsigned, _NE_OutMessage_t& msg) {
    _NE_RemainDistTime_MessageContent_t r = msg.content.remainDistTime;
    {
        CNLocked l(m_routeMutex);
        m_remain = r;
    }
    PostMessageToUI(kMsgUiRemainInfo, static_cast<unsigned>(r.remainDist), r.remainTime);
    CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
}

void CNaviGuidanceControl::PanoDataResult(unsigned, _NE_OutMessage_t& msg) {
    if (msg.type != NE_OutMessage_PanoDataResult) return;
    const int result = msg.content.panoDataResult.status;
    const int kind = msg.content.panoDataResult.type;
    if (kind == 1) {
        {
            CNLocked l(m_routeMutex);
            m_panoDataStates[0] = result;
        }
        PostMessageToUI(kMsgUiPanoData, static_cast<unsigned>(result), 0);
    } else if (kind == 2) {
        {
            CNLocked l(m_routeMutex);
            m_panoDataStates[1] = result;
        }
        _NLG_MapOperations_t ops;
        void* user;
        if (result == 0 && Ops(ops, user) && ops.updateLayerByLayerID)
            ops.updateLayerByLayerID(user, static_cast<unsigned>(m_panoRouteIndex.load()));
    }
}

void CNaviGuidanceControl::ParagraphFinishInfoUpdate(unsigned, _NE_OutMessage_t& msg) {
    const unsigned w = static_cast<unsigned>(msg.content.words[0]);
    CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
    PostMessageToUI(kMsgUiParagraphFinish, w, 0);
}

void CNaviGuidanceControl::CurrentSpeedUpdate(unsigned, _NE_OutMessage_t& msg) {
    const float speed = msg.content.speed.curSpeed;
    CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
    PostMessageToUI(kMsgUiSpeed, Hundredths(speed), 0);
}

void CNaviGuidanceControl::OnRoute(unsigned, _NE_OutMessage_t&) { PostMessageToUI(kMsgUiOnRoute, 0, 0); }

void CNaviGuidanceControl::FacePoiUpdate(unsigned, _NE_OutMessage_t& msg) {
    {
        CNLocked l(m_routeMutex);
        m_facePoi = msg.content.facePoi;
    }
    PostMessageToUI(kMsgUiFacePoi, static_cast<unsigned>(msg.content.facePoi.subType), 0);
}

void CNaviGuidanceControl::MatchRouteInfoUpdate(unsigned, _NE_OutMessage_t& msg) {
    {
        CNLocked l(m_routeMutex);
        m_matchRoute = msg.content.matchRouteInfo;
    }
    PostMessageToUI(kMsgUiMatchRoute, 0, 0);
}

// Self-messages ---------------------------------------------------------------

int CNaviGuidanceControl::Update(void* pointer, unsigned message, unsigned wParam, int) {
    if (message != kMsgWalkSelf) return 0;
    // Another sender's 7001 does not drive this control's map.
    if (pointer && pointer != this) return 0;
    switch (wParam) {
        case kSelfRouteRefresh: {
            const int type = GetNaviType();
            MapUpdateLayer(NE_Map_Layer_NaviRoute, NL_LogicMap_Main);
            if (type == NE_NaviType_Walk) MapUpdateLayer(NE_Map_Layer_IndoorRoute, NL_LogicMap_Main);
            if (GetNaviMode() == 1) {
                MapUpdateLayer(NE_Map_Layer_ArRoute, NL_LogicMap_Main);
                MapUpdateLayer(NE_Map_Layer_NaviRoute, NL_LogicMap_Small);
                if (type == NE_NaviType_Walk) MapUpdateLayer(NE_Map_Layer_IndoorRoute, NL_LogicMap_Small);
            }
            break;
        }
        case kSelfFollowWalker:
            UpdateNaviForMap();
            break;
        case 4:
        case 5:
        case 6:
        case 7:
        case 9:
            UpdateNaviNodes();
            break;
        case kSelfHighlight:
            MapUpdateLayer(static_cast<_NE_Map_Layer_Type_Enum>(6), NL_LogicMap_Main);
            break;
        case kSelfSensor:
            SensorViewUpdate();
            break;
        default:
            break;
    }
    return 0;
}

void CNaviGuidanceControl::SensorViewUpdate() {
    if (GetNaviMode() != 1) {
        MapUpdateLayer(NE_Map_Layer_NaviNode, NL_LogicMap_Main);
        return;
    }
    SetMapStatusIndoorMode(NL_LogicMap_Main, 1);
    MapUpdateLayer(NE_Map_Layer_ArNode, NL_LogicMap_Main);
    int angle;
    _NE_Sensor_Info_t sensor;
    {
        CNLocked l(m_routeMutex);
        sensor = m_sensor;
        angle = m_sensorValid.load() ? static_cast<int>(m_sensor.heading) : static_cast<int>(m_rotation);
    }
    _NLG_MapOperations_t ops;
    void* user;
    const bool haveOps = Ops(ops, user);
    if (haveOps && ops.rotateAnimation) ops.rotateAnimation(user, angle, NL_LogicMap_Small);
    MapUpdateLayer(NE_Map_Layer_NaviNode, NL_LogicMap_Small);
    // The AR view follows the sensor's pitch and heading, smoothed.
    if (!haveOps || !ops.getMapStatus || !ops.setMapStatus) return;
    CMapStatus status = ops.getMapStatus(user, NL_LogicMap_Main);
    SmoothARMapstatusAngle(status, static_cast<float>(sensor.words[1]), sensor.heading,
                           static_cast<float>(sensor.words[2]));
    ops.setMapStatus(user, status, 0, 0, NL_LogicMap_Main);
}

// Map following -----------------------------------------------------------------

int CNaviGuidanceControl::MapIsAnimating(_NL_LogicMap_Enum map) {
    _NLG_MapOperations_t ops;
    void* user;
    if (!Ops(ops, user) || !ops.isMapAnimating) return 0;
    return ops.isMapAnimating(user, map);
}

void CNaviGuidanceControl::MapMoveTo(const _NE_Pos_t& car, _NL_LogicMap_Enum map) {
    _NLG_MapOperations_t ops;
    void* user;
    if (!Ops(ops, user) || !ops.moveTo) return;
    _VDPoint p{std::trunc(car.x / 100.0), std::trunc(car.y / 100.0)};
    ops.moveTo(user, p, map);
}

void CNaviGuidanceControl::UpdateNaviForMap() {
    if (GetNaviMode() != 1) {
        UpdateNaviForNormallMap(NL_LogicMap_Main);
        return;
    }
    UpdateNaviForNormallMap(NL_LogicMap_Small);
    _NE_Pos_t ll{};
    if (GetNaviSysStatus() == 1 && m_viewAllStatus.load() == 0 && GetCarPoint(ll, static_cast<_NE_CoordsType_Enum>(3))) {
        _NE_Pos_t car;
        {
            CNLocked l(m_routeMutex);
            car = m_carPos;
        }
        if (GetNaviMode() == 1) {
            MapMoveTo(car, NL_LogicMap_Main);
        } else if (!MapIsAnimating(NL_LogicMap_Main)) {
            _NLG_MapOperations_t ops;
            void* user;
            if (Ops(ops, user) && ops.locate) ops.locate(user, ll, NL_LogicMap_Main);
        }
    }
    MapUpdateLayer(NE_Map_Layer_ArNode, NL_LogicMap_Main);
    MapUpdateLayer(NE_Map_Layer_ArRoute, NL_LogicMap_Main);
}

void CNaviGuidanceControl::UpdateNaviForNormallMap(_NL_LogicMap_Enum map) {
    const int sys = GetNaviSysStatus();
    const int mode = GetNaviMode();
    _NLG_MapOperations_t ops;
    void* user;
    const bool haveOps = Ops(ops, user);
    if ((sys == 1 || sys == 3) && m_viewAllStatus.load() == 0 && haveOps) {
        _NE_Pos_t ll{};
        if (GetCarPoint(ll, static_cast<_NE_CoordsType_Enum>(3))) {
            if (mode == 1) {
                _NE_Pos_t car;
                {
                    CNLocked l(m_routeMutex);
                    car = m_carPos;
                }
                MapMoveTo(car, map);
            } else if (!MapIsAnimating(map) && mode != 3 && ops.locate) {
                ops.locate(user, ll, map);
            }
        }
        const long long now = static_cast<long long>(V_time(nullptr));
        if (m_rotateMode.load() == Navi_Rotate_Mode_Follow && OnceMatchOnRoute() == 1 && IsBrowseStatus() == 0 &&
            m_guideStartTime.load() + 4 < now && !MapIsAnimating(map)) {
            int d = 0;
            GetCurCorrectDirection(d);
            int r = -1, o = 90;
            GetMapDirectionAndHeading(map, r, o);
            if (d - 2 <= r && r <= d + 2) {
                const int normal = m_normalOverlooking.load();
                if (o != normal) {
                    if (map == NL_LogicMap_Main && ops.turn) ops.turn(user, normal, map);
                    else if (map == NL_LogicMap_Small && o != 0 && ops.turn) ops.turn(user, 0, map);
                }
            } else if (map == NL_LogicMap_Main && mode != 3 && ops.rotateAnimation) {
                ops.rotateAnimation(user, d, map);
            }
        }
    }
    MapUpdateLayer(NE_Map_Layer_NaviNode, map);
    MapUpdateLayer(NE_Map_Layer_NaviRoute, map);
    const int type = GetNaviType();
    if (type == NE_NaviType_Walk) MapUpdateLayer(NE_Map_Layer_IndoorRoute, map);
    MapUpdateLayer(NE_Map_Layer_GuideLine, map);
    MapUpdateLayer(NE_Map_Layer_DestIndoorDoorGuideLine, map);
    MapUpdateLayer(NE_Map_Layer_StartIndoorDoorGuideLine, map);
    if (type == NE_NaviType_Cycle || type == NE_NaviType_EBike) MapUpdateLayer(NE_Map_Layer_WalkNavi, map);
}

}  // namespace walk_navi
