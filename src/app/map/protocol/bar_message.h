// Information bar messages: the bar reply (Bar), a stored block info
// (Bar_Blockinfo) and POI info (Bar_Poiinfo), and the entries of a bar
// (PoiBarinfo).
//
// What the slots hold after a decode (lists hold records by value):
//   Bar.version, Blockinfo.key, Poiinfo.uid, Poiinfo.text7   text
//   Bar.blockinfo CVPbBarBlockinfoArray; Bar.poiinfo CVPbBarPoiinfoArray
//   Blockinfo.uid   CVPbTextPtrArray (an empty uid fails the decode)
//   Poiinfo.surface CVPbBarSurfaceArray; Surface.point CVPbBarPointArray
//   Poiinfo.data    bytes record
//   PoiBarinfo.barinfo  CVPbBarinfoArray: entries keep display (text) and
//                   selected; fields 2 to 5 of PoiBarinfo are skipped.
// Decode entries refuse a null buffer or record and a negative length; a
// length of 0 decodes an empty message. Every list rejects an empty element.
//
// Threads: any thread; one thread at a time per object (a record and its slots).
#pragma once

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/proto/bar.pb.h"
#include "app/map/protocol/text_list.h"

namespace _tavmo_vi {

typedef CVArray<_Bar_Blockinfo, _Bar_Blockinfo&> CVPbBarBlockinfoArray;
typedef CVArray<_Bar_Poiinfo, _Bar_Poiinfo&> CVPbBarPoiinfoArray;
typedef CVArray<_Bar_Poiinfo_Surface, _Bar_Poiinfo_Surface&> CVPbBarSurfaceArray;
typedef CVArray<_Bar_Poiinfo_Surface_Point, _Bar_Poiinfo_Surface_Point&> CVPbBarPointArray;
typedef CVArray<_PoiBarinfo_Barinfo, _PoiBarinfo_Barinfo&> CVPbBarinfoArray;

// --- Decode entries and releases (releases are null-safe) --------------------------

bool nanopb_decode_map_bar_messgae(const void* buffer, int length, void* record);
bool nanopb_decode_map_bar_blockinfo(const void* buffer, int length, void* record);
bool nanopb_decode_map_bar_poiinfo(const void* buffer, int length, void* record);
bool nanopb_decode_map_poiBarinfo_messgae(const void* buffer, int length, void* record);

void nanopb_release_map_bar_message(void* record);
void nanopb_release_map_bar_blockinfo(void* record);
void nanopb_release_map_bar_poiinfo(void* record);
// Releases the field 1 entries only (the decoder fills nothing else).
void nanopb_release_map_poiBarinfo(void* record);

// --- Encoders ----------------------------------------------------------------------
// A message's own texts and bytes are written only when set (an all-empty
// record encodes to nothing); the texts of list entries are always written.

// The message follows `reserve` zero bytes that the caller fills: *out is a
// CVMem block of reserve + size bytes (outLen). False for a null record or
// out or a negative reserve.
bool nanopb_encode_map_bar_blockinfo(void* record, unsigned char** out, int& outLen, int reserve);
bool nanopb_encode_map_bar_poiinfo(void* record, unsigned char** out, int& outLen, int reserve);
// An all-empty record gives a null block, length 0 and true.
bool nanopb_encode_map_poiBarInfo_message(void* record, void** out, int& outLen);

// --- Element decoders, list encoders and list releases ---------------------------

bool nanopb_decode_repeated_map_bar_blockinfo(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_map_bar_poiinfo(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_map_bar_poiinfo_surface(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_map_bar_poiinfo_surface_point(pb_istream_t* stream, const pb_field_t* field,
                                                          void** arg);
bool nanopb_decode_repeated_map_bar_uids(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_barinfo(pb_istream_t* stream, const pb_field_t* field, void** arg);

bool nanopb_encode_repeated_map_bar_info(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);
bool nanopb_encode_repeated_map_bar_uids(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);
bool nanopb_encode_repeated_map_bar_poiinfo_surface(pb_ostream_t* stream, const pb_field_t* field,
                                                    void* const* arg);
bool nanopb_encode_repeated_map_bar_poiinfo_surface_point(pb_ostream_t* stream, const pb_field_t* field,
                                                          void* const* arg);

void nanopb_release_repeated_map_bar_blockinfo(pb_callback_s* slot);
void nanopb_release_repeated_map_bar_poiinfo(pb_callback_s* slot);
void nanopb_release_repeated_map_bar_uids(pb_callback_s* slot);
void nanopb_release_repeated_map_bar_poiinfo_surface(pb_callback_s* slot);
void nanopb_release_map_bar_poiinfo_surface_point(pb_callback_s* slot);
void nanopb_release_repeated_map_barinfo(pb_callback_s* slot);

}  // namespace _tavmo_vi
