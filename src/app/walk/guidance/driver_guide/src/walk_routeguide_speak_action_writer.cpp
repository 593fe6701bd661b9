#include "app/walk/guidance/driver_guide/src/walk_routeguide_speak_action_writer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_utility.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"

#if defined(__SANITIZE_ADDRESS__)
#define RG_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RG_ASAN 1
#endif
#endif
#ifdef RG_ASAN
#include <sanitizer/asan_interface.h>
#define RG_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define RG_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define RG_POISON(p, n) ((void)(p), (void)(n))
#define RG_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace walk_navi {

namespace {

const _RG_GP_Kind_t kWalkKinds = RG_GP_Cross | RG_GP_Start | RG_GP_Dest | RG_GP_Construction;
const _RG_GP_Kind_t kCycleKinds = RG_GP_Cross | RG_GP_Start | RG_GP_Dest;
const _RG_GP_Kind_t kCrossFrontKinds = RG_GP_CrossFront;
const int kIndoorDoorPoiKind = 0x1001;
const int kPushCycleSoundLevel = 1000;
const int kPassedGPMargin = 30;  // an action ends once the walker is this far past its guide point
// Broadcast distances come from the planning service: kept within 0..1000 km
// so that sums of them never overflow.
const int kMaxBroadcastDist = 1000000;

int BoundedDist(int metres) { return std::min(std::max(metres, 0), kMaxBroadcastDist); }

void Code(CVString& s, int code) { CRGVCContainer::ConnectVoiceCode(s, static_cast<_RG_VoiceCode_Enum>(code)); }

void Special(CVString& s, const CVString& text) { CRGVCContainer::ConnectSpecialStr(s, text); }

CVString Number(int n) {
    CVString s;
    s.Format("%d", n);
    return s;
}

// "<n>米后" as one text.
CVString MetresAfter(int n) {
    CVString s = Number(n);
    s += CVString(u"米后");
    return s;
}

// A zero-terminated name of a fixed field, at most cap units (cap fields
// from the route need not hold a terminator).
CVString FieldName(const unsigned short* name, int cap) {
    int n = 0;
    while (n < cap && name[n] != 0) ++n;
    return CVString(name, n);
}

int EndOf(const CRGGuidePoint* gp) { return gp->GetAddDist() + gp->GetLength(); }

_NE_Maneuver_Kind_Enum Maneuver(int k) { return static_cast<_NE_Maneuver_Kind_Enum>(k); }

// The maneuver of a crossing's turn.
_NE_Maneuver_Kind_Enum CrossManeuver(const CRGGuidePoint* gp) {
    const _RG_GP_Cross_Info_t* c = gp->GetCrossInfo();
    _RP_Turn_Kind_Enum turn = static_cast<_RP_Turn_Kind_Enum>(c->turnKind);
    _RP_Walk_Kind_Enum walk = static_cast<_RP_Walk_Kind_Enum>(c->walkKind);
    _NE_Maneuver_Kind_Enum out = NE_Maneuver_None;
    CNaviUtility::ChangeGuideCode(turn, walk, c->further[1], out);
    return out;
}

// The name of a destination's indoor door (kind 0x1001), empty otherwise.
CVString DestDoorName(const CRGGuidePoint* gp) {
    _NE_ConnectedPoi_t poi{};
    const CRoute* route = gp->GetRoute();
    if (route == nullptr || route->GetDestIndoorConnnetedPoi(poi) != 1 || poi.type != kIndoorDoorPoiKind) {
        return CVString();
    }
    return FieldName(poi.name, 64);
}

}  // namespace

CRGSpeakActionWriter::CRGSpeakActionWriter() = default;

CRGSpeakActionWriter::~CRGSpeakActionWriter() {
    while (m_spareCount > 0) {
        CRGSpeakAction* a = m_spares[--m_spareCount];
        RG_UNPOISON(a, sizeof *a);
        NDelete(a);
    }
}

CRGSpeakAction* CRGSpeakActionWriter::TakeAction() {
    if (m_spareCount == 0) return NNew<CRGSpeakAction>(1, __FILE__, __LINE__);
    CRGSpeakAction* a = m_spares[--m_spareCount];
    RG_UNPOISON(a, sizeof *a);
    return a;
}

void CRGSpeakActionWriter::Retire(CRGSpeakAction* action) {
    if (action == nullptr) return;
    if (m_spareCount == kSpareActions) {
        NDelete(action);
        return;
    }
    action->Renew();
    // A kept prompt is not to be read: AddressSanitizer reports a use.
    RG_POISON(action, sizeof *action);
    m_spares[m_spareCount++] = action;
}

CRGActionWriter* CRGSpeakActionWriter::SetConfig(const CRGConfig* config) {
    CRGActionWriter::SetConfig(config);
    if (config != nullptr) m_phrases.SetResPath(config->m_resourcePath);
    ForgetNames();
    return this;
}

void CRGSpeakActionWriter::ClearWalkState() {
    m_walkDone = 0;
    m_crossFrontDone = 0;
    m_pushCycleDone = 0;
    m_pushCycleIndex = 0;
    m_indoorDone.RemoveAll();
    for (CRGGuidePoint& gp : m_slots) gp.Reset();
    m_previousAt = 0;
    m_lastTurnAt = 1;
    m_currentAt = 2;
    m_nextAt = 3;
    m_secondNextAt = 4;
    for (CRGGuidePoint& gp : m_crossFrontWindow) gp.Reset();
    ForgetNames();
}

int CRGSpeakActionWriter::Init(CRoute* route, CRGGuidePoints* points, int startFlag, int recordedFlag) {
    int r = CRGActionWriter::Init(route, points, startFlag, recordedFlag);
    ClearWalkState();
    return r;
}

int CRGSpeakActionWriter::Uninit() {
    int r = CRGActionWriter::Uninit();
    ClearWalkState();
    return r;
}

// --- queue and placement -----------------------------------------------------

CRGSpeakAction* CRGSpeakActionWriter::NewAction(const _RG_JourneyProgress_t* jp, const Window& w, int gpAddDist,
                                                const CVString& codes) {
    CRGSpeakAction* a = TakeAction();
    if (a == nullptr) return nullptr;
    a->SetActionKind(RG_Action_Speak);
    a->SetVoiceContainer(&m_phrases);
    a->SetAddDist(w.addDist);
    a->SetDistFromVehicle(w.addDist - (jp ? jp->addDist : 0));
    a->SetGPAddDist(gpAddDist);
    a->SetStartTiming(w.start);
    a->SetStopTiming(w.stop);
    a->SetVoiceCodeString(codes);
    return a;
}

int CRGSpeakActionWriter::Queue(CRGSpeakAction* action, const CRGGuidePoint* gp, CRGActionQueue* queue,
                                bool cloudRule) {
    if (action == nullptr) return 3;
    if (cloudRule && m_naviType == NE_NaviType_Walk && gp != nullptr && gp->HasCloudGuideInfo()) {
        Retire(action);
        return 1;
    }
    CRGActionQueue* q = queue ? queue : m_queue;
    if (q == nullptr || q->GetCount() >= kMaxQueuedActions) {
        Retire(action);
        return 3;
    }
    const int r = SaveGP(action, q);
    if (r == 1 && q == m_queue) Filed(action);
    return r;
}

void CRGSpeakActionWriter::CutAtDest(const Window& w, int& stop) const {
    int dest = GetDestActionAddDist();
    if (dest < w.addDist - stop) stop = w.addDist - dest;
}

int CRGSpeakActionWriter::PlaceTurn(int end, int gpAddDist, int lead, int margin, bool construction,
                                    Window& w) const {
    int a = std::max(end + margin, gpAddDist - lead);
    int tail;
    if (a < gpAddDist) {
        tail = a - gpAddDist;
    } else if (construction) {
        a = gpAddDist - lead;
        tail = -lead;
    } else {
        a = gpAddDist;
        tail = 0;
    }
    w.addDist = a;
    w.start = std::min(m_startTimingCap, a - end - margin);
    if (a - w.start >= GetDestActionAddDist()) return 9;
    w.stop = std::max(tail, m_stopTimingFloor);
    CutAtDest(w, w.stop);
    return 1;
}

int CRGSpeakActionWriter::PlaceClamped(int end, int gpAddDist, int lead, int margin, Window& w) const {
    w.addDist = std::min(std::max(end + margin, gpAddDist - lead), gpAddDist);
    w.start = std::min(m_startTimingCap, w.addDist - end - margin);
    if (w.addDist - w.start >= GetDestActionAddDist()) return 9;
    w.stop = std::max(w.addDist - gpAddDist, m_stopTimingFloor);
    CutAtDest(w, w.stop);
    return 1;
}

int CRGSpeakActionWriter::IsRelated(const CRGGuidePoint* gp, const CRGGuidePoint* next) const {
    _RG_GP_Relationship_Enum rel = RG_GP_Separate;
    GetGPRelation(gp, next, RelationDist(), &rel);
    return rel == RG_GP_Close ? 1 : 0;
}

void CRGSpeakActionWriter::ManeuverOfGP(const CRGGuidePoint* gp, CRGSpeakAction* action, int withCross) const {
    if (gp->IsDest()) {
        action->SetManeuverKind(Maneuver(gp->DestIsIndoorDoor() ? 58 : 33));
    } else if (gp->IsStart()) {
        action->SetManeuverKind(Maneuver(gp->StartIsIndoorDoor() ? 57 : 1));
    } else if (gp->IsWaypoint()) {
        action->SetManeuverKind(Maneuver(40));
    } else if (gp->IsCross()) {
        action->SetManeuverKind(CrossManeuver(gp));
        if (withCross) action->SetCross(1);
    } else if (gp->IsConstruction()) {
        action->SetManeuverKind(Maneuver(2));
    }
}

// --- the pass ------------------------------------------------------------------

int CRGSpeakActionWriter::MakeAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr) return 2;
    if (!jp->onRoute || m_queue == nullptr || m_queue->GetCount() >= kMaxQueuedActions) return 1;
    if (m_naviType == NE_NaviType_Cycle || m_naviType == NE_NaviType_EBike) return MakeCycleAction(jp);
    if (m_indoorSupport && m_scene == NE_NaviScene_Indoor) return MakeIndoorWalkAction(jp);
    MakeWalkAction(jp);
    int r = MakeWalkAction(jp);
    MakeWalkBroadcastAction(jp);
    return r;
}

int CRGSpeakActionWriter::UpdateAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr || m_queue == nullptr) return 2;
    const bool keep = SplitCurrent() && jp->addDist <= m_tailWake;
    if (keep) {
        for (CRGSpeakAction* a : m_fresh) a->Follow(&m_pass);
        m_fresh.clear();
    } else {
        UnfollowAll();
    }
    m_pass.addDist = jp->addDist;
    const int end = keep ? m_awakeEnd : m_queue->GetCount();
    const long long v = jp->addDist;
    for (int i = 0; i < end; ++i) {
        CRGSpeakAction* a = static_cast<CRGSpeakAction*>((*m_queue)[i]);
        if (a == nullptr) continue;
        _RG_Action_State_Enum state = a->GetActionState();
        // Most of the queue waits ahead of its window (neither due nor
        // ended below): only the distance moves.
        const long long addDist = a->GetAddDist();
        if (state == RG_ActionState_Waiting && !a->GetDestArriveActionFlag() && v <= addDist - a->GetStartTiming() &&
            v <= addDist - a->GetStopTiming() && v <= static_cast<long long>(a->GetGPAddDist()) + kPassedGPMargin) {
            a->SetDistFromVehicle(a->GetAddDist() - jp->addDist);
            continue;
        }
        if (a->GetDestArriveActionFlag()) {
            if (state == RG_ActionState_Due) {
                a->SetActionState(RG_ActionState_Ended);
            } else if (state == RG_ActionState_Waiting && jp->guideSubStatus == NE_GuideSubStatus_PartArrived) {
                a->SetActionState(RG_ActionState_Due);
            }
            continue;
        }
        int d = a->GetAddDist() - jp->addDist;
        a->SetDistFromVehicle(d);
        if (state == RG_ActionState_Waiting) {
            if (a->GetStopTiming() < d && d < a->GetStartTiming()) {
                a->SetActionState(RG_ActionState_Due);
                UpdateStartAction(jp, a, i);
                if (a->IsInsertDirectFlag()) {
                    StartDerictionAction(jp, a);
                    if (a->IsNeedSilent()) a->SetActionState(RG_ActionState_Silent);
                } else if (a->IsNeedSilent()) {
                    a->SetActionState(RG_ActionState_Ended);
                }
            }
        } else if (state != RG_ActionState_Ended) {
            if (a->IsInsertDirectFlag()) {
                UpdateDerictionAction(jp, a);
            } else {
                a->SetActionState(RG_ActionState_Ended);
            }
        }
        if (jp->onRoute && (d < a->GetStopTiming() || jp->addDist > a->GetGPAddDist() + kPassedGPMargin)) {
            a->SetActionState(RG_ActionState_Ended);
        }
    }
    if (!keep) Resplit(jp->addDist);
    return 1;
}

// --- prompts far ahead -----------------------------------------------------------

namespace {

// Prompts are split off as waiting far ahead only when they stay so for
// this many metres more.
const int kFarAhead = 60;

}  // namespace

long long CRGSpeakActionWriter::WakeDist(const CRGSpeakAction* a) {
    const long long addDist = a->GetAddDist();
    return std::min({addDist - a->GetStartTiming(), addDist - a->GetStopTiming(),
                     static_cast<long long>(a->GetGPAddDist()) + kPassedGPMargin});
}

bool CRGSpeakActionWriter::SplitCurrent() const {
    return m_split && m_followFar && m_queue != nullptr && m_splitCount == m_queue->GetCount() &&
           m_splitSaves == GetSaveCount() && m_splitEpoch == GetQueueEpoch() && !m_pass.changed &&
           !m_madePass.changed && m_awakeEnd <= m_splitCount && QueueTail() == m_splitTail;
}

const CRGAction* CRGSpeakActionWriter::QueueTail() const {
    const int n = m_queue != nullptr ? m_queue->GetCount() : 0;
    return n > 0 ? (*m_queue)[n - 1] : nullptr;
}

void CRGSpeakActionWriter::UnfollowAll() {
    // Prompts no longer queued may be gone: only the queue is walked.
    for (int i = 0; m_queue != nullptr && i < m_queue->GetCount(); ++i) {
        CRGSpeakAction* a = static_cast<CRGSpeakAction*>((*m_queue)[i]);
        if (a != nullptr) a->Unfollow();
    }
    m_fresh.clear();
    m_pass.changed = false;
    m_madePass.changed = false;
    m_split = false;
}

void CRGSpeakActionWriter::Resplit(int v) {
    m_split = false;
    if (!m_followFar || m_queue == nullptr) return;
    const int n = m_queue->GetCount();
    long long wake = LLONG_MAX;
    int t = n;
    for (; t > 0; --t) {
        const CRGSpeakAction* a = static_cast<const CRGSpeakAction*>((*m_queue)[t - 1]);
        if (a == nullptr || a->GetActionState() != RG_ActionState_Waiting || a->GetDestArriveActionFlag()) break;
        const long long w = WakeDist(a);
        if (w < static_cast<long long>(v) + kFarAhead) break;
        wake = std::min(wake, w);
    }
    for (int i = t; i < n; ++i) static_cast<CRGSpeakAction*>((*m_queue)[i])->Follow(&m_pass);
    m_awakeEnd = t;
    m_tailWake = wake;
    m_splitCount = n;
    m_splitSaves = GetSaveCount();
    m_splitEpoch = GetQueueEpoch();
    m_splitTail = QueueTail();
    m_split = true;
}

void CRGSpeakActionWriter::Filed(CRGSpeakAction* a) {
    // SaveGP counted this one: the split stays when nothing else changed.
    if (!m_split || m_splitSaves + 1 != GetSaveCount()) {
        m_split = false;
        return;
    }
    int at = m_queue->GetCount() - 1;
    while (at >= 0 && (*m_queue)[at] != a) --at;
    // The queue's last prompt is the one filed or the one that was last.
    const CRGAction* tail = at == m_queue->GetCount() - 1 ? (at > 0 ? (*m_queue)[at - 1] : nullptr) : QueueTail();
    if (tail != m_splitTail) {
        m_split = false;
        return;
    }
    ++m_splitSaves;
    ++m_splitCount;
    m_splitTail = QueueTail();
    if (!SplitCurrent()) {
        m_split = false;
        return;
    }
    if (at < m_awakeEnd) {
        if (at < 0) {
            m_split = false;
        } else {
            ++m_awakeEnd;
        }
        return;
    }
    // Filed among the far prompts: it must wait as they do, and keeps the
    // distance it was made with until the next pass.
    const long long made = static_cast<long long>(a->GetAddDist()) - a->GetDistFromVehicle();
    const bool sameMade = m_fresh.empty() || made == m_madePass.addDist;
    if (a->GetActionState() != RG_ActionState_Waiting || a->GetDestArriveActionFlag() ||
        WakeDist(a) < static_cast<long long>(m_pass.addDist) + kFarAhead || !sameMade || made < INT_MIN ||
        made > INT_MAX) {
        m_split = false;
        return;
    }
    m_madePass.addDist = static_cast<int>(made);
    a->Follow(&m_madePass);
    m_fresh.push_back(a);
    m_tailWake = std::min(m_tailWake, WakeDist(a));
}

int CRGSpeakActionWriter::TrimAction(const _RG_JourneyProgress_t* jp) {
    // As the base, without a virtual call per action; the prompts waiting
    // far ahead have not ended.
    if (m_queue == nullptr) return 2;
    const bool split = SplitCurrent();
    if (!split) m_split = false;
    const bool onRoute = jp != nullptr && jp->onRoute != 0;
    const int journey = jp != nullptr ? jp->addDist : 0;
    int end = split ? m_awakeEnd : m_queue->GetCount();
    int i = 0;
    while (i < end) {
        CRGSpeakAction* a = static_cast<CRGSpeakAction*>((*m_queue)[i]);
        if (a == nullptr) return 2;
        if ((onRoute && a->GetGPAddDist() >= journey) || a->GetActionState() != RG_ActionState_Ended) {
            ++i;
            continue;
        }
        Retire(a);
        m_queue->RemoveAt(i);
        --end;
        if (split) {
            --m_awakeEnd;
            --m_splitCount;
        }
    }
    if (split) m_splitTail = QueueTail();
    return 1;
}

int CRGSpeakActionWriter::GetActiveActionCount() {
    if (m_queue == nullptr) return 0;
    int n = 0;
    for (int i = 0; i < m_queue->GetCount(); ++i) {
        const CRGAction* a = (*m_queue)[i];
        if (a && (a->GetActionState() == RG_ActionState_Due || a->GetActionState() == RG_ActionState_Updated)) ++n;
    }
    return n;
}

int CRGSpeakActionWriter::GetActiveAction(int n, CRGAction** out) {
    if (out == nullptr || m_queue == nullptr) return 4;
    for (int i = 0; i < m_queue->GetCount(); ++i) {
        CRGAction* a = (*m_queue)[i];
        if (a && (a->GetActionState() == RG_ActionState_Due || a->GetActionState() == RG_ActionState_Updated) &&
            n-- == 0) {
            *out = a;
            return 1;
        }
    }
    return 2;
}

int CRGSpeakActionWriter::AppendActiveActions(CVArray<CRGAction*>& out) {
    if (m_queue == nullptr) return 1;
    // Prompts waiting far ahead are not active.
    const int end = SplitCurrent() ? m_awakeEnd : m_queue->GetCount();
    for (int i = 0; i < end; ++i) {
        CRGSpeakAction* a = static_cast<CRGSpeakAction*>((*m_queue)[i]);
        if (a == nullptr) continue;
        const _RG_Action_State_Enum state = a->GetActionState();
        if (state == RG_ActionState_Due || state == RG_ActionState_Updated) out.Add(a);
    }
    return 1;
}

int CRGSpeakActionWriter::TransformRoadName(CVString& name) {
    if (name.IsEmpty() || m_config == nullptr) return 1;
    const CVArray<CRGConfig::CRGVoiceWordMap, const CRGConfig::CRGVoiceWordMap&>& map = m_config->m_voiceWordMap;
    // One bit per unit of the name (by its low six bits): a word whose first
    // unit has no bit set cannot be in the name and is not searched for.
    unsigned long long units = 0;
    const unsigned short* text = name;
    for (int i = 0; i < name.GetLength(); ++i) units |= 1ULL << (text[i] & 63u);
    for (int i = 0; i < map.GetSize(); ++i) {
        const CVString& written = map[i].m_written;
        if (written.IsEmpty()) continue;
        if ((units >> (static_cast<const unsigned short*>(written)[0] & 63u) & 1u) == 0) continue;
        int at = name.Find(written);
        if (at < 0) continue;
        const CVString& spoken = map[i].m_spoken;
        if (spoken.GetLength() == written.GetLength()) {
            for (int k = 0; k < spoken.GetLength(); ++k) name.SetAt(at + k, spoken.GetAt(k));
        }
        break;
    }
    const CVString& digits = m_config->m_digitWords;
    for (int i = 0; i < name.GetLength(); ++i) {
        unsigned short c = name.GetAt(i);
        if (c >= '0' && c <= '9' && c - '0' < digits.GetLength()) name.SetAt(i, digits.GetAt(c - '0'));
    }
    return 1;
}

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
