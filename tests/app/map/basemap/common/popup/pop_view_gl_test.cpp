// The POI popup view with a render engine: placement above a 40-pixel icon
// by anchor type, the popup drawn at the POI's projected point, and a
// label's text drawn inside the popup (glyphs from the JVM's fonts).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app/map/basemap/common/XmlPopView.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/style/StyleInterface.h"
#include "support/vitest/jvm.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/opengl_es/gl_fixture.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::sPOIMark;

namespace {

const EMAPSCENE kScene = static_cast<EMAPSCENE>(0);

std::shared_ptr<_tavmo_vi::VImage> Solid(int w, int h) {
    auto image = std::make_shared<_tavmo_vi::VImage>();
    image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, w, h);
    image->AllocPixels();
    std::memset(image->GetPixels(), 0xFF, static_cast<size_t>(w) * h * 4);
    return image;
}

// Serves one template, a 40 x 40 icon style and white images.
class CardStyle : public IVStyleInterface {
public:
    CardStyle() {
        icon.nKind = MAPDIS_ICON;
        icon.strImage = CVString("pin.png");
    }
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override { return {}; }
    int LoadXml(const CVString&, unsigned char** out, EMAPSCENE) override {
        *out = static_cast<unsigned char*>(CVMem::Allocate(xml.size() + 1, __FILE__, __LINE__));
        std::memcpy(*out, xml.c_str(), xml.size() + 1);
        return 1;
    }
    bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) override { return false; }
    int LoadImage(const CVString& name, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE) override {
        image = name == CVString("pin.png") ? Solid(40, 40) : Solid(4, 4);
        return 1;
    }
    int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) override { return 0; }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) override { return nullptr; }
    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }
    void* GetResParam(unsigned int, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        return withIcon && kind == MAPDIS_ICON ? &icon : nullptr;
    }

    tagMapDisIconStyle icon;
    bool withIcon = true;
    std::string xml =
        "<VerticalLayout><Button name=\"go\" bkimage=\"white.png\" clickAction=\"route\" "
        "pos=\"0,0,40,30\"/></VerticalLayout>";
};

class PopViewGl : public gltest::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        textures = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        textures->Init(engine);
        layer = _tavmo_vi::VNew<IVBasemaplayerInterface>(1, __FILE__, __LINE__);
        layer->SetRenderEngine(engine);
        layer->SetRenderers(nullptr, textures);
        layer->AttachSytleMan(&style);
        // Straight down on the map, one map unit per pixel.
        engine->m_camera->setCameraParams(_tavmo_vi::_VPointF2{0.0f, 0.0f}, 0.0f, 0.0f, 1.0f, false);
        ASSERT_NE(layer->AddImageToGroup(CVString("white.png"), Solid(4, 4)), nullptr);
        ASSERT_NE(layer->AttachImageToGroup(CVString("white.png"), Solid(4, 4), false), nullptr);
    }
    void TearDown() override {
        _tavmo_vi::VDelete(layer);
        textures.reset();
        GLTest::TearDown();
    }

    CardStyle style;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> textures;
    IVBasemaplayerInterface* layer = nullptr;
};

TEST_F(PopViewGl, LowerEdgeAboveTheIconByAnchorType) {
    // Half the icon's 40 pixels at the camera's projection scale (about 1 here).
    const float s = engine->m_camera->getProjectionScale();
    const int g = static_cast<int>(40.0f * s * 0.5f);
    ASSERT_GE(g, 20);
    struct Case {
        int anchor;
        int lowerEdge;
    };
    for (const Case& c : {Case{0, g}, Case{2, 2 * g}, Case{1, 0}, Case{3, g}, Case{7, 2 * g}}) {
        CXmlPopView view;
        ASSERT_TRUE(view.buildPopViewByTemplete(&style, CVString("t"), CVString("card"), kScene));
        sPOIMark mark;
        mark.iconAlign = static_cast<_EIconAlignType>(c.anchor);
        ASSERT_TRUE(view.EstimatePos(layer, &mark, &style, kScene));
        EXPECT_FALSE(mark.iconKey.IsEmpty());
        EXPECT_EQ(view.GetRoot()->GetPos().bottom, c.lowerEdge) << c.anchor;
        EXPECT_EQ(view.GetRoot()->GetPos().top, c.lowerEdge + 30) << c.anchor;
        EXPECT_EQ(view.GetRoot()->GetPos().left, -20) << c.anchor;
        // Laid out again with the key now set: the same place.
        ASSERT_TRUE(view.EstimatePos(layer, &mark, &style, kScene));
        EXPECT_EQ(view.GetRoot()->GetPos().bottom, c.lowerEdge) << c.anchor;
    }
    style.withIcon = false;  // no icon, no text: right on the point
    CXmlPopView view;
    ASSERT_TRUE(view.buildPopViewByTemplete(&style, CVString("t"), CVString("card"), kScene));
    sPOIMark mark;
    mark.iconAlign = static_cast<_EIconAlignType>(2);
    ASSERT_TRUE(view.EstimatePos(layer, &mark, &style, kScene));
    EXPECT_EQ(view.GetRoot()->GetPos().bottom, 0);
}

// White pixels in the column through the view's centre, above it.
int WhiteAbove(gltest::GLTest& t, const std::vector<uint8_t>& frame) {
    (void)t;
    int white = 0;
    const int x = gltest::kSize / 2;
    for (int y = gltest::kSize / 2; y < gltest::kSize; ++y) {
        const uint8_t* p = &frame[(static_cast<size_t>(y) * gltest::kSize + x) * 4];
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++white;
    }
    return white;
}

TEST_F(PopViewGl, DrawnAtThePoisProjectedPointUnlessGone) {
    style.withIcon = false;
    CXmlPopView view;
    ASSERT_TRUE(view.buildPopViewByTemplete(&style, CVString("t"), CVString("card"), kScene));
    sPOIMark mark;
    mark.position = {1000, 2000, 0};
    ASSERT_TRUE(view.EstimatePos(layer, &mark, &style, kScene));
    CMapStatus status;
    status.centerX = 1000;  // the POI at the view's centre
    status.centerY = 2000;
    render->beginFrame(_tavmo_vi::eClearAll, gltest::ClearColour(0, 0, 0, 255), 1.0f, 0);
    ASSERT_TRUE(view.Draw(status, layer, &mark));
    render->endFrame();
    EXPECT_GT(WhiteAbove(*this, Frame()), 0) << "the button's background above the point";

    status.centerX = 1000 + 100000;  // the POI far off screen
    render->beginFrame(_tavmo_vi::eClearAll, gltest::ClearColour(0, 0, 0, 255), 1.0f, 0);
    ASSERT_TRUE(view.Draw(status, layer, &mark));
    render->endFrame();
    EXPECT_EQ(WhiteAbove(*this, Frame()), 0);

    status.centerX = 1000;
    view.GetRoot()->setVisibility(_tavmo_framework::kPopGone);
    render->beginFrame(_tavmo_vi::eClearAll, gltest::ClearColour(0, 0, 0, 255), 1.0f, 0);
    EXPECT_FALSE(view.Draw(status, layer, &mark));
    render->endFrame();
    EXPECT_EQ(WhiteAbove(*this, Frame()), 0);
    CVString action("keep");
    EXPECT_FALSE(view.PopControlUIClicked(layer, &mark, _tavmo_vi::CVPoint(64, 60), action));
    EXPECT_EQ(action, CVString("keep"));
}

TEST_F(PopViewGl, LabelTextIsDrawnInsideThePopup) {
    ASSERT_NE(nullptr, vitest::StartEngineJvm()) << host::JvmError();
    _tavmo_vi::vi_map::Init_FontRenderer();
    ASSERT_TRUE(_tavmo_vi::vi_map::IsFontRendererBound());
    auto text = std::make_shared<_tavmo_vi::vi_map::CTextRenderer>();
    text->init(engine);
    layer->SetRenderers(text, textures);
    style.withIcon = false;
    style.xml =
        "<VerticalLayout><Label name=\"title\" text=\"Casino\" width=\"auto\" gravity=\"center\" fontSize=\"24\" "
        "textColor=\"#FFFF0000\"/>"
        "</VerticalLayout>";
    CXmlPopView view;
    ASSERT_TRUE(view.buildPopViewByTemplete(&style, CVString("t"), CVString("card"), kScene));
    ASSERT_NE(view.findViewByName(CVString("title")), nullptr);
    sPOIMark mark;
    mark.position = {1000, 2000, 0};
    ASSERT_TRUE(view.EstimatePos(layer, &mark, &style, kScene));
    CMapStatus status;
    status.centerX = 1000;
    status.centerY = 2000;
    // Glyphs are made on a worker the first time a text is asked: frames
    // are drawn until they are in.
    const auto box = view.GetRoot()->GetPos();
    int red = 0, stray = 0;
    for (int attempt = 0; attempt < 200 && red <= 20; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        render->beginFrame(_tavmo_vi::eClearAll, gltest::ClearColour(0, 0, 0, 255), 1.0f, 0);
        text->beginRender();  // as the frame's owner does around its layers
        ASSERT_TRUE(view.Draw(status, layer, &mark));
        text->endRender();
        render->endFrame();
        const std::vector<uint8_t> frame = Frame();
        // Red text pixels, all above the point (rows are read bottom up) and
        // within the popup's width about the centre.
        red = stray = 0;
        for (int y = 0; y < gltest::kSize; ++y) {
            for (int x = 0; x < gltest::kSize; ++x) {
                const uint8_t* p = &frame[(static_cast<size_t>(y) * gltest::kSize + x) * 4];
                if (p[0] < 0xC0 || p[1] > 0x60 || p[2] > 0x60) continue;
                const int dx = x - gltest::kSize / 2;
                const bool inside = y >= gltest::kSize / 2 && dx >= box.left - 1 && dx <= box.right + 1;
                (inside ? red : stray)++;
            }
        }
    }
    EXPECT_GT(red, 20) << "the label's text";
    EXPECT_EQ(stray, 0);
}

}  // namespace
