// Walking plans, indoor navigation and panorama messages, bare and framed:
// every decode, failed or not, is released back to the live CVMem blocks it
// started from (a second release does nothing); decoding is deterministic;
// a decode whose allocation fails part-way never leaks; a framed plan holds
// what a bare decode of its last part holds.
#include <cstdint>
#include <cstring>

#include "app/map/protocol/reply_frame.h"
#include "app/map/protocol/walk_pano_message.h"
#include "app/map/protocol/walk_plan_message.h"
#include "support/decode_release.h"
#include "support/fuzz_check.h"

using namespace _tavmo_vi;

namespace {

union Record {
    _WalkPlan plan;
    _WalkPano pano;
    _IndoorNavi navi;
};

struct Family {
    int (*decode)(const uint8_t*, int, Record&);
    void (*release)(Record&);
};

int PlanBare(const uint8_t* d, int n, Record& r) { return nanopb_unwrap_walk_plan(d, n, 0, &r.plan); }
int PlanFramed(const uint8_t* d, int n, Record& r) { return nanopb_unwrap_walk_plan(d, n, 1, &r.plan); }
int Pano(const uint8_t* d, int n, Record& r) {
    return nanopb_decode_walk_pano(const_cast<uint8_t*>(d), n, &r.pano);
}
int PanoFramed(const uint8_t* d, int n, Record& r) {
    _nano_Result result;
    memset(&result, 0, sizeof(result));
    return nanopb_unwrap_walk_pano(d, n, &r.pano, &result);
}
int Navi(const uint8_t* d, int n, Record& r) {
    return nanopb_decode_indoor_navi(const_cast<uint8_t*>(d), n, &r.navi) ? 1 : 0;
}
void ReleasePlan(Record& r) { nanopb_release_walk_plan(&r.plan); }
void ReleasePano(Record& r) { nanopb_release_walk_pano(&r.pano); }
void ReleaseNavi(Record& r) { nanopb_release_indoor_navi(&r.navi); }

const Family kFamilies[] = {
    {PlanBare, ReleasePlan}, {PlanFramed, ReleasePlan}, {Pano, ReleasePano},
    {PanoFramed, ReleasePano}, {Navi, ReleaseNavi},
};

long Run(const Family& f, const uint8_t* data, int size, int* ok) {
    return fuzz::DecodeAndRelease<Record>([&](Record& r) { return f.decode(data, size, r); },
                                          [&](Record& r) { f.release(r); }, ok);
}

struct LastPart {
    const unsigned char* payload;
    ReplyPart part;
};

bool KeepLast(const ReplyPart& part, void* context) {
    static_cast<LastPart*>(context)->part = part;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const int n = static_cast<int>(size);
    const unsigned hash = fuzz::InputHash(data, size);
    for (const Family& f : kFamilies)
        fuzz::CheckRepeatableAndFailSafe<int>(hash, [&](int* ok) { return Run(f, data, n, ok); });
    // A framed plan that decodes holds what its last part holds alone.
    ReplyFrameView view;
    if (ReadReplyFrame(data, n, view) && view.partCount > 0) {
        Record framed;
        memset(&framed, 0, sizeof(framed));
        const long start = CVMem::LiveBlocks();
        if (nanopb_unwrap_walk_plan(data, n, 1, &framed.plan)) {
            const long framedHeld = CVMem::LiveBlocks() - start;
            LastPart last = {view.payload, ReplyPart()};
            ForEachReplyPart(view, KeepLast, &last);
            Record bare;
            memset(&bare, 0, sizeof(bare));
            FUZZ_CHECK(nanopb_decode_walk_plan(const_cast<unsigned char*>(view.payload) + last.part.offset,
                                               last.part.length, &bare.plan) == 1);
            FUZZ_CHECK(CVMem::LiveBlocks() - start == 2 * framedHeld);
            nanopb_release_walk_plan(&bare.plan);
        }
        nanopb_release_walk_plan(&framed.plan);
        FUZZ_CHECK(CVMem::LiveBlocks() == start);
    }
    return 0;
}
