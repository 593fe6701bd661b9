#include "app/walk/guidance/map_match/walk_arrivejudge.h"

#include "app/walk/guidance/route_plan/src/walk_routeplan_indoor.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {

namespace {
bool EndNode(const CRoute* route, _NE_Pos_t& pos) {
    if (!route) return false;
    pos = route->GetEndNode().pos;
    return IsPointValid(pos) != 0;
}

bool LastShape(const CRoute* route, _NE_Pos_t& pos) {
    _Route_ShapeID_t id{};
    return route && route->GetLastShape(id, pos) == 1;
}

double Earth(const _NE_Pos_t& a, const _NE_Pos_t& b) { return CGeoMath::Geo_EarthDistance(a, b); }
}  // namespace

CArriveJudge::CArriveJudge() { m_records.SetSize(0, 5); }

void CArriveJudge::Init(const CMMConfig* config) {
    m_config = config;
    m_records.RemoveAt(0, m_records.GetSize());
}

int CArriveJudge::SetRoute(CRoute* route) {
    m_route = route;
    m_records.RemoveAt(0, m_records.GetSize());
    return 1;
}

int CArriveJudge::SelectArriveThresholdValue(const _Match_Pos_t& pos) const {
    long long step = static_cast<long long>(pos.stepEndDistance) - static_cast<long long>(pos.stepStartDistance);
    return step > m_stepLengthLimit ? m_longStepRadius : m_shortStepRadius;
}

int CArriveJudge::CalcMyposToRouteLastPoint(const _Match_Pos_t& pos, const CRoute* route, double& out) {
    _NE_Pos_t last{};
    if (!LastShape(route, last)) return 2;
    out = Earth(pos.fixPos, last);
    return 1;
}

int CArriveJudge::CalcPrjposToRouteLastPoint(const _Match_Pos_t& pos, const CRoute* route, double& out) {
    _NE_Pos_t last{};
    if (!LastShape(route, last)) return 2;
    out = Earth(pos.matchedPos, last);
    return 1;
}

int CArriveJudge::CalcMyposToRouteEndNodeDist(const _Match_Pos_t& pos, const CRoute* route, double& out) {
    _NE_Pos_t last{}, end{};
    if (!LastShape(route, last) || !EndNode(route, end)) return 2;
    out = Earth(pos.fixPos, end);
    return 1;
}

int CArriveJudge::CalcJudgeArriveDistInfo(const _Match_Pos_t& pos, CRoute* route, JudgeArriveDistInfo& info) {
    JudgeArriveDistInfo r{};
    if (CalcMyposToRouteLastPoint(pos, route, r.fixToLastPoint) != 1 ||
        CalcMyposToRouteEndNodeDist(pos, route, r.fixToEndNode) != 1 ||
        CalcPrjposToRouteLastPoint(pos, route, r.matchToLastPoint) != 1) {
        return 2;
    }
    r.remaining = route->GetLength() - pos.routeDistance;
    r.tick = V_GetTickCountEx();
    info = r;
    return 1;
}

void CArriveJudge::RecordJudgeArriveDistInfo(JudgeArriveDistInfo& info) {
    if (m_records.GetSize() >= m_recordsKept) m_records.RemoveAt(0);
    m_records.Add(info);
}

bool CArriveJudge::JudgeArriveByArriveDistInfo(int radius) const {
    int near = 0;
    for (int i = 0; i < m_records.GetSize(); ++i) {
        if (m_records[i].remaining <= radius || m_records[i].fixToEndNode <= radius) ++near;
    }
    return near > 2;
}

bool CArriveJudge::Judged(const _Match_Result_t& result) const {
    return result.status == 1 || result.status == 4 ||
           (result.status == 2 && result.pos.score < MMConfigOrDefault(m_config).m_farawayThreshold);
}

int CArriveJudge::FetchArriveResult(const _NE_GPS_Result_t& gps, _Match_Result_t& result) {
    if (m_supportIndoor && result.pos.indoor) return FetchIndoorArriveResult(gps, result);
    if (result.arrival == 3) return 1;
    const _Route_ShapeID_t& sid = result.pos.shapeId;
    _Route_LinkID_t lid{0, 0, sid.legIdx, sid.stepIdx, sid.linkIdx, 0};
    if (!m_route || !m_route->IsValid() || !m_route->RouteLinkIDIsValid(lid)) return 2;
    const CRouteLeg* leg = (*m_route)[sid.legIdx];
    double left = m_route->GetLength() - result.pos.routeDistance;
    long long remaining = static_cast<long long>(left);
    bool lastStep = sid.legIdx == m_route->GetLegSize() - 1 && leg && sid.stepIdx == leg->GetStepSize() - 1;
    if (!lastStep && remaining > 8) {
        result.arrival = 0;
        return 1;
    }
    const CMMConfig& cfg = MMConfigOrDefault(m_config);
    _NE_Pos_t end{};
    bool hasEnd = EndNode(m_route, end);
    bool arrived = false;
    if (!Judged(result)) {
        arrived = hasEnd && Earth(result.pos.fixPos, end) <= cfg.m_endNodeRadius;
    } else {
        int r = SelectArriveThresholdValue(result.pos);
        _NE_Pos_t last{};
        bool hasLast = LastShape(m_route, last);
        double legLeft = (leg ? leg->GetAddDist() + leg->GetLength() : 0.0) - result.pos.routeDistance;
        JudgeArriveDistInfo info{};
        bool g = false;
        if (CalcJudgeArriveDistInfo(result.pos, m_route, info) == 1) {
            RecordJudgeArriveDistInfo(info);
            g = JudgeArriveByArriveDistInfo(r);
        }
        bool matchNear = hasEnd && Earth(result.pos.matchedPos, end) <= r;
        if (g) arrived = matchNear || legLeft <= m_legRemainder;
        else arrived = (matchNear && hasLast && Earth(last, end) <= r) || legLeft <= m_legRemainder;
    }
    if (arrived) result.arrival = m_route->IsFinalRoute() ? 3 : 1;
    return 1;
}

int CArriveJudge::FetchIndoorArriveResult(const _NE_GPS_Result_t&, _Match_Result_t& result) {
    if (!m_route) return 2;
    const _Route_ShapeID_t& sid = result.pos.shapeId;
    const CIndoorRoute* indoor = m_route->GetIndoorRoute(sid.routeIdx);
    const CIndoorLeg* leg = indoor ? indoor->GetLeg(sid.legIdx) : nullptr;
    if (!leg) return 2;
    if (sid.legIdx != indoor->GetLegSize() - 1 || sid.stepIdx != leg->GetStepSize() - 1) return 1;
    if (!Judged(result)) return 1;
    _NE_Pos_t last{};
    if (indoor->GetLastShape(last) != 1) return 1;
    bool arrived;
    if (Earth(result.pos.matchedPos, last) <= 6.0) {
        arrived = Earth(result.pos.fixPos, last) <= 9.0;
    } else {
        unsigned legLeft = leg->GetDistance() + leg->GetAddDist() - result.pos.routeDistance;
        arrived = legLeft < static_cast<unsigned>(MMConfigOrDefault(m_config).m_indoorLegRemainder);
    }
    if (arrived) result.arrival = m_route->IsFinalRoute(sid.routeIdx) ? 3 : 2;
    return 1;
}

}  // namespace walk_navi
