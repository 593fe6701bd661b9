// Picking and projection of a map controller on a 256 x 256 GL surface:
// a multi-layer pick over 50 layers with a scripted hit beside calling their
// hit tests directly; 10^5 GeoPointToScrpt beside world2Screen on the same
// camera; GetProjectionPt on routes of 1 k to 100 k points beside a plain
// scan for the nearest vertex and foot.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "map_frame_world.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "vi/com/render/render_camera.h"

using namespace _tavmo_vi;

namespace {

using namespace benchframe;

class HitLayer : public TrivialLayer {
public:
    int GetNearlyObjID(CVBundle& result, CVPoint&, unsigned int) override {
        result = hit;
        return 1;
    }
    using CBaseLayer::GetNearlyObjID;
    CVBundle hit;
};

std::vector<HitLayer*> AddHitLayers(CVMapControl* c, int n) {
    std::vector<HitLayer*> layers;
    for (int i = 0; i < n; ++i) {
        auto* l = VNew<HitLayer>(1, __FILE__, __LINE__);
        l->AddRef();
        CVArray<CVBundle> set;
        CVBundle candidate;
        candidate.SetInt(CVString("dis"), 100 - i);
        candidate.SetInt(CVString("ty"), 1);
        set.Add(candidate);
        l->hit.SetBundleArray(CVString("dataset"), set);
        c->AddLayerReq(l, CVString("streetlayer"), 0);
        l->SetTag(CVString("streetlayer"));
        layers.push_back(l);
    }
    return layers;
}

void BM_Pick_Ours(benchmark::State& state) {
    Setup& w = World();
    if (!w.ok) return state.SkipWithError("no GL surface or controller");
    std::vector<HitLayer*> layers = AddHitLayers(w.control, 50);
    CVPoint p(128, 128);
    for (auto _ : state) {
        CVBundle result;
        benchmark::DoNotOptimize(w.control->GetNearlyObjID(~0ul, p, result, 0));
    }
    for (HitLayer* l : layers) w.control->RemoveLayerInternal(reinterpret_cast<unsigned long>(l));
}

void BM_Pick_Peer(benchmark::State& state) {
    Setup& w = World();
    if (!w.ok) return state.SkipWithError("no GL surface or controller");
    std::vector<HitLayer*> layers = AddHitLayers(w.control, 50);
    CVPoint p(128, 128);
    for (auto _ : state) {
        CVBundle result, b;
        for (HitLayer* l : layers) {
            b.Clear();
            if (l->GetNearlyObjID(b, p, 0)) result = b;
        }
        benchmark::DoNotOptimize(result);
    }
    for (HitLayer* l : layers) w.control->RemoveLayerInternal(reinterpret_cast<unsigned long>(l));
}

constexpr int kPoints = 100000;

void BM_GeoToScreen_Ours(benchmark::State& state) {
    Setup& w = World();
    if (!w.ok) return state.SkipWithError("no GL surface or controller");
    for (auto _ : state) {
        _VDPoint out{0, 0};
        for (int i = 0; i < kPoints; ++i)
            benchmark::DoNotOptimize(w.control->GeoPointToScrpt(_VDPoint{i % 300 * 1.0, i % 200 * 1.0}, out));
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_GeoToScreen_Peer(benchmark::State& state) {
    Setup& w = World();
    if (!w.ok) return state.SkipWithError("no GL surface or controller");
    std::shared_ptr<RenderCamera> cam = w.control->GetCurrentCamera();
    for (auto _ : state) {
        const CMapStatus s = w.control->GetMapStatus(0);
        float sx = 0, sy = 0;
        for (int i = 0; i < kPoints; ++i)
            benchmark::DoNotOptimize(cam->world2Screen(static_cast<float>(i % 300 - s.centerX),
                                                       static_cast<float>(i % 200 - s.centerY), 0.0f, sx, sy));
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

CVBundle Route(int n) {
    CVArray<double> path;
    for (int i = 0; i < n; ++i) {
        path.Add(i * 10.0);
        path.Add(std::sin(i * 0.01) * 500.0);
    }
    CVBundle step;
    step.SetDoubleArray(CVString("path"), path);
    CVArray<CVBundle> steps;
    steps.Add(step);
    CVBundle b;
    b.SetBundleArray(CVString("steps"), steps);
    b.SetInt(CVString("path_type"), 1);
    CVArray<double> pt;
    pt.Add(n * 5.0 + 3.0);
    pt.Add(40.0);
    b.SetDoubleArray(CVString("pt"), pt);
    return b;
}

void BM_Snap_Ours(benchmark::State& state) {
    Setup& w = World();
    if (!w.ok) return state.SkipWithError("no GL surface or controller");
    CVBundle b = Route(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        _VDPoint out{0, 0};
        benchmark::DoNotOptimize(w.control->GetProjectionPt(b, out));
    }
}

// Nearest vertex and the nearest foot by a scan over every segment.
void BM_Snap_Scan(benchmark::State& state) {
    CVBundle b = Route(static_cast<int>(state.range(0)));
    const CVArray<double>& path = *(*b.GetBundleArray(CVString("steps")))[0].GetDoubleArray(CVString("path"));
    const CVArray<double>& pt = *b.GetDoubleArray(CVString("pt"));
    for (auto _ : state) {
        const double qx = pt[0], qy = pt[1];
        double best = 1e300, fx = 0, fy = 0;
        int idx = -1;
        for (int k = 0; k + 3 < path.GetSize(); k += 2) {
            const double ax = path[k], ay = path[k + 1], dx = path[k + 2] - ax, dy = path[k + 3] - ay;
            const double t = std::fmax(0.0, std::fmin(1.0, ((qx - ax) * dx + (qy - ay) * dy) / (dx * dx + dy * dy)));
            const double x = ax + t * dx, y = ay + t * dy;
            const double d = (x - qx) * (x - qx) + (y - qy) * (y - qy);
            if (d <= best) {
                best = d;
                fx = x;
                fy = y;
                idx = k / 2;
            }
        }
        benchmark::DoNotOptimize(fx);
        benchmark::DoNotOptimize(fy);
        benchmark::DoNotOptimize(idx);
    }
}

BENCHMARK(BM_Pick_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pick_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeoToScreen_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeoToScreen_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snap_Ours)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Snap_Scan)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
