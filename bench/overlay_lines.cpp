// Overlay polylines and shapes drawn by the overlay layer. Rows:
//   BM_Variant/V             100 polylines of 1,000 points in variant V
//                            (0 solid with the default texture and bevel
//                            joins, 1 dashed with its own image, 2 dashed with
//                            a texture per run, 3 fixed rows per run, 4 joins
//                            with a texture per run) on the GL engine
//                            (512 x 512, llvmpipe, to glFinish)
//   BM_Circles               200 circles with holes and dotted outlines
//   BM_JoinUploads_Ours      the solid join variant of V 0 uploading once per
//                            item, beside
//   BM_JoinUploads_Peer      the same lines uploaded one segment at a time,
//                            as written for the drawing (same triangles,
//                            order and pixels; "same_pixels" says so)
//   BM_JoinCpu               20 such lines on the counting engine (no GPU):
//                            the CPU of a frame, and CVMem's live blocks
//                            over 100 frames ("block_growth")
// Counters per frame: draws and buffers (from the counting engine).
// Budgets: per-item uploads at least 5x fewer buffers and 2x faster frames
// than per-segment ones; 20 lines at most 4 ms of CPU a frame; no growth.
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/overlay/OverlayLineDraw.h"
#include "app/map/basemap/vmap/overlay/SDKLayer.h"
#include "app/map/basemap/vmap/overlay/draw/overlay_bundles.h"
#include "host/GlSurface.h"
#include "support/counting_render.h"
#include "support/gl_program.h"
#include "support/mapfakes/bare_mapbase.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using namespace overlaydraw;

namespace {

constexpr int kSize = 512;

// A controller that only hands out the 1 x 1 white default texture.
class DefaultTextureMap final : public BareMapbase {
public:
    explicit DefaultTextureMap(std::shared_ptr<_tavmo_vi::RenderEngine> engine) : m_engine(std::move(engine)) {}
    std::shared_ptr<_tavmo_vi::RenderTexture> GetDefaultTexture() override {
        if (m_texture) return m_texture;
        _tavmo_vi::TextureDescriptor d;
        d.format = _tavmo_vi::eTextureFormatRGBA8888;
        d.width = d.height = 1;
        m_texture = m_engine->createTextureWithDescriptor(d);
        const unsigned char white[4] = {255, 255, 255, 255};
        if (m_texture) m_texture->setTextureData(white);
        return m_texture;
    }

private:
    std::shared_ptr<_tavmo_vi::RenderEngine> m_engine;
    std::shared_ptr<_tavmo_vi::RenderTexture> m_texture;
};

CMapStatus Status() {
    CMapStatus s;
    s.level = 18.0f;
    s.screenRect = CVRect(0, 0, kSize, kSize);
    s.dpiScale = 1.0f;
    const int h = kSize / 2;
    s.geoBound[0] = CVPoint(-h, -h);
    s.geoBound[1] = CVPoint(-h, h);
    s.geoBound[2] = CVPoint(h, h);
    s.geoBound[3] = CVPoint(h, -h);
    return s;
}

const std::vector<uint8_t>& Stripes() {
    static const std::vector<uint8_t> px = Pixels(8, 8, [](int, int y) { return y < 4 ? 0xFF0000FFu : 0xFFFFFFFFu; });
    return px;
}

// Line i of a set: 1,000 points zigzagging across the view.
CVBundle LineBundle(int variant, int i) {
    std::vector<std::pair<double, double>> pts;
    for (int k = 0; k < 1000; ++k) pts.push_back({-240 + 0.48 * k, -240 + 4.8 * i + (k % 2 ? 3 : -3)});
    CVBundle b = Item(kOverlayPolyline, "line" + std::to_string(i), pts[0].first, pts[0].second);
    Points(b, pts);
    b.SetInt(S("width"), 4);
    b.SetInt(S("lineCapType"), 1);
    b.SetInt(S("lineJoinType"), 0);
    if (variant == 1 || variant == 2) b.SetInt(S("dotline"), 1);
    if (variant == 1) OwnImage(b, "stripes", Stripes(), 8, 8);
    if (variant >= 2) {
        TextureList(b, {{"a", &Stripes(), 8, 8}, {"b", &Stripes(), 8, 8}});
        b.SetInt(S("customlist"), 1);
        b.SetInt(S("focus"), 1);
        std::vector<double> runs(999);
        for (size_t k = 0; k < runs.size(); ++k) runs[k] = static_cast<double>((k / 100) % 2);
        SegmentValues(b, "traffic_array", runs);
    }
    if (variant == 3) b.SetInt(S("lineJoinType"), 3);
    return b;
}

CVBundle CircleBundle(int i) {
    const double x = -200 + 40 * (i % 11), y = -200 + 22 * (i / 11);
    CVBundle c = Item(kOverlayCircle, "circle" + std::to_string(i), x, y);
    c.SetInt(S("radius"), 16);
    c.SetInt(S("has_holes"), 1);
    CVBundle holes;
    holes.SetInt(S("has_circle_hole"), 1);
    CVArray<double> r, hx, hy;
    r.Add(6);
    hx.Add(x);
    hy.Add(y);
    holes.SetDoubleArray(S("circle_hole_radius_array"), r);
    holes.SetDoubleArray(S("circle_hole_x_array"), hx);
    holes.SetDoubleArray(S("circle_hole_y_array"), hy);
    c.SetBundle(S("holes"), holes);
    CVBundle stroke;
    stroke.SetBundle(S("color"), Colour(1, 1, 1));
    stroke.SetInt(S("width"), 3);
    c.SetInt(S("has_stroke"), 1);
    c.SetBundle(S("stroke"), stroke);
    c.SetInt(S("has_dotted_stroke"), 1);
    c.SetDouble(S("dotted_stroke_location_x"), x);
    c.SetDouble(S("dotted_stroke_location_y"), y);
    OwnImage(c, "stripes", Stripes(), 8, 8);
    return c;
}

// An overlay layer on an engine, its items requested once.
struct Scene {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    std::unique_ptr<DefaultTextureMap> map;
    CSDKLayer* layer = nullptr;
    CMapStatus status = Status();

    Scene(std::shared_ptr<_tavmo_vi::RenderEngine> e, const std::vector<CVBundle>& items)
        : engine(std::move(e)), map(new DefaultTextureMap(engine)) {
        layer = _tavmo_vi::VNew<CSDKLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->SetRenderEngine(engine);
        layer->SetMapControl(map.get());
        for (const CVBundle& b : items) layer->AddOneItem(b, status);
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        layer->Req(status);
    }
    ~Scene() {
        layer->SetRenderEngine(nullptr);
        layer->SetMapControl(nullptr);
        layer->Release();
    }
    void Draw() { layer->Draw(status, static_cast<DRAW_TYPE>(0)); }
};

struct Gl {
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    Gl() {
        if (surface.Create(kSize, kSize))
            engine = _tavmo_vi::RenderEngine::create(static_cast<_tavmo_vi::eRender_Engine_Type>(0), nullptr, kSize,
                                                     kSize);
    }
};

Gl& TheGl() {
    static Gl* gl = new Gl();
    return *gl;
}

std::vector<CVBundle> Lines(int variant, int count) {
    std::vector<CVBundle> out;
    for (int i = 0; i < count; ++i) out.push_back(LineBundle(variant, i));
    return out;
}

std::vector<CVBundle> Circles() {
    std::vector<CVBundle> out;
    for (int i = 0; i < 200; ++i) out.push_back(CircleBundle(i));
    return out;
}

// Draws and buffers of one frame of the items, on the counting engine.
void CountFrame(benchmark::State& state, const std::vector<CVBundle>& items) {
    auto counting = std::make_shared<benchsupport::CountingEngine>();
    Scene scene(counting, items);
    scene.Draw();
    counting->counts.Clear();
    scene.Draw();
    state.counters["draws"] = static_cast<double>(counting->counts.draws);
    state.counters["buffers"] = static_cast<double>(counting->counts.buffers);
}

// GL frames of the items; the last frame's pixels into pixels when given.
void GlFrames(benchmark::State& state, const std::vector<CVBundle>& items, std::vector<uint8_t>* pixels = nullptr) {
    Gl& gl = TheGl();
    if (!gl.engine) {
        state.SkipWithError("no GL engine");
        return;
    }
    Scene scene(gl.engine, items);
    std::shared_ptr<_tavmo_vi::Render> render = gl.engine->getRender();
    auto frame = [&] { benchgl::EngineFrame(*render, [&] { scene.Draw(); }); };
    for (int warm = 0; warm < 2; ++warm) frame();
    for (auto _ : state) frame();
    if (pixels) {
        pixels->assign(static_cast<size_t>(kSize) * kSize * 4, 0);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
    }
}

void BM_Variant(benchmark::State& state) {
    const std::vector<CVBundle> items = Lines(static_cast<int>(state.range(0)), 100);
    GlFrames(state, items);
    CountFrame(state, items);
}
BENCHMARK(BM_Variant)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_Circles(benchmark::State& state) {
    const std::vector<CVBundle> items = Circles();
    GlFrames(state, items);
    CountFrame(state, items);
}
BENCHMARK(BM_Circles)->Unit(benchmark::kMillisecond);

std::vector<uint8_t>& OursPixels() {
    static std::vector<uint8_t> px;
    return px;
}

void BM_JoinUploads_Ours(benchmark::State& state) {
    const std::vector<CVBundle> items = Lines(0, 100);
    SetOverlayLinePerSegmentUploads(false);
    GlFrames(state, items, &OursPixels());
    CountFrame(state, items);
}
BENCHMARK(BM_JoinUploads_Ours)->Unit(benchmark::kMillisecond);

void BM_JoinUploads_Peer(benchmark::State& state) {
    const std::vector<CVBundle> items = Lines(0, 100);
    SetOverlayLinePerSegmentUploads(true);
    std::vector<uint8_t> px;
    GlFrames(state, items, &px);
    CountFrame(state, items);
    SetOverlayLinePerSegmentUploads(false);
    state.counters["same_pixels"] = !OursPixels().empty() && px == OursPixels() ? 1 : 0;
}
BENCHMARK(BM_JoinUploads_Peer)->Unit(benchmark::kMillisecond);

void BM_JoinCpu(benchmark::State& state) {
    auto counting = std::make_shared<benchsupport::CountingEngine>();
    Scene scene(counting, Lines(0, 20));
    for (int warm = 0; warm < 3; ++warm) scene.Draw();
    for (auto _ : state) scene.Draw();
    const long before = _tavmo_vi::CVMem::LiveBlocks();
    for (int i = 0; i < 100; ++i) scene.Draw();
    state.counters["block_growth"] = static_cast<double>(_tavmo_vi::CVMem::LiveBlocks() - before);
}
BENCHMARK(BM_JoinCpu)->Unit(benchmark::kMillisecond);

}  // namespace
