// Routes of the car navigation layer drawn into real 512 x 512 frames and
// read back: the drawn styles' colours where the data puts the lines, the
// band widths, node marks, what pre-finish, mode 3 and pre-order leave, and
// the x-ray passes over a depth-writing quad.
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "carnavi_fixture.h"
#include "host/Image.h"
#include "icon_styles.h"
#include "support/vitest/process_tmp.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/render_uniforms.h"

using namespace carnavitest;
using namespace _tavmo_vi;

namespace {

struct Rgb {
    int r, g, b;
};

constexpr Rgb kClearRgb{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};        // 599: route 0 selected, day
constexpr Rgb kGreen{0, 255, 0};      // 615: route 1, day
constexpr Rgb kYellow{255, 255, 0};   // 633: route 0 selected, night
constexpr Rgb kMagenta{255, 0, 255};  // 1043: route 2 (1042), day
constexpr Rgb kWhite{255, 255, 255};  // 1045: route 2, night
constexpr Rgb kBlue{0, 0, 255};       // 658: the selected route's node mark
constexpr Rgb kCyan{0, 255, 255};     // 659: the same node, not selected
// The node mark's image size.
constexpr int kNodeW = 12, kNodeH = 8;

// Colour images for the drawn ids.
class FrameStyles : public IconStyles {
public:
    FrameStyles() {
        const struct {
            int id;
            Rgb c;
            int w, h;
        } rows[] = {
            {599, kRed, 4, 4},      {615, kGreen, 4, 4},  {633, kYellow, 4, 4},         {640, kGreen, 4, 4},
            {1043, kMagenta, 4, 4}, {1045, kWhite, 4, 4}, {658, kBlue, kNodeW, kNodeH}, {659, kCyan, kNodeW, kNodeH}};
        for (const auto& r : rows) {
            const std::string name = "rf" + std::to_string(r.id) + ".png";
            host::Image im;
            im.width = r.w;
            im.height = r.h;
            for (int i = 0; i < r.w * r.h; ++i)
                im.rgba.insert(im.rgba.end(), {static_cast<uint8_t>(r.c.r), static_cast<uint8_t>(r.c.g),
                                               static_cast<uint8_t>(r.c.b), 255});
            EXPECT_TRUE(host::WritePng(vitest::ProcessTempDir() + "/" + name, im));
            Add(r.id, name);
        }
    }
};

// View centre (1000000, 500000) at level 16: 4 world units a pixel, the
// centre at pixel (256, 256) counted from the bottom left. Route 0 (598)
// along the centre row, route 1 (611) 100 px above it, route 2 (1042) 100 px
// below; route 0's node (659) 100 px left of the centre and 50 px above it.
std::string Scene(const std::string& extra = "", int current = 0) {
    std::string j = "{\"version\":1,\"count\":3,\"current_route_index\":" + std::to_string(current) +
                    ",\"highlight_route_index\":" + std::to_string(current);
    const struct {
        int y, style;
        const char* node;
    } routes[] = {{50000000, 598, "999600,500200,0,659"}, {50040000, 611, "0,0,0,659"}, {49960000, 1042, "0,0,0,659"}};
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i), y = std::to_string(routes[i].y);
        j += ",\"shape_" + n + "\":[99900000," + y + ",0,100000000," + y + ",0,100100000," + y + ",0]";
        j += ",\"index_" + n + "\":[0,1,2],\"style_" + n + "\":[0,2," + std::to_string(routes[i].style) + "]";
        j += ",\"node_" + n + "\":[" + routes[i].node + "]";
    }
    return j + extra + "}";
}

class Frame {
public:
    explicit Frame(std::vector<uint8_t> px) : m_px(std::move(px)) {}
    // Pixel (x, y), y from the bottom.
    Rgb At(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * kSize + static_cast<size_t>(x)) * 4;
        return {m_px[i], m_px[i + 1], m_px[i + 2]};
    }
    bool Is(int x, int y, Rgb c, int tol = 8) const {
        const Rgb p = At(x, y);
        return std::abs(p.r - c.r) <= tol && std::abs(p.g - c.g) <= tol && std::abs(p.b - c.b) <= tol;
    }
    // Rows of column x that are not the clear colour between y0 and y1.
    int CoveredRows(int x, int y0, int y1) const {
        int n = 0;
        for (int y = y0; y <= y1; ++y) n += Is(x, y, kClearRgb, 0) ? 0 : 1;
        return n;
    }
    // Pixels of colour c: count and bounding box.
    struct Box {
        int count = 0, x0 = kSize, y0 = kSize, x1 = -1, y1 = -1;
    };
    Box Find(Rgb c) const {
        Box b;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (Is(x, y, c, 2)) {
                    ++b.count;
                    b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
                    b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
                }
        return b;
    }
    bool AllClear() const {
        for (size_t i = 0; i + 3 < m_px.size(); i += 4)
            if (m_px[i] || m_px[i + 1] || m_px[i + 2]) return false;
        return true;
    }

private:
    std::vector<uint8_t> m_px;
};

class RouteFrame : public CarNavi {
protected:
    void SetUp() override {
        CarNavi::SetUp();
        layer->AttachSytleMan(&styles);
        At(16.0f);
        engine = C()->GetRenderEngine();
        ASSERT_TRUE(engine && engine->getRender() && engine->m_camera);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 0.0f, 0.0f, 1.0f, false);
    }
    void TearDown() override {
        layer->ClearResCache();
        layer->AttachSytleMan(nullptr);
        CarNavi::TearDown();
    }
    CMapStatus Status(float level, int mode, int night = 0, int fullView = 0) {
        At(level);
        CMapStatus s = C()->GetMapStatus(0);
        s.naviStatus.words[1] = mode;
        s.naviStatus.words[3] = fullView;
        s.naviStatus.words[6] = night;
        return s;
    }
    // Clears to black, runs before, then the layer's passes 3 and 1; reads back.
    template <class F>
    Frame Draw(CMapStatus s, F before, std::vector<int> passes = {3, 1}) {
        std::shared_ptr<Render> render = engine->getRender();
        render->beginFrame(eClearAll, 0xFF000000u, 1.0f, 0);
        before();
        for (int pass : passes) layer->Draw(s, static_cast<DRAW_TYPE>(pass));
        render->endFrame();
        std::vector<uint8_t> px(static_cast<size_t>(kSize) * kSize * 4);
        EXPECT_TRUE(render->getFrameBuffer(0, 0, kSize, kSize, px.data()));
        return Frame(std::move(px));
    }
    Frame Draw(const CMapStatus& s) {
        return Draw(s, [] {});
    }

    FrameStyles styles;
    std::shared_ptr<RenderEngine> engine;
};

}  // namespace

TEST_F(RouteFrame, RoutesShowTheirTableStylesWhereTheDataPutsThem) {
    ASSERT_EQ(1, Load(Scene()));
    const struct {
        const char* name;
        int night;
        Rgb route0, route1, route2;
    } rows[] = {
        {"day", 0, kRed, kGreen, kMagenta},     // tables 1011 and 1000
        {"night", 1, kYellow, kGreen, kWhite},  // 1111: 598 -> 633; 1100: 611 -> 640, 1042 -> 1045
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const Frame f = Draw(Status(16.0f, 1, r.night));
        for (int x : {20, 200, 400}) {
            SCOPED_TRACE(x);
            EXPECT_TRUE(f.Is(x, 256, r.route0));
            EXPECT_TRUE(f.Is(x, 356, r.route1));
            EXPECT_TRUE(f.Is(x, 156, r.route2));
            // 40 px beyond the bands' edges (15 px from the lines).
            for (int y : {256 + 15 + 40, 256 - 15 - 40, 156 - 15 - 40, 356 + 15 + 40})
                EXPECT_TRUE(f.Is(x, y, kClearRgb)) << y;
        }
    }
}

TEST_F(RouteFrame, BandsAre30PixelsWideOr24InFullView) {
    ASSERT_EQ(1, Load(Scene()));
    for (int full : {0, 1}) {
        SCOPED_TRACE(full);
        // A rebuild at a new width: drop the buffers by a level change first.
        Draw(Status(15.0f, 1));
        const Frame f = Draw(Status(16.0f, 1, 0, full));
        const int want = full ? 24 : 30;
        for (int x : {60, 250, 450}) {
            const int rows = f.CoveredRows(x, 256 - 50, 256 + 50);
            EXPECT_GE(rows, want - 2) << x;
            EXPECT_LE(rows, want + 2) << x;
        }
    }
}

TEST_F(RouteFrame, SelectedNodeMarkIsAQuadOfTheMappedStylesImageSize) {
    ASSERT_EQ(1, Load(Scene()));
    const Frame f = Draw(Status(16.0f, 1));
    const Frame::Box node = f.Find(kBlue);
    EXPECT_EQ(0, f.Find(kCyan).count) << "the selected route's 659 draws as 658";
    ASSERT_GT(node.count, 0);
    // Centred on pixel (156, 306), its image size on screen.
    EXPECT_NEAR(kNodeW * kNodeH, node.count, 2 * (kNodeW + kNodeH));
    EXPECT_NEAR(kNodeW, node.x1 - node.x0 + 1, 1);
    EXPECT_NEAR(kNodeH, node.y1 - node.y0 + 1, 1);
    EXPECT_NEAR(156.0, (node.x0 + node.x1 + 1) / 2.0, 1.0);
    EXPECT_NEAR(306.0, (node.y0 + node.y1 + 1) / 2.0, 1.0);

    // Not selected (route 1 current): the node keeps its own style.
    ASSERT_EQ(1, Load(Scene("", 1)));
    const Frame other = Draw(Status(16.0f, 1));
    EXPECT_EQ(0, other.Find(kBlue).count);
    const Frame::Box own = other.Find(kCyan);
    EXPECT_NEAR(kNodeW, own.x1 - own.x0 + 1, 1);
    EXPECT_NEAR(kNodeH, own.y1 - own.y0 + 1, 1);
}

TEST_F(RouteFrame, WhereRoutesMeetThePassDrawnFirstStaysOnTop) {
    // Route 0 (selected, 598) along the centre row, route 1 (611) down the
    // centre column: a strip leaves its stencil bit behind.
    ASSERT_EQ(1, Load("{\"version\":1,\"count\":2,\"current_route_index\":0,\"highlight_route_index\":0,"
                      "\"shape_0\":[99900000,50000000,0,100000000,50000000,0,100100000,50000000,0],"
                      "\"index_0\":[0,1,2],\"style_0\":[0,2,598],\"node_0\":[0,0,0,659],"
                      "\"shape_1\":[100000000,50100000,0,100000000,50000000,0,100000000,49900000,0],"
                      "\"index_1\":[0,1,2],\"style_1\":[0,2,611],\"node_1\":[0,0,0,659]}"));
    const struct {
        std::vector<int> passes;
        Rgb centre;
    } rows[] = {{{1, 3}, kRed}, {{3, 1}, kGreen}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.passes[0]);
        const Frame f = Draw(
            Status(16.0f, 1), [] {}, r.passes);
        EXPECT_TRUE(f.Is(256, 256, r.centre));
        EXPECT_TRUE(f.Is(100, 256, kRed)) << "route 0 away from the crossing";
        EXPECT_TRUE(f.Is(256, 100, kGreen)) << "route 1 away from the crossing";
    }
}

TEST_F(RouteFrame, PreFinishLeavesOnly1042AndModeThreeOrPreorderNothing) {
    ASSERT_EQ(1, Load(Scene(",\"pre_finish\":true")));
    const Frame pre = Draw(Status(16.0f, 1));
    for (int x : {20, 200, 400}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(pre.Is(x, 156, kMagenta)) << "the 1042 route";
        EXPECT_TRUE(pre.Is(x, 256, kClearRgb)) << "598 maps to 0";
        EXPECT_TRUE(pre.Is(x, 356, kClearRgb)) << "611 maps to 0";
    }
    EXPECT_EQ(0, pre.Find(kBlue).count) << "no node marks before the finish";

    const struct {
        const char* name;
        const char* extra;
        int mode;
    } rows[] = {{"mode 3", "", 3}, {"preorder", ",\"preorder\":true", 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(1, Load(Scene(r.extra)));
        EXPECT_TRUE(Draw(Status(16.0f, r.mode)).AllClear());
    }
}

namespace {

// A depth-writing blue quad over screen columns [x0, x1) and every row,
// `lift` pixels towards the eye (z up) of the camera at level 18.
void DepthQuad(RenderEngine& engine, int x0, int x1, float lift) {
    RenderPiplineDescriptor p;
    p.shaderType = eKShaderPositionPureColor;
    DepthStencilDescriptor d;
    // A depth test that passes: GL writes no depth with the test off.
    d.depthCompareFunction = eCompareLessEqual;
    d.depthWriteEnabled = true;
    RenderStates st;
    st.pipeline = engine.createRenderPipelineWithDescriptor(p);
    st.depthStencil = engine.createDepthStencilWithDescriptor(d);
    st.cullMode = eCullNone;
    const float l = static_cast<float>(x0 - kSize / 2), r = static_cast<float>(x1 - kSize / 2), h = kSize / 2.0f;
    const float quad[12] = {l, -h, lift, l, h, lift, r, -h, lift, r, h, lift};
    auto positions = engine.createBufferWithBytes(quad, sizeof(quad), eStorageModeMemory);
    RenderMatrix model;
    MVPMatrix_Uniforms mvp{};
    engine.m_camera->getMVPMatrix(model, mvp.u_MVPMatrix);
    auto mu = engine.createUniformBufferWithSize(64);
    mu->updateUniforms(&mvp);
    mu->syncUniformData();
    SingleColor_Frag_Uniforms c{};
    ColorHelper::FillColorArray(c.u_color, 0.0f, 0.0f, 1.0f, 1.0f);
    auto cu = engine.createUniformBufferWithSize(16);
    cu->updateUniforms(&c);
    cu->syncUniformData();
    Render& render = *engine.getRender();
    render.setRenderStatus(st);
    render.setVertexBuffer(positions, 0);
    render.setVertexUniformBuffer(mu, 2);
    render.setFragmentUniformBuffer(cu, 0);
    render.drawPrimitves(ePrimitiveTriangleStrip, 0, 4);
}

}  // namespace

TEST_F(RouteFrame, XRayShowsTheRouteBehindADepthQuadAtItsAlpha) {
    ASSERT_EQ(1, Load(Scene(",\"xray\":true,\"alpha\":0.3,\"factor\":-7,\"units\":-7")));
    // Level 18: one world unit a pixel, route 0 spans the view.
    const Frame f = Draw(Status(18.0f, 1), [&] { DepthQuad(*engine, 0, 128, 40.0f); });
    EXPECT_EQ((std::vector<int>{1, 2}), layer->LastDrawTypes());
    GLfloat factor = 0.0f, units = 0.0f;
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
    EXPECT_EQ(-7.0f, factor);
    EXPECT_EQ(-7.0f, units);
    EXPECT_TRUE(f.Is(200, 256, kRed)) << "beside the quad: full colour";
    // Behind it: 0.3 red over the blue quad.
    EXPECT_TRUE(f.Is(64, 256, Rgb{77, 0, 179}, 6))
        << f.At(64, 256).r << "," << f.At(64, 256).g << "," << f.At(64, 256).b;
    EXPECT_TRUE(f.Is(64, 200, kBlue)) << "the quad off the route";

    // At 17.4 (rounds to 17): one plain pass draws over the quad.
    const Frame plain = Draw(Status(17.4f, 1), [&] { DepthQuad(*engine, 0, 128, 40.0f); });
    EXPECT_EQ((std::vector<int>{0}), layer->LastDrawTypes());
    EXPECT_TRUE(plain.Is(64, 256, kRed));
}
