// The indoor layer's request building 8 dense indoor tiles in one turn (one
// building on floor F1: per tile 300 floor regions of 10 points, 60 rooms of
// 8 points, the building's exterior shell; a fixed seed), beside the draw
// objects' own calculations called directly on the same entities, over a
// render engine that keeps buffers in memory. The data engine hands out its
// entities without copying them, as a cache does. Budgets: the request
// within 1.15x the direct calculations; re-attaching 40 pooled tiles (a
// request over a view the pool holds) within 50 us. Rows:
//   BM_Build8_Ours / _Peer             the request / the direct calculations
//   BM_Req_Reattach40                  40 tiles, all from the pool
// Counters: tiles in the ready buffer; blocks a pooled request leaves live.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "app/map/basemap/vmap/indoorlayer/indoor_world.h"
#include "app/map/basemap/vmap/indoor/IndoorExteriorDrawObj.h"
#include "app/map/basemap/vmap/indoor/IndoorSurface3DDrawObj.h"
#include "app/map/basemap/vmap/indoor/IndoorSurfaceDrawObj.h"

using namespace indoorworld;

namespace {

constexpr int kRegions = 300;
constexpr int kRooms = 60;

Ring Around(float cx, float cy, float r, int n) {
    Ring ring;
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
        ring.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return ring;
}

CZVDBEntiy* DenseTile(const CZVDBID& id, CZVDBIndoorBuilding* building, std::mt19937& rng) {
    std::uniform_real_distribution<float> at(20.0f, 1004.0f), size(4.0f, 18.0f);
    auto* e = VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
    e->SetID(id);
    auto* floor = VNEW(CZVDBGeoLayer);
    floor->m_nType = 7;
    floor->m_nDrawOrder = 500;
    for (int i = 0; i < kRegions; ++i)
        floor->Add(ZVDB_OBJ_REGION, 90, Region<CZVDBGeoBRegion2D>(Around(at(rng), at(rng), size(rng), 10), i % 7 == 0));
    e->Add(floor);
    auto* rooms = VNEW(CZVDBGeoLayer);
    rooms->m_nType = 8;
    rooms->m_nDrawOrder = 600;
    for (int i = 0; i < kRooms; ++i)
        rooms->Add(ZVDB_OBJ_REGION3D, 40, Region<CZVDBGeoBRegion3D>(Around(at(rng), at(rng), size(rng), 8)));
    e->Add(rooms);
    e->SetIndoorBuilding(building);
    return e;
}

struct Bench {
    IndoorEngine engine;
    Control control;
    AnyStyle style;
    std::shared_ptr<benchsupport::CountingEngine> render = std::make_shared<benchsupport::CountingEngine>();
    std::vector<CZVDBEntiy*> dense;

    Bench() {
        _tavmo_vi::vi_map::CVMsg::GlobalInit();
        engine.shareEntities = true;
        std::mt19937 rng(173);
        BuildingSpec spec;
        CZVDBIndoorBuilding* building = MakeBuilding(spec);
        for (int i = 0; i < 8; ++i) {
            CZVDBEntiy* e = DenseTile(TileId(i, spec.id, "F1"), building, rng);
            engine.Add(e);
            dense.push_back(e);
        }
        TileSpec small;
        for (int i = 8; i < 40; ++i) engine.Add(MakeEntity(TileId(i, spec.id, "F1"), building, small), false);
    }
    ScriptedIndoorLayer* NewLayer() {
        auto* layer = VNew<ScriptedIndoorLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->SetDataEngine(static_cast<IVMapDataengineInterface*>(&engine));
        layer->AttachSytleMan(&style);
        layer->SetRenderEngine(render);
        layer->SetMapControl(&control);
        return layer;
    }
    static void Drop(ScriptedIndoorLayer* layer) {
        layer->SetMapControl(nullptr);
        layer->Release();
    }
};

Bench& TheBench() {
    static Bench* b = new Bench();
    return *b;
}

void BM_Build8_Ours(benchmark::State& state) {
    Bench& b = TheBench();
    int tiles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ScriptedIndoorLayer* layer = b.NewLayer();
        CMapStatus s = Status(0.0, 0.0, 19.0f);
        state.ResumeTiming();
        layer->Req(s);
        state.PauseTiming();
        auto* ready = static_cast<CGridIndoorData*>(layer->DataControl().GetBufferData(DATA_READY));
        tiles = ready ? ready->tiles.GetSize() : 0;
        Bench::Drop(layer);
        state.ResumeTiming();
    }
    state.counters["tiles"] = tiles;
}
BENCHMARK(BM_Build8_Ours)->Unit(benchmark::kMillisecond);

// The objects a tile gets, calculated directly: surfaces with their three
// border kinds, rooms, the exterior shell.
void BM_Build8_Peer(benchmark::State& state) {
    Bench& b = TheBench();
    ScriptedIndoorLayer* layer = b.NewLayer();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<GridDrawLayerMan> men(b.dense.size());
        state.ResumeTiming();
        for (size_t t = 0; t < b.dense.size(); ++t) {
            CZVDBEntiy& e = *b.dense[t];
            GridDrawLayerMan& man = men[t];
            man.m_id = e.GetID();
            CVArray<CZVDBGeoLayer*> geo;
            e.GetBacks(geo);
            const CZVDBIndoorDes& des = e.GetIndoorBuilding(0)->GetDes();
            for (int part = 0; part < 3; ++part) {
                auto* s = VNEW(CIndoorSurfaceDrawObj);
                s->Init(_VDPoint{0.0, 0.0}, layer, 19, 500.0f);
                s->SetDrawLayerMan(&man);
                CVArray<CZVDBIndoorBound, CZVDBIndoorBound&> bounds;
                if (part == 0) s->CalculateIDRGridSurface(geo[0], 19, bounds, EMAPSTYLEMODE(), 0);
                s->CalculateIDRGridSurfaceBorder(&man.m_id, geo[0], 19, 6, EMAPSTYLEMODE(), part + 1);
                man.m_arrDrawObjs.Add(s);
            }
            auto* r = VNEW(CIndoorSurface3DDrawObj);
            r->Init(_VDPoint{0.0, 0.0}, layer, 19, 600.0f);
            r->SetDrawLayerMan(&man);
            r->CalculateIDRGridHouse(geo[1], 19, 1.0, EMAPSTYLEMODE());
            man.m_arrDrawObjs.Add(r);
            auto* x = VNEW(CIndoorExteriorDrawObj);
            x->Init(_VDPoint{0.0, 0.0}, layer, 19, 490.0f);
            CVArray<CZVDBIndoorBound, CZVDBIndoorBound&> outlines = des.m_arrLocalExtOutlines;
            x->CalculateIDRExterior(outlines, 19, static_cast<int>(des.m_nExteriorStyle),
                                    static_cast<int>(des.m_nExteriorStyle2), &man, 0, 0);
            man.m_arrDrawObjs.Add(x);
        }
        state.PauseTiming();
        men.clear();
        state.ResumeTiming();
    }
    Bench::Drop(layer);
}
BENCHMARK(BM_Build8_Peer)->Unit(benchmark::kMillisecond);

void BM_Req_Reattach40(benchmark::State& state) {
    Bench& b = TheBench();
    {
        std::lock_guard<std::mutex> g(b.engine.lock);
        b.engine.view.clear();
        for (auto& kv : b.engine.tiles)
            for (CZVDBEntiy* e : kv.second) b.engine.view.push_back(e->GetID());
    }
    ScriptedIndoorLayer* layer = b.NewLayer();
    CMapStatus s = Status(0.0, 0.0, 19.0f);
    for (int i = 0; i < 6; ++i) layer->Req(s);  // 40 tiles, 8 a request
    long blocks = 0;
    for (auto _ : state) {
        const long before = CVMem::LiveBlocks();
        layer->Req(s);
        blocks = CVMem::LiveBlocks() - before;
    }
    auto* ready = static_cast<CGridIndoorData*>(layer->DataControl().GetBufferData(DATA_READY));
    state.counters["tiles"] = ready ? ready->tiles.GetSize() : 0;
    state.counters["blocks"] = static_cast<double>(blocks);
    Bench::Drop(layer);
}
BENCHMARK(BM_Req_Reattach40)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
