// CRoute's shape, link, AR-stretch, summary-item and indoor queries.
#include <cstring>

#include "app/walk/guidance/route_plan/src/walk_routeplan_result.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {
namespace {

// A zeroed block of count records for the caller (NFree); null when count
// is 0, too large or memory is short.
template <class T>
T* NewCallerBlock(unsigned count) {
    if (count == 0 || count > 0xFFFFFFFFu / sizeof(T)) return nullptr;
    return static_cast<T*>(NMalloc(static_cast<unsigned>(count * sizeof(T)), __FILE__, __LINE__));
}

_NE_Rect_t SquareAround(const _NE_Pos_t& pos, unsigned radius) {
    double d = radius / 100000.0;
    return _NE_Rect_t{pos.x - d, pos.y + d, pos.x + d, pos.y - d};
}

int StepPointCount(const CIndoorStep* step) { return step ? step->GetShapePointCnt() : 0; }

// Calls f(legIdx, stepIdx, step) for every step in route order until f answers false.
template <class F>
void ForEachStep(const CRoute& r, F f) {
    for (int l = 0; l < r.GetLegSize(); ++l) {
        const CRouteLeg* leg = r[l];
        for (int s = 0; leg && s < leg->GetStepSize(); ++s) {
            const CRouteStep* step = leg->GetStep(static_cast<unsigned>(s));
            if (step && !f(l, s, step)) return;
        }
    }
}

// Calls f(legIdx, stepIdx, linkIdx, link) for every link in route order (a
// missing link as null) until f answers false.
template <class F>
void ForEachLink(const CRoute& r, F f) {
    ForEachStep(r, [&](int l, int s, const CRouteStep* step) {
        for (int k = 0; k < step->GetLinkCount(); ++k) {
            if (!f(l, s, k, step->GetLink(static_cast<unsigned>(k)))) return false;
        }
        return true;
    });
}

// Calls f(step) for every step of an indoor route in order until f answers false.
template <class F>
void ForEachIndoorStep(const CIndoorRoute* indoor, F f) {
    for (int l = 0; indoor && l < indoor->GetLegSize(); ++l) {
        const CIndoorLeg* leg = indoor->GetLeg(l);
        for (int s = 0; leg && s < leg->GetStepSize(); ++s) {
            CIndoorStep* step = leg->GetStep(s);
            if (step && !f(step)) return;
        }
    }
}

}  // namespace

const CRPLink* CRoute::LinkOf(int leg, int step, int link) const {
    const CRouteLeg* l = (*this)[leg];
    const CRouteStep* s = l && step >= 0 ? l->GetStep(static_cast<unsigned>(step)) : nullptr;
    return s && link >= 0 ? s->GetLink(static_cast<unsigned>(link)) : nullptr;
}

// --- Shape ids ---

int CRoute::RouteShapeIDIsValid(const _Route_ShapeID_t& id) const {
    const CRPLink* link = LinkOf(id.legIdx, id.stepIdx, id.linkIdx);
    return link && id.shapeIdx >= 0 && id.shapeIdx < link->GetShapePointCnt() ? 1 : 0;
}

int CRoute::RouteShapeIDIsLast(const _Route_ShapeID_t& id) const {
    if (!RouteShapeIDIsValid(id)) return 0;
    _Route_LinkID_t link{0, 0, id.legIdx, id.stepIdx, id.linkIdx, 0};
    if (!RouteLinkIDIsLast(link)) return 0;
    return id.shapeIdx == LinkOf(id.legIdx, id.stepIdx, id.linkIdx)->GetShapePointCnt() - 1 ? 1 : 0;
}

int CRoute::RouteShapeIDAdd1(_Route_ShapeID_t& id) const {
    if (!RouteShapeIDIsValid(id)) return 3;
    const CRouteLeg* leg = m_legs[id.legIdx];
    const CRouteStep* step = leg->GetStep(static_cast<unsigned>(id.stepIdx));
    if (++id.shapeIdx >= step->GetLink(static_cast<unsigned>(id.linkIdx))->GetShapePointCnt()) {
        id.shapeIdx = 0;
        if (++id.linkIdx >= step->GetLinkCount()) {
            id.linkIdx = 0;
            if (++id.stepIdx >= leg->GetStepSize()) {
                id.stepIdx = 0;
                if (++id.legIdx >= m_legs.GetSize()) {
                    id.legIdx = id.stepIdx = id.linkIdx = id.shapeIdx = -1;
                    return 3;
                }
            }
        }
    }
    if (!RouteShapeIDIsValid(id)) return 3;
    id.isLast = RouteShapeIDIsLast(id);
    return 1;
}

int CRoute::RouteShapeIDAddN(_Route_ShapeID_t& id, unsigned n) const {
    for (unsigned i = 0; i < n && !id.isLast; ++i) RouteShapeIDAdd1(id);
    return 1;
}

int CRoute::GetShapeByIdx(const _Route_ShapeID_t& id, _NE_Pos_t& pos) const {
    if (!RouteShapeIDIsValid(id)) return 3;
    pos = LinkOf(id.legIdx, id.stepIdx, id.linkIdx)->m_shapePoints[id.shapeIdx];
    return 1;
}

int CRoute::GetNextShape(_Route_ShapeID_t& id, _NE_Pos_t& pos) const {
    int rc = RouteShapeIDAdd1(id);
    if (rc == 1) GetShapeByIdx(id, pos);
    return rc;
}

int CRoute::GetFirstShape(_Route_ShapeID_t& id, _NE_Pos_t& pos) const {
    std::memset(&id, 0, sizeof id);
    if (GetShapeByIdx(id, pos) != 1) return 6;
    id.isLast = RouteShapeIDIsLast(id);
    return 1;
}

int CRoute::GetLastShape(_Route_ShapeID_t& id, _NE_Pos_t& pos) const {
    int l = m_legs.GetSize() - 1;
    const CRouteLeg* leg = (*this)[l];
    int s = leg ? leg->GetStepSize() - 1 : -1;
    const CRouteStep* step = leg && s >= 0 ? leg->GetStep(static_cast<unsigned>(s)) : nullptr;
    int k = step ? step->GetLinkCount() - 1 : -1;
    const CRPLink* link = step && k >= 0 ? step->GetLink(static_cast<unsigned>(k)) : nullptr;
    if (!link || link->GetShapePointCnt() == 0) return 2;
    id.legIdx = l;
    id.stepIdx = s;
    id.linkIdx = k;
    id.shapeIdx = link->GetShapePointCnt() - 1;
    id.isLast = 1;
    pos = link->m_shapePoints[id.shapeIdx];
    return 1;
}

int CRoute::GetNextBatchShape(const _Route_ShapeID_t& id, unsigned& count, _NE_Pos_t* out) const {
    if (!RouteShapeIDIsValid(id) || !out) return 3;
    unsigned capacity = count;
    std::memset(out, 0, sizeof(_NE_Pos_t) * capacity);
    _Route_ShapeID_t cur = id;
    unsigned n = 0;
    int rc = 1;
    while (n < capacity) {
        GetShapeByIdx(cur, out[n++]);
        if (RouteShapeIDIsLast(cur)) {
            rc = 7;
            break;
        }
        if (RouteShapeIDAdd1(cur) != 1) break;
    }
    count = n;
    return rc;
}

void CRoute::GetLinkShapeNodes(const _Route_ShapeID_t& id, CVArray<_NE_Pos_t>& out) const {
    if (!RouteShapeIDIsValid(id)) return;
    const CRPLink* link = LinkOf(id.legIdx, id.stepIdx, id.linkIdx);
    for (int i = id.shapeIdx; i < link->GetShapePointCnt(); ++i) out.Add(link->m_shapePoints[i]);
}

int CRoute::GetNextBatchShapeByDist(const _Route_ShapeID_t& id, double dist, CVArray<_NE_Pos_t>& out) const {
    if (!RouteShapeIDIsValid(id)) return 3;
    if (id.isLast) return 7;
    GetLinkShapeNodes(id, out);
    _Route_LinkID_t link{0, 0, id.legIdx, id.stepIdx, id.linkIdx, 0};
    double sum = 0.0;
    while (RouteLinkIDAdd1(link) == 1) {
        const CRPLink* next = LinkOf(link.legIdx, link.stepIdx, link.linkIdx);
        for (int i = 0; i < next->GetShapePointCnt(); ++i) out.Add(next->m_shapePoints[i]);
        sum += next->GetLength();
        if (sum >= dist) break;
    }
    return out.GetSize() == 0 ? 2 : 1;
}

double CRoute::GetLinkAddDist(const _Route_ShapeID_t& id) const {
    const CRPLink* link = LinkOf(id.legIdx, id.stepIdx, id.linkIdx);
    return link ? link->GetAddDist() : 0.0;
}

void CRoute::GetStepTurnKindAndAddDist(const _Route_ShapeID_t& id, _RP_Turn_Kind_Enum& turnKind, unsigned& endDist,
                                       unsigned& startDist) const {
    if (!RouteShapeIDIsValid(id)) return;
    const CRouteStep* step = m_legs[id.legIdx]->GetStep(static_cast<unsigned>(id.stepIdx));
    turnKind = static_cast<_RP_Turn_Kind_Enum>(step->GetTurnKind());
    endDist = static_cast<unsigned>(step->GetAddDist() + step->GetLength());
    startDist = static_cast<unsigned>(step->GetAddDist());
}

// --- Total indices ---

int CRoute::CalcStepShapePointCount(const CRouteStep* step) {
    if (!step) return 0;
    int n = 0;
    for (int k = 0; k < step->GetLinkCount(); ++k) {
        const CRPLink* link = step->GetLink(static_cast<unsigned>(k));
        if (link) n += link->GetShapePointCnt();
    }
    return n;
}

int CRoute::CalcLegShapePointCount(const CRouteLeg* leg) {
    if (!leg) return 0;
    int n = 0;
    for (int s = 0; s < leg->GetStepSize(); ++s) n += CalcStepShapePointCount(leg->GetStep(static_cast<unsigned>(s)));
    return n;
}

int CRoute::GetShapeCount(int& n) const {
    n = 0;
    for (int l = 0; l < m_legs.GetSize(); ++l) n += CalcLegShapePointCount(m_legs[l]);
    return 1;
}

int CRoute::GetOutDoorTotalShapeIdx(const _Route_ShapeID_t& id, int& idx) const {
    if (!RouteShapeIDIsValid(id)) return 3;
    int n = 0;
    for (int l = 0; l < id.legIdx; ++l) n += CalcLegShapePointCount(m_legs[l]);
    const CRouteLeg* leg = m_legs[id.legIdx];
    for (int s = 0; s < id.stepIdx; ++s) n += CalcStepShapePointCount(leg->GetStep(static_cast<unsigned>(s)));
    const CRouteStep* step = leg->GetStep(static_cast<unsigned>(id.stepIdx));
    for (int k = 0; k < id.linkIdx; ++k) {
        const CRPLink* link = step->GetLink(static_cast<unsigned>(k));
        if (link) n += link->GetShapePointCnt();
    }
    idx = n + id.shapeIdx;
    return 1;
}

int CRoute::GetCurRouteTotalShapeIdx(const _Route_ShapeID_t& id, int& idx) const {
    return id.routeKind == 1 ? GetIndoorTotalShapeIdx(id, idx) : GetOutDoorTotalShapeIdx(id, idx);
}

int CRoute::GetShapeIdByShapeIdx(int idx, _Route_ShapeID_t& id) const {
    if (idx < 0) return 0;
    int rest = idx;
    for (int l = 0; l < m_legs.GetSize(); ++l) {
        const CRouteLeg* leg = m_legs[l];
        int legCount = CalcLegShapePointCount(leg);
        if (rest >= legCount) {
            rest -= legCount;
            continue;
        }
        for (int s = 0; s < leg->GetStepSize(); ++s) {
            const CRouteStep* step = leg->GetStep(static_cast<unsigned>(s));
            int stepCount = CalcStepShapePointCount(step);
            if (rest >= stepCount) {
                rest -= stepCount;
                continue;
            }
            for (int k = 0; k < step->GetLinkCount(); ++k) {
                const CRPLink* link = step->GetLink(static_cast<unsigned>(k));
                int linkCount = link ? link->GetShapePointCnt() : 0;
                if (rest >= linkCount) {
                    rest -= linkCount;
                    continue;
                }
                id.legIdx = l;
                id.stepIdx = s;
                id.linkIdx = k;
                id.shapeIdx = rest;
                return 1;
            }
        }
    }
    return 0;
}

int CRoute::GetTotalStepIdx(const _Route_ShapeID_t& id, int& n) const {
    if (!RouteShapeIDIsValid(id)) return 3;
    int steps = 0;
    for (int l = 0; l < id.legIdx; ++l) steps += m_legs[l] ? m_legs[l]->GetStepSize() : 0;
    n = steps + id.stepIdx;
    return 1;
}

int CRoute::GetLinkPointIndex(const _Route_LinkID_t& id, unsigned& idx) const {
    if (m_legs.GetSize() == 0) {
        idx = 0;
        return 1;
    }
    const CRouteLeg* leg = (*this)[id.legIdx];
    const CRouteStep* step = leg && id.stepIdx >= 0 ? leg->GetStep(static_cast<unsigned>(id.stepIdx)) : nullptr;
    if (!step || !LinkOf(id.legIdx, id.stepIdx, id.linkIdx)) return 0;
    int n = 0;
    for (int l = 0; l < id.legIdx; ++l) n += CalcLegShapePointCount(m_legs[l]);
    for (int s = 0; s < id.stepIdx; ++s) n += CalcStepShapePointCount(leg->GetStep(static_cast<unsigned>(s)));
    for (int k = 0; k < id.linkIdx; ++k) n += step->GetLink(static_cast<unsigned>(k))->GetShapePointCnt();
    idx = static_cast<unsigned>(n);
    return 1;
}

int CRoute::CalcStepShapePointIndex(int legIdx, int stepIdx, int& first, int& last) const {
    int before = 0;
    for (int l = 0; l < m_legs.GetSize(); ++l) {
        const CRouteLeg* leg = m_legs[l];
        if (!leg) return 0;
        for (int s = 0; s < leg->GetStepSize(); ++s) {
            const CRouteStep* step = leg->GetStep(static_cast<unsigned>(s));
            if (!step) return 0;
            int count = CalcStepShapePointCount(step);
            if (leg->m_legId.legIdx == legIdx && step->m_stepId.stepIdx == stepIdx) {
                first = before + 1;
                last = first + count;
                return 1;
            }
            before += count;
        }
    }
    return 1;
}

// --- Point arrays ---

int CRoute::GetShapePoints(unsigned& count, _NE_Pos_t** out) {
    m_dataSeparation.RemoveAll();
    if (!out) return 0;
    int total = 0;
    GetShapeCount(total);
    _NE_Pos_t* block = NewCallerBlock<_NE_Pos_t>(static_cast<unsigned>(total));
    if (!block) return 0;
    int at = 0;
    bool prevUnverified = false;
    ForEachLink(*this, [&](int, int, int, const CRPLink* link) {
        if (!link) return true;
        int n = link->GetShapePointCnt();
        if (!link->IsUnverifiedData()) {
            for (int i = 0; i < n; ++i) block[at + i] = link->m_shapePoints[i];
            prevUnverified = false;
        } else {
            for (int i = 0; i < n; ++i) link->GetShowShapePointByIdx(static_cast<unsigned>(i), block[at + i]);
            int last = m_dataSeparation.GetSize() - 1;
            if (prevUnverified && last >= 0) {
                m_dataSeparation[last].endIdx += n;
            } else {
                m_dataSeparation.Add(_NE_Route_DataSeparation_t{at, at + n - 1, 2});
            }
            prevUnverified = true;
        }
        at += n;
        return true;
    });
    count = static_cast<unsigned>(total);
    *out = block;
    return 1;
}

int CRoute::GetArShapePoints(unsigned& count, _NE_Pos_t** out) const {
    if (!out) return 0;
    int total = 0;
    GetShapeCount(total);
    _NE_Pos_t* block = NewCallerBlock<_NE_Pos_t>(static_cast<unsigned>(total));
    if (!block) return 0;
    CVArray<_NE_Pos_t> all;
    GetRouteShapePointsOfGCJ(all);
    std::memcpy(block, all.GetData(), sizeof(_NE_Pos_t) * static_cast<size_t>(all.GetSize()));
    count = static_cast<unsigned>(total);
    *out = block;
    return 1;
}

int CRoute::GetUnverifiedDataSeparationTable(unsigned& count, _NE_Route_DataSeparation_t** out) const {
    unsigned n = static_cast<unsigned>(m_dataSeparation.GetSize());
    if (n == 0) {
        count = 0;
        return 0;
    }
    if (!out) return 0;
    _NE_Route_DataSeparation_t* block = NewCallerBlock<_NE_Route_DataSeparation_t>(n);
    if (!block) return 0;
    std::memcpy(block, m_dataSeparation.GetData(), sizeof(_NE_Route_DataSeparation_t) * n);
    count = n;
    *out = block;
    return 1;
}

void CRoute::GetRouteShapePointsOfGCJ(CVArray<_NE_Pos_t>& out) const {
    ForEachLink(*this, [&](int, int, int, const CRPLink* link) {
        for (int i = 0; link && i < link->GetShapePointCnt(); ++i) out.Add(link->m_shapePoints[i]);
        return true;
    });
}

void CRoute::GetStepShapePoints(int legIdx, int stepIdx, CVArray<_NE_Pos_t>& out) const {
    const CRouteLeg* leg = (*this)[legIdx];
    const CRouteStep* step = leg && stepIdx >= 0 ? leg->GetStep(static_cast<unsigned>(stepIdx)) : nullptr;
    for (int k = 0; step && k < step->GetLinkCount(); ++k) {
        const CRPLink* link = step->GetLink(static_cast<unsigned>(k));
        for (int i = 0; link && i < link->GetShapePointCnt(); ++i) {
            _NE_Pos_t p = link->m_shapePoints[i];
            CoordSysChange_LL2MC100Ex(p);
            out.Add(p);
        }
    }
}

void CRoute::GetStepOrgPos(CVArray<CVArray<double>>& out) const {
    ForEachStep(*this, [&](int, int, const CRouteStep* step) {
        out.Add(step->m_orgPos);
        return true;
    });
}

// --- Links by distance and area ---

int CRoute::GetLinkIDByAddDist(unsigned dist, _Route_LinkID_t& id) const {
    std::memset(&id, 0, sizeof id);
    int found = 0;
    ForEachLink(*this, [&](int l, int s, int k, const CRPLink* link) {
        if (!link || link->GetAddDist() > dist || dist >= link->GetAddDist() + link->GetLength()) return true;
        id = _Route_LinkID_t{0, 0, l, s, k, 0};
        id.isLast = RouteLinkIDIsLast(id);
        found = 1;
        return false;
    });
    return found;
}

int CRoute::GetLinkByAddDist(unsigned dist, const CRPLink** link) const {
    _Route_LinkID_t id;
    if (!GetLinkIDByAddDist(dist, id)) return 0;
    if (link) *link = LinkOf(id.legIdx, id.stepIdx, id.linkIdx);
    return 1;
}

int CRoute::GetLinkByAddDistAndDist(unsigned dist, unsigned back, unsigned ahead, CVArray<CRPLink*>& links) const {
    links.RemoveAll();
    _Route_LinkID_t id;
    if (!GetLinkIDByAddDist(back > dist ? 0 : dist - back, id)) return 2;
    links.Add(const_cast<CRPLink*>(LinkOf(id.legIdx, id.stepIdx, id.linkIdx)));
    double want = static_cast<double>(back) + ahead;
    double sum = 0.0;
    while (want > 0 && sum < want && RouteLinkIDAdd1(id) == 1) {
        const CRPLink* link = LinkOf(id.legIdx, id.stepIdx, id.linkIdx);
        links.Add(const_cast<CRPLink*>(link));
        sum += link->GetLength();
    }
    return links.GetSize() > 0 ? 1 : 0;
}

int CRoute::GetNextBatchLinkByGPSMBR(const _Route_ShapeID_t& from, const _NE_Rect_t& rect,
                                     CVArray<CRPLink*>& links) const {
    links.RemoveAt(0, links.GetSize());
    _Route_LinkID_t id{0, 0, from.legIdx, from.stepIdx, from.linkIdx, 0};
    if (!RouteLinkIDIsValid(id)) return 1;
    bool inRun = false;
    do {
        CRPLink* link = const_cast<CRPLink*>(LinkOf(id.legIdx, id.stepIdx, id.linkIdx));
        if (CGeoMath::Geo_IsRectIntersect(link->GetMBR(), rect)) {
            links.Add(link);
            inRun = true;
        } else if (inRun) {
            break;
        }
    } while (RouteLinkIDAdd1(id) == 1);
    return 1;
}

int CRoute::GetLinkByRect(const _NE_Pos_t& pos, unsigned radius, CVArray<CRPLink*>& links) const {
    _Route_ShapeID_t first{};
    GetNextBatchLinkByGPSMBR(first, SquareAround(pos, radius), links);
    return links.GetSize() > 0 ? 1 : 0;
}

int CRoute::HaveLinkInRect(_Route_ShapeID_t from, const _NE_Pos_t& pos, unsigned radius) const {
    _NE_Rect_t rect = SquareAround(pos, radius);
    _Route_LinkID_t id{0, 0, from.legIdx, from.stepIdx, from.linkIdx, 0};
    if (!RouteLinkIDIsValid(id)) return 0;
    do {
        if (CGeoMath::Geo_IsRectIntersect(LinkOf(id.legIdx, id.stepIdx, id.linkIdx)->GetMBR(), rect)) return 1;
    } while (RouteLinkIDAdd1(id) == 1);
    return 0;
}

int CRoute::HaveLinkInRect(const _NE_Pos_t& pos, unsigned radius) const {
    return HaveLinkInRect(_Route_ShapeID_t{}, pos, radius);
}

int CRoute::GetLastNearCrossPosAndTime(unsigned dist, _NE_Pos_t& pos, unsigned& time) const {
    time = 0;
    double limit = static_cast<double>(dist) + 100.0;
    bool pointless = false;
    ForEachLink(*this, [&](int, int, int, const CRPLink* link) {
        if (!link || link->GetAddDist() + link->GetLength() > limit) return false;
        if (!link->EndNodeIsCross()) return true;
        int n = link->GetShapePointCnt();
        if (n == 0) {
            pointless = true;
            return false;
        }
        unsigned arrived = 0;
        link->GetCrossArriveTime(arrived);
        if (time == 0 || arrived > time) {
            time = arrived;
            pos = link->m_shapePoints[n - 1];
        }
        return true;
    });
    if (pointless) return 0;
    if (time != 0) return 1;
    pos = m_startNode.pos;
    time = m_buildTick;
    return 1;
}

// --- AR stretch ---

int CRoute::GetArRouteStartShapeIdx(const _Route_ShapeID_t& id, int& idx) const {
    if (id.routeKind == 1) {
        unsigned start = 0;
        int rc = GetIndoorStepShapeStartIndexByID(
            _Route_StepID_t{id.routeKind, id.routeIdx, id.legIdx, id.stepIdx, 0}, start);
        if (rc == 1) idx = static_cast<int>(start);
        return rc;
    }
    if (id.routeKind != 0) return 0;
    _Route_StepID_t step{0, 0, id.legIdx, id.stepIdx, 0};
    if (!RouteStepIDIsValid(step)) return 2;
    unsigned start = 0;
    if (GetLinkPointIndex(_Route_LinkID_t{0, 0, id.legIdx, id.stepIdx, 0, 0}, start) != 1) return 2;
    idx = static_cast<int>(start);
    return 1;
}

int CRoute::GetArRouteEndShapeIdxAndShapeID(_Route_ShapeID_t id, int& idx, _Route_ShapeID_t& endId) const {
    if (!RouteShapeIDIsValid(id)) return 3;
    const CRouteLeg* leg = m_legs[id.legIdx];
    _Route_ShapeID_t end = id;
    if (id.stepIdx < leg->GetStepSize() - 1) {
        end.stepIdx = id.stepIdx + 1;
    } else if (id.legIdx < m_legs.GetSize() - 1) {
        end.legIdx = id.legIdx + 1;
        end.stepIdx = 0;
    }
    if (end.legIdx != id.legIdx || end.stepIdx != id.stepIdx) {
        const CRouteLeg* endLeg = (*this)[end.legIdx];
        const CRouteStep* step = endLeg ? endLeg->GetStep(static_cast<unsigned>(end.stepIdx)) : nullptr;
        const CRPLink* link = step && step->GetLinkCount() > 0 ? step->GetLink(static_cast<unsigned>(step->GetLinkCount() - 1))
                                                              : nullptr;
        if (!link || link->GetShapePointCnt() == 0) return 0;
        end.linkIdx = step->GetLinkCount() - 1;
        end.shapeIdx = link->GetShapePointCnt() - 1;
        end.isLast = RouteShapeIDIsLast(end);
        if (GetCurRouteTotalShapeIdx(end, idx) != 1) return 0;
    } else {
        int total = 0;
        GetShapeCount(total);
        end.isLast = 1;
        idx = total - 1;
    }
    endId = end;
    return 1;
}

int CRoute::GetArRouteEndShapeIdx(const _Route_ShapeID_t& id, int& idx) const {
    if (id.routeKind == 1) {
        GetIndoorStepShapeEndIndexByID(_Route_StepID_t{id.routeKind, id.routeIdx, id.legIdx, id.stepIdx, 0}, idx);
        return 0;
    }
    if (id.routeKind != 0) return 0;
    _Route_ShapeID_t end{};
    int rc = GetArRouteEndShapeIdxAndShapeID(id, idx, end);
    if (rc != 1 || end.isLast) return rc;
    const CRouteStep* step = nullptr;
    if (GetStepByID(_Route_StepID_t{0, 0, end.legIdx, end.stepIdx, 0}, &step) == 1 && step->GetLength() <= 30.0) {
        _Route_ShapeID_t further{};
        rc = GetArRouteEndShapeIdxAndShapeID(end, idx, further);
    }
    return rc;
}

// --- Route info items ---

int CRoute::GetRouteInfoItemCnt(unsigned& n) const {
    n = 0;
    for (int l = 0; l < m_legs.GetSize(); ++l) n += m_legs[l] ? static_cast<unsigned>(m_legs[l]->GetStepSize()) : 0;
    return 1;
}

int CRoute::FillRouteInfoItem(const CRouteStep* step, const CRouteStep* prev, int prevLeg, int prevStep,
                              int prevBefore, _RP_RouteInfoItem_t& item) const {
    std::memset(&item, 0, sizeof item);
    if (!step) return 2;
    item.addDist = static_cast<int>(step->GetAddDist());
    item.length = static_cast<int>(step->GetLength());
    item.passTime = step->GetPassTime();
    item.startAngle = step->GetStartAngle();
    item.endAngle = step->GetEndAngle();
    _NE_Pos_t lt{step->m_mbr.left, step->m_mbr.top};
    _NE_Pos_t rb{step->m_mbr.right, step->m_mbr.bottom};
    CoordSysChange_LL2MCEx(lt);
    CoordSysChange_LL2MCEx(rb);
    item.mbr = _NE_Rect_t{lt.x, lt.y, rb.x, rb.y};
    if (prev) {
        const CGuideInfo* cross = prev->GetCrossGuide();
        if (!cross) return 2;
        const _RP_GuideInfo_t& g = cross->GetGuideInfo();
        item.guideType = g.guideType;
        item.turnKind = g.turnKind;
        item.walkKind = g.walkKind;
        item.isRing = g.isRing;
        const CRPLink* link = g.linkIdx >= 0 ? prev->GetLink(static_cast<unsigned>(g.linkIdx)) : nullptr;
        if (!link || link->GetShapePointCnt() == 0) return 2;
        _Route_ShapeID_t at{0, 0, prevLeg, prevStep, g.linkIdx, link->GetShapePointCnt() - 1, 0};
        item.pos = link->m_shapePoints[at.shapeIdx];
        // As GetOutDoorTotalShapeIdx: the points of the steps before prev, of
        // its links before the guide's, and the index in the link.
        if (!RouteShapeIDIsValid(at)) return 2;
        int inStep = 0;
        for (int k = 0; k < g.linkIdx; ++k) {
            const CRPLink* before = prev->GetLink(static_cast<unsigned>(k));
            if (before) inStep += before->GetShapePointCnt();
        }
        item.shapeIdx = prevBefore + inStep + at.shapeIdx;
    } else {
        item.guideType = 2;
        item.turnKind = 1;
        item.pos = m_startNode.pos;
        item.shapeIdx = 0;
    }
    const CRPLink* first = step->GetLink(0);
    if (step->GetStepSpathStatus() == 0 && first) {
        // At most 63 units, never half a surrogate pair.
        int len = first->m_name.GetLength();
        const unsigned short* text = first->m_name.GetCStr();
        int n = len < 63 ? len : 63;
        if (n == 63 && len > 63 && text[62] >= 0xD800 && text[62] <= 0xDBFF) n = 62;
        for (int c = 0; c < n; ++c) item.roadName[c] = text[c];
    }
    return 1;
}

int CRoute::GetRouteInfoItemByIdx(unsigned i, _RP_RouteInfoItem_t& item) const {
    std::memset(&item, 0, sizeof item);
    const CRouteStep* prev = nullptr;
    int prevLeg = -1, prevStep = -1;
    int before = 0, prevBefore = 0;  // shape points of the steps before the current one, before prev
    unsigned seen = 0;
    for (int l = 0; l < m_legs.GetSize(); ++l) {
        const CRouteLeg* leg = m_legs[l];
        for (int s = 0; leg && s < leg->GetStepSize(); ++s, ++seen) {
            const CRouteStep* step = leg->GetStep(static_cast<unsigned>(s));
            if (seen < i) {
                prev = step;
                prevLeg = l;
                prevStep = s;
                prevBefore = before;
                before += CalcStepShapePointCount(step);
                continue;
            }
            return FillRouteInfoItem(step, prev, prevLeg, prevStep, prevBefore, item);
        }
    }
    return 2;
}

int CRoute::GetRouteInfoItems(CVArray<_RP_RouteInfoItem_t>& out) const {
    out.RemoveAll();
    const CRouteStep* prev = nullptr;
    int prevLeg = -1, prevStep = -1;
    int before = 0, prevBefore = 0;
    for (int l = 0; l < m_legs.GetSize(); ++l) {
        const CRouteLeg* leg = m_legs[l];
        for (int s = 0; leg && s < leg->GetStepSize(); ++s) {
            const CRouteStep* step = leg->GetStep(static_cast<unsigned>(s));
            _RP_RouteInfoItem_t item;
            if (FillRouteInfoItem(step, prev, prevLeg, prevStep, prevBefore, item) == 1 && out.Add(item) < 0) {
                out.RemoveAll();
                return 3;
            }
            prev = step;
            prevLeg = l;
            prevStep = s;
            prevBefore = before;
            before += CalcStepShapePointCount(step);
        }
    }
    return 1;
}

// --- Indoor ---

int CRoute::IndoorRouteStepIDIsValid(const _Route_StepID_t& id) const {
    const CIndoorRoute* indoor = GetIndoorRoute(0);
    const CIndoorLeg* leg = indoor ? indoor->GetLeg(id.legIdx) : nullptr;
    return leg && id.stepIdx >= 0 && id.stepIdx < leg->GetStepSize() ? 1 : 0;
}

int CRoute::GetIndoorStepByID(const _Route_StepID_t& id, const CIndoorStep** out) const {
    if (!IndoorRouteStepIDIsValid(id)) return 2;
    if (out) *out = GetIndoorRoute(0)->GetLeg(id.legIdx)->GetStep(id.stepIdx);
    return 1;
}

int CRoute::IndoorRouteShapeIDIsValid(const _Route_ShapeID_t& id) const {
    if (id.legIdx < 0 || id.stepIdx < 0 || id.shapeIdx < 0) return 0;
    const CIndoorRoute* indoor = GetIndoorRoute(0);
    const CIndoorLeg* leg = indoor ? indoor->GetLeg(id.legIdx) : nullptr;
    const CIndoorStep* step = leg ? leg->GetStep(id.stepIdx) : nullptr;
    return step && id.shapeIdx < step->GetShapePointCnt() ? 1 : 0;
}

int CRoute::IndoorRouteShapeIDIsLast(const _Route_ShapeID_t& id) const {
    if (!IndoorRouteShapeIDIsValid(id)) return 0;
    const CIndoorRoute* indoor = GetIndoorRoute(0);
    const CIndoorLeg* leg = indoor->GetLeg(id.legIdx);
    return id.legIdx == indoor->GetLegSize() - 1 && id.stepIdx == leg->GetStepSize() - 1 &&
                   id.shapeIdx == leg->GetStep(id.stepIdx)->GetShapePointCnt() - 1
               ? 1
               : 0;
}

int CRoute::GetIndoorTotalShapeIdx(const _Route_ShapeID_t& id, int& idx) const {
    if (!IndoorRouteShapeIDIsValid(id)) return 3;
    const CIndoorRoute* indoor = GetIndoorRoute(0);
    int n = 0;
    for (int l = 0; l < id.legIdx; ++l) n += indoor->GetLeg(l) ? indoor->GetLeg(l)->GetShapePointCount() : 0;
    const CIndoorLeg* leg = indoor->GetLeg(id.legIdx);
    for (int s = 0; s < id.stepIdx; ++s) n += StepPointCount(leg->GetStep(s));
    idx = n + id.shapeIdx;
    return 1;
}

int CRoute::GetIndoorStepShapeStartIndexByID(const _Route_StepID_t& id, unsigned& idx) const {
    if (!IndoorRouteStepIDIsValid(id)) return 2;
    const CIndoorRoute* indoor = GetIndoorRoute(id.routeIdx);
    const CIndoorLeg* leg = indoor ? indoor->GetLeg(id.legIdx) : nullptr;
    if (!leg || id.stepIdx >= leg->GetStepSize()) return 2;
    int n = 0;
    for (int l = 0; l < id.legIdx; ++l) n += indoor->GetLeg(l) ? indoor->GetLeg(l)->GetShapePointCount() : 0;
    for (int s = 0; s < id.stepIdx; ++s) n += StepPointCount(leg->GetStep(s));
    idx = static_cast<unsigned>(n);
    return 1;
}

int CRoute::GetIndoorStepShapeEndIndexByID(const _Route_StepID_t& id, int& idx) const {
    unsigned start = 0;
    if (GetIndoorStepShapeStartIndexByID(id, start) != 1) return 2;
    const CIndoorStep* step = GetIndoorRoute(id.routeIdx)->GetLeg(id.legIdx)->GetStep(id.stepIdx);
    idx = static_cast<int>(start) + StepPointCount(step) - 1;
    return 1;
}

int CRoute::GetIndoorShapePoints(unsigned& count, _NE_Pos_t** out) const {
    const CIndoorRoute* indoor = GetIndoorRoute(0);
    if (!out || !indoor) return 0;
    unsigned total = 0;
    for (int l = 0; l < indoor->GetLegSize(); ++l) {
        if (indoor->GetLeg(l)) total += static_cast<unsigned>(indoor->GetLeg(l)->GetShapePointCount());
    }
    _NE_Pos_t* block = NewCallerBlock<_NE_Pos_t>(total);
    if (!block) return 0;
    unsigned at = 0;
    ForEachIndoorStep(indoor, [&](const CIndoorStep* step) {
        for (int i = 0; i < step->GetShapePointCnt() && at < total; ++i) block[at++] = step->m_shapePoints[i];
        return true;
    });
    count = total;
    *out = block;
    return 1;
}

int CRoute::GetIndoorFirstShape(unsigned i, _NE_Pos_t& pos) const {
    pos = _NE_Pos_t{};
    const CIndoorRoute* indoor = GetIndoorRoute(static_cast<int>(i));
    return indoor ? indoor->GetFirstShape(pos) : 0;
}

int CRoute::GetIndoorLastShape(unsigned i, _NE_Pos_t& pos) const {
    pos = _NE_Pos_t{};
    const CIndoorRoute* indoor = GetIndoorRoute(static_cast<int>(i));
    return indoor ? indoor->GetLastShape(pos) : 0;
}

int CRoute::GetFirstShape2(_Route_ShapeID_t& id, _NE_Pos_t& pos) const {
    std::memset(&id, 0, sizeof id);
    const CRouteLeg* first = (*this)[0];
    int indoorIdx = first ? first->GetLegLinkedPrev() : 0;
    const CIndoorRoute* indoor = indoorIdx >= 0 ? GetIndoorRoute(indoorIdx) : nullptr;
    if (indoor) {
        id.routeKind = 1;
        id.routeIdx = indoorIdx;
        return indoor->GetFirstShape(pos) == 1 ? 1 : 6;
    }
    return GetFirstShape(id, pos);
}

int CRoute::GetFirstStepShapeCounts() const {
    const CRouteLeg* first = (*this)[0];
    int indoorIdx = first ? first->GetLegLinkedPrev() : 0;
    const CIndoorRoute* indoor = indoorIdx >= 0 ? GetIndoorRoute(indoorIdx) : nullptr;
    if (indoor) {
        const CIndoorLeg* leg = indoor->GetLeg(0);
        return StepPointCount(leg ? leg->GetStep(0) : nullptr);
    }
    return CalcStepShapePointCount(first ? first->GetStep(0) : nullptr);
}

int CRoute::GetIndoorRouteInfoItemCnt(unsigned i, unsigned& n) const {
    const CIndoorRoute* indoor = GetIndoorRoute(static_cast<int>(i));
    return indoor ? indoor->GetRouteInfoItemCnt(n) : GetIndoorCount();
}

int CRoute::GetIndoorRouteInfoItemByIdx(unsigned i, unsigned j, _RP_RouteInfoItem_t& item) const {
    const CIndoorRoute* indoor = GetIndoorRoute(static_cast<int>(i));
    return indoor ? indoor->GetRouteInfoItemByIdx(j, item) : GetIndoorCount();
}

int CRoute::GetNextBatchIndoorStepByGPS(const _Route_ShapeID_t&, const _NE_GPS_Result_t& fix,
                                        CVArray<CIndoorStep*>& steps) const {
    steps.RemoveAt(0, steps.GetSize());
    char floor[sizeof fix.fix.floor + 1] = {};
    std::memcpy(floor, fix.fix.floor, sizeof fix.fix.floor);
    ForEachIndoorStep(GetIndoorRoute(0), [&](CIndoorStep* step) {
        if (std::strncmp(step->m_floorId, floor, sizeof step->m_floorId) == 0) steps.Add(step);
        return true;
    });
    return 1;
}

namespace {

bool SameText(const char* field, size_t size, const CVString& text) {
    char buf[256] = {};
    std::memcpy(buf, field, size < sizeof buf - 1 ? size : sizeof buf - 1);
    return text == CVString(buf);
}

}  // namespace

void CRoute::GetIndoorPointIndexByFloor(const CVString& building, const CVString& floor, _RouteID_t& id, int& start,
                                        int& end) const {
    start = end = -1;
    id = _RouteID_t{0, 0};
    for (int r = 0; r < GetIndoorCount() && start < 0; ++r) {
        int counter = 0;
        ForEachIndoorStep(m_indoorRoutes[r], [&](const CIndoorStep* step) {
            if (SameText(step->m_buildingId, sizeof step->m_buildingId, building)) {
                id = _RouteID_t{step->m_stepId.routeKind, step->m_stepId.routeIdx};
                if (SameText(step->m_floorId, sizeof step->m_floorId, floor)) {
                    start = counter;
                    end = counter + step->GetShapePointCnt();
                    return false;
                }
            }
            counter += step->GetShapePointCnt();
            return true;
        });
    }
}

void CRoute::AppendIndoorPois(const CVString* building, const CVString* floor, CVArray<_NE_IndoorPoi_t>& out) const {
    out.RemoveAll();
    for (int r = 0; r < GetIndoorCount(); ++r) {
        ForEachIndoorStep(m_indoorRoutes[r], [&](CIndoorStep* step) {
            if (building && (!SameText(step->m_buildingId, sizeof step->m_buildingId, *building) ||
                             !SameText(step->m_floorId, sizeof step->m_floorId, *floor))) {
                return true;
            }
            const CVArray<CIndoorPoi>& pois = step->GetIndoorAllPoi();
            for (int p = 0; p < pois.GetSize(); ++p) {
                _NE_IndoorPoi_t rec{};
                rec.type = pois[p].m_type;
                rec.pos = pois[p].m_pos;
                std::memcpy(rec.buildingId, step->m_buildingId, sizeof rec.buildingId - 1);
                std::memcpy(rec.floorId, step->m_floorId, sizeof rec.floorId);
                std::memcpy(rec.name, pois[p].m_name, sizeof rec.name - 1);
                out.Add(rec);
            }
            return true;
        });
    }
}

void CRoute::GetIndoorAllPoi(CVArray<_NE_IndoorPoi_t>& out) const { AppendIndoorPois(nullptr, nullptr, out); }

void CRoute::GetIndoorPoi(const CVString& building, const CVString& floor, CVArray<_NE_IndoorPoi_t>& out) const {
    AppendIndoorPois(&building, &floor, out);
}

void CRoute::GetIndoorDestFloorId(int i, CVString& floor) const {
    floor = CVString("");
    const CIndoorRoute* indoor = GetIndoorRoute(i);
    const CIndoorLeg* leg = indoor ? indoor->GetLeg(indoor->GetLegSize() - 1) : nullptr;
    const CIndoorStep* step = leg ? leg->GetStep(leg->GetStepSize() - 1) : nullptr;
    if (!step) return;
    char buf[sizeof step->m_floorId + 1] = {};
    std::memcpy(buf, step->m_floorId, sizeof step->m_floorId);
    floor = CVString(buf);
}

int CRoute::GetDestIndoorVoiceForBuildInfo(CVString& text) const {
    const unsigned short* voice = m_destNode.buildingVoice;
    size_t cap = sizeof m_destNode.buildingVoice / sizeof voice[0];
    size_t n = 0;
    while (n < cap && voice[n]) ++n;
    if (n == 0) {
        text = CVString("");
        return 0;
    }
    text = CVString(voice, static_cast<int>(n));
    return 1;
}

void CRoute::GetConnectedPois(CVArray<_NE_ConnectedPoi_t>& out) const {
    out.RemoveAll();
    for (int l = 0; l < m_legs.GetSize(); ++l) {
        const CRouteLeg* leg = m_legs[l];
        for (int p = 0; leg && p < leg->m_connectedPois.GetSize(); ++p) out.Add(leg->m_connectedPois[p]);
    }
}

namespace {

const _NE_ConnectedPoi_t* FindDoor(const CRouteLeg* leg, int side) {
    for (int p = 0; leg && p < leg->m_connectedPois.GetSize(); ++p) {
        const _NE_ConnectedPoi_t& poi = leg->m_connectedPois[p];
        if (poi.type == kConnectedPoiDoor && poi.value == side) return &poi;
    }
    return nullptr;
}

}  // namespace

int CRoute::StartIsIndoorDoor() const {
    const CRouteLeg* leg = (*this)[0];
    return leg && leg->GetStepSize() > 0 && FindDoor(leg, kDoorAtStart) ? 1 : 0;
}

int CRoute::DestIsIndoorDoor() const {
    const CRouteLeg* leg = (*this)[m_legs.GetSize() - 1];
    return leg && leg->GetStepSize() > 0 && FindDoor(leg, kDoorAtDest) ? 1 : 0;
}

int CRoute::GetStartIndoorConnnetedPoi(_NE_ConnectedPoi_t& poi) const {
    const _NE_ConnectedPoi_t* door = FindDoor((*this)[0], kDoorAtStart);
    if (!door) return 0;
    poi = *door;
    return 1;
}

int CRoute::GetDestIndoorConnnetedPoi(_NE_ConnectedPoi_t& poi) const {
    const _NE_ConnectedPoi_t* door = FindDoor((*this)[m_legs.GetSize() - 1], kDoorAtDest);
    if (!door) return 0;
    poi = *door;
    return 1;
}

}  // namespace walk_navi
