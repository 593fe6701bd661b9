// The speak writer's guide-point window and the service's broadcast points.
#include "app/walk/guidance/driver_guide/src/walk_routeguide_speak_common.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_utility.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"

namespace walk_navi {

using namespace speak_detail;

// --- the guide-point window ----------------------------------------------------

int CRGSpeakActionWriter::GetNextGP(const _RG_GP_Kind_t* kinds) {
    if (m_guidePoints == nullptr || kinds == nullptr) return 4;
    _Route_GuideID_t id{};
    int r;
    if (!Current().IsValid()) {
        CRGGuidePoint cur, next, second;
        r = m_guidePoints->GetFirstGuidePoint(kinds, cur);
        if (r == 7) return 7;
        if (r == 1) {
            cur.GetID(id);
            r = m_guidePoints->GetNextGuidePoint(kinds, id, next);
            if (r == 7) return 7;
            if (r == 1) {
                next.GetID(id);
                r = m_guidePoints->GetNextGuidePoint(kinds, id, second);
                if (r == 7) return 7;
                if (r != 1 && r != 6) second.Reset();
            } else if (r != 6) {
                next.Reset();
            }
        } else if (r != 6) {
            cur.Reset();
        }
        Current() = cur;
        Next() = next;
        SecondNext() = second;
    } else {
        const int spare = FreeSlot();
        CRGGuidePoint& second = m_slots[spare];
        second.Reset();
        r = 0;
        if (SecondNext().IsValid()) {
            SecondNext().GetID(id);
            r = m_guidePoints->GetNextGuidePoint(kinds, id, second);
            if (r == 7) return 7;
            if (r != 1 && r != 6) second.Reset();
        }
        if (Current().IsCross() || Current().IsStart() || Current().IsWaypoint()) m_lastTurnAt = m_currentAt;
        m_previousAt = m_currentAt;
        m_currentAt = m_nextAt;
        m_nextAt = m_secondNextAt;
        m_secondNextAt = spare;
    }
    if (Current().IsValid()) return Next().IsValid() ? 1 : 6;
    return r;
}

int CRGSpeakActionWriter::FreeSlot() const {
    const int used = 1 << m_previousAt | 1 << m_lastTurnAt | 1 << m_currentAt | 1 << m_nextAt | 1 << m_secondNextAt;
    int at = 0;
    while (used & 1 << at) ++at;
    return at;
}

const CRGSpeakActionWriter::CrossNames& CRGSpeakActionWriter::NamesOf(const CRGGuidePoint* gp,
                                                                       CrossNames& scratch) {
    _Route_GuideID_t id{};
    gp->GetID(id);
    auto same = [&](const CrossNames& n) {
        return std::memcmp(&n.id, &id, sizeof id) == 0 && n.addDist == gp->GetAddDist() && n.kind == gp->GetKind();
    };
    if (m_keepNames) {
        for (int i = 0; i < m_nameCount; ++i) {
            if (same(m_names[i])) return m_names[i];
        }
    }
    // The in-road is compared with the out-road as it is spoken. It is
    // mostly the out-road of a kept crossing, whose spoken name is taken (an
    // emptied one is read again). Only the crossings kept so far are looked
    // at: a slot not yet taken since the names were forgotten is stale.
    const CRPLink* inLink = nullptr;
    if (gp->GetInLink(&inLink) != 1) inLink = nullptr;
    int before = -1;
    for (int i = 0; m_keepNames && inLink != nullptr && i < m_nameCount; ++i) {
        if (m_names[i].outLink == inLink && !m_names[i].out.IsEmpty()) before = i;
    }
    const int slots = static_cast<int>(sizeof m_names / sizeof m_names[0]);
    CrossNames* slot = &scratch;
    if (m_keepNames) {
        slot = &m_names[m_nameNext];
        m_nameNext = (m_nameNext + 1) % slots;
        if (m_nameCount < slots) ++m_nameCount;
    }
    CrossNames& n = *slot;
    n.id = id;
    n.addDist = gp->GetAddDist();
    n.kind = gp->GetKind();
    // A slot's names keep their storage for the next crossing.
    n.in.ReleaseBuffer(0);
    if (before >= 0) {
        n.in = m_names[before].out;  // may be n's own, read before it is replaced
    } else if (inLink != nullptr) {
        inLink->GetName(n.in);
        TransformRoadName(n.in);
    }
    n.out.ReleaseBuffer(0);
    GetCrossGPOutRoadName(gp, n.out, &n.outLink);
    return n;
}

int CRGSpeakActionWriter::ConnectVoiceString(const CRGGuidePoint* gp, CVString& text, int roadNameSwitch, int,
                                             int trafficLightWord) {
    if (gp == nullptr) return 4;
    if (gp->IsCross() && !gp->IsWaypoint()) {
        const CRPLink* out = nullptr;
        if (gp->GetLastOutLink(&out) != 1 || out == nullptr) return 2;
        CrossNames scratch;
        const CrossNames& names = NamesOf(gp, scratch);
        const CVString& inRoad = names.in;
        const CVString& outRoad = names.out;
        int nameFree = 1;
        CRGVCContainer::ConnectCrossVoiceStr(text, *gp->GetCrossInfo(), outRoad, nameFree, 0, trafficLightWord,
                                             m_naviType);
        if (roadNameSwitch) {
            if (!outRoad.IsEmpty() && nameFree && (inRoad.IsEmpty() || inRoad.Compare(outRoad) != 0)) {
                Code(text, RG_VC_Comma);
                Code(text, RG_VC_To);
                Special(text, outRoad);
            }
            if (gp->IsConstruction() && gp->GetConstructionInfo()->name[0] != 0) {
                CVString site = FieldName(gp->GetConstructionInfo()->name, 32);
                Code(text, RG_VC_Comma);
                Code(text, RG_VC_HeadFor);
                Special(text, site);
                Code(text, RG_VC_Direction);
            }
        }
        return 1;
    }
    if (gp->IsDest()) {
        if (gp->DestIsIndoorDoor()) {
            CVString door = DestDoorName(gp);
            if (!door.IsEmpty()) CRGVCContainer::ConnectDestIndoorDoorVoiceStr(text, door);
        } else {
            CRGVCContainer::ConnectDestVoiceStr(text);
        }
        return 1;
    }
    if (gp->IsWaypoint()) {
        const _RG_GP_Waypoint_Info_t* w = gp->GetWaypointInfo();
        CRGVCContainer::ConnectWaypointVoiceStr(text, w->name, static_cast<_Route_Dest_Dir_Enum>(w->word));
        return 1;
    }
    if (gp->IsConstruction()) {
        CRGVCContainer::ConnectConstructionVoiceStr(text, *gp->GetConstructionInfo());
        return 1;
    }
    if (gp->IsCrossFront()) {
        for (int c : {RG_VC_Crossing, RG_VC_CarryOn, RG_VC_Please, RG_VC_Mind, RG_VC_Safety}) Code(text, c);
        return 1;
    }
    return 2;
}

// --- server broadcasts ---------------------------------------------------------

int CRGSpeakActionWriter::MakeWalkBroadcastAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr || !jp->onRoute || m_queue == nullptr) return 2;
    if (m_route == nullptr || jp->matchShape.routeKind != 0) return 1;
    const CRouteStep* step = nullptr;
    _Route_StepID_t sid{0, 0, jp->matchShape.legIdx, jp->matchShape.stepIdx, 0};
    if (m_route->GetStepByID(sid, &step) != 1 || step == nullptr) return 1;
    CRouteStep* mutableStep = const_cast<CRouteStep*>(step);  // only the used marks change
    for (int i = 0; i < mutableStep->GetBroadcastDetaiGuideCount(); ++i) {
        CBroadcastDetailGuide* guide = &mutableStep->m_broadcastGuides[i];
        if (guide->IsUsed() || guide->GetBroadcastContentType() != 0) continue;
        if (!HasRoom(1)) break;
        int b = BoundedDist(guide->GetBroadcastAddDist());
        int w = BoundedDist(jp->addDist);
        if (w + BoundedDist(guide->GetPreDist()) >= b && w <= b + BoundedDist(guide->GetAfterDist())) {
            MakeBroadcastAction(jp, *guide, nullptr);
            guide->SetUse(1);
        }
    }
    return 1;
}

int CRGSpeakActionWriter::MakeBroadcastAction(const _RG_JourneyProgress_t* jp, const CBroadcastDetailGuide& guide,
                                              CRGActionQueue* queue) {
    int b = BoundedDist(guide.GetBroadcastAddDist());
    Window w{b - BoundedDist(guide.GetPreDist()), 0, 0};
    if (w.addDist <= 0) w.addDist = b;
    w.stop = std::max(-BoundedDist(guide.GetAfterDist()), m_stopTimingFloor);
    if (w.addDist >= GetDestActionAddDist()) return 9;
    CVString content, codes;
    guide.GetBroadcastContent(content);
    Special(codes, content);
    CRGSpeakAction* a = NewAction(jp, w, b, codes);
    if (a == nullptr) return 3;
    _RP_Turn_Kind_Enum turn = static_cast<_RP_Turn_Kind_Enum>(guide.GetTurnType());
    _RP_Walk_Kind_Enum walk = static_cast<_RP_Walk_Kind_Enum>(guide.GetWalkType());
    _NE_Maneuver_Kind_Enum maneuver = NE_Maneuver_None;
    CNaviUtility::ChangeGuideCode(turn, walk, guide.GetExistRing(), maneuver);
    a->SetManeuverKind(maneuver);
    a->SetNotifyNPC(guide.GetNotifyNpc());
    a->SetServerBroadcastPointAddDist(b);
    return Queue(a, nullptr, queue, false);
}

}  // namespace walk_navi
