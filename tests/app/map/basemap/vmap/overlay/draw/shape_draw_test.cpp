#include <gtest/gtest.h>

#include "draw_world.h"

namespace overlaydraw {
namespace {

constexpr double kSx = 700000, kSy = 200000;

// Opens the drawing of single shapes to the test.
class ShapeLayer : public CSDKLayer {
public:
    using CSDKLayer::DrawOneArc;
};

// A ShapeLayer held for one test, with one hidden item so that its draw
// makes its render states.
struct HeldShapeLayer {
    ShapeLayer* layer = _tavmo_vi::VNew<ShapeLayer>(1, __FILE__, __LINE__);
    HeldShapeLayer() {
        layer->AddRef();
        CVBundle hidden = Item(kOverlayDot, "hidden");
        hidden.SetInt(S("visibility"), 0);
        CMapStatus none;
        layer->AddOneItem(hidden, none);
    }
    ~HeldShapeLayer() {
        layer->SetRenderEngine(nullptr);
        layer->Release();
    }
};

CVBundle Circle(const std::string& id, double x, double y, int radius, float r, float g, float b) {
    CVBundle c = Item(kOverlayCircle, id, x, y);
    c.SetInt(S("radius"), radius);
    c.SetBundle(S("color"), Colour(r, g, b));
    return c;
}

void AddStroke(CVBundle& b, int width) {
    CVBundle stroke;
    stroke.SetBundle(S("color"), Colour(1, 0, 0));
    stroke.SetInt(S("width"), width);
    b.SetInt(S("has_stroke"), 1);
    b.SetBundle(S("stroke"), stroke);
}

TEST(OverlayShapeDraw, CirclesHolesStrokesAndDots) {
    OVERLAY_WORLD(w);
    Probe p(kSx, kSy, 18.f);
    {
        // A blue disc with a centred hole.
        Layer l;
        CVBundle c = Circle("ring", kSx, kSy, 100, 0, 0, 1);
        c.SetInt(S("has_holes"), 1);
        CVBundle holes;
        holes.SetInt(S("has_circle_hole"), 1);
        CVArray<double> r, x, y;
        r.Add(40);
        x.Add(kSx);
        y.Add(kSy);
        holes.SetDoubleArray(S("circle_hole_radius_array"), r);
        holes.SetDoubleArray(S("circle_hole_x_array"), x);
        holes.SetDoubleArray(S("circle_hole_y_array"), y);
        c.SetBundle(S("holes"), holes);
        l.Add(c);
        host::Image img = w->Frame(l.layer, kSx, kSy, 18.f);
        EXPECT_EQ(At(img, p.Col(kSx), p.Row(kSy)), kBackground);
        EXPECT_EQ(At(img, p.Col(kSx + 20), p.Row(kSy)), kBackground);
        for (auto d : {std::pair<int, int>{70, 0}, {-70, 0}, {0, 70}, {0, -70}, {49, 49}})
            EXPECT_EQ(At(img, p.Col(kSx + d.first), p.Row(kSy + d.second)), kBlue) << d.first << "," << d.second;
        EXPECT_EQ(At(img, p.Col(kSx + 110), p.Row(kSy)), kBackground);
        // Its 720-vertex mesh goes through a buffer, never inline past 4,096 bytes.
        ASSERT_EQ(w->engine->render->draws.size(), 1u);
        EXPECT_FALSE(w->engine->render->draws[0].inlineVertices);
        EXPECT_LE(w->engine->render->maxVertexBytes, 4096u);
        EXPECT_LT(w->engine->render->draws[0].maxIndex, w->engine->render->draws[0].vertices);
        KeepOnFailure(img, "ring");
    }
    // A 3-px outline on a disc about 200 px wide, far out and close in.
    for (float level : {5.f, 19.f}) {
        Layer l;
        const double s = std::pow(2.0, 18.0 - level);
        CVBundle c = Circle("outlined", kSx, kSy, static_cast<int>(100 * s), 0, 0, 1);
        AddStroke(c, 3);
        l.Add(c);
        host::Image img = w->Frame(l.layer, kSx, kSy, level);
        const int col = kSize / 2, row = kSize / 2;
        EXPECT_NEAR(RunOnRow(img, row, col + 80, col + 120, kRed), 3, 1) << level;
        EXPECT_NEAR(RunOnCol(img, col, row - 120, row - 80, kRed), 3, 1) << level;
        EXPECT_EQ(At(img, col + 60, row), kBlue) << level;
        KeepOnFailure(img, "outline" + std::to_string(static_cast<int>(level)));
    }
    {
        // has_holes without a mesh: neither fill nor outline.
        Layer l;
        CVBundle c = Circle("hollow", kSx, kSy, 100, 0, 0, 1);
        c.SetInt(S("has_holes"), 1);
        AddStroke(c, 3);
        l.Add(c);
        w->Frame(l.layer, kSx, kSy, 18.f);
        EXPECT_TRUE(w->engine->render->draws.empty());
    }
    // A dot keeps its screen size; its centre one pixel off screen hides it.
    int area[2] = {0, 0};
    for (int i : {0, 1}) {
        Layer l;
        CVBundle d = Item(kOverlayDot, "dot", kSx, kSy);
        d.SetInt(S("radius"), 20);
        l.Add(d);
        host::Image img = w->Frame(l.layer, kSx, kSy, i ? 16.f : 18.f);
        area[i] = CountIn(img, kRed);
        KeepOnFailure(img, "dot");
    }
    EXPECT_NEAR(area[0], 3.14159 * 400, 60);
    EXPECT_NEAR(area[1], area[0], 20);
    struct Edge {
        double dx;
        size_t draws;
    } edges[] = {{-kSize / 2.0, 1}, {-kSize / 2.0 - 1, 0}};
    for (const Edge& e : edges) {
        Layer l;
        CVBundle d = Item(kOverlayDot, "edge", kSx + e.dx, kSy);
        d.SetInt(S("radius"), 20);
        l.Add(d);
        w->Frame(l.layer, kSx, kSy, 18.f);
        EXPECT_EQ(w->engine->render->draws.size(), e.draws) << e.dx;
    }
}

TEST(OverlayShapeDraw, PolygonFillAndOutline) {
    OVERLAY_WORLD(w);
    Probe p(kSx, kSy, 18.f);
    Layer l;
    CVBundle b = Item(kOverlayPolygon, "square", kSx - 100, kSy - 100);
    b.SetBundle(S("color"), Colour(0, 0, 1));
    Points(b, {{kSx - 100, kSy - 100}, {kSx + 100, kSy - 100}, {kSx + 100, kSy + 100}, {kSx - 100, kSy + 100}});
    AddStroke(b, 4);
    l.Add(b);
    host::Image img = w->Frame(l.layer, kSx, kSy, 17.f);
    Probe q(kSx, kSy, 17.f);
    EXPECT_EQ(At(img, q.Col(kSx), q.Row(kSy)), kBlue);
    EXPECT_NEAR(RunOnRow(img, q.Row(kSy), q.Col(kSx + 80), q.Col(kSx + 120), kRed), 4, 1);
    EXPECT_EQ(At(img, q.Col(kSx + 130), q.Row(kSy)), kBackground);
    KeepOnFailure(img, "polygon");
}

// An arc model made by hand: a short stroke along x at the centre and key
// points apart from it, so each cap shows where it was placed.
void HandArc(CSDKLayerDataModelArc& arc, int clockwise, int segments) {
    arc.type = kOverlayArc;
    arc.visibility = 1;
    arc.color.red = arc.color.alpha = 1.f;
    arc.width = 20;
    arc.center = _VPointF3{static_cast<float>(kSx), static_cast<float>(kSy), 0.f};
    arc.location_x = kSx;
    arc.location_y = kSy;
    arc.bound_rect = CVRect(static_cast<int>(kSx) - 300, static_cast<int>(kSy) + 300, static_cast<int>(kSx) + 300,
                            static_cast<int>(kSy) - 300);
    for (float x : {-50.f, 50.f}) {
        _VPointF3 pt{x, 0.f, 0.f};
        arc.draw_points.Add(pt);
    }
    for (float x : {-200.f, 0.f, 200.f}) {
        _VPointF3 k{static_cast<float>(kSx) + x, static_cast<float>(kSy) + 150.f, 0.f};
        arc.key_points.Add(k);
    }
    arc.clockwise = clockwise;
    arc.segment_count = segments;
}

TEST(OverlayShapeDraw, ArcCapsFollowDirectionAndUseEveryHatVertex) {
    OVERLAY_WORLD(w);
    Probe p(kSx, kSy, 18.f);
    const int keyRow = p.Row(kSy + 150);
    struct Case {
        int clockwise, segments;
        bool startAtThird;
    } cases[] = {{1, 200, true}, {1, 150, false}, {0, 200, false}};
    for (const Case& c : cases) {
        HeldShapeLayer held;
        ShapeLayer* layer = held.layer;
        CSDKLayerDataModelArc arc;
        HandArc(arc, c.clockwise, c.segments);
        VertexArray hats[2];
        host::Image img = w->Frame(layer, kSx, kSy, 18.f, [&](CMapStatus& status) {
            const float width = static_cast<float>(20 * std::pow(2.0, 18.0 - status.level));
            CSDKLayer::CreateRoundHatPoints(hats[0], arc.draw_points[0], arc.draw_points[1], width);
            CSDKLayer::CreateRoundHatPoints(hats[1], arc.draw_points[1], arc.draw_points[0], width);
            layer->DrawOneArc(&arc, status);
        });
        // The start cap faces west (away from the second point), the end cap east.
        const int third = p.Col(kSx + 200), first = p.Col(kSx - 200);
        const int start = c.startAtThird ? third : first, end = c.startAtThird ? first : third;
        EXPECT_EQ(At(img, start - 6, keyRow), kRed) << c.segments << " " << c.clockwise;
        EXPECT_NE(At(img, start + 6, keyRow), kRed) << c.segments;
        EXPECT_EQ(At(img, end + 6, keyRow), kRed) << c.segments;
        EXPECT_NE(At(img, end - 6, keyRow), kRed) << c.segments;
        EXPECT_EQ(At(img, p.Col(kSx), p.Row(kSy)), kRed);
        const std::vector<Draw>& draws = w->engine->render->draws;
        ASSERT_EQ(draws.size(), 3u);
        for (int i : {1, 2}) {
            EXPECT_EQ(draws[i].count, hats[i - 1].GetSize());
            EXPECT_EQ(draws[i].vertices, hats[i - 1].GetSize());
        }
        KeepOnFailure(img, "arc" + std::to_string(c.segments));
    }
}

CVBundle ArcBundle(const std::string& id, const std::vector<std::pair<double, double>>& pts) {
    CVBundle b = Item(kOverlayArc, id, kSx, kSy);
    Points(b, pts);
    b.SetInt(S("width"), 10);
    return b;
}

TEST(OverlayShapeDraw, ArcsFromBundlesDrawSolidAndShortOnesNothing) {
    OVERLAY_WORLD(w);
    Probe p(kSx, kSy, 18.f);
    {
        Layer l;
        CVBundle b = ArcBundle("dotted", {{kSx - 100, kSy}, {kSx, kSy + 100}, {kSx + 100, kSy}});
        b.SetInt(S("has_dotted_stroke"), 1);
        l.Add(b);
        host::Image img = w->Frame(l.layer, kSx, kSy, 18.f);
        EXPECT_EQ(At(img, p.Col(kSx), p.Row(kSy + 100)), kRed);
        EXPECT_EQ(At(img, p.Col(kSx - 100), p.Row(kSy)), kRed);
        for (const Draw& d : w->engine->render->draws) EXPECT_EQ(d.mode, 4);
        EXPECT_EQ(w->engine->render->draws.size(), 3u);
        KeepOnFailure(img, "dottedarc");
    }
    {
        // A straight arc (collinear key points) gets caps too.
        Layer l;
        l.Add(ArcBundle("straight", {{kSx - 100, kSy}, {kSx, kSy}, {kSx + 100, kSy}}));
        host::Image img = w->Frame(l.layer, kSx, kSy, 18.f);
        EXPECT_EQ(w->engine->render->draws.size(), 3u);
        EXPECT_EQ(At(img, p.Col(kSx + 103), p.Row(kSy)), kRed);
    }
    // An arc of one draw point draws nothing (and reads nothing beyond it).
    HeldShapeLayer held;
    ShapeLayer* layer = held.layer;
    CSDKLayerDataModelArc arc;
    HandArc(arc, 1, 200);
    arc.draw_points.SetSize(1);
    w->Frame(layer, kSx, kSy, 18.f, [&](CMapStatus& status) { layer->DrawOneArc(&arc, status); });
    EXPECT_TRUE(w->engine->render->draws.empty());
}

TEST(OverlayShapeDraw, DateLineMovesDotsAndCirclesAndCullsWhereTheyLand) {
    OVERLAY_WORLD(w);
    const double cx = -20037000, cy = 0;
    Layer l;
    CVBundle dot = Item(kOverlayDot, "dot", 20036000, cy + 3000);
    dot.SetInt(S("radius"), 3);
    l.Add(dot);
    l.Add(Circle("circle", 20036000, cy - 3000, 768, 0, 0, 1));
    host::Image img = w->Frame(l.layer, cx, cy, 10.f);
    ASSERT_NEAR(w->shown.centerX, cx, 1.0);
    // 20,036,000 - 40,074,348 lies 1,348 units (5.3 px at level 10) west.
    const int col = kSize / 2 - 5;
    EXPECT_EQ(At(img, col, kSize / 2 - 12), kRed);
    EXPECT_EQ(At(img, col, kSize / 2 + 12), kBlue);
    EXPECT_EQ(w->engine->render->draws.size(), 2u);
    // The copies keep the moved x.
    CVMutexLock lock(l->DataControl().Mutex());
    auto* shown = static_cast<CSDKLayerData*>(l->DataControl().GetBufferData(DATA_SHOWN));
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->GetCount(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(shown->GetData()[i]->location_x, 20036000 - 40074348.0, 1.0);
    KeepOnFailure(img, "dateline");
}

}  // namespace
}  // namespace overlaydraw
