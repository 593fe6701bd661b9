// The overlay layer's item list and copies. Rows:
//   BM_AddMarkers_Ours / _Peer   5,000 markers added one by one (random
//                                z_index) beside appending each to a list
//                                and sorting the whole list stably after
//                                every add, as a plain sort-on-add does
//   BM_ReqCopy_Ours / _Peer      a request's copies of 5,000 mixed items
//                                (markers, dots, five-point polylines)
//                                beside a std::vector copy of plain records
//                                of the same fields
//   BM_LongLine_Ours / _Peer     the copy of a 50,000-point polyline for a
//                                view panned along it beside thinning all
//                                its points with smooth_dp
// Budgets: adding at least 20x faster than sort-on-add; the request copy
// within 3x of the plain records; the long line at least 5x faster than
// thinning it whole.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/overlay/SDKLayer.h"
#include "vi/vos/VGeoAlgo.h"

using namespace _tavmo_framework;

namespace {

constexpr int kItems = 5000;

const CVString B(const std::string& s) { return CVString(s.c_str()); }

std::vector<CVBundle> Markers() {
    std::mt19937 rng(3);
    std::vector<CVBundle> out;
    for (int i = 0; i < kItems; ++i) {
        CVBundle b;
        b.SetInt(B("type"), kOverlayMarker);
        b.SetString(B("id"), B("m" + std::to_string(i)));
        b.SetInt(B("z_index"), static_cast<int>(rng() % 50));
        b.SetInt(B("visibility"), 1);
        out.push_back(b);
    }
    return out;
}

void BM_AddMarkers_Ours(benchmark::State& state) {
    const std::vector<CVBundle> items = Markers();
    CMapStatus status;
    for (auto _ : state) {
        CSDKLayer* layer = _tavmo_vi::VNew<CSDKLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        for (const CVBundle& b : items) layer->AddOneItem(b, status);
        state.PauseTiming();
        layer->Release();
        state.ResumeTiming();
    }
}

void BM_AddMarkers_Peer(benchmark::State& state) {
    const std::vector<CVBundle> items = Markers();
    CMapStatus status;
    for (auto _ : state) {
        std::vector<CSDKLayerDataModelBase*> list;
        for (const CVBundle& b : items) {
            CSDKLayerDataModelBase* m = CSDKLayer::GenerateItemInstance(kOverlayMarker);
            m->InitFromBundle(b, status);
            list.push_back(m);
            std::stable_sort(list.begin(), list.end(), [](const CSDKLayerDataModelBase* a,
                                                          const CSDKLayerDataModelBase* c) {
                return a->z_index < c->z_index;
            });
        }
        state.PauseTiming();
        for (auto* m : list) _tavmo_vi::VDelete(m);
        state.ResumeTiming();
    }
}

std::vector<CVBundle> Mixed() {
    std::vector<CVBundle> out;
    for (int i = 0; i < kItems; ++i) {
        CVBundle b;
        const int kind = i % 3;
        b.SetInt(B("type"), kind == 0 ? kOverlayMarker : kind == 1 ? kOverlayDot : kOverlayPolyline);
        b.SetString(B("id"), B("i" + std::to_string(i)));
        b.SetInt(B("z_index"), i % 7);
        b.SetDouble(B("location_x"), 1000.0 * i);
        b.SetInt(B("radius"), 20);
        if (kind == 2) {
            CVArray<double> xs, ys;
            for (int k = 0; k < 5; ++k) {
                xs.Add(1000.0 * i + 10 * k);
                ys.Add(k % 2);
            }
            b.SetDoubleArray(B("x_array"), xs);
            b.SetDoubleArray(B("y_array"), ys);
        }
        out.push_back(b);
    }
    return out;
}

void BM_ReqCopy_Ours(benchmark::State& state) {
    CSDKLayer* layer = _tavmo_vi::VNew<CSDKLayer>(1, __FILE__, __LINE__);
    layer->AddRef();
    CMapStatus status;
    status.level = 16;
    for (const CVBundle& b : Mixed()) layer->AddOneItem(b, status);
    for (auto _ : state) {
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        benchmark::DoNotOptimize(layer->Req(status));
    }
    layer->Release();
}

// The same fields as plain records: the id, the place and the geometry.
struct PlainItem {
    std::string id;
    double x, y;
    int type, z;
    std::vector<float> points;
};

void BM_ReqCopy_Peer(benchmark::State& state) {
    std::vector<PlainItem> items;
    for (int i = 0; i < kItems; ++i) {
        PlainItem p{"i" + std::to_string(i), 1000.0 * i, 0, i % 3, i % 7, {}};
        p.points.assign(i % 3 == 1 ? 3 * 722 + 3 * 361 : i % 3 == 2 ? 3 * 5 * 3 : 0, 1.f);
        items.push_back(p);
    }
    for (auto _ : state) {
        std::vector<PlainItem> copy = items;
        benchmark::DoNotOptimize(copy.data());
    }
}

constexpr int kLongPoints = 50000;

CVBundle LongLine() {
    CVBundle b;
    b.SetInt(B("type"), kOverlayPolyline);
    b.SetString(B("id"), B("long"));
    b.SetInt(B("isThined"), 1);
    CVArray<double> xs, ys;
    for (int i = 0; i < kLongPoints; ++i) {
        xs.Add(i * 20.0);
        ys.Add((i % 5) * 3.0);
    }
    b.SetDoubleArray(B("x_array"), xs);
    b.SetDoubleArray(B("y_array"), ys);
    return b;
}

void BM_LongLine_Ours(benchmark::State& state) {
    CMapStatus status;
    CSDKLayerDataModelBase* master = CSDKLayer::GenerateItemInstance(kOverlayPolyline);
    master->InitFromBundle(LongLine(), status);
    status.level = 17;
    int x = 100000;
    for (auto _ : state) {
        // A 1,000-unit wide view panned along the line.
        x = (x + 700) % (kLongPoints * 20 - 2000);
        status.geoBound[0] = CVPoint(x, 500);
        status.geoBound[1] = CVPoint(x + 1000, 500);
        status.geoBound[2] = CVPoint(x + 1000, -500);
        status.geoBound[3] = CVPoint(x, -500);
        CSDKLayerDataModelBase* copy = CSDKLayer::GenerateItemInstance(kOverlayPolyline);
        copy->Copy(master, status);
        benchmark::DoNotOptimize(static_cast<CSDKLayerDataModelPolyline*>(copy)->draw_points.GetSize());
        _tavmo_vi::VDelete(copy);
    }
    _tavmo_vi::VDelete(master);
}

void BM_LongLine_Peer(benchmark::State& state) {
    CVArray<_VPoint> in, out;
    for (int i = 0; i < kLongPoints; ++i) in.Add(_VPoint{i * 2000, (i % 5) * 300});
    for (auto _ : state) {
        benchmark::DoNotOptimize(smooth_dp(in, out, 17));
    }
}

}  // namespace

BENCHMARK(BM_AddMarkers_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddMarkers_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReqCopy_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReqCopy_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongLine_Ours);
BENCHMARK(BM_LongLine_Peer);
