#include "app/walk/guidance/route_plan/src/walk_routeplan_indoor.h"

#include <cstring>

#include "app/walk/guidance/route_plan/src/walk_routeplan_owned.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {
namespace {

int CopyText(char* dst, int len, const char* src, int most) {
    if (!dst || len < 2) return 0;
    int n = len - 1 < most ? len - 1 : most;
    // strncpy semantics: stops at the text's end and zero-fills the rest of n bytes.
    int i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
    return 1;
}

}  // namespace

CIndoorStep& CIndoorStep::operator=(const CIndoorStep& o) {
    if (this == &o) return *this;
    m_stepId = o.m_stepId;
    m_pois.Copy(o.m_pois);
    m_shapePoints.Copy(o.m_shapePoints);
    m_addDist = o.m_addDist;
    m_startPos = o.m_startPos;
    m_endPos = o.m_endPos;
    m_distance = o.m_distance;
    m_duration = o.m_duration;
    std::memcpy(m_buildingId, o.m_buildingId, sizeof m_buildingId);
    std::memcpy(m_floorId, o.m_floorId, sizeof m_floorId);
    return *this;
}

int CIndoorStep::GetShapePointByIdx(unsigned i, _NE_Pos_t& pos) const {
    if (i >= static_cast<unsigned>(m_shapePoints.GetSize())) return 3;
    pos = m_shapePoints[static_cast<int>(i)];
    return 1;
}

int CIndoorStep::GetFirstPoint(_NE_Pos_t& pos) const {
    if (m_shapePoints.GetSize() == 0) return 2;
    pos = m_shapePoints[0];
    return 1;
}

int CIndoorStep::GetLastPoint(_NE_Pos_t& pos) const {
    if (m_shapePoints.GetSize() == 0) return 2;
    pos = m_shapePoints[m_shapePoints.GetSize() - 1];
    return 1;
}

int CIndoorStep::GetBuildingId(char* dst, int len) const { return CopyText(dst, len, m_buildingId, 31); }

int CIndoorStep::GetFloorId(char* dst, int len) const { return CopyText(dst, len, m_floorId, 7); }

CIndoorLeg::~CIndoorLeg() { DeleteAll(m_steps); }

CIndoorLeg& CIndoorLeg::operator=(const CIndoorLeg& o) {
    if (this == &o) return *this;
    m_addDist = o.m_addDist;
    m_legId = o.m_legId;
    m_startPos = o.m_startPos;
    m_endPos = o.m_endPos;
    m_distance = o.m_distance;
    m_duration = o.m_duration;
    return *this;
}

int CIndoorLeg::GetShapePointCount() const {
    int n = 0;
    for (int i = 0; i < m_steps.GetSize(); ++i) {
        if (m_steps[i]) n += m_steps[i]->GetShapePointCnt();
    }
    return n;
}

int CIndoorLeg::AddStep(CIndoorStep* step) { return AppendOwned(m_steps, step); }

CIndoorRoute::~CIndoorRoute() { DeleteAll(m_legs); }

CIndoorRoute& CIndoorRoute::operator=(const CIndoorRoute& o) {
    if (this == &o) return *this;
    m_passed = o.m_passed;
    m_routeId = o.m_routeId;
    m_order = o.m_order;
    m_distance = o.m_distance;
    m_duration = o.m_duration;
    m_optionTotal = o.m_optionTotal;
    m_optionType = o.m_optionType;
    return *this;
}

int CIndoorRoute::CopyDeep(const CIndoorRoute& o) {
    *this = o;
    for (int l = 0; l < o.m_legs.GetSize(); ++l) {
        const CIndoorLeg* from = o.m_legs[l];
        if (!from) continue;
        CIndoorLeg* leg = NNew<CIndoorLeg>(1, __FILE__, __LINE__);
        if (!leg) return 0;
        *leg = *from;
        for (int s = 0; s < from->GetStepSize(); ++s) {
            if (!from->m_steps[s]) continue;
            CIndoorStep* step = NNew<CIndoorStep>(1, __FILE__, __LINE__);
            if (!step) {
                NDelete(leg);
                return 0;
            }
            *step = *from->m_steps[s];
            step->m_type = from->m_steps[s]->m_type;
            if (!leg->AddStep(step)) {
                NDelete(leg);
                return 0;
            }
        }
        if (!AddLeg(leg)) return 0;
    }
    return 1;
}

CIndoorStep* CIndoorRoute::GetStepById(_Route_StepID_t id) const {
    const CIndoorLeg* leg = GetLeg(id.legIdx);
    return leg ? leg->GetStep(id.stepIdx) : nullptr;
}

int CIndoorRoute::IsValid() const {
    const CIndoorLeg* leg = GetLeg(0);
    const CIndoorStep* step = leg ? leg->GetStep(0) : nullptr;
    return step && step->GetShapePointCnt() > 0 ? 1 : 0;
}

int CIndoorRoute::RouteShapeIDIsValid(const _Route_ShapeID_t& id) const {
    const CIndoorLeg* leg = GetLeg(id.legIdx);
    return leg && leg->GetStep(id.stepIdx) ? 1 : 0;
}

int CIndoorRoute::GetFirstShape(_NE_Pos_t& pos) const {
    pos = _NE_Pos_t{};
    const CIndoorLeg* leg = GetLeg(0);
    const CIndoorStep* step = leg ? leg->GetStep(0) : nullptr;
    return step && step->GetFirstPoint(pos) == 1 ? 1 : 2;
}

int CIndoorRoute::GetLastShape(_NE_Pos_t& pos) const {
    pos = _NE_Pos_t{};
    const CIndoorLeg* leg = GetLeg(m_legs.GetSize() - 1);
    const CIndoorStep* step = leg ? leg->GetStep(leg->GetStepSize() - 1) : nullptr;
    return step && step->GetLastPoint(pos) == 1 ? 1 : 2;
}

int CIndoorRoute::GetRouteInfoItemByIdx(unsigned i, _RP_RouteInfoItem_t& item) const {
    std::memset(&item, 0, sizeof item);
    unsigned seen = 0;
    for (int l = 0; l < m_legs.GetSize(); ++l) {
        const CIndoorLeg* leg = m_legs[l];
        if (!leg) continue;
        unsigned steps = static_cast<unsigned>(leg->GetStepSize());
        if (i < seen + steps) {
            const CIndoorStep* step = leg->GetStep(static_cast<int>(i - seen));
            if (!step) return 2;
            item.addDist = static_cast<int>(step->m_addDist);
            item.length = static_cast<int>(step->m_distance);
            item.passTime = step->m_duration;
            return 1;
        }
        seen += steps;
    }
    return 2;
}

int CIndoorRoute::GetRouteInfoItemCnt(unsigned& n) const {
    n = 0;
    for (int i = 0; i < m_legs.GetSize(); ++i) {
        if (m_legs[i]) n += static_cast<unsigned>(m_legs[i]->GetStepSize());
    }
    return 1;
}

int CIndoorRoute::AddLeg(CIndoorLeg* leg) { return AppendOwned(m_legs, leg); }

}  // namespace walk_navi
