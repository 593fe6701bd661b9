// Walking and cycling route plan messages (WalkPlan and everything below it)
// and the framed form of a planning reply.
//
// What the slots hold after a decode (lists are VNew CVArrays, created with
// their first element):
//   repeated messages      CVArray<_Record, _Record&>, records by value
//   repeated sint32        CVPbIntArray (zigzag-decoded)
//   repeated int32         CVPbUIntArray (low 32 bits of the varint)
//   repeated string        CVPbStringArray of zero-terminated CVMem texts
//   strings                zero-terminated CVMem blocks
//   WalkPlan.indoor_navi   CVPbIndoorNaviArray (indoor_navi_message.h)
// Packed and unpacked integer fields give the same list. An empty list
// element, packed field or list string fails the whole decode.
//
// Threads: any thread; one thread at a time per record.
#pragma once

#include "app/map/protocol/indoor_navi_message.h"
#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/proto/walkplan.pb.h"

namespace _tavmo_vi {

typedef CVArray<char*, char*> CVPbStringArray;
typedef CVArray<_WalkPlan_Routes, _WalkPlan_Routes&> CVPbWalkRoutesArray;
typedef CVArray<_WalkPlan_Routes_Legs, _WalkPlan_Routes_Legs&> CVPbWalkLegsArray;
typedef CVArray<_WalkPlan_Routes_Legs_Steps, _WalkPlan_Routes_Legs_Steps&> CVPbWalkStepsArray;
typedef CVArray<_WalkPlan_Routes_Legs_Steps_Links, _WalkPlan_Routes_Legs_Steps_Links&> CVPbWalkLinksArray;
typedef CVArray<_WalkPlan_Routes_Legs_Steps_Pois, _WalkPlan_Routes_Legs_Steps_Pois&> CVPbWalkStepPoisArray;
typedef CVArray<_WalkPlan_Routes_Legs_Steps_DetailGuideInfoV1, _WalkPlan_Routes_Legs_Steps_DetailGuideInfoV1&>
    CVPbWalkGuideV1Array;
typedef CVArray<_WalkPlan_Routes_Legs_Steps_DetailGuideInfoV2, _WalkPlan_Routes_Legs_Steps_DetailGuideInfoV2&>
    CVPbWalkGuideV2Array;
typedef CVArray<_WalkPlan_Routes_Legs_Steps_DetailGuideInfoV2_SubGuideInfo,
                _WalkPlan_Routes_Legs_Steps_DetailGuideInfoV2_SubGuideInfo&>
    CVPbWalkSubGuideArray;
typedef CVArray<_WalkPlan_Routes_Legs_ConnectedPois, _WalkPlan_Routes_Legs_ConnectedPois&> CVPbWalkConnectedPoisArray;
typedef CVArray<_WalkPlan_Routes_Milestone, _WalkPlan_Routes_Milestone&> CVPbWalkMilestoneArray;
typedef CVArray<_WalkPlan_Routes_Guideinfo, _WalkPlan_Routes_Guideinfo&> CVPbWalkGuideInfoArray;
typedef CVArray<_WalkPlan_Routes_PolicyInfo_Point_Info, _WalkPlan_Routes_PolicyInfo_Point_Info&> CVPbWalkPointInfoArray;
typedef CVArray<_WalkPlan_Routes_PolicyInfo_Point_Info_TrafficHubPort,
                _WalkPlan_Routes_PolicyInfo_Point_Info_TrafficHubPort&>
    CVPbWalkHubPortArray;
typedef CVArray<_WalkPlan_Taxi_Detail, _WalkPlan_Taxi_Detail&> CVPbWalkTaxiDetailArray;
typedef CVArray<_WalkPlan_Option_End, _WalkPlan_Option_End&> CVPbWalkOptionEndArray;
typedef CVArray<_WalkPlan_Option_EndCity, _WalkPlan_Option_EndCity&> CVPbWalkOptionEndCityArray;

// --- Whole plans ---------------------------------------------------------------

// plan: a zero-filled or released _WalkPlan. 1 when the whole buffer decoded.
int nanopb_decode_walk_plan(void* buffer, int length, void* plan);
// Frees every string and list at every depth; null-safe, repeatable.
void nanopb_release_walk_plan(void* plan);

// A planning reply, bare (framed 0: the whole buffer is one plan) or framed
// (a reply head whose parts each hold a plan; parts are decoded in order and
// the plan keeps the last one). The plan is released before each decode.
// Shorter than 4 bytes, a bad frame or any part that fails: 0. Part names
// are not read and no digest is checked.
int nanopb_unwrap_walk_plan(const void* reply, int length, int framed, void* plan);

// --- Family decoders -----------------------------------------------------------

bool walk_nanopb_decode_repeated_sint(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool walk_nanopb_decode_repeated_int(pb_istream_t* stream, const pb_field_t* field, void** arg);
// Frees a CVPbIntArray; walk_nanopb_release_repeated_uint a CVPbUIntArray.
void walk_nanopb_release_repeated_sint(pb_callback_s* slot);
void walk_nanopb_release_repeated_uint(pb_callback_s* slot);
bool nanopb_decode_walk_repeate_broadcast_content(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_walk_repeated_broadcast_template(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_broadcast_content(pb_callback_s* slot);
void nanopb_release_repeated_broadcast_template(pb_callback_s* slot);

// --- List element decoders and their releases ------------------------------------

#define VI_WALK_LIST(decode, release)                                               \
    bool decode(pb_istream_t* stream, const pb_field_t* field, void** arg); \
    void release(pb_callback_s* slot);

VI_WALK_LIST(nanopb_decode_repeated_taxi_detail, nanopb_release_repeated_taxi_detail)
VI_WALK_LIST(nanopb_decode_repeated_option_end, nanopb_release_repeated_option_end)
VI_WALK_LIST(nanopb_decode_repeated_option_end_city, nanopb_release_repeated_option_end_city)
VI_WALK_LIST(nanopb_decode_repeated_routes, nanopb_release_repeated_routes)
VI_WALK_LIST(nanopb_decode_repeated_routes_legs, nanopb_release_repeated_routes_legs)
VI_WALK_LIST(walk_nanopb_decode_repeated_routes_msinfo, nanopb_release_repeated_routes_msinfo)
VI_WALK_LIST(walk_nanopb_decode_repeated_routes_guideinfo, nanopb_release_repeated_routes_guideinfo)
VI_WALK_LIST(walk_nanopb_decode_repeated_routes_plcyinfo_end, nanopb_release_repeated_routes_policyinfo_end)
VI_WALK_LIST(nanopb_decode_repeated_routes_policyinfo_pointinfo_tinfo,
             nanopb_release_repeated_routes_policyinfo_pointinfo_tinfo)
VI_WALK_LIST(nanopb_decode_repeated_routes_legs_connected_pois, nanopb_release_repeated_routes_legs_connected_pois)
VI_WALK_LIST(nanopb_decode_repeated_routes_legs_steps, nanopb_release_repeated_routes_legs_steps)
VI_WALK_LIST(nanopb_decode_repeated_routes_legs_steps_links, nanopb_release_repeated_routes_legs_steps_links)
VI_WALK_LIST(nanopb_decode_repeated_routes_legs_steps_pois, nanopb_release_repeated_routes_legs_steps_pois)
VI_WALK_LIST(nanopb_decode_repeated_routes_legs_steps_cloud_guide_v1,
             nanopb_release_repeated_routes_legs_steps_cloud_guide_v1)
VI_WALK_LIST(nanopb_decode_repeated_routes_legs_steps_cloud_guide_v2,
             nanopb_release_repeated_routes_legs_steps_cloud_guide_v2)
VI_WALK_LIST(nanopb_decode_repeated_routes_legs_steps_cloud_guide_v2_subguide_info,
             nanopb_release_repeated_routes_legs_steps_cloud_guide_v2_sub_info)

#undef VI_WALK_LIST

// Frees what one policy record owns; null-safe.
void nanopb_release_routes_policyinfo(_WalkPlan_Routes_PolicyInfo* policy);

}  // namespace _tavmo_vi
