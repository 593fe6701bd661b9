// A map controller's frame on llvmpipe with 8, 32 and 128 trivial layers
// beside a bare loop over the same render and layers: beginFrame, each
// layer's before-draw, draw and after-draw, endFrame. Counters: p50 and p99
// of the frame time (ms) and the CVMem blocks the run left behind.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "map_frame_world.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "host/GlSurface.h"
#include "support/mapfakes/mapfakes.h"
#include "vi/com/render/render_engine.h"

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
    const std::vector<unsigned long> ids = AddLayers(w.control, static_cast<int>(state.range(0)));
    CVArray<DrawElement, DrawElement&> list = w.control->DrawListSnapshot();
    for (int i = 0; i < 20; ++i) frame(w.control, list);
    const long live = CVMem::LiveBlocks();
    std::vector<double> ms;
    ms.reserve(2000);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        frame(w.control, list);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    const long grown = CVMem::LiveBlocks() - live;
    for (unsigned long id : ids) w.control->RemoveLayerInternal(id);
    Report(state, ms, grown);
}

void BM_Frame_Ours(benchmark::State& state) {
    Run(state, [](CVMapControl* c, CVArray<DrawElement, DrawElement&>&) { benchmark::DoNotOptimize(c->Draw()); });
}

// The same render and draw list without the controller.
void BM_Frame_Peer(benchmark::State& state) {
    Run(state, [](CVMapControl* c, CVArray<DrawElement, DrawElement&>& list) {
        static CMapStatus status;
        std::shared_ptr<Render> render = c->GetRenderEngine()->getRender();
        if (render->beginFrame(eClearAll, 0xFFF0F2F5u, 1.0f, 0)) {
            for (int i = 0; i < list.GetSize(); ++i) {
                DrawElement& e = list[i];
                e.layer->DrawBefore();
                (e.layer->*e.draw)(status, static_cast<DRAW_TYPE>(e.type));
                e.layer->DrawAfter();
            }
            render->endFrame();
        }
    });
}

BENCHMARK(BM_Frame_Ours)->Arg(8)->Arg(32)->Arg(128)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame_Peer)->Arg(8)->Arg(32)->Arg(128)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
