// The guidance control's information getters: the records its engine-message
// handlers keep, handed to the host.
#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/logic/src/guidance/walk_navi_guidance_control.h"

namespace walk_navi {

int CNaviGuidanceControl::GetSimpleMapInfo(_NE_SimpleMap_MessageContent_t& out) {
    std::memset(&out, 0, sizeof(out));
    CNLocked l(m_routeMutex);
    if (m_simpleMaps.IsEmpty()) return 3;
    out = m_simpleMaps.Front();
    m_simpleMaps.RemoveAt(0);
    // The corner decision of the fix pipeline reads the newest sign taken.
    if (out.simpleUpdateType == 1 || out.simpleUpdateType == 2) {
        m_corner.maneuverKind = out.maneuverKind;
        m_corner.paragraphLength = out.nParagraphLength;
        m_corner.remainDist = out.nRemainDist;
        m_corner.distance2GP = out.nDistance2GP;
        m_corner.uid = out.uid;
    }
    return 0;
}

int CNaviGuidanceControl::JustGetSimpleMapInfo(_NE_SimpleMap_MessageContent_t& out) {
    CNLocked l(m_routeMutex);
    if (m_simpleMaps.IsEmpty()) return 3;
    out = m_simpleMaps.Front();
    return 0;
}

int CNaviGuidanceControl::GetHighlightPOIInfo(_NE_HighLightPOI_Update_Type_Enum& type, _NE_HighlightPOIInfo_t& info) {
    CNLocked l(m_routeMutex);
    type = static_cast<_NE_HighLightPOI_Update_Type_Enum>(m_highlightType);
    info = m_highlight;
    return 0;
}

int CNaviGuidanceControl::GetRemainRouteInfo(_NE_RemainDistTime_MessageContent_t& out) {
    CNLocked l(m_routeMutex);
    out = m_remain;
    return 0;
}

int CNaviGuidanceControl::GetFacePoiInfo(_NE_FacePoi_MessageContent_t& out) {
    CNLocked l(m_routeMutex);
    out = m_facePoi;
    return 0;
}

int CNaviGuidanceControl::GetMatchRouteInfo(NE_MatchRoute_Info_t& out) {
    CNLocked l(m_routeMutex);
    out = m_matchRoute;
    return 0;
}

int CNaviGuidanceControl::GetRoutePlanResult(_NE_RoutePlan_Result_t& out) {
    CNLocked l(m_routeMutex);
    out = m_planResult;
    return 0;
}

int CNaviGuidanceControl::GetLastLocationInfo(NE_LastLocation_Info_t& out) {
    _NLG_GPS_Data last;
    {
        CNLocked l(m_fixMutex);
        last = m_lastLocation;
    }
    if (IsZero(last.longitude) && IsZero(last.latitude)) return -1;
    _NE_CurPosInfo_t pos{};
    if (m_engine) m_engine->GetCurPosInfo(pos);
    out.isPDR = last.locationType == kLocationTypePdr ? 1 : 0;
    out.x = last.longitude;
    out.y = last.latitude;
    out.xMm = pos.matchedPos.x;
    out.yMm = pos.matchedPos.y;
    coordtrans("gcj02ll", "zq09mc", out.x, out.y, out.x, out.y);
    coordtrans("gcj02ll", "zq09mc", out.xMm, out.yMm, out.xMm, out.yMm);
    return 0;
}

}  // namespace walk_navi
