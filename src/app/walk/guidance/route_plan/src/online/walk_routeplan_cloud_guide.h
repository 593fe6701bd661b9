// Guide texts the planning service sends with a walk plan: the route's
// opening and arrival sentences, the detailed broadcast guides of a step
// (versions 1 and 2), and the per-link crossing and road attributes. Texts
// are UTF-8 in the plan and kept as at most 128 UTF-16 units.
//
// Threads: any thread; one thread at a time per route.
#pragma once

#include "app/map/protocol/walk_plan_message.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_result.h"

namespace walk_navi {

class CParseCloudControlGuideProtocol {
public:
    virtual ~CParseCloudControlGuideProtocol() = default;

    // Route guide texts of kinds 1-3 with a text: -1 without any, else 0.
    static int ParseRouteGuideInfo(const _WalkPlan_Routes& route, CRoute& out);
    // Version-1 guides; number counts every guide added. -1 without any, else 0.
    static int ParseBroadcastDetialGuindeInfo(const _WalkPlan_Routes_Legs_Steps& step, int& number, CRouteStep& out);
    // Version-2 guides, numbered on from number (which counts on across
    // entries). -1 without any, else 0.
    static int ParseBroadcastDetialGuindeInfoV2(const _WalkPlan_Routes_Legs_Steps& step, int& number,
                                                CRouteStep& out);
    static int ParseBroadcastDetialGuindeInfoV2SubGuideInfo(const _WalkPlan_Routes_Legs_Steps_DetailGuideInfoV2& entry,
                                                            const CVArray<CVString>& pieces, int& number,
                                                            CRouteStep& out);
    // piece 0 + part 0 + ... (+ the piece after the last part); empty without parts. 0.
    static int BuildGuideInfoV2BroadcastString(const CVArray<CVString>& pieces, const CVArray<CVString>& parts,
                                               BroadcastDetailGuideinfo& info);
    static int ParseBroadcastPointAddDist() { return 0; }
    static int ParseBroadcastPointContent() { return 0; }
};

class CParseRoutePlanProtol {
public:
    virtual ~CParseRoutePlanProtol() = default;

    // Crossing count and distance to the turn, when the link carries them. 0.
    static int ParseFCrossInfo(const _WalkPlan_Routes_Legs_Steps_Links& link, CRouteStep& step);
    // Width clamped to 0..3, level to 0..9, when present: 0; -1 for a null link.
    static int ParseLinkRoadWidth(const _WalkPlan_Routes_Legs_Steps_Links& link, CRPLink* out);
    static int ParseLinkRoadLevel(const _WalkPlan_Routes_Legs_Steps_Links& link, CRPLink* out);
};

}  // namespace walk_navi
