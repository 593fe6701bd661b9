// Queries of the engine: the route information of the current plan, the
// panorama request of an item, the POI panorama table, the current position
// and the pass-throughs to the owned components.
#include <cstring>

#include "app/walk/guidance/navi_control/walk_naviengine_control.h"
#include "app/walk/guidance/track_record/walk_track_record.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "vi/vos/VLog.h"

namespace walk_navi {

namespace {

// Route distance at which an item's panorama is looked for: its end less the
// look-back distance, not below 0.
unsigned LookBackDist(int end, int lookBack) { return end > lookBack ? static_cast<unsigned>(end - lookBack) : 0u; }

int ItemEnd(const _RP_RouteInfoItem_t& item) { return item.addDist + item.length; }

template <typename T>
T* CopyArray(const T* from, unsigned count) {
    if (!from || count == 0) return nullptr;
    // The allocator's size is 32 bits.
    if (count > 0x7FFFFFFFu / sizeof(T)) return nullptr;
    T* to = static_cast<T*>(NMalloc(static_cast<unsigned>(count * sizeof(T)), __FILE__, __LINE__));
    if (to) std::memcpy(to, from, count * sizeof(T));
    return to;
}

}  // namespace

// --- route information ---------------------------------------------------

void CNaviEngineGuidanceIF::ReleaseRouteInfo(_NE_RouteInfo_t& info) {
    info.wayNodes.RemoveAll();
    NFree(info.shapePoints);
    info.shapePoints = nullptr;
    info.shapePointCount = 0;
    NFree(info.items);
    info.items = nullptr;
    info.itemCount = 0;
}

namespace {

void ClearRouteInfo(_NE_RouteInfo_t& info) {
    CNaviEngineGuidanceIF::ReleaseRouteInfo(info);
    info.distance = 0;
    info.time = 0;
    info.serverTime.Empty();
    info.firstStepShapeCount = 0;
}

}  // namespace

int CNaviEngineControl::BuildRouteInfo(CNaviEngineControl* engine, CRoute* route, const _NE_RoutePlan_Result_t& result,
                                       _NE_RouteInfo_t& info) {
    ClearRouteInfo(info);
    if (!engine || !route || !route->IsValid()) return 2;
    if (result.rerouteFlag == 0) route->GetRoutePlanServerTime(engine->m_serverTime);
    info.serverTime = engine->m_serverTime;
    info.wayNodes.Copy(route->GetWayNodes());
    unsigned shapeCount = 0;
    if (route->GetShapePoints(shapeCount, &info.shapePoints) == 1) info.shapePointCount = shapeCount;

    unsigned n = 0;
    route->GetRouteInfoItemCnt(n);
    if (n == 0) return 2;
    if (n > 0x7FFFFFFFu / sizeof(_NE_RouteInfoItem_t)) return 5;
    info.items = static_cast<_NE_RouteInfoItem_t*>(NMalloc(n * sizeof(_NE_RouteInfoItem_t), __FILE__, __LINE__));
    if (!info.items) return 5;
    std::memset(info.items, 0, n * sizeof(_NE_RouteInfoItem_t));

    CNaviUtility::AdjustDist(static_cast<int>(route->GetLength()), &info.distance);
    CNaviUtility::AdjustTime(static_cast<int>(route->GetPassTime()), &info.time);

    const int lookBack = engine->m_neConfig.m_panorama.routeInfoPanoDist;
    unsigned filled = 0;
    for (unsigned i = 0; i < n; ++i) {
        _RP_RouteInfoItem_t item;
        if (route->GetRouteInfoItemByIdx(i, item) != 1) continue;
        if (item.guideType != 1 && item.guideType != 2) continue;
        _NE_RouteInfoItem_t& out = info.items[filled++];
        if (item.guideType == 1) {
            _NE_Maneuver_Kind_Enum kind = NE_Maneuver_None;
            const _RP_Turn_Kind_Enum turn = static_cast<_RP_Turn_Kind_Enum>(item.turnKind);
            const _RP_Walk_Kind_Enum walk = static_cast<_RP_Walk_Kind_Enum>(item.walkKind);
            CNaviUtility::ChangeGuideCode(turn, walk, item.isRing, kind);
            out.maneuverKind = kind;
        } else {
            out.maneuverKind = 1;
        }
        NE_CopyWideText(out.roadName, 64, item.roadName);
        out.length = item.length;
        out.passTime = static_cast<int>(item.passTime);
        out.pos = item.pos;
        out.shapeIdx = item.shapeIdx;
        out.startAngle = item.startAngle;
        out.mbr = item.mbr;
        const CRPLink* link = nullptr;
        if (route->GetLinkByAddDist(LookBackDist(ItemEnd(item), lookBack), &link) == 1 && link)
            out.hasPanorama = link->ExistPanoroma() ? 1 : 0;
        if (!route->IsValid()) return 2;
    }
    info.itemCount = filled;
    info.firstStepShapeCount = route->GetFirstStepShapeCounts();
    return 1;
}

int CNaviEngineControl::CloneRouteInfo(const _NE_RouteInfo_t& from, _NE_RouteInfo_t& to) {
    to.wayNodes.RemoveAll();
    to.distance = from.distance;
    to.time = from.time;
    to.shapePointCount = from.shapePointCount;
    to.itemCount = from.itemCount;
    to.firstStepShapeCount = from.firstStepShapeCount;
    to.serverTime = from.serverTime;
    to.wayNodes.Copy(from.wayNodes);
    // An empty array is no failure: its block stays null.
    to.shapePoints = CopyArray(from.shapePoints, from.shapePointCount);
    to.items = CopyArray(from.items, from.itemCount);
    if (!from.shapePoints) to.shapePointCount = 0;
    if (!from.items) to.itemCount = 0;
    const bool shapesFailed = to.shapePointCount != 0 && !to.shapePoints;
    const bool itemsFailed = to.itemCount != 0 && !to.items;
    if (shapesFailed || itemsFailed) {
        if (shapesFailed) to.shapePointCount = 0;
        if (itemsFailed) to.itemCount = 0;
        return 5;
    }
    return 1;
}

int CNaviEngineControl::GetRouteInfo(_NE_RoutePlan_Mode_Enum, _NE_RouteInfo_t& out) {
    if (m_stopped.load()) return 2;
    CNLocked lock(m_routeInfoMutex);
    return CloneRouteInfo(m_routeInfo, out);
}

int CNaviEngineControl::SetRouteInfo(CNaviEngineControl* engine, CRoute* route, const _NE_RoutePlan_Result_t& result) {
    CNLocked lock(engine->m_routeInfoMutex);
    return BuildRouteInfo(engine, route, result, engine->m_routeInfo);
}

int CNaviEngineControl::GetRouteInfoItemPano(unsigned index, _NE_PanoramaRequestData_t& request) {
    if (m_stopped.load()) return 2;
    unsigned query = 0;
    unsigned endAngle = 0;
    int r = 2;
    {
        CNLocked lock(m_routeInfoMutex);
        CRoute* route = m_route;
        if (!route || !route->IsValid() || index >= m_routeInfo.itemCount || !m_routeInfo.items ||
            !m_routeInfo.items[index].hasPanorama)
            return 2;
        // The stored table holds the items of guide types 1 and 2 only: find
        // the plan's item the index stands for, and the plan's item before it.
        _RP_RouteInfoItem_t item{};
        _RP_RouteInfoItem_t prev{};
        unsigned count = 0;
        route->GetRouteInfoItemCnt(count);
        unsigned seen = 0;
        bool found = false;
        _RP_RouteInfoItem_t last{};
        for (unsigned i = 0; i < count && !found; ++i) {
            _RP_RouteInfoItem_t it;
            if (route->GetRouteInfoItemByIdx(i, it) != 1) continue;
            if (it.guideType == 1 || it.guideType == 2) {
                if (seen == index) {
                    item = it;
                    prev = last;
                    found = true;
                }
                ++seen;
            }
            last = it;
        }
        if (!found) return 2;
        const int lookBack = m_neConfig.m_panorama.routeInfoPanoDist;
        query = LookBackDist(ItemEnd(item), lookBack);
        if (index > 0) {
            const int prevEnd = ItemEnd(prev);
            if (prevEnd > 0 && static_cast<unsigned>(prevEnd) > query) query = static_cast<unsigned>(prevEnd);
        }
        endAngle = item.endAngle;
        // Still under the lock: the engine thread switches the panorama
        // data's route under it, and frees a route only after switching.
        std::memset(&request, 0, sizeof request);
        r = m_panoramaData.GetPanoIDData(query, request.panoId, sizeof request.panoId);
    }
    request.panoId[sizeof request.panoId - 1] = 0;
    request.endAngle = static_cast<float>(endAngle);
    request.pitch = m_neConfig.m_guide.m_panoPitch;
    request.fov = m_neConfig.m_guide.m_panoFov;
    if (r == 1) return 1;
    return r == 7 ? 3 : 2;
}

int CNaviEngineControl::GetPOIPanoramaPosInfoTable(unsigned& count, _NE_POIPanoramaPosInfo_t* table) {
    if (m_stopped.load()) return 2;
    const unsigned capacity = count;
    if (table && capacity) std::memset(table, 0, capacity * sizeof(_NE_POIPanoramaPosInfo_t));
    count = 0;
    CNLocked lock(m_routeInfoMutex);
    const CRoute* route = m_route;
    if (!route || !route->IsValid()) return 2;
    int result = 1;
    for (int l = 0; l < route->GetLegSize(); ++l) {
        const CRouteLeg* leg = (*route)[l];
        if (!leg) return 2;
        for (int s = 0; s < leg->GetStepSize(); ++s) {
            const CRouteStep* step = leg->GetStep(static_cast<unsigned>(s));
            if (!step) return 2;
            for (int g = 0; g < step->GetGuideSize(); ++g) {
                const CGuideInfo* guide = step->GetGuideInfoByIdx(static_cast<unsigned>(g));
                if (!guide) return 2;
                const _RP_GuideInfo_t& info = guide->GetGuideInfo();
                if (!(info.kind & 0x1u)) continue;
                if (table && count >= capacity) {
                    result = 2;
                    break;
                }
                if (table) {
                    _NE_POIPanoramaPosInfo_t& e = table[count];
                    e.pos = info.poi.pos;
                    e.bearing = CGeoMath::Geo_VectorAngle(info.poi.pos, info.poi.projPos);
                    NE_CopyWideText(e.name, 32, info.poi.name);
                }
                ++count;
            }
        }
    }
    return result;
}

int CNaviEngineControl::GetCurPanoramaRoute(const _NE_Pos_t& pos, unsigned range, _NE_PanoramaRoute_t& out) {
    int r = 2;
    {
        CNLocked lock(m_routeInfoMutex);
        r = m_panoramaData.GetPanoRouteData(pos, range, out);
    }
    if (r == 1) return 1;
    return r == 7 ? 3 : 2;
}

int CNaviEngineControl::ReleasePanoramaRoute(_NE_PanoramaRoute_t& route) {
    const bool had = route.points != nullptr;
    walk_navi::ReleasePanoramaRoute(route);
    route.points = nullptr;
    route.count = 0;
    return had ? 1 : 2;
}

// --- current position ----------------------------------------------------

int CNaviEngineControl::GetCurPosInfo(_NE_CurPosInfo_t& info) {
    if (m_stopped.load()) return 2;
    CNLocked lock(m_curPosMutex);
    info = m_curPosInfo;
    return 1;
}

int CNaviEngineControl::GetChangedFloorInfo(_NE_FloorInfo_t& info) {
    CNLocked lock(m_routeInfoMutex);
    info = m_changedFloor;
    return 1;
}

int CNaviEngineControl::GetCurCorrectDirection(int& direction) {
    CNLocked lock(m_curPosMutex);
    direction = m_correctDirection;
    return 1;
}

void CNaviEngineControl::SetLastLocation(CNaviEngineControl* engine, const _NE_GPS_Result_t& fix,
                                         const _Match_Result_t& match) {
    CNLocked lock(engine->m_curPosMutex);
    engine->m_lastFix = fix;
    engine->m_lastMatch = match;
}

void CNaviEngineControl::SetCorrectDirection(CNaviEngineControl* engine, int direction, int target,
                                             const _NE_Pos_t& targetPos) {
    CNLocked lock(engine->m_curPosMutex);
    engine->m_correctDirection = direction;
    engine->m_directionTarget = target;
    engine->m_directionTargetPos = targetPos;
}

void CNaviEngineControl::SetCurrentRoute(CNaviEngineControl* engine, CRoute* route) {
    CNLocked lock(engine->m_routeInfoMutex);
    engine->m_route = route;
}

void CNaviEngineControl::SetPanoramaRoute(CNaviEngineControl* engine, CRoute* route) {
    CNLocked lock(engine->m_routeInfoMutex);
    engine->m_panoramaData.SetRouteResult(route);
}

int CNaviEngineControl::JudgeNeedUseMatchShapeAngle(int flag, const _Match_Result_t& r) {
    return flag == 0 && r.status == 4 && r.pos.progress != 0 ? 1 : 0;
}

// --- plain values and pass-throughs ----------------------------------------

int CNaviEngineControl::GetNaviType() { return m_naviType.load(); }
int CNaviEngineControl::GetNaviMode() { return m_naviMode.load(); }
int CNaviEngineControl::GetNaviScene() { return m_naviScene.load(); }
int CNaviEngineControl::IsSupportIndoorNavi() { return m_supportIndoor.load(); }
int CNaviEngineControl::IsRecordGPSTrack() { return m_stopped.load() ? 0 : m_neConfig.m_geoLocation.m_reserved; }
int CNaviEngineControl::IsMatchRoad() { return m_stopped.load() ? 0 : m_matchRoad.load(); }

int CNaviEngineControl::IsCanSetStartPos() {
    if (m_stopped.load()) return 0;
    CNLocked lock(m_curPosMutex);
    return m_lastFix.fixState == 0 ? 1 : 0;
}

int CNaviEngineControl::GetNaviStatus(_NE_Guide_Status_t* status) {
    if (!status) return 2;
    status->browseStatus = m_browseStatus;
    status->paused = m_guidePaused.load();
    _NE_Guide_Status_Enum s = NE_GuideStatus_None;
    _NE_Guide_SubStatus_Enum sub = NE_GuideSubStatus_None;
    const int r = m_routeGuide.GetNaviStatus(s, sub);
    status->status = s;
    status->subStatus = sub;
    return r;
}

int CNaviEngineControl::GetLocateMode(_NE_Locate_Mode_Enum& mode) { return m_geoLocation.GetLocateMode(mode); }

int CNaviEngineControl::GetNaviLayerRefreshInterval(unsigned& ms) {
    m_geoLocation.GetLocationInterval(ms);
    return 1;
}

int CNaviEngineControl::GetCalcMode(_NE_RoutePlan_Mode_Enum& mode) {
    if (m_stopped.load()) return 2;
    m_routePlan.GetCalcMode(mode);
    return 1;
}

int CNaviEngineControl::GetOrigNode(_NE_RouteNode_t& node) {
    if (m_stopped.load()) return 2;
    return m_routePlan.GetOrigNode(node) == 1 ? 1 : 2;
}

int CNaviEngineControl::GetDestNode(_NE_RouteNode_t& node) {
    if (m_stopped.load()) return 2;
    return m_routePlan.GetDestNode(node) == 1 ? 1 : 2;
}

int CNaviEngineControl::GetSessionid(CVString& id) {
    if (m_stopped.load()) return 2;
    return m_routePlan.GetSessionid(id) == 1 ? 1 : 2;
}

int CNaviEngineControl::GetRouteStartNode(_NE_RouteNode_t& node) {
    if (m_stopped.load()) return 2;
    const _NE_RouteNode_t* n = m_routePlan.GetRouteStartNode();
    if (!n) return 2;
    node = *n;
    return 1;
}

int CNaviEngineControl::GetRouteEndNode(_NE_RouteNode_t& node) {
    if (m_stopped.load()) return 2;
    const _NE_RouteNode_t* n = m_routePlan.GetRouteEndNode();
    if (!n) return 2;
    node = *n;
    return 1;
}

int CNaviEngineControl::GetWayPoints(const CVArray<_NE_RouteNode_t>** out) {
    if (m_stopped.load() || !out) return 2;
    CNLocked lock(m_routeInfoMutex);
    if (!m_route || !m_route->IsValid()) return 2;
    *out = &m_route->GetWayNodes();
    return 1;
}

namespace {

int PlannerAnswer(int r) {
    if (r == 1) return 1;
    return r == 5 ? 6 : 2;
}

}  // namespace

int CNaviEngineControl::GetProtobufResult(int kind, void** out, int& length) {
    if (m_stopped.load()) return 2;
    return PlannerAnswer(m_routePlan.GetProtobufResult(kind, out, length));
}

int CNaviEngineControl::GetRouteDataBuffer(unsigned& length, char* buffer) {
    if (m_stopped.load()) return 2;
    return PlannerAnswer(m_routePlan.GetRouteDataBuffer(length, buffer));
}

int CNaviEngineControl::GetTrafficFacilities(CVArray<_NE_TrafficFacilities>& out) {
    m_routePlan.GetTrafficFacilities(out);
    return 1;
}

int CNaviEngineControl::GetConnectedPois(CVArray<_NE_ConnectedPoi_t>& out) {
    m_routePlan.GetConnectedPois(out);
    return 1;
}

int CNaviEngineControl::GetPois(CVArray<_NE_Poi_t>& out) {
    m_routePlan.GetPois(out);
    return 1;
}

int CNaviEngineControl::GetIndoorPoi(CVString& building, CVString& floor, CVArray<_NE_IndoorPoi_t>& out) {
    m_routePlan.GetIndoorPoi(building, floor, out);
    return 1;
}

int CNaviEngineControl::GetIndoorAllPoi(CVArray<_NE_IndoorPoi_t>& out) {
    m_routePlan.GetIndoorAllPoi(out);
    return 1;
}

int CNaviEngineControl::GetIndoorPointIndexByFloor(CVString building, CVString floor, _RouteID_t& id, int& start,
                                                   int& end) {
    m_routePlan.GetIndoorPointIndexByFloor(building, floor, id, start, end);
    return 1;
}

int CNaviEngineControl::IsRoutePassed(_RouteID_t id) {
    CNLocked lock(m_routeInfoMutex);
    return m_route ? m_route->IsRoutePassed(id) : 0;
}

int CNaviEngineControl::GetFirstStepShapeCounts() {
    CNLocked lock(m_routeInfoMutex);
    return m_route ? m_route->GetFirstStepShapeCounts() : 0;
}

int CNaviEngineControl::GetRouteDataOfGCJ(CVArray<_NE_Pos_t>& out) {
    CNLocked lock(m_routeInfoMutex);
    if (!m_route) return 0;
    m_route->GetRouteShapePointsOfGCJ(out);
    return 1;
}

int CNaviEngineControl::GetRouteStepOrgPos(CVArray<CVArray<double>>& out) {
    if (m_stopped.load()) return 2;
    CNLocked lock(m_routeInfoMutex);
    if (!m_route) return 2;
    out.RemoveAll();
    m_route->GetStepOrgPos(out);
    return 1;
}

int CNaviEngineControl::PositionNearbyRoute(const _NE_Pos_t& pos, unsigned radius) {
    CNLocked lock(m_routeInfoMutex);
    return m_route ? m_route->HaveLinkInRect(pos, radius) : 0;
}

int CNaviEngineControl::PositionNearbyRouteUseCurrentCacheLinkId(const _NE_Pos_t& pos, unsigned radius) {
    _Match_Result_t match{};
    m_routeGuide.GetMapMatchResult(match);
    CNLocked lock(m_routeInfoMutex);
    return m_route ? m_route->HaveLinkInRect(match.pos.shapeId, pos, radius) : 0;
}

int CNaviEngineControl::GetParagraph(_NE_Paragraph_t& paragraph, int index, int offset) {
    return m_routeGuide.GetParagraphAction(paragraph, index, offset) == 1 ? 1 : 2;
}

int CNaviEngineControl::GetFirstParagraph(_NE_Paragraph_t& paragraph) {
    return m_routeGuide.GetFirstParagraphAction(paragraph) == 1 ? 1 : 2;
}

int CNaviEngineControl::GetParagraphShapeIndex(int index, int offset, _NE_ParagraphShapeIndex_t& out) {
    return m_routeGuide.GetParagraphShapeIndex(index, offset, out) == 1 ? 1 : 2;
}

int CNaviEngineControl::GetParagraphShapePoints(CVArray<_NE_Pos_t>& points, int& insertDirect, int index, int offset) {
    return m_routeGuide.GetParagraphShapePoints(points, insertDirect, index, offset) == 1 ? 1 : 2;
}

int CNaviEngineControl::GetLastParagraphSignActionID(int& id) {
    return m_routeGuide.GetLastParagraphSignActionID(id) == 1 ? 1 : 2;
}

int CNaviEngineControl::GetOutdoorLastParagraphSignActionID(int& id) {
    return m_routeGuide.GetOutdoorLastParagraphSignActionID(id) == 1 ? 1 : 2;
}

int CNaviEngineControl::GetIndoorLastParagraphSignActionID(int& id, const _RouteID_t& routeId) {
    return m_routeGuide.GetIndoorLastParagraphSignActionID(id, routeId) == 1 ? 1 : 2;
}

int CNaviEngineControl::GetFootMarkData(_NE_FootMarkResult_t& out) { return m_walkCount.GetFootMarkData(out); }
int CNaviEngineControl::GetWalkDist() { return static_cast<int>(m_walkCount.GetNaviDist()); }

int CNaviEngineControl::GetTravelData(_NE_TravelData_t& out) {
    {
        CNLocked lock(m_routeInfoMutex);
        if (m_route) out.routeDist = static_cast<int>(m_route->GetLength());
    }
    return m_walkCount.GetTravelData(out);
}

int CNaviEngineControl::IsTrackRecordValid() { return m_trackRecord ? m_trackRecord->IsTrackRecordValid() : 0; }

int CNaviEngineControl::GetUploadRecordParamBundle(CVBundle& out) {
    if (!m_trackRecord) return 0;
    return m_trackRecord->GetUploadParamBundle(out);
}

}  // namespace walk_navi
