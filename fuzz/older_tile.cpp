// Older raw binary tile blocks: a read answers 0 or the length (0 leaves no
// layers), a read entity's deep copy prints the same tiledump JSON, and
// releasing the entities gives back every CVMem block they took.
#include <cstdint>
#include <string>

#include "../tools/tiledump/entity_json.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "support/decode_release.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using namespace _tavmo_vi;

namespace {

std::string ReadOnce(const uint8_t* data, size_t size, unsigned version) {
    CZVDBEntiy* e = VNEW(CZVDBEntiy);
    if (!e) return std::string();
    const unsigned n = static_cast<unsigned>(size);
    const int got = e->Read(reinterpret_cast<const char*>(data), n, version);
    FUZZ_CHECK(got == 0 || got == static_cast<int>(n));
    std::string out;
    if (got == 0) {
        FUZZ_CHECK(e->GetSize() == 0);
    } else {
        out = tiledump::EntityJson(*e);
        CZVDBEntiy* copy = VNEW(CZVDBEntiy);
        if (copy) {
            *copy = *e;
            FUZZ_CHECK(tiledump::EntityJson(*copy) == out);
            VDelete(copy);
        }
    }
    VDelete(e);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 18)) return 0;
    // POI label records are read only for format version 1000.
    const unsigned version = (fuzz::InputHash(data, size) & 1) ? 1000 : 999;
    // The per-thread scratch tables and the image decoders grow once,
    // outside the counted reads.
    ReadOnce(data, size, version);
    const long start = CVMem::LiveBlocks();
    const std::string first = ReadOnce(data, size, version);
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    FUZZ_CHECK(ReadOnce(data, size, version) == first);
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
