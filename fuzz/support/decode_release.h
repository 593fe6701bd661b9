// Decode-and-release properties shared by the wire-message harnesses: a
// decode, failed or not, releases back to the live CVMem blocks it started
// from (a second release does nothing); decoding is deterministic; and a
// decode whose allocations fail part-way also releases everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

namespace fuzz {

// FNV-1a of the input: picks which allocation fails, the same on every replay.
inline unsigned InputHash(const uint8_t* data, size_t size) {
    unsigned hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

// decode(rec) fills a zeroed Record and answers its result; release(rec)
// frees it. Releases twice and checks both; returns the blocks the decode held.
template <class Record, class Result, class DecodeFn, class ReleaseFn>
long DecodeAndRelease(DecodeFn decode, ReleaseFn release, Result* result) {
    Record rec;
    std::memset(&rec, 0, sizeof(rec));
    const long start = _tavmo_vi::CVMem::LiveBlocks();
    *result = decode(rec);
    const long held = _tavmo_vi::CVMem::LiveBlocks() - start;
    release(rec);
    FUZZ_CHECK(_tavmo_vi::CVMem::LiveBlocks() == start);
    release(rec);
    FUZZ_CHECK(_tavmo_vi::CVMem::LiveBlocks() == start);
    return held;
}

// run(&result) decodes and releases (checking the release itself) and returns
// the blocks the decode held. Two runs agree; then one allocation of a third
// run fails, chosen by hash: it may fail, never leak.
template <class Result, class RunFn>
void CheckRepeatableAndFailSafe(unsigned hash, RunFn run) {
    Result first{}, again{};
    const long held = run(&first);
    FUZZ_CHECK(run(&again) == held);
    FUZZ_CHECK(again == first);
    if (held > 0) {
        _tavmo_vi::CVMem::SetFailAfter(1 + static_cast<long>(hash % static_cast<unsigned>(held)));
        Result failed{};
        run(&failed);
        _tavmo_vi::CVMem::SetFailAfter(0);
    }
}

}  // namespace fuzz
