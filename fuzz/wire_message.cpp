// Remaining wire messages (dynamic map reply, style scene and container,
// unversioned block units, information bar, offline version, destination
// extension, material, sync lists): every decode, failed or not, releases back to the
// live CVMem blocks it started from; decoding is deterministic; a decode
// whose allocations fail part-way also releases everything; and a POI info
// or block info that decodes re-encodes to bytes that, decoded again,
// encode to the same bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/map/protocol/bar_message.h"
#include "app/map/protocol/dynamic_result_message.h"
#include "app/map/protocol/misc_message.h"
#include "app/map/protocol/offline_version_message.h"
#include "app/map/protocol/search_message.h"
#include "app/map/protocol/style_container_message.h"
#include "app/map/protocol/style_scene_message.h"
#include "support/decode_release.h"
#include "support/fuzz_check.h"

using namespace _tavmo_vi;

namespace {

typedef bool (*Decode)(const void*, int, void*);
typedef void (*Release)(void*);

bool DecodeScene(const void* b, int n, void* r) {
    return nanopb_decode_vectorstyle_scenemessage(static_cast<unsigned char*>(const_cast<void*>(b)), n, r);
}
bool DecodeVersion(const void* b, int n, void* r) { return nanopb_decode_offline_version(const_cast<void*>(b), n, r); }
bool DecodeDesExt(const void* b, int n, void* r) {
    return nanopb_decode_des_ext(static_cast<unsigned char*>(const_cast<void*>(b)), n, r);
}
bool DecodeMaterial(const void* b, int n, void* r) { return nanopb_decode_map_material_sdk(const_cast<void*>(b), n, r); }

struct Family {
    Decode decode;
    Release release;
};

const Family kFamilies[] = {
    {nanopb_decode_dynamic_result_message, nanopb_release_dynamic_result_message},
    {DecodeScene, nanopb_release_vectorstyle_scenemessage},
    {nanopb_decode_container_message, nanopb_release_container_message},
    {nanopb_decode_repeated_unver_block_unit_message, nanopb_release_repeated_unver_block_unit_message},
    {nanopb_decode_map_bar_messgae, nanopb_release_map_bar_message},
    {nanopb_decode_map_bar_blockinfo, nanopb_release_map_bar_blockinfo},
    {nanopb_decode_map_bar_poiinfo, nanopb_release_map_bar_poiinfo},
    {nanopb_decode_map_poiBarinfo_messgae, nanopb_release_map_poiBarinfo},
    {DecodeVersion, nanopb_release_offline_version},
    {DecodeDesExt, nanopb_release_des_ext},
    {DecodeMaterial, nanopb_release_map_material_sdk},
};

union Record {
    _DynamicResultMessage dynamic;
    _pb_vevedu_vectorstyle_SceneMessage scene;
    _pb_vevedu_vectorstyle_ContainerMessage container;
    _pb_vevedu_unverdata_BlockUnitMessage unver;
    _Bar bar;
    _Bar_Blockinfo blockinfo;
    _Bar_Poiinfo poiinfo;
    _PoiBarinfo poibarinfo;
    _OfflineVersion version;
    _DesExt des;
    _MaterialSdk material;
};

// Decodes and releases; the blocks the decode held before its release.
long Run(const Family& f, const uint8_t* data, int size, bool* ok) {
    return fuzz::DecodeAndRelease<Record>([&](Record& r) { return f.decode(data, size, &r); },
                                          [&](Record& r) { f.release(&r); }, ok);
}

typedef bool (*Encode)(void*, unsigned char**, int&, int);

// Decodes bytes with decode, encodes the record after a reserve of 3.
bool Reencode(Decode decode, Release release, Encode encode, const std::string& bytes, std::string* out) {
    Record rec;
    std::memset(&rec, 0, sizeof(rec));
    bool ok = decode(bytes.data(), static_cast<int>(bytes.size()), &rec);
    unsigned char* block = nullptr;
    int length = 0;
    if (ok) ok = encode(&rec, &block, length, 3);
    release(&rec);
    if (!ok) return false;
    FUZZ_CHECK(length >= 3 && block[0] == 0 && block[1] == 0 && block[2] == 0);
    out->assign(reinterpret_cast<char*>(block) + 3, static_cast<size_t>(length - 3));
    CVMem::Deallocate(block);
    return true;
}

void CheckReencode(Decode decode, Release release, Encode encode, const uint8_t* data, size_t size) {
    std::string once, twice;
    if (!Reencode(decode, release, encode, std::string(reinterpret_cast<const char*>(data), size), &once)) return;
    // A text with a zero byte inside is written up to that byte, so the
    // second decode may refuse what the first kept (an empty uid).
    if (Reencode(decode, release, encode, once, &twice)) FUZZ_CHECK(once == twice);
}

// Sync into lists the caller made: the release empties and detaches them and
// frees every text.
void CheckSync(const uint8_t* data, size_t size) {
    const long start = CVMem::LiveBlocks();
    _Sync rec;
    std::memset(&rec, 0, sizeof(rec));
    CVPbSyncNewdataArray newdata;
    CVPbSyncServiceArray services;
    rec.text1.funcs.decode = nanopb_decode_map_string;
    rec.text4.funcs.decode = nanopb_decode_map_string;
    rec.newdata.funcs.decode = nanopb_decode_repeated_sync_newdata;
    rec.newdata.arg = &newdata;
    rec.service.funcs.decode = nanopb_decode_repeated_sync_service;
    rec.service.arg = &services;
    pb_istream_t stream = pb_istream_from_buffer(data, size);
    pb_decode(&stream, Sync_fields, &rec);
    nanopb_release_sync(&rec);
    FUZZ_CHECK(rec.newdata.arg == nullptr && rec.service.arg == nullptr);
    FUZZ_CHECK(newdata.GetSize() == 0 && services.GetSize() == 0);
    FUZZ_CHECK(rec.text1.arg == nullptr && rec.text4.arg == nullptr);
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const int n = static_cast<int>(size);
    const unsigned hash = fuzz::InputHash(data, size);
    for (const Family& f : kFamilies)
        fuzz::CheckRepeatableAndFailSafe<bool>(hash, [&](bool* ok) { return Run(f, data, n, ok); });
    CheckSync(data, size);
    CheckReencode(nanopb_decode_map_bar_poiinfo, nanopb_release_map_bar_poiinfo, nanopb_encode_map_bar_poiinfo, data,
                  size);
    CheckReencode(nanopb_decode_map_bar_blockinfo, nanopb_release_map_bar_blockinfo, nanopb_encode_map_bar_blockinfo,
                  data, size);
    return 0;
}
