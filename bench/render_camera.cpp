// Camera projection throughput: world2Screen of 100,000 points, flat and tilted,
// and the batched integer form.
#include "vi/com/render/render_camera.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace _tavmo_vi;

namespace {

constexpr int kPoints = 100000;

std::vector<_VPointF3> makePoints() {
    std::vector<_VPointF3> points(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        points[i] = {static_cast<float>((i * 37) % 1200 - 600), static_cast<float>((i * 91) % 2000 - 1000),
                     static_cast<float>(i % 7)};
    }
    return points;
}

RenderCamera makeCamera(float tilt, float rotation) {
    RenderCamera cam(eProjectionOpenGL);
    cam.setCameraParams(_VPointF2{12.0f, -30.0f}, 1080, 1920, tilt, rotation, 1.0f, false);
    return cam;
}

void BM_World2Screen(benchmark::State& state) {
    const std::vector<_VPointF3> points = makePoints();
    const RenderCamera cam = makeCamera(static_cast<float>(-state.range(0)), 35.0f);
    for (auto _ : state) {
        int visible = 0;
        for (const _VPointF3& p : points) {
            float sx, sy;
            if (cam.world2Screen(p.x, p.y, p.z, sx, sy)) {
                ++visible;
                benchmark::DoNotOptimize(sx);
                benchmark::DoNotOptimize(sy);
            }
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_World2Screen)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_World2ScreenEx(benchmark::State& state) {
    const std::vector<_VPointF3> points = makePoints();
    std::vector<_VPoint> out(kPoints);
    const RenderCamera cam = makeCamera(-30.0f, 35.0f);
    const _VDPoint3 origin{0.0, 0.0, 0.0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(cam.world2ScreenEx(out.data(), points.data(), kPoints, origin));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_World2ScreenEx)->Unit(benchmark::kMillisecond);

}  // namespace
