// Member messages of a vector map geo object.
//
// Slots that a geo object gets, by member (text: zero-terminated UTF-8,
// bytes: _pb_map_bytes, points: CVPbUIntArray, lists: CVArray of records):
//   image(1)             image: bytes
//   surface(2)           points, heights: points; index_bytes, point_data: bytes; scene: scenes
//   surface3d(3)         points: points; index_bytes, point_data: bytes; scene: scenes
//   road_line(4), single_texture_line(12)
//                        points, heights: points; index_bytes, point_data: bytes; scene: scenes
//   poi(5)               name: text; scene: scenes; label: POI labels;
//                        feed_info.id, feed_info.layout: text; feed_info.view: views
//   road_label(6)        name: text; road_index: road indexes; position: label positions
//   road_arrow(11)       road_index: road indexes
//   road_gradient(13)    points, gradient, values, heights: points
//   building3d(15)       vertex_values, vertices, values7: points; submesh: meshes; texture: textures
//   tunnel(16)           points, heights, values: points; index_bytes, point_data: bytes
//   billboard(17)        scene: scenes
//   route_animation(18)  points: points; scene: scenes
//   texture_layer(19)    data: bytes; scene: scenes
//   isolation_line(20)   heights: points; index_bytes, point_data: bytes
//   ugc_poi(21)          name, text14: text; scene: scenes; label: POI labels
// Every other slot is skipped. Element records of the lists: scenes keep
// label.text (text); POI labels text; views name, text, image, action
// (text); textures data (bytes); label positions their scene list.
//
// Threads: any thread; one thread at a time per object (a record and its slots).
#pragma once

#include <cstddef>

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/proto/vectordata.pb.h"

namespace _tavmo_vi {

typedef CVArray<_pb_vevedu_vectordata_SceneMessage, _pb_vevedu_vectordata_SceneMessage&> CVPbSceneArray;
typedef CVArray<_pb_vevedu_vectordata_PoiLabelMessage, _pb_vevedu_vectordata_PoiLabelMessage&> CVPbPoiLabelArray;
typedef CVArray<_pb_vevedu_vectordata_View, _pb_vevedu_vectordata_View&> CVPbViewArray;
typedef CVArray<_pb_vevedu_vectordata_RoadIndexMessage, _pb_vevedu_vectordata_RoadIndexMessage&>
    CVPbRoadIndexArray;
typedef CVArray<_pb_vevedu_vectordata_RoadLabPosMessage, _pb_vevedu_vectordata_RoadLabPosMessage&>
    CVPbRoadLabPosArray;
typedef CVArray<_pb_vevedu_vectordata_SubmeshMessage, _pb_vevedu_vectordata_SubmeshMessage&> CVPbSubmeshArray;
typedef CVArray<_pb_vevedu_vectordata_TextureMessage, _pb_vevedu_vectordata_TextureMessage&> CVPbTextureArray;

// List decoders (elements by value). All but the label-position decoder fail
// on an element of length 0.
bool nanopb_decode_repeated_vmap_scene_attr(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_vmap_poilabel_attr(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_vmap_poi_layout_attr(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_vmap_road_index_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_vmap_road_lab_pos_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_vmap_mesh(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_vmap_texture_message(pb_istream_t* stream, const pb_field_t* field, void** arg);

void nanopb_release_repeated_vmap_scene_attr(pb_callback_s* slot);
void nanopb_release_repeated_vmap_poilabel_attr(pb_callback_s* slot);
void nanopb_release_repeated_vmap_poi_layout_attr(pb_callback_s* slot);
void nanopb_release_repeated_vmap_road_index_message(pb_callback_s* slot);
void nanopb_release_repeated_vmap_road_lab_pos_message(pb_callback_s* slot);
void nanopb_release_repeated_vmap_submesh_message(pb_callback_s* slot);
void nanopb_release_repeated_vmap_texture_data(pb_callback_s* slot);

// --- Geo object -------------------------------------------------------------
//
// A geo-object record holds the header values (tags 7 to 9), which_member and
// one member in the anonymous union. An object whose bytes carry several
// members keeps the last one (the earlier ones' slots are released when the
// next arrives). Decoded records are cut to their member: a record is
// nanopb_vmap_geoobject_bytes(record) long, and only the member named by
// which_member may be read.

// Bytes of the header, which_member included (the start of the union).
constexpr size_t kGeoObjectHeaderBytes = offsetof(_pb_vevedu_vectordata_GeoObjectMessage, image);

// Decodes one object (the whole stream) into object, whose header must be
// zero-filled (the union may hold anything: the member is cleared before it
// is decoded). On failure the member's slots are released.
bool nanopb_decode_vmap_geoobject(pb_istream_t* stream, _pb_vevedu_vectordata_GeoObjectMessage& object);
// Releases the slots of the object's member; the record itself is not freed.
void nanopb_release_vmap_geoobject_member(_pb_vevedu_vectordata_GeoObjectMessage& object);
// Bytes of a record holding the object's member (header only without one),
// a multiple of 8.
size_t nanopb_vmap_geoobject_bytes(const _pb_vevedu_vectordata_GeoObjectMessage& object);

}  // namespace _tavmo_vi
