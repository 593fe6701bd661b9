#include "app/walk/guidance/map_match/walk_mapmatch.h"

#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_geomath.h"

namespace walk_navi {

namespace {
bool Lenient(int kind, float weight) { return kind == 1 && weight > 0.5f && weight <= 1.0f; }
}  // namespace

CMapMatch::CMapMatch() : m_history{} {}

void CMapMatch::Init(const CMMConfig* config) {
    m_config = config;
    m_initialFixes.RemoveAll();
    m_routeMatch.Init(config);
    m_arriveJudge.Init(config);
    m_historyCount = 0;
    m_last = _Match_Result_t{};
    m_yawJudge.Init(config);
}

int CMapMatch::SetRoute(CRoute* route) {
    m_route = route;
    m_routeMatch.SetRoute(route);
    m_arriveJudge.SetRoute(route);
    return 1;
}

void CMapMatch::SetNaviType(_NE_NaviType_Enum t) {
    m_naviType = t;
    m_yawJudge.SetNaviType(t);
    m_routeMatch.SetNaviType(t);
}

void CMapMatch::SupportIndoorNavi(int on) {
    m_routeMatch.SupportIndoorNavi(on);
    m_arriveJudge.SupportIndoorNavi(on);
}

int CMapMatch::FetchMatchResult(const _NE_GPS_Result_t& gps, _Match_Result_t& result) {
    int initial = m_initialFixes.GetSize();
    if (m_historyCount <= 4 && initial > 0) {
        int from = m_historyCount + initial - 4;
        if (from < 0) from = 0;
        for (int i = from; i < initial && m_historyCount <= 4; ++i) {
            _Match_Result_t scratch{};
            FetchMatchResultImp(m_initialFixes[i], scratch);
        }
        m_initialFixes.RemoveAll();
    }
    return FetchMatchResultImp(gps, result);
}

int CMapMatch::FetchMatchResultImp(const _NE_GPS_Result_t& gps, _Match_Result_t& result) {
    const CMMConfig& cfg = MMConfigOrDefault(m_config);
    if (!m_route || !m_route->IsValid() || (gps.fix.speed < cfg.m_minMatchSpeed && m_historyCount > 0)) {
        result = m_last;
        return 1;
    }
    result = _Match_Result_t{};
    std::memcpy(result.fixHead, gps.fix.head, sizeof gps.fix.head);
    result.fixHead[3] = static_cast<int>(gps.fix.tick);
    _Match_Pos_t& pos = result.pos;
    pos.tick = gps.fix.tick;
    pos.fixPos = gps.fix.pos;
    pos.speed = gps.fix.speed;
    pos.direction = gps.fix.course;
    pos.sourceWeight = gps.fix.sourceWeight;
    pos.sourceKind = gps.fix.sourceKind;
    pos.matchedPos = gps.fix.pos;
    pos.roadSpeed = gps.fix.speed;
    pos.roadDirection = gps.fix.course;
    result.status = m_last.status;
    result.arrival = m_last.arrival;
    if (m_last.arrival == 3) {
        result.status = 2;
        result.arrival = 3;
        return 1;
    }
    if (m_last.arrival == 1 || m_last.arrival == 2) {
        result.arrival = 0;
        m_routeMatch.ResetPreMatchPos();
    }
    m_routeMatch.FetchMatchResult(gps, pos);
    result.yawByHmm = 0;
    bool byHmm = false;
    if (m_naviType == NE_NaviType_Walk && m_yawByHmmSwitch == 1 &&
        m_yawJudge.FetchYawResultByHMM(m_history, m_historyCount, result, m_vdText) == 1) {
        byHmm = true;
        result.yawByHmm = 1;
        m_vdText = CVString();
    }
    if (!byHmm) m_yawJudge.FetchYawResult(m_history, m_historyCount, result);
    if (result.status == 4) m_route->SetOnceMatchOnRouteFlag(kOnceMatchedMark);
    if (m_route->GetOnceMatchOnRouteFlag() != kOnceMatchedMark) {
        _Route_ShapeID_t first{};
        _NE_Pos_t firstPos{};
        if (m_route->GetFirstShape(first, firstPos) == 1) pos.matchedPos = firstPos;
        pos.totalShapeIdx = 0;
    }
    m_arriveJudge.FetchArriveResult(gps, result);
    std::memcpy(pos.building, gps.fix.building, sizeof pos.building);
    std::memcpy(pos.floor, gps.fix.floor, sizeof pos.floor);
    PushHistoryMatchResult(result);
    m_last = result;
    return 1;
}

void CMapMatch::PushHistoryMatchResult(const _Match_Result_t& result) {
    if (m_historyCount >= kHistorySize) {
        std::memmove(static_cast<void*>(m_history), m_history + 1, sizeof m_history[0] * (kHistorySize - 1));
        m_historyCount = kHistorySize - 1;
    }
    m_history[m_historyCount++] = result;
}

bool CMapMatch::IsMatchFerryStatus(_Match_Result_t& result) {
    if (!m_route) return false;
    _Route_StepID_t sid{0, 0, result.pos.shapeId.legIdx, result.pos.shapeId.stepIdx, 0};
    const CRouteStep* cstep = nullptr;
    if (m_route->GetStepByID(sid, &cstep) != 1 || !cstep) return false;
    CRouteStep* step = const_cast<CRouteStep*>(cstep);
    _NE_Pos_t ferry{}, last{};
    if (step->GetFerryGcjPos(ferry) != 1 || step->GetLastShapePoint(last) != 1) return false;
    double r = MMConfigOrDefault(m_config).m_boatCrossRadius;
    if (CGeoMath::Geo_EarthDistance(ferry, last) <= r) {
        step->SetEnterFerryStatus(0);
        return false;
    }
    if (!step->IsEnterFerryStatus()) {
        if (CGeoMath::Geo_EarthDistance(result.pos.matchedPos, ferry) <= r) {
            step->SetEnterFerryStatus(1);
            return true;
        }
        return false;
    }
    if (CGeoMath::Geo_EarthDistance(result.pos.matchedPos, last) <= r) {
        step->SetEnterFerryStatus(0);
        return false;
    }
    return true;
}

bool CMapMatch::IsInCrossRange(const _Match_Result_t& result) const {
    long long d1 = result.pos.stepEndDistance;
    long long d = result.pos.routeDistance;
    if (d1 < d || d1 - d <= 30) return true;
    if (result.pos.crossFront) {
        long long end = static_cast<long long>(result.pos.linkDistance + result.pos.linkLength);
        return end - d >= 1 && end - d <= 25;
    }
    return false;
}

bool CMapMatch::IsFreeStatus(const _Match_Result_t& result) const {
    if (result.status != 4 || !IsInCrossRange(result)) return false;
    int threshold = 0;
    if (m_naviType == NE_NaviType_Walk) SelectWalkLocationIconFreeStatusThreshold(result.pos.roadWidth, threshold);
    else SelectCycleLocationIconFreeStatusThreshold(result.pos.roadWidth, threshold);
    if (Lenient(result.pos.sourceKind, result.pos.sourceWeight)) threshold *= 3;
    return result.pos.roadDistance > threshold;
}

void CMapMatch::SelectWalkLocationIconFreeStatusThreshold(float w, int& threshold) {
    if (w <= 4.0f) threshold = 20;
    else if (w > 3.0f && w < 6.0f) threshold = 25;
    else if (w > 5.0f && w < 10.0f) threshold = 30;
    else if (w > 9.0f && w < 16.0f) threshold = 35;
    else threshold = 30;
}

void CMapMatch::SelectCycleLocationIconFreeStatusThreshold(float w, int& threshold) {
    if (w <= 4.0f) threshold = 22;
    else if (w > 3.0f && w < 6.0f) threshold = 28;
    else if (w > 5.0f && w < 10.0f) threshold = 35;
    else if (w > 9.0f && w < 16.0f) threshold = 40;
    else threshold = 35;
}

void CMapMatch::TrackMatchOnRoute(int& onRoute) const {
    if (m_historyCount < 5) return;
    const _Match_Result_t& newest = m_history[m_historyCount - 1];
    for (int i = m_historyCount - 5; i < m_historyCount; ++i) {
        const _Match_Result_t& r = m_history[i];
        if (m_route && m_route->IsRoutePassed(_RouteID_t{r.pos.shapeId.routeKind, r.pos.shapeId.routeIdx})) return;
        if (r.status != 4 || r.pos.indoor != newest.pos.indoor || r.pos.roadDistance > 35.0f) return;
    }
    onRoute = 1;
}

}  // namespace walk_navi
