// The car extension data's SetData of one reply: 200 points, 40 parking
// places (arc mode) and a line of 20,000 points at level 18.4, on a 512 x 512
// GL view with a collision control; beside a peer that parses the same "geo"
// texts with libcjson and simplifies the same line with smooth_dp at the
// level SetData uses. BM_CarExtSteady runs 1,000 replies and reports the
// growth of live blocks and of the texture group's counts (both 0 when flat).
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/map/basemap/layer/layer_support.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionData.h"
#include "support/gl_program.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/navilabel/memory_style.h"
#include "vi/vos/VGeoAlgo.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr int kSize = 512;
constexpr double kCx = 500000.0, kCy = 300000.0;

std::string Point(double x, double y) {
    return "{\"type\":1,\"parts\":[[" + std::to_string(static_cast<long long>(x * 100)) + "," +
           std::to_string(static_cast<long long>(y * 100)) + "]]}";
}

struct World {
    World() {
        engine = benchgl::OpenEngine(surface, kSize, kSize);
        if (!engine) return;
        for (int id : {300, 375, 370, 547, 558, 566, 1038, 1039, 900}) style.AddPoint(id, ("i" + std::to_string(id)).c_str());
        for (int id = 25; id <= 28; ++id) style.AddLabel(id, 900, 0, 0, 0, 2, 2, 2, 2);
        layer = VNEW(TestLayer);
        layer->AddRef();
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&style);
        layer->SetMapControl(&map);
        layer->SetTag(CVString("carpkg"));
        collision.SetShowRect(CVRect(0, 0, kSize, kSize));
        layer->SetCollisionControl(&collision, 3);
        CVArray<CVBundle> list;
        auto add = [&](const std::string& geo, int in, int ty, int nst, const CVBundle* pkg) {
            CVBundle b;
            b.SetString(CVString("geo"), CVString(geo.c_str()));
            b.SetInt(CVString("in"), in);
            b.SetInt(CVString("ty"), ty);
            b.SetInt(CVString("nst"), nst);
            b.SetInt(CVString("fst"), 370);
            if (pkg) b.SetBundle(CVString("pkgarcinfo"), *pkg);
            list.Add(b);
            geos.push_back(geo);
        };
        for (int i = 0; i < 200; ++i) add(Point(kCx + (i % 20) * 12 - 120, kCy + (i / 20) * 24 - 120), i, 4, 375, nullptr);
        for (int i = 0; i < 40; ++i) {
            CVBundle pkg;
            pkg.SetString(CVString("pkgarcname"), CVString(("P" + std::to_string(i)).c_str()));
            pkg.SetString(CVString("pkgarccost"), CVString("5"));
            pkg.SetString(CVString("pkgbusiness"), CVString("open"));
            pkg.SetInt(CVString("pkgbrandid"), 558);
            pkg.SetString(CVString("pkgarctag"), CVString(i % 2 ? "推荐" : "最近"));
            add(Point(kCx + (i % 8) * 50 - 200, kCy + (i / 8) * 60 - 150), 1000 + i, 1, i % 5 ? 300 : 547, &pkg);
        }
        std::string line = "{\"type\":2,\"parts\":[[";
        for (int i = 0; i < 20000; ++i) {
            if (i) line += ",";
            // A road's gentle bends: 4 km along x, 30 m either side.
            line += std::to_string(static_cast<long long>((kCx - 2000 + i * 0.2) * 100)) + "," +
                    std::to_string(static_cast<long long>((kCy + 30 * std::sin(i / 500.0)) * 100));
        }
        add(line + "]]}", 5000, 2, 1, nullptr);
        reply.SetBundleArray(CVString("dataset"), list);
        CComplexPt::JsonToComplexPt(CVString(geos.back().c_str()), linePts);
        status.centerX = kCx;
        status.centerY = kCy;
        status.level = 18.4f;
        status.screenRect = CVRect(0, 0, kSize, kSize);
        status.dpiScale = 2.0f;
        status.naviStatus.words[1] = 1;
        data.m_pOwnerLayer = layer;
    }
    ~World() {
        data.Release();
        if (layer) {
            layer->SetMapControl(nullptr);
            layer->Release();
        }
    }
    void Once() {
        data.Release();
        data.SetData(reply, status, {}, {}, 0);
    }
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    navilabel::MemoryStyle style;
    BareMapbase map;
    CollisionControl collision;
    TestLayer* layer = nullptr;
    CVBundle reply;
    std::vector<std::string> geos;
    CComplexPt linePts;
    CMapStatus status;
    CCarExtensionData data;
};

World& W() {
    static World* w = new World();
    return *w;
}

void BM_CarExtSetData_Ours(benchmark::State& state) {
    World& w = W();
    if (!w.engine) return state.SkipWithError("no GL");
    for (auto _ : state) w.Once();
    state.counters["arcs"] = static_cast<double>(w.data.Arcs().size());
}

void BM_CarExtSetData_Peer(benchmark::State& state) {
    World& w = W();
    if (!w.engine) return state.SkipWithError("no GL");
    for (auto _ : state) {
        for (const std::string& g : w.geos) {
            cJSON* j = cJSON_Parse(g.c_str());
            benchmark::DoNotOptimize(j);
            cJSON_Delete(j);
        }
        CComplexPt3D out;
        benchmark::DoNotOptimize(smooth_dp(w.linePts, CCarExtensionData::LineBuildLevel(18.4f, 20240), out, 0));
    }
}

void BM_CarExtSteady(benchmark::State& state) {
    World& w = W();
    if (!w.engine) return state.SkipWithError("no GL");
    w.Once();
    w.data.Release();
    w.layer->ReleaseImageRes();
    const long blocks = CVMem::LiveBlocks();
    auto counts = [&] {
        long n = 0;
        for (const char* k : {"i375", "i370", "i300", "i547", "i1038", "i1039"}) {
            ImageTextrueRes* e = w.layer->GetImageFromGroup(CVString(k));
            n += e ? e->refCount : 0;
        }
        return n;
    };
    const long refs = counts();
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i) w.Once();
    w.data.Release();
    w.layer->ReleaseImageRes();
    state.counters["block_growth"] = static_cast<double>(CVMem::LiveBlocks() - blocks);
    state.counters["ref_growth"] = static_cast<double>(counts() - refs);
}

}  // namespace

BENCHMARK(BM_CarExtSetData_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CarExtSetData_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CarExtSteady)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
