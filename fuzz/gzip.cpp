// gzip bodies: the decoder agrees with zlib's own multi-member reading (same
// success, same bytes, a zero byte after them) and hands back input without
// the gzip mark unchanged. zlib streams: what decodes also survives a
// compress / uncompress round trip, and a short buffer fails untouched.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/fuzz_check.h"
#include "vi/com/util/gzip/VGzip.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;

namespace {

// zlib's reading: members back to back; bytes after a member that do not
// start another one are ignored.
bool Reference(const uint8_t* data, size_t size, std::string& out) {
    size_t pos = 0;
    do {
        z_stream z;
        std::memset(&z, 0, sizeof(z));
        if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
        z.next_in = const_cast<Bytef*>(data + pos);
        z.avail_in = static_cast<uInt>(size - pos);
        int rc;
        do {
            unsigned char buf[4096];
            z.next_out = buf;
            z.avail_out = sizeof(buf);
            rc = inflate(&z, Z_NO_FLUSH);
            out.append(reinterpret_cast<char*>(buf), sizeof(buf) - z.avail_out);
        } while (rc == Z_OK && out.size() < (1u << 24));
        pos = size - z.avail_in;
        inflateEnd(&z);
        if (rc != Z_STREAM_END) return false;
    } while (size - pos >= 2 && data[pos] == 0x1f && data[pos + 1] == 0x8b);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::vector<char> input(data, data + size);
    input.push_back('\0');

    char* out = nullptr;
    unsigned int outSize = 0;
    bool ok = UncompressGzip(input.data(), static_cast<unsigned>(size), &out, &outSize);
    const bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    std::string expected;
    if (size == 0) {
        FUZZ_CHECK(!ok);
    } else if (!gzip) {
        FUZZ_CHECK(ok);
        expected.assign(reinterpret_cast<const char*>(data), size);
    } else {
        bool refOk = Reference(data, size, expected);
        if (expected.size() >= (1u << 24)) {
            if (ok) CVMem::Deallocate(out);
            return 0;  // beyond what the reference reads
        }
        FUZZ_CHECK(ok == refOk);
    }
    if (ok) {
        FUZZ_CHECK(out != nullptr);
        FUZZ_CHECK(outSize == expected.size());
        FUZZ_CHECK(std::memcmp(out, expected.data(), outSize) == 0);
        FUZZ_CHECK(out[outSize] == '\0');
        CVMem::Deallocate(out);
    }

    // zlib stream
    std::vector<char> plain(1u << 16);
    unsigned int plainSize = static_cast<unsigned>(plain.size());
    if (UncompressGzipData(plain.data(), &plainSize, input.data(), static_cast<unsigned>(size))) {
        FUZZ_CHECK(plainSize <= plain.size());
        unsigned int small = plainSize > 0 ? plainSize - 1 : 0;
        const unsigned int before = small;
        if (plainSize > 0) {
            std::vector<char> room(small + 1);
            FUZZ_CHECK(!UncompressGzipData(room.data(), &small, input.data(), static_cast<unsigned>(size)));
            FUZZ_CHECK(small == before);
        }
    }
    std::vector<char> packed(compressBound(static_cast<uLong>(size)));
    unsigned int packedSize = static_cast<unsigned>(packed.size());
    FUZZ_CHECK(CompressGzip(packed.data(), &packedSize, input.data(), static_cast<unsigned>(size)));
    unsigned int backSize = static_cast<unsigned>(size) + 1;
    std::vector<char> back(backSize);
    FUZZ_CHECK(UncompressGzipData(back.data(), &backSize, packed.data(), packedSize));
    FUZZ_CHECK(backSize == size && std::memcmp(back.data(), data, size) == 0);
    return 0;
}
