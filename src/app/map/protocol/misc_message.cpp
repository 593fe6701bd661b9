#include "app/map/protocol/misc_message.h"

#include <initializer_list>

using namespace _tavmo_vi;
using namespace _tavmo_vi::nanopb_glue;

namespace {

void SetStrings(std::initializer_list<pb_callback_s*> slots) {
    for (pb_callback_s* slot : slots) SetDecode(*slot, nanopb_decode_map_string);
}

void FreeTexts(std::initializer_list<pb_callback_s*> slots) {
    for (pb_callback_s* slot : slots) nanopb_release_map_string(slot);
}

// --- Destination extension ---------------------------------------------------------

void InstallFromTo(_FromTo& f) { SetStrings({&f.from, &f.to}); }
void ReleaseFromTo(_FromTo& f) { FreeTexts({&f.from, &f.to}); }

void InstallBuildings(_Buildings& b) {
    SetDecode(b.text1, nanopb_decode_map_string);
    SetDecode(b.from_to, nanopb_decode_repeated_fromto);
}
void ReleaseBuildings(_Buildings& b) {
    nanopb_release_map_string(&b.text1);
    nanopb_release_fromto(&b.from_to);
}

void InstallDesExt(_DesExt& d) {
    SetStrings({&d.text1, &d.text3});
    SetDecode(d.buildings, nanopb_decode_repeated_buildings);
    SetDecode(d.block_index, nanopb_decode_repeated_blockindex);
}

// --- Material ----------------------------------------------------------------------

typedef _MaterialSdk_Material Material;
typedef _MaterialSdk_Item Item;

void InstallMaterial(Material& m) { SetStrings({&m.text1, &m.text2, &m.text3, &m.text7, &m.text12, &m.text13}); }
void ReleaseMaterial(Material& m) { FreeTexts({&m.text1, &m.text2, &m.text3, &m.text7, &m.text12, &m.text13}); }

void InstallItem(Item& item) {
    _MaterialSdk_ItemMaterial& m = item.material;
    SetStrings({&m.text1, &m.text5, &m.text6, &m.text7});
    SetDecode(m.list2, nanopb_decode_map_material_sdk_repeated_container);
    _MaterialSdk_ItemStrategy& s = item.strategy;
    SetStrings({&s.text1, &s.text2, &s.text3, &s.text5, &s.text6, &s.text8, &s.text9, &s.text10, &s.text11});
    SetDecode(s.list12, nanopb_decode_map_material_sdk_repeated_container);
}
void ReleaseItem(Item& item) {
    _MaterialSdk_ItemMaterial& m = item.material;
    FreeTexts({&m.text1, &m.text5, &m.text6, &m.text7});
    nanopb_release_map_material_sdk_repeated_container(&m.list2);
    _MaterialSdk_ItemStrategy& s = item.strategy;
    FreeTexts({&s.text1, &s.text2, &s.text3, &s.text5, &s.text6, &s.text8, &s.text9, &s.text10, &s.text11});
    nanopb_release_map_material_sdk_repeated_container(&s.list12);
}

void InstallMaterialSdk(_MaterialSdk& sdk) {
    SetDecode(sdk.result.message, nanopb_decode_map_string);
    _MaterialSdk_Basic& b = sdk.content.basic;
    SetStrings({&b.text3, &b.text4, &b.text5});
    SetDecode(b.list7, nanopb_decode_map_material_sdk_repeated_delitem);
    SetDecode(b.list8, nanopb_decode_map_material_sdk_repeated_delitem);
    SetDecode(b.list9, nanopb_decode_map_material_sdk_repeated_delitem);
    SetDecode(sdk.content.material, nanopb_decode_map_material_sdk_repeated_material);
    SetDecode(sdk.content.item, nanopb_decode_map_material_sdk_repeated_item);
}

}  // namespace

namespace _tavmo_vi {

bool nanopb_decode_repeated_buildings(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_Buildings>(stream, arg, Buildings_fields, true, InstallBuildings, ReleaseBuildings);
}
bool nanopb_decode_repeated_fromto(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_FromTo>(stream, arg, FromTo_fields, true, InstallFromTo, ReleaseFromTo);
}
bool nanopb_decode_repeated_blockindex(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_BlockIndex>(stream, arg, BlockIndex_fields, true, nullptr, nullptr);
}
void nanopb_release_buildings(pb_callback_s* slot) { ReleaseRecordList<_Buildings>(slot, ReleaseBuildings); }
void nanopb_release_fromto(pb_callback_s* slot) { ReleaseRecordList<_FromTo>(slot, ReleaseFromTo); }
void nanopb_release_blockindex(pb_callback_s* slot) { ReleaseSlotList<CVPbBlockIndexArray>(slot); }

bool nanopb_decode_des_ext(unsigned char* buffer, int length, void* record) {
    return DecodeEntry<_DesExt>(buffer, length, record, DesExt_fields, InstallDesExt);
}

void nanopb_release_des_ext(void* record) {
    if (!record) return;
    auto* d = static_cast<_DesExt*>(record);
    FreeTexts({&d->text1, &d->text3});
    nanopb_release_buildings(&d->buildings);
    nanopb_release_blockindex(&d->block_index);
}

bool nanopb_encode_map_offline_cen(void* record, void** out, int& outLen) {
    if (!record) return false;
    auto* cen = static_cast<_Cen*>(record);
    cen->content.text1.funcs.encode = nanopb_encode_map_string;
    cen->current_city.text2.funcs.encode = nanopb_encode_map_string;
    cen->current_city.text4.funcs.encode = nanopb_encode_map_string;
    cen->current_city.text11.funcs.encode = nanopb_encode_map_string;
    cen->result.text2.funcs.encode = nanopb_encode_map_string;
    return EncodeToBlock(Cen_fields, record, out, outLen);
}

void nanopb_release_map_offline_cen(void* record) {
    if (!record) return;
    auto* cen = static_cast<_Cen*>(record);
    nanopb_release_map_string(&cen->text4);
    if (cen->has_result) {
        nanopb_release_map_string(&cen->result.text2);
        cen->has_result = false;
    }
    if (cen->has_content) {
        nanopb_release_map_string(&cen->content.text1);
        cen->has_content = false;
    }
    if (cen->has_current_city) {
        FreeTexts({&cen->current_city.text2, &cen->current_city.text4, &cen->current_city.text11});
        cen->has_current_city = false;
    }
}

}  // namespace _tavmo_vi

// --- Material ------------------------------------------------------------------------------

bool nanopb_decode_map_material_sdk_repeated_material(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<Material>(stream, arg, MaterialSdk_Material_fields, true, InstallMaterial,
                                         ReleaseMaterial);
}
bool nanopb_decode_map_material_sdk_repeated_item(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<Item>(stream, arg, MaterialSdk_Item_fields, true, InstallItem, ReleaseItem);
}
bool nanopb_decode_map_material_sdk_repeated_container(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeTextPointer(stream, arg, true);
}
bool nanopb_decode_map_material_sdk_repeated_delitem(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeTextPointer(stream, arg, true);
}

void nanopb_release_map_material_sdk_repeated_material(pb_callback_s* slot) {
    ReleaseRecordList<Material>(slot, ReleaseMaterial);
}
void nanopb_release_map_material_sdk_repeated_item(pb_callback_s* slot) { ReleaseRecordList<Item>(slot, ReleaseItem); }
void nanopb_release_map_material_sdk_repeated_container(pb_callback_s* slot) { ReleaseTextPointers(slot); }
void nanopb_release_map_material_sdk_repeated_delitem(pb_callback_s* slot) { ReleaseTextPointers(slot); }

bool nanopb_decode_map_material_sdk(void* buffer, int length, void* record) {
    return DecodeEntry<_MaterialSdk>(buffer, length, record, MaterialSdk_fields, InstallMaterialSdk);
}

void nanopb_release_map_material_sdk(void* record) {
    if (!record) return;
    auto* sdk = static_cast<_MaterialSdk*>(record);
    if (sdk->has_content) {
        _MaterialSdk_Basic& b = sdk->content.basic;
        FreeTexts({&b.text3, &b.text4, &b.text5});
        nanopb_release_map_material_sdk_repeated_delitem(&b.list7);
        nanopb_release_map_material_sdk_repeated_delitem(&b.list8);
        nanopb_release_map_material_sdk_repeated_delitem(&b.list9);
        nanopb_release_map_material_sdk_repeated_item(&sdk->content.item);
        nanopb_release_map_material_sdk_repeated_material(&sdk->content.material);
    }
    nanopb_release_map_string(&sdk->result.message);
}
