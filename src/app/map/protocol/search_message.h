// Search-side messages that hosts build: encoders of Inf, ReverseGeocoding,
// PoiResult and SusvrResponse, and the list decoders and release of Sync.
//
// Their lists belong to the caller: a repeated field's arg is a CVArray of
// records by value that the caller made (CVPbRgcSurroundPoiArray,
// CVPbPoiResultContentsArray, CVPbPoiElementArray, CVPbSyncNewdataArray,
// CVPbSyncServiceArray). Encoders write every string field of what they
// encode, an absent one as an empty string, and fail for a list field
// without a list. Releases free the texts, empty the lists and detach them
// (arg null) without destroying the CVArray objects.
//
// Threads: any thread; one thread at a time per record.
#pragma once

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/proto/search.pb.h"

namespace _tavmo_vi {

typedef CVArray<_ReverseGeocoding_SurroundPoi, _ReverseGeocoding_SurroundPoi&> CVPbRgcSurroundPoiArray;
typedef CVArray<_PoiResult_Contents, _PoiResult_Contents&> CVPbPoiResultContentsArray;
typedef CVArray<_SusvrResponse_PoiElement, _SusvrResponse_PoiElement&> CVPbPoiElementArray;
typedef CVArray<_Sync_Newdata, _Sync_Newdata&> CVPbSyncNewdataArray;
typedef CVArray<_Sync_Service, _Sync_Service&> CVPbSyncServiceArray;

// Encoders: on success *out is a CVMem block the caller frees (null when
// the message encodes to nothing) and outLen its size.
bool nanopb_encode_map_inf(const void* record, void** out, int& outLen);
bool nanopb_encode_map_rgc(const void* record, void** out, int& outLen);
bool nanopb_encode_map_poi_result(const void* record, void** out, int& outLen);
bool nanopb_encode_susvr_response(const void* record, void** out, int& outLen);

bool nanopb_encode_repeated_rgc_surroundpoi(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);
bool nanopb_encode_repeated_poiResult_contents(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);
bool nanopb_encode_repeated_poielement(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);

// Releases (null-safe).
void nanopb_release_map_inf(void* record);
void nanopb_release_map_rgc(void* record);
void nanopb_release_repeated_rgc_surroundpoi(pb_callback_s* slot);
void nanopb_release_map_poi_result(void* record);
void nanopb_release_repeated_poiResult_contents(pb_callback_s* slot);
void nanopb_release_susvr_response(void* record);
void nanopb_release_repeated_poielement(pb_callback_s* slot);

// Sync lists: each call decodes one element with its texts and appends it to
// the caller's list in arg; no list, no bytes or a bad element fails.
bool nanopb_decode_repeated_sync_newdata(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_sync_service(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_sync(void* record);
void nanopb_release_repeated_sync_newdata(pb_callback_s* slot);
void nanopb_release_repeated_sync_service(pb_callback_s* slot);

// Predicates: true when the stream is not null and holds bytes; read nothing.
bool nanopb_decode_map_inf(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_map_poi_result(pb_istream_t* stream, const pb_field_t* field, void** arg);

}  // namespace _tavmo_vi
