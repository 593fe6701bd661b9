#include "app/map/protocol/indoor_navi_message.h"

namespace _tavmo_vi {

using nanopb_glue::DecodeRecordElement;
using nanopb_glue::ReleaseRecordList;
using nanopb_glue::SetDecode;

namespace {

void InstallPoi(_IndoorNavi_Routes_Legs_Steps_Pois& r) {
    SetDecode(r.uid, nanopb_decode_map_string);
    SetDecode(r.location, indoor_nanopb_decode_repeated_double);
    SetDecode(r.name, nanopb_decode_map_string);
    SetDecode(r.text5, nanopb_decode_map_string);
    SetDecode(r.text6, nanopb_decode_map_string);
}

void ReleasePoi(_IndoorNavi_Routes_Legs_Steps_Pois& r) {
    nanopb_release_map_string(&r.uid);
    indoor_nanopb_release_repeated_double(&r.location);
    nanopb_release_map_string(&r.name);
    nanopb_release_map_string(&r.text5);
    nanopb_release_map_string(&r.text6);
}

void InstallStep(_IndoorNavi_Routes_Legs_Steps& r) {
    SetDecode(r.start, indoor_nanopb_decode_repeated_double);
    SetDecode(r.end, indoor_nanopb_decode_repeated_double);
    SetDecode(r.text, nanopb_decode_map_string);
    SetDecode(r.floor, nanopb_decode_map_string);
    SetDecode(r.shape, indoor_nanopb_decode_repeated_double);
    SetDecode(r.pois, nanopb_decode_repeated_indoor_routes_legs_steps_pois);
    SetDecode(r.building, nanopb_decode_map_string);
}

void ReleaseStep(_IndoorNavi_Routes_Legs_Steps& r) {
    indoor_nanopb_release_repeated_double(&r.start);
    indoor_nanopb_release_repeated_double(&r.end);
    nanopb_release_map_string(&r.text);
    nanopb_release_map_string(&r.floor);
    indoor_nanopb_release_repeated_double(&r.shape);
    nanopb_release_repeated_indoor_routes_legs_steps_pois(&r.pois);
    nanopb_release_map_string(&r.building);
}

void InstallLeg(_IndoorNavi_Routes_Legs& r) {
    SetDecode(r.start, indoor_nanopb_decode_repeated_double);
    SetDecode(r.end, indoor_nanopb_decode_repeated_double);
    SetDecode(r.steps, nanopb_decode_repeated_indoor_routes_legs_steps);
}

void ReleaseLeg(_IndoorNavi_Routes_Legs& r) {
    indoor_nanopb_release_repeated_double(&r.start);
    indoor_nanopb_release_repeated_double(&r.end);
    nanopb_release_repeated_indoor_routes_legs_steps(&r.steps);
}

void InstallRoute(_IndoorNavi_Routes& r) { SetDecode(r.legs, nanopb_decode_repeated_indoor_routes_legs); }

void ReleaseRoute(_IndoorNavi_Routes& r) { nanopb_release_repeated_indoor_routes_legs(&r.legs); }

void InstallNavi(_IndoorNavi& r) { SetDecode(r.routes, nanopb_decode_repeated_indoor_routes); }

void ReleaseNavi(_IndoorNavi& r) { nanopb_release_repeated_indoor_routes(&r.routes); }

}  // namespace

bool nanopb_decode_indoor_navi(void* buffer, int length, void* record) {
    return nanopb_glue::DecodeEntry<_IndoorNavi>(buffer, length, record, IndoorNavi_fields, InstallNavi);
}

void nanopb_release_indoor_navi(void* record) {
    if (record) ReleaseNavi(*static_cast<_IndoorNavi*>(record));
}

bool nanopb_decode_repeated_indoornavis(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_IndoorNavi>(stream, arg, IndoorNavi_fields, true, InstallNavi, ReleaseNavi);
}

bool nanopb_decode_repeated_indoor_routes(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_IndoorNavi_Routes>(stream, arg, IndoorNavi_Routes_fields, true, InstallRoute,
                                                   ReleaseRoute);
}

bool nanopb_decode_repeated_indoor_routes_legs(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_IndoorNavi_Routes_Legs>(stream, arg, IndoorNavi_Routes_Legs_fields, true, InstallLeg,
                                                        ReleaseLeg);
}

bool nanopb_decode_repeated_indoor_routes_legs_steps(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_IndoorNavi_Routes_Legs_Steps>(stream, arg, IndoorNavi_Routes_Legs_Steps_fields, true,
                                                              InstallStep, ReleaseStep);
}

bool nanopb_decode_repeated_indoor_routes_legs_steps_pois(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_IndoorNavi_Routes_Legs_Steps_Pois>(
        stream, arg, IndoorNavi_Routes_Legs_Steps_Pois_fields, true, InstallPoi, ReleasePoi);
}

bool indoor_nanopb_decode_repeated_double(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg || stream->bytes_left == 0) return false;
    CVPbDoubleArray* list = nanopb_glue::SlotList<CVPbDoubleArray>(arg);
    if (!list) return false;
    double value = 0;
    if (!pb_decode_fixed64(stream, &value)) return false;
    return list->SetAtGrow(list->GetSize(), value);
}

void nanopb_release_repeated_indoor_routes(pb_callback_s* slot) {
    ReleaseRecordList<_IndoorNavi_Routes>(slot, ReleaseRoute);
}

void nanopb_release_repeated_indoor_routes_legs(pb_callback_s* slot) {
    ReleaseRecordList<_IndoorNavi_Routes_Legs>(slot, ReleaseLeg);
}

void nanopb_release_repeated_indoor_routes_legs_steps(pb_callback_s* slot) {
    ReleaseRecordList<_IndoorNavi_Routes_Legs_Steps>(slot, ReleaseStep);
}

void nanopb_release_repeated_indoor_routes_legs_steps_pois(pb_callback_s* slot) {
    ReleaseRecordList<_IndoorNavi_Routes_Legs_Steps_Pois>(slot, ReleasePoi);
}

void indoor_nanopb_release_repeated_double(pb_callback_s* slot) {
    nanopb_glue::ReleaseSlotList<CVPbDoubleArray>(slot);
}

void nanopb_release_repeated_indoor_navis(pb_callback_s* slot) { ReleaseRecordList<_IndoorNavi>(slot, ReleaseNavi); }

}  // namespace _tavmo_vi
