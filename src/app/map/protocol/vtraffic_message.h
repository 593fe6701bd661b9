// Traffic tile messages: a block unit with its city type record and geo
// layers of object sets whose objects carry a road line and its status.
//
// What the slots hold after a decode (lists by value, created with VNew):
//   BlockUnitMessage.geo_layer      CVPbTrafficLayerArray
//   GeoLayerMessage.object_set      CVPbTrafficObjectSetArray
//   GeoObjectSetMessage.object      CVPbTrafficObjectArray (growth step 64), with
//                                   an arena for its objects' bytes records and list
//                                   holders, freed with the list
//   RoadLineMessage.point_data, width_codes   _pb_map_bytes (empty field: no record;
//                                   one arena block with its bytes after it)
//   RoadLineMessage.heights, RoadStatusMessage.end_percent, status
//                                   CVPbUIntArray (low 32 bits of each varint;
//                                   holder in the arena, values in a CVMem block)
// Empty layer, set and object elements are accepted (every field absent); an
// empty integer list field fails the decode.
//
// Threads: any thread; one thread at a time per record.
#pragma once

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/proto/vectortraffic.pb.h"

namespace _tavmo_vi {

typedef CVArray<_pb_vevedu_vectortraffic_GeoLayerMessage, _pb_vevedu_vectortraffic_GeoLayerMessage&>
    CVPbTrafficLayerArray;
typedef CVArray<_pb_vevedu_vectortraffic_GeoObjectSetMessage, _pb_vevedu_vectortraffic_GeoObjectSetMessage&>
    CVPbTrafficObjectSetArray;
typedef CVArray<_pb_vevedu_vectortraffic_GeoObjectMessage, _pb_vevedu_vectortraffic_GeoObjectMessage&>
    CVPbTrafficObjectArray;

// 1 on success, 0 otherwise (null unit or buffer, length not positive,
// malformed data). The unit is released by the caller after every decode.
bool nanopb_decode_repeated_traffic_block_unit_message(const void* buffer, int length, void* unit);
void nanopb_release_repeated_traffic_block_unit_message(void* unit);

// The parts of each object a decode keeps. A part left out is read with the
// same checks and left empty (has_ false, no slot), so a unit decodes, or
// fails, as in full; everything outside the objects is always kept.
enum : unsigned { kTrafficRoadLine = 1u, kTrafficRoadStatus = 2u, kTrafficWholeObject = 3u };
// The block unit decode keeping only parts (other bits ignored).
bool nanopb_decode_traffic_block_unit_parts(const void* buffer, int length, void* unit, unsigned parts);

bool nanopb_decode_repeated_traffic_geolayer_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_traffic_geolayer_message(pb_callback_s* slot);
bool nanopb_decode_repeated_traffic_geoobject_set_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_traffic_geoobject_set_message(pb_callback_s* slot);
bool nanopb_decode_repeated_traffic_geoobject_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_traffic_geoobject_message(pb_callback_s* slot);

// Varints of up to ten bytes until the field is used up; the low 32 bits of
// each are appended (a negative int32 written in ten bytes keeps its value).
bool nanopb_decode_repeated_traffic_intValue(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_traffic_intValue(pb_callback_s* slot);

}  // namespace _tavmo_vi

using _tavmo_vi::nanopb_decode_repeated_traffic_block_unit_message;
using _tavmo_vi::nanopb_decode_repeated_traffic_geolayer_message;
using _tavmo_vi::nanopb_decode_repeated_traffic_geoobject_message;
using _tavmo_vi::nanopb_decode_repeated_traffic_geoobject_set_message;
using _tavmo_vi::nanopb_decode_repeated_traffic_intValue;
using _tavmo_vi::nanopb_decode_traffic_block_unit_parts;
using _tavmo_vi::nanopb_release_repeated_traffic_block_unit_message;
using _tavmo_vi::nanopb_release_repeated_traffic_geolayer_message;
using _tavmo_vi::nanopb_release_repeated_traffic_geoobject_message;
using _tavmo_vi::nanopb_release_repeated_traffic_geoobject_set_message;
using _tavmo_vi::nanopb_release_repeated_traffic_intValue;
