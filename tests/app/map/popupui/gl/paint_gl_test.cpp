// Popup controls painted into a 128 x 128 GL surface through a layer's
// texture renderer: a plain image covers the control, a nine-grid keeps its
// corners and stretches its centre, a file image is never drawn.
#include <gtest/gtest.h>

#include <memory>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/popupui/ControlUI.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/opengl_es/gl_fixture.h"
#include "vi/com/render/texture_renderer.h"

using namespace _tavmo_framework;
using gltest::Rgba;

namespace {

const EMAPSCENE kScene = static_cast<EMAPSCENE>(0);

// Colour of block (col, row) of the 3 x 3 grid image, row 0 at the top.
uint32_t Block(int col, int row) { return Rgba(40 + 100 * col, 40 + 100 * row, col == row ? 255 : 0, 255); }

// A control whose background's recorded size is set as a layout would.
class Panel : public CControlUI {
public:
    void RecordBkSize(int w, int h) {
        m_bkImage.width = w;
        m_bkImage.height = h;
    }
};

class PaintGl : public gltest::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        textures = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        textures->Init(engine);
        layer = _tavmo_vi::VNew<IVBasemaplayerInterface>(1, __FILE__, __LINE__);
        layer->SetRenderEngine(engine);
        layer->SetRenderers(nullptr, textures);
        AddImage("grid", 30, 30, [](int x, int y) { return Block(x / 10, y / 10); });
        AddImage("white", 4, 4, [](int, int) { return gltest::kWhite; });
        render->beginFrame(_tavmo_vi::eClearAll, gltest::ClearColour(0, 0, 0, 255), 1.0f, 0);
    }
    void TearDown() override {
        _tavmo_vi::VDelete(layer);
        textures.reset();
        GLTest::TearDown();
    }
    template <class F>
    void AddImage(const char* key, int w, int h, F colour) {
        auto image = std::make_shared<_tavmo_vi::VImage>();
        image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, w, h);
        image->AllocPixels();
        uint8_t* p = static_cast<uint8_t*>(image->GetPixels());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t c = colour(x, y);
                uint8_t* px = p + (static_cast<size_t>(y) * w + x) * 4;
                px[0] = static_cast<uint8_t>(c >> 24);
                px[1] = static_cast<uint8_t>(c >> 16);
                px[2] = static_cast<uint8_t>(c >> 8);
                px[3] = static_cast<uint8_t>(c);
            }
        }
        ASSERT_NE(layer->AddImageToGroup(CVString(key), image), nullptr);
        ASSERT_NE(layer->AttachImageToGroup(CVString(key), image, false), nullptr);
    }
    // Laid out top-down at rc, then mirrored into the layer's y-up pixels.
    static void Place(CControlUI& c, const tagRECT& rc) {
        c.SetPos(nullptr, kScene, rc);
        c.reverseY(gltest::kSize);
    }
    void Paint(CControlUI& c) {
        const gltest::MVPMatrix_Uniforms mvp = gltest::PixelOrtho();
        ASSERT_TRUE(c.DoPaint(layer, mvp.u_MVPMatrix, mvp.u_MVPMatrix));
        render->endFrame();
    }

    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> textures;
    IVBasemaplayerInterface* layer = nullptr;
};

TEST_F(PaintGl, PlainImageCoversThePosition) {
    Panel c;
    c.SetAttribute("bkimage", "white");
    Place(c, tagRECT{20, 28, 60, 68});  // y up: 60..100
    Paint(c);
    EXPECT_PIXEL(Pixel(21, 61), gltest::kWhite, 8);
    EXPECT_PIXEL(Pixel(58, 98), gltest::kWhite, 8);
    EXPECT_PIXEL(Pixel(40, 80), gltest::kWhite, 8);
    EXPECT_PIXEL(Pixel(18, 80), gltest::kBlack, 0);
    EXPECT_PIXEL(Pixel(62, 80), gltest::kBlack, 0);
    EXPECT_PIXEL(Pixel(40, 58), gltest::kBlack, 0);
    EXPECT_PIXEL(Pixel(40, 102), gltest::kBlack, 0);
}

// 90 x 60 at x 20..110, y 40..100 with dial lines 10, 20, 10, 20.
TEST_F(PaintGl, NineGridKeepsCornersAndStretchesTheCentre) {
    Panel c;
    c.SetAttribute("bkimage", "res='grid' dial='10,20,10,20'");
    c.RecordBkSize(30, 30);
    Place(c, tagRECT{20, 28, 110, 88});
    Paint(c);
    struct Probe {
        int x, y, col, row;
    };
    const Probe probes[] = {
        {25, 95, 0, 0}, {65, 95, 1, 0},  {105, 95, 2, 0},  // upper row: corners 10 high
        {25, 70, 0, 1}, {65, 70, 1, 1},  {105, 70, 2, 1},  // stretched middle
        {25, 45, 0, 2}, {65, 45, 1, 2},  {105, 45, 2, 2},  // lower row
        {28, 98, 0, 0}, {102, 42, 2, 2},                   // inside the 10-pixel corners
    };
    for (const Probe& p : probes) {
        EXPECT_PIXEL(Pixel(p.x, p.y), Block(p.col, p.row), 12) << p.x << "," << p.y;
    }
    EXPECT_PIXEL(Pixel(112, 70), gltest::kBlack, 0);
    EXPECT_PIXEL(Pixel(65, 102), gltest::kBlack, 0);
}

TEST_F(PaintGl, FileImagesAreNeverPainted) {
    Panel c;
    c.SetAttribute("bkimage", "file='white'");
    c.SetAttribute("foreimage", "file='grid'");
    Place(c, tagRECT{20, 28, 60, 68});
    Paint(c);
    EXPECT_PIXEL(Pixel(40, 80), gltest::kBlack, 0);
}

TEST_F(PaintGl, HiddenControlsPaintNothing) {
    Panel c;
    c.SetAttribute("bkimage", "white");
    c.SetAttribute("visibility", "invisible");
    Place(c, tagRECT{20, 28, 60, 68});
    Paint(c);
    EXPECT_PIXEL(Pixel(40, 80), gltest::kBlack, 0);
}

}  // namespace
