// The world of the map-frame benchmarks: a controller on a GL surface with
// trivial layers, and the frame-time counters they report.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "app/map/basemap/vmap/VMapControl.h"
#include "host/GlSurface.h"
#include "support/mapfakes/mapfakes.h"
#include "vi/com/render/render_engine.h"

namespace benchframe {
using namespace _tavmo_vi;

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

}  // namespace benchframe
