// Bundle JSON: text -> bundle -> text -> bundle is stable. Whatever the first
// reading keeps, the second keeps too: the two bundles are equal and their
// texts are the same.
#include <cstdint>

#include "support/fuzz_check.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const long start = CVMem::LiveBlocks();
    {
        CVBundle first;
        if (!first.InitWithString(CVString(reinterpret_cast<const char*>(data), static_cast<int>(size)))) {
            FUZZ_CHECK(first.IsEmpty());
        } else {
            CVString text;
            FUZZ_CHECK(first.SerializeToString(text));
            CVBundle second;
            FUZZ_CHECK(second.InitWithString(text));
            FUZZ_CHECK(second == first);
            CVString again;
            FUZZ_CHECK(second.SerializeToString(again));
            FUZZ_CHECK(again.Compare(text) == 0);
        }
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
