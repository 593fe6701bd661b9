// Painting: the quads of plain, nine-grid and point-9 images, the painter
// each image mode chooses, texture lookup by source, and what DoPaint
// paints for visible, invisible and gone controls and containers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/map/popupui/ContainerUI.h"
#include "popup_support.h"
#include "support/mapfakes/mapfakes.h"

using namespace _tavmo_framework;
using popup_test::kScene;
using popup_test::PopupLayer;

namespace {

// Column lines (x of each quad's left and right edge) of a row of quads.
std::vector<float> Columns(const std::vector<PopQuad>& quads, size_t first, size_t count, int leftCorner,
                           int rightCorner) {
    std::vector<float> xs;
    for (size_t i = first; i < first + count; ++i) {
        if (i == first) xs.push_back(quads[i].v[leftCorner].x);
        xs.push_back(quads[i].v[rightCorner].x);
    }
    return xs;
}

const PopTextureSize kTex30{30.0f, 30.0f, 32.0f, 32.0f};

TEST(ImageQuads, PlainQuadCoversThePosition) {
    PopImage image;
    std::vector<PopQuad> quads;
    // Layer coordinates: top 50 is the upper edge, bottom 20 the lower.
    CControlUI::BuildImageQuads(0, tagRECT{10, 50, 110, 20}, image, kTex30, quads);
    ASSERT_EQ(quads.size(), 1u);
    const PopQuad& q = quads[0];
    // lower-left, upper-left, upper-right, lower-right
    EXPECT_FLOAT_EQ(q.v[0].x, 10);
    EXPECT_FLOAT_EQ(q.v[0].y, 20);
    EXPECT_FLOAT_EQ(q.v[1].y, 50);
    EXPECT_FLOAT_EQ(q.v[2].x, 110);
    EXPECT_FLOAT_EQ(q.v[3].y, 20);
    EXPECT_FLOAT_EQ(q.t[0].y, 30.0f / 32.0f);
    EXPECT_FLOAT_EQ(q.t[1].y, 0.0f);
    EXPECT_FLOAT_EQ(q.t[2].x, 30.0f / 32.0f);
    for (const auto& v : q.v) EXPECT_EQ(v.z, 0.0f);

    CControlUI::BuildImageQuads(0, tagRECT{0, 1, 1, 0}, image, PopTextureSize{4, 4, 0, 0}, quads);
    EXPECT_TRUE(quads.empty());  // no texture size: nothing to draw
}

// A 30 x 30 image with dial lines 10, 20, 10, 20 over a 100 x 60 control:
// corners keep 10 x 10, edges stretch one way, the centre both.
TEST(ImageQuads, NineGridKeepsCornersAndStretchesTheCentre) {
    PopImage image;
    CControlUI::ParseImageTag("res='grid' dial='10,20,10,20'", image);
    image.width = 30;
    image.height = 30;
    std::vector<PopQuad> quads;
    CControlUI::BuildImageQuads(2, tagRECT{0, 60, 100, 0}, image, kTex30, quads);
    ASSERT_EQ(quads.size(), 9u);
    for (size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(Columns(quads, row * 3, 3, 0, 3), (std::vector<float>{0, 10, 90, 100})) << row;
    }
    // Rows from the upper edge down: 60..50, 50..10, 10..0.
    const float uppers[3] = {60, 50, 10}, lowers[3] = {50, 10, 0};
    for (int r = 0; r < 3; ++r) {
        EXPECT_FLOAT_EQ(quads[r * 3].v[1].y, uppers[r]) << r;
        EXPECT_FLOAT_EQ(quads[r * 3].v[0].y, lowers[r]) << r;
    }
    // Texture lines 0, 10, 20, 30 over 32.
    EXPECT_FLOAT_EQ(quads[4].t[1].x, 10.0f / 32.0f);
    EXPECT_FLOAT_EQ(quads[4].t[2].x, 20.0f / 32.0f);
    EXPECT_FLOAT_EQ(quads[4].t[1].y, 10.0f / 32.0f);
    EXPECT_FLOAT_EQ(quads[4].t[0].y, 20.0f / 32.0f);
    EXPECT_FLOAT_EQ(quads[8].t[3].x, 30.0f / 32.0f);
    EXPECT_FLOAT_EQ(quads[8].t[3].y, 30.0f / 32.0f);
}

struct Point9Case {
    const char* name;
    std::vector<short> scaleX;
    int width;  // control width; the image is recorded 40 wide
    std::vector<float> columns;
};

TEST(ImageQuads, PointNineColumns) {
    const Point9Case cases[] = {
        {"two values end at the right edge", {10, 20}, 100, {0, 10, 80, 100}},
        {"exactly as wide: one column", {10, 20}, 40, {0, 40}},
        {"narrower: one column", {10, 20}, 30, {0, 40}},
        {"no values: one column", {}, 100, {0, 40}},
        {"four values share by range length", {5, 15, 25, 35}, 100, {0, 5, 45, 55, 95, 100}},
        {"odd count uses the even part", {10, 20, 30}, 100, {0, 10, 80, 100}},
        {"two empty ranges share evenly", {10, 10, 30, 30}, 100, {0, 10, 40, 60, 90, 100}},
    };
    for (const Point9Case& c : cases) {
        PopImage image;
        image.mode = 1;
        image.width = 40;
        image.height = 20;
        for (short v : c.scaleX) image.scaleX.Add(v);
        std::vector<PopQuad> quads;
        CControlUI::BuildImageQuads(1, tagRECT{0, 20, c.width, 0}, image, PopTextureSize{40, 20, 64, 32}, quads);
        const size_t cols = c.columns.size() - 1;
        ASSERT_EQ(quads.size(), cols) << c.name;  // one row: no vertical stretching
        // upper-left, lower-left, lower-right, upper-right
        EXPECT_EQ(Columns(quads, 0, cols, 0, 2), c.columns) << c.name;
        EXPECT_FLOAT_EQ(quads[0].v[0].y, 20) << c.name;
        EXPECT_FLOAT_EQ(quads[0].v[1].y, 0) << c.name;
        EXPECT_FLOAT_EQ(quads[cols - 1].t[3].x, 40.0f / 64.0f) << c.name;
    }
}

TEST(ImageQuads, PointNineRowsGoDownFromTheUpperEdge) {
    PopImage image;
    image.mode = 1;
    image.width = 40;
    image.height = 20;
    image.scaleX.Add(10);
    image.scaleX.Add(20);
    image.scaleY.Add(5);
    image.scaleY.Add(15);
    std::vector<PopQuad> quads;
    // 100 wide, 50 high, upper edge at 50.
    CControlUI::BuildImageQuads(1, tagRECT{0, 50, 100, 0}, image, PopTextureSize{40, 20, 64, 32}, quads);
    ASSERT_EQ(quads.size(), 9u);
    // Rows: lines 0, 5, 45, 50 below the upper edge.
    EXPECT_FLOAT_EQ(quads[0].v[0].y, 50);
    EXPECT_FLOAT_EQ(quads[0].v[1].y, 45);
    EXPECT_FLOAT_EQ(quads[3].v[1].y, 5);
    EXPECT_FLOAT_EQ(quads[8].v[1].y, 0);
    EXPECT_FLOAT_EQ(quads[8].v[2].x, 100);
    EXPECT_FLOAT_EQ(quads[3].t[0].y, 5.0f / 32.0f);
    EXPECT_FLOAT_EQ(quads[3].t[1].y, 15.0f / 32.0f);
}

// Records which painter runs; draws nothing.
class RecordingControl : public CContainerUI {
public:
    explicit RecordingControl(std::vector<std::string>* log, const char* name) : m_log(log), m_name(name) {}
    void PaintImage(CBaseLayer*, const float*, PopImage image) override { Note("plain", image); }
    void Paint9ggImage(CBaseLayer*, const float*, PopImage image) override { Note("ninegrid", image); }
    void PaintPonit9Image(CBaseLayer*, const float*, PopImage image) override { Note("point9", image); }
    void PaintText(CBaseLayer*, const float*) override { m_log->push_back(m_name + ":text"); }

private:
    void Note(const char* painter, const PopImage& image) {
        m_log->push_back(m_name + ":" + painter + ":" + popup_test::Str(image.name));
    }
    std::vector<std::string>* m_log;
    std::string m_name;
};

TEST(Painting, EachImagePaintsByItsOwnMode) {
    std::vector<std::string> log;
    PopupLayer layer;
    RecordingControl c(&log, "c");
    c.SetAttribute("bkimage", "res='bk' fillArea='1,2,3,4'");
    c.SetAttribute("foreimage", "res='fore' dial='1,2,3,4'");
    EXPECT_TRUE(c.DoPaint(&layer, nullptr, nullptr));
    EXPECT_EQ(log, (std::vector<std::string>{"c:point9:bk", "c:ninegrid:fore", "c:text"}));
    log.clear();
    c.SetAttribute("bkimage", "plain.png");
    c.SetAttribute("foreimage", "");
    c.DoPaint(&layer, nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"c:plain:plain.png", "c:text"}));
    log.clear();
    EXPECT_FALSE(c.DoPaint(nullptr, nullptr, nullptr));
    EXPECT_TRUE(log.empty());
}

TEST(Painting, ContainersPaintThemselvesThenChildrenInOrder) {
    std::vector<std::string> log;
    PopupLayer layer;
    RecordingControl root(&log, "root");
    auto* a = _tavmo_vi::VNew<RecordingControl>(1, __FILE__, __LINE__, &log, "a");
    auto* hidden = _tavmo_vi::VNew<RecordingControl>(1, __FILE__, __LINE__, &log, "hidden");
    auto* b = _tavmo_vi::VNew<RecordingControl>(1, __FILE__, __LINE__, &log, "b");
    hidden->setVisibility(kPopInvisible);
    root.Add(a);
    root.Add(hidden);
    root.Add(b);
    EXPECT_TRUE(root.DoPaint(&layer, nullptr, nullptr));
    EXPECT_EQ(log, (std::vector<std::string>{"root:text", "a:text", "b:text"}));
    log.clear();
    root.setVisibility(kPopGone);
    EXPECT_TRUE(root.DoPaint(&layer, nullptr, nullptr));
    EXPECT_TRUE(log.empty());
}

// Style images come from the layer's group (loaded once through the style
// engine); file images never; without a style nothing loads.
TEST(Painting, TextureLookupBySource) {
    PopupLayer layer;
    CControlUI c;
    PopImage style, file, remote, unknown;
    CControlUI::ParseImageTag("road.png", style);
    CControlUI::ParseImageTag("file='road.png'", file);
    CControlUI::ParseImageTag("https://localhost/road.png", remote);
    CControlUI::ParseImageTag("nothing.png", unknown);
    EXPECT_EQ(c.GetImageTextrueRes(&layer, style), nullptr);  // no style engine attached
    auto* engine = _tavmo_vi::VNew<mapfakes::FakeStyleEngine>(1, __FILE__, __LINE__);
    engine->AddRef();
    layer.AttachSytleMan(engine);
    ImageTextrueRes* res = c.GetImageTextrueRes(&layer, style);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->width, 4u);
    EXPECT_EQ(c.GetImageTextrueRes(&layer, style), res);  // from the group the second time
    EXPECT_EQ(c.GetImageTextrueRes(&layer, file), nullptr);
    EXPECT_EQ(c.GetImageTextrueRes(&layer, remote), nullptr);
    EXPECT_EQ(c.GetImageTextrueRes(&layer, unknown), nullptr);
    EXPECT_EQ(c.GetImageTextrueRes(nullptr, style), nullptr);
    // No texture renderer on this layer: the painters draw nothing and do not fail.
    c.SetAttribute("bkimage", "res='road.png' dial='1,2,1,2'");
    c.SetPos(nullptr, kScene, tagRECT{0, 0, 10, 10});
    EXPECT_TRUE(c.DoPaint(&layer, nullptr, nullptr));
    layer.AttachSytleMan(nullptr);
    engine->Release();
}

}  // namespace
