// The layer-request pass of a map controller over 50 shown layers beside a
// plain loop that posts the same 50 requests onto the map run loop; each
// iteration waits until the run loop has run every request.
#include <benchmark/benchmark.h>

#include <future>
#include <vector>

#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "host/GlSurface.h"
#include "support/mapfakes/mapfakes.h"
#include "vi/com/render/render_engine.h"

using namespace _tavmo_vi;

namespace {

class CountingLayer : public CBaseLayer {
public:
    int Req(CMapStatus&) override {
        ++reqs;
        return 0;
    }
    using CBaseLayer::Req;
    void Draw(CMapStatus&, DRAW_TYPE) override {}
    void SetFocus(unsigned int, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle&, CVPoint&, unsigned int) override { return 0; }
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override {}
    long reqs = 0;
};

struct Setup {
    host::GlSurface surface;
    CVMapControl* control = nullptr;
    std::vector<CBaseLayer*> layers;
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
        w->control->Draw();
        auto own = w->control->LayerListSnapshot();
        for (int i = 0; i < own.GetSize(); ++i) own[i]->Show(0);
        for (int i = 0; i < 50; ++i) {
            auto* l = VNew<CountingLayer>(1, __FILE__, __LINE__);
            l->AddRef();
            w->control->AddLayerReq(l, CVString(""), 0);
            w->layers.push_back(l);
        }
        w->ok = w->control->GetRenderEngine() != nullptr && CVMapSchedule::GetInstance()->RunLoopQueue();
        return w;
    }();
    return *s;
}

void Drain() {
    std::promise<void> done;
    CVMapSchedule::GetInstance()->RunLoopQueue()->Async([&] { done.set_value(); }, "bench");
    done.get_future().wait();
}

void BM_LayerRequests_Ours(benchmark::State& state) {
    Setup& w = World();
    if (!w.ok) {
        state.SkipWithError("no GL surface, controller or run loop");
        return;
    }
    for (auto _ : state) {
        w.control->InvokeLayersReq(1);
        Drain();
    }
    state.SetItemsProcessed(state.iterations() * 50);
}

// The same requests posted by a bare loop.
void BM_LayerRequests_Peer(benchmark::State& state) {
    Setup& w = World();
    if (!w.ok) {
        state.SkipWithError("no GL surface, controller or run loop");
        return;
    }
    CVRunLoopQueue* q = CVMapSchedule::GetInstance()->RunLoopQueue();
    CVMapControl* c = w.control;
    for (auto _ : state) {
        for (CBaseLayer* l : w.layers)
            q->Async(
                [c, l] {
                    CMapStatus copy = c->GetReqStatus();
                    l->CBaseLayer::Req(copy, 0);
                },
                "mapcontrolreq");
        Drain();
    }
    state.SetItemsProcessed(state.iterations() * 50);
}

BENCHMARK(BM_LayerRequests_Ours)->Arg(50)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerRequests_Peer)->Arg(50)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
