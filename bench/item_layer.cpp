// The item layer's request and frame on the counting engine. Rows:
//   BM_MaskRequest_Ours / _Peer  a data request's fill of 1,000 masking
//                                items (copies, masking, texture uses):
//                                masking through the screen grid beside
//                                the pairwise look of every earlier item
//   BM_GifFrameGl_Ours / _Peer   a frame of 200 GIF items on the GL engine
//                                (1024 x 1024, llvmpipe) to glFinish, beside
//                                a bare loop of 200 CTextureRenderer::Draw
//                                calls over as many textures of the same
//                                size, each with its billboard's matrix (the
//                                least any camera-facing quad needs)
//   BM_GifFrameCpu_Ours / _Peer  the same frame's CPU time on the counting
//                                engine, the bare loop beside it for scale
// Counters: "hidden" items of the request and "mismatches" between the
// grid's and the pairwise look's visible flags (exactly 0).
// Budgets: the grid request at least 10x faster than the pairwise one; the
// GL frame within 1.3x of the bare loop; at most 1 ms of CPU a frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/item/ItemLayer.h"
#include "host/GlSurface.h"
#include "support/counting_render.h"
#include "support/gl_program.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr int kMaskItems = 1000;
constexpr int kGifItems = 200;
constexpr int kSide = 20;

const CVString B(const std::string& s) { return CVString(s.c_str()); }

// A 3-frame 8 x 8 GIF by gifbuild; empty when gifbuild fails.
std::vector<unsigned char> GifBytes() {
    const std::string text = "/tmp/bench_item_layer.gif.txt", gif = "/tmp/bench_item_layer.gif";
    {
        std::ofstream out(text);
        out << "screen width 8\nscreen height 8\nscreen background 0\nscreen map\n"
               "rgb 0 0 0 is .\nrgb 255 0 0 is R\nrgb 0 255 0 is G\nrgb 0 0 255 is B\nend\n\n";
        for (char c : {'R', 'G', 'B'}) {
            out << "graphics control\ndisposal mode 1\ndelay 10\nend\n\nimage\nimage left 0\nimage top 0\n"
                   "image bits 8 by 8\n";
            for (int row = 0; row < 8; ++row) out << std::string(8, c) << "\n";
            out << "\n";
        }
    }
    if (std::system(("gifbuild '" + text + "' > '" + gif + "'").c_str()) != 0) return {};
    std::ifstream in(gif, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void* Block(const std::vector<unsigned char>& bytes) {
    void* p = CVMem::Allocate(bytes.size(), __FILE__, __LINE__);
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

// The GL engine on a 1024 x 1024 surface, made once; null without GL.
std::shared_ptr<_tavmo_vi::RenderEngine> GlEngine() {
    static host::GlSurface* surface = new host::GlSurface();
    static std::shared_ptr<_tavmo_vi::RenderEngine> engine = [] {
        std::string why;
        if (!surface->Create(1024, 1024, &why)) return std::shared_ptr<_tavmo_vi::RenderEngine>();
        return _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, 1024, 1024);
    }();
    return engine;
}

// A layer on an engine (the counting one unless given) with a 1024 x 1024
// camera, one frame drawn.
struct World {
    explicit World(std::shared_ptr<_tavmo_vi::RenderEngine> on = nullptr) {
        void* out = nullptr;
        IVItemFactory::CreateInstance(B(CItemLayer::kInterfaceId), &out);
        layer = static_cast<CItemLayer*>(static_cast<CBaseLayer*>(out));
        engine = on ? on : std::make_shared<benchsupport::CountingEngine>();
        engine->m_camera->setCameraParams(_VPointF2{0, 0}, 1024, 1024, 0.0f, 0.0f, 1.0f, false);
        renderer = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        renderer->Init(engine);
        layer->SetRenderEngine(engine);
        layer->SetRenderers(nullptr, renderer);
        status.level = 17.0f;
        status.screenRect = CVRect(0, 0, 1024, 1024);
        layer->Draw(status, static_cast<DRAW_TYPE>(0));
    }
    ~World() {
        layer->ClearLayer();
        layer->SetRenderEngine(nullptr);
        layer->Release();
    }
    // Items of kSide pixels spread over the screen (world units are pixels here).
    void Add(int count, bool masking, const std::vector<unsigned char>* gif) {
        const std::vector<unsigned char> pixels(static_cast<size_t>(kSide) * kSide * 4, 0x7f);
        CVArray<CVBundle> items;
        for (int i = 0; i < count; ++i) {
            CVBundle b;
            b.SetString(B("name"), B("i" + std::to_string(i)));
            b.SetInt(B("imgindex"), i % 20);
            b.SetInt(B("w"), kSide);
            b.SetInt(B("h"), kSide);
            b.SetDouble(B("x"), (i * 7919) % 1000 - 500.0);
            b.SetDouble(B("y"), (i * 104729) % 1000 - 500.0);
            b.SetFloat(B("ax"), 0.5f);
            b.SetFloat(B("ay"), 1.0f);
            b.SetBool(B("mask"), masking);
            if (gif) {
                b.SetInt(B("gifsize"), static_cast<int>(gif->size()));
                b.SetFloat(B("gifscale"), 2.0f);
                b.SetHandle(B("imgdata"), Block(*gif));
                b.SetLong(B("imgdata_len"), static_cast<long long>(gif->size()));
            } else {
                b.SetHandle(B("imgdata"), Block(pixels));
                b.SetLong(B("imgdata_len"), static_cast<long long>(pixels.size()));
            }
            items.Add(b);
        }
        CVBundle batch;
        batch.SetBundleArray(B("itemdatas"), items);
        batch.SetHandle(B("itemaddr"), static_cast<CBaseLayer*>(layer));
        layer->AddItemData(batch);
        void* context = nullptr;
        layer->UIData().GetItemDrawDataCallBack(listed, context);
    }

    CItemLayer* layer = nullptr;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer;
    CMapStatus status;
    CVArray<tagItemDrawParam> listed;
};

void MaskRequest(benchmark::State& state, bool pairwise) {
    World w;
    w.Add(kMaskItems, true, nullptr);
    CItemData buffer;
    buffer.SetLayer(w.layer);
    for (auto _ : state) {
        CVMutexLock lock(w.layer->DataControl().Mutex());
        buffer.SetData(w.listed, w.status);
        if (pairwise) buffer.MaskPairwise(w.status);
        benchmark::DoNotOptimize(buffer.GetData().GetSize());
    }
    // The grid's flags beside the pairwise look's.
    CVMutexLock lock(w.layer->DataControl().Mutex());
    buffer.SetData(w.listed, w.status);
    std::vector<int> grid;
    for (const tagItemDrawParam& i : buffer.GetData()) grid.push_back(i.visible);
    buffer.MaskPairwise(w.status);
    int hidden = 0, mismatches = 0;
    for (int i = 0; i < buffer.GetData().GetSize(); ++i) {
        hidden += buffer.GetData()[i].visible == 0;
        mismatches += buffer.GetData()[i].visible != grid[static_cast<size_t>(i)];
    }
    state.counters["hidden"] = hidden;
    state.counters["mismatches"] = mismatches;
    buffer.Release();
}

void BM_MaskRequest_Ours(benchmark::State& state) { MaskRequest(state, false); }
void BM_MaskRequest_Peer(benchmark::State& state) { MaskRequest(state, true); }

// Frames of 200 GIF items (on the GL engine when gl): the layer's, or with
// bare the bare loop over the textures the layer drew (one frame of it drawn
// first): quads of the GIF's drawn 16 x 16 pixels, one billboard matrix each.
void GifFrames(benchmark::State& state, bool gl, bool bare) {
    const std::vector<unsigned char> gif = GifBytes();
    if (gif.empty()) return state.SkipWithError("gifbuild");
    std::shared_ptr<_tavmo_vi::RenderEngine> on = gl ? GlEngine() : nullptr;
    if (gl && !on) return state.SkipWithError("no GL engine");
    World w(on);
    w.Add(kGifItems, false, &gif);
    w.layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    w.layer->Req(w.status);
    auto layerFrame = [&w] { w.layer->Draw(w.status, static_cast<DRAW_TYPE>(0)); };
    std::vector<std::shared_ptr<_tavmo_vi::RenderTexture>> textures;
    if (bare) {
        benchgl::EngineFrame(*w.engine->getRender(), layerFrame);
        for (const tagItemDrawParam& item : w.listed) {
            ImageTextrueRes* e = item.tex_names.IsEmpty() ? nullptr : w.layer->GetImageFromGroup(item.tex_names[0]);
            if (e && e->texture) textures.push_back(e->texture);
        }
        if (textures.size() != static_cast<size_t>(kGifItems)) return state.SkipWithError("the layer's textures");
    }
    const _VPointF3 quad[4] = {{-8, 0, 0}, {-8, 16, 0}, {8, 16, 0}, {8, 0, 0}};
    const _VPointF2 uv[4] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    _tavmo_vi::RenderCamera& camera = *w.engine->m_camera;
    _tavmo_vi::RenderMatrix model;
    auto bareFrame = [&] {
        for (int i = 0; i < kGifItems; ++i) {
            const tagItemDrawParam& item = w.listed[i];
            float bb[16], mvp[16];
            camera.getBillBoardMatrix(bb, static_cast<float>(item.x), static_cast<float>(item.y), 0.0f);
            model.loadMatrixf(bb);
            camera.getBillBoardMVPMatrix(model, mvp);
            w.renderer->Draw(textures[static_cast<size_t>(i)], quad, uv, 4, 1.0f, 0, mvp);
        }
    };
    auto frame = [&] { bare ? bareFrame() : layerFrame(); };
    if (gl)
        benchgl::TimedFrames(state, *w.engine->getRender(), frame);
    else
        for (auto _ : state) frame();
}

void BM_GifFrameGl_Ours(benchmark::State& state) { GifFrames(state, true, false); }
void BM_GifFrameGl_Peer(benchmark::State& state) { GifFrames(state, true, true); }
void BM_GifFrameCpu_Ours(benchmark::State& state) { GifFrames(state, false, false); }
void BM_GifFrameCpu_Peer(benchmark::State& state) { GifFrames(state, false, true); }


}  // namespace

BENCHMARK(BM_MaskRequest_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskRequest_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifFrameGl_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifFrameGl_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifFrameCpu_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GifFrameCpu_Peer)->Unit(benchmark::kMicrosecond);
