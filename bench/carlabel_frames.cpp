// Car label frames on the GL surface (llvmpipe): 15 camera callouts of the
// car label layer (twelve icons, two with a breathing copy, one
// high-frequency camera with its stencil-revealed caption) drawn by the
// layer, beside the same CLabels drawn straight with CLabel::Draw. Rows:
//   BM_CarLabelFrame_Ours   CarLabelLayer::Draw of the shown buffer
//   BM_CarLabelFrame_Peer   CLabel::Draw of each callout, copy and caption
// Budget: ours at most 1.15x the peer; no CVMem growth across frames.
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/HostCallbacks.h"
#include "app/map/basemap/vmap/vcarlabellayer/CameraLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/CarLabelLayer.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "host/Jvm.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/navilabel/label_style.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"

using namespace _tavmo_framework;

namespace {

constexpr int kSize = 512;
constexpr int kGroup = 2;
constexpr int kCameras = 15;
constexpr double kCx = 1000000.0, kCy = 500000.0;
constexpr float kLevel = 16.0f;

int g_distance = 100;
int Distance() { return g_distance; }

// Redraw asks go nowhere.
class QuietMap : public BareMapbase {
public:
    int Update(unsigned int, unsigned int, int) override { return 1; }
    void UpdateDrawFPS(double, int) override {}
};

CVBundle& Reply() {
    static CVBundle* b = new CVBundle();
    return *b;
}

int Answer(CVBundle& bundle, unsigned long, void*&) {
    bundle = Reply();
    return 1;
}

bool Png(const std::string& path, int w, int h, uint32_t rgba) {
    host::Image image;
    image.width = w;
    image.height = h;
    for (int i = 0; i < w * h; ++i)
        for (int shift : {24, 16, 8, 0}) image.rgba.push_back(static_cast<uint8_t>(rgba >> shift));
    return host::WritePng(path, image, nullptr);
}

CMapStatus At() {
    CMapStatus s;
    s.level = kLevel;
    s.centerX = kCx;
    s.centerY = kCy;
    s.screenRect = CVRect(0, 0, kSize, kSize);
    s.naviStatus.words[1] = 1;
    const int half = static_cast<int>(kSize / 2 * std::pow(2.0, 18.0 - kLevel));
    s.geoBound[0] = CVPoint(static_cast<int>(kCx) - half, static_cast<int>(kCy) - half);
    s.geoBound[1] = CVPoint(static_cast<int>(kCx) - half, static_cast<int>(kCy) + half);
    s.geoBound[2] = CVPoint(static_cast<int>(kCx) + half, static_cast<int>(kCy) + half);
    s.geoBound[3] = CVPoint(static_cast<int>(kCx) + half, static_cast<int>(kCy) - half);
    return s;
}

// 15 cameras on a 5 x 3 grid; the 2nd and 3rd breathe, the 8th is high
// frequency with a registered distance source.
void FillReply(const void* source) {
    CVArray<CVBundle> items;
    const double unit = std::pow(2.0, 18.0 - kLevel);
    for (int i = 0; i < kCameras; ++i) {
        CVBundle b;
        b.SetInt(CVString("type"), 1);
        b.SetInt(CVString("priority"), i + 1);
        b.SetInt(CVString("style"), 3);
        b.SetInt(CVString("camera_type"), i);
        b.SetInt(CVString("add_dist"), 400);
        b.SetInt(CVString("car_dist"), 100);
        b.SetDouble(CVString("uid"), 1000.0 + i);
        b.SetInt(CVString("x"), static_cast<int>((kCx + (-200 + (i % 5) * 95) * unit) * 100));
        b.SetInt(CVString("y"), static_cast<int>((kCy + (150 - (i / 5) * 150) * unit) * 100));
        b.SetInt(CVString("z"), 0);
        if (i == 1 || i == 2) b.SetBool(CVString("bBreath"), true);
        if (i == 7) {
            b.SetBool(CVString("bHighFreq"), true);
            b.SetHandle(CVString("callback"), source);
        }
        items.Add(b);
    }
    Reply().SetBundleArray(CVString("labels"), items);
    Reply().SetBool(CVString("dyneff"), true);
}

struct Scene {
    std::string dir;
    std::unique_ptr<navilabel::LabelStyle> style;
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer;
    CollisionControl* cc = nullptr;
    CarLabelLayer* layer = nullptr;
    QuietMap map;
    CMapStatus status = At();

    bool Open() {
        if (!host::StartJvm(&_tavmo_vi::VAndroidOnLoad)) return false;
        _tavmo_vi::vi_map::Init_FontRenderer();
        char tmpl[] = "/tmp/vi_carlabel_bench_XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) return false;
        dir = made;
        if (!Png(dir + "/camera.png", 20, 20, 0xFF0000FFu) || !Png(dir + "/bubble.png", 40, 24, 0xFFFFFFFFu))
            return false;
        style = std::make_unique<navilabel::LabelStyle>(dir);
        style->AddPoint(3, "camera.png");
        style->AddPoint(90, "bubble.png");
        style->AddLabel(10, 90, 1, 10, 4, 4, 4, 4, 10);
        for (int id : {99, 100}) style->AddLabel(id, 90, 1, 0, 80, 4, 4, 4, 4);
        tagMapDisFontStyle font;
        font.nKind = MAPDIS_FONT;
        font.nSize = 18;
        font.clrText = 0xFF00C000u;
        style->fonts[76] = font;
        font.clrText = 0xFFFF0000u;
        style->fonts[75] = font;
        if (!surface.Create(kSize, kSize, nullptr)) return false;
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kSize, kSize);
        if (!engine || !engine->m_camera) return false;
        engine->m_camera->setDpiScale(1.0f);
        engine->m_camera->setCameraViewSize(kSize, kSize);
        engine->m_camera->setCameraParams(_tavmo_vi::_VPointF2{0.0f, 0.0f}, kSize, kSize, 0.0f, 0.0f, 1.0f, false);
        renderer = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        renderer->Init(engine);
        cc = _tavmo_vi::VNew<CollisionControl>(1, __FILE__, __LINE__);
        layer = _tavmo_vi::VNew<CarLabelLayer>(1, __FILE__, __LINE__);
        if (!cc || !layer) return false;
        layer->AddRef();
        layer->SetRenderEngine(engine);
        layer->SetRenderers(nullptr, renderer);
        layer->AttachSytleMan(style.get());
        layer->SetMapControl(&map);
        layer->SetCollisionControl(cc, kGroup);
        layer->SetDataCallBackFunc(&Answer);
        FillReply(CVHostCallbacks::Register("carlabel", "camera", &Distance));
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        layer->Req(status);
        return Shown().size() == static_cast<size_t>(kCameras);
    }

    const std::vector<CarLabel*>& Shown() {
        int wait = 0;
        return static_cast<CarLabelData*>(layer->DataControl().GetShowData(status, wait))->Labels();
    }
};

Scene* TheScene() {
    static Scene* scene = [] {
        auto* s = new Scene();
        if (!s->Open()) return static_cast<Scene*>(nullptr);
        return s;
    }();
    return scene;
}

void Begin(Scene& sc) { sc.engine->getRender()->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0); }
void End(Scene& sc) {
    glFinish();
    sc.engine->getRender()->endFrame();
}

void BM_CarLabelFrame_Ours(benchmark::State& state) {
    Scene* sc = TheScene();
    if (!sc) {
        state.SkipWithError("no GL surface, JVM or 15 cameras");
        return;
    }
    Begin(*sc);
    sc->layer->Draw(sc->status, static_cast<DRAW_TYPE>(1));
    End(*sc);
    const long live = _tavmo_vi::CVMem::LiveBlocks();
    for (auto _ : state) {
        Begin(*sc);
        sc->layer->Draw(sc->status, static_cast<DRAW_TYPE>(1));
        End(*sc);
    }
    if (_tavmo_vi::CVMem::LiveBlocks() != live) state.SkipWithError("CVMem grew across frames");
}
BENCHMARK(BM_CarLabelFrame_Ours)->Unit(benchmark::kMicrosecond);

void BM_CarLabelFrame_Peer(benchmark::State& state) {
    Scene* sc = TheScene();
    if (!sc) {
        state.SkipWithError("no GL surface, JVM or 15 cameras");
        return;
    }
    std::vector<CLabel*> widgets;
    for (CarLabel* l : sc->Shown()) {
        auto* cam = static_cast<CameraLabel*>(l);
        for (CLabel* w : {cam->breathLabel, cam->descLabels[0], cam->descLabels[1], cam->label})
            if (w) widgets.push_back(w);
    }
    for (auto _ : state) {
        Begin(*sc);
        for (CLabel* w : widgets) w->Draw(sc->status);
        End(*sc);
    }
    state.counters["widgets"] = static_cast<double>(widgets.size());
}
BENCHMARK(BM_CarLabelFrame_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
