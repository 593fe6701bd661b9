// Animation core: easing through ZMEasingCurve against calling the easing
// function directly, and one frame step of a parallel group of six property
// animations against a hand-written loop over the same six eased values. The
// group step is run 1,000,000 times and counts the heap and CVMem allocations
// made while stepping (both must stay 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "app/map/basemap/animation/ZMEasingCurve.h"
#include "app/map/basemap/animation/ZMParallelAnimationGroup.h"
#include "app/map/basemap/animation/ZMPropertyAnimation.h"
#include "vi/vos/VMem.h"

namespace {
std::atomic<long> g_heapAllocs{0};
// Called through pointers so the replacement pair stays opaque to the compiler.
void* (*volatile g_malloc)(std::size_t) = std::malloc;
void (*volatile g_free)(void*) = std::free;
}  // namespace

// Counts every heap allocation of the program.
void* operator new(std::size_t size) {
    g_heapAllocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = g_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { g_free(p); }
void operator delete(void* p, std::size_t) noexcept { g_free(p); }

using namespace _tavmo_framework;
using _tavmo_vi::CVMem;

namespace {

constexpr int kSamples = 1000;

double direct(int type, double t) {
    switch (type) {
        case ZMEasingCurve::Linear: return easeNone(t);
        case ZMEasingCurve::OutCubic: return easeOutCubic(t);
        case ZMEasingCurve::OutExpo: return easeOutExpo(t);
        case ZMEasingCurve::OutElastic: return easeOutElastic(t, 1.0, 0.3);
        case ZMEasingCurve::OutBack: return easeOutBack(t, 1.70158);
        case ZMEasingCurve::OutBounce: return easeOutBounce(t, 1.0);
        default: return AccelerationDecelerationEase(t);
    }
}

ZMEasingCurve curveFor(int type) {
    if (type == ZMEasingCurve::Custom) {
        ZMEasingCurve c;
        c.setCustomType(AccelerationDecelerationEase);
        return c;
    }
    return ZMEasingCurve(static_cast<ZMEasingCurve::Type>(type));
}

void BM_Easing_Ours(benchmark::State& state) {
    const ZMEasingCurve curve = curveFor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kSamples; ++i) sum += curve.valueForProgress(i / double(kSamples));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_Easing_Peer(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kSamples; ++i) {
            double t = i / double(kSamples);
            benchmark::DoNotOptimize(t);
            sum += direct(type, t);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void EasingTypes(benchmark::internal::Benchmark* b) {
    for (int t : {ZMEasingCurve::Linear, ZMEasingCurve::OutCubic, ZMEasingCurve::OutExpo,
                  ZMEasingCurve::OutElastic, ZMEasingCurve::OutBack, ZMEasingCurve::OutBounce,
                  ZMEasingCurve::Custom}) {
        b->Arg(t);
    }
}

BENCHMARK(BM_Easing_Ours)->Apply(EasingTypes);
BENCHMARK(BM_Easing_Peer)->Apply(EasingTypes);

constexpr int kChildren = 6;
constexpr int kLength = 100000;
const ZMEasingCurve::Type kCurves[kChildren] = {ZMEasingCurve::Linear,   ZMEasingCurve::OutCubic,
                                                ZMEasingCurve::InOutQuad, ZMEasingCurve::OutExpo,
                                                ZMEasingCurve::OutBack,  ZMEasingCurve::OutBounce};

void BM_ParallelStep_Ours(benchmark::State& state) {
    ZMDataType targets[kChildren];
    auto* group = new ZMParallelAnimationGroup();
    for (int i = 0; i < kChildren; ++i) {
        auto* a = new ZMPropertyAnimation(&targets[i]);
        a->setStartValue(static_cast<float>(i));
        a->setEndValue(static_cast<float>(i + 10));
        a->setDuration(kLength);
        a->setEasingCurve(ZMEasingCurve(kCurves[i]));
        group->addAnimation(a);
    }
    group->start();
    const long heapBefore = g_heapAllocs.load();
    CVMem::SetFailAfter(2);  // the probe below is the first CVMem allocation only if stepping made none
    int t = 0;
    for (auto _ : state) {
        t = t + 1 == kLength ? 1 : t + 1;
        group->setCurrentTime(t);
        benchmark::DoNotOptimize(targets[0]);
    }
    const long heapAllocs = g_heapAllocs.load() - heapBefore;
    void* probe = CVMem::Allocate(16, __FILE__, __LINE__);
    CVMem::SetFailAfter(0);
    state.counters["heap_allocs"] = static_cast<double>(heapAllocs);
    state.counters["cvmem_allocs"] = probe ? 0 : 1;
    CVMem::Deallocate(probe);
    state.SetItemsProcessed(state.iterations());
    delete group;
}

void BM_ParallelStep_Peer(benchmark::State& state) {
    ZMEasingCurve curves[kChildren];
    for (int i = 0; i < kChildren; ++i) curves[i] = ZMEasingCurve(kCurves[i]);
    float values[kChildren];
    int t = 0;
    for (auto _ : state) {
        t = t + 1 == kLength ? 1 : t + 1;
        const double progress = t / double(kLength);
        for (int i = 0; i < kChildren; ++i) {
            const float from = static_cast<float>(i);
            values[i] = from + static_cast<float>(10.0 * curves[i].valueForProgress(progress));
        }
        benchmark::DoNotOptimize(values);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ParallelStep_Ours)->Arg(kChildren)->Iterations(1000000);
BENCHMARK(BM_ParallelStep_Peer)->Arg(kChildren)->Iterations(1000000);

}  // namespace
