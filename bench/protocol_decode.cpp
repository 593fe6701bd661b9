// Decode + release of the vector map messages: the nanopb glue entries
// (ours) beside libprotobuf's generated C++ parser of the same schema on the
// heap (peer), on the same bytes. The tile is built once with the C++ API:
// several thousand geo objects in the mix of a dense city tile, plus indoor
// buildings. The name set and object set rows run at three sizes so the
// per-item cost shows whether it stays flat.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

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

std::string MakeNames(int count) {
    cpp::AllNameMessage names;
    for (int i = 0; i < count; ++i) names.add_name("Street number " + std::to_string(i));
    return names.SerializeAsString();
}

// One object set of count road lines (2 to 30 points, one or two scenes).
std::string MakeRoadSet(int count) {
    Rng rng;
    cpp::BlockUnitMessage unit;
    cpp::GeoLayerMessage* roads = unit.add_geo_layer();
    roads->set_type(4);
    cpp::GeoObjectSetMessage* set = roads->add_object_set();
    set->set_feature_id(200);
    for (int o = 0; o < count; ++o) {
        cpp::RoadLineMessage* road = set->add_object()->mutable_road_line();
        road->set_style_id(200);
        AddLine(road->mutable_points(), rng, rng.Range(2, 30));
        AddScene(road->mutable_scene(), rng);
        if (o % 2) AddScene(road->mutable_scene(), rng);
    }
    return unit.SerializeAsString();
}

// Inputs by size, built once per program.
const std::string& Cached(std::string (*make)(int), int count) {
    static std::map<std::pair<std::string (*)(int), int>, std::string> cache;
    auto key = std::make_pair(make, count);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, make(count)).first;
    return it->second;
}

void Rates(benchmark::State& state, size_t bytes, int items) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * items);
}

// Ours: decode into a zero-filled record, then release it.
void DecodeUnitOurs(benchmark::State& state, const std::string& bytes, int items) {
    for (auto _ : state) {
        _pb_vevedu_vectordata_BlockUnitMessage unit;
        memset(&unit, 0, sizeof(unit));
        bool ok = _tavmo_vi::nanopb_decode_repeated_vmap_block_unit_message(
            bytes.data(), static_cast<int>(bytes.size()), &unit, 1);
        if (!ok) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(unit.geo_layer.arg);
        _tavmo_vi::nanopb_release_repeated_vmap_block_unit_message(&unit);
    }
    Rates(state, bytes.size(), items);
}

// Peer: parse into a message on the heap, then destroy it.
void DecodeUnitPeer(benchmark::State& state, const std::string& bytes, int items) {
    for (auto _ : state) {
        cpp::BlockUnitMessage unit;
        if (!unit.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(unit.geo_layer_size());
    }
    Rates(state, bytes.size(), items);
}

// Items are geo objects.
void BM_TileDecode_Ours(benchmark::State& state) { DecodeUnitOurs(state, Tile().bytes, Tile().objects); }
BENCHMARK(BM_TileDecode_Ours)->Unit(benchmark::kMicrosecond);

void BM_TileDecode_Peer(benchmark::State& state) { DecodeUnitPeer(state, Tile().bytes, Tile().objects); }
BENCHMARK(BM_TileDecode_Peer)->Unit(benchmark::kMicrosecond);

// libprotobuf with an arena, for reference (no partner).
void BM_TileDecodeArena_Peer(benchmark::State& state) {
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
BENCHMARK(BM_TileDecodeArena_Peer)->Unit(benchmark::kMicrosecond);

void BM_NameSet_Ours(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string& bytes = Cached(MakeNames, count);
    for (auto _ : state) {
        _pb_vevedu_vectordata_AllNameMessage names;
        memset(&names, 0, sizeof(names));
        if (!_tavmo_vi::nanopb_decode_repeated_all_name_message(bytes.data(), static_cast<int>(bytes.size()), &names))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(names.name.arg);
        _tavmo_vi::nanopb_release_repeated_all_name_message(&names);
    }
    Rates(state, bytes.size(), count);
}
BENCHMARK(BM_NameSet_Ours)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMicrosecond);

void BM_NameSet_Peer(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string& bytes = Cached(MakeNames, count);
    for (auto _ : state) {
        cpp::AllNameMessage names;
        if (!names.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(names.name_size());
    }
    Rates(state, bytes.size(), count);
}
BENCHMARK(BM_NameSet_Peer)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMicrosecond);

void BM_RoadObjectSet_Ours(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    DecodeUnitOurs(state, Cached(MakeRoadSet, count), count);
}
BENCHMARK(BM_RoadObjectSet_Ours)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_RoadObjectSet_Peer(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    DecodeUnitPeer(state, Cached(MakeRoadSet, count), count);
}
BENCHMARK(BM_RoadObjectSet_Peer)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

// --- Style scene: a compiled map style of 2,000 styles -------------------------------
// Ours decodes into the scene record (malloc style records, CVMem texts and
// lists, draw-id blocks); the peer parses the same bytes with libprotobuf.

#include "app/map/protocol/style_scene_message.h"
#include "vectorstyle.pb.h"

namespace {

namespace sty = pb::vevedu::vectorstyle;

std::string MakeStyleScene(int styles) {
    Rng rng;
    sty::SceneMessage scene;
    sty::HeadMessage* head = scene.mutable_head();
    head->set_version(20261214);
    head->set_background(0xFFF0EDE8u);
    head->set_name("day");
    for (int l = 0; l < 20; ++l) head->add_level_background(0xFF000000u | rng.Next());
    for (int l = 0; l < 20; ++l) {
        sty::LevelMessage* level = scene.add_level();
        for (int c = 0; c < 100; ++c) {
            sty::CellMessage* cell = level->add_cell();
            cell->set_style_id(c);
            for (int d = rng.Range(1, 8); d > 0; --d) cell->add_draw_id(rng.Range(0, styles - 1));
        }
    }
    sty::BodyMessage* body = scene.mutable_body();
    for (int i = 0; i < styles; ++i) {
        switch (i % 20) {
            case 0: case 1: case 2: case 3: case 4: case 5: {
                sty::PointStyle* p = body->add_point();
                p->set_draw_id(i);
                p->set_image("poi_icon_" + std::to_string(i % 300));
                p->set_image_format(0);
                p->set_scale(100 + i % 50);
                break;
            }
            case 6: case 7: case 8: {
                sty::PointTextStyle* t = body->add_text();
                t->set_draw_id(i);
                t->set_value2(0xFF202020u);
                t->set_value3(12 + i % 6);
                t->set_value5(1);
                break;
            }
            case 9: {
                sty::ArrowStyle* a = body->add_arrow();
                a->set_draw_id(i);
                a->set_image("arrow");
                break;
            }
            case 10: case 11: case 12: case 13: case 14: {
                sty::LineStyle* line = body->add_line();
                line->set_draw_id(i);
                line->set_color(0xFF000000u | rng.Next());
                line->set_value4(2 + i % 8);
                line->set_flag8(true);
                if (i % 3 == 0) line->set_image("dash_" + std::to_string(i % 10));
                break;
            }
            case 15: case 16: case 17: case 18: {
                sty::PolygonStyle* poly = body->add_polygon();
                poly->set_draw_id(i);
                poly->set_value2(0xFF000000u | rng.Next());
                if (i % 4 == 0) poly->mutable_texture()->set_image("grass");
                break;
            }
            default: {
                sty::Polygon3dStyle* p3 = body->add_polygon3d();
                p3->set_draw_id(i);
                p3->set_value2(300);
                p3->set_image("wall");
                break;
            }
        }
    }
    return scene.SerializeAsString();
}

void BM_StyleScene_Ours(benchmark::State& state) {
    const int styles = static_cast<int>(state.range(0));
    std::string bytes = Cached(MakeStyleScene, styles);
    long blocks = 0;
    for (auto _ : state) {
        _pb_vevedu_vectorstyle_SceneMessage scene;
        const long start = CVMem::LiveBlocks();
        if (!_tavmo_vi::nanopb_decode_vectorstyle_scenemessage(reinterpret_cast<unsigned char*>(&bytes[0]),
                                                               static_cast<int>(bytes.size()), &scene))
            state.SkipWithError("decode failed");
        blocks = CVMem::LiveBlocks() - start;
        benchmark::DoNotOptimize(scene.body.point.arg);
        _tavmo_vi::nanopb_release_vectorstyle_scenemessage(&scene);
    }
    // CVMem blocks a decoded scene holds per style (texts and lists).
    state.counters["cvmem_blocks_per_style"] = static_cast<double>(blocks) / styles;
    Rates(state, bytes.size(), styles);
}
BENCHMARK(BM_StyleScene_Ours)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_StyleScene_Peer(benchmark::State& state) {
    const int styles = static_cast<int>(state.range(0));
    const std::string& bytes = Cached(MakeStyleScene, styles);
    for (auto _ : state) {
        sty::SceneMessage scene;
        if (!scene.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(scene.body().point_size());
    }
    Rates(state, bytes.size(), styles);
}
BENCHMARK(BM_StyleScene_Peer)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
