// The route overview's paragraphs.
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

// --- Paragraphs -------------------------------------------------------------------------

_RG_JourneyProgress_t CRGSignActionWriter::ParagraphProgress(int routeKind, int routeIdx) const {
    _RG_JourneyProgress_t jp{};
    jp.onRoute = 1;
    jp.addDist = 0;
    jp.matchShape = _Route_ShapeID_t{routeKind, routeIdx, 0, 0, 0, 0, 0};
    jp.guideStatus = NE_GuideStatus_Real;
    jp.guideSubStatus = NE_GuideSubStatus_Start;
    jp.lastMatchField = 1;
    return jp;
}

namespace {

// Moves every action of from to the end of to (an action that cannot be
// queued is destroyed).
void MoveActions(CRGActionQueue& from, CRGActionQueue* to) {
    for (int i = 0; i < from.GetCount(); ++i) {
        if (!to->PushBack(from[i])) NDelete(from[i]);
    }
    from.RemoveAll();
}

}  // namespace

int CRGSignActionWriter::BuildParagraphActionQueue(CRGActionQueue* out) {
    if (m_route == nullptr || out == nullptr) return 1;
    if (m_route->GetLegSize() == 0) {
        for (int i = 0; i < m_route->GetIndoorCount(); ++i) {
            CRGActionQueue part;
            MakeIndoorParagraphActions(&part, static_cast<unsigned>(i));
            MoveActions(part, out);
        }
        return 1;
    }
    bool outdoorDone = false;
    for (int l = 0; l < m_route->GetLegSize(); ++l) {
        const CRouteLeg* leg = (*m_route)[l];
        if (leg == nullptr) continue;
        if (leg->GetLegLinkedPrev() >= 0) {
            CRGActionQueue part;
            MakeIndoorParagraphActions(&part, static_cast<unsigned>(leg->GetLegLinkedPrev()));
            MoveActions(part, out);
        }
        if (!outdoorDone) {
            outdoorDone = true;
            CRGActionQueue part;
            MakeParagraphActions(&part);
            MoveActions(part, out);
        }
        if (leg->GetLegLinkedNext() >= 0) {
            CRGActionQueue part;
            MakeIndoorParagraphActions(&part, static_cast<unsigned>(leg->GetLegLinkedNext()));
            MoveActions(part, out);
        }
    }
    return 1;
}

int CRGSignActionWriter::MakeParagraphActions(CRGActionQueue* queue) {
    if (queue == nullptr || m_guidePoints == nullptr || m_route == nullptr) return 1;
    const _RG_JourneyProgress_t jp = ParagraphProgress(0, 0);
    const bool cycle = m_naviType == NE_NaviType_Cycle || m_naviType == NE_NaviType_EBike;
    // Each "not built yet" answer builds one more guide point of the route,
    // so the asks again are bounded by the route's guide informations.
    int retries = m_route->GetGuideInfoCount() + 10;
    // The window moves by turning its three slots, not by copying points.
    CRGGuidePoint slots[3];
    CRGGuidePoint* prev = &slots[0];
    CRGGuidePoint* cur = &slots[1];
    CRGGuidePoint* next = &slots[2];
    int r = m_guidePoints->GetFirstGuidePoint(&kSignKinds, *cur);
    while (r == 7 && retries-- > 0) r = m_guidePoints->GetFirstGuidePoint(&kSignKinds, *cur);
    for (int steps = 0; cur->IsValid() && steps < kMaxParagraphSteps;) {
        _Route_GuideID_t id{};
        cur->GetID(id);
        next->Reset();
        r = m_guidePoints->GetNextGuidePoint(&kSignKinds, id, *next);
        if (r == 7 && retries-- > 0) continue;  // the same next one again
        if (cycle) {
            MakeCycleNormalSimpleAction(&jp, prev, cur, next, queue);
        } else {
            MakeNormalSimpleAction(&jp, prev, cur, next, queue);
        }
        ++steps;
        if (!next->IsValid()) break;
        CRGGuidePoint* const passed = prev;
        prev = cur;
        cur = next;
        next = passed;
    }
    // Each sign's picture in Mercator.
    const int n = queue->GetCount();
    for (int i = 0; i < n; ++i) {
        CRGSignAction* a = static_cast<CRGSignAction*>((*queue)[i]);
        if (!a->IsInsertDirectFlag()) ConvertShape(a->CrossShapeRef());
    }
    for (int i = 0; i < n; ++i) {
        CRGSignAction* a = static_cast<CRGSignAction*>((*queue)[i]);
        a->SetActionLength(i + 1 < n ? (*queue)[i + 1]->GetAddDist() - a->GetAddDist() : 0);
        if (!a->IsInsertDirectFlag()) continue;
        _Route_LinkID_t link{};
        if (a->GetAddDist() < 0 || m_route->GetLinkIDByAddDist(static_cast<unsigned>(a->GetAddDist()), link) != 1)
            continue;
        CVArray<_NE_Pos_t> points;
        m_route->GetStepShapePoints(link.legIdx, link.stepIdx, points);
        a->SetDirectShape(points);
        int firstIdx = 0, lastIdx = 0;
        m_route->CalcStepShapePointIndex(link.legIdx, link.stepIdx, firstIdx, lastIdx);
        _NE_ParagraphShapeIndex_t index{};
        index.routeId = a->GetRouteId();
        index.startShapeIdx = firstIdx;
        index.endShapeIdx = lastIdx;
        a->SetParagraphShapeIndex(index);
    }
    for (int i = 0; i < n; ++i) {
        UpdateParagraphAction(i > 0 ? static_cast<CRGSignAction*>((*queue)[i - 1]) : nullptr,
                              static_cast<CRGSignAction*>((*queue)[i]));
    }
    return 1;
}

int CRGSignActionWriter::MakeIndoorParagraphActions(CRGActionQueue* queue, unsigned index) {
    if (queue == nullptr || m_route == nullptr || m_guidePoints == nullptr) return 1;
    if (index >= static_cast<unsigned>(m_route->GetIndoorCount())) return 1;
    const _RG_JourneyProgress_t jp = ParagraphProgress(1, static_cast<int>(index));
    const unsigned count = m_guidePoints->GetIndoorGPCount(index);
    CRGGuidePoint prev, cur, next;
    for (unsigned i = 0; i < count; ++i) {
        cur.Reset();
        next.Reset();
        m_guidePoints->GetIndoorGP(index, i, cur);
        if (i + 1 < count) m_guidePoints->GetIndoorGP(index, i + 1, next);
        MakeIndoorNormalSimpleAction(&jp, &prev, &cur, &next, queue);
        prev = cur;
    }
    for (int i = 0; i < queue->GetCount(); ++i)
        ConvertShape(static_cast<CRGSignAction*>((*queue)[i])->CrossShapeRef());
    return 1;
}

int CRGSignActionWriter::UpdateParagraphAction(const CRGSignAction* prev, CRGSignAction* cur) {
    if (cur == nullptr) return 1;
    const int base = prev != nullptr ? prev->GetAddDist() : 0;
    const int a = cur->GetAddDist();
    const int g = cur->GetGPAddDist();
    cur->SetDistFromVehicle(a - base);
    cur->SetDistToNextGP(g - base);
    if (cur->GetSignKind() != RG_SignKind_SimpleMap) return 1;
    const int walk = g - a;
    if (cur->IsInsertDirectFlag()) {
        SetDistText(cur, CRGSignAction::kDistDirect, walk);
    } else {
        const int cap = m_naviType == NE_NaviType_Cycle || m_naviType == NE_NaviType_EBike
                            ? kCycleParagraphCap
                            : Cfg(&CRGConfig::m_leadDist, 50);
        const int d = walk == 0 && prev != nullptr && prev->IsInsertDirectFlag() ? cap : std::min(walk, cap);
        cur->SetDistFromVehicle(d);
        SetDistText(cur, CRGSignAction::kDistTurn, d);
    }
    return 1;
}

}  // namespace walk_navi
