// Indoor, ferry and go-along prompts.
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

// --- indoor, ferry and go-along prompts -------------------------------------------

int CRGSpeakActionWriter::IndoorRouteIndex(const _RG_JourneyProgress_t* jp) const {
    return jp->matchShape.routeKind == 1 ? jp->matchShape.routeIdx : 0;
}

int CRGSpeakActionWriter::IndoorRouteDone(int k) const {
    for (int i = 0; i < m_indoorDone.GetSize(); ++i) {
        if (m_indoorDone[i] == k) return 1;
    }
    return 0;
}

int CRGSpeakActionWriter::MakeIndoorWalkAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr || !jp->onRoute || m_queue == nullptr) return 4;
    int k = IndoorRouteIndex(jp);
    if (IndoorRouteDone(k)) return 6;
    unsigned count = 0;
    if (m_route != nullptr && m_guidePoints != nullptr && k >= 0 && k < m_route->GetIndoorCount()) {
        count = m_guidePoints->GetIndoorGPCount(static_cast<unsigned>(k));
        // One prompt per indoor guide point; a route of more than the queue holds keeps its first ones.
        if (count < static_cast<unsigned>(kMaxQueuedActions) && !HasRoom(static_cast<int>(count))) return 1;
    }
    if (m_indoorDone.Add(k) < 0) return 3;
    CRGGuidePoint previous, current, next;
    for (unsigned i = 0; i < count; ++i) {
        if (!current.IsValid() && m_guidePoints->GetIndoorGP(static_cast<unsigned>(k), i, current) != 1) break;
        next.Reset();
        if (i + 1 < count) m_guidePoints->GetIndoorGP(static_cast<unsigned>(k), i + 1, next);
        MakeIndoorNormalWalkAction(jp, &previous, &current, &next, nullptr);
        previous = current;
        current = next;
    }
    return 1;
}

int CRGSpeakActionWriter::MakeIndoorNormalWalkAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                                     const CRGGuidePoint* gp, const CRGGuidePoint* next,
                                                     CRGActionQueue* queue) {
    if (!jp || !previous || !gp || !next) return 2;
    if (gp->IsIndoorStart()) return MakeIndoorStartAction(jp, previous, gp, next, queue);
    if (gp->IsIndoorDest()) return MakeIndoorDestAction(jp, previous, gp, next, queue);
    if (gp->IsIndoorCross()) return MakeIndoorCrossAction(jp, previous, gp, next, queue);
    return 4;
}

int CRGSpeakActionWriter::MakeIndoorStartAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint*,
                                                const CRGGuidePoint* gp, const CRGGuidePoint*,
                                                CRGActionQueue* queue) {
    CVString codes;
    Special(codes, CVString(u"室内导航开始"));
    CRGSpeakAction* a = NewAction(jp, Window{0, 1, -15}, 0, codes);
    if (a == nullptr) return 3;
    a->SetNotifyNPC(1);
    if (gp->IsIndoorStart()) a->SetManeuverKind(Maneuver(63));
    return Queue(a, gp, queue, false);
}

int CRGSpeakActionWriter::MakeIndoorDestAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                               const CRGGuidePoint* gp, const CRGGuidePoint*,
                                               CRGActionQueue* queue) {
    if (!previous->IsValid()) return 2;
    int g = gp->GetAddDist();
    int p = previous->GetAddDist();
    CVString codes;
    Special(codes, CVString(u"请按图示路线前往目的地"));
    CRGSpeakAction* a = NewAction(jp, Window{p, 1, p - (g - 15)}, g, codes);
    if (a == nullptr) return 3;
    a->SetNotifyNPC(1);
    a->SetManeuverKind(Maneuver(64));
    return Queue(a, gp, queue, false);
}

int CRGSpeakActionWriter::MakeIndoorCrossAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                                const CRGGuidePoint* gp, const CRGGuidePoint*,
                                                CRGActionQueue* queue) {
    if (!previous->IsValid()) return 2;
    int g = gp->GetAddDist();
    int anchor = previous->GetAddDist();
    if (previous->IsIndoorStart()) anchor = g < 31 ? 3 : 11;
    const _RG_GP_Indoor_Info_t* info = gp->GetIndoorCrossInfo();
    CVString floor;
    _Route_GuideID_t id{};
    gp->GetID(id);
    const CRoute* route = gp->GetRoute();
    if (route != nullptr && id.routeKind == 1 && id.routeIdx >= 0 && id.routeIdx < route->GetIndoorCount()) {
        route->GetIndoorDestFloorId(id.routeIdx, floor);
    } else {
        char text[sizeof info->floorId + 1] = {};
        for (size_t i = 0; i < sizeof info->floorId && info->floorId[i]; ++i) text[i] = info->floorId[i];
        floor = CVString(text);
    }
    CVString words(u"目的地在");
    words += floor;
    words += CVString(u"层请依照图示路线");
    static const char16_t* const kPoiWords[] = {u"", u"乘直梯", u"乘扶梯", u"走楼梯", u"过安检"};
    if (info->poiType >= 1 && info->poiType <= 4) words += CVString(kPoiWords[info->poiType]);
    words += CVString(u"前往");
    CVString codes;
    Special(codes, words);
    CRGSpeakAction* a = NewAction(jp, Window{anchor, 1, -15}, g, codes);
    if (a == nullptr) return 3;
    a->SetNotifyNPC(1);
    _NE_Maneuver_Kind_Enum maneuver = NE_Maneuver_None;
    CNaviUtility::ChangeIndoorGuideCode(static_cast<_NE_ConnectedPoiType_Enum>(info->poiType), maneuver);
    a->SetManeuverKind(maneuver);
    return Queue(a, gp, queue, false);
}

int CRGSpeakActionWriter::MakeOutdoorDestToIndoorAction(const _RG_JourneyProgress_t* jp,
                                                        const CRGGuidePoint* previous, const CRGGuidePoint* gp,
                                                        const CRGGuidePoint* next, CRGActionQueue* queue) {
    if (!jp || !previous || !gp || !next || !gp->IsDest()) return 2;
    int e = EndOf(previous);
    int g = gp->GetAddDist();
    Window w{std::max(e + Margin(), g - 30), 0, m_stopTimingFloor};
    w.start = std::min(m_startTimingCap, w.addDist - e - Margin());
    CVString words(u"前方");
    words += Number(g - w.addDist);
    words += CVString(u"米到达");
    if (gp->DestIsIndoorDoor()) {
        CVString door = DestDoorName(gp);
        door.Remove('-');
        words += door;
    } else {
        words += CVString(u"目的地大楼");
    }
    CVString codes;
    Special(codes, words);
    CRGSpeakAction* a = NewAction(jp, w, g, codes);
    if (a == nullptr) return 3;
    a->SetNotifyNPC(1);
    a->SetManeuverKind(Maneuver(gp->DestIsIndoorDoor() ? 58 : 33));
    return Queue(a, gp, queue, false);
}

int CRGSpeakActionWriter::MakeLeaveFerryAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                               const CRGGuidePoint* gp, const CRGGuidePoint* next,
                                               CRGActionQueue* queue) {
    if (!jp || !previous || !gp || !next || !gp->IsCross()) return 2;
    int e = EndOf(previous);
    int g = gp->GetAddDist();
    if (g - e < 200 || gp->IsWaypoint() || gp->IsDest()) return 1;
    CVString codes;
    Special(codes, CVString(u"前方准备下轮渡"));
    if (IsRelated(gp, next) && !next->IsDest()) {
        Code(codes, RG_VC_Comma);
        Code(codes, RG_VC_Then);
        ConnectVoiceString(next, codes, 1, 1, 0);
    }
    Code(codes, RG_VC_FullStop);
    Window w{};
    if (PlaceClamped(e, g, 100, Margin(), w) == 9) return 9;
    CRGSpeakAction* a = NewAction(jp, w, g, codes);
    if (a == nullptr) return 3;
    a->SetVibrationFlag(0);
    return Queue(a, gp, queue, false);
}

void CRGSpeakActionWriter::InsertDirectionAction(const _RG_JourneyProgress_t* jp, unsigned int addDist, int length,
                                                 const CRGGuidePoint* gp, CRGActionQueue* queue) {
    if (gp == nullptr) return;
    CVString codes;
    Code(codes, RG_VC_Along);
    _RP_Walk_Kind_Enum walk = static_cast<_RP_Walk_Kind_Enum>(gp->GetTrafficWalkKind());
    if (gp->IsTrafficNeedInsertDirect()) {
        CRGVCContainer::ConnectWalkKindInsertDirectActionVoiceCode(walk, codes);
    } else {
        Code(codes, RG_VC_Current);
        Code(codes, RG_VC_Road);
        Code(codes, RG_VC_Continue);
        Code(codes, m_naviType == NE_NaviType_Walk ? RG_VC_Straight : RG_VC_Ride);
    }
    Window w{static_cast<int>(addDist), m_startTimingCap, -length};
    CRGSpeakAction* a = NewAction(jp, w, gp->GetAddDist(), codes);
    if (a == nullptr) return;
    a->SetInsertDirectFlag(1);
    a->SetVibrationFlag(0);
    int maneuver = 2;
    if (gp->IsTrafficNeedInsertDirect()) maneuver = walk == 16 ? 69 : 71;
    a->SetManeuverKind(Maneuver(maneuver));
    Queue(a, gp, queue, true);
}

void CRGSpeakActionWriter::BuildDirectGuideVoiceCodeString(_NE_Maneuver_Kind_Enum maneuver, _NE_NaviType_Enum type,
                                                           const CVString& roadName, CVString& out) {
    if (maneuver == 69 || maneuver == 71) {
        CRGVCContainer::ConnectManeuverKindInsertDirectActionVoiceCode(maneuver, out);
        return;
    }
    Code(out, RG_VC_Along);
    Special(out, roadName);
    Code(out, RG_VC_Continue);
    Code(out, type == NE_NaviType_Walk ? RG_VC_Straight : RG_VC_Ride);
}

void CRGSpeakActionWriter::BuildDirectGuideDistText(int dist, CVString& out) {
    int r = 0;
    CNaviUtility::AdjustDist(dist, &r);
    if (r <= 0) return;
    CVString s;
    if (r < 1000) {
        s.Format("%d", r);
        s += CVString(u"米");
    } else if (r % 1000 >= 100) {
        s.Format("%d.%d", r / 1000, (r % 1000) / 100);
        s += CVString(u"公里");
    } else {
        s.Format("%d", r / 1000);
        s += CVString(u"公里");
    }
    out += s;
}

int CRGSpeakActionWriter::CalcNextSpeakPos(_NE_NaviType_Enum type, int dist, int first) {
    if (type == NE_NaviType_Walk) return CalcWalkNextSpeakPos(dist, first);
    if (type == NE_NaviType_Cycle || type == NE_NaviType_EBike) return CalcCycleNextSpeakPos(dist, first);
    return -1;
}

int CRGSpeakActionWriter::CalcWalkNextSpeakPos(int dist, int first) {
    if (first) {
        if (dist >= 500) return dist - dist % 500;
        return dist >= 300 ? 300 : -1;
    }
    if (dist > 500) return dist - 500;
    return dist == 500 ? 300 : -1;
}

int CRGSpeakActionWriter::CalcCycleNextSpeakPos(int dist, int first) {
    if (first) {
        if (dist < 1000) return -1;
        int q = dist / 1000;
        int r = dist % 1000;
        if (r >= 500) return dist - r;
        if (q == 1) return 500;
        return dist - r - 1000;
    }
    if (dist > 1000) return dist - 1000;
    return dist == 1000 ? 500 : -1;
}

void CRGSpeakActionWriter::DirectionRoadName(const _RG_JourneyProgress_t* jp, const CRGSpeakAction* action,
                                             CVString& name) const {
    name = action->GetInLinkName();
    if (name.IsEmpty() && m_guidePoints != nullptr) m_guidePoints->GetJPRoadName(jp, name);
    if (name.IsEmpty()) name = CVString(u"当前道路");
}

void CRGSpeakActionWriter::StartDerictionAction(const _RG_JourneyProgress_t* jp, CRGSpeakAction* action) {
    if (jp == nullptr || action == nullptr || !action->IsInsertDirectFlag()) return;
    int d = action->GetGPAddDist() - jp->addDist;
    CVString road, codes, dist;
    DirectionRoadName(jp, action, road);
    action->SetInLinkName(road);
    BuildDirectGuideVoiceCodeString(action->GetManeuverKind(), m_naviType, road, codes);
    action->SetVoiceCodeString(codes);
    BuildDirectGuideDistText(d, dist);
    action->SetGuideDistText(dist);
    int next = CalcNextSpeakPos(m_naviType, d, 1);
    // A repetition point within the tolerance of this first prompt would
    // repeat it at once (309 m: 300 m a metre later): the next one is used.
    while (next > 0 && d - next < RepeatTolerance()) next = CalcNextSpeakPos(m_naviType, next, 0);
    action->SetNextSpeakPos(next > 0 ? next : -1);
}

void CRGSpeakActionWriter::UpdateDerictionAction(const _RG_JourneyProgress_t* jp, CRGSpeakAction* action) {
    if (jp == nullptr || action == nullptr || !action->IsInsertDirectFlag()) return;
    int p = action->GetNextSpeakPos();
    if (p <= 0) {
        action->SetActionState(RG_ActionState_Ended);
        return;
    }
    int tolerance = RepeatTolerance();
    int at = action->GetGPAddDist() - p;  // where the repetition is due
    int w = jp->addDist;
    if (w >= at + tolerance) {
        action->SetNextSpeakPos(CalcNextSpeakPos(m_naviType, p, 0));
        action->SetActionState(RG_ActionState_Silent);
        return;
    }
    if (std::abs(at - w) >= tolerance) {
        action->SetActionState(RG_ActionState_Silent);
        return;
    }
    CVString road, codes, dist;
    DirectionRoadName(jp, action, road);
    action->SetInLinkName(road);
    BuildDirectGuideVoiceCodeString(action->GetManeuverKind(), m_naviType, road, codes);
    action->SetVoiceCodeString(codes);
    BuildDirectGuideDistText(p, dist);
    action->SetGuideDistText(dist);
    action->SetNextSpeakPos(CalcNextSpeakPos(m_naviType, p, 0));
    action->SetActionState(RG_ActionState_Updated);
}

void CRGSpeakActionWriter::BuildDerictionActionVoice(const _RG_JourneyProgress_t* jp, CRGSpeakAction* action,
                                                     CVString& out) {
    if (jp == nullptr || action == nullptr || !action->IsInsertDirectFlag()) return;
    CVString road, dist;
    DirectionRoadName(jp, action, road);
    BuildDirectGuideVoiceCodeString(action->GetManeuverKind(), m_naviType, road, out);
    BuildDirectGuideDistText(action->GetGPAddDist() - jp->addDist, dist);
    Special(out, dist);
}

}  // namespace walk_navi
