// The world of the route icon suites for jam bands, lead points and
// destination names: a 512 x 512 camera looking straight down (one unit of
// the model a pixel, so a map unit is 2^(level - 18) pixels), the route icon
// layer made by its factory with a collision control, a map control that
// answers the test's status, and styles: icons by id, line styles whose
// images are striped, fonts by id and by the level kind.
#pragma once

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/icon_styles.h"
#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "host/Jvm.h"
#include "support/carnavi/fake_layer_data_host.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/vitest/process_tmp.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"

namespace routeiconparts {

constexpr int kView = 512;
constexpr int kOwner = 7;
constexpr double kCx = 1000000.0, kCy = 500000.0;

inline void WritePng(const std::string& name, int w, int h, const std::vector<uint32_t>& rowColours) {
    host::Image m;
    m.width = w;
    m.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int shift : {24, 16, 8, 0})
                m.rgba.push_back(static_cast<unsigned char>(rowColours[static_cast<size_t>(y) % rowColours.size()] >> shift));
    ASSERT_TRUE(host::WritePng(vitest::ProcessTempDir() + "/" + name, m));
}

class PartStyles : public carnavitest::IconStyles {
public:
    void AddLine(int id, const std::string& image) {
        tagMapDisLineStyle& s = lines[id];
        s.nId = id;
        s.nKind = MAPDIS_LINE;
        s.strImage = CVString(image.c_str());
    }
    void AddFont(int id, int size, unsigned long colour) {
        tagMapDisFontStyle& f = fonts[id];
        f.nId = id;
        f.nKind = MAPDIS_FONT;
        f.nSize = static_cast<uint8_t>(size);
        f.clrText = colour;
    }
    void* GetResParam(unsigned int id, unsigned int level, EMAPDISSTYLE kind, EMAPSCENE) override {
        resAsked.push_back({static_cast<int>(id), static_cast<int>(level)});
        if (kind == MAPDIS_LINE) {
            auto it = lines.find(static_cast<int>(id));
            return it == lines.end() ? nullptr : &it->second;
        }
        if (kind == MAPDIS_FONT) {
            auto it = fonts.find(static_cast<int>(id));
            return it == fonts.end() ? nullptr : &it->second;
        }
        return nullptr;
    }
    // An image of no pixel format: it loads, no texture can be made of it.
    static constexpr const char* kUnknownFormat = "jam_unknown_format.png";
    int LoadImage(const CVString& name, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE scene) override {
        if (name != CVString(kUnknownFormat)) return IconStyles::LoadImage(name, image, scene);
        static unsigned char pixels[64] = {0};
        if (!image) image = std::make_shared<_tavmo_vi::VImage>();
        image->SetImageInfo(_tavmo_vi::ImagePixelFormat::None, 4, 4, pixels, nullptr, nullptr);
        return 1;
    }
    void* GetFontDrawParam(int id) override {
        auto it = fonts.find(id);
        return it == fonts.end() ? nullptr : &it->second;
    }
    std::map<int, tagMapDisLineStyle> lines;
    std::map<int, tagMapDisFontStyle> fonts;
    std::vector<std::pair<int, int>> resAsked;
};

class StatusMap : public BareMapbase {
public:
    CMapStatus GetMapStatus(int) override { return status; }
    CMapStatus status;
};

class RouteIconParts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One GL context for the program: the other suites' surface when it is current.
        static host::GlSurface* surface = nullptr;
        if (!surface && eglGetCurrentContext() == EGL_NO_CONTEXT) {
            surface = new host::GlSurface();
            std::string error;
            ASSERT_TRUE(surface->Create(kView, kView, &error)) << error;
        }
        static bool once = false;
        if (!once) {
            once = true;
            ASSERT_NE(host::StartJvm(&_tavmo_vi::VAndroidOnLoad), nullptr) << host::JvmError();
            _tavmo_vi::vi_map::Init_FontRenderer();
            // Stripes along the band: rows alternate red and blue.
            WritePng("jam_stripe.png", 4, 16, {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu,
                                               0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0x0000FFFFu, 0x0000FFFFu,
                                               0x0000FFFFu, 0x0000FFFFu, 0x0000FFFFu, 0x0000FFFFu, 0x0000FFFFu,
                                               0x0000FFFFu});
            WritePng("jam_green.png", 4, 16, {0x00FF00FFu});
            WritePng("lead_popup.png", 20, 30, {0xFF00FFFFu});
            WritePng("lead_icon.png", 16, 16, {0x00FFFFFFu});
            WritePng("lead_bubble.png", 64, 60, {0xFFFFFFFFu});
        }
    }
    void SetUp() override {
        carnavi::FakeLayerDataHost::Get().Reset();
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kView, kView);
        ASSERT_TRUE(engine);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, 0.0f, 0.0f, 1.0f, false);
        renderer = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        renderer->Init(engine);
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVRouteIconLayerFactory::CreateInstance(CVString(CRouteIconLayer::kInterfaceId), &out));
        layer = dynamic_cast<CRouteIconLayer*>(static_cast<CBaseLayer*>(out));
        ASSERT_NE(nullptr, layer);
        layer->SetRenderEngine(engine);
        layer->SetRenderers(nullptr, renderer);
        layer->AttachSytleMan(&styles);
        layer->SetDataCallBackFunc(carnavi::FakeLayerDataHost::kCallback);
        layer->SetCollisionControl(&cc, kOwner);
        layer->SetMapControl(&map);
        status.level = 18.0f;
        status.centerX = kCx;
        status.centerY = kCy;
        status.screenRect = CVRect(0, 0, kView, kView);
        status.naviStatus.words[1] = 1;
        map.status = status;
    }
    void TearDown() override {
        if (layer) {
            layer->SetMapControl(nullptr);
            layer->Release();
        }
    }
    // One label pass answered with reply; CaluateMask's answer. The draw's switch follows.
    int Pass(const CVBundle& reply, int answer = 1) {
        carnavi::FakeLayerDataHost::Get().SetBundle(reply, 0, answer);
        masker.Clear();
        map.status = status;
        const int r = layer->CaluateMask(status, &masker, 1);
        int flag = 0;
        CVMutexLock lock(layer->DataControl().Mutex());
        layer->DataControl().GetShowData(status, flag);
        return r;
    }
    int PassJson(const std::string& json) {
        CVBundle b;
        EXPECT_TRUE(b.InitWithString(CVString(json.c_str()))) << json;
        return Pass(b);
    }
    CRouteIconData& Shown() { return *layer->ShownData(); }
    // One frame of one draw pass at status.
    host::Image Frame(int pass) {
        map.status = status;
        engine->getRender()->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0);
        layer->Draw(status, static_cast<DRAW_TYPE>(pass));
        host::Image frame;
        EXPECT_TRUE(ReadFrame(frame));
        engine->getRender()->endFrame();
        return frame;
    }
    // Framebuffer 0 of the current context, top row first.
    static bool ReadFrame(host::Image& out) {
        out.width = out.height = kView;
        std::vector<unsigned char> raw(static_cast<size_t>(kView) * kView * 4, 0);
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glReadPixels(0, 0, kView, kView, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        out.rgba.resize(raw.size());
        const size_t row = static_cast<size_t>(kView) * 4;
        for (int y = 0; y < kView; ++y)
            std::copy(raw.begin() + static_cast<long>(row * (kView - 1 - y)),
                      raw.begin() + static_cast<long>(row * (kView - y)), out.rgba.begin() + static_cast<long>(row * y));
        return glGetError() == GL_NO_ERROR;
    }
    // World x100 of the screen offset (dx, dy) pixels from the centre at level (y down).
    static _VPoint3 At(float level, double dx, double dy) {
        const double unit = std::pow(2.0, 18.0 - level);
        return _VPoint3{static_cast<int>((kCx + dx * unit) * 100.0), static_cast<int>((kCy - dy * unit) * 100.0), 0};
    }

    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer;
    PartStyles styles;
    _tavmo_framework::CollisionControl cc;
    CLableMasker masker;
    StatusMap map;
    CMapStatus status;
    CRouteIconLayer* layer = nullptr;
};

}  // namespace routeiconparts
