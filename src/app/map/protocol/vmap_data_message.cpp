#include "app/map/protocol/vmap_data_message.h"

#include "app/map/protocol/vmap_geoobject_message.h"

#include <cstddef>

namespace _tavmo_vi {

using namespace nanopb_glue;

namespace {

typedef _pb_vevedu_vectordata_GeoLayerMessage GeoLayer;
typedef _pb_vevedu_vectordata_GeoObjectSetMessage GeoObjectSet;
typedef _pb_vevedu_vectordata_GeoObjectMessage GeoObject;
typedef _pb_vevedu_vectordata_IndoorBuildingMessage IndoorBuilding;
typedef _pb_vevedu_vectordata_IndoorFloorMessage IndoorFloor;
typedef _pb_vevedu_vectordata_SurfaceMessage Surface;

// --- Geo layers, object sets, objects ---------------------------------------------

void InstallGeoLayer(GeoLayer& layer) { SetDecode(layer.object_set, nanopb_decode_repeated_vmap_geoobject_set_message); }
void ReleaseGeoLayer(GeoLayer& layer) { nanopb_release_repeated_vmap_geoobject_set_message(&layer.object_set); }

void InstallGeoObjectSet(GeoObjectSet& set) { SetDecode(set.object, nanopb_decode_repeated_vmap_geoobject_message); }
void ReleaseGeoObjectSet(GeoObjectSet& set) {
    nanopb_release_repeated_vmap_geoobject_message(&set.object);
    set.has_feature_id = false;
    set.feature_id = 0;
}

// A geo-object record is a zero-filled malloc block holding, after the
// record, the members its decode installed callbacks for: a release reads
// that word instead of every member's flag.
struct GeoObjectBlock {
    GeoObject object;
    uint32_t members;
};
static_assert(offsetof(GeoObjectBlock, object) == 0, "the record starts the block");

void ReleaseGeoObject(GeoObject& object) {
    nanopb_release_vmap_geoobject_members(object, reinterpret_cast<GeoObjectBlock&>(object).members);
}

// --- Indoor buildings ---------------------------------------------------------------

void InstallIndoorSurface(Surface& surface) {
    SetDecode(surface.points, nanopb_decode_repeated_vmap_mid_points);
    SetDecode(surface.heights, nanopb_decode_repeated_vmap_mid_points);
}
void ReleaseIndoorSurface(Surface& surface) {
    nanopb_release_repeated_vmap_mid_points(&surface.points);
    nanopb_release_repeated_vmap_mid_points(&surface.heights);
}

void InstallIndoorFloor(IndoorFloor& floor) {
    SetDecode(floor.name, nanopb_decode_map_string);
    SetDecode(floor.data, nanopb_decode_map_bytes);
}
void ReleaseIndoorFloor(IndoorFloor& floor) {
    nanopb_release_map_bytes(&floor.data);
    nanopb_release_map_string(&floor.name);
    floor.has_value2 = false;
}

void InstallIndoorBuilding(IndoorBuilding& building) {
    SetDecode(building.floor, nanopb_decode_repeated_vmap_indoorfloor_message);
    _pb_vevedu_vectordata_IndoorDesMessage& des = building.des;
    SetDecode(des.text1, nanopb_decode_map_string);
    SetDecode(des.text2, nanopb_decode_map_string);
    SetDecode(des.text6, nanopb_decode_map_string);
    SetDecode(des.text7, nanopb_decode_map_string);
    SetDecode(des.text9, nanopb_decode_map_string);
    SetDecode(des.text12, nanopb_decode_map_string);
    SetDecode(des.floor_name, nanopb_decode_repeated_vmap_string);
    SetDecode(des.outline, nanopb_decode_repeated_vmap_indoorsurface_message);
    SetDecode(des.outline2, nanopb_decode_repeated_vmap_indoorsurface_message);
    SetDecode(des.values17, nanopb_decode_repeated_vmap_int32);
}

void ReleaseIndoorBuilding(IndoorBuilding& building) {
    nanopb_release_repeated_vmap_indoorfloor_message(&building.floor);
    _pb_vevedu_vectordata_IndoorDesMessage& des = building.des;
    nanopb_release_map_string(&des.text1);
    nanopb_release_map_string(&des.text2);
    nanopb_release_map_string(&des.text6);
    nanopb_release_map_string(&des.text7);
    nanopb_release_map_string(&des.text9);
    nanopb_release_map_string(&des.text12);
    nanopb_release_repeated_vmap_string(&des.floor_name);
    nanopb_release_repeated_vmap_indoorsurface_message(&des.outline);
    nanopb_release_repeated_vmap_indoorsurface_message(&des.outline2);
    nanopb_release_repeated_vmap_int32(&des.values17);
}

// --- Top-level records ----------------------------------------------------------------

void InstallPackageHeader(_pb_vevedu_vectordata_PackageHeader& header) {
    SetDecode(header.sub_data_index, nanopb_decode_repeated_vmap_sub_data_index);
}

void InstallAllName(_pb_vevedu_vectordata_AllNameMessage& names) {
    SetDecode(names.name, nanopb_decode_repeated_name_set);
}

}  // namespace

// --- Element decoders ---------------------------------------------------------------------

bool nanopb_decode_repeated_vmap_sub_data_index(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_pb_vevedu_vectordata_SubDataIndex>(
        stream, arg, pb_vevedu_vectordata_SubDataIndex_fields, false, nullptr, nullptr);
}

void nanopb_release_repeated_vmap_sub_data_index(pb_callback_s* slot) { ReleaseSlotList<CVPbSubDataIndexArray>(slot); }

bool nanopb_decode_repeated_vmap_geolayer_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeHeapElement<GeoLayer>(stream, arg, pb_vevedu_vectordata_GeoLayerMessage_fields, false, 0,
                                       InstallGeoLayer, ReleaseGeoLayer);
}

void nanopb_release_repeated_vmap_geolayer_message(pb_callback_s* slot) {
    ReleaseHeapList<GeoLayer>(slot, ReleaseGeoLayer);
}

bool nanopb_decode_repeated_vmap_geoobject_set_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<GeoObjectSet>(stream, arg, pb_vevedu_vectordata_GeoObjectSetMessage_fields, false,
                                             InstallGeoObjectSet, ReleaseGeoObjectSet);
}

void nanopb_release_repeated_vmap_geoobject_set_message(pb_callback_s* slot) {
    ReleaseRecordList<GeoObjectSet>(slot, ReleaseGeoObjectSet);
}

// As DecodeHeapElement, with callbacks only for the members in the bytes.
bool nanopb_decode_repeated_vmap_geoobject_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg) return false;
    bool fresh = *arg == nullptr;
    CVPbGeoObjectArray* list = SlotList<CVPbGeoObjectArray>(arg);
    if (!list) return false;
    if (fresh) list->SetSize(0, kGeoObjectListGrowBy);
    auto* block = static_cast<GeoObjectBlock*>(calloc(1, sizeof(GeoObjectBlock)));
    if (!block) return false;
    GeoObject* rec = &block->object;
    block->members = nanopb_install_vmap_geoobject_callbacks_for(*rec, *stream);
    if (pb_decode_ex(stream, pb_vevedu_vectordata_GeoObjectMessage_fields, rec, PB_DECODE_NOINIT) &&
        list->SetAtGrow(list->GetSize(), rec))
        return true;
    ReleaseGeoObject(*rec);
    free(block);
    return false;
}

void nanopb_release_repeated_vmap_geoobject_message(pb_callback_s* slot) {
    ReleaseHeapList<GeoObject>(slot, ReleaseGeoObject);
}

bool nanopb_decode_repeated_vmap_indoorbuilding_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<IndoorBuilding>(stream, arg, pb_vevedu_vectordata_IndoorBuildingMessage_fields,
                                               false, InstallIndoorBuilding, ReleaseIndoorBuilding);
}

void nanopb_release_repeated_vmap_indoorbuilding_message(pb_callback_s* slot) {
    ReleaseRecordList<IndoorBuilding>(slot, ReleaseIndoorBuilding);
}

bool nanopb_decode_repeated_vmap_indoorfloor_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<IndoorFloor>(stream, arg, pb_vevedu_vectordata_IndoorFloorMessage_fields, false,
                                            InstallIndoorFloor, ReleaseIndoorFloor);
}

void nanopb_release_repeated_vmap_indoorfloor_message(pb_callback_s* slot) {
    ReleaseRecordList<IndoorFloor>(slot, ReleaseIndoorFloor);
}

bool nanopb_decode_repeated_vmap_indoorsurface_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<Surface>(stream, arg, pb_vevedu_vectordata_SurfaceMessage_fields, true,
                                        InstallIndoorSurface, ReleaseIndoorSurface);
}

void nanopb_release_repeated_vmap_indoorsurface_message(pb_callback_s* slot) {
    ReleaseRecordList<Surface>(slot, ReleaseIndoorSurface);
}

// --- Entries ----------------------------------------------------------------------------------

bool nanopb_decode_vmap_package_header(const void* buffer, int length, void* record) {
    return DecodeEntry<_pb_vevedu_vectordata_PackageHeader>(buffer, length, record,
                                                            pb_vevedu_vectordata_PackageHeader_fields,
                                                            InstallPackageHeader);
}

void nanopb_release_vmap_package_header(void* record) {
    if (!record) return;
    auto* header = static_cast<_pb_vevedu_vectordata_PackageHeader*>(record);
    nanopb_release_repeated_vmap_sub_data_index(&header->sub_data_index);
}

bool nanopb_decode_repeated_all_name_message(const void* buffer, int length, void* record) {
    return DecodeEntry<_pb_vevedu_vectordata_AllNameMessage>(buffer, length, record,
                                                             pb_vevedu_vectordata_AllNameMessage_fields, InstallAllName);
}

void nanopb_release_repeated_all_name_message(void* record) {
    if (!record) return;
    auto* names = static_cast<_pb_vevedu_vectordata_AllNameMessage*>(record);
    if (!names->name.arg) return;
    CVPbSlotArray* list = static_cast<CVPbSlotArray*>(names->name.arg);
    for (int i = 0; i < list->GetSize(); ++i) nanopb_release_repeated_name_set(&list->ElementAt(i));
    list->RemoveAll();
    VDelete(list);
    names->name.arg = nullptr;
}

bool nanopb_decode_repeated_vmap_block_unit_message(const void* buffer, int length, void* record, int indoor) {
    if (!record || length <= 0 || !buffer) return false;
    auto* unit = static_cast<_pb_vevedu_vectordata_BlockUnitMessage*>(record);
    SetDecode(unit->geo_layer, nanopb_decode_repeated_vmap_geolayer_message);
    SetDecode(unit->indoor_building, indoor ? nanopb_decode_repeated_vmap_indoorbuilding_message : nullptr);
    pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(buffer), static_cast<size_t>(length));
    return pb_decode(&stream, pb_vevedu_vectordata_BlockUnitMessage_fields, unit);
}

void nanopb_release_repeated_vmap_block_unit_message(void* record) {
    if (!record) return;
    auto* unit = static_cast<_pb_vevedu_vectordata_BlockUnitMessage*>(record);
    nanopb_release_repeated_vmap_indoorbuilding_message(&unit->indoor_building);
    nanopb_release_repeated_vmap_geolayer_message(&unit->geo_layer);
}

}  // namespace _tavmo_vi
