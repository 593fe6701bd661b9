// Road names along the routes of the route icon layer: the cache of the
// reply, the choice of names, their stretches and screen pieces, the glyph
// fitting, the carry-over, reservations and the draw. The layer works on a
// 512 x 512 camera looking straight down (level 18: one world unit a
// pixel); text sizes come from the host's box raster on the in-process JVM
// (every unit advances 0.6 x the font size).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/icon_styles.h"
#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"
#include "app/map/style/StyleInterface.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "host/Jvm.h"
#include "support/carnavi/fake_layer_data_host.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"

using _tavmo_framework::CollisionControl;
using _tavmo_framework::sArcMark;
using carnavi::FakeLayerDataHost;
using Name = RouteNameCache::Name;

namespace {

constexpr int kView = 512;
constexpr int kOwner = 5;
constexpr double kCx = 1000000.0, kCy = 500000.0;
constexpr int kFont = 20;  // both road-name fonts: a glyph box of 20 px at 18

// Icon styles plus the two road-name fonts.
class NameStyles : public carnavitest::IconStyles {
public:
    NameStyles() {
        for (tagMapDisFontStyle* f : {&emphasized, &other}) {
            f->nKind = MAPDIS_FONT;
            f->nSize = kFont;
            f->nHaloWidth = 0;
            f->clrText = 0xFF000000u;
        }
        emphasized.nId = 60347;
        other.nId = 60348;
        other.clrText = 0xFF0000FFu;
    }
    void* GetResParam(unsigned int id, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        if (kind != MAPDIS_FONT) return nullptr;
        if (id == 60347) return &emphasized;
        if (id == 60348) return &other;
        return nullptr;
    }
    tagMapDisFontStyle emphasized, other;
};

// A buffer of the layer's kind that logs its fits and can refuse them or
// its world conversion.
class LoggedData : public CRouteIconData {
public:
    struct Call {
        CVString key;
        CVString text;
        float length;
        float minCosine;
    };
    int CalculateArc(CMapStatus& status, sArcMark& arc, const ScreenPolyline& polyline, int emphasized,
                     float minCosine) override {
        float length = 0.0f;
        for (size_t i = 1; i < polyline.size(); ++i)
            length += std::hypot(polyline[i].x - polyline[i - 1].x, polyline[i].y - polyline[i - 1].y);
        calls.push_back({arc.textKey, arc.text, length, minCosine});
        return refuseFits ? 0 : CRouteIconData::CalculateArc(status, arc, polyline, emphasized, minCosine);
    }
    int GlyphsToWorld(CoordinateTranslator& translator, const ScreenPolyline& screen, _VPointF3 origin,
                      std::vector<_VPointF3>& world) override {
        if (failWorld) return 0;
        return CRouteIconData::GlyphsToWorld(translator, screen, origin, world);
    }
    std::vector<Call> calls;
    bool refuseFits = false;
    bool failWorld = false;
};

// World x100 of the point (dx, dy) world units from the centre.
_VPoint3 W(double dx, double dy) {
    return _VPoint3{static_cast<int>((kCx + dx) * 100), static_cast<int>((kCy + dy) * 100), 0};
}

// A reply of routes: each a shape (x100 points) and names with index pairs.
struct RouteSpec {
    std::vector<_VPoint3> shape;
    std::vector<std::string> names;
    std::vector<double> index;
};
CVBundle Reply(int version, const std::vector<RouteSpec>& routes) {
    CVBundle b;
    b.SetInt(CVString("version"), version);
    b.SetInt(CVString("route_count"), static_cast<int>(routes.size()));
    for (size_t i = 0; i < routes.size(); ++i) {
        CVArray<double> shape, index;
        CVArray<CVString> names;
        for (const _VPoint3& p : routes[i].shape) {
            shape.Add(p.x);
            shape.Add(p.y);
            shape.Add(p.z);
        }
        for (const std::string& n : routes[i].names) names.Add(CVString(n.c_str()));
        for (double v : routes[i].index) index.Add(v);
        CVString key;
        key.Format("shape_%d", static_cast<int>(i));
        b.SetDoubleArray(key, shape);
        key.Format("name_%d", static_cast<int>(i));
        b.SetStringArray(key, names);
        key.Format("index_%d", static_cast<int>(i));
        b.SetDoubleArray(key, index);
    }
    return b;
}

// An east-west road at dy through the view: points every step units.
std::vector<_VPoint3> EastWest(double dy, int count, double step, double from) {
    std::vector<_VPoint3> s;
    for (int i = 0; i < count; ++i) s.push_back(W(from + i * step, dy));
    return s;
}

class RouteNamesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static host::GlSurface* surface = nullptr;
        if (!surface) {
            surface = new host::GlSurface();
            std::string error;
            ASSERT_TRUE(surface->Create(kView, kView, &error)) << error;
            ASSERT_NE(host::StartJvm(&_tavmo_vi::VAndroidOnLoad), nullptr) << host::JvmError();
            _tavmo_vi::vi_map::Init_FontRenderer();
        }
        ASSERT_TRUE(_tavmo_vi::vi_map::IsFontRendererBound());
    }
    void SetUp() override {
        FakeLayerDataHost::Get().Reset();
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kView, kView);
        ASSERT_TRUE(engine);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, 0.0f, 0.0f, 1.0f, false);
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVRouteIconLayerFactory::CreateInstance(CVString(CRouteIconLayer::kInterfaceId), &out));
        layer = dynamic_cast<CRouteIconLayer*>(static_cast<CBaseLayer*>(out));
        ASSERT_NE(nullptr, layer);
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&styles);
        layer->SetDataCallBackFunc(FakeLayerDataHost::kCallback);
        layer->SetCollisionControl(&cc, kOwner);
        status.screenRect = CVRect(0, 0, kView, kView);
        status.naviStatus.words[1] = 1;
        SetView(18.0f, 0.0f);
        data.m_pOwnerLayer = layer;
        data.labelArea = status.screenRect;
        data.masker = &masker;
    }
    void TearDown() override {
        data.Release();
        data.m_pOwnerLayer = nullptr;
        if (layer) layer->Release();
    }
    // Level and tilt at the centre; the visible area follows.
    void SetView(float level, float overlooking, double cx = kCx, double cy = kCy) {
        status.level = level;
        status.overlooking = overlooking;
        status.centerX = cx;
        status.centerY = cy;
        const double half = kView / 2.0 * std::pow(2.0, 18.0 - level) * 4.0;  // generous for tilted views
        status.geoBound[0] = CVPoint(static_cast<int>(cx - half), static_cast<int>(cy - half));
        status.geoBound[1] = CVPoint(static_cast<int>(cx - half), static_cast<int>(cy + half));
        status.geoBound[2] = CVPoint(static_cast<int>(cx + half), static_cast<int>(cy + half));
        status.geoBound[3] = CVPoint(static_cast<int>(cx + half), static_cast<int>(cy - half));
    }
    _VPointF2 Screen(const _VPoint3& p) {
        CoordinateTranslator t(status, engine);
        _VPointF2 s{0.0f, 0.0f};
        EXPECT_TRUE(t.WorldX100ToScreen(s, p));
        return s;
    }
    // Screen points of an arc's glyphs.
    std::vector<_VPointF2> Glyphs(const sArcMark& arc) {
        CoordinateTranslator t(status, engine);
        std::vector<_VPointF2> out(static_cast<size_t>(arc.glyphPos.GetSize()));
        EXPECT_TRUE(t.WorldToScreen(out.data(), arc.glyphPos.GetData(), arc.glyphPos.GetSize(),
                                    _VPointF3{arc.anchorX, arc.anchorY, arc.anchorZ}));
        return out;
    }
    // The cache the layer parsed from reply.
    RouteNameCache Parse(CVBundle reply) {
        EXPECT_EQ(1, layer->ParseMRouteNameData(reply));
        return layer->RouteNames();
    }
    Name NameOf(int route, int start, int end, const char* text) {
        Name n;
        n.routeIndex = route;
        n.startIndex = start;
        n.endIndex = end;
        n.text = CVString(text);
        return n;
    }
    CVString KeyOf(const Name& n, int styleId) {
        return CRouteIconData::RouteNameKey(n, styleId == 60347 ? styles.emphasized : styles.other);
    }
    int MaskerEntries(const CVString& key) {
        int n = 0;
        for (const sMaskResult* r : masker.Results())
            if (r && r->key.Compare(key) == 0) ++n;
        return n;
    }
    // One label pass of the layer answered with reply.
    int Pass(const CVBundle& reply) {
        FakeLayerDataHost::Get().SetBundle(reply, 0, 1);
        masker.Clear();
        const int r = layer->CaluateMask(status, &masker, 1);
        int flag = 0;
        CVMutexLock lock(layer->DataControl().Mutex());
        layer->DataControl().GetShowData(status, flag);
        return r;
    }
    CRouteIconData& Shown() { return *layer->ShownData(); }

    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    NameStyles styles;
    CollisionControl cc;
    CLableMasker masker;
    CRouteIconLayer* layer = nullptr;
    CMapStatus status;
    LoggedData data;
};

// ---- cache

TEST_F(RouteNamesTest, AReplyOfTheCachedVersionChangesNothing) {
    const RouteNameCache first = Parse(Reply(7, {{EastWest(0, 3, 100, 0), {"Rue"}, {0, 2}}}));
    ASSERT_EQ(7, first.version);
    ASSERT_EQ(3u, first.shapes[0].size());
    const RouteNameCache again = Parse(Reply(7, {{EastWest(50, 5, 100, 0), {"Quai", "Av"}, {0, 2, 2, 4}}}));
    EXPECT_EQ(3u, again.shapes[0].size());
    EXPECT_EQ(first.shapes[0][1].y, again.shapes[0][1].y);
    ASSERT_EQ(1u, again.names[0].size());
    EXPECT_EQ(CVString("Rue"), again.names[0][0].text);
}

TEST_F(RouteNamesTest, MalformedRoutesStayEmptyAndOthersParse) {
    struct Row {
        const char* what;
        std::vector<double> index;
        std::vector<_VPoint3> shape;
        bool parsed;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<_VPoint3> bad = EastWest(0, 3, 100, 0);
    const Row rows[] = {
        {"three values for two names", {0, 1, 2}, EastWest(0, 3, 100, 0), false},
        {"an index beyond int32", {0, 1, 1, 3e10}, EastWest(0, 3, 100, 0), false},
        {"an index that is NaN", {0, 1, nan, 2}, EastWest(0, 3, 100, 0), false},
        {"two pairs", {0, 1, 1, 2}, EastWest(0, 3, 100, 0), true},
    };
    int version = 1;
    for (const Row& r : rows) {
        const RouteNameCache c =
            Parse(Reply(++version, {{r.shape, {"A", "B"}, r.index}, {EastWest(9, 2, 10, 0), {"C"}, {0, 1}}}));
        ASSERT_EQ(2u, c.shapes.size()) << r.what;
        EXPECT_EQ(r.parsed, !c.shapes[0].empty()) << r.what;
        EXPECT_EQ(r.parsed ? 2u : 0u, c.names[0].size()) << r.what;
        EXPECT_EQ(2u, c.shapes[1].size()) << r.what << ": the other route";
    }
    // A shape value that is NaN empties that route only.
    CVBundle reply =
        Reply(++version, {{EastWest(0, 3, 100, 0), {"A"}, {0, 2}}, {EastWest(9, 2, 10, 0), {"C"}, {0, 1}}});
    CVArray<double> shape;
    for (double v : {1.0, 2.0, 0.0, nan, 4.0, 0.0}) shape.Add(v);
    reply.SetDoubleArray(CVString("shape_0"), shape);
    const RouteNameCache c = Parse(reply);
    EXPECT_TRUE(c.shapes[0].empty());
    EXPECT_TRUE(c.names[0].empty());
    EXPECT_EQ(1u, c.names[1].size());
}

TEST_F(RouteNamesTest, RouteCountsBelowZeroOrAbove32AreRefused) {
    for (int n : {-1, 33, 1 << 30}) {
        CVBundle reply;
        reply.SetInt(CVString("version"), 100 + n);
        reply.SetInt(CVString("route_count"), n);
        EXPECT_EQ(0, layer->ParseMRouteNameData(reply)) << n;
        EXPECT_TRUE(layer->RouteNames().shapes.empty()) << n;
    }
    CVBundle reply;
    reply.SetInt(CVString("version"), 5);
    reply.SetInt(CVString("route_count"), 32);
    EXPECT_EQ(1, layer->ParseMRouteNameData(reply));
    EXPECT_EQ(32u, layer->RouteNames().shapes.size());
}

TEST_F(RouteNamesTest, SmoothingRunsPerRoundedClampedLevel) {
    RouteNameCache c;
    c.shapes = {{W(0, 0)}, EastWest(0, 5, 1000, 0)};
    c.names.resize(2);
    struct Row {
        float level;
        int smoothed;
    };
    for (const Row& r : {Row{3.6f, 4}, Row{20.7f, 20}, Row{-0.5f, 4}, Row{17.5f, 18}}) {
        status.level = r.level;
        c.smoothLevel = 0;
        CRouteIconData::SmoothMRouteShape(status, c);
        EXPECT_EQ(r.smoothed, c.smoothLevel) << r.level;
        EXPECT_EQ(std::vector<int>{0}, c.smoothedIndices[0]) << "a one-point shape";
        EXPECT_EQ((std::vector<int>{0, 4}), c.smoothedIndices[1]) << "a straight road keeps its ends";
    }
    // The same integer level keeps what was built.
    const _VPoint3* built = c.smoothedShapes[1].data();
    status.level = 17.6f;
    CRouteIconData::SmoothMRouteShape(status, c);
    EXPECT_EQ(built, c.smoothedShapes[1].data());
}

// ---- selection

TEST_F(RouteNamesTest, ANameIsTooShortBelowItsTextLength) {
    status.level = 18.0f;
    struct Row {
        const char* text;
        float stored;  // 0: measured on the shape
        int shapeLength;
        int tooShort;
    };
    const Row rows[] = {
        {"ABCDE", 5199.5f, 0, 1}, {"ABCDE", 5200.0f, 0, 0}, {"ABCDE", 0.0f, 5100, 1},
        {"ABCDE", 0.0f, 5300, 0}, {"AB", 0.0f, 1, 0},       {"AB", 0.0f, 0, 0},
    };
    for (const Row& r : rows) {
        const std::vector<_VPoint3> shape = {_VPoint3{0, 0, 0}, _VPoint3{r.shapeLength, 0, 0}};
        Name n = NameOf(0, 0, 1, r.text);
        n.length = r.stored;
        EXPECT_EQ(r.tooShort, CRouteIconData::RouteNameTooShort(status, shape, n, &styles.emphasized))
            << r.text << " " << r.stored << " " << r.shapeLength;
    }
}

TEST_F(RouteNamesTest, ANameInsideMergedCoveredRangesIsSkipped) {
    // Points 20 px apart; names (3, 8), (8, 12) and (4, 11) inside their union.
    RouteNameCache c = Parse(Reply(3, {{EastWest(0, 14, 30, -200), {"AB", "CD", "EF"}, {3, 8, 8, 12, 4, 11}}}));
    data.emphasizedRouteIndex = 0;
    CRouteIconData::SmoothMRouteShape(status, c);
    data.CalculateRouteName(status, 0, 1, c, RouteNameArcs());
    std::vector<std::string> tried;
    for (const LoggedData::Call& call : data.calls) {
        const std::string t = call.text == CVString("AB") ? "AB" : call.text == CVString("CD") ? "CD" : "EF";
        if (tried.empty() || tried.back() != t) tried.push_back(t);
    }
    EXPECT_EQ((std::vector<std::string>{"AB", "CD"}), tried);
    EXPECT_EQ(2u, data.routeNameArcs.size());
}

TEST_F(RouteNamesTest, TheEmphasizedRouteGoesFirstAndOtherRoutesSkipPlacedTexts) {
    // Three routes with the same road name, the emphasized one at index 2.
    const RouteSpec a{EastWest(-150, 12, 30, -180), {"Rue"}, {2, 9}};
    const RouteSpec b{EastWest(0, 12, 30, -180), {"Rue"}, {2, 9}};
    const RouteSpec e{EastWest(150, 12, 30, -180), {"Rue"}, {2, 9}};
    RouteNameCache c = Parse(Reply(4, {a, b, e}));
    data.emphasizedRouteIndex = 2;
    EXPECT_EQ(3, data.SetRouteNameData(status, c, RouteNameArcs()));
    std::vector<int> routes;
    for (const auto& arc : data.routeNameArcs) routes.push_back(arc.first[0] - '0');
    EXPECT_EQ((std::vector<int>{0, 2}), routes) << "route 1 skips the text route 0 placed";
    ASSERT_FALSE(data.calls.empty());
    EXPECT_EQ('2', data.calls.front().key[0]) << "the emphasized route fits first";
    const CVString first = KeyOf(NameOf(2, 2, 9, "Rue"), 60347);
    ASSERT_TRUE(data.routeNameArcs.count(first));
    EXPECT_EQ(60347u, data.routeNameArcs[first].styleId);
    EXPECT_EQ(1u, data.placedRouteNames.size());
    EXPECT_EQ(4, data.routeNameVersion);
}

// ---- stretches and pieces

TEST_F(RouteNamesTest, OnAStraightRoadThePathReaches12CharactersBeyondBothEnds) {
    RouteNameCache c;
    c.shapes = {EastWest(0, 11, 10, -50)};  // 1,000 units apart
    c.names = {{NameOf(0, 3, 6, "Rue")}};
    status.level = 18.0f;
    CRouteIconData::SmoothMRouteShape(status, c);
    Name& n = c.names[0][0];
    CRouteIconData::UpdateRouteNameShapeCache(n, 18, &styles.emphasized, c.shapes[0], c.smoothedShapes[0],
                                              c.smoothedIndices[0]);
    ASSERT_EQ(2u, n.path.size());
    const int margin = kFont * 12 / 10 * 100;  // 1.2 characters in shape units
    EXPECT_NEAR(c.shapes[0][6].x + margin, n.path.front().x, 2) << "stored from the far end";
    EXPECT_NEAR(c.shapes[0][3].x - margin, n.path.back().x, 2);
    EXPECT_EQ(c.shapes[0][0].y, n.path.front().y);
    EXPECT_EQ(18, n.pathLevel);
}

TEST_F(RouteNamesTest, APolylineLeavingAndReenteringTheAreaGivesTwoPieces) {
    data.labelArea = CVRect(0, 0, 512, 512);
    const std::vector<ScreenPolyline> pieces =
        data.ClipRouteNameShapeSeg({{100.0f, 100.0f}, {700.0f, 300.0f}, {100.0f, 400.0f}});
    ASSERT_EQ(2u, pieces.size());
    ASSERT_EQ(2u, pieces[0].size());
    ASSERT_EQ(2u, pieces[1].size());
    EXPECT_FLOAT_EQ(100.0f, pieces[0][0].x);
    EXPECT_NEAR(512.0f, pieces[0][1].x, 0.01f);
    EXPECT_NEAR(512.0f, pieces[1][0].x, 0.01f);
    EXPECT_FLOAT_EQ(400.0f, pieces[1][1].y);
    EXPECT_TRUE(data.ClipRouteNameShapeSeg({{600.0f, 100.0f}, {700.0f, 300.0f}}).empty());
}

TEST(RouteNameClip, ClipLineMovesTheEndsOutsideOntoTheRectangle) {
    const CVRect r(0, 0, 100, 100);
    struct Row {
        const char* what;
        _VPointF2 a, b, ca, cb;
    };
    const Row rows[] = {
        {"both inside", {10, 10}, {90, 50}, {10, 10}, {90, 50}},
        {"left outside", {-50, 50}, {50, 50}, {0, 50}, {50, 50}},
        {"right outside", {50, 20}, {150, 70}, {50, 20}, {100, 45}},
        {"top outside", {40, -40}, {40, 60}, {40, 0}, {40, 60}},
        {"bottom outside", {20, 50}, {20, 150}, {20, 50}, {20, 100}},
        {"none inside", {-50, -10}, {-10, 200}, {-50, -10}, {-10, 200}},
    };
    for (const Row& row : rows) {
        const auto c = CRouteIconData::ClipLine(row.a, row.b, r);
        EXPECT_NEAR(row.ca.x, c.first.x, 0.01f) << row.what;
        EXPECT_NEAR(row.ca.y, c.first.y, 0.01f) << row.what;
        EXPECT_NEAR(row.cb.x, c.second.x, 0.01f) << row.what;
        EXPECT_NEAR(row.cb.y, c.second.y, 0.01f) << row.what;
    }
}

// ---- fitting

TEST_F(RouteNamesTest, APieceShorterThanTheTextIsUnusedAndTheTextureGoesBack) {
    Name n = NameOf(0, 0, 1, "Avenue");  // 6 x 12 px = 72 px of text
    n.path = {W(30, 0), W(-30, 0)};      // 60 px
    EXPECT_EQ(0, data.CalculateRouteNameArc(status, n, 60347, 300000, RouteNameArcs(), 1));
    EXPECT_TRUE(data.calls.empty());
    EXPECT_TRUE(data.routeNameArcs.empty());
    ImageTextrueRes* res = layer->GetImageFromGroup(KeyOf(n, 60347));
    EXPECT_TRUE(res == nullptr || res->refCount == 0);
}

TEST_F(RouteNamesTest, WindowsAreTriedByTheRatioOfPieceToText) {
    data.refuseFits = true;
    const float w = 4 * kFont * 0.6f;  // "ABCD": 48 px
    struct Row {
        double piece;                                // px
        std::vector<std::pair<float, float>> calls;  // length, minimum cosine
    };
    const float whole1 = 60.0f, whole5 = 400.0f;
    const Row rows[] = {
        {whole1, {{whole1, 0.9f}, {whole1, 0.7f}}},
        {whole5,
         {{1.1f * w, 0.9f},
          {2.2f * w, 0.9f},
          {4.4f * w, 0.9f},
          {whole5, 0.9f},
          {1.1f * w, 0.7f},
          {2.2f * w, 0.7f},
          {4.4f * w, 0.7f},
          {whole5, 0.7f}}},
    };
    for (const Row& r : rows) {
        data.calls.clear();
        Name n = NameOf(0, 0, 1, "ABCD");
        n.path = {W(r.piece / 2, 0), W(-r.piece / 2, 0)};
        EXPECT_EQ(0, data.CalculateRouteNameArc(status, n, 60347, 300000, RouteNameArcs(), 1));
        ASSERT_EQ(r.calls.size(), data.calls.size()) << r.piece;
        for (size_t i = 0; i < r.calls.size(); ++i) {
            EXPECT_NEAR(r.calls[i].first, data.calls[i].length, 0.5f) << r.piece << " call " << i;
            EXPECT_FLOAT_EQ(r.calls[i].second, data.calls[i].minCosine) << r.piece << " call " << i;
        }
    }
}

TEST_F(RouteNamesTest, ABendSharperThanTheLimitRestartsTheRunAfterIt) {
    sArcMark arc;
    arc.text = CVString("ABCD");
    arc.fontSize = kFont;
    arc.textKey = CVString("bend");
    // 30 px up the screen, then 200 px to the right.
    const ScreenPolyline line = {{100.0f, 300.0f}, {100.0f, 270.0f}, {300.0f, 270.0f}};
    ASSERT_EQ(1, data.CalculateArc(status, arc, line, 1, 0.9f));
    const std::vector<_VPointF2> g = Glyphs(arc);
    ASSERT_EQ(4u, g.size());
    for (size_t i = 0; i < g.size(); ++i) {
        EXPECT_NEAR(270.0f, g[i].y, 1.0f) << i;
        EXPECT_GT(g[i].x, 100.0f) << i;
        EXPECT_NEAR(0.0f, arc.glyphAngle[static_cast<int>(i)], 0.5f) << i;
    }
    EXPECT_NEAR(20.0f, g[1].x - g[0].x, 1.0f);
}

// The arc key is "%d_%d_" of route and start, then the font style's own key
// of the text; colours wider than 32 bits count by their low 32. One
// buffer carried over the rows (a longer key before shorter ones) holds
// each row's key alone.
TEST(RouteNameKey, TheKeyIsRouteStartAndTheStyleKeyOfTheText) {
    struct Row {
        int route, start;
        unsigned long text, halo, background;
        uint8_t size, weight, haloWidth;
        const char* name;
    };
    const Row rows[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, "A"},
        {2, 1234567, 0xFF333333ul, 0xFFFFFFFFul, 0, 26, 1, 2, "Rue Grimaldi"},
        {-1, -2147483647 - 1, 0x1FFFFFFFFul, 7, 0x80000000ul, 255, 255, 255, "\xe5\xa4\xa7\xe9\x81\x93"},
        {31, 2147483647, 1, 2, 3, 4, 5, 6, ""},
    };
    CVString reused;
    for (const Row& r : rows) {
        tagMapDisFontStyle style;
        style.nKind = MAPDIS_FONT;
        style.clrText = r.text;
        style.clrHalo = r.halo;
        style.clrBackground = r.background;
        style.nSize = r.size;
        style.nWeight = r.weight;
        style.nHaloWidth = r.haloWidth;
        Name n;
        n.routeIndex = r.route;
        n.startIndex = r.start;
        n.text = CVString(r.name);
        CVString expected;
        expected.Format("%d_%d_", r.route, r.start);
        expected += style.GetKey(n.text.GetCStr());
        const CVString got = CRouteIconData::RouteNameKey(n, style);
        EXPECT_EQ(0, got.Compare(expected)) << r.route << " " << r.start << " " << r.name;
        EXPECT_EQ(expected.GetLength(), got.GetLength()) << r.name;
        ASSERT_TRUE(CRouteIconData::RouteNameKey(n, style, reused));
        EXPECT_EQ(0, reused.Compare(expected)) << r.name;
        EXPECT_EQ(expected.GetLength(), reused.GetLength()) << r.name;
    }
}

// Arcs are found by keys that differ anywhere: in length, in their last
// unit, in a unit's high byte, or only as a prefix.
TEST(RouteNameKey, ArcsAreFoundByEveryDistinctKey) {
    const CVString a("0_20_A"), b("0_20_B"), longer("0_20_AB"), empty;
    CVString high("0_20_A"), low("0_20_A");
    high.SetAt(5, 0x0141);  // shares its low byte with 'A'
    low.SetAt(5, 0x4100);   // the units' bytes swapped
    const CVString keys[] = {a, b, longer, empty, high, low, CVString("1"), CVString("10020_Rue")};
    RouteNameArcs arcs;
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
        sArcMark arc;
        arc.rank = static_cast<int>(i);
        ASSERT_TRUE(arcs.emplace(keys[i], arc).second) << "key " << i << " taken for an earlier one";
    }
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
        const auto found = arcs.find(keys[i]);
        ASSERT_NE(arcs.end(), found) << "key " << i;
        EXPECT_EQ(static_cast<int>(i), found->second.rank) << "key " << i;
        EXPECT_EQ(0, found->first.Compare(keys[i])) << "key " << i;
    }
    EXPECT_EQ(arcs.end(), arcs.find(CVString("0_20_C")));
    EXPECT_EQ(arcs.end(), arcs.find(CVString("0_20_")));
}

TEST(RouteNameAngle, CharAngleStaysWithinAThirdOfADegreeOfAtan2) {
    for (int deg = -180; deg < 180; deg += 5) {
        const double a = deg * 3.14159265358979 / 180.0;
        const ScreenPolyline line = {
            {200.0f, 200.0f},
            {static_cast<float>(200 + 100 * std::cos(a)), static_cast<float>(200 - 100 * std::sin(a))}};
        const float got = CRouteIconData::CharAngle(1, 0.5f, 10.0f, line);
        double diff = std::fmod(got - deg + 540.0, 360.0) - 180.0;
        EXPECT_LT(std::fabs(diff), 0.3) << deg << " gave " << got;
    }
}

// ---- carry-over

TEST_F(RouteNamesTest, InheritArcFollowsAZoomOfUpTo15LevelsInAnd1Out) {
    auto lineAt = [&](float level, double to) {
        SetView(level, 0.0f);
        const _VPointF2 a = Screen(W(-150, 0)), b = Screen(W(to, 0));
        return ScreenPolyline{a, b};
    };
    sArcMark prev;
    prev.text = CVString("ABC");
    prev.fontSize = kFont;
    prev.textKey = CVString("zoom");
    const ScreenPolyline at16 = lineAt(16.0f, 150);
    ASSERT_EQ(1, data.CalculateArc(status, prev, at16, 1, 0.9f));
    prev.level = 16.0f;
    struct Row {
        float level;
        int kept;
    };
    for (const Row& r : {Row{17.5f, 1}, Row{17.6f, 0}, Row{15.0f, 1}, Row{14.9f, 0}}) {
        cc.Clear(kOwner);
        const ScreenPolyline line = lineAt(r.level, 800);
        sArcMark arc = prev;
        EXPECT_EQ(r.kept, data.InheritArc(status, arc, prev, line, 1)) << r.level;
    }
}

TEST_F(RouteNamesTest, InheritRouteNameArcKeepsAnArcOnlyWhileTheViewAllows) {
    const Name n = NameOf(0, 3, 9, "ABC");
    const CVString key = KeyOf(n, 60347);
    struct Row {
        const char* what;
        float level, tilt;
        double moveX;
        int kept;
    };
    const Row rows[] = {
        {"same view", 16.0f, 0.0f, 0.0, 1},
        {"within 0.01 level", 16.005f, 0.0f, 0.0, 1},
        {"0.02 level off", 16.02f, 0.0f, 0.0, 0},
        {"tilted, moved within 400 units", 16.0f, 10.0f, 390.0, 1},
        {"tilted, moved beyond 400 units", 16.0f, 10.0f, 410.0, 0},
        {"flat, moved far", 16.0f, 0.0f, 600.0, 1},
    };
    for (const Row& r : rows) {
        cc.Clear(kOwner);
        SetView(16.0f, r.tilt);
        sArcMark prev;
        prev.text = n.text;
        prev.fontSize = kFont;
        prev.textKey = key;
        prev.styleId = 60347;
        ASSERT_EQ(1, data.CalculateArc(status, prev, {Screen(W(-120, 0)), Screen(W(120, 0))}, 1, 0.9f)) << r.what;
        prev.level = 16.0f;
        prev.auxA = r.tilt;
        prev.centreX = static_cast<float>(kCx);
        prev.centreY = static_cast<float>(kCy);
        cc.Clear(kOwner);
        data.Release();
        data.m_pOwnerLayer = layer;
        data.labelArea = status.screenRect;
        data.masker = &masker;
        SetView(r.level, r.tilt, kCx + r.moveX, kCy);
        const RouteNameArcs previous = {{key, prev}};
        EXPECT_EQ(r.kept, data.InheritRouteNameArc(status, n, 60347, 300000, previous, 1)) << r.what;
        EXPECT_EQ(static_cast<size_t>(r.kept), data.routeNameArcs.size()) << r.what;
        EXPECT_EQ(r.kept ? 3u : 0u, cc.GetMaskRects(kOwner).size()) << r.what;
    }
    // Taken boxes stop the carry-over.
    SetView(16.0f, 0.0f);
    sArcMark prev;
    prev.text = n.text;
    prev.fontSize = kFont;
    prev.textKey = key;
    ASSERT_EQ(1, data.CalculateArc(status, prev, {Screen(W(-120, 0)), Screen(W(120, 0))}, 1, 0.9f));
    prev.level = 16.0f;
    data.Release();
    data.m_pOwnerLayer = layer;
    data.labelArea = status.screenRect;
    EXPECT_EQ(0, data.InheritRouteNameArc(status, n, 60347, 300000, {{key, prev}}, 1)) << "its own boxes are taken";
}

// Every box of a carried-over name must be free: each glyph's, the blanks
// beyond both ends, in the label area and (other routes) off the emphasized
// route. A refused name reserves nothing; a kept one its glyph boxes.
TEST_F(RouteNamesTest, ACarriedOverNameNeedsEveryBoxFree) {
    const Name n = NameOf(0, 3, 9, "ABC");
    SetView(16.0f, 0.0f);
    auto made = [&](int styleId) {
        sArcMark prev;
        prev.text = n.text;
        prev.fontSize = kFont;
        prev.textKey = KeyOf(n, styleId);
        prev.styleId = static_cast<unsigned int>(styleId);
        EXPECT_TRUE(data.CalculateArc(status, prev, {Screen(W(-120, 0)), Screen(W(120, 0))}, 1, 0.9f));
        prev.level = 16.0f;
        return prev;
    };
    const sArcMark prev = made(60347);
    cc.Clear(kOwner);
    const sArcMark other = made(60348);
    cc.Clear(kOwner);
    const std::vector<_VPointF2> g = Glyphs(prev);
    ASSERT_EQ(3u, g.size());
    const float h = kFont / 2.0f;
    // Points of the end blanks off the end glyphs' boxes (0.9 of a glyph out).
    auto beyond = [](const _VPointF2& p, const _VPointF2& q) {
        return _VPointF2{p.x + 0.9f * (p.x - q.x), p.y + 0.9f * (p.y - q.y)};
    };
    const _VPointF2 before = beyond(g[0], g[1]), after = beyond(g[2], g[1]);
    auto dot = [](const _VPointF2& p) {
        return CVRect(static_cast<int>(p.x) - 1, static_cast<int>(p.y) - 1, static_cast<int>(p.x) + 1,
                      static_cast<int>(p.y) + 1);
    };
    // A route down the screen through glyph 1 (4 units a pixel at 16).
    const double routeX = (g[1].x - kView / 2.0) * 4.0;
    auto route = std::make_shared<_tavmo_framework::RouteShapes>();
    route->push_back({W(routeX, -900), W(routeX, 900)});
    const struct Row {
        const char* what;
        std::vector<CVRect> taken;  // by a stronger owner
        float areaRight;            // of the label area
        bool onRoute;               // the emphasized route through glyph 1
        int emphasized;
        int kept;
    } rows[] = {
        {"all free", {}, kView, false, 1, 1},
        {"glyph 1 taken", {dot(g[1])}, kView, false, 1, 0},
        {"the blank before glyph 0 taken", {dot(before)}, kView, false, 1, 0},
        {"the blank after glyph 2 taken", {dot(after)}, kView, false, 1, 0},
        {"glyph 2 beyond the label area", {}, g[2].x + h - 1, false, 1, 0},
        {"another route's name over the emphasized route", {}, kView, true, 0, 0},
        {"the emphasized route's own name over it", {}, kView, true, 1, 1},
        {"another route's name off it", {}, kView, false, 0, 1},
    };
    for (const Row& r : rows) {
        const int styleId = r.emphasized ? 60347 : 60348;
        const sArcMark& mine = r.emphasized ? prev : other;
        cc.Release(1);
        masker.Clear();
        data.Release();
        data.m_pOwnerLayer = layer;
        data.masker = &masker;
        data.emphasizedRouteIndex = 0;
        data.labelArea = CVRect(0, 0, static_cast<int>(r.areaRight), kView);
        for (const CVRect& t : r.taken) cc.ForceMask(t, 1, 0);
        cc.SetMRouteShape(r.onRoute ? route : nullptr);
        const CVString key = KeyOf(n, styleId);
        const RouteNameArcs previous = {{key, mine}};
        EXPECT_EQ(r.kept, data.InheritRouteNameArc(status, n, styleId, 300000, previous, r.emphasized)) << r.what;
        EXPECT_EQ(static_cast<size_t>(r.kept), data.routeNameArcs.size()) << r.what;
        const _tavmo_framework::VVector<CVRect> own = cc.GetMaskRects(kOwner);
        EXPECT_EQ(r.kept ? 3 : 0, MaskerEntries(key)) << r.what;
        EXPECT_EQ(r.kept ? 3u : 0u, own.size()) << r.what;
        for (size_t k = 0; k < own.size() && k < g.size(); ++k) {
            const CVRect want(static_cast<int>(g[k].x - h), static_cast<int>(g[k].y - h), static_cast<int>(g[k].x + h),
                              static_cast<int>(g[k].y + h));
            EXPECT_EQ(want, own[k]) << r.what << ", glyph " << k << " reserved in order";
        }
    }
    cc.SetMRouteShape(nullptr);
    // Tilted, each box takes the size ratio of its screen row.
    cc.Release(1);
    masker.Clear();
    data.Release();
    data.m_pOwnerLayer = layer;
    data.masker = &masker;
    data.labelArea = status.screenRect;
    SetView(16.0f, 30.0f);
    sArcMark tilted = prev;
    tilted.auxA = 30.0f;
    tilted.centreX = static_cast<float>(kCx);
    tilted.centreY = static_cast<float>(kCy);
    // 200 rows from the centre row and steeply down the screen.
    tilted.anchorY += 800.0f;
    for (int k = 0; k < tilted.glyphPos.GetSize(); ++k)
        tilted.glyphPos.GetData()[k].y = -10.0f * tilted.glyphPos.GetData()[k].x;
    const CVString key = KeyOf(n, 60347);
    ASSERT_EQ(1, data.InheritRouteNameArc(status, n, 60347, 300000, {{key, tilted}}, 1));
    const std::vector<_VPointF2> t = Glyphs(tilted);
    const _tavmo_framework::VVector<CVRect> own = cc.GetMaskRects(kOwner);
    ASSERT_EQ(3u, own.size());
    for (size_t k = 0; k < own.size(); ++k) {
        const float s =
            engine->m_camera->get2DScale(_VPoint{static_cast<int>(t[k].x), static_cast<int>(t[k].y)}, 30.0f);
        ASSERT_NE(1.0f, s);
        const float hk = h * s;
        const CVRect want(static_cast<int>(t[k].x - hk), static_cast<int>(t[k].y - hk), static_cast<int>(t[k].x + hk),
                          static_cast<int>(t[k].y + hk));
        EXPECT_EQ(want, own[k]) << "tilted glyph " << k;
    }
}

// ---- errors

TEST_F(RouteNamesTest, AFailedWorldConversionReservesNothing) {
    data.failWorld = true;
    Name n = NameOf(0, 0, 1, "ABCD");
    n.path = {W(150, 0), W(-150, 0)};
    EXPECT_EQ(0, data.CalculateRouteNameArc(status, n, 60347, 300000, RouteNameArcs(), 1));
    EXPECT_FALSE(data.calls.empty()) << "fitted, then the conversion failed";
    EXPECT_TRUE(cc.GetMaskRects(kOwner).empty());
    EXPECT_EQ(0, MaskerEntries(KeyOf(n, 60347)));
    EXPECT_TRUE(data.routeNameArcs.empty());
    ImageTextrueRes* res = layer->GetImageFromGroup(KeyOf(n, 60347));
    EXPECT_TRUE(res == nullptr || res->refCount == 0);
    data.failWorld = false;
    EXPECT_EQ(1, data.CalculateRouteNameArc(status, n, 60347, 300000, RouteNameArcs(), 1));
    EXPECT_EQ(4u, cc.GetMaskRects(kOwner).size());
    EXPECT_EQ(4, MaskerEntries(KeyOf(n, 60347)));
}

// ---- the layer's pass and frame

class RouteNamesFrame : public RouteNamesTest {
protected:
    // One frame of pass 2 on white, top row first.
    void Frame() {
        std::shared_ptr<_tavmo_vi::Render> render = engine->getRender();
        ASSERT_TRUE(render->beginFrame(_tavmo_vi::eClearAll, 0xFFFFFFFFu, 1.0f, 0));
        layer->Draw(status, static_cast<DRAW_TYPE>(2));
        render->endFrame();
        std::vector<uint8_t> rows(static_cast<size_t>(kView) * kView * 4);
        ASSERT_TRUE(engine->getRender()->getFrameBuffer(0, 0, kView, kView, rows.data()));
        frame.width = frame.height = kView;
        frame.rgba.resize(rows.size());
        for (int y = 0; y < kView; ++y)
            std::copy_n(&rows[static_cast<size_t>(kView - 1 - y) * kView * 4], kView * 4,
                        &frame.rgba[static_cast<size_t>(y) * kView * 4]);
    }
    bool Inked(int x, int y) { return !host::PixelNear(frame.At(x, y), 0xFFFFFFFFu, 40); }
    host::Image frame;
};

TEST_F(RouteNamesFrame, AnEastWestNameReadsLeftToRightOnItsRoute) {
    SetView(16.0f, 0.0f);
    // West to east through the centre, 400 units (100 px at 16) a point.
    ASSERT_EQ(1, Pass(Reply(9, {{EastWest(0, 9, 100, -400), {"A CD"}, {1, 7}}})));
    ASSERT_EQ(1u, Shown().routeNameArcs.size());
    sArcMark& arc = Shown().routeNameArcs.begin()->second;
    const std::vector<_VPointF2> g = Glyphs(arc);
    ASSERT_EQ(4u, g.size());
    const float y = Screen(W(0, 0)).y;
    for (const _VPointF2& p : g) EXPECT_NEAR(y, p.y, 1.0f);
    // The stretch is laid from its far end: glyph 0 is the rightmost.
    EXPECT_GT(g[0].x, g[3].x);
    std::vector<int> order;
    EXPECT_EQ(-180, CRouteIconLayer::ArcDrawOrder(arc, status.rotation, order));
    EXPECT_EQ((std::vector<int>{3, 2, 1, 0}), order) << "'A' drawn at the leftmost position";
    Frame();
    // The blank of "A CD" second from the left: position 2 of the glyphs.
    auto inked = [&](const _VPointF2& p) { return Inked(static_cast<int>(p.x), static_cast<int>(p.y)); };
    EXPECT_TRUE(inked(g[3])) << "A";
    EXPECT_FALSE(inked(g[2])) << "the blank";
    EXPECT_TRUE(inked(g[1])) << "C";
    EXPECT_TRUE(inked(g[0])) << "D";
    // An arc made at 16 shows at 15.5, not at 15.4.
    struct Row {
        float level;
        bool shown;
    };
    for (const Row& r : {Row{15.5f, true}, Row{15.4f, false}}) {
        SetView(r.level, 0.0f);
        Frame();
        const std::vector<_VPointF2> h = Glyphs(arc);
        EXPECT_EQ(r.shown, inked(h[3])) << r.level;
    }
}

TEST_F(RouteNamesFrame, ArcsCarryOverToTheNextPassOfTheSameVersion) {
    SetView(16.0f, 0.0f);
    const CVBundle reply = Reply(11, {{EastWest(0, 9, 100, -400), {"Rue"}, {1, 7}}});
    ASSERT_EQ(1, Pass(reply));
    ASSERT_EQ(1u, Shown().routeNameArcs.size());
    const sArcMark first = Shown().routeNameArcs.begin()->second;
    // A pan in a flat view: the arc stays where it was in the world.
    SetView(16.0f, 0.0f, kCx + 40, kCy);
    ASSERT_EQ(1, Pass(reply));
    ASSERT_EQ(1u, Shown().routeNameArcs.size());
    const sArcMark& kept = Shown().routeNameArcs.begin()->second;
    EXPECT_FLOAT_EQ(first.anchorX, kept.anchorX);
    EXPECT_FLOAT_EQ(first.centreX, kept.centreX);
    EXPECT_EQ(3u, cc.GetMaskRects(kOwner).size());
    // Another version hands nothing over: fitted afresh for the new centre.
    ASSERT_EQ(1, Pass(Reply(12, {{EastWest(0, 9, 100, -400), {"Rue"}, {1, 7}}})));
    ASSERT_EQ(1u, Shown().routeNameArcs.size());
    EXPECT_FLOAT_EQ(static_cast<float>(kCx + 40), Shown().routeNameArcs.begin()->second.centreX);
}

TEST_F(RouteNamesFrame, AClearedLayerHandsNoArcsOver) {
    SetView(16.0f, 0.0f);
    const CVBundle reply = Reply(15, {{EastWest(0, 9, 100, -400), {"Rue"}, {1, 7}}});
    ASSERT_EQ(1, Pass(reply));
    ASSERT_EQ(1u, Shown().routeNameArcs.size());
    // Cleared before the draw empties the shown buffer: nothing of it is read.
    layer->ClearLayer();
    SetView(16.0f, 0.0f, kCx + 40, kCy);
    ASSERT_EQ(1, Pass(reply));
    ASSERT_EQ(1u, Shown().routeNameArcs.size());
    EXPECT_FLOAT_EQ(static_cast<float>(kCx + 40), Shown().routeNameArcs.begin()->second.centreX) << "fitted afresh";
}

TEST_F(RouteNamesFrame, ARefusedRouteCountKeepsTheShownNames) {
    SetView(16.0f, 0.0f);
    ASSERT_EQ(1, Pass(Reply(13, {{EastWest(0, 9, 100, -400), {"Rue"}, {1, 7}}})));
    ASSERT_EQ(1u, Shown().routeNameArcs.size());
    CVBundle refused;
    refused.SetInt(CVString("version"), 14);
    refused.SetInt(CVString("route_count"), 40);
    EXPECT_EQ(0, Pass(refused));
    EXPECT_EQ(1u, Shown().routeNameArcs.size());
}

}  // namespace
