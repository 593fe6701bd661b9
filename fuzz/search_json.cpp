// Search replies through the result adapter: the first byte picks the
// caller's result type (one of the parsed types, none, or one without a
// parser), the rest is the reply text. The answer is 0 or 1; a filled bundle
// serialises and reads back equal; every block is freed.
#include <cstdint>

#include "app/map/searchengine/ResultAdapter.h"
#include "support/fuzz_check.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VMem.h"

namespace {

const int kSearchFuzzTypes[] = {4, 18, 33, 44, 500, 506, 508, 510, 513, 701, 702, -1, 19};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const int type = kSearchFuzzTypes[data[0] % (sizeof(kSearchFuzzTypes) / sizeof(kSearchFuzzTypes[0]))];
    const long start = _tavmo_vi::CVMem::LiveBlocks();
    {
        _tavmo_vi::CVBundle out;
        const int answer = _tavmo_framework::CResultAdapter::ParserJsonBufToBundle(
            reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1), type, out);
        FUZZ_CHECK(answer == 0 || answer == 1);
        _tavmo_vi::CVString text;
        FUZZ_CHECK(out.SerializeToString(text));
        _tavmo_vi::CVBundle back;
        if (out.IsEmpty()) {
            FUZZ_CHECK(answer == 0);
        } else {
            FUZZ_CHECK(back.InitWithString(text));
            FUZZ_CHECK(back == out);
        }
    }
    FUZZ_CHECK(_tavmo_vi::CVMem::LiveBlocks() == start);
    return 0;
}
