// The car extension layer's frame and tap. Rows:
//   BM_CarExtDraw_Ours / _Peer   one frame of 200 point icons with their texts
//                                ("cartrack", level 18, 512 x 512 on
//                                llvmpipe) beside the same 400 quads sent
//                                straight to CTextureRenderer::Draw with
//                                their matrices made beforehand. Budget:
//                                <= 1.3x the peer; counter: CVMem blocks
//                                grown per frame (0 when flat).
//   BM_CarExtTap_Ours            one tap over the 200 elements. Budget: < 50 us.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionLayer.h"
#include "host/Jvm.h"
#include "support/gl_program.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/navilabel/memory_style.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"

using namespace _tavmo_framework;

namespace {

constexpr int kSize = 512;
constexpr double kCx = 500000.0, kCy = 300000.0;

CVBundle g_reply;
int Reply(CVBundle& b, unsigned long, void*&) {
    b = g_reply;
    return 1;
}

struct Quad {
    std::shared_ptr<_tavmo_vi::RenderTexture> texture;
    _VPointF3 corners[4];
    _VPointF2 uv[4];
    float mvp[16];
};

struct World {
    World() {
        engine = benchgl::OpenEngine(surface, kSize, kSize);
        if (!engine || !engine->m_camera) return;
        if (!host::StartJvm(&_tavmo_vi::VAndroidOnLoad)) return;
        _tavmo_vi::vi_map::Init_FontRenderer();
        style.AddPoint(25, "i25");
        texture = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        texture->Init(engine);
        text = std::make_shared<_tavmo_vi::vi_map::CTextRenderer>();
        text->init(engine);
        layer = _tavmo_vi::VNew<CCarExtensionLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->SetRenderEngine(engine);
        layer->SetRenderers(text, texture);
        layer->AttachSytleMan(&style);
        layer->SetMapControl(&map);
        layer->SetTag(CVString("cartrack"));
        layer->SetClickable(1);
        layer->SetDataCallBackFunc(&Reply);
        CVArray<CVBundle> list;
        for (int i = 0; i < 200; ++i) {
            CVBundle b;
            const double x = kCx + (i % 20) * 24 - 240, y = kCy + (i / 20) * 48 - 240;
            b.SetString(CVString("geo"),
                        CVString(("{\"type\":1,\"parts\":[[" + std::to_string(static_cast<long long>(x * 100)) + "," +
                                  std::to_string(static_cast<long long>(y * 100)) + "]]}")
                                     .c_str()));
            b.SetInt(CVString("in"), i);
            b.SetInt(CVString("ty"), 6012);
            b.SetInt(CVString("nst"), 25);
            b.SetString(CVString("tx"), CVString(std::to_string(i).c_str()));
            list.Add(b);
        }
        g_reply.SetBundleArray(CVString("dataset"), list);
        status.centerX = kCx;
        status.centerY = kCy;
        status.level = 18.0f;
        status.screenRect = CVRect(0, 0, kSize, kSize);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 0.0f, 0.0f, 1.0f, false, _VPointF2{0.0f, 0.0f});
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        layer->Req(status);
        benchgl::EngineFrame(*engine->getRender(), [&] { layer->Draw(status, static_cast<DRAW_TYPE>(0)); });
        BuildPeer();
    }
    ~World() {
        if (layer) {
            layer->SetMapControl(nullptr);
            layer->Release();
        }
    }
    // The frame's quads, with their matrices, as the layer draws them.
    void BuildPeer() {
        auto* shown = static_cast<CCarExtensionData*>(layer->DataControl().GetBufferData(DATA_SHOWN));
        if (!shown) return;
        CVArray<CGeoElement3D>& elements = shown->GetData()->m_elements;
        for (int i = elements.GetSize() - 1; i >= 0; --i) {
            const CGeoElement3D& e = elements[i];
            const _VPoint3& p = (*e.m_geoPt3D.GetPart(0))[0];
            for (int pass = 0; pass < 2; ++pass) {
                ImageTextrueRes* res = layer->GetImageFromGroup(pass ? e.m_strTextKey : e.m_strNormalIconKey);
                if (!res || !res->texture) continue;
                Quad q;
                q.texture = res->texture;
                const float w = static_cast<float>(res->width), h = static_cast<float>(res->height);
                const float u = w / static_cast<float>(res->textureWidth),
                            v = h / static_cast<float>(res->textureHeight);
                const float x0 = -w / 2.0f, y0 = pass ? 25.0f : -h / 2.0f;
                const _VPointF3 c[4] = {{x0, y0, 0}, {x0, y0 + h, 0}, {x0 + w, y0 + h, 0}, {x0 + w, y0, 0}};
                const _VPointF2 t[4] = {{0, v}, {0, 0}, {u, 0}, {u, v}};
                for (int k = 0; k < 4; ++k) {
                    q.corners[k] = c[k];
                    q.uv[k] = t[k];
                }
                _tavmo_vi::RenderMatrix m;
                m.setTranslatef(static_cast<float>(p.x - kCx), static_cast<float>(p.y - kCy), 0.0f);
                engine->m_camera->getMVPMatrix(m, q.mvp);
                quads.push_back(q);
            }
        }
    }
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> texture;
    std::shared_ptr<_tavmo_vi::vi_map::CTextRenderer> text;
    navilabel::MemoryStyle style;
    BareMapbase map;
    CCarExtensionLayer* layer = nullptr;
    CMapStatus status;
    std::vector<Quad> quads;
};

World& W() {
    static World* w = new World();
    return *w;
}

void BM_CarExtDraw_Ours(benchmark::State& state) {
    World& w = W();
    if (!w.layer) return state.SkipWithError("no GL or no JVM");
    const long blocks = CVMem::LiveBlocks();
    long frames = 0;
    benchgl::TimedFrames(state, *w.engine->getRender(), [&] {
        w.layer->Draw(w.status, static_cast<DRAW_TYPE>(0));
        ++frames;
    });
    state.counters["block_growth_per_frame"] = static_cast<double>(CVMem::LiveBlocks() - blocks) / frames;
    state.counters["quads"] = static_cast<double>(w.quads.size());
}

void BM_CarExtDraw_Peer(benchmark::State& state) {
    World& w = W();
    if (!w.layer) return state.SkipWithError("no GL or no JVM");
    benchgl::TimedFrames(state, *w.engine->getRender(), [&] {
        for (const Quad& q : w.quads) w.texture->Draw(q.texture, q.corners, q.uv, 4, q.mvp);
    });
    state.counters["quads"] = static_cast<double>(w.quads.size());
}

void BM_CarExtTap_Ours(benchmark::State& state) {
    World& w = W();
    if (!w.layer) return state.SkipWithError("no GL or no JVM");
    CVPoint p(static_cast<int>(kCx) + 3, static_cast<int>(kCy) + 2);
    int hits = 0;
    for (auto _ : state) {
        CVBundle r;
        hits += w.layer->GetNearlyObjID(r, p, 0);
        benchmark::DoNotOptimize(r);
    }
    state.counters["hit"] = hits > 0 ? 1.0 : 0.0;
}

}  // namespace

BENCHMARK(BM_CarExtDraw_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CarExtDraw_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CarExtTap_Ours)->Unit(benchmark::kMicrosecond);
