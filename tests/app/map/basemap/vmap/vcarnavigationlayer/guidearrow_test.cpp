// The guide arrow of the car navigation layer: the record made from the
// client's centre line, the outline (thinning, joint fans), the strips and
// their uploaded bytes, when outline and strips are rebuilt, and the arrow
// drawn into real 512 x 512 frames (colours, stencil, x-ray passes).
#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/map/basemap/navi/SpatialUtils.h"
#include "carnavi_fixture.h"
#include "icon_styles.h"
#include "support/drawharness/drawharness.h"
#include "support/gljournal/gl_journal.h"
#include "support/vitest/process_tmp.h"
#include "vi/com/render/opengl_es/gl_vertex_buffer.h"
#include "vi/vos/VMem.h"

using namespace carnavitest;
using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

// The floats of a surface buffer, whatever its storage mode.
std::vector<float> ArrowFloats(const std::shared_ptr<VertexBuffer>& b) {
    auto* gl = dynamic_cast<GLVertexBuffer*>(b.get());
    if (!gl || !gl->getBytes()) return {};
    const auto* f = static_cast<const float*>(gl->getBytes());
    return std::vector<float>(f, f + gl->getBufferLength() / sizeof(float));
}

// Normals are unit vectors by the fast length (about 2 parts in 1000).
double ArrowTol(double v) { return 0.0025 * std::fabs(v) + 0.01; }

VVector<_VPointF3> ArrowLine(std::initializer_list<std::pair<float, float>> pts) {
    VVector<_VPointF3> out;
    for (const auto& p : pts) out.push_back(_VPointF3{p.first, p.second, 0.0f});
    return out;
}

class ArrowLayer : public CarNavi {
protected:
    void SetUp() override {
        CarNavi::SetUp();
        ASSERT_TRUE(Host().SetJson("{}"));
    }
    // The view's status at level in navigation mode 1 (or mode).
    static CMapStatus Mode(float level, int mode = 1) {
        At(level);
        CMapStatus s = C()->GetMapStatus(0);
        s.naviStatus.words[1] = mode;
        return s;
    }
    int RequestAt(float level, int mode = 1) {
        CMapStatus s = Mode(level, mode);
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        return layer->Req(s);
    }
    // The arrow (0, 0, 0) - (10000, 0, 0) in world units x 100, offset by (x0, y0).
    void Straight(int x0 = 0, int y0 = 0) { layer->SetGuideArrowShape({{x0, y0, 0}, {x0 + 10000, y0, 0}}); }
};

TEST_F(ArrowLayer, ATwoPointLineGivesTheRecordTheStripsAndTheirBytes) {
    Straight();
    CMapStatus s = Mode(18.0f);
    layer->CalculateGuideArrow(s);
    GuideArrowPtr a = layer->GuideArrow();
    ASSERT_TRUE(a);
    EXPECT_EQ(0.0f, a->origin.x);
    EXPECT_EQ(0.0f, a->origin.y);
    ASSERT_EQ(2u, a->shape.size());
    EXPECT_EQ(100.0f, a->shape[1].x);
    EXPECT_EQ(18, a->shapeLevel);
    ASSERT_EQ(2u, a->positions.size());
    ASSERT_EQ(2u, a->normals.size());
    for (const _VPointF3& n : a->normals) {
        EXPECT_NEAR(0.0f, n.x, 1e-6f);
        EXPECT_NEAR(1.0f, n.y, 2e-3f);
    }
    EXPECT_NEAR(100.0f, a->positions[1].x, 1e-3f);

    layer->CalculateGuideArrowSurfaces(s, a);
    ASSERT_EQ(8u, a->surfaces.size());
    ASSERT_EQ(1u, a->shadows.size());
    const int styles[] = {456, 455, 455, 455, 455, 455, 455, 455};
    const unsigned counts[] = {11, 8, 8, 4, 4, 4, 8, 8};
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(styles[i], a->surfaces[i].styleId);
        EXPECT_EQ(counts[i] * 3, ArrowFloats(a->surfaces[i].vertices).size());
        EXPECT_EQ(counts[i] * 2, ArrowFloats(a->surfaces[i].texCoords).size());
    }
    // The top as built, uploaded from T back to the first tail corner.
    const float built[11][2] = {{-6.3f, 12.6f},  {-6.3f, -12.6f},  {0, 12.6f},      {0, -12.6f},
                                {100, 12.6f},    {100, -12.6f},    {112.6f, 12.6f}, {112.6f, -12.6f},
                                {106.3f, 25.2f}, {106.3f, -25.2f}, {156.7f, 0}};
    const std::vector<float> top = ArrowFloats(a->surfaces[0].vertices);
    const std::vector<float> topUv = ArrowFloats(a->surfaces[0].texCoords);
    ASSERT_EQ(33u, top.size());
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        const int j = 10 - i;
        EXPECT_NEAR(built[i][0], top[j * 3], ArrowTol(built[i][0]));
        EXPECT_NEAR(built[i][1], top[j * 3 + 1], ArrowTol(built[i][1]));
        EXPECT_NEAR(15.0f, top[j * 3 + 2], 1e-4f);
    }
    EXPECT_EQ(0.95f, topUv[0]);  // T first
    EXPECT_EQ(0.5f, topUv[1]);
    EXPECT_EQ(0.25f, topUv[21]);  // the left tail corner last
    const std::vector<float> shadow = ArrowFloats(a->shadows[0].vertices);
    ASSERT_EQ(3u * 10, shadow.size());
    EXPECT_EQ(454, a->shadows[0].styleId);
    const float first[2][3] = {{-6.3f, -17.7f, 0}, {-6.3f, 32.7f, 0}};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(first[i][k], shadow[i * 3 + k], ArrowTol(first[i][k])) << i << "," << k;
    // A wall pair: the bottom at z 0 (v 1), the top at H (v 0.5).
    const std::vector<float> back = ArrowFloats(a->surfaces[3].vertices);
    const std::vector<float> backUv = ArrowFloats(a->surfaces[3].texCoords);
    EXPECT_NEAR(0.0f, back[2], 1e-4f);
    EXPECT_NEAR(15.0f, back[5], 1e-4f);
    EXPECT_EQ(1.0f, backUv[1]);
    EXPECT_EQ(0.5f, backUv[3]);
}

TEST_F(ArrowLayer, SizesFollowTheLevel) {
    Straight();
    const struct {
        float level;
        double hw, h;
    } rows[] = {{18.0f, 12.6, 15.0}, {8.0f, 7168.0, 15360.0}, {19.0f, 0.5 * 1.4 * 19 * 0.5, 7.5}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.level);
        CMapStatus s = Mode(r.level);
        layer->CalculateGuideArrow(s);
        GuideArrowPtr a = layer->GuideArrow();
        ASSERT_TRUE(a && a->positions.size() == 2u);
        GuideArrowTextureSurface top = layer->CalculateGuideArrowTopSurface(s, a->positions, a->normals);
        const std::vector<float> v = ArrowFloats(top.vertices);
        ASSERT_EQ(33u, v.size());
        // T = P(L) + 4.5 hw ahead, raised by H.
        EXPECT_NEAR(a->positions[1].x + 4.5 * r.hw, v[0], ArrowTol(4.5 * r.hw));
        EXPECT_NEAR(r.h, v[2], r.h * 1e-5);
        // The last uploaded vertex: the left tail corner, hw to the left.
        EXPECT_NEAR(r.hw, v[31], ArrowTol(r.hw));
    }
}

TEST_F(ArrowLayer, JointsFanOutInFifteenDegreeSteps) {
    const double kDeg = 3.14159265358979 / 180.0;
    const struct {
        const char* name;
        VVector<_VPointF3> line;
        int copies;
        double sense;  // +1 counter-clockwise, -1 clockwise
    } rows[] = {
        {"right angle", ArrowLine({{0, 0}, {100, 0}, {100, 100}}), 5, 1.0},
        {"right angle, clockwise", ArrowLine({{0, 0}, {100, 0}, {100, -100}}), 5, -1.0},
        {"30 degrees", ArrowLine({{0, 0}, {100, 0}, {100 + 86.6025f, 50}}), 1, 1.0},
        {"15 degrees: none", ArrowLine({{0, 0}, {100, 0}, {100 + 96.5926f, 25.8819f}}), 0, 1.0},
        {"reversal", ArrowLine({{0, 0}, {100, 0}, {0, 0}}), 11, -1.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        CMapStatus s = Mode(18.0f);
        VVector<_VPointF3> p, n;
        layer->SmoothGuideArrow(s, r.line, p, n);
        ASSERT_EQ(static_cast<size_t>(4 + r.copies), p.size());
        ASSERT_EQ(p.size(), n.size());
        for (int k = 1; k <= r.copies; ++k) {
            SCOPED_TRACE(k);
            const _VPointF3& c = p[1 + k];
            EXPECT_NEAR(100.0f, c.x, 1e-3f);  // the joint
            EXPECT_NEAR(0.0f, c.y, 1e-3f);
            // Normal (0, 1) turned by 15 k degrees in the sense.
            const double ang = 90.0 * kDeg + r.sense * 15.0 * k * kDeg;
            EXPECT_NEAR(std::cos(ang), n[1 + k].x, 3e-3);
            EXPECT_NEAR(std::sin(ang), n[1 + k].y, 3e-3);
        }
    }
}

TEST_F(ArrowLayer, ShortSegmentsAndShortLinesLeaveNoOutline) {
    CMapStatus s = Mode(18.0f);
    const struct {
        const char* name;
        VVector<_VPointF3> line;
    } rows[] = {
        {"empty", {}},
        {"one point", ArrowLine({{5, 5}})},
        {"segments under 0.01", ArrowLine({{0, 0}, {0.005f, 0}, {0.009f, 0.001f}})},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        VVector<_VPointF3> p = ArrowLine({{1, 1}}), n = p;
        layer->SmoothGuideArrow(s, r.line, p, n);
        EXPECT_TRUE(p.empty());
        EXPECT_TRUE(n.empty());
    }
    // Through the layer: neither outline nor strips.
    layer->SetGuideArrowShape({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    layer->CalculateGuideArrow(s);
    GuideArrowPtr a = layer->GuideArrow();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->positions.empty());
    layer->CalculateGuideArrowSurfaces(s, a);
    EXPECT_TRUE(a->surfaces.empty());
    EXPECT_TRUE(a->shadows.empty());
}

// Douglas-Peucker measuring every point (the reference).
void ExhaustiveDp(const VVector<_VPointF3>& p, int first, int last, VVector<int>& out) {
    float best = 0.0f;
    int d = first;
    for (int i = first; i <= last; ++i) {
        const float dist = SpatialUtils::detail::ChordDistance(p[first], p[last], p[i]);
        if (dist > best) best = dist, d = i;
    }
    if (best > 1.0f && d > first && d < last) {
        ExhaustiveDp(p, first, d, out);
        ExhaustiveDp(p, d, last, out);
    } else {
        out.push_back(first);
    }
}

TEST_F(ArrowLayer, LongLinesAreScannedWithAStrideAndKeepWhatAFullScanKeeps) {
    const struct {
        const char* name;
        int n;
        int bump;  // the one point off the line
        int stride;
    } rows[] = {
        {"999 points", 999, 517, 1},
        {"1000 points, bump off the stride", 1000, 517, 31},
        {"1000 points, bump on the stride", 1000, 31 * 7, 31},
        {"10000 points", 10000, 4321, static_cast<int>(SpatialUtils::FastRoot(10000.0f))},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        VVector<_VPointF3> line;
        for (int i = 0; i < r.n; ++i) line.push_back(_VPointF3{static_cast<float>(i), i == r.bump ? 5.0f : 0.0f, 0.0f});
        VVector<int> kept;
        EXPECT_EQ(r.stride, CZCarNavigationLayer::SimplifyGuideArrowShape(line, kept));
        VVector<int> want;
        ExhaustiveDp(line, 0, r.n - 1, want);
        want.push_back(r.n - 1);
        EXPECT_EQ(want, kept);
        EXPECT_NE(kept.end(), std::find(kept.begin(), kept.end(), r.bump));
    }
    // A wavy line: the same indices as the full scan.
    VVector<_VPointF3> wave;
    for (int i = 0; i < 3000; ++i) wave.push_back(_VPointF3{static_cast<float>(i), 40.0f * std::sin(i * 0.01f), 0.0f});
    VVector<int> kept, want;
    CZCarNavigationLayer::SimplifyGuideArrowShape(wave, kept);
    ExhaustiveDp(wave, 0, 2999, want);
    want.push_back(2999);
    EXPECT_EQ(want, kept);
}

TEST_F(ArrowLayer, OutlineOncePerIntegerLevelStripsPerHundredthOfALevel) {
    Straight();
    ASSERT_EQ(1, RequestAt(17.4f));
    const int outlines = layer->GuideArrowOutlines();
    EXPECT_EQ(17, layer->GuideArrow()->shapeLevel);
    ASSERT_EQ(1, RequestAt(17.45f));
    EXPECT_EQ(outlines, layer->GuideArrowOutlines()) << "still 17";
    ASSERT_EQ(1, RequestAt(17.5f));
    EXPECT_EQ(outlines + 1, layer->GuideArrowOutlines());
    EXPECT_EQ(18, layer->GuideArrow()->shapeLevel);

    // The shown buffer's record: strips at 17.404 stay at 17.409, go at 17.42.
    ASSERT_EQ(1, RequestAt(17.404f));
    CMapStatus s = Mode(17.404f);
    layer->Draw(s, static_cast<DRAW_TYPE>(1));
    ASSERT_TRUE(layer->ShownData() && layer->ShownData()->guideArrow);
    GuideArrowPtr a = layer->ShownData()->guideArrow;
    ASSERT_EQ(8u, a->surfaces.size());
    const VertexBuffer* built = a->surfaces[0].vertices.get();
    const std::vector<float> bytes = ArrowFloats(a->surfaces[0].vertices);
    s = Mode(17.409f);
    layer->Draw(s, static_cast<DRAW_TYPE>(1));
    EXPECT_EQ(17.404f, a->surfaceLevel);
    EXPECT_EQ(bytes, ArrowFloats(a->surfaces[0].vertices));
    s = Mode(17.42f);
    layer->Draw(s, static_cast<DRAW_TYPE>(1));
    EXPECT_EQ(17.42f, a->surfaceLevel);
    EXPECT_NE(bytes, ArrowFloats(a->surfaces[0].vertices));
    // Rebuilt into the same buffers (their sizes fit), as a fresh build would write them.
    EXPECT_EQ(built, a->surfaces[0].vertices.get());
    const GuideArrowTextureSurface fresh = layer->CalculateGuideArrowTopSurface(s, a->positions, a->normals);
    EXPECT_EQ(ArrowFloats(fresh.vertices), ArrowFloats(a->surfaces[0].vertices));
    EXPECT_EQ(ArrowFloats(fresh.texCoords), ArrowFloats(a->surfaces[0].texCoords));
}

TEST_F(ArrowLayer, PreFinishEmptiesTheStripsAndItsEndRebuildsThemAtOnce) {
    Straight();
    ASSERT_EQ(1, RequestAt(18.0f));
    CMapStatus s = Mode(18.0f);
    layer->Draw(s, static_cast<DRAW_TYPE>(1));
    GuideArrowPtr a = layer->ShownData()->guideArrow;
    ASSERT_TRUE(a);
    ASSERT_EQ(8u, a->surfaces.size());
    ASSERT_TRUE(Host().SetJson("{\"pre_finish\":true}"));
    ASSERT_EQ(1, RequestAt(18.0f));
    layer->Draw(s, static_cast<DRAW_TYPE>(1));
    EXPECT_TRUE(a->surfaces.empty());
    EXPECT_TRUE(a->shadows.empty());
    ASSERT_TRUE(Host().SetJson("{}"));
    ASSERT_EQ(1, RequestAt(18.0f));
    layer->Draw(s, static_cast<DRAW_TYPE>(1));
    EXPECT_EQ(8u, a->surfaces.size());
    EXPECT_EQ(1u, a->shadows.size());
}

TEST_F(ArrowLayer, OtherModesNeitherComputeNorBuild) {
    Straight();
    const int outlines = layer->GuideArrowOutlines();
    ASSERT_EQ(1, RequestAt(18.0f, 2));
    EXPECT_EQ(outlines, layer->GuideArrowOutlines());
    EXPECT_TRUE(layer->GuideArrow()->positions.empty());
    CMapStatus s = Mode(18.0f, 2);
    for (int pass : {3, 1}) layer->Draw(s, static_cast<DRAW_TYPE>(pass));
    ASSERT_TRUE(layer->ShownData()->guideArrow);
    EXPECT_TRUE(layer->ShownData()->guideArrow->surfaces.empty());
}

TEST_F(ArrowLayer, AFailedAllocationKeepsTheArrowAnEmptyListRemovesIt) {
    Straight();
    CMapStatus s = Mode(18.0f);
    layer->CalculateGuideArrow(s);
    const GuideArrowPtr before = layer->GuideArrow();
    ASSERT_TRUE(before && before->positions.size() == 2u);
    std::vector<_VPoint3> longer(100, _VPoint3{0, 0, 0});
    for (int fail = 1; fail <= 2; ++fail) {
        SCOPED_TRACE(fail);
        CVMem::SetFailAfter(fail);
        layer->SetGuideArrowShape(longer);
        CVMem::SetFailAfter(0);
        EXPECT_EQ(before, layer->GuideArrow());
    }
    // A failed outline keeps the record too.
    layer->SetGuideArrowShape(longer);
    const GuideArrowPtr fresh = layer->GuideArrow();
    ASSERT_NE(before, fresh);
    CVMem::SetFailAfter(1);
    layer->CalculateGuideArrow(s);
    CVMem::SetFailAfter(0);
    EXPECT_EQ(fresh, layer->GuideArrow());

    layer->SetGuideArrowShape({});
    ASSERT_TRUE(layer->GuideArrow());
    EXPECT_TRUE(layer->GuideArrow()->shape.empty());
    layer->CalculateGuideArrow(s);
    EXPECT_TRUE(layer->GuideArrow()->positions.empty());
}

TEST_F(ArrowLayer, ARecomputationPublishesAFreshRecord) {
    Straight();
    CMapStatus s = Mode(18.0f);
    layer->CalculateGuideArrow(s);
    const GuideArrowPtr computed = layer->GuideArrow();
    EXPECT_EQ(18, computed->shapeLevel);
    EXPECT_EQ(0.0f, computed->surfaceLevel);
    // A record holds its outline: the draw of a held copy is not disturbed
    // by a recomputation, which publishes a new record.
    s = Mode(17.0f);
    layer->CalculateGuideArrow(s);
    EXPECT_NE(computed, layer->GuideArrow());
    EXPECT_EQ(18, computed->shapeLevel);
    EXPECT_EQ(2u, computed->positions.size());
}

// ---- frames ----

constexpr uint32_t kArrowTop = 0xFF0000FFu;     // 456: red (ABGR bytes r, g, b, a)
constexpr uint32_t kArrowShadow = 0xFF00FF00u;  // 454: green
constexpr uint32_t kArrowWall = 0xFFFF0000u;    // 455: blue

class ArrowStyles : public IconStyles {
public:
    explicit ArrowStyles(bool walls) {
        Colour(456, "ga456.png", 255, 0, 0);
        Colour(454, "ga454.png", 0, 255, 0);
        if (walls) Colour(455, "ga455.png", 0, 0, 255);
    }

private:
    void Colour(int id, const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
        host::Image im;
        im.width = im.height = 8;
        for (int i = 0; i < 64; ++i) im.rgba.insert(im.rgba.end(), {r, g, b, 255});
        EXPECT_TRUE(host::WritePng(vitest::ProcessTempDir() + "/" + name, im));
        Add(id, name);
    }
};

class ArrowFrame : public ArrowLayer {
protected:
    void SetUp() override {
        ArrowLayer::SetUp();
        engine = C()->GetRenderEngine();
        ASSERT_TRUE(engine && engine->getRender() && engine->m_camera);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 0.0f, 0.0f, 1.0f, false);
    }
    void TearDown() override {
        layer->ClearResCache();
        layer->AttachSytleMan(nullptr);
        ArrowLayer::TearDown();
    }
    // The arrow from the view's centre 100 units along x at level 18 (one
    // world unit a pixel: pixels 256 ... 356 of row 256).
    void Scene(const std::string& reply = "{}") {
        Straight(100000000, 50000000);
        ASSERT_TRUE(Host().SetJson(reply));
        ASSERT_EQ(1, RequestAt(18.0f));
    }
    // Clears, draws passes 3 and 1, reads back (y from the bottom).
    std::vector<uint32_t> Frame(
        const std::function<void()>& after = [] {}, float level = 18.0f) {
        std::shared_ptr<Render> render = engine->getRender();
        render->beginFrame(eClearAll, 0xFF000000u, 1.0f, 0);
        CMapStatus s = Mode(level);
        for (int pass : {3, 1}) layer->Draw(s, static_cast<DRAW_TYPE>(pass));
        std::vector<uint32_t> px(static_cast<size_t>(kSize) * kSize);
        EXPECT_TRUE(render->getFrameBuffer(0, 0, kSize, kSize, reinterpret_cast<uint8_t*>(px.data())));
        after();
        render->endFrame();
        return px;
    }
    static uint32_t At(const std::vector<uint32_t>& px, int x, int y) {
        return px[static_cast<size_t>(y) * kSize + static_cast<size_t>(x)];
    }
    std::shared_ptr<RenderEngine> engine;
};

TEST_F(ArrowFrame, TheArrowShowsItsTopOverItsShiftedShadow) {
    for (bool walls : {true, false}) {
        SCOPED_TRACE(walls ? "with walls" : "without a wall texture");
        ArrowStyles styles(walls);
        layer->AttachSytleMan(&styles);
        Scene();
        Frame();  // pass 1 builds the strips: the shadow (pass 3) from the next frame
        int body = -1, bare = -1;
        const std::vector<uint32_t> f = Frame([&] {
            body = drawharness::StencilProbe(W().surface, 0x60);
            bare = drawharness::StencilProbe(W().surface, 0x20);
        });
        for (int x : {270, 300, 350}) {
            SCOPED_TRACE(x);
            EXPECT_EQ(kArrowTop, At(f, x, 256));
            EXPECT_EQ(kArrowShadow, At(f, x, 276)) << "20 px above: the shadow";
            EXPECT_EQ(0xFF000000u, At(f, x, 236)) << "20 px below: clear";
        }
        EXPECT_NE(0xFF000000u, At(f, 256 + 151, 256)) << "6 px behind the tip";
        EXPECT_EQ(0xFF000000u, At(f, 256 + 162, 256)) << "5 px beyond it";
        // Body over shadow 0x60; the shadow beside it 0x20.
        EXPECT_GT(body, 100 * 20);
        EXPECT_GT(bare, 100 * 10);
        layer->ClearResCache();
        layer->AttachSytleMan(nullptr);
    }
}

TEST_F(ArrowFrame, AZoomedArrowDrawsAsAFreshlyBuiltOne) {
    ArrowStyles styles(true);
    layer->AttachSytleMan(&styles);
    const auto none = [] {};
    // Built at 18, then rebuilt in place at 18.4 (the buffers already uploaded).
    Scene();
    Frame();
    Frame();
    Frame(none, 18.4f);
    const std::vector<uint32_t> zoomed = Frame(none, 18.4f);
    // A new record built at 18.4 from the start.
    Straight(100000000, 50000000);
    ASSERT_EQ(1, RequestAt(18.4f));
    Frame(none, 18.4f);
    const std::vector<uint32_t> fresh = Frame(none, 18.4f);
    const std::vector<uint32_t> at18 = Frame(none, 18.0f);
    int differ = 0, moved = 0;
    for (size_t i = 0; i < fresh.size(); ++i) differ += zoomed[i] != fresh[i], moved += at18[i] != fresh[i];
    EXPECT_EQ(0, differ);
    EXPECT_GT(moved, 100) << "the level changes the picture";
}

TEST_F(ArrowFrame, XRayDrawsEveryStripTwice) {
    ArrowStyles styles(true);
    layer->AttachSytleMan(&styles);
    const struct {
        const char* name;
        const char* reply;
        int draws;
    } rows[] = {{"plain", "{}", 9}, {"x-ray", "{\"xray\":true,\"alpha\":0.3,\"factor\":-7,\"units\":-7}", 18}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Scene(r.reply);
        Frame();  // builds the strips
        vitest::gl::StartRecording();
        Frame();
        const std::vector<std::string> journal = vitest::gl::StopRecording();
        EXPECT_EQ(r.draws, vitest::gl::Count(journal, "glDrawArrays"));
    }
    GLfloat factor = 0.0f, units = 0.0f;
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
    EXPECT_EQ(-7.0f, factor);
    EXPECT_EQ(-7.0f, units);
}

}  // namespace
