// Style container of style downloads (pb_vevedu_vectorstyle_ContainerMessage)
// and the unversioned block units (prefix pb_vevedu_unverdata_).
//
// Container slots: file_md5 and data_md5 hold texts, data a bytes record;
// size reads 0 when absent. The decode checks neither the size nor the
// digests: the download mission checks them before it uses the data.
//
// Unversioned block unit: geo_layer holds CVPbUnverGeoLayerArray, each
// layer's poi a CVPbUnverPoiArray (records by value; name and text: texts,
// data: bytes). Elements of length 0 are kept with every field absent.
//
// Threads: any thread; one thread at a time per object (a record and its slots).
#pragma once

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/proto/unverdata.pb.h"
#include "app/map/protocol/proto/vectorstyle.pb.h"

namespace _tavmo_vi {

typedef CVArray<_pb_vevedu_unverdata_GeoLayerMessage, _pb_vevedu_unverdata_GeoLayerMessage&>
    CVPbUnverGeoLayerArray;
typedef CVArray<_pb_vevedu_unverdata_PoiMessage, _pb_vevedu_unverdata_PoiMessage&> CVPbUnverPoiArray;

bool nanopb_decode_container_message(const void* buffer, int length, void* record);
void nanopb_release_container_message(void* record);

bool nanopb_decode_repeated_unver_block_unit_message(const void* buffer, int length, void* record);
void nanopb_release_repeated_unver_block_unit_message(void* record);

bool nanopb_decode_repeated_unver_geolayer_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_unver_geolayer_message(pb_callback_s* slot);
bool nanopb_decode_repeated_unver_poi_message(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_repeated_unver_poi_message(pb_callback_s* slot);

}  // namespace _tavmo_vi
