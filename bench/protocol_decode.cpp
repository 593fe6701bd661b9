// Decode throughput of the vector map messages: the nanopb glue entries
// beside libprotobuf's generated C++ parser of the same schema, on the same
// bytes. The tile is built once with the C++ API: several thousand geo
// objects in the mix of a dense city tile, plus indoor buildings.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include <google/protobuf/arena.h>

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/vmap_data_message.h"
#include "vectordata.pb.h"  // libprotobuf's generated classes (bench build tree)

namespace cpp = pb::vevedu::vectordata;

namespace {

uint32_t ZigZag(int v) { return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31); }

// Deterministic pseudo-random numbers.
struct Rng {
    uint32_t s = 12345;
    uint32_t Next() {
        s = s * 1103515245u + 12345u;
        return s >> 8;
    }
    int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }
};

void AddLine(google::protobuf::RepeatedField<uint32_t>* points, Rng& rng, int count) {
    for (int i = 0; i < count; ++i) {
        points->Add(ZigZag(i == 0 ? rng.Range(0, 1024) : rng.Range(-40, 40)));
        points->Add(ZigZag(i == 0 ? rng.Range(0, 1024) : rng.Range(-40, 40)));
    }
}

void AddScene(google::protobuf::RepeatedPtrField<cpp::SceneMessage>* scenes, Rng& rng) {
    cpp::SceneMessage* scene = scenes->Add();
    scene->set_scene_type(rng.Range(0, 3));
    scene->set_view_mask(255);
    scene->set_rank(rng.Range(0, 1000));
}

struct TileBytes {
    std::string bytes;
    int objects = 0;
};

TileBytes MakeTile() {
    Rng rng;
    cpp::BlockUnitMessage unit;
    TileBytes out;

    cpp::GeoLayerMessage* areas = unit.add_geo_layer();
    areas->set_type(3);
    areas->set_precision(100);
    for (int s = 0; s < 6; ++s) {
        cpp::GeoObjectSetMessage* set = areas->add_object_set();
        set->set_feature_id(100 + s);
        for (int o = 0; o < 60; ++o, ++out.objects) {
            cpp::SurfaceMessage* surface = set->add_object()->mutable_surface();
            surface->set_style_id(100 + s);
            AddLine(surface->mutable_points(), rng, rng.Range(8, 60));
            AddScene(surface->mutable_scene(), rng);
        }
    }

    cpp::GeoLayerMessage* roads = unit.add_geo_layer();
    roads->set_type(4);
    roads->set_precision(1);
    for (int s = 0; s < 20; ++s) {
        cpp::GeoObjectSetMessage* set = roads->add_object_set();
        set->set_feature_id(200 + s);
        for (int o = 0; o < 75; ++o, ++out.objects) {
            cpp::RoadLineMessage* road = set->add_object()->mutable_road_line();
            road->set_style_id(200 + s);
            int n = rng.Range(2, 30);
            AddLine(road->mutable_points(), rng, n);
            AddScene(road->mutable_scene(), rng);
            AddScene(road->mutable_scene(), rng);
        }
    }

    cpp::GeoLayerMessage* pois = unit.add_geo_layer();
    pois->set_type(5);
    for (int s = 0; s < 10; ++s) {
        cpp::GeoObjectSetMessage* set = pois->add_object_set();
        set->set_feature_id(300 + s);
        for (int o = 0; o < 80; ++o, ++out.objects) {
            cpp::PoiMessage* poi = set->add_object()->mutable_poi();
            poi->set_x(rng.Range(0, 102400));
            poi->set_y(rng.Range(0, 102400));
            poi->set_style_id(300 + s);
            poi->set_uid((uint64_t(rng.Next()) << 24) | rng.Next());
            poi->set_rank(rng.Range(0, 60000));
            poi->set_name("Place " + std::to_string(o) + " on Long Avenue");
            AddScene(poi->mutable_scene(), rng);
            cpp::PoiLabelMessage* label = poi->add_label();
            label->set_style_id(7);
            label->set_text("Open 9-18");
        }
    }

    cpp::GeoLayerMessage* labels = unit.add_geo_layer();
    labels->set_type(6);
    cpp::GeoObjectSetMessage* labelSet = labels->add_object_set();
    labelSet->set_feature_id(400);
    for (int o = 0; o < 300; ++o, ++out.objects) {
        cpp::RoadLabMessage* label = labelSet->add_object()->mutable_road_label();
        label->set_style(400);
        label->set_name_index(o % 50);
        cpp::RoadIndexMessage* index = label->add_road_index();
        index->set_set_index(o % 20);
        index->set_object_index(o % 75);
        label->set_road_layer(1);
    }

    cpp::GeoLayerMessage* buildings = unit.add_geo_layer();
    buildings->set_type(7);
    cpp::GeoObjectSetMessage* buildingSet = buildings->add_object_set();
    buildingSet->set_feature_id(500);
    for (int o = 0; o < 500; ++o, ++out.objects) {
        cpp::Surface3DMessage* b = buildingSet->add_object()->mutable_surface3d();
        b->set_style_id(500);
        AddLine(b->mutable_points(), rng, rng.Range(4, 12));
        b->set_height(rng.Range(300, 9000));
    }

    for (int i = 0; i < 3; ++i) {
        cpp::IndoorBuildingMessage* indoor = unit.add_indoor_building();
        for (int f = 0; f < 5; ++f) {
            cpp::IndoorFloorMessage* floor = indoor->add_floor();
            floor->set_name("F" + std::to_string(f + 1));
            floor->set_data(std::string(64, static_cast<char>(f)));
        }
        cpp::IndoorDesMessage* des = indoor->mutable_des();
        des->set_text1("building-" + std::to_string(i));
        AddLine(des->add_outline()->mutable_points(), rng, 40);
        for (int f = 0; f < 5; ++f) des->add_floor_name("F" + std::to_string(f + 1));
    }

    unit.SerializeToString(&out.bytes);
    return out;
}

const TileBytes& Tile() {
    static const TileBytes tile = MakeTile();
    return tile;
}

std::string MakeNames() {
    cpp::AllNameMessage names;
    for (int i = 0; i < 2000; ++i) names.add_name("Street number " + std::to_string(i));
    return names.SerializeAsString();
}

const std::string& Names() {
    static const std::string names = MakeNames();
    return names;
}

void Rates(benchmark::State& state, size_t bytes, int objects) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["objects/s"] =
        benchmark::Counter(static_cast<double>(objects), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["tile_bytes"] = static_cast<double>(bytes);
}

void BM_NanopbBlockUnit(benchmark::State& state) {
    const TileBytes& tile = Tile();
    int indoor = static_cast<int>(state.range(0));
    for (auto _ : state) {
        _pb_vevedu_vectordata_BlockUnitMessage unit;
        memset(&unit, 0, sizeof(unit));
        bool ok = _tavmo_vi::nanopb_decode_repeated_vmap_block_unit_message(
            tile.bytes.data(), static_cast<int>(tile.bytes.size()), &unit, indoor);
        if (!ok) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(unit.geo_layer.arg);
        _tavmo_vi::nanopb_release_repeated_vmap_block_unit_message(&unit);
    }
    Rates(state, tile.bytes.size(), tile.objects);
}
BENCHMARK(BM_NanopbBlockUnit)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_LibprotobufBlockUnit(benchmark::State& state) {
    const TileBytes& tile = Tile();
    for (auto _ : state) {
        cpp::BlockUnitMessage unit;
        if (!unit.ParseFromArray(tile.bytes.data(), static_cast<int>(tile.bytes.size())))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(unit.geo_layer_size());
    }
    Rates(state, tile.bytes.size(), tile.objects);
}
BENCHMARK(BM_LibprotobufBlockUnit)->Unit(benchmark::kMicrosecond);

void BM_LibprotobufBlockUnitArena(benchmark::State& state) {
    const TileBytes& tile = Tile();
    for (auto _ : state) {
        google::protobuf::Arena arena;
        auto* unit = google::protobuf::Arena::CreateMessage<cpp::BlockUnitMessage>(&arena);
        if (!unit->ParseFromArray(tile.bytes.data(), static_cast<int>(tile.bytes.size())))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(unit->geo_layer_size());
    }
    Rates(state, tile.bytes.size(), tile.objects);
}
BENCHMARK(BM_LibprotobufBlockUnitArena)->Unit(benchmark::kMicrosecond);

void BM_NanopbNameSet(benchmark::State& state) {
    const std::string& bytes = Names();
    for (auto _ : state) {
        _pb_vevedu_vectordata_AllNameMessage names;
        memset(&names, 0, sizeof(names));
        if (!_tavmo_vi::nanopb_decode_repeated_all_name_message(bytes.data(), static_cast<int>(bytes.size()), &names))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(names.name.arg);
        _tavmo_vi::nanopb_release_repeated_all_name_message(&names);
    }
    Rates(state, bytes.size(), 2000);
}
BENCHMARK(BM_NanopbNameSet)->Unit(benchmark::kMicrosecond);

void BM_LibprotobufNameSet(benchmark::State& state) {
    const std::string& bytes = Names();
    for (auto _ : state) {
        cpp::AllNameMessage names;
        if (!names.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(names.name_size());
    }
    Rates(state, bytes.size(), 2000);
}
BENCHMARK(BM_LibprotobufNameSet)->Unit(benchmark::kMicrosecond);

}  // namespace
