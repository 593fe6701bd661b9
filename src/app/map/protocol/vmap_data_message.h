// Vector map data messages: package header, name set, block units with geo
// layers, object sets, geo objects and indoor buildings.
//
// What the slots hold after a decode:
//   PackageHeader.sub_data_index   CVArray<_pb_vevedu_vectordata_SubDataIndex, ...&>
//   AllNameMessage.name            CVPbSlotArray of zero-terminated UTF-8 texts
//   BlockUnitMessage.geo_layer     CVArray<_pb_vevedu_vectordata_GeoLayerMessage*, ...*> (malloc records)
//   BlockUnitMessage.indoor_building  CVArray<_pb_vevedu_vectordata_IndoorBuildingMessage, ...&>
//                                  (only with the indoor flag set)
//   GeoLayerMessage.object_set     CVArray<_pb_vevedu_vectordata_GeoObjectSetMessage, ...&>
//   GeoObjectSetMessage.object     CVArray<_pb_vevedu_vectordata_GeoObjectMessage*, ...*> (growth
//                                  step 512): records cut to their member, in chunks the list
//                                  owns; read only the member which_member names
// A geo object's member and its slots are described in vmap_geoobject_message.h.
// Block unit tags 3 to 5 and a floor's embedded block unit are skipped.
//
// Threads: any thread; one thread at a time per object (a record and its slots).
#pragma once

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/proto/vectordata.pb.h"

namespace _tavmo_vi {

typedef CVArray<_pb_vevedu_vectordata_SubDataIndex, _pb_vevedu_vectordata_SubDataIndex&> CVPbSubDataIndexArray;
typedef CVArray<_pb_vevedu_vectordata_GeoLayerMessage*, _pb_vevedu_vectordata_GeoLayerMessage*> CVPbGeoLayerArray;
typedef CVArray<_pb_vevedu_vectordata_GeoObjectSetMessage, _pb_vevedu_vectordata_GeoObjectSetMessage&>
    CVPbGeoObjectSetArray;
typedef CVArray<_pb_vevedu_vectordata_GeoObjectMessage*, _pb_vevedu_vectordata_GeoObjectMessage*>
    CVPbGeoObjectArray;
typedef CVArray<_pb_vevedu_vectordata_IndoorBuildingMessage, _pb_vevedu_vectordata_IndoorBuildingMessage&>
    CVPbIndoorBuildingArray;
typedef CVArray<_pb_vevedu_vectordata_IndoorFloorMessage, _pb_vevedu_vectordata_IndoorFloorMessage&>
    CVPbIndoorFloorArray;
typedef CVArray<_pb_vevedu_vectordata_SurfaceMessage, _pb_vevedu_vectordata_SurfaceMessage&> CVPbSurfaceArray;

// Growth step of a new geo-object pointer list.
constexpr int kGeoObjectListGrowBy = 512;

// --- Decode and release entries (true on success; release null-safe) --------

bool nanopb_decode_vmap_package_header(const void* buffer, int length, void* record);
void nanopb_release_vmap_package_header(void* record);

bool nanopb_decode_repeated_all_name_message(const void* buffer, int length, void* record);
void nanopb_release_repeated_all_name_message(void* record);

// indoor 0: the indoor buildings (tag 2) are skipped.
bool nanopb_decode_repeated_vmap_block_unit_message(const void* buffer, int length, void* record, int indoor);
void nanopb_release_repeated_vmap_block_unit_message(void* record);

// The chunks of released geo-object records are kept for later decodes (any
// thread) up to a limit in bytes: 32 MiB by default, 0 in AddressSanitizer
// builds. A lower
// limit frees what is over it at once; the trim frees every kept record (for
// memory pressure) and returns the bytes freed.
void nanopb_set_vmap_record_cache_limit(size_t bytes);
size_t nanopb_trim_vmap_record_cache();
size_t nanopb_vmap_record_cache_bytes();

// --- Element decoders and their list releases --------------------------------

bool nanopb_decode_repeated_vmap_sub_data_index(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_vmap_sub_data_index(pb_callback_s* slot);

bool nanopb_decode_repeated_vmap_geolayer_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_vmap_geolayer_message(pb_callback_s* slot);

bool nanopb_decode_repeated_vmap_geoobject_set_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_vmap_geoobject_set_message(pb_callback_s* slot);

bool nanopb_decode_repeated_vmap_geoobject_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_vmap_geoobject_message(pb_callback_s* slot);

bool nanopb_decode_repeated_vmap_indoorbuilding_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_vmap_indoorbuilding_message(pb_callback_s* slot);

bool nanopb_decode_repeated_vmap_indoorfloor_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_vmap_indoorfloor_message(pb_callback_s* slot);

// Indoor surfaces: only the two point lists (tags 2 and 4) are decoded; an
// empty element fails.
bool nanopb_decode_repeated_vmap_indoorsurface_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_vmap_indoorsurface_message(pb_callback_s* slot);

}  // namespace _tavmo_vi
