// Composed navigation labels: 500 two-row labels built, styled in the four
// directions and asked their rectangles, beside plain arithmetic that gives
// the same rectangles (checked equal first); 200 labels drawn per frame on
// the GL surface beside the same quads issued straight to the texture
// renderer (and no CVMem growth per frame).
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "support/navilabel/label_layer.h"
#include "support/navilabel/label_style.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr int kSize = 512;
constexpr int kStyle = 100, kBubble = 20;
constexpr int kLabels = 500, kDrawn = 200;
// Description: ox 6, oy 4, left 6, top 5, right 7, bottom 12 (dpi 1).
constexpr int kOx = 6, kOy = 4, kL = 6, kT = 5, kR = 7, kB = 12;

struct Scene {
    std::string dir;
    std::unique_ptr<navilabel::LabelStyle> style;
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer;
    TestLayer* layer = nullptr;
    std::shared_ptr<_tavmo_vi::VImage> bubbleImage;  // the pixels of bubble.png
    std::shared_ptr<_tavmo_vi::VImage> icons[4];
    CVString keys[4];

    bool Open() {
        char tmpl[] = "/tmp/vi_navilabel_bench_XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) return false;
        dir = made;
        host::Image bubble;
        bubble.width = bubble.height = 24;
        bubble.rgba.assign(24 * 24 * 4, 0xC0);
        if (!host::WritePng(dir + "/bubble.png", bubble, nullptr)) return false;
        bubbleImage = std::make_shared<_tavmo_vi::VImage>();
        bubbleImage->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, 24, 24);
        bubbleImage->AllocPixels();
        std::copy(bubble.rgba.begin(), bubble.rgba.end(), static_cast<unsigned char*>(bubbleImage->GetPixels()));
        style = std::make_unique<navilabel::LabelStyle>(dir);
        style->AddPoint(kBubble, "bubble.png");
        style->AddLabel(kStyle, kBubble, 0, kOx, kOy, kL, kT, kR, kB);
        if (!surface.Create(kSize, kSize, nullptr)) return false;
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kSize, kSize);
        if (!engine || !engine->m_camera) return false;
        engine->m_camera->setDpiScale(1.0f);
        layer = navilabel::NewLabelLayer(engine, style.get(), renderer);
        if (!layer) return false;
        for (int i = 0; i < 4; ++i) {
            icons[i] = std::make_shared<_tavmo_vi::VImage>();
            icons[i]->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, 12 + 6 * i, 8 + 2 * i);
            icons[i]->AllocPixels();
            std::fill_n(static_cast<unsigned char*>(icons[i]->GetPixels()), (12 + 6 * i) * (8 + 2 * i) * 4, 0x90);
            keys[i] = CVString(("icon" + std::to_string(i)).c_str());
        }
        return true;
    }

    ~Scene() {
        if (layer) layer->Release();
        renderer.reset();
        engine.reset();
        surface.Destroy();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }

    CMapStatus Status() const {
        CMapStatus s;
        s.centerX = 100000.0;
        s.centerY = 100000.0;
        s.level = 18.0f;
        s.screenRect = CVRect(0, 0, kSize, kSize);
        return s;
    }
};

Scene* TheScene();

// The scene, or null after marking the benchmark skipped.
Scene* SceneOrSkip(benchmark::State& state) {
    Scene* sc = TheScene();
    if (!sc) state.SkipWithError("no GL surface");
    return sc;
}

Scene* TheScene() {
    static Scene* scene = [] {
        auto* s = new Scene();
        if (!s->Open()) {
            delete s;
            return static_cast<Scene*>(nullptr);
        }
        return s;
    }();
    return scene;
}

struct LabelShape {
    _VPoint3 anchor;
    int first, second;  // icon of each row
};

std::vector<LabelShape> LabelShapes(int n) {
    std::vector<LabelShape> out;
    unsigned seed = 7;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int dx = static_cast<int>(seed % 40000) - 20000;
        seed = seed * 1103515245u + 12345u;
        const int dy = static_cast<int>(seed % 40000) - 20000;
        out.push_back(LabelShape{_VPoint3{10000000 + dx, 10000000 + dy, 0}, i % 4, (i / 4) % 4});
    }
    return out;
}

CLabel* Build(Scene& sc, const LabelShape& shape) {
    CLabel* label = _tavmo_vi::VNew<CLabel>(1, __FILE__, __LINE__, static_cast<CBaseLayer*>(sc.layer),
                                            kLabelTypeDefault, static_cast<CLayout*>(nullptr),
                                            static_cast<CLabelManager*>(nullptr));
    label->AddIconContent(sc.icons[shape.first], sc.keys[shape.first], 1);
    label->AddIconContent(sc.icons[shape.second], sc.keys[shape.second], 2);
    label->SetShowPos(shape.anchor);
    return label;
}

// Ours: the label styled in each direction, its rectangle each time.
void GeometryOurs(Scene& sc, CMapStatus& s, const std::vector<LabelShape>& shapes, std::vector<CVRect>& out) {
    out.clear();
    for (const LabelShape& shape : shapes) {
        CLabel* label = Build(sc, shape);
        for (int d = 0; d < 4; ++d) {
            label->SetLabelStyle(kStyle, static_cast<LabelDirection>(d));
            out.push_back(label->GetRect(s));
        }
        _tavmo_vi::VDelete(label);
    }
}

// Peer: the same rectangles from the sizes and the description by hand.
void GeometryPeer(Scene& sc, CMapStatus& s, const std::vector<LabelShape>& shapes, std::vector<CVRect>& out) {
    out.clear();
    struct Entry {
        int ox, oy, l, t, r, b;
    };
    const Entry entries[4] = {{kOx, kOy, kR, kT, kL, kB},
                              {-kOx, kOy, kL, kT, kR, kB},
                              {kOx, -kOy, kR, kB, kL, kT},
                              {-kOx, -kOy, kL, kB, kR, kT}};
    for (const LabelShape& shape : shapes) {
        const int w1 = static_cast<int>(sc.icons[shape.first]->GetWidth());
        const int h1 = static_cast<int>(sc.icons[shape.first]->GetHeight());
        const int w2 = static_cast<int>(sc.icons[shape.second]->GetWidth());
        const int h2 = static_cast<int>(sc.icons[shape.second]->GetHeight());
        for (int d = 0; d < 4; ++d) {
            const Entry& e = entries[d];
            const float W = static_cast<float>(std::max(w1, w2) + e.l + e.r);
            const float H = static_cast<float>(h1 + h2 + e.t + e.b);
            CoordinateTranslator t(s, sc.engine);
            _VPointF2 a{0, 0};
            t.WorldX100ToScreen(a, shape.anchor);
            const float x = (d == 0 || d == 2) ? a.x - W + e.ox : a.x + e.ox;
            const float y = (d < 2) ? a.y - H + e.oy : a.y + e.oy;
            out.push_back(CVRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + W),
                                 static_cast<int>(y + H)));
        }
    }
}

void BM_LabelGeometry500_Ours(benchmark::State& state) {
    Scene* sc = SceneOrSkip(state);
    if (!sc) return;
    CMapStatus s = sc->Status();
    const auto shapes = LabelShapes(kLabels);
    std::vector<CVRect> ours, peer;
    GeometryOurs(*sc, s, shapes, ours);
    GeometryPeer(*sc, s, shapes, peer);
    if (ours != peer) state.SkipWithError("rectangles differ");
    for (auto _ : state) {
        GeometryOurs(*sc, s, shapes, ours);
        benchmark::DoNotOptimize(ours.data());
    }
}
BENCHMARK(BM_LabelGeometry500_Ours)->Unit(benchmark::kMicrosecond);

void BM_LabelGeometry500_Peer(benchmark::State& state) {
    Scene* sc = SceneOrSkip(state);
    if (!sc) return;
    CMapStatus s = sc->Status();
    const auto shapes = LabelShapes(kLabels);
    std::vector<CVRect> peer;
    for (auto _ : state) {
        GeometryPeer(*sc, s, shapes, peer);
        benchmark::DoNotOptimize(peer.data());
    }
}
BENCHMARK(BM_LabelGeometry500_Peer)->Unit(benchmark::kMicrosecond);

struct DrawSet {
    std::vector<CLabel*> labels;
    ~DrawSet() {
        for (CLabel* l : labels) _tavmo_vi::VDelete(l);
    }
};

void Frame(Scene& sc) {
    sc.engine->getRender()->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0);
}

void EndFrame(Scene& sc) {
    glFinish();
    sc.engine->getRender()->endFrame();
}

void BM_LabelDraw200_Ours(benchmark::State& state) {
    Scene* sc = SceneOrSkip(state);
    if (!sc) return;
    CMapStatus s = sc->Status();
    DrawSet set;
    for (const LabelShape& shape : LabelShapes(kDrawn)) {
        set.labels.push_back(Build(*sc, shape));
        set.labels.back()->SetLabelStyle(kStyle, static_cast<LabelDirection>(set.labels.size() % 4));
    }
    Frame(*sc);
    for (CLabel* l : set.labels) l->Draw(s);
    EndFrame(*sc);
    const long live = CVMem::LiveBlocks();
    for (auto _ : state) {
        Frame(*sc);
        for (CLabel* l : set.labels) l->Draw(s);
        EndFrame(*sc);
    }
    if (CVMem::LiveBlocks() != live) state.SkipWithError("CVMem grew across frames");
}
BENCHMARK(BM_LabelDraw200_Ours)->Unit(benchmark::kMicrosecond);

struct Quad {
    std::shared_ptr<_tavmo_vi::RenderTexture> texture;
    _VPointF3 corners[4];
    _VPointF2 coords[4];
    float mvp[16];
};

// A texture of the peer's own with the image's share of it (u, v).
struct PeerTexture {
    std::shared_ptr<_tavmo_vi::RenderTexture> texture;
    float u = 1, v = 1;

    bool Make(_tavmo_vi::RenderEngine& engine, const _tavmo_vi::VImage& image) {
        const bool npot = engine.isSupportsNPOT();
        texture = ImageHelper::CreateImageTexture(engine, image, npot, false);
        ImageTextrueRes sizes;
        ImageHelper::FillImageTextrueRes(image.GetWidth(), image.GetHeight(), npot, &sizes);
        if (!texture || sizes.textureWidth == 0 || sizes.textureHeight == 0) return false;
        u = static_cast<float>(sizes.width) / static_cast<float>(sizes.textureWidth);
        v = static_cast<float>(sizes.height) / static_cast<float>(sizes.textureHeight);
        return true;
    }
};

// The texture's image over (x0, y0)-(x1, y1), y down from the label's corner.
Quad MakeQuad(const PeerTexture& t, float x0, float y0, float x1, float y1, const float* mvp) {
    Quad q;
    q.texture = t.texture;
    q.corners[0] = {x0, -y1, 0};
    q.corners[1] = {x0, -y0, 0};
    q.corners[2] = {x1, -y0, 0};
    q.corners[3] = {x1, -y1, 0};
    q.coords[0] = {0, t.v};
    q.coords[1] = {0, 0};
    q.coords[2] = {t.u, 0};
    q.coords[3] = {t.u, t.v};
    std::copy(mvp, mvp + 16, q.mvp);
    return q;
}

// The same quads: nine background cells and one per content, per label, on
// textures the peer makes itself from the same pixels (nothing of ours is
// drawn or attached first).
void BM_LabelDraw200_Peer(benchmark::State& state) {
    Scene* sc = SceneOrSkip(state);
    if (!sc) return;
    CMapStatus s = sc->Status();
    PeerTexture bubble, icons[4];
    if (!bubble.Make(*sc->engine, *sc->bubbleImage)) {
        state.SkipWithError("no bubble texture");
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (!icons[i].Make(*sc->engine, *sc->icons[i])) {
            state.SkipWithError("no icon texture");
            return;
        }
    }
    // Where the quads lie: the labels' own layout, read without drawing.
    std::vector<Quad> quads;
    DrawSet set;
    const auto shapes = LabelShapes(kDrawn);
    for (const LabelShape& shape : shapes) {
        CLabel* l = Build(*sc, shape);
        set.labels.push_back(l);
        l->SetLabelStyle(kStyle, static_cast<LabelDirection>(set.labels.size() % 4));
        const CVRect r = l->GetRect(s);
        _tavmo_vi::RenderMatrix m;
        m.setTranslatef(static_cast<float>(r.left - kSize / 2), static_cast<float>(kSize / 2 - r.top), 0.0f);
        float mvp[16];
        sc->engine->m_camera->get2DMVPMatrix(m, mvp);
        const float W = static_cast<float>(r.Width()), H = static_cast<float>(r.Height());
        for (int i = 0; i < 9; ++i) {
            const float x0 = W * static_cast<float>(i % 3) / 3, x1 = W * static_cast<float>(i % 3 + 1) / 3;
            const float y0 = H * static_cast<float>(i / 3) / 3, y1 = H * static_cast<float>(i / 3 + 1) / 3;
            quads.push_back(MakeQuad(bubble, x0, y0, x1, y1, mvp));
        }
        const int icon[2] = {shape.first, shape.second};
        int k = 0;
        for (const auto& row : l->GetRows()) {
            for (const auto& c : row) {
                const _VPoint p = c.widget->getPos();
                const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
                quads.push_back(MakeQuad(icons[icon[k++ % 2]], x, y, x + static_cast<float>(c.widget->width()),
                                         y + static_cast<float>(c.widget->height()), mvp));
            }
        }
    }
    if (quads.size() != shapes.size() * 11) {
        state.SkipWithError("labels of another shape");
        return;
    }
    for (auto _ : state) {
        Frame(*sc);
        for (const Quad& q : quads) sc->renderer->Draw(q.texture, q.corners, q.coords, 4, q.mvp);
        EndFrame(*sc);
    }
}
BENCHMARK(BM_LabelDraw200_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
