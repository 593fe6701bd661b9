// Cycling prompts.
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

// --- cycling ---------------------------------------------------------------------

int CRGSpeakActionWriter::MakeCycleAction(const _RG_JourneyProgress_t* jp) {
    MakeCycleCrossAction(jp);
    MakeCrossFrontAction(jp);
    MakePushCycleAction(jp);
    return 0;
}

int CRGSpeakActionWriter::MakeCycleCrossAction(const _RG_JourneyProgress_t* jp) {
    if (m_walkDone || jp == nullptr) return 1;
    while (HasRoom(kMostActionsPerGP)) {
        int r = GetNextGP(&kCycleKinds);
        if (r == 6) {
            m_walkDone = 1;
        } else if (r != 1) {
            break;
        }
        const CRGGuidePoint* cur = &Current();
        int made = 1;
        if (cur->IsStart()) {
            made = MakeOpeningAction(jp, &Previous(), cur, &Next(), &SecondNext(), nullptr);
        } else if (cur->IsCross() && cur->GetTrafficWalkKind() == 6) {
            made = MakeLeaveFerryAction(jp, &Previous(), cur, &Next(), nullptr);
        } else if (cur->IsWaypoint()) {
            CRGGuidePoint dest;
            if (m_guidePoints->GetDestGuidePoint(dest) == 1 && dest.GetAddDist() > cur->GetAddDist() + 30) {
                made = MakeNormalCycleCrossAction(jp, &Previous(), cur, &Next(), nullptr);
            }
        } else {
            made = MakeNormalCycleCrossAction(jp, &Previous(), cur, &Next(), nullptr);
            if (cur->IsCross()) made = MakeCycleCrossTurnAction(jp, &Previous(), cur, &Next(), nullptr);
            if (m_naviType == NE_NaviType_EBike && cur->IsDest() && LastTurn().IsValid() &&
                cur->GetAddDist() - (EndOf(&LastTurn()) + Margin()) >= 100) {
                made = Make100mDestActionForEBicycle(jp, &Previous(), cur, &Next(), nullptr);
            }
        }
        if (m_walkDone || made != 1 || jp->addDist < cur->GetAddDist()) break;
    }
    return 1;
}

int CRGSpeakActionWriter::MakeNormalCycleCrossAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                                     const CRGGuidePoint* gp, const CRGGuidePoint* next,
                                                     CRGActionQueue* queue) {
    if (!jp || !previous || !gp || !next || !previous->IsValid()) return 2;
    if (!gp->IsCross() && !gp->IsConstruction() && !gp->IsWaypoint() && !gp->IsCrossFront() && !gp->IsDest()) {
        return 2;
    }
    int e = EndOf(previous);
    int g = gp->GetAddDist();
    int margin = Margin();
    if (e + margin + 530 < g) {
        InsertDirectionAction(jp, static_cast<unsigned>(e + 30), g - e - margin - 530, gp, queue);
    }
    MakeNormalCycleCrossActionFor200m(jp, previous, gp, next, queue);
    int lead = m_config ? m_config->m_leadDist : 50;
    CVString leadIn;
    if (!gp->IsWaypoint()) {
        if (e + lead >= g || gp->IsDest()) {
            Code(leadIn, RG_VC_Ahead);
        } else {
            Special(leadIn, MetresAfter(100));
        }
    }
    MakeNormalCycleCrossActionForSpeakDist(jp, previous, gp, next, queue, lead, 0, leadIn);
    return 1;
}

int CRGSpeakActionWriter::MakeNormalCycleCrossActionFor200m(const _RG_JourneyProgress_t* jp,
                                                            const CRGGuidePoint* previous, const CRGGuidePoint* gp,
                                                            const CRGGuidePoint* next, CRGActionQueue* queue) {
    if (!jp || !previous || !gp || !next) return 2;
    if (gp->GetAddDist() - EndOf(previous) <= 319 || gp->IsWaypoint() || gp->IsDest()) return 1;
    CVString leadIn;
    Special(leadIn, MetresAfter(200));
    return MakeNormalCycleCrossActionForSpeakDist(jp, previous, gp, next, queue, 200, 0, leadIn);
}

int CRGSpeakActionWriter::MakeNormalCycleCrossActionForSpeakDist(const _RG_JourneyProgress_t* jp,
                                                                 const CRGGuidePoint* previous,
                                                                 const CRGGuidePoint* gp, const CRGGuidePoint* next,
                                                                 CRGActionQueue* queue, int lead, int vibration,
                                                                 const CVString& leadIn) {
    if (!jp || !previous || !gp || !next) return 2;
    int related = IsRelated(gp, next);
    CVString codes = leadIn;
    ConnectVoiceString(gp, codes, !gp->hasFerry() && !related ? 1 : 0, 1, 1);
    if (related && !next->IsDest()) {
        Code(codes, RG_VC_Comma);
        Code(codes, RG_VC_Then);
        ConnectVoiceString(next, codes, next->hasFerry() ? 0 : 1, 1, 1);
    }
    Code(codes, RG_VC_FullStop);
    int g = gp->GetAddDist();
    Window w{};
    if (gp->IsDest()) {
        int dest = GetDestActionAddDist();
        w = Window{dest, 0, dest - g};
    } else if (PlaceClamped(EndOf(previous), g, gp->IsWaypoint() ? 10 : lead, Margin(), w) == 9) {
        return 9;
    }
    CRGSpeakAction* a = NewAction(jp, w, g, codes);
    if (a == nullptr) return 3;
    if (gp->IsCross() || gp->IsDest()) {
        a->SetVibrationFlag(vibration);
        float width = 0.0f;
        if (gp->GetOutLinkWidth(width) == 1) a->SetOutLinkWidth(width);
    }
    return Queue(a, gp, queue, false);
}

int CRGSpeakActionWriter::MakeCycleCrossTurnAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                                   const CRGGuidePoint* gp, const CRGGuidePoint* next,
                                                   CRGActionQueue* queue) {
    if (!jp || !previous || !gp || !next) return 2;
    if (!gp->IsCross() && !gp->IsConstruction() && !gp->IsWaypoint() && !gp->IsCrossFront() && !gp->IsDest()) {
        return 2;
    }
    CVString codes;
    ConnectVoiceString(gp, codes, 0, 0, 0);
    if (IsRelated(gp, next) && !next->IsDest()) {
        Code(codes, RG_VC_Comma);
        Code(codes, RG_VC_Then);
        ConnectVoiceString(next, codes, next->hasFerry() ? 0 : 1, 1, 0);
    }
    if (gp->IsCross() && CNaviUtility::IsPassRoad(CrossManeuver(gp))) Special(codes, CVString(u",请注意来往车辆"));
    Code(codes, RG_VC_FullStop);
    int width = gp->GetNextStepFirstLinkRoadWidth();
    int level = gp->GetNextStepFirstLinkRoadLevel();
    int lead = 30;
    if (m_naviType == NE_NaviType_EBike) {
        lead = CRouteGuideCycleUtility::GetGuideDistByRoadwidthAndRoadlevelForEcycle(width, level);
    } else if (m_naviType == NE_NaviType_Cycle) {
        lead = CRouteGuideCycleUtility::GetGuideDistByRoadwidthAndRoadlevelForCycle(width, level);
    }
    if (gp->IsWaypoint()) lead = 10;
    Window w{};
    if (PlaceTurn(EndOf(previous), gp->GetAddDist(), lead, Margin(), gp->IsConstruction(), w) == 9) return 9;
    if (gp->IsConstruction()) w.start = std::max(w.start, 0);
    CRGSpeakAction* a = NewAction(jp, w, gp->GetAddDist(), codes);
    if (a == nullptr) return 3;
    if (gp->IsCross() || gp->IsDest()) {
        a->SetVibrationFlag(1);
        float outWidth = 0.0f;
        if (gp->GetOutLinkWidth(outWidth) == 1) a->SetOutLinkWidth(outWidth);
    }
    return Queue(a, gp, queue, false);
}

int CRGSpeakActionWriter::Make100mDestActionForEBicycle(const _RG_JourneyProgress_t* jp,
                                                        const CRGGuidePoint* previous, const CRGGuidePoint* gp,
                                                        const CRGGuidePoint* next, CRGActionQueue* queue) {
    if (!jp || !previous || !gp || !next || !gp->IsDest()) return 4;
    CVString codes;
    Special(codes, CVString(u"距离目的地还有100米"));
    int e = EndOf(previous);
    Window w{std::max(e + Margin(), gp->GetAddDist() - 100), 0, m_stopTimingFloor};
    w.start = std::min(m_startTimingCap, w.addDist - e - Margin());
    CRGSpeakAction* a = NewAction(jp, w, gp->GetAddDist(), codes);
    if (a == nullptr) return 3;
    return Queue(a, gp, queue, false);
}

int CRGSpeakActionWriter::GetNextCrossFrontGP(const _RG_GP_Kind_t* kinds) {
    if (m_guidePoints == nullptr || kinds == nullptr) return 4;
    CRGGuidePoint& prev = m_crossFrontWindow[0];
    CRGGuidePoint& cur = m_crossFrontWindow[1];
    CRGGuidePoint& nxt = m_crossFrontWindow[2];
    _Route_GuideID_t id{};
    int r;
    CRGGuidePoint c, n;
    if (!cur.IsValid() && !prev.IsValid()) {
        r = m_guidePoints->GetFirstGuidePoint(kinds, c);
        if (r == 7) return 7;
        if (r != 1 && r != 6) return r;
        if (r == 1) {
            c.GetID(id);
            int rn = m_guidePoints->GetNextGuidePoint(kinds, id, n);
            if (rn == 7) return 7;
            if (rn != 1 && rn != 6) n.Reset();
        }
        cur = c;
        nxt = n;
    } else {
        if (!cur.IsValid()) return 0;
        r = 0;
        if (nxt.IsValid()) {
            nxt.GetID(id);
            r = m_guidePoints->GetNextGuidePoint(kinds, id, n);
            if (r == 7) return 7;
            if (r != 1 && r != 6) n.Reset();
        }
        prev = cur;
        cur = nxt;
        nxt = n;
    }
    if (cur.IsValid()) return nxt.IsValid() ? 1 : 6;
    return r;
}

int CRGSpeakActionWriter::MakeCrossFrontAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr || !jp->onRoute || m_queue == nullptr) return 2;
    if (m_crossFrontDone || !HasRoom(1)) return 1;
    int r = GetNextCrossFrontGP(&kCrossFrontKinds);
    if (r == 5) {
        m_crossFrontDone = 1;
        return 1;
    }
    if (r != 1 && r != 6) return r;
    if (r == 6) m_crossFrontDone = 1;
    return MakeNormalCycleCrossFrontAction(jp, &m_crossFrontWindow[0], &m_crossFrontWindow[1],
                                           &m_crossFrontWindow[2], nullptr);
}

int CRGSpeakActionWriter::MakeNormalCycleCrossFrontAction(const _RG_JourneyProgress_t* jp,
                                                          const CRGGuidePoint* previous, const CRGGuidePoint* gp,
                                                          const CRGGuidePoint* next, CRGActionQueue* queue) {
    if (!jp || !previous || !gp || !next || !gp->IsCrossFront()) return 2;
    CVString codes;
    Code(codes, RG_VC_Ahead);
    ConnectVoiceString(gp, codes, IsRelated(gp, next) ? 0 : 1, 1, 0);
    Code(codes, RG_VC_FullStop);
    // Without a cross front before it, the stretch starts at the route start.
    int e = previous->IsValid() ? EndOf(previous) : 0;
    int lead = m_config ? m_config->m_leadDist : 50;
    Window w{};
    if (PlaceClamped(e, gp->GetAddDist(), lead, Margin(), w) == 9) return 9;
    CRGSpeakAction* a = NewAction(jp, w, gp->GetAddDist(), codes);
    if (a == nullptr) return 3;
    return Queue(a, gp, queue, false);
}

int CRGSpeakActionWriter::MakePushCycleAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr || !jp->onRoute || m_queue == nullptr || m_guidePoints == nullptr) return 2;
    if (m_pushCycleDone) return 0;
    if (!HasRoom(2)) return 1;
    CRGGuidePoint gp;
    if (m_guidePoints->GetPushCycleGuidePoint(m_pushCycleIndex, gp) != 1) {
        m_pushCycleDone = 1;
        return 1;
    }
    int r = 1;
    if (gp.IsPushCycleStart()) {
        MakePushCycleStart100mAction(jp, &gp, nullptr);
        r = MakePushCycleStartAction(jp, &gp, nullptr);
    } else if (gp.IsPushCycleEnd()) {
        r = MakePushCycleEndAction(jp, &gp, nullptr);
    }
    ++m_pushCycleIndex;
    return r;
}

int CRGSpeakActionWriter::QueuePushCycle(const _RG_JourneyProgress_t* jp, const Window& w, const CRGGuidePoint* gp,
                                         const char16_t* text, int type, CRGActionQueue* queue) {
    CVString codes;
    Special(codes, CVString(text));
    CRGSpeakAction* a = NewAction(jp, w, gp->GetAddDist(), codes);
    if (a == nullptr) return 3;
    a->SetType(type);
    a->SetSoundLevel(static_cast<_NE_Sound_Level_Enum>(kPushCycleSoundLevel));
    return Queue(a, gp, queue, false);
}

int CRGSpeakActionWriter::MakePushCycleStart100mAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* gp,
                                                       CRGActionQueue* queue) {
    if (!jp || !gp) return 2;
    int g = gp->GetAddDist();
    Window w{std::max(g - 100, 0), 0, 0};
    w.start = std::min(m_startTimingCap, w.addDist);
    if (w.addDist - w.start >= GetDestActionAddDist()) return 9;
    w.stop = w.addDist == g ? m_stopTimingFloor : std::max(w.addDist - g, m_stopTimingFloor);
    CutAtDest(w, w.stop);
    return QueuePushCycle(jp, w, gp, u"前方路段禁止骑行，请提前下车推行", 1, queue);
}

int CRGSpeakActionWriter::MakePushCycleStartAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* gp,
                                                   CRGActionQueue* queue) {
    if (!jp || !gp) return 2;
    int g = gp->GetAddDist();
    Window w{std::min(std::max(g - 10, 5), g + 5), 0, -15};
    w.start = std::min(m_startTimingCap, w.addDist);
    int dest = GetDestActionAddDist();
    if (w.addDist - w.start >= dest) return 9;
    if (dest < w.addDist + 15) w.stop = w.addDist - dest;
    return QueuePushCycle(jp, w, gp, u"请下车推行", 2, queue);
}

int CRGSpeakActionWriter::MakePushCycleEndAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* gp,
                                                 CRGActionQueue* queue) {
    if (!jp || !gp) return 2;
    int g = gp->GetAddDist();
    Window w{std::min(std::max(g, 5), g + 5), 0, -10};
    w.start = std::min(m_startTimingCap, w.addDist);
    if (GetDestActionAddDist() < w.addDist) w.addDist -= 15;
    return QueuePushCycle(jp, w, gp, u"禁行路段结束，可以骑行", 3, queue);
}

}  // namespace walk_navi
