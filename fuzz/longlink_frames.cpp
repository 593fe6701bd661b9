// Long-link frames through the parser and a real message table, whole and
// at pseudo-random splits. Byte 0 seeds the splits; the rest is the stream.
// Properties: both runs dispatch the same frames in the same order as a
// plain walk of the stream expects, each with its declared length and its
// own bytes; both stop at the same rejected frame with nothing held.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/base/longlink/LongLinkFrames.h"
#include "app/base/longlink/LongLinkMsg.h"
#include "support/fuzz_check.h"

using namespace _tavmo_framework;

namespace {

struct Event {
    int kind;  // frame type, or 2 for a login reply
    int id;
    std::string data;
    bool operator==(const Event& o) const { return kind == o.kind && id == o.id && data == o.data; }
};

struct Run : CLongLinkFrameOwner {
    std::vector<Event> events;
    int lastType = 0;
    int ParserLogin(const void* data, int len) override {
        events.push_back({2, 0, std::string(static_cast<const char*>(data), static_cast<size_t>(len))});
        return 1;
    }
    int SaveMaxMsgID(int) override { return 1; }
};

int Record(void* ctx, _ELongLinkStatus, int reqId, const void* data, int len, int) {
    Run* run = static_cast<Run*>(ctx);
    FUZZ_CHECK(len >= 0);
    run->events.push_back({0, reqId, std::string(static_cast<const char*>(data ? data : ""), data ? len : 0)});
    return 0;
}

// Feeds bytes in chunks (whole when seed is 0); the result of the last call.
int Feed(Run& run, const uint8_t* data, size_t size, unsigned seed, int& heldAfterReject) {
    CLongLinkMsg table;
    for (int m = 0; m < 256; ++m) table.Register(&run, m, &Record);
    CLongLinkParser parser;
    parser.SetObject(&run, &table);
    size_t at = 0;
    int r = 1;
    while (at < size) {
        size_t n = size - at;
        if (seed) {
            seed = seed * 1103515245u + 12345u;
            n = 1 + (seed >> 16) % (n < 64 ? n : 64);
        }
        r = parser.ParserProtocl(data + at, static_cast<int>(n), 0);
        at += n;
        if (!r) {
            heldAfterReject = parser.GetHeld();
            break;
        }
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    unsigned seed = data[0] | 1u;
    const uint8_t* s = data + 1;
    size_t n = size - 1;

    // What a plain walk of the stream expects.
    std::vector<Event> want;
    bool rejected = false;
    for (size_t at = 0; n - at >= 2;) {
        size_t l = s[at] | (s[at + 1] << 8);
        if (n - at < l + 2) break;
        const uint8_t* f = s + at;
        int type = l ? f[2] : -1;
        bool handled = type == 2 || type == 3 || type == 4 || type == 6 || type == 7 || type == 9 || type == 12 ||
                       type == 14 || type == 15;
        if (!handled || static_cast<int>(l + 2) < kHeaderSize[type]) {
            rejected = true;
            break;
        }
        int header = kHeaderSize[type];
        std::string payload(reinterpret_cast<const char*>(f) + header, l + 2 - static_cast<size_t>(header));
        if (type == 2) {
            if (l + 2 > 3) want.push_back({2, 0, payload});
            else rejected = true;
            if (rejected) break;
        } else if (type == 6 || type == 12) {
            if (type == 12 || f[6] != 0) want.push_back({0, f[4] | (f[5] << 8), std::string()});
        } else if (type == 7) {
            want.push_back({0, f[4] | (f[5] << 8), payload});
        } else if (type == 9) {
            want.push_back({0, f[4] | (f[5] << 8), payload});
        } else if (type == 14) {
            want.push_back({0, f[5] | (f[6] << 8), payload});
        } else if (type == 15) {
            uint32_t id = f[5] | (f[6] << 8) | (f[7] << 16) | (static_cast<uint32_t>(f[8]) << 24);
            want.push_back({0, static_cast<int>(id), payload});
        }
        at += l + 2;
    }

    Run whole, split;
    int heldWhole = -1, heldSplit = -1;
    int rWhole = Feed(whole, s, n, 0, heldWhole);
    int rSplit = Feed(split, s, n, seed, heldSplit);
    FUZZ_CHECK(whole.events == want);
    FUZZ_CHECK(split.events == want);
    FUZZ_CHECK((rWhole == 0) == rejected);
    FUZZ_CHECK((rSplit == 0) == rejected);
    if (rejected) {
        FUZZ_CHECK(heldWhole == 0);
        FUZZ_CHECK(heldSplit == 0);
    }
    return 0;
}
