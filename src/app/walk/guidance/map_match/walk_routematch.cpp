#include "app/walk/guidance/map_match/walk_routematch.h"

#include <cmath>
#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {

namespace {
constexpr double kRad = 0.01745329251994329;
constexpr double kNoScore = 10000.0;

bool SameShapeId(const _Route_ShapeID_t& a, const _Route_ShapeID_t& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

double SumEarth(const _NE_Pos_t* pts, int upTo) {
    double sum = 0.0;
    for (int k = 0; k < upTo; ++k) sum += CGeoMath::Geo_EarthDistance(pts[k], pts[k + 1]);
    return sum;
}
}  // namespace

double Geo_GetShapeStartOffsetInLink(const CRoute* route, const _Route_ShapeID_t& id) {
    if (!route || !route->IsValid() || !route->RouteShapeIDIsValid(id) || id.shapeIdx <= 0) return 0.0;
    CRouteLeg* leg = (*route)[id.legIdx];
    CRouteStep* step = leg ? (*leg)[static_cast<unsigned>(id.stepIdx)] : nullptr;
    CRPLink* link = step ? (*step)[static_cast<unsigned>(id.linkIdx)] : nullptr;
    if (!link || id.shapeIdx >= link->GetShapePointCnt()) return 0.0;
    return SumEarth(link->m_shapePoints.GetData(), id.shapeIdx);
}

double Geo_GetIndoorShapeStartOffsetInLink(const CIndoorRoute* route, const _Route_ShapeID_t& id) {
    if (!route || !route->IsValid() || !route->RouteShapeIDIsValid(id) || id.shapeIdx <= 0) return 0.0;
    CIndoorLeg* leg = route->GetLeg(id.legIdx);
    CIndoorStep* step = leg ? leg->GetStep(id.stepIdx) : nullptr;
    if (!step || id.shapeIdx >= step->GetShapePointCnt()) return 0.0;
    double sum = 0.0;
    _NE_Pos_t a{}, b{};
    for (int k = 0; k < id.shapeIdx; ++k) {
        step->GetShapePointByIdx(static_cast<unsigned>(k), a);
        step->GetShapePointByIdx(static_cast<unsigned>(k + 1), b);
        sum += CGeoMath::Geo_EarthDistance(a, b);
    }
    return sum;
}

CRouteMatch::CRouteMatch() {
    m_table = static_cast<_NE_Pos_t*>(NMalloc(kInitialTable * sizeof(_NE_Pos_t), __FILE__, __LINE__));
    m_tableCapacity = m_table ? kInitialTable : 0;
}

CRouteMatch::~CRouteMatch() { NFree(m_table); }

void CRouteMatch::Init(const CMMConfig* config) {
    if (config) m_config = *config;
    m_firstUseTick = 0;
    if (m_tableCapacity < kInitialTable) ResetMatchShapePointTable(kInitialTable);
    m_prevMatch = _Match_Pos_t{};
    m_prevIndoorMatch = _Match_Pos_t{};
    if (m_table) std::memset(static_cast<void*>(m_table), 0, m_tableCapacity * sizeof(_NE_Pos_t));
}

int CRouteMatch::SetRoute(const CRoute* route) {
    m_route = route;
    m_prevMatch = _Match_Pos_t{};
    m_prevIndoorMatch = _Match_Pos_t{};
    m_firstUseTick = 0;
    return 1;
}

int CRouteMatch::ResetPreMatchPos() {
    m_prevMatch = _Match_Pos_t{};
    m_prevIndoorMatch = _Match_Pos_t{};
    return 0;
}

bool CRouteMatch::GPSisIndoor(const _NE_GPS_Result_t& result) {
    return strnlen(result.fix.building, sizeof result.fix.building) >= 6 &&
           static_cast<signed char>(result.fix.floor[0]) > 32;
}

bool CRouteMatch::ResetMatchShapePointTable(unsigned n) {
    if (n == 0 || n > 0x1000000u) return false;
    void* fresh = NMalloc(n * sizeof(_NE_Pos_t), __FILE__, __LINE__);
    if (!fresh) return false;
    NFree(m_table);
    m_table = static_cast<_NE_Pos_t*>(fresh);
    m_tableCapacity = n;
    return true;
}

void CRouteMatch::CalcMatchLinkShapeAngle(int seg, unsigned n, const _NE_Pos_t* pts, double& angle) {
    if (n < 2 || seg < 0 || static_cast<unsigned>(seg) >= n || !pts) return;
    const _NE_Pos_t& from = pts[seg];
    for (unsigned k = static_cast<unsigned>(seg) + 1; k < n; ++k) {
        if (pts[k].x != from.x || pts[k].y != from.y) {
            angle = CGeoMath::Geo_VectorAngle(from, pts[k]);
            return;
        }
    }
    const _NE_Pos_t& last = pts[n - 1];
    for (int k = static_cast<int>(n) - 2; k >= 0; --k) {
        if (pts[k].x != last.x || pts[k].y != last.y) {
            angle = CGeoMath::Geo_VectorAngle(pts[k], last);
            return;
        }
    }
}

// Foot point, distance, segment and road direction of a shape.
void CRouteMatch::ProjectOnShape(const _NE_GPS_Result_t& result, const _NE_Pos_t* pts, unsigned n,
                                 _MM_MatchLink_Info_t& info) {
    const _NE_Pos_t& p = result.fix.pos;
    int seg = 0;
    double dist = 4294967295.0, along = 0.0, fromVertex = 0.0;  // no shape: never the best
    _NE_Pos_t foot = n ? pts[0] : _NE_Pos_t{};
    if (n > 0) CGeoMath::Geo_PointToPolylineDist(p, pts, static_cast<int>(n), foot, dist, seg, along, fromVertex);
    info.foot = foot;
    info.distance = dist;
    info.along = along;
    info.fromVertex = fromVertex;
    info.shapeId.shapeIdx = seg;
    double road = 0.0;
    CalcMatchLinkShapeAngle(seg, n, pts, road);
    info.roadDirection = road;
}

// Course and trajectory terms and the score of a projected candidate.
void CRouteMatch::ScoreCandidate(const _NE_GPS_Result_t& result, _MM_MatchLink_Info_t& info) const {
    info.courseDiff = 0.0;
    if (result.fix.course >= 0.0f) {
        info.courseDiff = CGeoMath::Geo_AngleDiff(info.roadDirection, result.fix.course);
        CGeoMath::Geo_RestrictAngle360(info.courseDiff);
    }
    double trajTerm = 0.0;
    info.trajectoryDiff = 0.0;
    if (m_trajectory.x > 0.00001 && m_trajectory.y > 0.00001) {
        info.trajectoryDiff =
            CGeoMath::Geo_AngleDiff(info.roadDirection, CGeoMath::Geo_VectorAngle(m_trajectory, result.fix.pos));
        CGeoMath::Geo_RestrictAngle360(info.trajectoryDiff);
        trajTerm = std::cos((180.0 - info.trajectoryDiff) * kRad) + 1.0;
    }
    info.score = (std::cos((180.0 - info.courseDiff) * kRad) + 1.0) * m_config.m_angleWeight +
                 (info.distance / m_config.m_distNormaliser) * m_config.m_distWeight +
                 trajTerm * m_config.m_trajectoryWeight;
}

int CRouteMatch::MatchLink(const _NE_GPS_Result_t& result, const CRPLink* link, _MM_MatchLink_Info_t& info) {
    if (!link) return 0;
    unsigned n = static_cast<unsigned>(link->GetShapePointCnt());
    if (n > m_tableCapacity && !ResetMatchShapePointTable(n)) return 0;
    if (n) std::memcpy(static_cast<void*>(m_table), link->m_shapePoints.GetData(), n * sizeof(_NE_Pos_t));
    info.linkLength = link->GetLength();
    info.linkDistance = link->GetAddDist();
    ProjectOnShape(result, m_table, n, info);
    float w = link->GetWidth();
    info.distance = info.distance > w * 0.5 ? info.distance - w * 0.5 : 0.0;
    info.roadWidth = w;
    _Route_LinkID_t lid{};
    link->GetLinkIDEx(lid);
    info.shapeId = _Route_ShapeID_t{lid.routeKind, lid.routeIdx, lid.legIdx, lid.stepIdx, lid.linkIdx,
                                    info.shapeId.shapeIdx, 0};
    info.shapeId.isLast = m_route ? m_route->RouteShapeIDIsLast(info.shapeId) : 0;
    // Progress against the previous outdoor match.
    double a = info.linkDistance + info.along;
    double prev = m_prevMatch.routeDistance;
    info.progress = a >= prev + 0.1 ? a - prev : 0.0;
    double dt = static_cast<unsigned>(result.fix.tick - m_prevMatch.tick) / 1000.0;
    info.progressSpeed = dt > 0.1 ? info.progress / dt : 0.0;
    info.tick = result.fix.tick;
    ScoreCandidate(result, info);
    if (result.fix.sourceKind == 1 && result.fix.sourceWeight > 0.5f && result.fix.sourceWeight <= 1.0f) {
        info.score *= 0.6;
    }
    return 1;
}

int CRouteMatch::MatchIndoorStep(const _NE_GPS_Result_t& result, CIndoorStep* step, _MM_MatchLink_Info_t& info) {
    if (!step) return 0;
    unsigned n = static_cast<unsigned>(step->GetShapePointCnt());
    if (n > m_tableCapacity && !ResetMatchShapePointTable(n)) return 0;
    for (unsigned k = 0; k < n; ++k) step->GetShapePointByIdx(k, m_table[k]);
    info.linkLength = step->GetDistance();
    ProjectOnShape(result, m_table, n, info);
    _Route_StepID_t sid{};
    step->GetStepIDEx(sid);
    info.shapeId = _Route_ShapeID_t{sid.routeKind, sid.routeIdx, sid.legIdx, sid.stepIdx, 0, info.shapeId.shapeIdx, 0};
    info.shapeId.isLast = m_route ? m_route->IndoorRouteShapeIDIsLast(info.shapeId) : 0;
    ScoreCandidate(result, info);
    return 1;
}

_NE_Rect_t CRouteMatch::GetGPSMBR(const _NE_GPS_Result_t& result, double r) {
    const _NE_Pos_t& p = result.fix.pos;
    return _NE_Rect_t{p.x - r, p.y + r, p.x + r, p.y - r};  // left, top, right, bottom
}

int CRouteMatch::GetMatchLinkSet(const _NE_GPS_Result_t& result, double r, CVArray<_MM_MatchLink_Info_t>& out) {
    out.RemoveAt(0, out.GetSize());
    if (!m_route) return 2;
    m_route->GetNextBatchLinkByGPSMBR(m_prevMatch.shapeId, GetGPSMBR(result, r), m_links);
    if (m_route->GetLegSize() > 1 && m_links.GetSize() > 1) {
        double p = m_prevMatch.routeDistance;
        for (int i = m_links.GetSize() - 1; i >= 0; --i) {
            const CRPLink* l = m_links[i];
            double d = 0.0;
            if (l->GetAddDist() > p) d = l->GetAddDist() - p;
            else if (l->GetAddDist() + l->GetLength() < p) d = p - (l->GetAddDist() + l->GetLength());
            if (static_cast<long long>(d) >= 36) m_links.RemoveAt(i);
        }
    }
    if (m_links.GetSize() == 0) {
        const CRPLink* first = nullptr;
        _Route_LinkID_t zero{};
        if (m_route->GetLinkByID(zero, &first) != 1 || !first) return 2;
        m_links.Add(const_cast<CRPLink*>(first));
    }
    for (int i = 0; i < m_links.GetSize(); ++i) {
        _MM_MatchLink_Info_t info{};
        if (MatchLink(result, m_links[i], info)) out.Add(info);
    }
    return 1;
}

int CRouteMatch::GetMatchIndoorStepSet(const _NE_GPS_Result_t& result, double, CVArray<_MM_MatchLink_Info_t>& out) {
    out.RemoveAt(0, out.GetSize());
    if (!m_route) return 2;
    m_route->GetNextBatchIndoorStepByGPS(m_prevIndoorMatch.shapeId, result, m_steps);
    for (int i = 0; i < m_steps.GetSize(); ++i) {
        _MM_MatchLink_Info_t info{};
        if (MatchIndoorStep(result, m_steps[i], info)) out.Add(info);
    }
    return 1;
}

int CRouteMatch::GetOptimalMatchLink(const CVArray<_MM_MatchLink_Info_t>& set, _MM_MatchLink_Info_t& best) {
    if (set.GetSize() == 0) return 0;
    int bestIdx = 0;
    double bestScore = kNoScore;
    for (int i = 0; i < set.GetSize(); ++i) {
        if (set[i].score < bestScore) {
            bestScore = set[i].score;
            bestIdx = i;
        }
    }
    best = set[bestIdx];
    return 1;
}

int CRouteMatch::RouteShapeIDCompare(const _Route_ShapeID_t& a, const _Route_ShapeID_t& b) {
    const int av[4] = {a.legIdx, a.stepIdx, a.linkIdx, a.shapeIdx};
    const int bv[4] = {b.legIdx, b.stepIdx, b.linkIdx, b.shapeIdx};
    for (int i = 0; i < 4; ++i) {
        if (av[i] > bv[i]) return 1;
        if (av[i] < bv[i]) return -1;
    }
    return 0;
}

void CRouteMatch::FillMatchPosInfo(const _MM_MatchLink_Info_t& info, const _NE_GPS_Result_t& result,
                                   _Match_Pos_t& pos) {
    pos.shapeId = info.shapeId;
    if (m_route) m_route->GetCurRouteTotalShapeIdx(pos.shapeId, pos.totalShapeIdx);
    const CRPLink* link = nullptr;
    _Route_LinkID_t lid{0, 0, info.shapeId.legIdx, info.shapeId.stepIdx, pos.indoor ? 0 : info.shapeId.linkIdx, 0};
    if (m_route && m_route->GetLinkByID(lid, &link) == 1 && link) {
        NE_CopyWideText(pos.roadName, 64, static_cast<const unsigned short*>(link->m_name));
        pos.unverifiedData = link->IsUnverifiedData();
        pos.crossFront = link->HasCrossFront();
        pos.linkDistance = link->GetAddDist();
    }
    pos.linkLength = info.linkLength;
    pos.roadDirection = static_cast<float>(info.roadDirection);
    pos.courseDiff = static_cast<float>(info.courseDiff);
    pos.roadDistance = static_cast<float>(info.distance);
    const CIndoorRoute* indoor = (pos.indoor && m_route) ? m_route->GetIndoorRoute(info.shapeId.routeIdx) : nullptr;
    pos.shapeStartOffset = pos.indoor ? Geo_GetIndoorShapeStartOffsetInLink(indoor, info.shapeId)
                                      : Geo_GetShapeStartOffsetInLink(m_route, info.shapeId);
    const _Match_Pos_t& prev = pos.indoor ? m_prevIndoorMatch : m_prevMatch;
    if (SameShapeId(pos.shapeId, prev.shapeId) && info.fromVertex <= prev.vertexOffset &&
        IsPointValid(prev.matchedPos)) {
        pos.matchedPos = prev.matchedPos;
        pos.vertexOffset = prev.vertexOffset;
    } else {
        pos.matchedPos = info.foot;
        pos.vertexOffset = static_cast<double>(static_cast<long long>(info.fromVertex));
    }
    if (!pos.indoor) {
        double d = (m_route ? m_route->GetLinkAddDist(pos.shapeId) : 0.0) + pos.shapeStartOffset + pos.vertexOffset;
        pos.routeDistance = d > 0.0 ? static_cast<unsigned>(d) : 0u;
    } else if (indoor) {
        _Route_StepID_t sid{info.shapeId.routeKind, info.shapeId.routeIdx, info.shapeId.legIdx, info.shapeId.stepIdx, 0};
        if (const CIndoorStep* step = indoor->GetStepById(sid)) {
            double d = step->GetAddDist() + pos.shapeStartOffset + pos.vertexOffset;
            pos.routeDistance = d > 0.0 ? static_cast<unsigned>(d) : 0u;
        }
    }
    pos.progress = pos.routeDistance > m_prevMatch.routeDistance ? pos.routeDistance - m_prevMatch.routeDistance : 0u;
    if (m_route) m_route->GetStepTurnKindAndAddDist(pos.shapeId, pos.turnKind, pos.stepEndDistance, pos.stepStartDistance);
    pos.tick = result.fix.tick;
    pos.fixPos = result.fix.pos;
    pos.speed = result.fix.speed;
    pos.direction = result.fix.course < 0.0f ? pos.roadDirection : result.fix.course;
    double along = pos.speed * std::cos(info.courseDiff * kRad);
    pos.roadSpeed = along > 0.0 ? static_cast<float>(along) : 0.0f;
    pos.score = info.score;
    pos.roadWidth = static_cast<float>(info.roadWidth);
}

void CRouteMatch::TakeBackPlace(const _Match_Pos_t& prev, _Match_Pos_t& pos, bool withProgress) {
    pos.shapeId = prev.shapeId;
    pos.matchedPos = prev.matchedPos;
    pos.roadSpeed = prev.roadSpeed;
    pos.roadDirection = prev.roadDirection;
    pos.totalShapeIdx = prev.totalShapeIdx;
    std::memcpy(pos.roadName, prev.roadName, sizeof pos.roadName);
    pos.routeDistance = prev.routeDistance;
    pos.linkLength = prev.linkLength;
    pos.shapeStartOffset = prev.shapeStartOffset;
    if (withProgress) pos.progress = prev.progress;
    pos.vertexOffset = prev.vertexOffset;
}

void CRouteMatch::UpdateTrajectory(const _NE_GPS_Result_t& result) {
    if (CGeoMath::Geo_DescartesDistance(result.fix.pos, m_trajectory) > 1.0) m_trajectory = result.fix.pos;
}

int CRouteMatch::FetchMatchResult(const _NE_GPS_Result_t& result, _Match_Pos_t& pos) {
    if (m_supportIndoor && GPSisIndoor(result)) return FetchMatchResultIndoor(result, pos);
    pos.indoor = 0;
    _MM_MatchLink_Info_t best{};
    GetMatchLinkSet(result, m_config.m_searchRadius, m_candidates);
    if (!GetOptimalMatchLink(m_candidates, best)) return 2;
    if (result.fix.manualMarker == kNE_ManualPositionMarker) best = m_candidates[0];
    FillMatchPosInfo(best, result, pos);
    int cmp = RouteShapeIDCompare(pos.shapeId, m_prevMatch.shapeId);
    if (cmp < 0 || (cmp == 0 && pos.vertexOffset < m_prevMatch.vertexOffset)) TakeBackPlace(m_prevMatch, pos, true);
    m_prevMatch = pos;
    UpdateTrajectory(result);
    return 1;
}

int CRouteMatch::FetchMatchResultIndoor(const _NE_GPS_Result_t& result, _Match_Pos_t& pos) {
    _MM_MatchLink_Info_t best{};
    GetMatchIndoorStepSet(result, m_config.m_searchRadius, m_candidates);
    if (!GetOptimalMatchLink(m_candidates, best)) return 2;
    pos.shapeId = best.shapeId;
    pos.indoor = 1;
    if (m_route) m_route->GetCurRouteTotalShapeIdx(pos.shapeId, pos.totalShapeIdx);
    FillMatchPosInfo(best, result, pos);
    int cmp = RouteShapeIDCompare(pos.shapeId, m_prevIndoorMatch.shapeId);
    if (cmp < 0 || (cmp == 0 && pos.vertexOffset < m_prevIndoorMatch.vertexOffset)) {
        TakeBackPlace(m_prevIndoorMatch, pos, false);
    }
    m_prevIndoorMatch = pos;
    UpdateTrajectory(result);
    return 1;
}

float CRouteMatch::GetdAddDistSpeedThreshold(int n) const {
    switch (m_naviType) {
        case NE_NaviType_Cycle: return static_cast<float>(n) * 4.16f;
        case NE_NaviType_EBike: return static_cast<float>(n) * 6.95f;
        default: return static_cast<float>(n) * 1.25f;
    }
}

bool CRouteMatch::IsUsedPrevOptimalMatchLink(const _MM_MatchLink_Info_t& cand, const _MM_MatchLink_Info_t& prev) {
    double h = prev.roadWidth * 0.5 > 3.0 ? prev.roadWidth * 0.5 : 3.0;
    if (!(cand.linkLength > h + cand.along)) return false;
    if (m_firstUseTick == 0) {
        m_firstUseTick = cand.tick;
        return true;
    }
    double dt = static_cast<double>((cand.tick - m_firstUseTick) / 1000u);
    if (!(dt > 0.1)) return false;
    return prev.progress / dt > GetdAddDistSpeedThreshold(4);
}

}  // namespace walk_navi
