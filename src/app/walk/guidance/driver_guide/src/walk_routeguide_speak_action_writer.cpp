#include "app/walk/guidance/driver_guide/src/walk_routeguide_speak_action_writer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_speak_common.h"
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

using namespace speak_detail;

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

}  // namespace walk_navi
