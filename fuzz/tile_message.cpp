// Tile messages (block units with and without indoor data, package headers,
// name sets, reply heads): every decode, failed or not, is released back to
// the live CVMem blocks it started from; decoding is deterministic; and a
// decode whose allocations fail part-way also releases everything.
#include <cstdint>
#include <cstring>

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/vmap_data_message.h"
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
    Record rec;
    std::memset(&rec, 0, sizeof(rec));
    const long start = CVMem::LiveBlocks();
    *ok = f.decode(data, size, &rec);
    const long held = CVMem::LiveBlocks() - start;
    f.release(&rec);
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    f.release(&rec);  // a second release does nothing
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return held;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const int n = static_cast<int>(size);
    unsigned hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    for (const Family& f : kFamilies) {
        bool ok = false, again = false;
        long held = Run(f, data, n, &ok);
        FUZZ_CHECK(Run(f, data, n, &again) == held);
        FUZZ_CHECK(again == ok);
        if (held > 0) {
            // One allocation of the decode fails: it may fail, never leak.
            CVMem::SetFailAfter(1 + static_cast<long>(hash % static_cast<unsigned>(held)));
            bool failed = true;
            Run(f, data, n, &failed);
            CVMem::SetFailAfter(0);
        }
    }
    return 0;
}
