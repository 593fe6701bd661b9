// Gzip reply bodies: any input decodes without fault, a success is always
// followed by a zero byte, a body without the gzip magic comes back unchanged,
// and the fuzz bytes packed as a gzip member (with the stored length both
// right, and hidden behind trailing bytes) decode back to themselves.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vi/com/util/gzip/VGzip.h"
#include "vi/vos/VMem.h"

namespace {

std::string Pack(const uint8_t* data, size_t size) {
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, size), '\0');
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

bool Decode(std::string body, std::string* result) {
    char* out = nullptr;
    unsigned int len = 0;
    if (!_tavmo_vi::UncompressGzip(&body[0], static_cast<unsigned int>(body.size()), &out, &len)) return false;
    if (out[len] != 0) std::abort();
    result->assign(out, len);
    _tavmo_vi::CVMem::Deallocate(out);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    std::string raw(reinterpret_cast<const char*>(data), size);
    std::string got;
    bool ok = Decode(raw, &got);
    bool magic = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    if (!magic && (!ok || got != raw)) std::abort();

    std::string packed = Pack(data, size);
    if (!Decode(packed, &got) || got != raw) std::abort();
    // Bytes after the member, which the decoder reads as a bogus stored
    // length when sizing its output, change nothing.
    std::string trailing = packed + std::string(reinterpret_cast<const char*>(data), size < 4 ? size : 4);
    if (size >= 2 && !(data[0] == 0x1f && data[1] == 0x8b)) {
        if (!Decode(trailing, &got) || got != raw) std::abort();
    }
    return 0;
}
