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
    m_segLengths.swap(m_segsBefore);
    m_segLengths.clear();
    KnownSegments(pts, total, m_segPointsBefore, m_segsBefore, m_segLengths);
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
    m_segPointsBefore.assign(pts, pts + (m_segLengths.empty() ? 0 : m_segLengths.size() + 1));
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
    bool indexed = false;
    if (const std::vector<LinkAt>* ordered = OrderedLinks()) {
        const auto it = std::lower_bound(ordered->begin(), ordered->end(), first->GetAddDist(),
                                         [](const LinkAt& l, double d) { return l.addDist < d; });
        for (auto i = it; i != ordered->end() && i->addDist == first->GetAddDist() && !indexed; ++i) {
            indexed = i->link == first;
            if (indexed) pointIdx = i->pointIdx;
        }
    }
    if (!indexed) m_route->GetLinkPointIndex(firstId, pointIdx);
    index.routeId = _RouteID_t{firstId.routeKind, firstId.routeIdx};
    index.startShapeIdx = static_cast<int>(pointIdx) + 1 + si;
    index.endShapeIdx = static_cast<int>(pointIdx) + 1 + ei;
    index.startPos = sp;
    index.endPos = ep;
    CoordSysChange_LL2MC100Ex(index.startPos);
    CoordSysChange_LL2MC100Ex(index.endPos);
    return 1;
}

const std::vector<CRGSignActionWriter::LinkAt>* CRGSignActionWriter::OrderedLinks() const {
    if (m_route == nullptr) return nullptr;
    if (m_linksRoute == m_route && m_linksEpoch == m_routeEpoch) return m_linksOrdered ? &m_links : nullptr;
    m_links.clear();
    m_linksOrdered = true;
    m_linksRoute = m_route;
    m_linksEpoch = m_routeEpoch;
    unsigned points = 0;
    for (int l = 0; l < m_route->GetLegSize() && m_linksOrdered; ++l) {
        const CRouteLeg* leg = (*m_route)[l];
        m_linksOrdered = leg != nullptr && leg->GetStepSize() > 0;
        for (int s = 0; m_linksOrdered && s < leg->GetStepSize(); ++s) {
            const CRouteStep* step = leg->GetStep(static_cast<unsigned>(s));
            m_linksOrdered = step != nullptr && step->GetLinkCount() > 0;
            for (int k = 0; m_linksOrdered && k < step->GetLinkCount(); ++k) {
                const CRPLink* link = step->GetLink(static_cast<unsigned>(k));
                _Route_LinkID_t id{};
                if (link != nullptr) link->GetLinkIDEx(id);
                m_linksOrdered =
                    link != nullptr && id.legIdx == l && id.stepIdx == s && id.linkIdx == k && link->GetLength() >= 0 &&
                    (m_links.empty() || m_links.back().addDist + m_links.back().length <= link->GetAddDist());
                if (!m_linksOrdered) break;
                m_links.push_back(LinkAt{link->GetAddDist(), link->GetLength(), link, points});
                points += static_cast<unsigned>(link->GetShapePointCnt());
            }
        }
    }
    if (!m_linksOrdered) m_links.clear();
    return m_linksOrdered ? &m_links : nullptr;
}

namespace {

// The index of the link holding dist (start <= dist < end), or -1: the
// links follow one another without overlap.
template <class Links>
long FindLinkAt(const Links& links, unsigned dist) {
    const double d = dist;
    auto it = std::upper_bound(links.begin(), links.end(), d,
                               [](double x, const typename Links::value_type& l) { return x < l.addDist; });
    if (it == links.begin()) return -1;
    --it;
    return d < it->addDist + it->length ? static_cast<long>(it - links.begin()) : -1;
}

}  // namespace

const CRPLink* CRGSignActionWriter::LinkAtDist(unsigned dist) const {
    const std::vector<LinkAt>* links = OrderedLinks();
    if (links == nullptr) {
        const CRPLink* at = nullptr;
        return m_route != nullptr && m_route->GetLinkByAddDist(dist, &at) == 1 ? at : nullptr;
    }
    const long i = FindLinkAt(*links, dist);
    return i >= 0 ? (*links)[static_cast<size_t>(i)].link : nullptr;
}

void CRGSignActionWriter::CrossLinks(unsigned dist, unsigned back, unsigned ahead, int step, int other) {
    m_crossLinks.clear();
    auto keep = [this, step, other](const CRPLink* l) {
        if (l == nullptr) return;
        _Route_LinkID_t id{};
        l->GetLinkIDEx(id);
        if (id.stepIdx == step || id.stepIdx == other) m_crossLinks.push_back(l);
    };
    const std::vector<LinkAt>* ordered = OrderedLinks();
    if (ordered == nullptr) {
        CVArray<CRPLink*> links;
        if (m_route != nullptr) m_route->GetLinkByAddDistAndDist(dist, back, ahead, links);
        for (int i = 0; i < links.GetSize(); ++i) keep(links[i]);
        return;
    }
    long i = FindLinkAt(*ordered, back > dist ? 0 : dist - back);
    if (i < 0) return;
    keep((*ordered)[static_cast<size_t>(i)].link);
    const double want = static_cast<double>(back) + ahead;
    double sum = 0.0;
    while (want > 0 && sum < want && static_cast<size_t>(i + 1) < ordered->size()) {
        ++i;
        const LinkAt& l = (*ordered)[static_cast<size_t>(i)];
        keep(l.link);
        sum += l.link->GetLength();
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
