#include "app/map/protocol/walk_plan_message.h"

#include "app/map/protocol/reply_frame.h"

namespace _tavmo_vi {

using nanopb_glue::DecodeRecordElement;
using nanopb_glue::ReleaseRecordList;
using nanopb_glue::SetDecode;

namespace {

const auto kText = nanopb_decode_map_string;
const auto kSint = walk_nanopb_decode_repeated_sint;
const auto kUint = walk_nanopb_decode_repeated_int;

void FreeText(pb_callback_s& slot) { nanopb_release_map_string(&slot); }
void FreeSint(pb_callback_s& slot) { walk_nanopb_release_repeated_sint(&slot); }

bool DecodeStringElement(pb_istream_t* stream, void** arg) {
    if (!stream || !arg || stream->bytes_left == 0) return false;
    CVPbStringArray* list = nanopb_glue::SlotList<CVPbStringArray>(arg);
    if (!list) return false;
    void* text = nullptr;
    if (!nanopb_decode_map_string(stream, nullptr, &text)) {
        CVMem::Deallocate(text);
        return false;
    }
    if (!list->SetAtGrow(list->GetSize(), static_cast<char*>(text))) {
        CVMem::Deallocate(text);
        return false;
    }
    return true;
}

void ReleaseStringList(pb_callback_s* slot) {
    if (!slot || !slot->arg) return;
    CVPbStringArray* list = static_cast<CVPbStringArray*>(slot->arg);
    for (int i = 0; i < list->GetSize(); ++i) CVMem::Deallocate(list->GetAt(i));
    list->RemoveAll();
    VDelete(list);
    slot->arg = nullptr;
}

// --- Taxi and option -------------------------------------------------------------

void InstallTaxiDetail(_WalkPlan_Taxi_Detail& r) {
    SetDecode(r.name, kText);
    SetDecode(r.value, kText);
    SetDecode(r.unit, kText);
    SetDecode(r.note, kText);
}
void ReleaseTaxiDetail(_WalkPlan_Taxi_Detail& r) {
    FreeText(r.name);
    FreeText(r.value);
    FreeText(r.unit);
    FreeText(r.note);
}
void InstallTaxi(_WalkPlan_Taxi& r) {
    SetDecode(r.title, kText);
    SetDecode(r.text, kText);
    SetDecode(r.extra, kText);
    SetDecode(r.detail, nanopb_decode_repeated_taxi_detail);
}
void ReleaseTaxi(_WalkPlan_Taxi& r) {
    FreeText(r.title);
    FreeText(r.text);
    FreeText(r.extra);
    nanopb_release_repeated_taxi_detail(&r.detail);
}

// Start and end share one layout.
template <class R>
void InstallPlace(R& r) {
    SetDecode(r.name, kText);
    SetDecode(r.uid, kText);
    SetDecode(r.code, kText);
    SetDecode(r.pos, kSint);
    SetDecode(r.floor, kText);
    SetDecode(r.building, kText);
    SetDecode(r.extra, kText);
    SetDecode(r.desc, kText);
}
template <class R>
void ReleasePlace(R& r) {
    FreeText(r.name);
    FreeText(r.uid);
    FreeText(r.code);
    FreeSint(r.pos);
    FreeText(r.floor);
    FreeText(r.building);
    FreeText(r.extra);
    FreeText(r.desc);
}
void InstallEndCity(_WalkPlan_Option_EndCity& r) { SetDecode(r.name, kText); }
void ReleaseEndCity(_WalkPlan_Option_EndCity& r) { FreeText(r.name); }

void InstallOption(_WalkPlan_Option& r) {
    SetDecode(r.text, kText);
    InstallPlace(r.start);
    SetDecode(r.end, nanopb_decode_repeated_option_end);
    SetDecode(r.start_city.name, kText);
    SetDecode(r.end_city, nanopb_decode_repeated_option_end_city);
    SetDecode(r.server_time, kText);
    SetDecode(r.session_id, kText);
}
void ReleaseOption(_WalkPlan_Option& r) {
    FreeText(r.text);
    ReleasePlace(r.start);
    nanopb_release_repeated_option_end(&r.end);
    FreeText(r.start_city.name);
    nanopb_release_repeated_option_end_city(&r.end_city);
    FreeText(r.server_time);
    FreeText(r.session_id);
}

// --- Steps ---------------------------------------------------------------------

void InstallLink(_WalkPlan_Routes_Legs_Steps_Links& r) { SetDecode(r.id, kText); }
void ReleaseLink(_WalkPlan_Routes_Legs_Steps_Links& r) { FreeText(r.id); }

void InstallStepPoi(_WalkPlan_Routes_Legs_Steps_Pois& r) {
    SetDecode(r.name, kText);
    SetDecode(r.pos, kSint);
    SetDecode(r.number1, kText);
    SetDecode(r.number2, kText);
    SetDecode(r.text, kText);
    SetDecode(r.text7, kText);
    SetDecode(r.pos_second, kSint);
    SetDecode(r.text9, kText);
    SetDecode(r.text10, kText);
    SetDecode(r.alias, kText);
}
void ReleaseStepPoi(_WalkPlan_Routes_Legs_Steps_Pois& r) {
    FreeText(r.name);
    FreeSint(r.pos);
    FreeText(r.number1);
    FreeText(r.number2);
    FreeText(r.text);
    FreeText(r.text7);
    FreeSint(r.pos_second);
    FreeText(r.text9);
    FreeText(r.text10);
    FreeText(r.alias);
}

void InstallGuideV1(_WalkPlan_Routes_Legs_Steps_DetailGuideInfoV1& r) { SetDecode(r.text, kText); }
void ReleaseGuideV1(_WalkPlan_Routes_Legs_Steps_DetailGuideInfoV1& r) { FreeText(r.text); }

void InstallSubGuide(_WalkPlan_Routes_Legs_Steps_DetailGuideInfoV2_SubGuideInfo& r) {
    SetDecode(r.contents, nanopb_decode_walk_repeate_broadcast_content);
}
void ReleaseSubGuide(_WalkPlan_Routes_Legs_Steps_DetailGuideInfoV2_SubGuideInfo& r) {
    nanopb_release_repeated_broadcast_content(&r.contents);
}

void InstallGuideV2(_WalkPlan_Routes_Legs_Steps_DetailGuideInfoV2& r) {
    SetDecode(r.sub_guide, nanopb_decode_repeated_routes_legs_steps_cloud_guide_v2_subguide_info);
    SetDecode(r.templates, nanopb_decode_walk_repeated_broadcast_template);
}
void ReleaseGuideV2(_WalkPlan_Routes_Legs_Steps_DetailGuideInfoV2& r) {
    nanopb_release_repeated_routes_legs_steps_cloud_guide_v2_sub_info(&r.sub_guide);
    nanopb_release_repeated_broadcast_template(&r.templates);
}

void InstallStep(_WalkPlan_Routes_Legs_Steps& r) {
    SetDecode(r.shape, kSint);
    SetDecode(r.instruction, kText);
    SetDecode(r.road_name, kText);
    SetDecode(r.links, nanopb_decode_repeated_routes_legs_steps_links);
    SetDecode(r.pois, nanopb_decode_repeated_routes_legs_steps_pois);
    SetDecode(r.shape17, kSint);
    SetDecode(r.shape18, kSint);
    SetDecode(r.facility, kUint);
    SetDecode(r.alt_shape, kSint);
    SetDecode(r.facing_pois, nanopb_decode_repeated_routes_legs_steps_pois);
    SetDecode(r.guide_v1, nanopb_decode_repeated_routes_legs_steps_cloud_guide_v1);
    SetDecode(r.guide_v2, nanopb_decode_repeated_routes_legs_steps_cloud_guide_v2);
}
void ReleaseStep(_WalkPlan_Routes_Legs_Steps& r) {
    nanopb_release_repeated_routes_legs_steps_cloud_guide_v1(&r.guide_v1);
    nanopb_release_repeated_routes_legs_steps_cloud_guide_v2(&r.guide_v2);
    nanopb_release_repeated_routes_legs_steps_links(&r.links);
    nanopb_release_repeated_routes_legs_steps_pois(&r.pois);
    nanopb_release_repeated_routes_legs_steps_pois(&r.facing_pois);
    FreeSint(r.shape);
    FreeSint(r.shape17);
    FreeSint(r.shape18);
    walk_nanopb_release_repeated_uint(&r.facility);
    FreeSint(r.alt_shape);
    FreeText(r.instruction);
    FreeText(r.road_name);
}

// --- Legs and routes -----------------------------------------------------------

void InstallConnectedPoi(_WalkPlan_Routes_Legs_ConnectedPois& r) {
    SetDecode(r.name, kText);
    SetDecode(r.pos, kUint);
    SetDecode(r.floor, kText);
    SetDecode(r.building, kText);
}
void ReleaseConnectedPoi(_WalkPlan_Routes_Legs_ConnectedPois& r) {
    FreeText(r.name);
    walk_nanopb_release_repeated_uint(&r.pos);
    FreeText(r.floor);
    FreeText(r.building);
}

void InstallLeg(_WalkPlan_Routes_Legs& r) {
    SetDecode(r.start, kSint);
    SetDecode(r.end, kSint);
    SetDecode(r.uid, kText);
    SetDecode(r.text, kText);
    SetDecode(r.steps, nanopb_decode_repeated_routes_legs_steps);
    SetDecode(r.connected_pois, nanopb_decode_repeated_routes_legs_connected_pois);
}
void ReleaseLeg(_WalkPlan_Routes_Legs& r) {
    FreeSint(r.start);
    FreeSint(r.end);
    FreeText(r.uid);
    FreeText(r.text);
    nanopb_release_repeated_routes_legs_steps(&r.steps);
    nanopb_release_repeated_routes_legs_connected_pois(&r.connected_pois);
}

void InstallHubPort(_WalkPlan_Routes_PolicyInfo_Point_Info_TrafficHubPort& r) { SetDecode(r.name, kText); }
void ReleaseHubPort(_WalkPlan_Routes_PolicyInfo_Point_Info_TrafficHubPort& r) { FreeText(r.name); }

void InstallPoint(_WalkPlan_Routes_PolicyInfo_Point_Info& r) {
    SetDecode(r.name, kText);
    SetDecode(r.uid, kText);
    SetDecode(r.code, kText);
    SetDecode(r.pos, kSint);
    SetDecode(r.floor, kText);
    SetDecode(r.building, kText);
    SetDecode(r.pos_entry, kSint);
    SetDecode(r.pos_second, kSint);
    SetDecode(r.extra, kText);
    SetDecode(r.desc, kText);
    SetDecode(r.building_infos.text1, kText);
    SetDecode(r.building_infos.text2, kText);
    SetDecode(r.building_infos.text3, kText);
    SetDecode(r.hub_port, nanopb_decode_repeated_routes_policyinfo_pointinfo_tinfo);
}
void ReleasePoint(_WalkPlan_Routes_PolicyInfo_Point_Info& r) {
    FreeText(r.name);
    FreeText(r.uid);
    FreeText(r.code);
    FreeSint(r.pos);
    FreeText(r.floor);
    FreeText(r.building);
    FreeSint(r.pos_entry);
    FreeSint(r.pos_second);
    FreeText(r.extra);
    FreeText(r.desc);
    FreeText(r.building_infos.text1);
    FreeText(r.building_infos.text2);
    FreeText(r.building_infos.text3);
    nanopb_release_repeated_routes_policyinfo_pointinfo_tinfo(&r.hub_port);
}

void InstallMilestone(_WalkPlan_Routes_Milestone& r) { SetDecode(r.pos, kSint); }
void ReleaseMilestone(_WalkPlan_Routes_Milestone& r) { FreeSint(r.pos); }
void InstallGuideInfo(_WalkPlan_Routes_Guideinfo& r) { SetDecode(r.text, kText); }
void ReleaseGuideInfo(_WalkPlan_Routes_Guideinfo& r) { FreeText(r.text); }

void InstallRoute(_WalkPlan_Routes& r) {
    SetDecode(r.legs, nanopb_decode_repeated_routes_legs);
    SetDecode(r.tip.title, kText);
    SetDecode(r.tip.text, kText);
    SetDecode(r.tip.link, kText);
    SetDecode(r.policy_info.text, kText);
    InstallPoint(r.policy_info.start);
    SetDecode(r.policy_info.end, walk_nanopb_decode_repeated_routes_plcyinfo_end);
    InstallTaxi(r.policy_info.taxi);
    SetDecode(r.milestone, walk_nanopb_decode_repeated_routes_msinfo);
    SetDecode(r.route_id, kText);
    SetDecode(r.guide_info, walk_nanopb_decode_repeated_routes_guideinfo);
}
void ReleaseRoute(_WalkPlan_Routes& r) {
    nanopb_release_repeated_routes_legs(&r.legs);
    nanopb_release_routes_policyinfo(&r.policy_info);
    nanopb_release_repeated_routes_msinfo(&r.milestone);
    FreeText(r.tip.title);
    FreeText(r.tip.text);
    FreeText(r.tip.link);
    FreeText(r.route_id);
    nanopb_release_repeated_routes_guideinfo(&r.guide_info);
}

void InstallPlan(_WalkPlan& r) {
    SetDecode(r.routes, nanopb_decode_repeated_routes);
    InstallTaxi(r.taxi);
    InstallOption(r.option);
    SetDecode(r.indoor_navi, nanopb_decode_repeated_indoornavis);
}

// One element of a record list. A full list doubles (plans run to thousands
// of steps), so that a long one is moved a few times only.
template <class R>
bool Element(pb_istream_t* stream, void** arg, const pb_msgdesc_t* fields, void (*install)(R&),
             void (*release)(R&)) {
    typedef CVArray<R, R&> List;
    if (List* list = static_cast<List*>(arg ? *arg : nullptr)) {
        const int n = list->GetSize();
        if (n >= 8 && n == list->GetCapacity()) list->SetSize(n, n);
    }
    return DecodeRecordElement<R>(stream, arg, fields, true, install, release, true);
}

struct PlanParts {
    const unsigned char* payload;
    void* plan;
};

bool DecodePlanPart(const ReplyPart& part, void* context) {
    PlanParts* parts = static_cast<PlanParts*>(context);
    nanopb_release_walk_plan(parts->plan);
    return nanopb_decode_walk_plan(const_cast<unsigned char*>(parts->payload) + part.offset, part.length,
                                   parts->plan) == 1;
}

}  // namespace

// --- Whole plans ---------------------------------------------------------------

int nanopb_decode_walk_plan(void* buffer, int length, void* plan) {
    return nanopb_glue::DecodeEntry<_WalkPlan>(buffer, length, plan, WalkPlan_fields, InstallPlan) ? 1 : 0;
}

void nanopb_release_walk_plan(void* plan) {
    if (!plan) return;
    _WalkPlan& r = *static_cast<_WalkPlan*>(plan);
    nanopb_release_repeated_routes(&r.routes);
    ReleaseTaxi(r.taxi);
    ReleaseOption(r.option);
    nanopb_release_repeated_indoor_navis(&r.indoor_navi);
}

int nanopb_unwrap_walk_plan(const void* reply, int length, int framed, void* plan) {
    if (!reply || length < 4 || !plan) return 0;
    if (!framed) {
        nanopb_release_walk_plan(plan);
        return nanopb_decode_walk_plan(const_cast<void*>(reply), length, plan);
    }
    ReplyFrameView view;
    if (!ReadReplyFrame(reply, length, view) || view.partCount == 0) return 0;
    PlanParts parts = {view.payload, plan};
    return ForEachReplyPart(view, DecodePlanPart, &parts) ? 1 : 0;
}

// --- Family decoders -----------------------------------------------------------

// Every value of a list: the stream holds a packed field's bytes or one
// value's. Each value takes a byte at least, so an empty list first makes
// room for as many values as there are bytes (at most 4096).
template <class List, class Convert>
bool DecodeVarintList(pb_istream_t* stream, void** arg, Convert convert) {
    if (!stream || !arg || stream->bytes_left == 0) return false;
    List* list = nanopb_glue::SlotList<List>(arg);
    if (!list) return false;
    if (list->GetSize() == 0) list->SetSize(0, static_cast<int>(stream->bytes_left < 4096 ? stream->bytes_left : 4096));
    while (stream->bytes_left > 0) {
        uint64_t raw = 0;
        if (!nanopb_glue::ReadVarint(stream, &raw)) return false;
        auto value = convert(raw);
        if (!list->SetAtGrow(list->GetSize(), value)) return false;
    }
    return true;
}

bool walk_nanopb_decode_repeated_sint(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeVarintList<CVPbIntArray>(stream, arg, [](uint64_t raw) {
        int64_t value = (raw & 1) ? ~static_cast<int64_t>(raw >> 1) : static_cast<int64_t>(raw >> 1);
        return static_cast<int>(value);
    });
}

bool walk_nanopb_decode_repeated_int(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeVarintList<CVPbUIntArray>(stream, arg, [](uint64_t raw) { return static_cast<unsigned int>(raw); });
}

void walk_nanopb_release_repeated_sint(pb_callback_s* slot) { nanopb_glue::ReleaseSlotList<CVPbIntArray>(slot); }
void walk_nanopb_release_repeated_uint(pb_callback_s* slot) { nanopb_glue::ReleaseSlotList<CVPbUIntArray>(slot); }

bool nanopb_decode_walk_repeate_broadcast_content(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeStringElement(stream, arg);
}
bool nanopb_decode_walk_repeated_broadcast_template(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeStringElement(stream, arg);
}
void nanopb_release_repeated_broadcast_content(pb_callback_s* slot) { ReleaseStringList(slot); }
void nanopb_release_repeated_broadcast_template(pb_callback_s* slot) { ReleaseStringList(slot); }

// --- Lists -------------------------------------------------------------------------

#define VI_WALK_LIST_IMPL(decode, release, Rec, install, free)                             \
    bool decode(pb_istream_t* stream, const pb_field_t*, void** arg) {                    \
        return Element<_##Rec>(stream, arg, Rec##_fields, install, free);                   \
    }                                                                                      \
    void release(pb_callback_s* slot) { ReleaseRecordList<_##Rec>(slot, free); }

VI_WALK_LIST_IMPL(nanopb_decode_repeated_taxi_detail, nanopb_release_repeated_taxi_detail, WalkPlan_Taxi_Detail,
                  InstallTaxiDetail, ReleaseTaxiDetail)
VI_WALK_LIST_IMPL(nanopb_decode_repeated_option_end, nanopb_release_repeated_option_end, WalkPlan_Option_End,
                  InstallPlace<_WalkPlan_Option_End>, ReleasePlace<_WalkPlan_Option_End>)
VI_WALK_LIST_IMPL(nanopb_decode_repeated_option_end_city, nanopb_release_repeated_option_end_city,
                  WalkPlan_Option_EndCity, InstallEndCity, ReleaseEndCity)
VI_WALK_LIST_IMPL(nanopb_decode_repeated_routes, nanopb_release_repeated_routes, WalkPlan_Routes, InstallRoute,
                  ReleaseRoute)
VI_WALK_LIST_IMPL(nanopb_decode_repeated_routes_legs, nanopb_release_repeated_routes_legs, WalkPlan_Routes_Legs,
                  InstallLeg, ReleaseLeg)
VI_WALK_LIST_IMPL(walk_nanopb_decode_repeated_routes_msinfo, nanopb_release_repeated_routes_msinfo,
                  WalkPlan_Routes_Milestone, InstallMilestone, ReleaseMilestone)
VI_WALK_LIST_IMPL(walk_nanopb_decode_repeated_routes_guideinfo, nanopb_release_repeated_routes_guideinfo,
                  WalkPlan_Routes_Guideinfo, InstallGuideInfo, ReleaseGuideInfo)
VI_WALK_LIST_IMPL(walk_nanopb_decode_repeated_routes_plcyinfo_end, nanopb_release_repeated_routes_policyinfo_end,
                  WalkPlan_Routes_PolicyInfo_Point_Info, InstallPoint, ReleasePoint)
VI_WALK_LIST_IMPL(nanopb_decode_repeated_routes_policyinfo_pointinfo_tinfo,
                  nanopb_release_repeated_routes_policyinfo_pointinfo_tinfo,
                  WalkPlan_Routes_PolicyInfo_Point_Info_TrafficHubPort, InstallHubPort, ReleaseHubPort)
VI_WALK_LIST_IMPL(nanopb_decode_repeated_routes_legs_connected_pois,
                  nanopb_release_repeated_routes_legs_connected_pois, WalkPlan_Routes_Legs_ConnectedPois,
                  InstallConnectedPoi, ReleaseConnectedPoi)
VI_WALK_LIST_IMPL(nanopb_decode_repeated_routes_legs_steps, nanopb_release_repeated_routes_legs_steps,
                  WalkPlan_Routes_Legs_Steps, InstallStep, ReleaseStep)
VI_WALK_LIST_IMPL(nanopb_decode_repeated_routes_legs_steps_links, nanopb_release_repeated_routes_legs_steps_links,
                  WalkPlan_Routes_Legs_Steps_Links, InstallLink, ReleaseLink)
VI_WALK_LIST_IMPL(nanopb_decode_repeated_routes_legs_steps_pois, nanopb_release_repeated_routes_legs_steps_pois,
                  WalkPlan_Routes_Legs_Steps_Pois, InstallStepPoi, ReleaseStepPoi)
VI_WALK_LIST_IMPL(nanopb_decode_repeated_routes_legs_steps_cloud_guide_v1,
                  nanopb_release_repeated_routes_legs_steps_cloud_guide_v1,
                  WalkPlan_Routes_Legs_Steps_DetailGuideInfoV1, InstallGuideV1, ReleaseGuideV1)
VI_WALK_LIST_IMPL(nanopb_decode_repeated_routes_legs_steps_cloud_guide_v2,
                  nanopb_release_repeated_routes_legs_steps_cloud_guide_v2,
                  WalkPlan_Routes_Legs_Steps_DetailGuideInfoV2, InstallGuideV2, ReleaseGuideV2)
VI_WALK_LIST_IMPL(nanopb_decode_repeated_routes_legs_steps_cloud_guide_v2_subguide_info,
                  nanopb_release_repeated_routes_legs_steps_cloud_guide_v2_sub_info,
                  WalkPlan_Routes_Legs_Steps_DetailGuideInfoV2_SubGuideInfo, InstallSubGuide, ReleaseSubGuide)

#undef VI_WALK_LIST_IMPL

void nanopb_release_routes_policyinfo(_WalkPlan_Routes_PolicyInfo* policy) {
    if (!policy) return;
    FreeText(policy->text);
    ReleasePoint(policy->start);
    nanopb_release_repeated_routes_policyinfo_end(&policy->end);
    ReleaseTaxi(policy->taxi);
}

}  // namespace _tavmo_vi
