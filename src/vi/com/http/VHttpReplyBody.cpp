#include "vi/com/http/VHttpReplyBody.h"

#include <zlib.h>

#include <algorithm>
#include <map>

#include "vi/vos/VMem.h"

namespace _tavmo_vi {
namespace vi_map {

namespace {

const CVString& Key(const char* k) {
    thread_local std::map<const char*, CVString> cache;
    auto it = cache.find(k);
    if (it == cache.end()) it = cache.emplace(k, CVString(k)).first;
    return it->second;
}

}  // namespace

bool VHttpInflateCapped(const char* in, int64_t inLen, int64_t cap, CVHttpInflateBuffer& out) {
    out.len = 0;
    if (!in || inLen <= 0 || cap < 0) return false;
    // First guess: the stored length of the last member, when it fits the cap.
    int64_t hint = 4 * inLen;
    if (inLen >= 18) {
        const unsigned char* t = reinterpret_cast<const unsigned char*>(in) + inLen - 4;
        hint = static_cast<int64_t>(t[0] | (t[1] << 8) | (t[2] << 16) | (static_cast<uint32_t>(t[3]) << 24));
    }
    hint = std::max<int64_t>(std::min(hint, cap), 4096);
    if (out.cap < hint + 1 && !out.Grow(hint + 1)) return false;
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    bool ok = false;
    int64_t inLeft = inLen;
    for (;;) {
        if (zs.avail_in == 0 && inLeft > 0) {
            uInt n = static_cast<uInt>(std::min<int64_t>(inLeft, 1 << 30));
            zs.avail_in = n;
            inLeft -= n;
        }
        if (out.len >= out.cap - 1) {
            if (out.len > cap) break;
            if (!out.Grow(std::min(out.cap * 2, cap + 2))) break;
        }
        int64_t room = std::min<int64_t>(out.cap - 1 - out.len, 1 << 30);
        zs.next_out = reinterpret_cast<Bytef*>(out.data + out.len);
        zs.avail_out = static_cast<uInt>(room);
        int r = inflate(&zs, Z_NO_FLUSH);
        int64_t got = room - zs.avail_out;
        out.len += got;
        if (out.len > cap) break;
        if (r == Z_STREAM_END) {
            // Another member may follow; other trailing bytes are ignored.
            if (zs.avail_in + inLeft >= 2 && zs.next_in[0] == 0x1f && zs.next_in[1] == 0x8b) {
                if (inflateReset(&zs) != Z_OK) break;
                continue;
            }
            ok = true;
            break;
        }
        if (r != Z_OK && r != Z_BUF_ERROR) break;
        if (r == Z_BUF_ERROR && zs.avail_out != 0) break;  // input ended inside a member
    }
    inflateEnd(&zs);
    if (!ok) out.len = 0;
    if (ok) out.data[out.len] = 0;
    return ok;
}

bool CVHttpInflateBuffer::Grow(int64_t n) {
    if (n <= cap) return true;
    char* p = static_cast<char*>(CVMem::Reallocate(data, static_cast<size_t>(n), __FILE__, __LINE__));
    if (!p) return false;
    data = p;
    cap = n;
    return true;
}

void CVHttpInflateBuffer::Release() {
    if (data) CVMem::Deallocate(data);
    data = nullptr;
    cap = len = 0;
}

// The next URL of a gateway interstitial page, empty when the page is not one.
CVString VHttpGatewayNextUrl(tag_XML_NodeInfo* doc) {
    if (!doc) return CVString();
    tag_XML_NodeInfo* n = doc->next;
    while (n && xmlIsBlankNode(n)) n = n->next;
    for (; n; n = n->next) {
        if (n->text.Compare(Key("wml")) == 0) {
            n = n->children;
            if (!n) break;
        }
        if (n->text.Compare(Key("card")) != 0 || n->type != XML_ELEMENT_NODE) continue;
        for (tag_XML_NodeInfo* c = n->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE) continue;
            if (c->text.Compare(Key("onenterforward")) == 0) {
                if (c->children && !c->children->text.IsEmpty()) return c->children->text;
            } else if (c->text.Compare(Key("onevent")) == 0) {
                for (tag_XML_NodeInfo* g = c->children; g; g = g->next) {
                    if (g->text.Compare(Key("go")) != 0 || !g->children) continue;
                    tag_XML_NodeInfo* href = g->children;
                    if (href->text.Compare(Key("href")) != 0 || !href->children) continue;
                    if (!href->children->text.IsEmpty()) return href->children->text;
                }
            }
        }
    }
    return CVString();
}

}  // namespace vi_map
}  // namespace _tavmo_vi
