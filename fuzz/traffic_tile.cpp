// Traffic and footmark block units: every decode, failed or not, releases
// back to the live CVMem blocks it started from; decoding is deterministic;
// a decoded tree never holds more elements and values than the input has
// bytes; and a decode whose allocations fail part-way also releases all.
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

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

std::vector<unsigned> Values(const pb_callback_s& slot) {
    std::vector<unsigned> out;
    if (auto* list = static_cast<const CVPbUIntArray*>(slot.arg)) out.assign(list->begin(), list->end());
    return out;
}

bool SameBytes(const pb_callback_s& a, const pb_callback_s& b) {
    auto *x = static_cast<const _pb_map_bytes*>(a.arg), *y = static_cast<const _pb_map_bytes*>(b.arg);
    if (!x || !y) return x == y;
    return x->length == y->length && memcmp(x->data, y->data, size_t(x->length)) == 0;
}

bool Empty(const pb_callback_s& slot) { return slot.arg == nullptr; }

// Object o of a decode keeping parts against f of the full decode.
void CheckObject(const _pb_vevedu_vectortraffic_GeoObjectMessage& o, const _pb_vevedu_vectortraffic_GeoObjectMessage& f,
                 unsigned parts) {
    FUZZ_CHECK(o.value1 == f.value1 && o.value2 == f.value2 && o.value5 == f.value5);
    const auto &l = o.road_line, &fl = f.road_line;
    if (parts & kTrafficRoadLine) {
        FUZZ_CHECK(o.has_road_line == f.has_road_line && l.view_mask == fl.view_mask && l.length == fl.length &&
                   l.value5 == fl.value5 && l.value6 == fl.value6);
        FUZZ_CHECK(SameBytes(l.point_data, fl.point_data) && SameBytes(l.width_codes, fl.width_codes));
        FUZZ_CHECK(Values(l.heights) == Values(fl.heights));
    } else {
        FUZZ_CHECK(!o.has_road_line && !l.has_length && Empty(l.point_data) && Empty(l.width_codes) &&
                   Empty(l.heights));
    }
    const auto &st = o.road_status, &fs = f.road_status;
    if (parts & kTrafficRoadStatus) {
        FUZZ_CHECK(o.has_road_status == f.has_road_status);
        FUZZ_CHECK(Values(st.end_percent) == Values(fs.end_percent) && Values(st.status) == Values(fs.status));
    } else {
        FUZZ_CHECK(!o.has_road_status && Empty(st.end_percent) && Empty(st.status));
    }
}

// The decode keeping parts against the full one.
void CheckParts(const uint8_t* data, int size, unsigned parts) {
    typedef _pb_vevedu_vectortraffic_BlockUnitMessage Rec;
    Rec full, lean;
    memset(&full, 0, sizeof(full));
    memset(&lean, 0, sizeof(lean));
    const bool whole = nanopb_decode_repeated_traffic_block_unit_message(data, size, &full);
    FUZZ_CHECK(nanopb_decode_traffic_block_unit_parts(data, size, &lean, parts) == whole);
    FUZZ_CHECK(lean.data_version == full.data_version &&
               lean.city_type_info.status_version == full.city_type_info.status_version &&
               lean.city_type_info.city_type == full.city_type_info.city_type);
    auto* fl = static_cast<const CVPbTrafficLayerArray*>(full.geo_layer.arg);
    auto* ll = static_cast<const CVPbTrafficLayerArray*>(lean.geo_layer.arg);
    FUZZ_CHECK((fl ? fl->GetSize() : 0) == (ll ? ll->GetSize() : 0));
    for (int i = 0; ll && i < ll->GetSize(); ++i) {
        const auto &a = (*ll)[i], &b = (*fl)[i];
        FUZZ_CHECK(a.type == b.type && a.precision == b.precision && a.has_precision == b.has_precision);
        auto* as = static_cast<const CVPbTrafficObjectSetArray*>(a.object_set.arg);
        auto* bs = static_cast<const CVPbTrafficObjectSetArray*>(b.object_set.arg);
        FUZZ_CHECK((as ? as->GetSize() : 0) == (bs ? bs->GetSize() : 0));
        for (int j = 0; as && j < as->GetSize(); ++j) {
            FUZZ_CHECK((*as)[j].feature_id == (*bs)[j].feature_id);
            auto* ao = static_cast<const CVPbTrafficObjectArray*>((*as)[j].object.arg);
            auto* bo = static_cast<const CVPbTrafficObjectArray*>((*bs)[j].object.arg);
            FUZZ_CHECK((ao ? ao->GetSize() : 0) == (bo ? bo->GetSize() : 0));
            for (int k = 0; ao && k < ao->GetSize(); ++k) CheckObject((*ao)[k], (*bo)[k], parts);
        }
    }
    nanopb_release_repeated_traffic_block_unit_message(&full);
    nanopb_release_repeated_traffic_block_unit_message(&lean);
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
    for (unsigned parts : {0u, unsigned(kTrafficRoadLine), unsigned(kTrafficRoadStatus)}) CheckParts(data, n, parts);
    for (bool footmark : {false, true}) {
        fuzz::CheckRepeatableAndFailSafe<Result>(
            hash, [&](Result* r) { return Run(data, n, footmark, &r->first, &r->second); });
    }
    return 0;
}
