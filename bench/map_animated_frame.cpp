// A map controller's frame on llvmpipe with 32 trivial layers during a 1 s
// animated zoom (a new one started whenever the last ended) beside the same
// frames of a still view; the clock is frozen and moved 16 ms a frame.
// Counters: p50 and p99 of the frame time (ms) and the CVMem blocks the run
// left behind.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/map/basemap/vmap/VMapControl.h"
#include "host/GlSurface.h"
#include "support/mapfakes/mapfakes.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_vi;

namespace {

class TrivialLayer : public CBaseLayer {
public:
    void Draw(CMapStatus&, DRAW_TYPE) override { ++draws; }
    int Req(CMapStatus&) override { return 0; }
    using CBaseLayer::Req;
    void SetFocus(unsigned int, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle&, CVPoint&, unsigned int) override { return 0; }
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override {}
    long draws = 0;
};

struct Setup {
    host::GlSurface surface;
    CVMapControl* control = nullptr;
    bool ok = false;
};

Setup& World() {
    static Setup* s = [] {
        auto* w = new Setup();
        mapfakes::S().quiet = 1;
        mapfakes::Register();
        CVComServer::ComRegist(CVString(CVMapControl::kClassId), &IVMapbaseFactory::CreateInstance);
        if (!w->surface.Create(256, 256)) return w;
        void* out = nullptr;
        if (CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId), CVString(CVMapControl::kInterfaceId),
                                           &out) != V_S_OK)
            return w;
        w->control = static_cast<CVMapControl*>(static_cast<IVMapbaseInterface*>(out));
        CVBundle b;
        w->control->Init(b);
        w->control->InitRenderEngine(static_cast<eRender_Engine_Type>(0), nullptr, 256, 256);
        w->control->OnResume();
        w->control->Draw();  // the first frame only clears
        w->ok = w->control->GetRenderEngine() != nullptr;
        return w;
    }();
    return *s;
}

std::vector<unsigned long> AddLayers(CVMapControl* c, int n) {
    std::vector<unsigned long> ids;
    for (int i = 0; i < n; ++i) {
        auto* l = VNew<TrivialLayer>(1, __FILE__, __LINE__);
        l->AddRef();
        c->AddLayerReq(l, CVString(""), 0);
        c->AddLayerDraw(l, 0, CVString(""), 0);
        ids.push_back(reinterpret_cast<unsigned long>(l));
    }
    return ids;
}

void Report(benchmark::State& state, std::vector<double>& ms, long grown) {
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
    state.counters["cvmem_growth"] = static_cast<double>(grown);
    state.SetItemsProcessed(state.iterations());
}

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
