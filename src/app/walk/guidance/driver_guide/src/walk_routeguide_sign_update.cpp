// The sign writer's update passes.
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
    for (int i = 0; i < m_queue->GetCount(); ++i) {
        CRGSignAction* a = static_cast<CRGSignAction*>((*m_queue)[i]);
        if (a == nullptr) continue;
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

}  // namespace walk_navi
