// A map controller's frame on llvmpipe with 32 trivial layers during a 1 s
// animated zoom (a new one started whenever the last ended) beside the same
// frames of a still view; the clock is frozen and moved 16 ms a frame.
// Counters: p50 and p99 of the frame time (ms) and the CVMem blocks the run
// left behind.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "map_frame_world.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "host/GlSurface.h"
#include "support/mapfakes/mapfakes.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_vi;

namespace {

using namespace benchframe;


template <class Frame>
void Run(benchmark::State& state, Frame frame) {
    Setup& w = World();
    if (!w.ok) {
        state.SkipWithError("no GL surface or controller");
        return;
    }
    CVTestClock::Freeze();
    const std::vector<unsigned long> ids = AddLayers(w.control, 32);
    for (int i = 0; i < 20; ++i) frame(w.control);
    const long live = CVMem::LiveBlocks();
    std::vector<double> ms;
    ms.reserve(2000);
    for (auto _ : state) {
        CVTestClock::Advance(16);
        const auto t0 = std::chrono::steady_clock::now();
        frame(w.control);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    const long grown = CVMem::LiveBlocks() - live;
    for (unsigned long id : ids) w.control->RemoveLayerInternal(id);
    CVTestClock::Reset();
    Report(state, ms, grown);
}

CMapStatus View(float level) {
    CMapStatus s;
    s.centerX = 1.2e7;
    s.centerY = 4.0e6;
    s.level = level;
    s.screenRect = CVRect(0, 0, 256, 256);
    return s;
}

void BM_AnimatedFrame_Ours(benchmark::State& state) {
    Run(state, [](CVMapControl* c) {
        static bool in = false;
        if (!c->IsAnimationRunning()) {
            in = !in;
            CMapStatus s = View(in ? 16.0f : 15.0f);
            c->SetMapStatus(s, 1, 1000, 0);
        }
        benchmark::DoNotOptimize(c->Draw());
    });
}

// The same frames of a view that does not move.
void BM_AnimatedFrame_Peer(benchmark::State& state) {
    Run(state, [](CVMapControl* c) {
        static bool set = false;
        if (!set) {
            CMapStatus s = View(15.0f);
            c->SetMapStatus(s, 0, 0, 0);
            set = true;
        }
        benchmark::DoNotOptimize(c->Draw());
    });
}

BENCHMARK(BM_AnimatedFrame_Ours)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimatedFrame_Peer)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
