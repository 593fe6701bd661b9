// Footmark tile messages: geo layers of object sets whose objects carry one
// track line each.
//
// What the slots hold after a decode (lists by value, created with VNew):
//   BlockUnitMessage.geo_layer      CVPbFootMarkLayerArray
//   GeoLayerMessage.object_set      CVPbFootMarkObjectSetArray
//   GeoObjectSetMessage.object      CVPbFootMarkObjectArray
//   TrackLineMessage.points         CVPbInt32Array (x, y pairs)
// Empty layer, set and object elements are accepted; an empty point list
// field fails the decode.
//
// Threads: any thread; one thread at a time per record.
#pragma once

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/proto/vectorfootmark.pb.h"

namespace _tavmo_vi {

typedef CVArray<_pb_vevedu_vectorfootmark_GeoLayerMessage, _pb_vevedu_vectorfootmark_GeoLayerMessage&>
    CVPbFootMarkLayerArray;
typedef CVArray<_pb_vevedu_vectorfootmark_GeoObjectSetMessage, _pb_vevedu_vectorfootmark_GeoObjectSetMessage&>
    CVPbFootMarkObjectSetArray;
typedef CVArray<_pb_vevedu_vectorfootmark_GeoObjectMessage, _pb_vevedu_vectorfootmark_GeoObjectMessage&>
    CVPbFootMarkObjectArray;

// 1 on success, 0 otherwise (null unit or buffer, length not positive,
// malformed data). The unit is released by the caller after every decode.
bool nanopb_decode_repeated_footmark_block_unit_message(const void* buffer, int length, void* unit);
void nanopb_release_repeated_footmark_block_unit_message(void* unit);

bool nanopb_decode_repeated_footmark_geolayer_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_footmark_geolayer_message(pb_callback_s* slot);
bool nanopb_decode_repeated_footmark_geoobject_set_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_footmark_geoobject_set_message(pb_callback_s* slot);
bool nanopb_decode_repeated_footmark_geoobject_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_footmark_geoobject_message(pb_callback_s* slot);

}  // namespace _tavmo_vi

using _tavmo_vi::nanopb_decode_repeated_footmark_block_unit_message;
using _tavmo_vi::nanopb_decode_repeated_footmark_geolayer_message;
using _tavmo_vi::nanopb_decode_repeated_footmark_geoobject_message;
using _tavmo_vi::nanopb_decode_repeated_footmark_geoobject_set_message;
using _tavmo_vi::nanopb_release_repeated_footmark_block_unit_message;
using _tavmo_vi::nanopb_release_repeated_footmark_geolayer_message;
using _tavmo_vi::nanopb_release_repeated_footmark_geoobject_message;
using _tavmo_vi::nanopb_release_repeated_footmark_geoobject_set_message;
