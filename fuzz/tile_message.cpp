// Tile messages (block units with and without indoor data, package headers,
// name sets, reply heads): every decode, failed or not, is released back to
// the live CVMem blocks it started from; decoding is deterministic; and a
// decode whose allocations fail part-way also releases everything.
#include <cstdint>
#include <cstring>

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/vmap_data_message.h"
#include "support/decode_release.h"
#include "support/fuzz_check.h"

using namespace _tavmo_vi;

namespace {

typedef bool (*Decode)(const void*, int, void*);
typedef void (*Release)(void*);

bool DecodeIndoor(const void* b, int n, void* r) { return nanopb_decode_repeated_vmap_block_unit_message(b, n, r, 1); }
bool DecodeOutdoor(const void* b, int n, void* r) { return nanopb_decode_repeated_vmap_block_unit_message(b, n, r, 0); }

struct Family {
    Decode decode;
    Release release;
};

const Family kFamilies[] = {
    {DecodeIndoor, nanopb_release_repeated_vmap_block_unit_message},
    {DecodeOutdoor, nanopb_release_repeated_vmap_block_unit_message},
    {nanopb_decode_vmap_package_header, nanopb_release_vmap_package_header},
    {nanopb_decode_repeated_all_name_message, nanopb_release_repeated_all_name_message},
    {nanopb_decode_map_rephead, nanopb_release_map_rephead},
};

// Room for the largest record of the families above.
union Record {
    _pb_vevedu_vectordata_BlockUnitMessage unit;
    _pb_vevedu_vectordata_PackageHeader header;
    _pb_vevedu_vectordata_AllNameMessage names;
    _nano_RepHead head;
};

// Decodes and releases; the blocks the decode held before its release.
long Run(const Family& f, const uint8_t* data, int size, bool* ok) {
    return fuzz::DecodeAndRelease<Record>([&](Record& r) { return f.decode(data, size, &r); },
                                          [&](Record& r) { f.release(&r); }, ok);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const int n = static_cast<int>(size);
    const unsigned hash = fuzz::InputHash(data, size);
    for (const Family& f : kFamilies)
        fuzz::CheckRepeatableAndFailSafe<bool>(hash, [&](bool* ok) { return Run(f, data, n, ok); });
    return 0;
}
