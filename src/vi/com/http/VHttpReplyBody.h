// Reply-body helpers of the map-side client: gzip decoding under a size cap
// and the next URL of an operator gateway page.
//
// Threads: any thread.
#pragma once

#include <cstdint>

#include "vi/vos/VString.h"
#include "vi/vos/VXml.h"

namespace _tavmo_vi {
namespace vi_map {

// A reusable output block (CVMem): len bytes decoded, a zero byte after them.
struct CVHttpInflateBuffer {
    char* data = nullptr;
    int64_t cap = 0;
    int64_t len = 0;

    CVHttpInflateBuffer() = default;
    ~CVHttpInflateBuffer() { Release(); }
    CVHttpInflateBuffer(const CVHttpInflateBuffer&) = delete;
    CVHttpInflateBuffer& operator=(const CVHttpInflateBuffer&) = delete;
    bool Grow(int64_t n);
    void Release();
};

// Decodes one or more gzip members into out (sized at first from the last
// member's stored length), at most cap bytes. false for damaged data, input
// ending inside a member, or output over the cap (out.len is then 0). Bytes
// after a complete member that do not start another member are ignored.
bool VHttpInflateCapped(const char* in, int64_t inLen, int64_t cap, CVHttpInflateBuffer& out);

// The URL a gateway interstitial page leads on to ("wml" / "card" with
// "onenterforward" text or "onevent" / "go" href), looked for from the
// document's second top-level node on; empty when the page is not one.
CVString VHttpGatewayNextUrl(tag_XML_NodeInfo* doc);

}  // namespace vi_map
}  // namespace _tavmo_vi
