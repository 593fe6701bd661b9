// Any bytes as a list's "crashlog.tmp", read through LoadTmpFile.
// Properties: the texts returned are exactly the complete records before the
// first bad one (a record: T and Z, u32 little-endian, then Z bytes of zlib
// data inflating to exactly T bytes of UTF-8); the result is 1 only when
// there is one; the file is gone afterwards; nothing leaks.
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/base/logstatistics/LogCache.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CLogCache;
using _tavmo_vi::CVArray;
using _tavmo_vi::CVCMMap;
using _tavmo_vi::CVMem;
using _tavmo_vi::CVString;

namespace {

uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Inflates a whole zlib stream that yields exactly want bytes.
bool InflateExactly(const uint8_t* src, uint32_t size, uint32_t want, std::string& out) {
    // Deflate expands at most 1032 to 1: a longer claim cannot be met.
    if (want == 0 || static_cast<uint64_t>(want) > static_cast<uint64_t>(size) * 1032u) return false;
    out.assign(want, '\0');
    uLongf got = want;
    if (uncompress(reinterpret_cast<Bytef*>(&out[0]), &got, src, size) != Z_OK) return false;
    return got == want;
}

// The texts of the complete records before the first bad one.
std::vector<std::string> Expected(const uint8_t* data, size_t size) {
    std::vector<std::string> texts;
    size_t at = 0;
    while (at < size) {
        if (size - at < 8) break;
        const uint32_t t = U32(data + at), z = U32(data + at + 4);
        if (z < 1 || z > size - at - 8) break;
        std::string text;
        if (!InflateExactly(data + at + 8, z, t, text)) break;
        texts.push_back(text);
        at += 8 + static_cast<size_t>(z);
    }
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string dir = fuzzsupport::TempDir() + "/lt/";
    const std::string tmp = dir + "crashlog.tmp";
    const std::vector<std::string> expected = Expected(data, size);
    const long start = CVMem::LiveBlocks();
    {
        CLogCache cache;
        FUZZ_CHECK(cache.Init(CVString(dir.c_str())) == 1);
        FILE* f = std::fopen(tmp.c_str(), "wb");
        FUZZ_CHECK(f != nullptr);
        if (size) FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
        std::fclose(f);

        CVArray<CVString> texts;
        int needChange = -1;
        const int result = cache.LoadTmpFile(texts, needChange);
        FUZZ_CHECK(result == (expected.empty() ? 0 : 1));
        FUZZ_CHECK(needChange == 0);  // written just now
        FUZZ_CHECK(texts.GetSize() == static_cast<int>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            const CVString want = CVCMMap::Utf8ToUnicode(expected[i].data(), static_cast<int>(expected[i].size()));
            FUZZ_CHECK(texts[static_cast<int>(i)] == want);
        }
        struct stat st;
        FUZZ_CHECK(::stat(tmp.c_str(), &st) != 0);
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
