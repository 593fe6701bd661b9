// Dynamic map reply (DynamicResultMessage, empty package).
//
// What the slots hold after a decode (lists hold records by value):
//   DynamicResultMessage.block_map      CVPbDynBlockMapArray
//   DynamicResultMessage.block_unit     CVPbDynBlockUnitArray
//   DynamicResultMessage.collect_style  CVPbDynCollectstyArray (data7: bytes;
//                                       data5 is skipped)
//   BlockMapMessage.name (text), .block_unit (CVPbDynBlockUnitArray)
//   BlockUnitMessage.geo_layer          CVPbDynGeoLayerArray
//   GeoLayerMessage.geo                 CVPbDynGeoArray
//   PoiMessage.text, .data9 (bytes), .name (text), .style (CVPbDynStyleIdArray),
//     .scene (CVPbDynSceneArray), .detail.text (bytes), .detail.inner
//     (CVPbDynInnerDetailArray)
//   Surface/Surface3D/LineMessage.points (CVPbIntArray), .style (CVPbDynStyleIdArray)
//   StyleIdMessage.style_id (CVPbUIntArray); SceneMessage.text3, .text5 (bytes);
//   InnerDetail.text (bytes)
// UTF-16 texts stay as received (bytes records). Every list rejects an
// empty element, so a zero-length element fails the whole decode.
//
// Threads: any thread; one thread at a time per object (a record and its slots).
#pragma once

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/proto/basemap.pb.h"

namespace _tavmo_vi {

typedef CVArray<_BlockMapMessage, _BlockMapMessage&> CVPbDynBlockMapArray;
typedef CVArray<_BlockUnitMessage, _BlockUnitMessage&> CVPbDynBlockUnitArray;
typedef CVArray<_GeoLayerMessage, _GeoLayerMessage&> CVPbDynGeoLayerArray;
typedef CVArray<_GeoMessage, _GeoMessage&> CVPbDynGeoArray;
typedef CVArray<_StyleIdMessage, _StyleIdMessage&> CVPbDynStyleIdArray;
typedef CVArray<_SceneMessage, _SceneMessage&> CVPbDynSceneArray;
typedef CVArray<_InnerDetail, _InnerDetail&> CVPbDynInnerDetailArray;
typedef CVArray<_CollectstyMessage, _CollectstyMessage&> CVPbDynCollectstyArray;

// --- Entry (true on success) and release (null-safe; zero-fills the record) --

bool nanopb_decode_dynamic_result_message(const void* buffer, int length, void* record);
void nanopb_release_dynamic_result_message(void* record);

// --- Element decoders and their list releases --------------------------------

// The decoders the geometry list installs in a zero-filled element record
// (null args), for a reader that decodes one element itself and may put its
// own decoders in some slots (their args cleared before the release). The
// record's slots are released with nanopb_release_geo_message (null-safe;
// zero-fills).
void nanopb_install_geo_message(_GeoMessage* record);
void nanopb_release_geo_message(_GeoMessage* record);

bool nanopb_decode_repeated_block_map_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_block_map_message(pb_callback_s* slot);

bool nanopb_decode_repeated_block_unit_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_block_unit_message(pb_callback_s* slot);

bool nanopb_decode_repeated_geo_layer_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_geo_layer_message(pb_callback_s* slot);

bool nanopb_decode_repeated_geo_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_geo_message(pb_callback_s* slot);

bool nanopb_decode_repeated_styleid_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_styleid_message(pb_callback_s* slot);

bool nanopb_decode_repeated_attr_scene(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_attr_scene(pb_callback_s* slot);

bool nanopb_decode_repeated_inner_detail(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_inner_detail(pb_callback_s* slot);

bool nanopb_decode_repeated_dynamic_result_collectsty_message(pb_istream_t* stream, const pb_field_t* field,
                                                               void** arg);
void nanopb_release_dynamic_result_collectsty_message(pb_callback_s* slot);

}  // namespace _tavmo_vi
