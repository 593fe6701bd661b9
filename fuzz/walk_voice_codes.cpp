// Voice code strings (UTF-16LE units; walk-plan names reach them as literal
// tokens) through the phrase table's expansion: a success gives either
// nothing (length 0, buffer untouched) or n + 1 units of text without a 0
// before the final one; a failure allocates nothing and leaves the buffer
// alone; the expansion is repeatable; a failing allocation gives 3 with a
// null buffer; no block outlives its NFree.
#include <cstdint>
#include <cstring>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_voice.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace walk_navi;
using _tavmo_vi::CVMem;

namespace {

const CRGVCContainer& Table() {
    static const CRGVCContainer vc;
    return vc;
}

struct Outcome {
    int rc;
    unsigned length;
    unsigned short* buffer;
};

Outcome Expand(const CVString& codes) {
    static unsigned short sentinel = 0;
    Outcome o{0, 12345, &sentinel};
    o.rc = Table().GetVoice(NE_SoundMode_Text, codes, &o.buffer, &o.length);
    FUZZ_CHECK(o.rc == 1 || o.rc == 2);
    if (o.rc == 2 || o.length == 0) {
        FUZZ_CHECK(o.length == 0);
        FUZZ_CHECK(o.buffer == &sentinel);
        o.buffer = nullptr;
        return o;
    }
    FUZZ_CHECK(o.length >= 2);
    FUZZ_CHECK(o.buffer != &sentinel && o.buffer != nullptr);
    FUZZ_CHECK(o.buffer[o.length - 1] == 0);
    for (unsigned i = 0; i + 1 < o.length; ++i) FUZZ_CHECK(o.buffer[i] != 0);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Table();
    const int units = static_cast<int>(size / 2);
    unsigned short* text = static_cast<unsigned short*>(std::malloc(units > 0 ? units * 2 : 2));
    for (int i = 0; i < units; ++i) text[i] = static_cast<unsigned short>(data[2 * i] | data[2 * i + 1] << 8);
    const long start = CVMem::LiveBlocks();
    {
        const CVString codes(text, units);
        const long withCodes = CVMem::LiveBlocks();

        Outcome a = Expand(codes);
        FUZZ_CHECK(CVMem::LiveBlocks() == withCodes + (a.buffer != nullptr ? 1 : 0));
        Outcome b = Expand(codes);
        FUZZ_CHECK(a.rc == b.rc && a.length == b.length);
        if (a.buffer != nullptr) FUZZ_CHECK(std::memcmp(a.buffer, b.buffer, a.length * 2) == 0);
        NFree(a.buffer);
        NFree(b.buffer);
        FUZZ_CHECK(CVMem::LiveBlocks() == withCodes);

        // Other modes and null outputs write nothing.
        unsigned short* buf = nullptr;
        unsigned len = 7;
        FUZZ_CHECK(Table().GetVoice(NE_SoundMode_None, codes, &buf, &len) == 2 && buf == nullptr && len == 7);
        FUZZ_CHECK(Table().GetVoice(NE_SoundMode_Text, codes, nullptr, &len) == 4 && len == 7);

        // The result's allocation fails: 3 with a null buffer, nothing kept.
        if (a.rc == 1 && a.length != 0) {
            CVMem::SetFailAfter(1);
            int rc = Table().GetVoice(NE_SoundMode_Text, codes, &buf, &len);
            CVMem::SetFailAfter(0);
            FUZZ_CHECK(rc == 3 && buf == nullptr && len == 0);
            FUZZ_CHECK(CVMem::LiveBlocks() == withCodes);
        }
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    std::free(text);
    return 0;
}
