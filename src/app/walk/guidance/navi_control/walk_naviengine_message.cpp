// Map, sign and status out-messages: the vehicle and floor refreshes, the
// sign panels from guidance events and from the engine's own states, the
// panorama, highlight, remaining-distance, face-POI, panorama-data and speed
// messages.
#include "app/walk/guidance/navi_control/walk_naviengine_control.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "app/walk/guidance/trackrecord/walk_count.h"

#include <cstring>

namespace walk_navi {

namespace {

constexpr unsigned kMaxSeps = 32;

bool IsHighSurrogate(unsigned short u) { return u >= 0xD800 && u <= 0xDBFF; }

// Ends a zero-terminated text of a fixed array on a code-point boundary and
// clips its ranges to it (ranges that start past the end are dropped).
// Returns the text's length.
unsigned ClipText(unsigned short* text, unsigned capacity, _NE_StrSeparateIdx_t* seps, unsigned& sepCount) {
    unsigned len = 0;
    while (len < capacity && text[len]) ++len;
    if (len == capacity) len = capacity - 1;
    if (len > 0 && IsHighSurrogate(text[len - 1])) --len;
    for (unsigned i = len; i < capacity; ++i) text[i] = 0;
    if (!seps) return len;
    unsigned kept = 0;
    for (unsigned i = 0; i < sepCount; ++i) {
        _NE_StrSeparateIdx_t s = seps[i];
        if (s.unIdx >= len) continue;
        if (s.unWordCnt > len - s.unIdx) s.unWordCnt = len - s.unIdx;
        seps[kept++] = s;
    }
    for (unsigned i = kept; i < sepCount; ++i) seps[i] = _NE_StrSeparateIdx_t{};
    sepCount = kept;
    return len;
}

unsigned ClipText(unsigned short* text, unsigned capacity) {
    unsigned none = 0;
    return ClipText(text, capacity, nullptr, none);
}

void CopyText(unsigned short* dst, unsigned capacity, const CVString& text) {
    NE_CopyWideText(dst, static_cast<int>(capacity), text.GetCStr());
}

_NE_StrSeparateIdx_t Range(unsigned idx, unsigned count, unsigned line, unsigned wordType) {
    _NE_StrSeparateIdx_t s{};
    s.unIdx = idx;
    s.unWordCnt = count;
    s.unLineNo = line;
    s.bHighLight = 0;
    s.enWordType = static_cast<_NE_Word_Type_Enum>(wordType);
    return s;
}

// Two texts on two lines, each a word-type-7 range.
void TwoLinePanel(_NE_SimpleMap_MessageContent_t& c, const CVString& first, const CVString& second) {
    CVString both = first;
    both += second;
    CopyText(c.usGuideText, 128, both);
    const unsigned a = static_cast<unsigned>(first.GetLength());
    const unsigned b = static_cast<unsigned>(second.GetLength());
    c.guideSeps[0] = Range(0, a, 0, 7);
    c.guideSeps[1] = Range(a, b, 1, 7);
    c.guideSepCount = 2;
    ClipText(c.usGuideText, 128, c.guideSeps, c.guideSepCount);
}

void OneRangePanel(_NE_SimpleMap_MessageContent_t& c, const CVString& text) {
    CopyText(c.usGuideText, 128, text);
    c.guideSeps[0] = Range(0, static_cast<unsigned>(text.GetLength()), 0, 0);
    c.guideSepCount = 1;
    ClipText(c.usGuideText, 128, c.guideSeps, c.guideSepCount);
}

_NE_OutMessage_t Frame(_NE_OutMessage_Type_Enum type) {
    _NE_OutMessage_t msg{};
    msg.type = type;
    return msg;
}

}  // namespace

// --- vehicle and floor refreshes -----------------------------------------------

void CNaviEngineControl::GenerateVehicleRefreshMessage(CNaviEngineControl* engine, _NE_Guide_Status_Enum s,
                                                       const _NE_GPS_Result_t& fix, _Match_Result_t r) {
    if (!engine) return;
    CRoute* route = engine->m_route;
    if (fix.fix.pos.x == 0.0 || fix.fix.pos.y == 0.0 || !route) return;
    _NE_OutMessage_t msg = Frame(NE_OutMessage_MapRefresh);
    _NE_MapRefresh_MessageContent_t& c = msg.content.mapRefresh;
    c.refreshKind = 4;
    {
        CNLocked lock(engine->m_curPosMutex);
        c.direction = static_cast<float>(engine->m_correctDirection);
        c.directionTarget = engine->m_directionTarget;
        c.directionTargetPos = engine->m_directionTargetPos;
    }
    c.unverifiedLink = r.pos.unverifiedData;
    c.roadDirection = static_cast<double>(r.pos.roadDirection);
    if (s != NE_GuideStatus_NotGuiding && s != NE_GuideStatus_IndoorSwitch && r.status != 0) {
        const bool matchRoad = engine->m_matchRoad != 0;
        const bool onRoute = matchRoad && r.status == 4;
        c.vehiclePos = r.pos.fixPos;
        if (onRoute && !(engine->m_mapMatch.IsFreeStatus(r) && engine->m_naviMode.load() != 1))
            c.vehiclePos = r.pos.matchedPos;
        c.matchedShape[0] = r.pos.shapeId.routeKind;
        c.matchedShape[1] = r.pos.shapeId.routeIdx;
        c.shapeIndex = r.pos.totalShapeIdx + 1;
        c.routeDist = r.pos.routeDistance;
        c.matchedPos = r.pos.matchedPos;
        c.roadSpeed = r.pos.roadSpeed > 0.0f ? static_cast<unsigned>(r.pos.roadSpeed) : 0u;
        int arStart = 0;
        if (route->GetArRouteStartShapeIdx(r.pos.shapeId, arStart) != 1) arStart = 0;
        c.arStartShapeIndex = arStart;
        int arEnd = -1;
        route->GetArRouteEndShapeIdx(r.pos.shapeId, arEnd);
        c.arEndShapeIndex = arEnd + 1;
        if (!IsPointValid(r.pos.matchedPos) || !onRoute) {
            c.shapeIndex = -1;
            c.arEndShapeIndex = -1;
        }
    } else {
        c.vehiclePos = r.pos.fixPos;
        c.shapeIndex = -1;
        c.arEndShapeIndex = -1;
    }
    c.useMatchedShapeAngle = JudgeNeedUseMatchShapeAngle(engine->m_mapMatch.IsInCrossRange(r) ? 1 : 0, r);
    AppendOutMessage(engine, msg);
}

int CNaviEngineControl::PostCallerRefresh(int kind, const _NE_Pos_t* pos) {
    _NE_OutMessage_t msg = Frame(NE_OutMessage_MapRefresh);
    _NE_MapRefresh_MessageContent_t& c = msg.content.mapRefresh;
    c.refreshKind = kind;
    if (pos) {
        CNLocked lock(m_curPosMutex);
        c.direction = static_cast<float>(m_correctDirection);
        c.directionTarget = m_directionTarget;
        c.directionTargetPos = m_directionTargetPos;
        c.vehiclePos = *pos;
        c.matchedPos = *pos;
        c.shapeIndex = -1;
        c.arEndShapeIndex = -1;
    }
    AppendOutMessage(this, msg);
    return 1;
}

int CNaviEngineControl::SetVehiclePos(const _NE_RouteNode_t& node) { return PostCallerRefresh(4, &node.pos); }
int CNaviEngineControl::ShowFloorRoute() { return PostCallerRefresh(8, nullptr); }
int CNaviEngineControl::SetParagraphFocus(int) { return PostCallerRefresh(8, nullptr); }

// --- sign panels -----------------------------------------------------------------

void CNaviEngineControl::PostSimpleMap(CNaviEngineControl* engine, const _NE_SimpleMap_MessageContent_t& content) {
    _NE_OutMessage_t msg = Frame(NE_OutMessage_SimpleMap);
    msg.content.simpleMap = content;
    AppendOutMessage(engine, msg);
}

void CNaviEngineControl::GenerateSimpleMapMessage(CNaviEngineControl* engine, CRGEvent* e) {
    if (!engine || !e || engine->m_arriveSimpleMap) return;
    const int kind = e->GetRGEventKind();
    if (kind != RG_Event_SimpleMapShow && kind != RG_Event_SimpleMapUpdate && kind != RG_Event_SimpleMapHide) return;
    _NE_OutMessage_t msg = Frame(NE_OutMessage_SimpleMap);
    _NE_SimpleMap_MessageContent_t& c = msg.content.simpleMap;
    if (kind == RG_Event_SimpleMapShow) {
        c.simpleUpdateType = engine->m_simpleMapShown ? 2 : 1;
        engine->m_simpleMapShown = 1;
    } else {
        c.simpleUpdateType = kind == RG_Event_SimpleMapUpdate ? 2 : 3;
    }
    c.enGuideMapType = e->isPassPOI() ? 1 : 0;
    c.POIIsPassingPOI = e->isPassingPOI() ? 1 : 0;
    // The guide text has room for 64 units here, its ranges for 32.
    c.guideSepCount = kMaxSeps;
    c.poiSepCount = kMaxSeps;
    e->GetOtherInfo(c.crossShape, c.nStartDist, c.nRemainDist, c.nRemainTime, c.nParagraphLength, c.reserved, c.uid,
                    c.usGuideText, 64, c.guideSeps, c.guideSepCount, c.usPOIGuideText, 32, c.poiSeps, c.poiSepCount,
                    c.gpPos);
    ClipText(c.usGuideText, 64, c.guideSeps, c.guideSepCount);
    ClipText(c.usPOIGuideText, 32, c.poiSeps, c.poiSepCount);
    _NE_Dist_SpliceText_Type_Enum splice = NE_DistSplice_None;
    e->GetDistToNextGpAndDistSpliceTextType(c.nDistance2GP, splice);
    c.enSpliceType = splice;
    _NE_Guide_Type_Enum guideType = NE_GuideType_None;
    e->GetGuideType(guideType);
    c.enGuideType = guideType;
    _NE_Maneuver_Kind_Enum maneuver = NE_Maneuver_None;
    e->GetRasterMapContent(maneuver, c.usIconFileName, 64, c.iconId);
    ClipText(c.usIconFileName, 64);
    c.maneuverKind = maneuver;
    e->GetTrafficFacilities(c.traffic);
    unsigned dist = c.nDistance2GP;
    int showLight = 0;
    int inRange = 0;
    e->GetWalkLightInfo(dist, showLight, inRange, maneuver);
    c.isPassedForLight = inRange;
    c.nextStepTurnMsg = showLight;
    e->GetNextRouteName(c.nextRouteName, 64);
    ClipText(c.nextRouteName, 64);
    e->GetBuildingId(c.building, sizeof c.building);
    e->GetFloorId(c.floor, sizeof c.floor);
    engine->m_guideMessageSent.store(1);
    AppendOutMessage(engine, msg);
}

void CNaviEngineControl::GenerateHideSimpleMapMessage(CNaviEngineControl* engine) {
    if (!engine || engine->m_arriveSimpleMap) return;
    _NE_SimpleMap_MessageContent_t c{};
    c.simpleUpdateType = 3;
    c.guideSepCount = kMaxSeps;
    c.poiSepCount = kMaxSeps;
    PostSimpleMap(engine, c);
}

void CNaviEngineControl::PostStartPanel(CNaviEngineControl* engine, const CVString& text,
                                        const CVArray<_NE_StrSeparateIdx_t>& seps) {
    _NE_SimpleMap_MessageContent_t c{};
    c.simpleUpdateType = 1;
    CopyText(c.usGuideText, 128, text);
    unsigned n = static_cast<unsigned>(seps.GetSize());
    if (n > kMaxSeps) n = kMaxSeps;
    for (unsigned i = 0; i < n; ++i) c.guideSeps[i] = seps[static_cast<int>(i)];
    c.guideSepCount = n;
    ClipText(c.usGuideText, 128, c.guideSeps, c.guideSepCount);
    c.enGuideType = 1;
    c.maneuverKind = 1;
    PostSimpleMap(engine, c);
}

int CNaviEngineControl::GenerateStartFacePoiSimpleMessage(CNaviEngineControl* engine) {
    if (!engine) return 2;
    CVString text;
    CVArray<_NE_StrSeparateIdx_t> seps;
    if (engine->m_routeGuide.BuildStartFacePoiSimpleTextNoGPS(text, seps) != 1 || seps.GetSize() == 0) return 2;
    PostStartPanel(engine, text, seps);
    return 1;
}

void CNaviEngineControl::GenerateStartSimpleMapMessage(CNaviEngineControl* engine) {
    if (!engine || engine->m_guideMessageSent.load()) return;
    const int type = engine->m_naviType.load();
    CVString text;
    if (type == NE_NaviType_Cycle || type == NE_NaviType_EBike) {
        text = "骑行导航开始";
    } else {
        if (GenerateStartFacePoiSimpleMessage(engine) == 1) return;
        text = "步行导航开始";
    }
    CVArray<_NE_StrSeparateIdx_t> seps;
    seps.Add(Range(0, static_cast<unsigned>(text.GetLength()), 0, 0));
    PostStartPanel(engine, text, seps);
}

void CNaviEngineControl::GenerateIndoorToOutdoorSimpleMapMessage(CNaviEngineControl* engine) {
    if (!engine) return;
    _NE_SimpleMap_MessageContent_t c{};
    c.simpleUpdateType = engine->m_arriveSimpleMap ? 2 : 1;
    int uid = 0;
    _RouteID_t routeId{engine->m_lastMatch.pos.shapeId.routeKind, engine->m_lastMatch.pos.shapeId.routeIdx};
    engine->m_routeGuide.GetIndoorLastParagraphSignActionID(uid, routeId);
    c.uid = uid;
    TwoLinePanel(c, CVString("室内导航结束"), CVString("即将进入室外导航"));
    c.enGuideType = 1;
    c.maneuverKind = 64;
    PostSimpleMap(engine, c);
}

void CNaviEngineControl::GenerateOutdoorToIndoorSimpleMapMessage(CNaviEngineControl* engine) {
    if (!engine) return;
    _NE_SimpleMap_MessageContent_t c{};
    c.simpleUpdateType = engine->m_arriveSimpleMap ? 2 : 1;
    int uid = 0;
    engine->m_routeGuide.GetOutdoorLastParagraphSignActionID(uid);
    c.uid = uid;
    TwoLinePanel(c, CVString("请先走近室内"), CVString("以开启室内导航"));
    c.enGuideType = 1;
    c.maneuverKind = 58;
    PostSimpleMap(engine, c);
}

void CNaviEngineControl::GenerateDestArriveSimpleMapAndRemainDistTimeMessage(CNaviEngineControl* engine) {
    if (!engine || engine->m_lastMatch.arrival != 3) return;
    const double d = CGeoMath::Geo_EarthDistance(engine->m_lastFix.fix.pos, engine->m_routeEndNode.pos);
    if (!(d < engine->m_nearestDestDist)) return;
    engine->m_nearestDestDist = d;
    const double speed = engine->m_neConfig.m_guide.m_walkSpeed;
    const int remainTime = speed > 0.0 ? static_cast<int>(d / speed) : 0;
    int update = 2;
    if (!engine->m_arriveSimpleMap) {
        update = 1;
        engine->m_arriveSimpleMap = 1;
    }

    _NE_SimpleMap_MessageContent_t c{};
    c.simpleUpdateType = update;
    c.nRemainDist = static_cast<int>(d);
    CopyText(c.usIconFileName, 64, engine->m_neConfig.m_guide.m_destWord);
    ClipText(c.usIconFileName, 64);
    int uid = 0;
    engine->m_routeGuide.GetLastParagraphSignActionID(uid);
    c.uid = uid;
    c.maneuverKind = 33;
    c.enGuideType = 1;
    const CRoute* route = engine->m_route;
    if (!route || route->IsFinalRoute()) {
        CVString text("您已到达目的地");
        _NE_ConnectedPoi_t poi{};
        if (route && route->DestIsIndoorDoor() && route->GetDestIndoorConnnetedPoi(poi) == 1 &&
            poi.type == kConnectedPoiDoor && poi.name[0] != 0) {
            unsigned short name[65];
            NE_CopyWideText(name, 65, poi.name);
            text = "到达";
            text += CVString(name);
        }
        OneRangePanel(c, text);
    } else {
        TwoLinePanel(c, CVString("您已到达目的地"), CVString("室内导航结束"));
    }
    PostSimpleMap(engine, c);

    _NE_OutMessage_t remain = Frame(NE_OutMessage_RemainDistTime);
    remain.content.remainDistTime.updateType = update;
    remain.content.remainDistTime.remainDist = static_cast<int>(engine->m_nearestDestDist);
    remain.content.remainDistTime.remainTime = remainTime;
    AppendOutMessage(engine, remain);
}

// --- other event messages ----------------------------------------------------------

void CNaviEngineControl::GeneratePanoMapMessage(CNaviEngineControl* engine, CRGEvent* e) {
    if (!engine || !e) return;
    const int kind = e->GetRGEventKind();
    if (kind == RG_Event_SimpleMapShow || kind == RG_Event_HighlightShow) {
        _NE_OutMessage_t msg = Frame(NE_OutMessage_PanoramaMap);
        _NE_PanoramaMap_MessageContent_t& c = msg.content.panoramaMap;
        if (e->GetPanoMapInfo(c) != 1) return;
        if (!c.image.bytes || c.image.length == 0) {
            CNaviUtility::ReleasePanoImage(c.image);
            return;
        }
        c.lead = engine->m_panoMapShown ? 2 : 1;
        engine->m_panoMapShown = 1;
        AppendOutMessage(engine, msg);
    } else if (kind == RG_Event_HighlightHide && engine->m_panoMapShown) {
        _NE_OutMessage_t msg = Frame(NE_OutMessage_PanoramaMap);
        msg.content.panoramaMap.lead = 3;
        AppendOutMessage(engine, msg);
        engine->m_panoMapShown = 0;
    }
}

void CNaviEngineControl::GenerateHighLightPOIMessage(CNaviEngineControl* engine, CRGEvent* e) {
    if (!engine || !e) return;
    const int kind = e->GetRGEventKind();
    if (kind != RG_Event_HighlightShow && kind != RG_Event_HighlightHide) return;
    _NE_OutMessage_t msg = Frame(NE_OutMessage_HighlightPoi);
    msg.content.highlightPoi.updateType = kind == RG_Event_HighlightShow ? 1 : 2;
    e->GetHighLightPOIInfo(msg.content.highlightPoi.info);
    AppendOutMessage(engine, msg);
}

void CNaviEngineControl::GenerateDestRemainDistTimeMessage(CNaviEngineControl* engine, CRGEvent* e) {
    if (!engine || !e) return;
    const int kind = e->GetRGEventKind();
    if (kind < RG_Event_RemainShow || kind > RG_Event_RemainHide) return;
    _NE_OutMessage_t msg = Frame(NE_OutMessage_RemainDistTime);
    _NE_RemainDistTime_MessageContent_t& c = msg.content.remainDistTime;
    c.updateType = kind - RG_Event_RemainShow + 1;
    if (kind != RG_Event_RemainHide) e->GetRemainDistAndTime(c.remainDist, c.remainTime);
    AppendOutMessage(engine, msg);
}

void CNaviEngineControl::GenerateFacePoiMessage(CNaviEngineControl* engine, CRGEvent* e) {
    if (!engine || !e) return;
    const int kind = e->GetRGEventKind();
    if (kind != RG_Event_FacePoiShow && kind != RG_Event_FacePoiPassed) return;
    _NE_OutMessage_t msg = Frame(NE_OutMessage_FacePoi);
    e->GetFacePoiInfo(msg.content.facePoi);
    msg.content.facePoi.subType = kind == RG_Event_FacePoiShow ? 1 : 3;
    AppendOutMessage(engine, msg);
}

void CNaviEngineControl::GenerateNewFacePoiMessage(CNaviEngineControl* engine, _NE_Guide_Status_Enum,
                                                   const _NE_GPS_Result_t& fix, _Match_Result_t r) {
    if (!engine || fix.fix.pos.x == 0.0 || fix.fix.pos.y == 0.0 || !engine->m_route) return;
    if (engine->m_newFacePois.GetSize() == 0) {
        engine->GetPois(engine->m_newFacePois);
        engine->m_newFacePoiShown = 0;
        engine->m_newFacePoiIndex = -1;
        return;
    }
    const long long d = r.pos.routeDistance;
    for (int i = 0; i < engine->m_newFacePois.GetSize(); ++i) {
        const _NE_Poi_t& poi = engine->m_newFacePois[i];
        const long long start = poi.extra[2];
        const long long end = poi.extra[3];
        const bool shownOne = engine->m_newFacePoiShown && engine->m_newFacePoiIndex == i;
        if (start <= d && d < end && !shownOne) {
            PostNewFacePoiMessage(engine, static_cast<int>(d), 1, poi);
            engine->m_newFacePoiShown = 1;
            engine->m_newFacePoiIndex = i;
        } else if (d >= end && shownOne) {
            PostNewFacePoiMessage(engine, static_cast<int>(d), 0, poi);
            engine->m_newFacePoiShown = 0;
        }
    }
}

void CNaviEngineControl::PostNewFacePoiMessage(CNaviEngineControl* engine, int, int show, const _NE_Poi_t& poi) {
    if (!engine) return;
    _NE_OutMessage_t msg = Frame(NE_OutMessage_FacePoi);
    msg.content.facePoi.subType = show != 0 ? 1 : 3;
    static_assert(sizeof(msg.content.facePoi.facePoiWords) == sizeof(poi.shortText), "uid is the short text");
    std::memcpy(msg.content.facePoi.facePoiWords, poi.shortText, sizeof(poi.shortText));
    AppendOutMessage(engine, msg);
}

void CNaviEngineControl::GeneratePanoDataResultMessage(CNaviEngineControl* engine,
                                                       const _NE_RoutePanoData_Result_t& result) {
    if (!engine) return;
    _NE_OutMessage_t msg = Frame(NE_OutMessage_PanoDataResult);
    msg.content.panoDataResult = result;
    AppendOutMessage(engine, msg);
}

void CNaviEngineControl::GenerateSpeedUpdateMessage(CNaviEngineControl* engine,
                                                    const _NE_Speed_MessageContent_t& speed) {
    if (!engine) return;
    _NE_OutMessage_t msg = Frame(NE_OutMessage_CurrentSpeed);
    msg.content.speed = speed;
    AppendOutMessage(engine, msg);
}

}  // namespace walk_navi
