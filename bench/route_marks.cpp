// Road names along an extension layer's route: the mask step of 30 names.
// Rows:
//   BM_RouteMarks_Ours  the step at an unchanged level and screen: each name
//                       finds the previous buffer's layout and keeps it
//   BM_RouteMarks_Peer  the same names laid out afresh every step
// Both clear the shared label masker first, as the POI layer's step does, and
// report the share of names placed and the 99th percentile of a step (ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "app/map/basemap/extension/RouteMarkData.h"
#include "app/map/basemap/vpoimarklayer/ArcMark.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/routemarks/name_style.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"

using namespace _tavmo_framework;

namespace {

constexpr int kView = 1024;
constexpr int kNames = 30;

// 30 east-west roads across the view, a point every 40 map units.
CVBundle Names() {
    std::string s = "{\"labelset\":[";
    for (int i = 0; i < kNames; ++i) {
        const int y = -464 + 32 * i;
        s += std::string(i ? "," : "") + "{\"tx\":\"Road " + std::to_string(i) + "\",\"path\":[0,0,0,0,0,-400," +
             std::to_string(y);
        for (int k = 0; k < 20; ++k) s += ",40," + std::to_string(k % 2 ? 2 : -2);
        s += "]}";
    }
    CVBundle b;
    b.SetString(CVString("render_json"), CVString((s + "]}").c_str()));
    return b;
}

struct World {
    World() {
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kView, kView);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, 0.0f, 0.0f, 1.0f, false);
        layer = _tavmo_vi::VNew<poitest::GroupLayer>(1, __FILE__, __LINE__);
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&style);
        status.level = 18.0f;
        status.screenRect = CVRect(0, 0, kView, kView);
        for (CRouteMarkData& d : data) d.Init(layer, &source);
        CVBundle names = Names();
        data[0].SetData(names, status);
        data[0].CalculateGeoElement(status);
        Clear();
        data[0].CalculateArcMask(nullptr, status);
    }
    ~World() {
        for (CRouteMarkData& d : data) d.Release();
        _tavmo_vi::VDelete(layer);
    }
    static void Clear() {
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_arrExtraLabel.RemoveAll();
    }
    routemarktest::NameStyle style;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    poitest::GroupLayer* layer = nullptr;
    CRouteMarkSource source;
    CRouteMarkData data[2];
    CMapStatus status;
};

double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q / 100.0 * static_cast<double>(v.size())))];
}

void Run(benchmark::State& state, bool reuse) {
    World w;
    std::vector<double> ms;
    int placed = 0, reused = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        World::Clear();
        w.data[1].Release();
        w.data[1].CalculateGeoElement(w.status);
        w.data[1].CalculateArcMask(reuse ? &w.data[0] : nullptr, w.status);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        placed = w.data[1].ArcMarkCount();
        reused = w.data[1].ReusedLayouts();
    }
    state.counters["placed"] = placed;
    state.counters["reused"] = reused;
    state.counters["p99_ms"] = Quantile(ms, 99);
}

void BM_RouteMarks_Ours(benchmark::State& state) { Run(state, true); }
void BM_RouteMarks_Peer(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_RouteMarks_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteMarks_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
