// The tile layer's frames on Mesa: a registry-made map view (GL engine on a
// 256 x 256 surface) with the real style component over a stylegen root
// whose map style gives each level its background colour and whose map pack
// holds the grid texture (32 x 32, a dark left half and a light right half)
// and the satellite default image. The layer draws inside the view's frame.
//
// Threads: the GL thread only (the test's).
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../../../style/style_root.h"
#include "app/map/basemap/drawobj/IndoorDrawObj.h"
#include "app/map/basemap/vgridlayer/GridLayer.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "support/gridharness/grid_harness.h"
#include "support/mapfakes/mapfakes.h"
#include "support/mapfakes/styled_view.h"

namespace {

using namespace _tavmo_framework;
using gridharness::TileId;

constexpr int kSize = 256;
// Frame pixels are 0xRRGGBBAA.
constexpr uint32_t kLevel16 = 0x3050A0FFu;
constexpr uint32_t kLevel17 = 0x20A060FFu;
constexpr uint32_t kLevel18 = 0xC04020FFu;
constexpr uint32_t kGridDark = 0x202020FFu;
constexpr uint32_t kGridLight = 0xE0E0E0FFu;
constexpr uint32_t kBlackClear = 0x000000FFu;
const std::string kSatImage = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00sat-empty\xFF\xD9", 22);

// A colour of a style head (red in the low byte).
unsigned HeadColour(uint32_t rgba) {
    const unsigned r = rgba >> 24, g = (rgba >> 16) & 0xFF, b = (rgba >> 8) & 0xFF, a = rgba & 0xFF;
    return a << 24 | b << 16 | g << 8 | r;
}

host::Image Picture(int w, int h, const std::function<uint32_t(int, int)>& pixel) {
    host::Image image;
    image.width = w;
    image.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) image.rgba.push_back(static_cast<uint8_t>(pixel(x, y) >> (24 - 8 * c)));
    return image;
}

// Serves nothing; keeps the images handed to OnCommand(111).
class SatEngine : public IVMapDataengineInterface {
public:
    int OnCommand(EZVDBAction action, void* in, void**) override {
        if (static_cast<int>(action) == 111 && in) {
            auto* image = static_cast<DomDefaultImage*>(in);
            images.emplace_back(reinterpret_cast<const char*>(image->data), image->data ? image->length : 0);
        }
        return 1;
    }
    std::vector<std::string> images;
};

class TestLayer : public gridharness::TestGridLayer {};

struct World {
    styletest::StyleRoot root;
    host::GlSurface surface;
    CVMapControl* view = nullptr;
    mapfakes::FrameLayer* frameLayer = nullptr;
    std::string error;

    static World* Get() {
        static World* w = Open();
        return w;
    }

    // One frame of the view standing at level and (cx, cy), with draw in it.
    host::Image Frame(float level, double cx, double cy, std::function<void(CMapStatus&)> draw) {
        CMapStatus s = view->GetMapStatus(0);
        s.level = level;
        s.centerX = cx;
        s.centerY = cy;
        s.overlooking = 0.0f;
        s.rotation = 0.0f;
        view->SetMapStatus(s, 0, 0, 0);
        return mapfakes::DrawFrame(view, surface, frameLayer, std::move(draw));
    }

private:
    static void WriteStyle(World& w) {
        namespace st = styletest;
        const std::string dir = w.root.dir.path();
        mapfakes::PackEntries pack(dir);
        pack.WritePicture("background_grid.png", Picture(32, 32, [](int x, int) { return x < 16 ? kGridDark : kGridLight; }));
        for (const char* name : {"roadhat.png", "road.png", "roadhalo.png", "roadhalohat.png"})
            pack.WritePicture(name, Picture(8, 8, [](int, int) { return 0x808080FFu; }));
        w.root.Write("SatEmptyMap.jpeg", kSatImage);
        pack.list.push_back("SatEmptyMap.jpeg=" + dir + "/SatEmptyMap.jpeg");
        w.root.Write("mode_1/map.dat", "map v1");
        pack.list.push_back("map.dat=" + dir + "/mode_1/map.dat");
        st::Pack(dir + "/mode_1/map.rs", pack.list);
        // Level n (1-20) has entry n - 1; levels other than 16-18 take level 16's colour.
        std::string levels;
        for (int level = 1; level <= 20; ++level) {
            const uint32_t c = level == 17 ? kLevel17 : level == 18 ? kLevel18 : kLevel16;
            levels += (level > 1 ? "," : "") + std::to_string(HeadColour(c));
        }
        std::string cells;
        for (int level = 1; level <= 20; ++level) cells += std::string(level > 1 ? "," : "") + "{}";
        st::Sty(dir + "/mode_1/map.sty", "{\"head\": {\"background\": " + std::to_string(HeadColour(kLevel16)) +
                                             ", \"level_background\": [" + levels + "]}, \"levels\": [" + cells +
                                             "], \"body\": {}}");
    }

    static World* Open() {
        auto* w = new World();
        WriteStyle(*w);
        if (::testing::Test::HasFatalFailure()) return Fail(w, "style root");
        w->view = mapfakes::MakeStyledView(w->surface, kSize, w->root.Root(), w->root.Indoor(), 0xFF000000u, w->error);
        if (!w->view) return Fail(w, w->error);
        w->frameLayer = _tavmo_vi::VNew<mapfakes::FrameLayer>(1, __FILE__, __LINE__);
        if (!mapfakes::AddViewLayer(w->view, w->frameLayer)) return Fail(w, "layer");
        return w;
    }
    static World* Fail(World* w, const std::string& why) {
        w->error = why;
        w->view = nullptr;
        return w;
    }
};

// A tile of 256 units at column col, row row (level 18 ids).
CZVDBID Cell(int col, int row) {
    CZVDBID id = TileId(col);
    id.m_rcBound = CVRect(col * 256, (row + 1) * 256, col * 256 + 256, row * 256);
    return id;
}

// The status handed to the layer: the view's kSize px around (cx, cy).
CMapStatus Status(float level, double cx, double cy) {
    CMapStatus s;
    s.level = level;
    s.centerX = cx;
    s.centerY = cy;
    const double half = kSize / 2.0 * std::pow(2.0, 18.0 - level);
    const int l = static_cast<int>(cx - half), r = static_cast<int>(cx + half);
    const int b = static_cast<int>(cy - half), t = static_cast<int>(cy + half);
    s.geoBound[0] = CVPoint(l, b);
    s.geoBound[1] = CVPoint(l, t);
    s.geoBound[2] = CVPoint(r, t);
    s.geoBound[3] = CVPoint(r, b);
    s.screenRect = CVRect(0, 0, kSize, kSize);
    s.dpiScale = 1.0f;
    return s;
}

// The pixel of local point (x, y), y upwards.
uint32_t Local(const host::Image& image, int x, int y) { return image.At(x, image.height - 1 - y); }

// x of each step from the dark half of the grid texture to the light one
// along local row y, between x0 and x1.
std::vector<int> DarkToLight(const host::Image& image, int y, int x0, int x1) {
    std::vector<int> steps;
    const int mid = (host::Red(kGridDark) + host::Red(kGridLight)) / 2;
    for (int x = x0 + 1; x < x1; ++x)
        if (host::Red(Local(image, x - 1, y)) < mid && host::Red(Local(image, x, y)) >= mid) steps.push_back(x);
    return steps;
}

class GridFrame : public ::testing::Test {
protected:
    void SetUp() override {
        w = World::Get();
        ASSERT_NE(nullptr, w);
        ASSERT_NE(nullptr, w->view) << "world: " << w->error;
        layer = _tavmo_vi::VNew<TestLayer>(1, __FILE__, __LINE__);
        ASSERT_NE(nullptr, layer);
        layer->AddRef();
        layer->SetMapControl(w->view);
        layer->AttachSytleMan(w->view->GetStyle());
        layer->SetRenderEngine(w->view->GetRenderEngine());
        layer->SetDataEngine(static_cast<IVMapDataengineInterface*>(&engine));
    }
    void TearDown() override {
        if (!layer) return;
        layer->CancelTask();
        layer->SetMapControl(nullptr);
        layer->Release();
    }
    // Lists a pooled, empty container of id as a view tile of the shown buffer.
    void Show(const CZVDBID& id) {
        auto* man = _tavmo_vi::VNew<GridDrawLayerMan>(1, __FILE__, __LINE__);
        man->m_id = id;
        layer->AddGridDataToPool(man);
        layer->GetGridData(0)->AttachData(man, 0, 0, 0);
    }
    host::Image Frame(float level, double cx, double cy) {
        return w->Frame(level, cx, cy, [&](CMapStatus&) {
            CMapStatus s = Status(level, cx, cy);
            layer->Draw(s, static_cast<DRAW_TYPE>(0));
        });
    }

    World* w = nullptr;
    TestLayer* layer = nullptr;
    SatEngine engine;
};

// 2 x 2 tiles at level 17 fill the view, the top-right one withheld: three
// quadrants show level 17's colour, the fourth the grid texture, one period
// every 32 px (every 32 / 2^0.5 = 22.6 px at 17.5).
TEST_F(GridFrame, LoadedTilesShowTheLevelColourAndAWithheldOneTheGrid) {
    for (const CZVDBID& id : {Cell(0, 0), Cell(1, 0), Cell(0, 1)}) Show(id);
    CZVDBID withheld = Cell(1, 1);
    layer->GetGridData(0)->m_arrMissingIds.Add(withheld);

    const host::Image image = Frame(17.0f, 256.0, 256.0);
    ASSERT_TRUE(w->view->BaseTexture(0)) << "the grid texture from the style pack";
    const char* dir = std::getenv("VI_BINARY_DIR");
    const std::string path = std::string(dir ? dir : ".") + "/grid_frame.png";
    EXPECT_TRUE(host::WritePng(path, image)) << path;
    const struct {
        const char* name;
        int x, y;
    } colour[] = {{"bottom left", 64, 64}, {"bottom right", 192, 64}, {"top left", 64, 192}};
    for (const auto& q : colour)
        for (int d : {-40, 0, 40})
            EXPECT_TRUE(host::PixelNear(Local(image, q.x + d, q.y + d), kLevel17, 2))
                << q.name << " " << std::hex << Local(image, q.x + d, q.y + d);
    const std::vector<int> steps = DarkToLight(image, 192, 128, kSize);
    ASSERT_GE(steps.size(), 3u) << "the grid in the top-right quadrant";
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_NEAR(32, steps[i] - steps[i - 1], 1) << i;
    EXPECT_TRUE(DarkToLight(image, 64, 0, kSize).empty()) << "no grid under the loaded tiles";

    // Half a level up: the same colour (level 17's), the grid period 22.6 px.
    const host::Image half = Frame(17.5f, 256.0, 256.0);
    EXPECT_TRUE(host::PixelNear(Local(half, 40, 40), kLevel17, 2)) << std::hex << Local(half, 40, 40);
    const std::vector<int> finer = DarkToLight(half, 200, 128, kSize);
    ASSERT_GE(finer.size(), 4u);
    EXPECT_NEAR(22.6, (finer.back() - finer.front()) / static_cast<double>(finer.size() - 1), 0.5);

    // Level 18: its own colour.
    const host::Image next = Frame(18.0f, 256.0, 256.0);
    EXPECT_TRUE(host::PixelNear(Local(next, 40, 40), kLevel18, 2)) << std::hex << Local(next, 40, 40);
}

// A tile west of -10018514 seen from a centre east of 10018660 is drawn one
// world east, next to the centre.
TEST_F(GridFrame, ATileAcrossTheDateLineIsDrawnBesideACentreOnTheOtherSide) {
    CZVDBID west = TileId(0);
    west.m_rcBound = CVRect(-20037000, 512, -20036744, 256);
    Show(west);
    // One world east the tile spans x 20037348-20037604: right of a centre
    // at 20037400 by -52 .. 204 units, i.e. px 76 .. 332 at level 18.
    const host::Image image = Frame(18.0f, 20037400.0, 384.0);
    EXPECT_TRUE(host::PixelNear(Local(image, 200, 128), kLevel18, 2)) << std::hex << Local(image, 200, 128);
    EXPECT_TRUE(host::PixelNear(Local(image, 40, 128), kBlackClear, 2)) << std::hex << Local(image, 40, 128);
}

// Paints its local box (y up) of the view in one colour (0xRRGGBBAA).
template <class Base>
class PaintT : public Base {
public:
    PaintT(uint32_t colour, int x0, int y0, int x1, int y1) : m_colour(colour), m_box{x0, y0, x1 - x0, y1 - y0} {}
    void Draw(CMapStatus&, DRAW_TYPE) override {
        ++draws;
        glEnable(GL_SCISSOR_TEST);
        glScissor(m_box[0], m_box[1], m_box[2], m_box[3]);
        glClearColor((m_colour >> 24) / 255.0f, ((m_colour >> 16) & 0xFF) / 255.0f, ((m_colour >> 8) & 0xFF) / 255.0f,
                     1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    int draws = 0;

private:
    uint32_t m_colour;
    int m_box[4];
};
typedef PaintT<CDrawObj> Paint;
// An indoor stencil object (group 105, order 20) of a floor.
class IndoorPaint : public PaintT<CIndoorDrawObj> {
public:
    IndoorPaint(uint32_t colour, int x0, int x1, int floor) : PaintT(colour, x0, 0, x1, kSize / 2) {
        m_nFloorNo = floor;
        m_nGroupKey = kStencilGroupKey;
        m_fOrder = 20.0f;
    }
};

// An extension layer handing out fixed objects.
class PaintLayer : public CLayerDefaults {
public:
    void GetDrawObjs(CVArray<CDrawObj*, CDrawObj*>& out, CMapStatus&, DRAW_TYPE) override {
        for (CDrawObj* o : objs) out.Add(o);
    }
    std::vector<CDrawObj*> objs;
};

// Indoor stencil objects (group 105) draw again after the scene: over a
// yellow object of order 30, a lower floor (-1, left half, also in the scene
// at order 20) and an upper one (2, right half, only after the scene) show.
TEST_F(GridFrame, IndoorObjectsPaintAfterTheScene) {
    Paint yellow(0xFFFF00FFu, 0, 0, kSize, kSize);
    yellow.m_nGroupKey = 4;
    yellow.m_fOrder = 30.0f;
    IndoorPaint lower(0x00FF00FFu, 0, kSize / 2, -1), upper(0x0000FFFFu, kSize / 2, kSize, 2);
    auto* ext = _tavmo_vi::VNew<PaintLayer>(1, __FILE__, __LINE__);
    ASSERT_NE(nullptr, ext);
    ext->AddRef();
    ext->objs = {&yellow, &lower, &upper};
    layer->AddExtLayer(ext);
    Show(Cell(0, 0));
    const host::Image image = Frame(18.0f, 128.0, 128.0);
    layer->RemoveExtLayer(ext);
    ext->Release();
    EXPECT_TRUE(host::PixelNear(Local(image, 64, 64), 0x00FF00FFu, 2)) << std::hex << Local(image, 64, 64);
    EXPECT_TRUE(host::PixelNear(Local(image, 192, 64), 0x0000FFFFu, 2)) << std::hex << Local(image, 192, 64);
    EXPECT_TRUE(host::PixelNear(Local(image, 128, 192), 0xFFFF00FFu, 2)) << std::hex << Local(image, 128, 192);
    EXPECT_EQ(2, lower.draws) << "in the scene and after it";
    EXPECT_EQ(1, upper.draws) << "after the scene only";
    EXPECT_EQ(1, yellow.draws);
}

// The satellite map asks the style for its default image once and hands the
// pack's bytes to the data engine (OnCommand 111).
TEST_F(GridFrame, TheSatelliteDefaultImageComesFromTheStylePack) {
    layer->ShowSatelliteMap(1, 0);
    EXPECT_EQ(1, layer->CheckDomDefault());
    EXPECT_EQ(1, layer->CheckDomDefault());
    ASSERT_EQ(1u, engine.images.size()) << "sent once";
    EXPECT_EQ(kSatImage, engine.images[0]);
}

}  // namespace
