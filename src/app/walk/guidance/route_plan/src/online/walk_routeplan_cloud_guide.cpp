#include "app/walk/guidance/route_plan/src/online/walk_routeplan_cloud_guide.h"

#include "app/walk/guidance/route_plan/src/online/walk_routeplan_plan_text.h"

namespace walk_navi {

using namespace _tavmo_vi;

namespace {

const int kGuideTextUnits = 128;

template <class R>
void ReadWindow(const R& r, BroadcastDetailGuideinfo& info) {
    info.preDist = r.has_pre_dist ? r.pre_dist : 5;
    info.afterDist = r.has_after_dist ? r.after_dist : 5;
    info.notifyFlag = r.has_notify_poi ? r.notify_poi : 0;
    info.turnType = r.has_turn_type ? r.turn_type : 0;
    info.walkType = r.has_walk_type ? r.walk_type : 0;
    info.ringFlag = r.has_ring && r.ring == 1 ? 1 : 0;
}

void TextsOf(const pb_callback_t& slot, CVArray<CVString>& out) {
    out.RemoveAll();
    const CVPbStringArray* list = PlanList<CVPbStringArray>(slot);
    if (!list) return;
    for (int i = 0; i < list->GetSize(); ++i) out.Add(PlanWide(list->GetAt(i), kGuideTextUnits));
}

void AddGuide(CRouteStep& step, const BroadcastDetailGuideinfo& info, int number) {
    CBroadcastDetailGuide guide;
    guide.SetBroadcastDetailGuideinfo(info);
    Route_Step_BroadcastId_t id{};
    id.routeKind = step.m_stepId.routeKind;
    id.routeIdx = step.m_stepId.routeIdx;
    id.legIdx = step.m_stepId.legIdx;
    id.stepIdx = step.m_stepId.stepIdx;
    id.isLast = step.m_stepId.isLast;
    id.broadcastIdx = number;
    guide.SetRouteStepBroadcastId(id);
    step.AddBroadcastDetaiGuide(guide);
}

}  // namespace

int CParseCloudControlGuideProtocol::ParseRouteGuideInfo(const _WalkPlan_Routes& route, CRoute& out) {
    const CVPbWalkGuideInfoArray* list = PlanList<CVPbWalkGuideInfoArray>(route.guide_info);
    if (!list) return -1;
    for (int i = 0; i < list->GetSize(); ++i) {
        const _WalkPlan_Routes_Guideinfo& g = (*list)[i];
        if (!g.has_kind || !PlanText(g.text) || g.kind < 1 || g.kind > 3) continue;
        RouteGuideInfo info;
        info.kind = g.kind;
        info.text = PlanWide(PlanText(g.text), kGuideTextUnits);
        if (!info.text.IsEmpty()) out.AddRouteGuideInfo(info);
    }
    return 0;
}

int CParseCloudControlGuideProtocol::ParseBroadcastDetialGuindeInfo(const _WalkPlan_Routes_Legs_Steps& step,
                                                                    int& number, CRouteStep& out) {
    const CVPbWalkGuideV1Array* list = PlanList<CVPbWalkGuideV1Array>(step.guide_v1);
    if (!list) return -1;
    for (int i = 0; i < list->GetSize(); ++i) {
        const _WalkPlan_Routes_Legs_Steps_DetailGuideInfoV1& g = (*list)[i];
        if (!g.has_distance || g.distance < 0 || !PlanText(g.text)) continue;
        BroadcastDetailGuideinfo info;
        info.broadcastDist = g.distance;
        ReadWindow(g, info);
        info.contentType = 0;
        info.content = PlanWide(PlanText(g.text), kGuideTextUnits);
        AddGuide(out, info, number++);
    }
    return 0;
}

int CParseCloudControlGuideProtocol::ParseBroadcastDetialGuindeInfoV2(const _WalkPlan_Routes_Legs_Steps& step,
                                                                      int& number, CRouteStep& out) {
    const CVPbWalkGuideV2Array* list = PlanList<CVPbWalkGuideV2Array>(step.guide_v2);
    if (!list) return -1;
    CVArray<CVString> pieces;
    for (int i = 0; i < list->GetSize(); ++i) {
        const _WalkPlan_Routes_Legs_Steps_DetailGuideInfoV2& entry = (*list)[i];
        if (!PlanList<CVPbStringArray>(entry.templates)) continue;
        TextsOf(entry.templates, pieces);
        ParseBroadcastDetialGuindeInfoV2SubGuideInfo(entry, pieces, number, out);
    }
    return 0;
}

int CParseCloudControlGuideProtocol::ParseBroadcastDetialGuindeInfoV2SubGuideInfo(
    const _WalkPlan_Routes_Legs_Steps_DetailGuideInfoV2& entry, const CVArray<CVString>& pieces, int& number,
    CRouteStep& out) {
    const CVPbWalkSubGuideArray* list = PlanList<CVPbWalkSubGuideArray>(entry.sub_guide);
    if (!list) return -1;
    BroadcastDetailGuideinfo defaults;
    ReadWindow(entry, defaults);
    CVArray<CVString> parts;
    for (int i = 0; i < list->GetSize(); ++i) {
        const _WalkPlan_Routes_Legs_Steps_DetailGuideInfoV2_SubGuideInfo& sub = (*list)[i];
        if (!sub.has_distance || sub.distance < 0 || !PlanList<CVPbStringArray>(sub.contents)) continue;
        TextsOf(sub.contents, parts);
        BroadcastDetailGuideinfo info = defaults;
        info.broadcastDist = sub.distance;
        if (sub.has_pre_dist) info.preDist = sub.pre_dist;
        if (sub.has_after_dist) info.afterDist = sub.after_dist;
        if (sub.has_notify_poi) info.notifyFlag = sub.notify_poi;
        if (sub.has_turn_type) info.turnType = sub.turn_type;
        if (sub.has_walk_type) info.walkType = sub.walk_type;
        if (sub.has_ring) info.ringFlag = sub.ring == 1 ? 1 : 0;
        BuildGuideInfoV2BroadcastString(pieces, parts, info);
        AddGuide(out, info, number++);
    }
    return 0;
}

int CParseCloudControlGuideProtocol::BuildGuideInfoV2BroadcastString(const CVArray<CVString>& pieces,
                                                                     const CVArray<CVString>& parts,
                                                                     BroadcastDetailGuideinfo& info) {
    int n = pieces.GetSize() < parts.GetSize() ? pieces.GetSize() : parts.GetSize();
    CVString content;
    for (int i = 0; i < n; ++i) {
        content += pieces[i];
        content += parts[i];
    }
    if (n > 0 && parts.GetSize() < pieces.GetSize()) content += pieces[n];
    info.content = content;
    return 0;
}

int CParseRoutePlanProtol::ParseFCrossInfo(const _WalkPlan_Routes_Legs_Steps_Links& link, CRouteStep& step) {
    if (link.has_cross_num) step.SetFCrossNumToTurn(link.cross_num);
    if (link.has_cross_dist) step.SetFCrossDistToTurn(link.cross_dist);
    return 0;
}

int CParseRoutePlanProtol::ParseLinkRoadWidth(const _WalkPlan_Routes_Legs_Steps_Links& link, CRPLink* out) {
    if (!out) return -1;
    if (link.has_road_width) out->SetRoadWidth(link.road_width < 0 ? 0 : (link.road_width > 3 ? 3 : link.road_width));
    return 0;
}

int CParseRoutePlanProtol::ParseLinkRoadLevel(const _WalkPlan_Routes_Legs_Steps_Links& link, CRPLink* out) {
    if (!out) return -1;
    if (link.has_road_level) out->SetRoadLevel(link.road_level < 0 ? 0 : (link.road_level > 9 ? 9 : link.road_level));
    return 0;
}

}  // namespace walk_navi
