#include "app/walk/guidance/route_plan/src/walk_routeplan_result.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "app/walk/guidance/route_plan/src/walk_routeplan_owned.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "vi/vos/VLog.h"

namespace walk_navi {
namespace {

// Advanced atomically: routes are made on more than one thread.
std::atomic<unsigned> g_unRouteID{0};

}  // namespace

unsigned NextRouteId() {
    unsigned current = g_unRouteID.load(std::memory_order_relaxed);
    unsigned next;
    do {
        next = current >= 1022 ? 0 : current + 1;
    } while (!g_unRouteID.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return current;
}

// --- CRPLink ---

CRPLink::CRPLink(const CRPLink& o) {
    *this = o;
    m_existPanorama = 0;
}

CRPLink& CRPLink::operator=(const CRPLink& o) {
    if (this == &o) return *this;
    m_linkType = o.m_linkType;
    m_crossFront = o.m_crossFront;
    m_length = o.m_length;
    m_addDist = o.m_addDist;
    m_passTime = o.m_passTime;
    m_endIsCross = o.m_endIsCross;
    m_crossArriveDist = o.m_crossArriveDist;
    m_crossArriveTime = o.m_crossArriveTime;
    m_width = o.m_width;
    m_name = o.m_name;
    m_shapePoints.Copy(o.m_shapePoints);
    m_startShapeIdx = o.m_startShapeIdx;
    m_endShapeIdx = o.m_endShapeIdx;
    m_linkId = o.m_linkId;
    m_mbr = o.m_mbr;
    m_roadWidth = o.m_roadWidth;
    m_roadLevel = o.m_roadLevel;
    m_existPanorama = o.m_existPanorama;
    return *this;
}

int CRPLink::GetPanoNodeTable(CVArray<_PD_PanoNode_t>& out) const {
    out.Copy(m_panoNodes);
    return m_panoNodes.GetSize() > 0 ? 1 : 0;
}

int CRPLink::GetShapePointByIdx(unsigned i, _NE_Pos_t& pos) const {
    if (i >= static_cast<unsigned>(m_shapePoints.GetSize())) return 3;
    pos = m_shapePoints[static_cast<int>(i)];
    return 1;
}

int CRPLink::GetShowShapePointByIdx(unsigned i, _NE_Pos_t& pos) const {
    if (i >= static_cast<unsigned>(m_showShapePoints.GetSize())) return 3;
    pos = m_showShapePoints[static_cast<int>(i)];
    return 1;
}

void CRPLink::CalcMBR() {
    if (m_shapePoints.GetSize() == 0) return;
    CGeoMath::Geo_GetBoundaryRect(m_shapePoints.GetData(), m_shapePoints.GetSize(), m_mbr);
}

int CRPLink::SetCrossArriveTime(double dist, unsigned time) {
    if (dist < m_crossArriveDist) {
        m_crossArriveDist = dist;
        m_crossArriveTime = time;
    }
    return m_endIsCross;
}

int CRPLink::GetCrossArriveTime(unsigned& time) const {
    time = m_crossArriveTime;
    return m_endIsCross && m_crossArriveDist < 999990.0 ? 1 : 0;
}

// --- CGuideInfo ---

CGuideInfo::CGuideInfo(const CGuideInfo& o) { *this = o; }

CGuideInfo& CGuideInfo::operator=(const CGuideInfo& o) {
    if (this == &o) return *this;
    m_guideId = o.m_guideId;
    m_guide = o.m_guide;
    m_addDist = o.m_addDist;
    m_trafficAddDist = o.m_trafficAddDist;
    if (!o.m_poiTexts) {
        NDelete(m_poiTexts);
        m_poiTexts = nullptr;
    } else if (_RP_POI_Texts_t* texts = PoiTexts()) {
        *texts = *o.m_poiTexts;
    } else {
        CVLog::Log(_tavmo_vi::kLogError, "walk route: guide copied without its POI texts, no memory");
    }
    return *this;
}

CGuideInfo::~CGuideInfo() { NDelete(m_poiTexts); }

_RP_POI_Texts_t* CGuideInfo::PoiTexts() {
    if (!m_poiTexts) m_poiTexts = NNew<_RP_POI_Texts_t>(1, __FILE__, __LINE__);
    return m_poiTexts;
}

// --- CRouteStep ---

CRouteStep::~CRouteStep() { Clear(); }

CGuideInfo* CRouteStep::GetGuideInfoByIdx(unsigned i) const {
    return i < static_cast<unsigned>(m_guides.GetSize()) ? m_guides[static_cast<int>(i)] : nullptr;
}

int CRouteStep::GetShapePointCount() {
    if (m_shapePointCount == 0) {
        for (int i = 0; i < m_links.GetSize(); ++i) {
            if (m_links[i]) m_shapePointCount += m_links[i]->GetShapePointCnt();
        }
    }
    return m_shapePointCount;
}

int CRouteStep::GetLastShapePoint(_NE_Pos_t& pos) const {
    const CRPLink* last = m_links.GetSize() ? m_links[m_links.GetSize() - 1] : nullptr;
    if (!last || last->GetShapePointCnt() == 0) return 2;
    pos = last->m_shapePoints[last->GetShapePointCnt() - 1];
    return 1;
}

CGuideInfo* CRouteStep::GetFirstFacePoiGuideInfo() const {
    for (int i = 0; i < m_guides.GetSize(); ++i) {
        if (m_guides[i] && (m_guides[i]->m_guide.kind & kGuideFacePoi)) return m_guides[i];
    }
    return nullptr;
}

CGuideInfo* CRouteStep::GetCrossGuide() const {
    for (int i = m_guides.GetSize() - 1; i >= 0; --i) {
        if (m_guides[i] && (m_guides[i]->m_guide.kind & kGuideManeuver)) return m_guides[i];
    }
    return nullptr;
}

int CRouteStep::IsFerryStep() const {
    _NE_Pos_t unused;
    return GetFerryGcjPos(unused) ? 1 : 0;
}

int CRouteStep::GetFerryGcjPos(_NE_Pos_t& pos) const {
    for (int i = 0; i < m_guides.GetSize(); ++i) {
        const CGuideInfo* g = m_guides[i];
        if (g && (g->m_guide.kind & kGuideManeuver) && g->m_guide.walkKind == 6) {
            coordtrans("zq09mc", "gcj02ll", g->m_guide.facilityPos.x, g->m_guide.facilityPos.y, pos.x, pos.y);
            return 1;
        }
    }
    return 0;
}

void CRouteStep::CalcMBR() {
    bool first = true;
    for (int i = 0; i < m_links.GetSize(); ++i) {
        if (!m_links[i]) continue;
        const _NE_Rect_t& r = m_links[i]->GetMBR();
        if (first) {
            m_mbr = r;
            first = false;
            continue;
        }
        m_mbr.left = std::min(m_mbr.left, r.left);
        m_mbr.top = std::max(m_mbr.top, r.top);
        m_mbr.right = std::max(m_mbr.right, r.right);
        m_mbr.bottom = std::min(m_mbr.bottom, r.bottom);
    }
}

int CRouteStep::GetStepStartAngle(unsigned dist, unsigned& angle) const {
    if (m_links.GetSize() == 0 || !m_links[0] || m_links[0]->GetShapePointCnt() == 0) return 2;
    _NE_Pos_t from = m_links[0]->m_shapePoints[0];
    _NE_Pos_t to{};
    bool found = false;
    double sum = 0.0;
    for (int l = 0; l < m_links.GetSize() && !found; ++l) {
        const CRPLink* link = m_links[l];
        if (!link) continue;
        for (int k = 0; k + 1 < link->GetShapePointCnt(); ++k) {
            sum += CGeoMath::Geo_SphereDistance(link->m_shapePoints[k], link->m_shapePoints[k + 1]);
            if (sum > dist) {
                to = link->m_shapePoints[k + 1];
                found = true;
                break;
            }
        }
    }
    if (!found && GetLastShapePoint(to) != 1) to = from;
    angle = static_cast<unsigned>(CGeoMath::Geo_VectorAngle(from, to));
    return 1;
}

int CRouteStep::GetStepEndAngle(unsigned dist, unsigned& angle) const {
    if (m_links.GetSize() == 0 || !m_links[0] || m_links[0]->GetShapePointCnt() == 0) return 2;
    _NE_Pos_t to{};
    if (GetLastShapePoint(to) != 1) return 2;
    _NE_Pos_t from = m_links[0]->m_shapePoints[0];
    double sum = 0.0;
    bool found = false;
    for (int l = m_links.GetSize() - 1; l >= 0 && !found; --l) {
        const CRPLink* link = m_links[l];
        if (!link) continue;
        for (int k = link->GetShapePointCnt() - 1; k >= 1; --k) {
            sum += CGeoMath::Geo_SphereDistance(link->m_shapePoints[k], link->m_shapePoints[k - 1]);
            if (sum > dist) {
                from = link->m_shapePoints[k - 1];
                found = true;
                break;
            }
        }
    }
    angle = static_cast<unsigned>(CGeoMath::Geo_VectorAngle(from, to));
    return 1;
}

void CRouteStep::AddBroadcastDetaiGuide(CBroadcastDetailGuide& guide) {
    int n = m_broadcastGuides.GetSize();
    if (n == 0) m_broadcastGuides.SetSize(0, 10);
    m_broadcastGuides.SetAtGrow(n, guide);
}

void CRouteStep::GetBroadcastDetaiGuideArray(CVArray<CBroadcastDetailGuide>& out) const { out.Copy(m_broadcastGuides); }

int CRouteStep::GetBroadcastDetaiGuide(const Route_Step_BroadcastId_t& id, CBroadcastDetailGuide** out) {
    if (id.routeKind != 0 || m_stepId.routeKind != 0) return 0;
    if (id.routeIdx != m_stepId.routeIdx || id.legIdx != m_stepId.legIdx || id.stepIdx != m_stepId.stepIdx) return 0;
    if (id.broadcastIdx < 0 || id.broadcastIdx >= m_broadcastGuides.GetSize()) return 0;
    if (out) *out = &m_broadcastGuides[id.broadcastIdx];
    return 1;
}

int CRouteStep::AddLink(CRPLink* link) { return AppendOwned(m_links, link); }

int CRouteStep::AddGuideInfo(CGuideInfo* guide) { return AppendOwned(m_guides, guide); }

void CRouteStep::Clear() {
    DeleteAll(m_links);
    DeleteAll(m_guides);
    m_stepId = _Route_StepID_t{};
    m_mbr = _NE_Rect_t{};
    m_addDist = m_length = m_passTime = 0.0;
    m_turnKind = 0;
    m_shapePointCount = 0;
    m_enterFerryStatus = 0;
    m_fcrossNumToTurn = 1;
    m_fcrossDistToTurn = 0;
    m_broadcastGuides.RemoveAll();
}

CRouteStep& CRouteStep::operator=(const CRouteStep& o) {
    if (this == &o) return *this;
    Clear();
    if (!CopyOwned(o.m_links, m_links, "walk route: step copy stopped, no memory for a link")) return *this;
    if (!CopyOwned(o.m_guides, m_guides, "walk route: step copy stopped, no memory for a guide info")) return *this;
    m_stepId = o.m_stepId;
    m_mbr = o.m_mbr;
    m_addDist = o.m_addDist;
    m_length = o.m_length;
    m_passTime = o.m_passTime;
    m_turnKind = o.m_turnKind;
    m_shapePointCount = o.m_shapePointCount;
    m_startAngle = o.m_startAngle;
    m_endAngle = o.m_endAngle;
    m_enterFerryStatus = o.m_enterFerryStatus;
    m_broadcastGuides.Copy(o.m_broadcastGuides);
    m_fcrossNumToTurn = o.m_fcrossNumToTurn;
    m_fcrossDistToTurn = o.m_fcrossDistToTurn;
    m_naviType = o.m_naviType;
    m_hasCloudGuide = o.m_hasCloudGuide;
    return *this;
}

// --- CRouteLeg ---

CRouteLeg::~CRouteLeg() { Clear(); }

CRPLink* CRouteLeg::GetLastLink() const {
    const CRouteStep* step = m_steps.GetSize() ? m_steps[m_steps.GetSize() - 1] : nullptr;
    if (!step || step->GetLinkCount() == 0) return nullptr;
    return step->GetLink(static_cast<unsigned>(step->GetLinkCount() - 1));
}

int CRouteLeg::GetShapePointCount() {
    if (m_shapePointCount == 0) {
        for (int i = 0; i < m_steps.GetSize(); ++i) {
            if (m_steps[i]) m_shapePointCount += m_steps[i]->GetShapePointCount();
        }
    }
    return m_shapePointCount;
}

int CRouteLeg::AddStep(CRouteStep* step) { return AppendOwned(m_steps, step); }

void CRouteLeg::Clear() {
    DeleteAll(m_steps);
    m_legId = _Route_LegID_t{};
    m_endNode = _NE_RouteNode_t{};
    m_addDist = m_length = m_passTime = 0.0;
    m_destDir = m_destExtra = m_destAttr = 0;
    m_shapePointCount = 0;
    m_linkedPrev = m_linkedNext = -1;
}

CRouteLeg& CRouteLeg::operator=(const CRouteLeg& o) {
    if (this == &o) return *this;
    Clear();
    if (!CopyOwned(o.m_steps, m_steps, "walk route: leg copy stopped, no memory for a step")) return *this;
    m_legId = o.m_legId;
    m_endNode = o.m_endNode;
    m_addDist = o.m_addDist;
    m_length = o.m_length;
    m_passTime = o.m_passTime;
    m_destDir = o.m_destDir;
    m_destExtra = o.m_destExtra;
    m_destAttr = o.m_destAttr;
    m_shapePointCount = o.m_shapePointCount;
    m_linkedPrev = o.m_linkedPrev;
    m_linkedNext = o.m_linkedNext;
    m_naviType = o.m_naviType;
    return *this;
}

// --- CRoute ---

CRoute::CRoute() : m_id(NextRouteId()) {}

CRoute::~CRoute() { Clear(); }

void CRoute::AddLeg(CRouteLeg* leg) { AppendOwned(m_legs, leg); }

int CRoute::InsertLeg(CRouteLeg* leg, unsigned idx) {
    int n = m_legs.GetSize();
    if (idx < static_cast<unsigned>(n)) {
        return m_legs.InsertAt(static_cast<int>(idx), leg) ? 1 : 0;
    }
    if (idx >= 0x7FFFFFFFu) return 0;
    return m_legs.SetAtGrow(static_cast<int>(idx), leg) ? 1 : 0;
}

void CRoute::ClearLeg() {
    DeleteAll(m_legs);
}

int CRoute::ClearLegBeforeIndex(unsigned n) {
    int count = m_legs.GetSize();
    if (count == 0) return 0;
    if (n >= static_cast<unsigned>(count - 1)) {
        ClearLeg();
        return 0;
    }
    for (unsigned i = 0; i <= n; ++i) NDelete(m_legs[static_cast<int>(i)]);
    m_legs.RemoveAt(0, static_cast<int>(n) + 1);
    return m_legs.GetSize();
}

void CRoute::Clear() {
    ClearLeg();
    DeleteAll(m_indoorRoutes);
    m_wayNodes.RemoveAll();
    m_facePois.RemoveAll();
    m_pushCycleGuides.RemoveAll();
    m_trafficFacilities.RemoveAll();
    m_facilitiesSettled = 0;
    m_facilityWalk = FacilityWalk{};
    m_facilitiesOrdered = -1;
    m_routeGuideInfos.RemoveAll();
    m_dataSeparation.RemoveAll();
    m_policyInfo.endNodes.RemoveAll();
    m_policyInfo.value = -1;
    m_planMode = NE_RoutePlan_Mode_None;
    m_startNode = _NE_RouteNode_t{};
    m_length = m_passTime = 0.0;
    m_maxLinkShapePointCount = 0;
    m_guideInfoCount = 0;
    m_buildTick = 0;
    m_onceMatchOnRoute = 0;
    m_vehicleAddDist = 0;
}

CRoute& CRoute::operator=(const CRoute& o) {
    if (this == &o) return *this;
    Clear();
    for (int i = 0; i < o.m_legs.GetSize(); ++i) {
        if (!o.m_legs[i]) continue;
        CRouteLeg* leg = NNew<CRouteLeg>(1, __FILE__, __LINE__);
        if (!leg) {
            CVLog::Log(_tavmo_vi::kLogError, "walk route: route copy stopped, no memory for a leg");
            break;
        }
        *leg = *o.m_legs[i];
        AddLeg(leg);
    }
    m_planMode = o.m_planMode;
    m_startNode = o.m_startNode;
    m_endNode = o.m_endNode;
    m_length = o.m_length;
    m_passTime = o.m_passTime;
    m_maxLinkShapePointCount = o.m_maxLinkShapePointCount;
    m_guideInfoCount = o.m_guideInfoCount;
    m_buildTick = o.m_buildTick;
    m_onceMatchOnRoute = o.m_onceMatchOnRoute;
    m_naviType = o.m_naviType;
    m_wayNodes.Copy(o.m_wayNodes);
    m_facePois.Copy(o.m_facePois);
    m_pushCycleGuides.Copy(o.m_pushCycleGuides);
    o.GetTrafficFacilities(m_trafficFacilities);
    m_facilitiesSettled = 0;
    m_facilityWalk = FacilityWalk{};
    m_facilitiesOrdered = -1;
    m_routeGuideInfos.Copy(o.m_routeGuideInfos);
    m_dataSeparation.Copy(o.m_dataSeparation);
    m_vehicleAddDist = o.m_vehicleAddDist;
    m_passed = o.m_passed;
    m_routeId = o.m_routeId;
    // Indoor routes are copied whole: sharing them would destroy them twice.
    for (int i = 0; i < o.m_indoorRoutes.GetSize(); ++i) {
        if (!o.m_indoorRoutes[i]) continue;
        CIndoorRoute* indoor = NNew<CIndoorRoute>(1, __FILE__, __LINE__);
        if (!indoor || !indoor->CopyDeep(*o.m_indoorRoutes[i])) {
            NDelete(indoor);
            CVLog::Log(_tavmo_vi::kLogError, "walk route: route copy stopped, no memory for an indoor route");
            break;
        }
        AddIndoorRoute(indoor);
    }
    return *this;
}

int CRoute::IndoorIsValid() const {
    const CIndoorRoute* indoor = GetIndoorRoute(0);
    return indoor && indoor->IsValid() ? 1 : 0;
}

namespace {

const CRPLink* FirstLink(const CRouteLeg* leg) {
    const CRouteStep* step = leg ? leg->GetStep(0) : nullptr;
    return step ? step->GetLink(0) : nullptr;
}

}  // namespace

double CRoute::GetOriginalToRouteStartDist() const {
    const CRPLink* link = FirstLink((*this)[0]);
    if (!link || link->GetShapePointCnt() == 0) return 0.0;
    return CGeoMath::Geo_EarthDistance(m_startNode.pos, link->m_shapePoints[0]);
}

double CRoute::GetDestToRouteEndDist() const {
    const CRouteLeg* leg = (*this)[m_legs.GetSize() - 1];
    const CRPLink* link = leg ? leg->GetLastLink() : nullptr;
    if (!link || link->GetShapePointCnt() == 0) return 0.0;
    return CGeoMath::Geo_EarthDistance(m_destNode.pos, link->m_shapePoints[link->GetShapePointCnt() - 1]);
}

int CRoute::GetEndInfo(CVString& name, _Route_Dest_Dir_Enum& dir) const {
    const CRouteLeg* leg = (*this)[m_legs.GetSize() - 1];
    const CRPLink* link = leg ? leg->GetLastLink() : nullptr;
    if (!link) return 0;
    link->GetName(name);
    dir = static_cast<_Route_Dest_Dir_Enum>(leg->m_destDir);
    return 1;
}

int CRoute::RouteLegIDIsValid(const _Route_LegID_t& id) const { return id.legIdx >= 0 && id.legIdx < m_legs.GetSize() ? 1 : 0; }

int CRoute::RouteStepIDIsValid(const _Route_StepID_t& id) const {
    const CRouteLeg* leg = (*this)[id.legIdx];
    return leg && id.stepIdx >= 0 && id.stepIdx < leg->GetStepSize() ? 1 : 0;
}

int CRoute::RouteGuideIDIsValid(const _Route_GuideID_t& id) const {
    const CRouteLeg* leg = (*this)[id.legIdx];
    const CRouteStep* step = leg && id.stepIdx >= 0 ? leg->GetStep(static_cast<unsigned>(id.stepIdx)) : nullptr;
    return step && id.guideIdx >= 0 && id.guideIdx < step->GetGuideSize() ? 1 : 0;
}

int CRoute::RouteLinkIDIsFirst(const _Route_LinkID_t& id) const {
    return id.legIdx == 0 && id.stepIdx == 0 && id.linkIdx == 0 ? 1 : 0;
}

int CRoute::RouteLinkIDIsLast(const _Route_LinkID_t& id) const {
    if (!RouteLinkIDIsValid(id)) return 0;
    if (id.legIdx != m_legs.GetSize() - 1) return 0;
    const CRouteLeg* leg = m_legs[id.legIdx];
    if (id.stepIdx != leg->GetStepSize() - 1) return 0;
    return id.linkIdx == leg->GetStep(static_cast<unsigned>(id.stepIdx))->GetLinkCount() - 1 ? 1 : 0;
}

int CRoute::RouteLinkIDAdd1(_Route_LinkID_t& id) const {
    if (!RouteLinkIDIsValid(id)) return 3;
    const CRouteLeg* leg = m_legs[id.legIdx];
    const CRouteStep* step = leg->GetStep(static_cast<unsigned>(id.stepIdx));
    if (++id.linkIdx >= step->GetLinkCount()) {
        id.linkIdx = 0;
        if (++id.stepIdx >= leg->GetStepSize()) {
            id.stepIdx = 0;
            if (++id.legIdx >= m_legs.GetSize()) {
                id.legIdx = id.stepIdx = id.linkIdx = -1;
                return 3;
            }
        }
    }
    if (!RouteLinkIDIsValid(id)) return 3;
    id.isLast = RouteLinkIDIsLast(id);
    return 1;
}

int CRoute::RouteLinkIDSub1(_Route_LinkID_t& id) const {
    if (!RouteLinkIDIsValid(id)) return 3;
    if (id.linkIdx == 0) {
        if (id.stepIdx == 0) {
            if (id.legIdx == 0) {
                id.legIdx = id.stepIdx = id.linkIdx = -1;
                return 3;
            }
            --id.legIdx;
            const CRouteLeg* leg = m_legs[id.legIdx];
            if (!leg || leg->GetStepSize() == 0) return 3;
            id.stepIdx = leg->GetStepSize() - 1;
        } else {
            --id.stepIdx;
        }
        const CRouteStep* step = m_legs[id.legIdx] ? m_legs[id.legIdx]->GetStep(static_cast<unsigned>(id.stepIdx)) : nullptr;
        if (!step || step->GetLinkCount() == 0) return 3;
        id.linkIdx = step->GetLinkCount() - 1;
    } else {
        --id.linkIdx;
    }
    id.isLast = RouteLinkIDIsLast(id);
    return 1;
}

int CRoute::GetStepByID(const _Route_StepID_t& id, const CRouteStep** out) const {
    if (!RouteStepIDIsValid(id)) return 2;
    if (out) *out = m_legs[id.legIdx]->GetStep(static_cast<unsigned>(id.stepIdx));
    return 1;
}

int CRoute::GetLegByID(const _Route_LegID_t& id, const CRouteLeg** out) const {
    if (!RouteLegIDIsValid(id)) return 2;
    if (out) *out = m_legs[id.legIdx];
    return 1;
}

int CRoute::GetLegByIdx(unsigned idx, const CRouteLeg** out) const {
    if (idx >= static_cast<unsigned>(m_legs.GetSize())) return 2;
    if (out) *out = m_legs[static_cast<int>(idx)];
    return 1;
}

double CRoute::GetLinkLength(const _Route_LinkID_t& id) const {
    const CRPLink* link = nullptr;
    return GetLinkByID(id, &link) == 1 && link ? link->GetLength() : 0.0;
}

void CRoute::Build() {
    double running = 0.0;
    CVArray<CRPLink*> pushLinks;
    m_guideInfoCount = 0;
    m_maxLinkShapePointCount = 0;
    for (int l = 0; l < m_legs.GetSize(); ++l) {
        CRouteLeg* leg = m_legs[l];
        if (!leg) continue;
        leg->m_addDist = running;
        for (int s = 0; s < leg->GetStepSize(); ++s) {
            CRouteStep* step = leg->GetStep(static_cast<unsigned>(s));
            if (!step) continue;
            step->m_addDist = running;
            step->GetStepStartAngle(30, step->m_startAngle);
            step->GetStepEndAngle(30, step->m_endAngle);
            for (int k = 0; k < step->GetLinkCount(); ++k) {
                CRPLink* link = step->GetLink(static_cast<unsigned>(k));
                if (!link) continue;
                link->m_addDist = running;
                link->m_linkId.isLast = RouteLinkIDIsLast(link->m_linkId);
                running += link->m_length;
                m_maxLinkShapePointCount = std::max(m_maxLinkShapePointCount, link->GetShapePointCnt());
                if (link->IsPushCycle() || link->IsPushECycle()) pushLinks.Add(link);
            }
            m_guideInfoCount += step->GetGuideSize();
            for (int g = 0; g < step->GetGuideSize(); ++g) {
                CGuideInfo* info = step->GetGuideInfoByIdx(static_cast<unsigned>(g));
                if (!info) continue;
                _RP_GuideInfo_t& guide = info->m_guide;
                // Link indices come from the plan reply: one that names no link of its step is skipped.
                int linkIdx = guide.kind == kGuideConstruction || guide.kind == kGuideFacePoi ? guide.poi.linkIdx : guide.linkIdx;
                bool known = guide.kind & (kGuideManeuver | kGuideCrossAhead) || guide.kind == kGuideConstruction ||
                             guide.kind == kGuideFacePoi;
                if (known && (linkIdx < 0 || linkIdx >= step->GetLinkCount() || !step->GetLink(static_cast<unsigned>(linkIdx)))) {
                    CVLog::Log(_tavmo_vi::kLogWarn, "walk route: guide %d of step %d/%d names link %d of %d, skipped", g, l, s,
                               linkIdx, step->GetLinkCount());
                    continue;
                }
                // A maneuver or a crossing ahead sits at the end of its link. The
                // factory leaves the guide's distance at 0 (an offset at most):
                // the link's own distance from the route start is added here.
                if (guide.kind & kGuideManeuver) {
                    const CRPLink* at = step->GetLink(static_cast<unsigned>(linkIdx));
                    info->m_addDist += at->m_addDist + at->m_length;
                    BuildTraffic(step, info);
                    if (guide.guideType == 3) {
                        NE_CopyWideText(guide.endName, 32, m_endNode.displayName);
                    } else if (guide.guideType == 4 && step->m_stepId.legIdx >= 0 &&
                               step->m_stepId.legIdx < m_wayNodes.GetSize()) {
                        NE_CopyWideText(guide.endName, 32, m_wayNodes[step->m_stepId.legIdx].name);
                    }
                } else if (guide.kind == kGuideConstruction || guide.kind == kGuideFacePoi) {
                    info->m_addDist = step->GetLink(static_cast<unsigned>(linkIdx))->m_addDist + guide.poi.linkOffset;
                    BuildFacePoi(*info);
                } else if (guide.kind & kGuideCrossAhead) {
                    const CRPLink* at = step->GetLink(static_cast<unsigned>(linkIdx));
                    info->m_addDist += at->m_addDist + at->m_length;
                }
            }
        }
    }
    BuildPushCycleGuideInfo(pushLinks);
    m_buildTick = V_GetTickCountEx();
}

int CRoute::GetFirstUnpassedWayNodeIndex() const {
    for (int i = 0; i < m_wayNodes.GetSize(); ++i) {
        if (m_wayNodes[i].passed == 0) return i;
    }
    return -1;
}

int CRoute::HasUnPassedWayPoints() const { return GetFirstUnpassedWayNodeIndex() >= 0 ? 1 : 0; }

void CRoute::SetWaypointPassed(int idx, int value) {
    if (idx >= 0 && idx < m_wayNodes.GetSize()) m_wayNodes[idx].passed = value;
}

int CRoute::JudgWaypointsPassed(unsigned addDist) {
    if (m_legs.GetSize() <= 1 || m_wayNodes.GetSize() == 0) return 0;
    int marked = 0;
    for (int i = 0; i < m_wayNodes.GetSize() && i < m_legs.GetSize(); ++i) {
        const CRouteLeg* leg = m_legs[i];
        if (m_wayNodes[i].passed || !leg) continue;
        if (static_cast<double>(addDist) + 10.0 >= leg->m_addDist + leg->m_length) {
            m_wayNodes[i].passed = 1;
            marked = 1;
        }
    }
    return marked;
}

int CRoute::GetReRouteDestPosInWaynodes(_NE_RouteNode_t& node) const {
    int i = GetFirstUnpassedWayNodeIndex();
    if (i < 0) return 0;
    node = m_wayNodes[i];
    node.passed = 0;
    node.pos.x /= 100.0;
    node.pos.y /= 100.0;
    return 1;
}

int CRoute::CleanWaynodeBeforeIndex(unsigned n) {
    int count = m_wayNodes.GetSize();
    if (count == 0) return 0;
    if (n >= static_cast<unsigned>(count)) {
        m_wayNodes.RemoveAll();
    } else if (n > 0) {
        m_wayNodes.RemoveAt(0, static_cast<int>(n));
    }
    return 1;
}

int CRoute::AddIndoorRoute(CIndoorRoute* indoor) { return AppendOwned(m_indoorRoutes, indoor); }

CIndoorRoute* CRoute::GetIndoorRoute(int i) const {
    return i >= 0 && i < m_indoorRoutes.GetSize() ? m_indoorRoutes[i] : nullptr;
}

void CRoute::SetPassedById(_RouteID_t id, int value) {
    if (id.routeKind == 0) {
        m_passed = value;
    } else if (id.routeKind == 1) {
        if (CIndoorRoute* indoor = GetIndoorRoute(id.routeIdx)) indoor->m_passed = value;
    }
}

int CRoute::IsRoutePassed(_RouteID_t id) const {
    if (id.routeKind == 0) return m_passed;
    if (id.routeKind == 1) {
        const CIndoorRoute* indoor = GetIndoorRoute(id.routeIdx);
        return indoor ? indoor->m_passed : 0;
    }
    return 0;
}

void CRoute::BuildRouteId() {
    if (m_legs.GetSize() == 0) {
        for (int k = 0; k < m_indoorRoutes.GetSize(); ++k) {
            if (m_indoorRoutes[k]) m_indoorRoutes[k]->setIndoorRouteOrder(k);
        }
        return;
    }
    if (m_indoorRoutes.GetSize() == 0) return;
    int counter = 0;
    for (int l = 0; l < m_legs.GetSize(); ++l) {
        const CRouteLeg* leg = m_legs[l];
        if (!leg) continue;
        if (leg->m_linkedPrev >= 0) {
            if (CIndoorRoute* before = GetIndoorRoute(leg->m_linkedPrev)) before->setIndoorRouteOrder(counter);
            ++counter;
            m_routeOrder = counter;
        }
        if (leg->m_linkedNext >= 0) {
            m_routeOrder = counter;
            ++counter;
            if (CIndoorRoute* after = GetIndoorRoute(leg->m_linkedNext)) after->setIndoorRouteOrder(counter);
        }
    }
}

int CRoute::FirstRouteIsIndoor() const {
    if (m_indoorRoutes.GetSize() == 0) return 0;
    if (m_legs.GetSize() == 0) return 1;
    return m_legs[0] && m_legs[0]->m_linkedPrev >= 0 ? 1 : 0;
}

int CRoute::IsFinalRoute() const {
    for (int i = 0; i < m_legs.GetSize(); ++i) {
        if (m_legs[i]) return m_legs[i]->m_linkedNext < 0 ? 1 : 0;
    }
    return 0;
}

int CRoute::IsFinalRoute(int idx) const {
    if (!GetIndoorRoute(idx)) return 0;
    if (m_legs.GetSize() == 0) return 1;
    for (int i = 0; i < m_legs.GetSize(); ++i) {
        const CRouteLeg* leg = m_legs[i];
        if (!leg) continue;
        if (leg->m_linkedPrev == idx) return 0;
        if (leg->m_linkedNext == idx) return 1;
    }
    return 0;
}

void CRoute::BuildTraffic(const CRouteStep* step, CGuideInfo* info) {
    if (!step || !info) return;
    _RP_GuideInfo_t& guide = info->m_guide;
    int kind = guide.walkKind;
    if (!CNaviUtility::IsWalkKind(static_cast<_RP_Walk_Kind_Enum>(kind))) {
        kind = guide.noGuideWalkKind;
        if (!CNaviUtility::IsNoNeedGuideWalkKind(static_cast<_RP_Walk_Kind_Enum>(kind))) return;
    }
    if (kind == 0) return;
    if (guide.trafficLinkIdx < 0 || guide.trafficLinkIdx >= step->GetLinkCount()) return;
    const CRPLink* link = step->GetLink(static_cast<unsigned>(guide.trafficLinkIdx));
    if (!link) return;
    info->m_trafficAddDist = link->m_addDist + guide.trafficLinkOffset;
    if (CNaviUtility::IsNeedShowIconWalkKind(static_cast<_RP_Walk_Kind_Enum>(kind))) {
        BuildNeedShowIconTrafficFacilities(static_cast<_RP_Walk_Kind_Enum>(kind), guide.facilityPos,
                                           static_cast<unsigned>(info->m_trafficAddDist));
    }
}

void CRoute::BuildNeedShowIconTrafficFacilities(_RP_Walk_Kind_Enum kind, _NE_Pos_t pos, unsigned addDist) {
    _NE_TrafficFacilities f{};
    _NE_Maneuver_Kind_Enum maneuver;
    CNaviUtility::ChangeWalkKindGuideCode(kind, maneuver);
    f.kind = maneuver;
    f.pos = pos;
    f.index = m_trafficFacilities.GetSize();
    f.remainDist = addDist;
    f.addDist = addDist;
    f.reached = 0;
    WriteFacilityWalk();
    m_facilitiesOrdered = -1;
    if (m_trafficFacilities.GetSize() == 0) m_trafficFacilities.SetSize(0, 10);
    m_trafficFacilities.SetAtGrow(m_trafficFacilities.GetSize(), f);
}

namespace {

const unsigned kFacilityReachedWithin = 10;  // metres

unsigned FacilityRemain(const _NE_TrafficFacilities& f, unsigned at) {
    // A passed facility is 0 m away, not a wrapped unsigned difference.
    return f.addDist > at ? f.addDist - at : 0;
}

bool FacilityReachedBy(const _NE_TrafficFacilities& f, unsigned reach) {
    return f.addDist <= static_cast<unsigned long long>(reach) + kFacilityReachedWithin;
}

// Every measure since the last write is summed up by the last distance
// (what is left) and the farthest one (what was reached). Answers how many
// leading facilities are reached with nothing left.
int MeasureFacilities(CVArray<_NE_TrafficFacilities>& facilities, unsigned at, unsigned reach) {
    int settled = 0;
    for (int i = 0; i < facilities.GetSize(); ++i) {
        _NE_TrafficFacilities& f = facilities[i];
        f.remainDist = FacilityRemain(f, at);
        if (f.reached == 0 && FacilityReachedBy(f, reach)) f.reached = 1;
        if (i == settled && f.remainDist == 0) ++settled;
    }
    return settled;
}

}  // namespace

void CRoute::WriteFacilityWalk() {
    if (!m_facilityWalk.pending) return;
    m_facilityWalk.pending = false;
    m_facilitiesSettled = MeasureFacilities(m_trafficFacilities, m_facilityWalk.at, m_facilityWalk.reach);
    if (m_facilitiesOrdered == 1) m_facilitiesOrdered = -1;  // more may lead reached now
}

void CRoute::LearnFacilityOrder() {
    int lead = 0;
    bool ordered = true;
    for (int i = 0; ordered && i < m_trafficFacilities.GetSize(); ++i) {
        const _NE_TrafficFacilities& f = m_trafficFacilities[i];
        if (i > 0 && f.addDist < m_trafficFacilities[i - 1].addDist) ordered = false;
        if (f.reached == 0) continue;
        if (lead != i) ordered = false;
        ++lead;
    }
    m_facilitiesOrdered = ordered ? 1 : 0;
    m_facilitiesReachedLead = lead;
}

void CRoute::GetTrafficFacilities(CVArray<_NE_TrafficFacilities>& out) const {
    out.Copy(m_trafficFacilities);
    if (m_facilityWalk.pending) MeasureFacilities(out, m_facilityWalk.at, m_facilityWalk.reach);
}

int CRoute::SettledTrafficFacilities() const {
    if (!m_facilityWalk.pending) return m_facilitiesSettled;
    int settled = 0;
    const int n = m_trafficFacilities.GetSize();
    while (settled < n && m_trafficFacilities[settled].addDist <= m_facilityWalk.at) ++settled;
    return settled;
}

void CRoute::GetUpdatedTrafficFacilities(CVArray<_NE_TrafficFacilities>& out) {
    out.Copy(UpdatedTrafficFacilities());
}

const CVArray<_NE_TrafficFacilities>& CRoute::UpdatedTrafficFacilities() {
    NoteFacilityWalk();
    WriteFacilityWalk();
    return m_trafficFacilities;
}

int CRoute::TrafficFacilityToShow(unsigned ahead, _NE_TrafficFacilities& out) {
    NoteFacilityWalk();
    if (m_facilitiesOrdered < 0) LearnFacilityOrder();
    if (m_facilitiesOrdered == 0) {
        WriteFacilityWalk();
        return ScanTrafficFacilities(ahead, out);
    }
    // In distance order the reached ones lead, and the reach only grows
    // until the next write: the first one past it is the only one that may
    // be near and not reached.
    const CVArray<_NE_TrafficFacilities>& fs = m_trafficFacilities;
    const unsigned at = m_facilityWalk.at;
    int& lo = m_facilitiesReachedLead;
    while (lo < fs.GetSize() && FacilityReachedBy(fs[lo], m_facilityWalk.reach)) ++lo;
    if (lo < fs.GetSize() && FacilityRemain(fs[lo], at) <= ahead) {
        const _NE_TrafficFacilities& f = fs[lo];
        out.kind = f.kind;
        out.pos = f.pos;
        out.remainDist = FacilityRemain(f, at);
        out.addDist = f.addDist;
        out.index = lo;
        out.reached = 0;
        return 1;
    }
    if (lo == 0) return 0;
    out = fs[lo - 1];
    out.remainDist = FacilityRemain(out, at);
    if (out.reached == 0) out.reached = 1;
    return 1;
}

int CRoute::ScanTrafficFacilities(unsigned ahead, _NE_TrafficFacilities& out) const {
    const CVArray<_NE_TrafficFacilities>& fs = m_trafficFacilities;
    // The settled ones are reached: none of them is the next. The walk
    // notes the last reached one for when no next one is near.
    const int settled = m_facilitiesSettled;
    int lastReached = -1;
    for (int i = settled; i < fs.GetSize(); ++i) {
        const _NE_TrafficFacilities& f = fs[i];
        if (f.reached != 0) {
            lastReached = i;
        } else if (f.remainDist <= ahead) {
            out.kind = f.kind;
            out.pos = f.pos;
            out.remainDist = f.remainDist;
            out.addDist = f.addDist;
            out.index = i;
            out.reached = 0;
            return 1;
        }
    }
    for (int i = lastReached >= 0 ? lastReached : std::min(settled, fs.GetSize()) - 1; i >= 0; --i) {
        if (fs[i].reached != 0) {
            out = fs[i];
            return 1;
        }
    }
    return 0;
}

void CRoute::BuildFacePoi(const CGuideInfo& info) {
    const _RP_GuideInfo_t& guide = info.m_guide;
    if (guide.kind != kGuideFacePoi) return;
    _NE_Poi_t poi{};
    poi.secondPosMc = guide.poi.secondPosMc;
    std::memcpy(poi.name, guide.poi.name, sizeof poi.name);
    std::memcpy(poi.shortText, guide.poi.shortText, sizeof poi.shortText);
    static_assert(sizeof poi.text1 == sizeof(_RP_POI_Texts_t::text1) && sizeof poi.text2 == sizeof(_RP_POI_Texts_t::text2),
                  "face POI texts");
    if (const _RP_POI_Texts_t* texts = info.GetPoiTexts()) {
        std::memcpy(poi.text1, texts->text1, sizeof poi.text1);
        std::memcpy(poi.text2, texts->text2, sizeof poi.text2);
    }
    std::memcpy(poi.extra, guide.poi.extra, sizeof poi.extra);
    m_facePois.Add(poi);
}

void CRoute::BuildPushCycleGuideInfo(const CVArray<CRPLink*>& links) {
    if (links.GetSize() == 0) return;
    if (m_pushCycleGuides.GetSize() == 0) m_pushCycleGuides.SetSize(0, 10);
    auto marker = [this](const CRPLink* link, unsigned kind, double addDist) {
        CGuideInfo g;
        g.m_guide.kind = kind;
        g.m_addDist = addDist;
        g.m_guideId.legIdx = link->m_linkId.legIdx;
        g.m_guideId.stepIdx = link->m_linkId.stepIdx;
        g.m_guideId.guideIdx = m_pushCycleGuides.GetSize();
        g.m_guideId.isRouteEnd = link->m_linkId.isLast;
        m_pushCycleGuides.Add(g);
    };
    auto end = [](const CRPLink* link) {
        return static_cast<long long>(link->m_addDist) + static_cast<long long>(link->m_length);
    };
    const CRPLink* first = links[0];
    marker(first, kGuidePushCycleStart, first->m_addDist);
    for (int i = 1; i < links.GetSize(); ++i) {
        const CRPLink* prev = links[i - 1];
        const CRPLink* cur = links[i];
        if (static_cast<long long>(cur->m_addDist) - end(prev) >= 150) {
            marker(prev, kGuidePushCycleEnd, static_cast<double>(end(prev)));
            marker(cur, kGuidePushCycleStart, cur->m_addDist);
        }
    }
    const CRPLink* last = links[links.GetSize() - 1];
    marker(last, kGuidePushCycleEnd, static_cast<double>(end(last)));
}

void CRoute::AddRouteGuideInfo(RouteGuideInfo& info) {
    if (m_routeGuideInfos.GetSize() == 0) m_routeGuideInfos.SetSize(0, 5);
    m_routeGuideInfos.Add(info);
}

void CRoute::CopyGuideUntilKind(int kind, RouteGuideInfo& out) const {
    for (int i = 0; i < m_routeGuideInfos.GetSize(); ++i) {
        out = m_routeGuideInfos[i];
        if (out.kind == kind) return;
    }
}

int CRoute::HasOpeningAndEndArrivedRouteGuideInfo() const {
    bool seen[4] = {};
    for (int i = 0; i < m_routeGuideInfos.GetSize(); ++i) {
        int k = m_routeGuideInfos[i].kind;
        if (k >= 1 && k <= 3) seen[k] = true;
    }
    return seen[1] && seen[2] && seen[3] ? 1 : 0;
}

}  // namespace walk_navi
