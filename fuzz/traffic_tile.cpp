// Traffic and footmark block units: every decode, failed or not, releases
// back to the live CVMem blocks it started from; decoding is deterministic;
// a decoded tree never holds more elements and values than the input has
// bytes; and a decode whose allocations fail part-way also releases all.
#include <cstdint>
#include <cstring>
#include <utility>

#include "app/map/protocol/vfootmark_message.h"
#include "app/map/protocol/vtraffic_message.h"
#include "support/decode_release.h"
#include "support/fuzz_check.h"

using namespace _tavmo_vi;

namespace {

long Size(const pb_callback_s& slot) {
    auto* list = static_cast<const CVPbUIntArray*>(slot.arg);
    return list ? list->GetSize() : 0;
}

// Layers, sets, objects and integer values of a decoded unit.
long CountTraffic(const _pb_vevedu_vectortraffic_BlockUnitMessage& unit) {
    long n = 0;
    auto* layers = static_cast<const CVPbTrafficLayerArray*>(unit.geo_layer.arg);
    if (!layers) return 0;
    for (const auto& layer : *layers) {
        ++n;
        auto* sets = static_cast<const CVPbTrafficObjectSetArray*>(layer.object_set.arg);
        if (!sets) continue;
        for (const auto& set : *sets) {
            ++n;
            auto* objects = static_cast<const CVPbTrafficObjectArray*>(set.object.arg);
            if (!objects) continue;
            for (const auto& o : *objects) {
                n += 1 + Size(o.road_line.heights) + Size(o.road_status.end_percent) + Size(o.road_status.status);
                auto* bytes = static_cast<const _pb_map_bytes*>(o.road_line.point_data.arg);
                if (bytes) FUZZ_CHECK(bytes->length > 0 && bytes->data);
            }
        }
    }
    return n;
}

long CountFootMark(const _pb_vevedu_vectorfootmark_BlockUnitMessage& unit) {
    long n = 0;
    auto* layers = static_cast<const CVPbFootMarkLayerArray*>(unit.geo_layer.arg);
    if (!layers) return 0;
    for (const auto& layer : *layers) {
        ++n;
        auto* sets = static_cast<const CVPbFootMarkObjectSetArray*>(layer.object_set.arg);
        if (!sets) continue;
        for (const auto& set : *sets) {
            ++n;
            auto* objects = static_cast<const CVPbFootMarkObjectArray*>(set.object.arg);
            if (!objects) continue;
            for (const auto& o : *objects) {
                auto* points = static_cast<const CVPbInt32Array*>(o.track_line.points.arg);
                n += 1 + (points ? points->GetSize() : 0);
            }
        }
    }
    return n;
}

// Decodes, checks the element count on success and releases; returns the
// blocks the decode held.
long Run(const uint8_t* data, int size, bool footmark, bool* ok, long* count) {
    const long start = CVMem::LiveBlocks();
    long held = 0;
    if (footmark) {
        _pb_vevedu_vectorfootmark_BlockUnitMessage unit;
        memset(&unit, 0, sizeof(unit));
        *ok = nanopb_decode_repeated_footmark_block_unit_message(data, size, &unit);
        *count = CountFootMark(unit);
        held = CVMem::LiveBlocks() - start;
        nanopb_release_repeated_footmark_block_unit_message(&unit);
        nanopb_release_repeated_footmark_block_unit_message(&unit);
    } else {
        _pb_vevedu_vectortraffic_BlockUnitMessage unit;
        memset(&unit, 0, sizeof(unit));
        *ok = nanopb_decode_repeated_traffic_block_unit_message(data, size, &unit);
        *count = CountTraffic(unit);
        held = CVMem::LiveBlocks() - start;
        nanopb_release_repeated_traffic_block_unit_message(&unit);
        nanopb_release_repeated_traffic_block_unit_message(&unit);
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    // Every element and value takes at least one byte of input.
    FUZZ_CHECK(*count <= size);
    return held;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const int n = static_cast<int>(size);
    const unsigned hash = fuzz::InputHash(data, size);
    // A result is the decode's answer and the element count it found.
    typedef std::pair<bool, long> Result;
    for (bool footmark : {false, true}) {
        fuzz::CheckRepeatableAndFailSafe<Result>(
            hash, [&](Result* r) { return Run(data, n, footmark, &r->first, &r->second); });
    }
    return 0;
}
