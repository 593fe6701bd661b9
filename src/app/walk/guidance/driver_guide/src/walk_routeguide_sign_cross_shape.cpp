// Crossing pictures of signs and their place in the route shape.
#include "app/walk/guidance/driver_guide/src/walk_routeguide_sign_common.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_utility.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "vi/vos/VTime.h"

namespace walk_navi {

using namespace sign_detail;

// --- Crossing pictures --------------------------------------------------------------

int CRGSignActionWriter::BuildCrossShape(const CRGGuidePoint& gp, _NE_CrossShape_t& shape,
                                         _NE_ParagraphShapeIndex_t& index) {
    ClearCrossShape(shape);
    index = _NE_ParagraphShapeIndex_t{};
    const CRPLink* in = nullptr;
    if (m_route == nullptr || gp.GetInLink(&in) != 1 || in == nullptr || gp.GetOutLinkCnt() < 1) return 0;
    const bool site = gp.IsConstruction() && !gp.IsCross();
    const int start = site ? gp.GetConstructionInfo()->addDist : gp.GetAddDist();
    const int len = site ? 0 : gp.GetLength();
    if (start < 0 || len < 0) return 0;
    const CRPLink* at = LinkAtDist(static_cast<unsigned>(start));
    if (at == nullptr) return 0;
    _Route_LinkID_t atId{};
    at->GetLinkIDEx(atId);
    const int lead = Cfg(&CRGConfig::m_crossShapeLead, 40);
    const int tail = Cfg(&CRGConfig::m_crossShapeTail, 40);

    const int other = len != 0 ? atId.stepIdx + 1 : atId.stepIdx - 1;
    CrossLinks(static_cast<unsigned>(start), static_cast<unsigned>(std::max(lead, 0)),
               static_cast<unsigned>(std::max(len + tail, 0)), atId.stepIdx, other);
    const std::vector<const CRPLink*>& kept = m_crossLinks;
    if (kept.empty()) return 0;
    const CRPLink* first = kept.front();
    const CRPLink* last = kept.back();
    // Route distances are whole metres here, the links' exact.
    if (first->GetAddDist() > start + 1.0 || last->GetAddDist() + last->GetLength() + 1.0 < start + len) return 0;

    int total = 0;
    double length = 0.0;
    for (const CRPLink* l : kept) {
        total += l->GetShapePointCnt();
        length += l->GetLength();
        if (l->IsUnverifiedData()) shape.unverifiedData = 1;
    }
    if (total <= 0) return 0;
    if (m_shapeBuf.GetSize() < total) {
        m_shapeBuf.SetSize(total);
        if (m_shapeBuf.GetSize() < total) return 0;
    }
    int k = 0;
    for (const CRPLink* l : kept) {
        for (int j = 0; j < l->GetShapePointCnt(); ++j) l->GetShapePointByIdx(static_cast<unsigned>(j), m_shapeBuf[k++]);
    }
    const _NE_Pos_t* pts = &m_shapeBuf[0];
    const double firstDist = first->GetAddDist();
    const double startOff = std::max(0.0, start - firstDist - lead);
    const double endOff = start + len - firstDist + 50;
    _NE_Pos_t sp{}, ep{};
    int si = 0, ei = 0;
    double before = 0.0, within = 0.0;
    // The far end first: the near one reads the segments it measured.
    m_segLengths.clear();
    if (CGeoMath::Geo_GetPointInPolylineByLength(length, pts, total, endOff, ep, ei, before, within, m_segLengths) !=
        1) {
        ep = pts[total - 1];
        ei = total - 1;
    }
    if (CGeoMath::Geo_GetPointInPolylineByLength(length, pts, total, startOff, sp, si, before, within, m_segLengths) !=
        1) {
        sp = pts[total - 1];
        si = total - 1;
    }
    auto add = [&shape](const _NE_Pos_t& p) {
        if (shape.pointCount < static_cast<unsigned>(kShapeMax)) shape.points[shape.pointCount++] = p;
    };
    add(sp);
    for (int i = si + 1; i <= ei && i < total; ++i) add(pts[i]);
    add(ep);
    shape.scale = 0.0;

    _Route_LinkID_t firstId{};
    first->GetLinkIDEx(firstId);
    unsigned pointIdx = 0;
    m_route->GetLinkPointIndex(firstId, pointIdx);
    index.routeId = _RouteID_t{firstId.routeKind, firstId.routeIdx};
    index.startShapeIdx = static_cast<int>(pointIdx) + 1 + si;
    index.endShapeIdx = static_cast<int>(pointIdx) + 1 + ei;
    index.startPos = sp;
    index.endPos = ep;
    CoordSysChange_LL2MC100Ex(index.startPos);
    CoordSysChange_LL2MC100Ex(index.endPos);
    return 1;
}

const CRPLink* CRGSignActionWriter::LinkAtDist(unsigned dist) const {
    const CRPLink* at = nullptr;
    return m_route != nullptr && m_route->GetLinkByAddDist(dist, &at) == 1 ? at : nullptr;
}

void CRGSignActionWriter::CrossLinks(unsigned dist, unsigned back, unsigned ahead, int step, int other) {
    m_crossLinks.clear();
    CVArray<CRPLink*> links;
    if (m_route != nullptr) m_route->GetLinkByAddDistAndDist(dist, back, ahead, links);
    for (int i = 0; i < links.GetSize(); ++i) {
        if (links[i] == nullptr) continue;
        _Route_LinkID_t id{};
        links[i]->GetLinkIDEx(id);
        if (id.stepIdx == step || id.stepIdx == other) m_crossLinks.push_back(links[i]);
    }
}

int CRGSignActionWriter::BuildIndoorCrossShape(const CRGGuidePoint& gp, _NE_CrossShape_t& shape,
                                               _NE_ParagraphShapeIndex_t& index) {
    ClearCrossShape(shape);
    index = _NE_ParagraphShapeIndex_t{};
    if (m_route == nullptr) return 0;
    _Route_GuideID_t id{};
    gp.GetID(id);
    const _Route_StepID_t stepId{id.routeKind, id.routeIdx, id.legIdx, id.stepIdx, 0};
    // The step of the guide point's own indoor route (a route may hold two
    // buildings).
    const CIndoorRoute* indoor = m_route->GetIndoorRoute(id.routeIdx);
    const CIndoorLeg* leg = indoor != nullptr ? indoor->GetLeg(id.legIdx) : nullptr;
    const CIndoorStep* step = leg != nullptr ? leg->GetStep(id.stepIdx) : nullptr;
    const int count = step != nullptr ? step->GetShapePointCnt() : 0;
    for (int i = 0; i < count && i < kShapeMax; ++i)
        step->GetShapePointByIdx(static_cast<unsigned>(i), shape.points[i]);
    shape.pointCount = static_cast<unsigned>(std::min(count, kShapeMax));
    index.routeId = _RouteID_t{id.routeKind, id.routeIdx};
    unsigned startIdx = 0;
    if (step == nullptr || m_route->GetIndoorStepShapeStartIndexByID(stepId, startIdx) != 1) return 0;
    index.startShapeIdx = static_cast<int>(startIdx);
    index.endShapeIdx = static_cast<int>(startIdx) + count - 1;
    return 1;
}

}  // namespace walk_navi
