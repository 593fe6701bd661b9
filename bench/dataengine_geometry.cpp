// Geometry utilities: in-place Douglas-Peucker thinning of a random-walk line
// (16-bit and float points) beside the base library's smooth_dp on the same
// points and tolerance (2 units; ours compares squares, so 4), and the
// quicksort of 16-byte records with a callback beside std::sort with the
// same callback. Point counts are 16-bit in the tile model: the lines hold
// 65,535 points, the most one array can.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "vi/vos/VGeoAlgo.h"

using namespace _tavmo_framework;

namespace {

constexpr int kTolerance = 2;

std::vector<_VPoint> RandomWalk(int n) {
    std::mt19937 rng(42);
    std::vector<_VPoint> pts(n);
    int x = 0, y = 0;
    for (int i = 0; i < n; ++i) {
        x += int(rng() % 7) - 2;  // drifts right so the line does not fold on itself
        y += int(rng() % 7) - 3;
        x = std::max(-32000, std::min(32000, x));
        y = std::max(-32000, std::min(32000, y));
        pts[i] = {x, y};
    }
    return pts;
}

void BM_DouglasShort_Ours(benchmark::State& state) {
    auto walk = RandomWalk(int(state.range(0)));
    std::vector<short> src;
    for (auto& p : walk) {
        src.push_back(short(p.x));
        src.push_back(short(p.y));
    }
    std::vector<short> work(src.size());
    CZVDBBuffer scratch;
    for (auto _ : state) {
        std::memcpy(work.data(), src.data(), src.size() * sizeof(short));
        unsigned bytes = unsigned(src.size() * sizeof(short));
        unsigned short count = static_cast<unsigned short>(walk.size());
        CZVMTDouglas::DouglasPeucker(work.data(), bytes, count, kTolerance * kTolerance, &scratch);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DouglasShort_Peer(benchmark::State& state) {
    auto walk = RandomWalk(int(state.range(0)));
    CVArray<_VPoint> in, out;
    for (auto& p : walk) in.Add(p);
    for (auto _ : state) {
        out.RemoveAll();
        benchmark::DoNotOptimize(smooth_dp(in, out, kTolerance));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DouglasFloat_Ours(benchmark::State& state) {
    auto walk = RandomWalk(int(state.range(0)));
    std::vector<float> src;
    for (auto& p : walk) {
        src.push_back(float(p.x) + 0.5f);
        src.push_back(float(p.y) + 0.5f);
    }
    std::vector<float> work(src.size());
    CZVDBBuffer scratch;
    for (auto _ : state) {
        std::memcpy(work.data(), src.data(), src.size() * sizeof(float));
        unsigned bytes = unsigned(src.size() * sizeof(float));
        unsigned short count = static_cast<unsigned short>(walk.size());
        CZVMTDouglas::DouglasPeucker(work.data(), bytes, count, kTolerance * kTolerance, &scratch);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DouglasFloat_Peer(benchmark::State& state) { BM_DouglasShort_Peer(state); }

struct Rec16 {
    int key;
    int pad[3];
};

int CompareRec(void const* a, void const* b, void const*) {
    int ka = static_cast<const Rec16*>(a)->key, kb = static_cast<const Rec16*>(b)->key;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

std::vector<Rec16> RandomRecs(int n) {
    std::mt19937 rng(9);
    std::vector<Rec16> v(n);
    for (auto& r : v) r = {int(rng()), {0, 0, 0}};
    return v;
}

void BM_QSort_Ours(benchmark::State& state) {
    auto src = RandomRecs(int(state.range(0)));
    std::vector<Rec16> work;
    CZVMTQSorter sorter;
    for (auto _ : state) {
        work = src;
        sorter.QSort(work.data(), unsigned(work.size()), sizeof(Rec16), nullptr, CompareRec);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_QSort_Peer(benchmark::State& state) {
    auto src = RandomRecs(int(state.range(0)));
    std::vector<Rec16> work;
    int (*volatile cmp)(void const*, void const*, void const*) = CompareRec;
    for (auto _ : state) {
        work = src;
        std::sort(work.begin(), work.end(), [cmp](const Rec16& a, const Rec16& b) { return cmp(&a, &b, nullptr) < 0; });
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_DouglasShort_Ours)->Arg(65535);
BENCHMARK(BM_DouglasShort_Peer)->Arg(65535);
BENCHMARK(BM_DouglasFloat_Ours)->Arg(65535);
BENCHMARK(BM_DouglasFloat_Peer)->Arg(65535);
BENCHMARK(BM_QSort_Ours)->Arg(10000);
BENCHMARK(BM_QSort_Peer)->Arg(10000);
