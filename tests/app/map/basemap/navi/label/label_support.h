// A 512 x 512 GL surface with the OpenGL ES engine, a layer with the shared
// texture renderer, and a style engine that serves label descriptions, point
// and font styles and the PNG files of a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "support/navilabel/label_layer.h"
#include "support/navilabel/label_style.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

namespace navilabel {

using namespace _tavmo_framework;

struct LabelDeleter {
    void operator()(CLabel* l) const { _tavmo_vi::VDelete(l); }
};
using LabelPtr = std::unique_ptr<CLabel, LabelDeleter>;

// Colours as 0xRRGGBBAA.
constexpr uint32_t kClear = 0x0A141EFFu;

class LabelFixture : public ::testing::Test {
protected:
    static constexpr int kSize = 512;

    void SetUp() override {
        char tmpl[] = "/tmp/vi_navilabel_XXXXXX";
        const char* made = mkdtemp(tmpl);
        ASSERT_NE(nullptr, made);
        dir = made;
        style = std::make_unique<LabelStyle>(dir);
        std::string error;
        ASSERT_TRUE(surface.Create(kSize, kSize, &error)) << error;
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kSize, kSize);
        ASSERT_TRUE(engine);
        ASSERT_TRUE(engine->m_camera);
        layer = NewLabelLayer(engine, style.get(), renderer);
        ASSERT_NE(nullptr, layer);
        SetDpi(1.0f);
    }

    void TearDown() override {
        if (layer) layer->Release();
        renderer.reset();
        engine.reset();
        surface.Destroy();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void SetDpi(float d) { engine->m_camera->setDpiScale(d); }

    LabelPtr NewLabel() {
        return LabelPtr(_tavmo_vi::VNew<CLabel>(1, __FILE__, __LINE__, static_cast<CBaseLayer*>(layer),
                                                kLabelTypeDefault, static_cast<CLayout*>(nullptr),
                                                static_cast<CLabelManager*>(nullptr)));
    }

    // A PNG of blocks x blocks cells of cell pixels, colours row by row
    // (0xRRGGBBAA).
    void WriteGrid(const std::string& name, int cellW, int cellH, int cols, int rows,
                   const std::vector<uint32_t>& colours) {
        host::Image image;
        image.width = cellW * cols;
        image.height = cellH * rows;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const uint32_t c = colours[static_cast<size_t>((y / cellH) * cols + x / cellW)];
                for (int shift : {24, 16, 8, 0}) image.rgba.push_back(static_cast<uint8_t>(c >> shift));
            }
        }
        std::string error;
        ASSERT_TRUE(host::WritePng(dir + "/" + name, image, &error)) << error;
    }
    void WriteSolid(const std::string& name, int w, int h, uint32_t colour) { WriteGrid(name, w, h, 1, 1, {colour}); }

    CMapStatus Status(double cx = 100000.0, double cy = 100000.0) const {
        CMapStatus s;
        s.centerX = cx;
        s.centerY = cy;
        s.level = 18.0f;
        s.screenRect = CVRect(0, 0, kSize, kSize);
        return s;
    }

    // The anchor (world units x 100) under screen point (sx, sy).
    _VPoint3 AnchorAt(const CMapStatus& s, float sx, float sy) {
        CoordinateTranslator t(s, engine);
        _VPointF3 w{0, 0, 0};
        const _VPointF2 p{sx, sy};
        EXPECT_TRUE(t.ScreenToWorld(w, p));
        return _VPoint3{static_cast<int>(std::lround(w.x * 100.0)), static_cast<int>(std::lround(w.y * 100.0)), 0};
    }

    _VPointF2 Project(const CMapStatus& s, _VPoint3 anchor) {
        CoordinateTranslator t(s, engine);
        _VPointF2 out{0, 0};
        EXPECT_TRUE(t.WorldX100ToScreen(out, anchor));
        return out;
    }

    void BeginFrame() {
        engine->getRender()->beginFrame(_tavmo_vi::eClearAll, 0xFF1E140Au, 1.0f, 0);
    }
    host::Image EndFrame() {
        host::Image frame;
        EXPECT_TRUE(surface.ReadFrame(frame));
        engine->getRender()->endFrame();
        return frame;
    }

    std::string dir;
    std::unique_ptr<LabelStyle> style;
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer;
    TestLayer* layer = nullptr;
};

}  // namespace navilabel
