// Frames of overlay markers and taps on them. Rows:
//   BM_MarkersGl_Ours/N / _Peer/N   N markers (1,000 and 5,000) sharing 10
//                                   images drawn by the overlay layer on the
//                                   GL engine (1024 x 1024, llvmpipe) to
//                                   glFinish, beside a bare
//                                   CTextureRenderer::Draw loop over the same
//                                   textures, quads and billboard matrices
//   BM_MarkersCpu_Ours/1000         the layer's own CPU time for a frame of
//                                   1,000 markers on the counting engine
//                                   (support/counting_render.h); counts heap
//                                   allocations per item
//   BM_Tap_Ours/5000                a tap that misses 5,000 markers (every
//                                   one tested)
// Budgets: the GL frame within 1.3x the bare loop; 1 ms of CPU a frame for
// 1,000 markers with no allocation per item; a tap over 5,000 markers 1 ms.
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/overlay/SDKLayer.h"
#include "host/GlSurface.h"
#include "support/counting_malloc.h"
#include "support/counting_render.h"
#include "support/gl_program.h"
#include "vi/com/render/texture_renderer.h"

using namespace _tavmo_framework;

namespace {

constexpr int kSide = 1024;
constexpr int kImages = 10;

const CVString Key(const std::string& s) { return CVString(s.c_str()); }

CMapStatus FrameStatus() {
    CMapStatus s;
    s.level = 18;
    s.screenRect = CVRect(0, 0, kSide, kSide);
    s.dpiScale = 1;
    return s;
}

// The marker i of n: spread over the screen, image i % 10 (16 x 16).
double MarkerX(int i) { return (i * 37) % 1000 - 500.0; }
double MarkerY(int i) { return (i * 91) % 1000 - 500.0; }

std::vector<std::vector<unsigned char>>& Pixels() {
    static std::vector<std::vector<unsigned char>> px(kImages, std::vector<unsigned char>(16 * 16 * 4, 0x80));
    return px;
}

CVBundle MarkerBundle(int i) {
    CVBundle b;
    b.SetInt(Key("type"), kOverlayMarker);
    b.SetString(Key("id"), Key("m" + std::to_string(i)));
    b.SetDouble(Key("location_x"), MarkerX(i));
    b.SetDouble(Key("location_y"), MarkerY(i));
    b.SetInt(Key("visibility"), 1);
    b.SetInt(Key("isClickable"), 1);
    b.SetFloat(Key("alpha"), 1.0f);
    b.SetFloat(Key("scaleX"), 1.0f);
    b.SetFloat(Key("scaleY"), 1.0f);
    b.SetFloat(Key("anchor_x"), 0.5f);
    b.SetFloat(Key("anchor_y"), 1.0f);
    CVBundle info;
    std::vector<unsigned char>& px = Pixels()[static_cast<size_t>(i % kImages)];
    info.SetHandle(Key("image_data"), px.data());
    info.SetLong(Key("image_data_len"), static_cast<long long>(px.size()));
    info.SetInt(Key("image_width"), 16);
    info.SetInt(Key("image_height"), 16);
    b.SetBundle(Key("image_info"), info);
    b.SetString(Key("image_hashcode"), Key("img" + std::to_string(i % kImages)));
    return b;
}

// A layer of n markers on engine, its copies shown after the first frame.
CSDKLayer* MarkerLayer(const std::shared_ptr<_tavmo_vi::RenderEngine>& engine,
                       const std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer>& textures, int n) {
    CSDKLayer* layer = _tavmo_vi::VNew<CSDKLayer>(1, __FILE__, __LINE__);
    layer->AddRef();
    layer->SetRenderEngine(engine);
    layer->SetRenderers(nullptr, textures);
    CMapStatus status = FrameStatus();
    for (int i = 0; i < n; ++i) layer->AddOneItem(MarkerBundle(i), status);
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    layer->Req(status);
    layer->Draw(status, static_cast<DRAW_TYPE>(0));
    return layer;
}

void SetCamera(_tavmo_vi::RenderEngine& engine) {
    engine.m_camera->setCameraParams(_tavmo_vi::_VPointF2{0.0f, 0.0f}, kSide, kSide, 0.0f, 0.0f, 1.0f, false);
}

struct GlWorld {
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> textures;
    GlWorld() {
        engine = benchgl::OpenEngine(surface, kSide, kSide);
        if (!engine) return;
        SetCamera(*engine);
        textures = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        textures->Init(engine);
    }
};

GlWorld& World() {
    static GlWorld* w = new GlWorld();
    return *w;
}

template <class F>
void GlFrames(benchmark::State& state, GlWorld& w, F&& draw) {
    benchgl::TimedFrames(state, *w.engine->getRender(), draw, 0xFFFFFFFFu);
}

void BM_MarkersGl_Ours(benchmark::State& state) {
    GlWorld& w = World();
    if (!w.engine) return state.SkipWithError("no GL engine");
    CSDKLayer* layer = MarkerLayer(w.engine, w.textures, static_cast<int>(state.range(0)));
    CMapStatus status = FrameStatus();
    GlFrames(state, w, [&] { layer->Draw(status, static_cast<DRAW_TYPE>(0)); });
    layer->Release();
}

// The same quads through the renderer alone: textures made once, each
// marker's billboard matrix computed as the layer computes it.
void BM_MarkersGl_Peer(benchmark::State& state) {
    GlWorld& w = World();
    if (!w.engine) return state.SkipWithError("no GL engine");
    std::vector<std::shared_ptr<_tavmo_vi::RenderTexture>> textures;
    for (int i = 0; i < kImages; ++i) {
        _tavmo_vi::VImage image(_tavmo_vi::ImagePixelFormat::RGBA32, 16, 16, Pixels()[static_cast<size_t>(i)].data());
        textures.push_back(ImageHelper::CreateImageTexture(*w.engine, image, true, false));
    }
    const int n = static_cast<int>(state.range(0));
    const _VPointF3 quad[4] = {{-8, 0, 0}, {-8, 16, 0}, {8, 16, 0}, {8, 0, 0}};
    const _VPointF2 tex[4] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    _tavmo_vi::RenderMatrix model;
    GlFrames(state, w, [&] {
        const _tavmo_vi::RenderCamera& camera = *w.engine->m_camera;
        for (int i = 0; i < n; ++i) {
            float bb[16], mvp[16];
            camera.getBillBoardMatrix(bb, static_cast<float>(MarkerX(i)), static_cast<float>(MarkerY(i)), 0.0f);
            model.loadMatrixf(bb);
            camera.getBillBoardMVPMatrix(model, mvp);
            w.textures->Draw(textures[static_cast<size_t>(i % kImages)], quad, tex, 4, 1.0f, 0, mvp);
        }
    });
}

BENCHMARK(BM_MarkersGl_Ours)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkersGl_Peer)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

struct CountingWorld {
    std::shared_ptr<benchsupport::CountingEngine> engine = std::make_shared<benchsupport::CountingEngine>();
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> textures = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
    CountingWorld() {
        engine->m_camera->setCameraViewSize(kSide, kSide);
        SetCamera(*engine);
        textures->Init(engine);
    }
};

void BM_MarkersCpu_Ours(benchmark::State& state) {
    CountingWorld w;
    const int n = static_cast<int>(state.range(0));
    CSDKLayer* layer = MarkerLayer(w.engine, w.textures, n);
    CMapStatus status = FrameStatus();
    layer->Draw(status, static_cast<DRAW_TYPE>(0));
    const long before = g_mallocs.load();
    w.engine->counts.Clear();
    long frames = 0;
    for (auto _ : state) {
        layer->Draw(status, static_cast<DRAW_TYPE>(0));
        ++frames;
    }
    const long mallocs = g_mallocs.load() - before;
    if (CountsMallocs() && frames)
        state.counters["allocs_per_item"] = static_cast<double>(mallocs) / static_cast<double>(frames) / n;
    if (frames) state.counters["draws"] = static_cast<double>(w.engine->counts.draws) / static_cast<double>(frames);
    layer->Release();
}

BENCHMARK(BM_MarkersCpu_Ours)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_Tap_Ours(benchmark::State& state) {
    CountingWorld w;
    CSDKLayer* layer = MarkerLayer(w.engine, w.textures, static_cast<int>(state.range(0)));
    CVPoint miss(-100, -100);
    for (auto _ : state) {
        CVBundle result;
        benchmark::DoNotOptimize(layer->GetNearlyObjID(result, miss, 10));
    }
    layer->Release();
}

BENCHMARK(BM_Tap_Ours)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
