// Walking prompts.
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

// --- walking -------------------------------------------------------------------

int CRGSpeakActionWriter::MakeWalkAction(const _RG_JourneyProgress_t* jp) {
    if (m_walkDone) return 0;
    if (!HasRoom(kMostActionsPerGP)) return 1;
    // The prompts of this guide point name the same crossings again, and
    // those of the next one some of them.
    struct KeepNames {
        CRGSpeakActionWriter& w;
        explicit KeepNames(CRGSpeakActionWriter& writer) : w(writer) {
            w.m_keepNames = true;
            // A new configuration comes through SetConfig, which forgets them.
            if (w.m_namesEpoch != w.m_routeEpoch || w.m_namesPoints != w.m_guidePoints) {
                w.ForgetNames();
                w.m_namesEpoch = w.m_routeEpoch;
                w.m_namesPoints = w.m_guidePoints;
            }
        }
        ~KeepNames() { w.m_keepNames = false; }
    } keep(*this);
    int r = GetNextGP(&kWalkKinds);
    if (r == 6) {
        m_walkDone = 1;
    } else if (r != 1) {
        return r;
    }
    const CRGGuidePoint* cur = &Current();
    if (cur->IsStart()) return MakeOpeningAction(jp, &Previous(), cur, &Next(), &SecondNext(), nullptr);
    if (cur->IsWaypoint()) {
        MakeWalkWaypointAction(jp, &Previous(), &LastTurn(), cur, &Next(), nullptr);
        return r;
    }
    if (m_config == nullptr || !Previous().IsValid()) return 4;
    int made;
    if (cur->IsDest() && cur->DestIsIndoorDoor()) {
        made = MakeOutdoorDestToIndoorAction(jp, &Previous(), cur, &Next(), nullptr);
    } else {
        made = MakeNormalWalkCrossAction(jp, &Previous(), cur, &Next(), 50, 1, 1, 0, nullptr);
    }
    if (cur->IsCross()) made = MakeWalkCrossTurnActionAt30m(jp, &Previous(), cur, &Next(), nullptr);
    if (!LastTurn().IsValid()) return 4;
    if (cur->IsCross() && cur->GetAddDist() - (EndOf(&LastTurn()) + Margin()) >= 100) {
        return MakeNormalWalkCrossAction(jp, &LastTurn(), cur, &Next(), 100, 0, 0, 0, nullptr);
    }
    return made;
}

int CRGSpeakActionWriter::BuildStartFacePoiVoice(const CRGGuidePoint* start, const CVString& roadName,
                                                 CVString& text) {
    if (start == nullptr) return 2;
    Code(text, RG_VC_Please);
    if (!roadName.IsEmpty()) {
        Code(text, RG_VC_Along);
        Special(text, roadName);
    }
    Code(text, RG_VC_Towards);
    CVString poi;
    unsigned maxLen = m_config ? static_cast<unsigned>(std::max(m_config->m_guideTextMaxWordCnt - 1, 1)) : 29;
    CRGUtility::AddEllipsisForName(start->GetStartInfo()->facePoiName, maxLen, poi);
    if (!poi.IsEmpty()) {
        Special(text, poi);
    } else {
        CRGVCContainer::ConnectDirection(text, start->GetStartInfo()->startDir);
    }
    Code(text, RG_VC_Direction);
    return 1;
}

int CRGSpeakActionWriter::MakeOpeningAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                            const CRGGuidePoint* start, const CRGGuidePoint* next,
                                            const CRGGuidePoint* secondNext, CRGActionQueue* queue) {
    if (!jp || !previous || !start || !next || !secondNext || !start->IsStart()) return 2;
    const CRPLink* out = nullptr;
    if (start->GetLastOutLink(&out) != 1 || out == nullptr) return 2;
    CVString road;
    out->GetName(road);
    TransformRoadName(road);
    CVString codes;
    int doorStart = start->StartIsIndoorDoor();
    int facePoi = 0;
    if (doorStart) {
        _NE_ConnectedPoi_t poi{};
        const CRoute* route = start->GetRoute();
        if (route && route->GetStartIndoorConnnetedPoi(poi) == 1 && poi.type == kIndoorDoorPoiKind) {
            CRGVCContainer::ConnectStartIndoorDoorVoiceStr(codes, FieldName(poi.name, 64));
        }
    } else if (start->IsFacePoi()) {
        facePoi = 1;
        BuildStartFacePoiVoice(start, road, codes);
    } else if (start->IsConstruction()) {
        Code(codes, RG_VC_Along);
        if (!road.IsEmpty()) {
            Special(codes, road);
        } else {
            Code(codes, RG_VC_Road);
        }
        Code(codes, RG_VC_Towards);
        CVString site = FieldName(start->GetConstructionInfo()->name, 32);
        TransformRoadName(site);
        if (!site.IsEmpty()) {
            Special(codes, site);
            Code(codes, RG_VC_Direction);
        } else {
            CRGVCContainer::ConnectDirection(codes, start->GetStartInfo()->startDir);
        }
    } else {
        return 1;
    }
    Code(codes, RG_VC_SetOff);
    Code(codes, RG_VC_Comma);
    Window w{0, 0, -50};
    CRGSpeakAction* a = NewAction(jp, w, 0, codes);
    if (a == nullptr) return 3;
    a->SetDistFromVehicle(0);
    a->SetVibrationFlag(0);
    a->SetNotifyNPC(1);
    a->SetManeuverKind(Maneuver(doorStart ? 57 : 1));
    a->SetHaveFacePoi(facePoi);
    return Queue(a, start, queue, true);
}

int CRGSpeakActionWriter::UpdateStartAction(const _RG_JourneyProgress_t* jp, CRGSpeakAction* action, int index) {
    if (jp == nullptr || action == nullptr || m_queue == nullptr) return 2;
    if (action->GetManeuverKind() != 1 || !action->HaveFacePoi()) return 1;
    if (V_GetTickCountEx() - jp->startFacePoiBuildTime < kFacePoiQuietMs) {
        action->SetActionState(RG_ActionState_Ended);
        return 1;
    }
    if (index + 1 >= m_queue->GetCount()) return 1;
    CRGSpeakAction* next = static_cast<CRGSpeakAction*>((*m_queue)[index + 1]);
    if (next == nullptr || next->GetAddDist() - action->GetAddDist() > 149) return 1;
    next->SetNeedSilent(1);
    CVString codes = action->GetVoiceCodeString();
    if (next->IsInsertDirectFlag()) {
        CVString more;
        BuildDerictionActionVoice(jp, next, more);
        codes += more;
    } else if (!next->GetGuideText().IsEmpty()) {
        int n = 0;
        CNaviUtility::AdjustDist(next->GetGPAddDist() - jp->addDist, &n);
        Special(codes, MetresAfter(n));
        codes += next->GetGuideText();
    }
    action->SetVoiceCodeString(codes);
    return 1;
}

int CRGSpeakActionWriter::MakeNormalWalkCrossAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                                    const CRGGuidePoint* gp, const CRGGuidePoint* next, int lead,
                                                    int notifyNPC, int roadNameSwitch, int vibration,
                                                    CRGActionQueue* queue) {
    if (!jp || !previous || !gp || !next) return 2;
    if (!gp->IsCross() && !gp->IsConstruction() && !gp->IsWaypoint() && !gp->IsCrossFront() && !gp->IsDest()) {
        return 2;
    }
    int g = gp->GetAddDist();
    int e = EndOf(previous);
    int margin = Margin();
    if (lead == 50) {
        int offset = gp->IsTrafficNeedInsertDirect() ? 10 : 25;
        int insertLead = gp->IsTrafficNeedInsertDirect() ? 50 : 115;
        if (g > e + offset + insertLead) {
            InsertDirectionAction(jp, static_cast<unsigned>(e + offset), g - e - offset, gp, queue);
        }
        if (gp->IsFCrossGP()) {
            if (g - previous->GetAddDist() < 50 && gp->GetFCrossDistToTurn() < 30) return 1;
            margin = 0;
        }
    }
    Window w{};
    if (gp->IsDest()) {
        int dest = GetDestActionAddDist();
        w = Window{dest, 0, dest - g};
    } else if (PlaceTurn(e, g, lead, margin, gp->IsConstruction(), w) == 9) {
        return 9;
    }
    if (gp->IsConstruction()) w.start = std::max(w.start, 0);
    if (gp->HasTraffic()) {
        w.start = std::max(w.start, 0);
        if (w.stop >= 0) w.stop = -10;
    }
    CVString none;
    CRGSpeakAction* a = NewAction(jp, w, g, none);
    if (a == nullptr) return 3;
    if (gp->IsCross() || gp->IsDest()) a->SetVibrationFlag(vibration);
    float width = 0.0f;
    if (gp->GetOutLinkWidth(width) == 1) a->SetOutLinkWidth(width);
    a->SetNotifyNPC(notifyNPC);
    CVString& codes = Emptied(m_codesScratch);
    if (g - w.addDist <= 49) {
        GeneralWalkCrossVoiceString(gp, next, a, 0, 1, codes);
    } else {
        GeneralWalkCrossVoiceString(gp, next, a, lead, roadNameSwitch, codes);
    }
    a->SetVoiceCodeString(codes);
    ManeuverOfGP(gp, a, 1);
    return Queue(a, gp, queue, true);
}

int CRGSpeakActionWriter::GeneralWalkCrossVoiceString(const CRGGuidePoint* gp, const CRGGuidePoint* next,
                                                      CRGSpeakAction* action, int dist, int roadNameSwitch,
                                                      CVString& text) {
    if (gp == nullptr || action == nullptr) return 2;
    int related = IsRelated(gp, next);
    CVString& guide = Emptied(m_guideScratch);
    CVString distText;
    int builtDist = 0;
    int trafficLight = 1;
    bool fCrossNear = gp->IsFCrossGP() && gp->GetFCrossDistToTurn() <= 50;
    if (!gp->IsWaypoint()) {
        if (gp->IsCross() && dist > 0) {
            _RP_Turn_Kind_Enum turn = static_cast<_RP_Turn_Kind_Enum>(gp->GetCrossInfo()->turnKind);
            if (CRGUtility::IsWalkTwoOutlinkDirectionTurn(m_naviType, turn)) {
                GeneralWalkTwoOutlinkCrossVoiceString(dist, text, distText);
                builtDist = 1;
            } else if (dist == 50 && fCrossNear) {
                GeneralWalkFCrossVoiceString(gp, text, distText);
                builtDist = 1;
                trafficLight = 0;
            } else {
                Special(text, MetresAfter(dist));
                distText = Number(dist);
                builtDist = 1;
            }
        } else if (fCrossNear) {
            GeneralWalkFCrossVoiceString(gp, text, distText);
            builtDist = 1;
            trafficLight = 0;
        } else {
            Code(text, RG_VC_Ahead);
            Code(guide, RG_VC_Ahead);
        }
        if (builtDist) {
            CVString spoken;
            Special(spoken, distText);
            action->SetGuideDistText(spoken);
        }
    }
    // The words of the guide point (and of the next one) only append: made
    // once, at the end of text, and copied from there to guide.
    int switchOn = !related && roadNameSwitch ? 1 : 0;
    const int wordsAt = text.GetLength();
    ConnectVoiceString(gp, text, switchOn, 1, trafficLight);
    if (!gp->IsCrossFront() && related && next && !next->IsDest()) {
        Code(text, RG_VC_Comma);
        Code(text, RG_VC_Then);
        ConnectVoiceString(next, text, roadNameSwitch, 1, 1);
    }
    const int n = text.GetLength() - wordsAt;
    const int len = guide.GetLength();
    if (unsigned short* p = n > 0 ? guide.GetBuffer(len + n) : nullptr) {
        std::memcpy(p + len, static_cast<const unsigned short*>(text) + wordsAt, static_cast<size_t>(n) * sizeof *p);
        guide.ReleaseBuffer(len + n);
    }
    Code(text, RG_VC_FullStop);
    Code(guide, RG_VC_FullStop);
    action->SetGuideText(guide);
    return 1;
}

int CRGSpeakActionWriter::GeneralWalkTwoOutlinkCrossVoiceString(int dist, CVString& text, CVString& distText) {
    if (dist == 100) {
        Code(text, RG_VC_Ahead);
        CVString s = Number(100);
        s += CVString(u"米有分岔路口,");
        Special(text, s);
        distText = Number(100);
    } else if (dist == 50) {
        Code(text, RG_VC_Ahead);
        Special(text, CVString(u"有分岔路口,"));
        distText.Empty();
    } else {
        Code(text, RG_VC_Fork);
        Code(text, RG_VC_Comma);
    }
    return 1;
}

int CRGSpeakActionWriter::GeneralWalkFCrossVoiceString(const CRGGuidePoint* gp, CVString& text, CVString& distText) {
    if (gp == nullptr) return 0;
    Code(text, RG_VC_Ahead);
    Special(text, CVString(u"第二个"));
    distText.Empty();
    return 1;
}

int CRGSpeakActionWriter::MakeWalkCrossTurnActionAt30m(const _RG_JourneyProgress_t* jp,
                                                       const CRGGuidePoint* previous, const CRGGuidePoint* gp,
                                                       const CRGGuidePoint* next, CRGActionQueue* queue) {
    if (!jp || !previous || !gp || !next) return 2;
    if (!gp->IsCross() && !gp->IsConstruction() && !gp->IsWaypoint() && !gp->IsCrossFront() && !gp->IsDest()) {
        return 2;
    }
    CVString& codes = Emptied(m_codesScratch);
    CVString unused;
    _RP_Turn_Kind_Enum turn = static_cast<_RP_Turn_Kind_Enum>(gp->GetCrossInfo()->turnKind);
    if (CRGUtility::IsWalkTwoOutlinkDirectionTurn(m_naviType, turn)) {
        Code(codes, RG_VC_Fork);
        Code(codes, RG_VC_Comma);
    }
    if (gp->IsFCrossGP() && gp->FCrossDistToTurnLessThan30m()) GeneralWalkFCrossVoiceString(gp, codes, unused);
    int roadName = CNaviUtility::IsNeedRoadNameWalkKind(static_cast<_RP_Walk_Kind_Enum>(gp->GetTrafficWalkKind()));
    ConnectVoiceString(gp, codes, roadName, 1, 0);
    Code(codes, RG_VC_FullStop);
    int lead = CRouteGuideWalkUtility::GetGuideDistByRoadwidthAndRoadlevel(gp->GetNextStepFirstLinkRoadWidth(),
                                                                           gp->GetNextStepFirstLinkRoadLevel());
    Window w{};
    if (PlaceClamped(EndOf(previous), gp->GetAddDist(), lead, Margin(), w) == 9) return 9;
    CRGSpeakAction* a = NewAction(jp, w, gp->GetAddDist(), codes);
    if (a == nullptr) return 3;
    if (gp->IsCross()) {
        a->SetVibrationFlag(1);
        float width = 9.0f;
        if (gp->GetOutLinkWidth(width) == 1) a->SetOutLinkWidth(width);
    }
    return Queue(a, gp, queue, true);
}

int CRGSpeakActionWriter::MakeWalkWaypointAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                                 const CRGGuidePoint* lastTurn, const CRGGuidePoint* wayPoint,
                                                 const CRGGuidePoint* next, CRGActionQueue* queue) {
    if (!jp || !previous || !lastTurn || !wayPoint || !next) return 2;
    int r = 1;
    CRGGuidePoint dest;
    if (m_guidePoints && m_guidePoints->GetDestGuidePoint(dest) == 1 &&
        dest.GetAddDist() > wayPoint->GetAddDist() + 30) {
        r = MakeNormalWalkCrossAction(jp, previous, wayPoint, next, 10, 1, 1, 0, queue);
    }
    if (!lastTurn->IsValid()) return 4;
    int gap = wayPoint->GetAddDist() - (EndOf(lastTurn) + Margin());
    if (gap >= 200) return MakeNormalWalkCrossActionAfter25m(jp, lastTurn, wayPoint, next, gap - 25, 0, queue);
    return r;
}

int CRGSpeakActionWriter::MakeNormalWalkCrossActionAfter25m(const _RG_JourneyProgress_t* jp,
                                                            const CRGGuidePoint* previous, const CRGGuidePoint* gp,
                                                            const CRGGuidePoint* next, int lead, int notifyNPC,
                                                            CRGActionQueue* queue) {
    if (!jp || !previous || !gp || !next) return 2;
    if (!gp->IsCross() && !gp->IsConstruction() && !gp->IsWaypoint() && !gp->IsCrossFront() && !gp->IsDest()) {
        return 2;
    }
    Window w{};
    if (PlaceTurn(EndOf(previous), gp->GetAddDist(), lead, Margin(), gp->IsConstruction(), w) == 9) return 9;
    int rounded = 0;
    CNaviUtility::AdjustDist(lead, &rounded);
    CVString words(u"沿当前道路继续直行"), dist;
    CNaviUtility::GenDistStr(rounded, dist);
    words += dist;
    CVString codes;
    Special(codes, words);
    CRGSpeakAction* a = NewAction(jp, w, gp->GetAddDist(), codes);
    if (a == nullptr) return 3;
    a->SetNotifyNPC(notifyNPC);
    ManeuverOfGP(gp, a, 0);
    return Queue(a, gp, queue, true);
}

int CRGSpeakActionWriter::MakeDestAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* previous,
                                         const CRGGuidePoint* gp, const CRGGuidePoint* next, CRGActionQueue* queue) {
    if (!jp || !previous || !gp || !next) return 2;
    if (!gp->IsWaypoint() || !gp->IsDest() || IsRelated(previous, gp)) return 1;
    CVString codes;
    Code(codes, RG_VC_You);
    Code(codes, RG_VC_Already);
    ConnectVoiceString(gp, codes, 1, 1, 0);
    Code(codes, RG_VC_FullStop);
    int e = EndOf(previous);
    int destDist = m_config ? m_config->m_destPromptDist : 50;
    Window w{std::max(e + Margin(), gp->GetAddDist() - destDist), 0, 0};
    w.start = std::min(m_startTimingCap, w.addDist - e - Margin());
    CRGSpeakAction* a = NewAction(jp, w, gp->GetAddDist(), codes);
    if (a == nullptr) return 3;
    return Queue(a, gp, queue, true);
}

}  // namespace walk_navi
