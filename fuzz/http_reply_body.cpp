// Reply bodies of the map-side client: the capped gzip decoder never hands
// out more than its cap, agrees with the general gzip reader whenever it
// succeeds, and gives the fuzz bytes back from a gzip member made of them;
// a gateway page's next URL is always text taken from the page.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <cstring>

#include "vi/com/http/VHttpReplyBody.h"
#include "vi/com/util/gzip/VGzip.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 18)) return 0;
    const char* in = reinterpret_cast<const char*>(data);
    const int64_t cap = 4096;
    vi_map::CVHttpInflateBuffer out;
    if (vi_map::VHttpInflateCapped(in, static_cast<int64_t>(size), cap, out)) {
        if (out.len > cap || out.data[out.len] != 0) std::abort();
        std::string copy(in, size);
        char* ref = nullptr;
        unsigned int refLen = 0;
        if (!UncompressGzip(&copy[0], static_cast<unsigned int>(size), &ref, &refLen)) std::abort();
        if (refLen != out.len || (refLen && memcmp(ref, out.data, refLen) != 0)) std::abort();
        CVMem::Deallocate(ref);
    }
    std::string packed = Pack(data, size);
    bool ok = vi_map::VHttpInflateCapped(packed.data(), static_cast<int64_t>(packed.size()), 1 << 20, out);
    if (!ok || out.len != static_cast<int64_t>(size) || memcmp(out.data, data, size) != 0) std::abort();
    if (size > 16 && vi_map::VHttpInflateCapped(packed.data(), static_cast<int64_t>(packed.size()),
                                                static_cast<int64_t>(size) - 1, out))
        std::abort();

    CVString text = CVCMMap::Utf8ToUnicode(in, static_cast<int>(size));
    tag_XML_NodeInfo* doc = xmlParseBuff(text);
    CVString next = vi_map::VHttpGatewayNextUrl(doc);
    if (doc) xmlFreeDoc(doc);
    if (!next.IsEmpty() && text.Find(next) < 0) std::abort();
    return 0;
}
