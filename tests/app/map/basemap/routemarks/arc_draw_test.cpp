// Road names drawn glyph by glyph on the GL surface: each glyph takes its
// stretch of the name's texture at its glyph point; a name whose glyph
// offsets do not match its points, or that lies off the screen, draws nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/map/basemap/extension/RouteMarkData.h"
#include "app/map/basemap/vpoimarklayer/ArcMark.h"
#include "app/map/basemap/vpoimarklayer/poi_test_kit.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/texture_renderer.h"

using _tavmo_framework::sArcMark;

namespace {

constexpr int kSize = 256;

// Glyphs: four 16-pixel stretches of a 64 x 16 texture, red, green, blue, white.
std::shared_ptr<_tavmo_vi::VImage> Stripes() {
    auto image = std::make_shared<_tavmo_vi::VImage>();
    image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, 64, 16);
    image->AllocPixels();
    const uint32_t colours[4] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFFFFFFu};
    auto* p = static_cast<uint8_t*>(image->GetPixels());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 4; ++c) *p++ = static_cast<uint8_t>(colours[x / 16] >> (24 - 8 * c));
    return image;
}

class RouteArcDraw : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(surface.Create(kSize, kSize, &error)) << error;
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kSize, kSize);
        ASSERT_TRUE(engine && engine->m_camera);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kSize, kSize, 0.0f, 0.0f, 1.0f, false);
        renderer = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        renderer->Init(engine);
        layer = _tavmo_vi::VNew<poitest::GroupLayer>(1, __FILE__, __LINE__);
        layer->SetRenderEngine(engine);
        layer->SetRenderers(nullptr, renderer);
        layer->AttachSytleMan(&style);
        auto image = Stripes();
        ASSERT_NE(layer->AddImageToGroup(key, image), nullptr);
        res = layer->AttachImageToGroup(key, image, false);
        ASSERT_NE(res, nullptr);
        status.centerX = 5000.0;
        status.centerY = 5000.0;
        status.level = 18.0f;
        status.screenRect = CVRect(0, 0, kSize, kSize);
        // "ABCD" along the x axis through the view's centre, glyphs 16 apart.
        mark.textKey = key;
        mark.text = CVString("ABCD");
        mark.level = 18.0f;
        mark.anchorX = 5000.0f;
        mark.anchorY = 5000.0f;
        for (float x : {-24.0f, -8.0f, 8.0f, 24.0f}) {
            mark.glyphPos.Add(_VPointF3{x, 0.0f, 0.0f});
            mark.glyphAngle.Add(0.0f);
        }
    }
    void TearDown() override {
        layer->ReleaseTextrueFromGroup(key);
        _tavmo_vi::VDelete(layer);
        renderer.reset();
        engine.reset();
        surface.Destroy();
    }
    void Offsets(std::initializer_list<unsigned short> ends) {
        res->indices.RemoveAll();
        for (unsigned short e : ends) res->indices.Add(e);
    }
    host::Image Frame() {
        engine->getRender()->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0);
        _tavmo_framework::DrawRouteArc(*layer, &mark, status, matrix);
        host::Image frame;
        EXPECT_TRUE(surface.ReadFrame(frame));
        engine->getRender()->endFrame();
        return frame;
    }
    // The screen point of a glyph point of the mark.
    void Screen(float gx, float gy, int& sx, int& sy) {
        float x = 0, y = 0;
        ASSERT_TRUE(engine->m_camera->world2Screen(mark.anchorX + gx - static_cast<float>(status.centerX),
                                                   mark.anchorY + gy - static_cast<float>(status.centerY), 0.0f,
                                                   x, y));
        sx = static_cast<int>(x);
        sy = static_cast<int>(y);
    }
    static uint32_t Rgb(uint32_t rgba) { return rgba >> 8; }

    poitest::StubStyle style;
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer;
    poitest::GroupLayer* layer = nullptr;
    ImageTextrueRes* res = nullptr;
    const CVString key{"0ABCD"};
    sArcMark mark;
    CMapStatus status;
    _tavmo_vi::RenderMatrix matrix;
};

TEST_F(RouteArcDraw, EachGlyphShowsItsStretchOfTheTexture) {
    Offsets({16, 32, 48, 64});
    const host::Image frame = Frame();
    // Left to right on the screen: red, green, blue, white (the text's order).
    const uint32_t expected[4] = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu};
    int i = 0;
    for (float gx : {-24.0f, -8.0f, 8.0f, 24.0f}) {
        int sx = 0, sy = 0;
        Screen(gx, 0.0f, sx, sy);
        EXPECT_TRUE(host::PixelNear(frame.At(sx, sy), expected[i] << 8 | 0xFF, 24))
            << "glyph " << i << " at " << sx << "," << sy << ": " << std::hex << frame.At(sx, sy);
        ++i;
    }
    int sx = 0, sy = 0;
    Screen(0.0f, 0.0f, sx, sy);
    EXPECT_EQ(Rgb(frame.At(sx, sy + 20)), 0u);  // above and below: 8 pixels each way
    EXPECT_EQ(Rgb(frame.At(sx, sy - 20)), 0u);
    EXPECT_EQ(Rgb(frame.At(sx - 50, sy)), 0u);
    EXPECT_EQ(Rgb(frame.At(sx + 50, sy)), 0u);
}

// Read right to left on the screen (the last glyph point left of the anchor):
// the first character goes to the last point.
TEST_F(RouteArcDraw, ANameRunningLeftwardsStartsAtItsLastPoint) {
    Offsets({16, 32, 48, 64});
    for (int k = 0; k < 4; ++k) mark.glyphPos[k].x = -mark.glyphPos[k].x;
    const host::Image frame = Frame();
    int sx = 0, sy = 0;
    Screen(-24.0f, 0.0f, sx, sy);  // glyph point 3: the first character, red
    EXPECT_TRUE(host::PixelNear(frame.At(sx, sy), 0xFF0000FFu, 24)) << std::hex << frame.At(sx, sy);
    Screen(24.0f, 0.0f, sx, sy);  // glyph point 0: the last character, white
    EXPECT_TRUE(host::PixelNear(frame.At(sx, sy), 0xFFFFFFFFu, 24)) << std::hex << frame.At(sx, sy);
}

TEST_F(RouteArcDraw, MismatchedOffsetsOrAnOffScreenNameDrawNothing) {
    auto blank = [&](const host::Image& frame) {
        for (int y = 0; y < kSize; y += 4)
            for (int x = 0; x < kSize; x += 4)
                if (Rgb(frame.At(x, y)) != 0u) return false;
        return true;
    };
    Offsets({16, 32, 64});
    EXPECT_TRUE(blank(Frame()));
    EXPECT_EQ(res->indices.GetSize(), 0);  // the offsets are dropped

    Offsets({16, 32, 48, 64});
    mark.anchorX += 1000.0f;
    EXPECT_TRUE(blank(Frame()));
    mark.anchorX -= 1000.0f;
    EXPECT_FALSE(blank(Frame()));
}

}  // namespace
