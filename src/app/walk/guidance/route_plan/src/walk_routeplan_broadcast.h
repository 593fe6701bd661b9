// CBroadcastDetailGuide: one detailed broadcast guide of a step, a sentence
// the voice guidance speaks within a window around a distance along the
// route. Held by value in its step; only the used flag changes once built.
//
// Threads: one thread at a time per object.
#pragma once

#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "vi/vos/VString.h"

namespace walk_navi {

using _tavmo_vi::CVString;

struct BroadcastDetailGuideinfo {
    int broadcastDist = 0;  // metres from the route start
    int preDist = 0;        // metres before it from which it may be spoken
    int afterDist = 0;      // metres after it up to which it may be spoken
    int notifyFlag = 0;     // 1: the prompt signals the maneuver
    int turnType = 0;
    int walkType = 0;
    int ringFlag = 0;
    int contentType = 0;
    CVString content;
};

class CBroadcastDetailGuide {
public:
    CBroadcastDetailGuide() = default;
    CBroadcastDetailGuide(const CBroadcastDetailGuide& o) = default;
    CBroadcastDetailGuide& operator=(const CBroadcastDetailGuide& o);

    void SetBroadcastDetailGuideinfo(const BroadcastDetailGuideinfo& info) { m_info = info; }
    void GetBroadcastDetailGuindeinfo(BroadcastDetailGuideinfo& info) const { info = m_info; }
    int GetBroadcastAddDist() const { return m_info.broadcastDist; }
    int GetPreDist() const { return m_info.preDist; }
    int GetAfterDist() const { return m_info.afterDist; }
    int GetTurnType() const { return m_info.turnType; }
    int GetWalkType() const { return m_info.walkType; }
    int GetExistRing() const { return m_info.ringFlag; }
    int GetBroadcastContentType() const { return m_info.contentType; }
    // 1 only for a notify flag of 1.
    int GetNotifyNpc() const { return m_info.notifyFlag == 1 ? 1 : 0; }
    void GetBroadcastContent(CVString& out) const { out = m_info.content; }

    void SetRouteStepBroadcastId(const Route_Step_BroadcastId_t& id) { m_id = id; }
    void GetRouteStepBroadcastId(Route_Step_BroadcastId_t& id) const { id = m_id; }
    // The step id words only; broadcastIdx is kept.
    void SetRouteStepId(const _Route_StepID_t& id);
    void GetRouteStepId(_Route_StepID_t& id) const;

    void SetUse(int used) { m_used = used; }
    int IsUsed() const { return m_used; }

private:
    BroadcastDetailGuideinfo m_info;
    Route_Step_BroadcastId_t m_id{};
    int m_used = 0;
};

}  // namespace walk_navi
