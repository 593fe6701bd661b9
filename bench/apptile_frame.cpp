// The app tile layers' frames at 1080 x 1920, level 18 (about 45 tiles of
// 256 pixels). Rows:
//   BM_TileFrame_Layer       the "sdktile" layer's Draw on the GL engine to glFinish
//   BM_TileFrame_Bare        a bare CTextureRenderer::Draw loop over the same
//                            textures, quads and matrices (the floor)
//   BM_TileFrame_CountingCpu the layer's Draw on the counting engine (CPU only)
//   BM_TileReq_Pan           Req after a one-column pan east, each time; the
//                            records built per Req (one column) are reported
//   BM_HeatFrame_Fetch       a heat-map frame fetching every tile (textures
//                            dropped before each frame), GL to glFinish
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/apptile/SDKTileLayer.h"
#include "app/map/basemap/vmap/apptile/ZVDSTTile.h"
#include "app/map/basemap/vmap/heatmap/SDKHeatMapLayer.h"
#include "host/GlSurface.h"
#include "support/counting_render.h"
#include "support/gl_program.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr int kW = 1080;
constexpr int kH = 1920;

void* Solid(size_t bytes, unsigned char v) {
    void* block = _tavmo_vi::CVMem::Allocate(bytes, __FILE__, __LINE__);
    if (block) std::memset(block, v, bytes);
    return block;
}

int TileAnswer(CVBundle& request, unsigned long, void*&) {
    if (request.GetInt(CVString("isSync")) != 1) return 0;
    const int x = request.GetInt(CVString("x")), y = request.GetInt(CVString("y"));
    request.SetHandle(CVString("imagedata"), Solid(kSDKTileBlockBytes, (x + y) % 2 ? 0x80 : 0x40));
    request.SetLong(CVString("imagedata_len"), kSDKTileBlockBytes);
    return 1;
}

int HeatAnswer(CVBundle& request, unsigned long, void*&) {
    request.SetHandle(CVString("image_data"), Solid(kSDKTileBlockBytes, 0x60));
    request.SetInt(CVString("image_width"), 256);
    request.SetInt(CVString("image_height"), 256);
    request.SetLong(CVString("image_data_len"), kSDKTileBlockBytes);
    return 1;
}

CMapStatus View(double cx) {
    CMapStatus s;
    s.centerX = cx;
    s.centerY = 0.0;
    s.level = 18.0f;
    s.screenRect = CVRect(0, 0, kW, kH);
    const int l = static_cast<int>(cx) - kW / 2, r = static_cast<int>(cx) + kW / 2;
    s.geoBound[0] = CVPoint(l, -kH / 2);
    s.geoBound[1] = CVPoint(l, kH / 2);
    s.geoBound[2] = CVPoint(r, kH / 2);
    s.geoBound[3] = CVPoint(r, -kH / 2);
    return s;
}

// A layer of factory on engine, with its renderers.
template <class L>
L* MakeLayer(VHRESULT (*factory)(const CVString&, void**), const char* iid,
             const std::shared_ptr<_tavmo_vi::RenderEngine>& engine) {
    void* out = nullptr;
    if (factory(CVString(iid), &out) != _tavmo_vi::V_S_OK) return nullptr;
    auto* layer = static_cast<L*>(static_cast<CBaseLayer*>(out));
    layer->SetRenderEngine(engine);
    auto textures = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
    textures->Init(engine);
    layer->SetRenderers(nullptr, textures);
    layer->SetDataUpdataType(EXTENSION_UPDATE_ON_CHANGE, 0);
    layer->Show(1);
    return layer;
}

CSDKTileLayer* TileLayer(const std::shared_ptr<_tavmo_vi::RenderEngine>& engine, CMapStatus& status) {
    auto* layer = MakeLayer<CSDKTileLayer>(&IVSDKTileLayerFactory::CreateInstance, CSDKTileLayer::kInterfaceId, engine);
    if (!layer) return nullptr;
    layer->SetDataCallBackFunc(&TileAnswer);
    CVBundle init;
    init.SetInt(CVString("datasource"), 0);
    layer->InitSDKTileDataEngine(init);
    CVBundle p;
    p.SetInt(CVString("minlevel"), 3);
    p.SetInt(CVString("maxlevel"), 21);
    p.SetInt(CVString("rectl"), -(1 << 24));
    p.SetInt(CVString("rectt"), 1 << 24);
    p.SetInt(CVString("rectr"), 1 << 24);
    p.SetInt(CVString("rectb"), -(1 << 24));
    layer->UpdateSDKTilePara(p);
    layer->Req(status);
    layer->Draw(status, static_cast<DRAW_TYPE>(0));  // takes the tiles in, makes the textures
    return layer;
}

struct Gl {
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    Gl() {
        std::string why;
        if (!surface.Create(kW, kH, &why)) {
            std::fprintf(stderr, "GL surface: %s\n", why.c_str());
            return;
        }
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kW, kH);
        if (engine) engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kW, kH, 0.0f, 0.0f, 1.0f, false);
    }
};

Gl& TheGl() {
    static Gl* g = new Gl();
    return *g;
}

template <class F>
void GpuFrames(benchmark::State& state, Gl& g, F&& draw) {
    benchgl::TimedFrames(state, *g.engine->getRender(), draw, 0xFFFFFFFFu);
}

void BM_TileFrame_Layer(benchmark::State& state) {
    Gl& g = TheGl();
    if (!g.engine) return state.SkipWithError("no GL");
    CMapStatus s = View(128.0);
    CSDKTileLayer* layer = TileLayer(g.engine, s);
    GpuFrames(state, g, [&] { layer->Draw(s, static_cast<DRAW_TYPE>(0)); });
    layer->Release();
}

void BM_TileFrame_Bare(benchmark::State& state) {
    Gl& g = TheGl();
    if (!g.engine) return state.SkipWithError("no GL");
    CMapStatus s = View(128.0);
    CSDKTileLayer* layer = TileLayer(g.engine, s);
    struct Quad {
        std::shared_ptr<_tavmo_vi::RenderTexture> texture;
        float mvp[16];
    };
    std::vector<Quad> quads;
    auto* shown = static_cast<CSDKTileData*>(layer->DataControl().GetBufferData(DATA_SHOWN));
    for (int i = 0; shown && i < shown->m_tiles.GetSize(); ++i) {
        GridDrawLayerMan* r = shown->m_tiles[i];
        for (int o = 0; o < r->m_arrGridDrawObjs.GetSize(); ++o)
            for (int k = 0; k < r->m_arrGridDrawObjs[o]->m_arrImages.GetSize(); ++k) {
                ImageTextrueRes* e = layer->GetImageFromGroup(r->m_arrGridDrawObjs[o]->m_arrImages[k]->strKey);
                if (!e || !e->texture) continue;
                Quad q;
                q.texture = e->texture;
                _tavmo_vi::RenderMatrix m;
                m.setTranslatef(static_cast<float>(r->m_id.m_rcBound.left - s.centerX),
                                static_cast<float>(r->m_id.m_rcBound.bottom - s.centerY), 0.0f);
                g.engine->m_camera->getMVPMatrix(m, q.mvp);
                quads.push_back(q);
            }
    }
    auto renderer = layer->GetTextureRenderer();
    const _VPointF3 v[4] = {{0, 0, 0}, {0, 256, 0}, {256, 256, 0}, {256, 0, 0}};
    const _VPointF2 uv[4] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    GpuFrames(state, g, [&] {
        for (const Quad& q : quads) renderer->Draw(q.texture, v, uv, 4, 1.0f, 0, q.mvp);
    });
    state.counters["tiles"] = static_cast<double>(quads.size());
    layer->Release();
}

void BM_TileFrame_CountingCpu(benchmark::State& state) {
    auto engine = std::make_shared<benchsupport::CountingEngine>();
    engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kW, kH, 0.0f, 0.0f, 1.0f, false);
    CMapStatus s = View(128.0);
    CSDKTileLayer* layer = TileLayer(engine, s);
    for (auto _ : state) layer->Draw(s, static_cast<DRAW_TYPE>(0));
    layer->Release();
}

void BM_TileReq_Pan(benchmark::State& state) {
    auto engine = std::make_shared<benchsupport::CountingEngine>();
    double cx = 128.0;
    CMapStatus start = View(cx);
    CSDKTileLayer* layer = TileLayer(engine, start);
    const long built = layer->BuiltRecords();
    long reqs = 0;
    for (auto _ : state) {
        cx += 256.0;  // one column east
        CMapStatus s = View(cx);
        layer->Req(s);
        layer->Draw(s, static_cast<DRAW_TYPE>(0));
        ++reqs;
    }
    state.counters["built_per_req"] = reqs ? static_cast<double>(layer->BuiltRecords() - built) / reqs : 0.0;
    state.counters["tiles_per_view"] = static_cast<double>(built);
    layer->Release();
}

void BM_HeatFrame_Fetch(benchmark::State& state) {
    Gl& g = TheGl();
    if (!g.engine) return state.SkipWithError("no GL");
    auto* layer =
        MakeLayer<CSDKHeatMapLayer>(&IVSDKHeatMapLayerFactory::CreateInstance, CSDKHeatMapLayer::kInterfaceId, g.engine);
    layer->SetDataCallBackFunc(&HeatAnswer);
    CMapStatus s = View(128.0);
    layer->Req(s);
    GpuFrames(state, g, [&] {
        layer->ClearCache();
        layer->Draw(s, static_cast<DRAW_TYPE>(0));
    });
    state.counters["tiles"] = layer->TileCount();
    layer->Release();
}

}  // namespace

BENCHMARK(BM_TileFrame_Layer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TileFrame_Bare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TileFrame_CountingCpu)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TileReq_Pan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeatFrame_Fetch)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
