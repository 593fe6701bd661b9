// The POI mark layer's request of one dense view (2,000 labels from the
// label engine's memory, layout, swap) beside the layout alone on the same
// set; and the fades of 2,000 label keys per frame beside a plain hash-map
// update of as many values.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vpoimarklayer/PoiMarkLayer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"

#include "support/icon_style.h"

using _tavmo_framework::CPoiMarkLayer;
using _tavmo_framework::CPOIData;

namespace {

constexpr int kView = 1024;
constexpr int kKeys = 2000;

// The label engine's answer from memory.
class MemoryLabels : public IVMapDataengineInterface {
public:
    _tavmo_framework::CZVDBEntiySet* GetLable(EZVDEQueryType, unsigned short, tagQuadrangle*, EZVDELabelType,
                                              CVBundle*) override {
        return set;
    }
    _tavmo_framework::CZVDBEntiySet* set = nullptr;
};

struct View {
    View() {
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kView, kView);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, 0.0f, 0.0f, 1.0f, false);
        void* out = nullptr;
        IVBasemappoiFactory::CreateInstance(CVString(CPoiMarkLayer::kInterfaceId), &out);
        layer = dynamic_cast<CPoiMarkLayer*>(static_cast<CBaseLayer*>(out));
        if (!layer) return;
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&style);
        layer->SetDataEngine(static_cast<IVMapDataengineInterface*>(&labels));
        std::ifstream in(std::string(POI_LAYOUT_DIR) + "/view.bin", std::ios::binary);
        const std::string unit((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        _tavmo_framework::CZVMDPBContex ctx;
        ctx.SetBound(CVRect(0, 8192, 8192, 0));
        ok = !unit.empty() && entity.Read(ctx, unit.data(), static_cast<unsigned>(unit.size()), 4000, 0) > 0;
        entity.GetID().m_rcBound = CVRect(0, 8192, 8192, 0);
        ok = ok && set.Attach(&entity) && set.IsValid();
        labels.set = &set;
        double wx = 0.0, wy = 0.0;
        engine->m_camera->screen2World(kView / 2, kView / 2, wx, wy);
        status.level = 18.0f;
        status.centerX = 500.0 - wx;
        status.centerY = 400.0 - wy;
        status.screenRect = CVRect(0, 0, kView, kView);
        layer->SetDestMapStatus(status, 1);
    }
    ~View() {
        if (layer) layer->Release();
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_intervePOIManager.Clear();
        CPOIData::m_arrExtraLabel.RemoveAll();
    }
    benchsupport::IconStyle style{false};
    MemoryLabels labels;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    CPoiMarkLayer* layer = nullptr;
    _tavmo_framework::CZVDBEntiy entity;
    _tavmo_framework::CZVDBEntiySet set;
    CMapStatus status;
    bool ok = false;
};

void BM_PoiLayerReq_Ours(benchmark::State& state) {
    View view;
    if (!view.ok) {
        state.SkipWithError("no view tile");
        return;
    }
    view.layer->Req(view.status);  // the textures enter the group
    for (auto _ : state) {
        view.layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        benchmark::DoNotOptimize(view.layer->Req(view.status));
    }
}
BENCHMARK(BM_PoiLayerReq_Ours)->Unit(benchmark::kMillisecond);

void BM_PoiLayerReq_Peer(benchmark::State& state) {
    View view;
    if (!view.ok) {
        state.SkipWithError("no view tile");
        return;
    }
    view.layer->Req(view.status);
    auto* data = static_cast<CPOIData*>(view.layer->DataControl().GetBufferData(DATA_BUILDING));
    for (auto _ : state) {
        data->Release();
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_LoaderMask.m_nOffset = 256;
        CPOIData::m_intervePOIManager.Clear();
        data->SetData(nullptr, &CPOIData::m_intervePOIManager, &view.set, view.status, static_cast<EMAPSTYLE>(0),
                      ZVDE_LABEL_ALL, 1, 0, 1);
    }
    data->Release();
}
BENCHMARK(BM_PoiLayerReq_Peer)->Unit(benchmark::kMillisecond);

std::vector<std::u16string> Keys() {
    std::vector<std::u16string> keys;
    for (int i = 0; i < kKeys; ++i) {
        const std::string k = "poi_" + std::to_string(i * 7919) + "_textPos";
        keys.emplace_back(k.begin(), k.end());
    }
    return keys;
}

void BM_PoiFade_Ours(benchmark::State& state) {
    View view;
    if (!view.layer) {
        state.SkipWithError("no layer");
        return;
    }
    std::vector<CVString> keys;
    for (const std::u16string& k : Keys()) keys.emplace_back(reinterpret_cast<const unsigned short*>(k.c_str()));
    int running = 0;
    for (auto _ : state) {
        // One frame: the clock is read once, as the drawing does.
        const CPoiMarkLayer::FadeClock clock = view.layer->ReadFadeClock();
        for (const CVString& k : keys) {
            float alpha = 0.0f;
            running |= view.layer->RunAlphaAnimation(view.layer->m_mapPoiAlpha, k, alpha, 1, clock);
        }
    }
    benchmark::DoNotOptimize(running);
}
BENCHMARK(BM_PoiFade_Ours)->Unit(benchmark::kMicrosecond);

void BM_PoiFade_Peer(benchmark::State& state) {
    const std::vector<std::u16string> keys = Keys();
    std::unordered_map<std::u16string, float> alpha;
    for (auto _ : state) {
        for (const std::u16string& k : keys) {
            float& a = alpha[k];
            a = std::min(1.0f, a + 0.05f);
        }
    }
    benchmark::DoNotOptimize(alpha.size());
}
BENCHMARK(BM_PoiFade_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
