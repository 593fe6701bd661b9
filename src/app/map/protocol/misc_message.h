// Destination extension (DesExt), material (MaterialSdk), city (Cen) and the
// small messages M and Security (tables only: M is decoded with M_fields).
//
// What the slots hold after a decode (lists hold records by value):
//   DesExt.text1, .text3 text; .buildings CVPbBuildingsArray (text1 text,
//     from_to CVPbFromToArray of two texts); .block_index CVPbBlockIndexArray
//   MaterialSdk: every string a text; Basic.list7..list9,
//     ItemMaterial.list2, ItemStrategy.list12 CVPbTextPtrArray;
//     content.material CVPbMaterialArray, content.item CVPbMaterialItemArray
// Every list rejects an empty element. A missing required field fails the
// decode.
//
// Threads: any thread; one thread at a time per record.
#pragma once

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/proto/misc.pb.h"
#include "app/map/protocol/text_list.h"

namespace _tavmo_vi {

typedef CVArray<_Buildings, _Buildings&> CVPbBuildingsArray;
typedef CVArray<_FromTo, _FromTo&> CVPbFromToArray;
typedef CVArray<_BlockIndex, _BlockIndex&> CVPbBlockIndexArray;
typedef CVArray<_MaterialSdk_Material, _MaterialSdk_Material&> CVPbMaterialArray;
typedef CVArray<_MaterialSdk_Item, _MaterialSdk_Item&> CVPbMaterialItemArray;

// --- Destination extension ---------------------------------------------------------

bool nanopb_decode_des_ext(unsigned char* buffer, int length, void* record);
void nanopb_release_des_ext(void* record);

bool nanopb_decode_repeated_buildings(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_fromto(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_blockindex(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_buildings(pb_callback_s* slot);
void nanopb_release_fromto(pb_callback_s* slot);
void nanopb_release_blockindex(pb_callback_s* slot);

// --- City (encode only) -------------------------------------------------------------

// Texts of the nested records are written (empty when unset); field 4 only
// when the caller installed an encoder in it.
bool nanopb_encode_map_offline_cen(void* record, void** out, int& outLen);
// Null-safe; frees field 4 and the texts of the nested records present and
// clears their has_ flags.
void nanopb_release_map_offline_cen(void* record);

}  // namespace _tavmo_vi

// --- Material (global namespace) --------------------------------------------------------

bool nanopb_decode_map_material_sdk(void* buffer, int length, void* record);
// Null-safe.
void nanopb_release_map_material_sdk(void* record);

bool nanopb_decode_map_material_sdk_repeated_material(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_map_material_sdk_repeated_item(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_map_material_sdk_repeated_container(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_map_material_sdk_repeated_delitem(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_map_material_sdk_repeated_material(pb_callback_s* slot);
void nanopb_release_map_material_sdk_repeated_item(pb_callback_s* slot);
void nanopb_release_map_material_sdk_repeated_container(pb_callback_s* slot);
void nanopb_release_map_material_sdk_repeated_delitem(pb_callback_s* slot);
