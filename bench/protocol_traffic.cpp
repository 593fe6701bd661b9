// Decode + release of a traffic tile: the nanopb glue entry (ours) beside
// libprotobuf's generated C++ parser of the same schema (peer), on the same
// bytes. The tile is built once with the C++ API: 5,000 objects in two
// layers, each with packed point bytes, heights and a status list.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "app/map/protocol/vtraffic_message.h"
#include "vectortraffic.pb.h"  // libprotobuf's generated classes (bench build tree)

namespace cpp = pb::vevedu::vectortraffic;

namespace {

struct Rng {
    uint32_t s = 4242;
    uint32_t Next() {
        s = s * 1103515245u + 12345u;
        return s >> 8;
    }
    int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }
};

std::string MakeTraffic(int objects) {
    Rng rng;
    cpp::BlockUnitMessage unit;
    unit.set_data_version(123);
    unit.mutable_city_type_info()->set_city_type(5);
    unit.mutable_city_type_info()->set_status_version(77);
    for (int l = 0; l < 2; ++l) {
        cpp::GeoLayerMessage* layer = unit.add_geo_layer();
        layer->set_type(31 + l);
        layer->set_precision(25);
        for (int s = 0; s < 10; ++s) {
            cpp::GeoObjectSetMessage* set = layer->add_object_set();
            set->set_feature_id(4000 + s);
            for (int i = 0; i < objects / 20; ++i) {
                cpp::GeoObjectMessage* o = set->add_object();
                o->set_value1(900000000000ull + rng.Next());
                cpp::RoadLineMessage* line = o->mutable_road_line();
                line->set_view_mask(255);
                const int points = rng.Range(2, 12);
                std::string values, codes((points * 2 + 3) / 4, '\0');
                for (int p = 0; p < points * 2; ++p) values.push_back(static_cast<char>(rng.Range(0, 255)));
                line->set_point_data(values);
                line->set_width_codes(codes);
                line->add_heights(200);
                line->set_length(rng.Range(50, 5000));
                cpp::RoadStatusMessage* status = o->mutable_road_status();
                const int segments = rng.Range(1, 4);
                for (int k = 1; k <= segments; ++k) {
                    status->add_end_percent(100 * k / segments);
                    status->add_status(rng.Range(-1, 4));
                }
            }
        }
    }
    return unit.SerializeAsString();
}

const std::string& Traffic() {
    static const std::string bytes = MakeTraffic(5000);
    return bytes;
}

void Rates(benchmark::State& state, size_t bytes, int items) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * items);
}

// Items are traffic objects.
void BM_TrafficDecode_Ours(benchmark::State& state) {
    const std::string& bytes = Traffic();
    for (auto _ : state) {
        _pb_vevedu_vectortraffic_BlockUnitMessage unit;
        memset(&unit, 0, sizeof(unit));
        if (!nanopb_decode_repeated_traffic_block_unit_message(bytes.data(), static_cast<int>(bytes.size()), &unit))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(unit.geo_layer.arg);
        nanopb_release_repeated_traffic_block_unit_message(&unit);
    }
    Rates(state, bytes.size(), 5000);
}
BENCHMARK(BM_TrafficDecode_Ours)->Unit(benchmark::kMicrosecond);

void BM_TrafficDecode_Peer(benchmark::State& state) {
    const std::string& bytes = Traffic();
    for (auto _ : state) {
        cpp::BlockUnitMessage unit;
        if (!unit.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(unit.geo_layer_size());
    }
    Rates(state, bytes.size(), 5000);
}
BENCHMARK(BM_TrafficDecode_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
