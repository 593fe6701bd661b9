// Map-status animations: one Run step of a base-map tree and of a
// 100-segment navigation path (in its first and in its last segment) beside
// a hand-written lerp of the same six status fields (no allocation per step:
// operator new and CVMem counted); building the 100-segment tree.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "app/map/basemap/animation/ZMAnimation.h"
#include "app/map/basemap/animation/ZMAnimationFactory.h"
#include "app/map/basemap/animation/animation_test_map.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

#include "support/counting_new.h"

using namespace _tavmo_framework;

namespace {

constexpr unsigned kLong = 1000000000u;  // ms: the trees never end here

CMapStatus Status(double x, double y, float level, float rot, float tilt) {
    CMapStatus s;
    s.centerX = x;
    s.centerY = y;
    s.level = level;
    s.rotation = rot;
    s.overlooking = tilt;
    s.xOffset = 0;
    s.screenRect = CVRect(0, 0, 256, 256);
    return s;
}

std::unique_ptr<AnimationTestMap> Map() {
    auto map = std::make_unique<AnimationTestMap>(1);
    map->camera = std::make_shared<_tavmo_vi::RenderCamera>(_tavmo_vi::eProjectionOpenGL);
    map->camera->setCameraViewSize(256, 256);
    map->camera->setCameraParams(_VPointF2{0, 0}, 0.0f, 0.0f, 1.0f, false);
    return map;
}

CVBundle PathBundle(int points, const CVArray<double>& a) {
    CVBundle pos, trans, top;
    pos.SetInt(CVString("shapecount"), points);
    pos.SetDoubleArray(CVString("shapepoints"), a);
    trans.SetBundle(CVString("pos"), pos);
    top.SetBundle(CVString("transPosBundle"), trans);
    return top;
}

CVBundle Path(int points) {
    CVArray<double> a;
    for (int i = 1; i <= points; ++i) {
        a.Add(100.0 * i);
        a.Add(37.0 * (i % 7));
        a.Add(0.0);
    }
    return PathBundle(points, a);
}

// The first points a hair apart: their segments last 0 ms, so every step
// plays the last segment.
CVBundle HairPath(int points) {
    CVArray<double> a;
    for (int i = 1; i <= points; ++i) {
        a.Add(1e-4 * i);
        a.Add(0.0);
        a.Add(0.0);
    }
    return PathBundle(points, a);
}

void Steps(benchmark::State& state, ZMAnimation& anim) {
    CMapStatus out = Status(0, 0, 12, 0, 0);
    anim.Run(out);  // warm: first step allocates nothing either, but settles state
    const long blocks = CVMem::LiveBlocks();
    const long news = g_news.load();
    for (auto _ : state) {
        anim.Run(out);
        benchmark::DoNotOptimize(out.centerX);
    }
    if (CVMem::LiveBlocks() != blocks || g_news.load() != news) state.SkipWithError("allocated per step");
}

void BM_BaseMapStep_Ours(benchmark::State& state) {
    auto map = Map();
    CMapStatus a = Status(0, 0, 12, 0, 0), b = Status(50000, 20000, 16, 90, -30);
    b.xOffset = 10;
    ZMMapAnimation anim;
    anim.SetStartValue(a);
    anim.SetEndValue(b);
    anim.SetAnimationTime(kLong);
    if (!anim.Build(map.get())) {
        state.SkipWithError("no tree");
        return;
    }
    anim.Start();
    Steps(state, anim);
}
BENCHMARK(BM_BaseMapStep_Ours);

void NaviSteps(benchmark::State& state, CVBundle path) {
    auto map = Map();
    CMapStatus a = Status(0, 0, 12, 0, 0), b = Status(20000, 50, 16, 90, -30);
    ZMCarAnimation anim;
    anim.SetStartValue(a);
    anim.SetEndValue(b);
    anim.SetAnimationTime(kLong);
    anim.SetAnimationType(0x1111);
    anim.SetTransPosBundle(path);
    if (!anim.Build(map.get())) {
        state.SkipWithError("no tree");
        return;
    }
    anim.Start();
    Steps(state, anim);
}
void BM_NaviPathStep_Ours(benchmark::State& state) { NaviSteps(state, Path(99)); }
BENCHMARK(BM_NaviPathStep_Ours);

// The same six fields by hand, with the time read from the same clock.
void Lerp(benchmark::State& state) {
    const CMapStatus a = Status(0, 0, 12, 0, 0), b = Status(50000, 20000, 16, 90, -30);
    CMapStatus out = a;
    const long long start = V_GetTickCountLL();
    for (auto _ : state) {
        const float t = static_cast<float>(V_GetTickCountLL() - start) / static_cast<float>(kLong);
        const float e = 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);
        out.centerX = a.centerX + (b.centerX - a.centerX) * e;
        out.centerY = a.centerY + (b.centerY - a.centerY) * e;
        out.level = a.level + (b.level - a.level) * t;
        out.rotation = a.rotation + (b.rotation - a.rotation) * e;
        out.overlooking = a.overlooking + (b.overlooking - a.overlooking) * t;
        out.xOffset = a.xOffset + (b.xOffset - a.xOffset) * e;
        benchmark::DoNotOptimize(out.centerX);
        benchmark::DoNotOptimize(out.level);
    }
}
void BM_BaseMapStep_Peer(benchmark::State& state) { Lerp(state); }
BENCHMARK(BM_BaseMapStep_Peer);
void BM_NaviPathStep_Peer(benchmark::State& state) { Lerp(state); }
BENCHMARK(BM_NaviPathStep_Peer);

// The 100-segment path, played in its last segment (the steps before it
// passed the 99 others).
void BM_NaviPathLastSegmentStep_Ours(benchmark::State& state) { NaviSteps(state, HairPath(99)); }
BENCHMARK(BM_NaviPathLastSegmentStep_Ours);
void BM_NaviPathLastSegmentStep_Peer(benchmark::State& state) { Lerp(state); }
BENCHMARK(BM_NaviPathLastSegmentStep_Peer);

void BM_NaviPathBuild(benchmark::State& state) {
    auto map = Map();
    CMapStatus a = Status(0, 0, 12, 0, 0), b = Status(20000, 50, 16, 90, -30);
    CVBundle path = Path(99);
    for (auto _ : state) {
        std::unique_ptr<ZMAbstractAnimation> tree(
            ZMAnimationFactory::BuildAnimationByType(a, b, 0x1111, 1000, path, map.get()));
        benchmark::DoNotOptimize(tree.get());
    }
}
BENCHMARK(BM_NaviPathBuild)->Unit(benchmark::kMicrosecond);

}  // namespace
