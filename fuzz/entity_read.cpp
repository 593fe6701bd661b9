// Tile entity reader over arbitrary block units: a read answers 0 or the
// length (0 leaves no layers), reading the same bytes twice prints the same
// entity, a deep copy prints the same too, thinning in place never fails,
// an allocation failing part-way leaves no leak, and releasing the entity
// and its context gives back every CVMem block.
#include <cstdint>
#include <string>

#include "../tools/tiledump/entity_json.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "support/decode_release.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using namespace _tavmo_vi;

namespace {

// Reads into a fresh entity; the printed entity ("" when the read failed).
std::string ReadOnce(const uint8_t* data, size_t size, bool thin) {
    CZVMDPBContex* ctx = VNEW(CZVMDPBContex);
    CZVDBEntiy* e = VNEW(CZVDBEntiy);
    if (!ctx || !e) {
        VDelete(ctx);
        VDelete(e);
        return std::string();
    }
    const unsigned n = static_cast<unsigned>(size);
    const int got = e->Read(*ctx, reinterpret_cast<const char*>(data), n, 4000, 0);
    FUZZ_CHECK(got == 0 || got == static_cast<int>(n));
    std::string out;
    if (got == 0) {
        FUZZ_CHECK(e->GetSize() == 0);
    } else {
        out = tiledump::EntityJson(*e);
        if (thin) {
            CZVDBEntiy* copy = VNEW(CZVDBEntiy);
            if (copy) {
                *copy = *e;
                if (copy->GetSize() == e->GetSize()) FUZZ_CHECK(tiledump::EntityJson(*copy) == out);
                CZVDBBuffer buffer;
                copy->GetID().m_cGroupFirstLevel = 16;
                copy->GetID().m_cDataLevel = 18;
                copy->GetID().m_cReqLevel = static_cast<int8_t>(16 + (size & 7));
                FUZZ_CHECK(copy->Rare(&buffer) == 1);
                VDelete(copy);
            }
        }
    }
    VDelete(e);
    VDelete(ctx);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 18)) return 0;
    // Process-wide singletons the input reaches (the image decoders) are made
    // once, outside the counted reads.
    ReadOnce(data, size, false);
    const long start = CVMem::LiveBlocks();
    const std::string first = ReadOnce(data, size, true);
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    FUZZ_CHECK(ReadOnce(data, size, false) == first);
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    CVMem::SetFailAfter(1 + static_cast<long>(fuzz::InputHash(data, size) % 64u));
    ReadOnce(data, size, true);
    CVMem::SetFailAfter(0);
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
