// The sign writer's update passes and the signs far ahead that they skip.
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

// --- Updates --------------------------------------------------------------------

int CRGSignActionWriter::UpdateAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr || m_queue == nullptr) return 2;
    if (jp->onRoute == 0) return 1;
    const int v = jp->addDist;
    const bool moved =
        jp->matchShape.legIdx != m_prevJp.matchShape.legIdx || jp->matchShape.stepIdx != m_prevJp.matchShape.stepIdx;
    // The walker's road is the same for every sign: read once.
    CVString& road = m_roadScratch;
    bool newRoad = false;
    if (moved && m_guidePoints != nullptr) {
        road.ReleaseBuffer(0);
        newRoad = m_guidePoints->GetJPRoadName(jp, road) == 1;
    }
    // Signs appended since the last pass are filed under the last pass.
    if (SplitCurrent(true)) {
        for (int i = m_known; i < m_queue->GetCount(); ++i) Place(static_cast<CRGSignAction*>((*m_queue)[i]), v);
    } else {
        Resplit(v);
    }
    NoteQueue();
    ++m_pass.pass;
    m_pass.addDist = v;
    if (newRoad) {
        m_pass.road = road;
        ++m_pass.roadGen;
    }
    WakeUp(v);
    for (CRGSignAction* a : m_visited) {
        const int addDist = a->GetAddDist();
        const int g = a->GetGPAddDist();
        a->SetDistFromVehicle(addDist - v);
        a->SetDistToNextGP(g - v);
        if (a->GetSignKind() == RG_SignKind_RemainInfo) {
            _RG_RemainInfo_t info{};
            UpdateRemainDistAndTimeAction(jp, a, info);
            a->SetRemainInfo(info);
        } else if (a->GetSignKind() == RG_SignKind_SimpleMap) {
            UpdateSimpleMapSign(jp, newRoad ? &road : nullptr, a);
        }
        const int x = addDist - v;
        const int st = a->GetStartTiming(), sp = a->GetStopTiming();
        if (a->GetActionState() == RG_ActionState_Waiting && sp < x && x < st) {
            a->SetActionState(RG_ActionState_Due);
        } else if (a->GetActionState() == RG_ActionState_Due) {
            a->SetActionState(RG_ActionState_Updated);
        }
        const bool behind = g < v && a->GetSignKind() != RG_SignKind_HighlightPOI && a->GetManeuverKind() != 1;
        if (x < sp || behind) a->SetActionState(RG_ActionState_Ended);
    }
    m_prevJp = *jp;
    return 1;
}

void CRGSignActionWriter::UpdateSimpleMapSign(const _RG_JourneyProgress_t* jp, const CVString* road,
                                                          CRGSignAction* a) {
    const int v = jp->addDist;
    const int g = a->GetGPAddDist();
    if (road != nullptr) a->SetInLinkName(*road);
    a->SetPassingPOI(0);
    a->SetPassingPOIGp(nullptr);
    if (a->hasViaPOI()) {
        CVArray<CRGGuidePoint*> via;
        a->GetViaPOIArray(via);
        for (int k = 0; k < via.GetSize(); ++k) {
            const int ahead = via[k]->GetAddDist() - v;
            if (ahead < 1 || ahead > kViaPOIReach) continue;
            CVString text, dist;
            CRGRanges ranges, distRanges;
            BuildTurnGuideText(*via[k], text, ranges);
            BuildTurnGuideDistText(ahead, dist, distRanges);
            a->SetViaPOIGuideText(text, ranges);
            a->SetViaPOIGuideDistText(dist, distRanges);
            a->SetPassingPOI(1);
            a->SetPassingPOIGp(via[k]);
            break;
        }
    }
    // The point found at g lies at g: only a point passed by the margin is looked up.
    if (!a->IsInsertDirectFlag() && m_guidePoints != nullptr && g >= 0 && v - g > kPassedMargin) {
        CRGGuidePoint gp;
        if (m_guidePoints->GetGuidePointByAddDist(static_cast<unsigned>(g), gp) == 1 && !gp.IsPassed() &&
            v - gp.GetAddDist() > kPassedMargin) {
            m_guidePoints->SetPassedGPByAddDist(static_cast<unsigned>(g));
        }
    }
    if (SetDistSource(a, g - v)) a->SetGuideType(1);
}

// --- Signs far ahead -------------------------------------------------------------

bool CRGSignActionWriter::SplitCurrent(bool appended) const {
    if (m_splitStale || m_pass.resort || m_queue == nullptr || GetQueueEpoch() != m_knownEpoch) return false;
    const int n = m_queue->GetCount();
    if (appended ? n < m_known : n != m_known) return false;
    return m_known == 0 ? m_knownTail == nullptr : (*m_queue)[m_known - 1] == m_knownTail;
}

void CRGSignActionWriter::NoteQueue() {
    const int n = m_queue != nullptr ? m_queue->GetCount() : 0;
    m_known = n;
    m_knownTail = n > 0 ? (*m_queue)[n - 1] : nullptr;
    m_knownEpoch = GetQueueEpoch();
    m_splitStale = false;
}

void CRGSignActionWriter::Resplit(int v) {
    // Only signs still in the queue are touched: the others may be gone.
    m_visited.clear();
    m_sleepers.clear();
    m_nextOrder = 0;
    m_queueHasNull = false;
    m_pass.resort = false;
    if (m_queue == nullptr) return;
    for (int i = 0; i < m_queue->GetCount(); ++i) {
        CRGSignAction* a = static_cast<CRGSignAction*>((*m_queue)[i]);
        if (a != nullptr) a->Unfollow();
    }
    for (int i = 0; i < m_queue->GetCount(); ++i) Place(static_cast<CRGSignAction*>((*m_queue)[i]), v);
}

long long CRGSignActionWriter::WakeDist(const CRGSignAction* a) const {
    const long long addDist = a->GetAddDist();
    // Due from addDist - start timing, ended from addDist - stop timing.
    long long w = std::min(addDist - a->GetStartTiming(), addDist - a->GetStopTiming());
    w = std::min(w, static_cast<long long>(a->GetGPAddDist()) - kWordsReach);
    for (int k = 0; k < a->ViaPOICount(); ++k) {
        w = std::min(w, static_cast<long long>(a->ViaPOI(k).GetAddDist()) - kViaPOIReach);
    }
    return w - 1;
}

void CRGSignActionWriter::Place(CRGSignAction* a, int v) {
    if (a == nullptr) {
        m_queueHasNull = true;
        return;
    }
    a->SetOrder(m_nextOrder++);
    if (m_followFar && a->GetSignKind() == RG_SignKind_SimpleMap && a->GetActionState() == RG_ActionState_Waiting) {
        const long long wake = WakeDist(a);
        if (v < wake) {
            a->Follow(&m_pass, m_pass.pass, m_pass.roadGen);
            m_sleepers.push_back(Sleeper{wake, a});
            std::push_heap(m_sleepers.begin(), m_sleepers.end(), WakesLater);
            return;
        }
    }
    Visit(a);
}

void CRGSignActionWriter::Visit(CRGSignAction* a) {
    auto before = [](const CRGSignAction* x, const CRGSignAction* y) { return x->GetOrder() < y->GetOrder(); };
    m_visited.insert(std::upper_bound(m_visited.begin(), m_visited.end(), a, before), a);
}

void CRGSignActionWriter::WakeUp(int v) {
    while (!m_sleepers.empty() && m_sleepers.front().wake <= v) {
        std::pop_heap(m_sleepers.begin(), m_sleepers.end(), WakesLater);
        CRGSignAction* a = m_sleepers.back().sign;
        m_sleepers.pop_back();
        a->Unfollow();
        Visit(a);
    }
}

int CRGSignActionWriter::TrimAction(const _RG_JourneyProgress_t* jp) {
    if (m_queue == nullptr) return 2;
    if (!SplitCurrent() || m_queueHasNull) {
        m_splitStale = true;
        return CRGActionWriter::TrimAction(jp);
    }
    // As the base: an ended action goes unless it lies ahead on the route.
    const bool onRoute = jp != nullptr && jp->onRoute != 0;
    const int journey = jp != nullptr ? jp->addDist : 0;
    int from = 0;
    for (size_t i = 0; i < m_visited.size();) {
        CRGSignAction* a = m_visited[i];
        const bool keep = (onRoute && a->GetGPAddDist() >= journey) || a->GetActionState() != RG_ActionState_Ended;
        if (keep) {
            ++i;
            continue;
        }
        // Visited signs keep the queue's order: the next one lies after this.
        int at = from;
        while (at < m_queue->GetCount() && (*m_queue)[at] != a) ++at;
        if (at == m_queue->GetCount()) {
            at = 0;
            while (at < from && (*m_queue)[at] != a) ++at;
        }
        m_visited.erase(m_visited.begin() + static_cast<long>(i));
        if (at < m_queue->GetCount() && (*m_queue)[at] == a) {
            m_queue->RemoveAt(at);
            NDelete(a);
            from = at;
        }
    }
    NoteQueue();
    return 1;
}

}  // namespace walk_navi
