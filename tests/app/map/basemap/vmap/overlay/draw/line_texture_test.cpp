#include <gtest/gtest.h>

#include "draw_world.h"

namespace overlaydraw {
namespace {

constexpr double kTx = 900000, kTy = 400000;

// 8 x h: red in the first half of the rows, white in the second (v runs
// along the rows); and solid pictures.
std::vector<uint8_t> Halves(int h) {
    return Pixels(8, h, [h](int, int y) { return y < h / 2 ? 0xFF0000FFu : 0xFFFFFFFFu; });
}
std::vector<uint8_t> Solid(uint32_t colour) {
    return Pixels(8, 8, [colour](int, int) { return colour; });
}

const std::vector<uint8_t>& RedPx() {
    static const std::vector<uint8_t> px = Solid(0xFF0000FFu);
    return px;
}
const std::vector<uint8_t>& GreenPx() {
    static const std::vector<uint8_t> px = Solid(0x00FF00FFu);
    return px;
}
const std::vector<uint8_t>& BluePx() {
    static const std::vector<uint8_t> px = Solid(0x0000FFFFu);
    return px;
}

CVBundle Line(const std::string& id, const std::vector<std::pair<double, double>>& pts, int width) {
    CVBundle b = Item(kOverlayPolyline, id, pts[0].first, pts[0].second);
    Points(b, pts);
    b.SetInt(S("width"), width);
    return b;
}

// 1 for reddish, 2 for whitish, 0 for anything else.
int Shade(uint32_t px) {
    const int r = px >> 24, g = (px >> 16) & 255, b = (px >> 8) & 255;
    if (r > 200 && g < 100 && b < 100) return 1;
    if (r > 200 && g > 160 && b > 160) return 2;
    return 0;
}

// Columns col0..col1 of row as shades.
std::vector<int> Shades(const host::Image& img, int row, int col0, int col1) {
    std::vector<int> out;
    for (int c = col0; c <= col1; ++c) out.push_back(Shade(At(img, c, row)));
    return out;
}

int RedStarts(const std::vector<int>& shades) {
    int n = 0;
    for (size_t i = 1; i < shades.size(); ++i) n += shades[i] == 1 && shades[i - 1] == 2;
    return n;
}

// Every pixel with a clear shade has the same shade period pixels on
// (transition pixels aside); the count of pixels that break it.
int PeriodBreaks(const std::vector<int>& shades, int period) {
    int breaks = 0;
    for (size_t i = 0; i + period < shades.size(); ++i)
        if (shades[i] && shades[i + period] && shades[i] != shades[i + period]) ++breaks;
    return breaks;
}

TEST(OverlayLineTexture, DashedLineRepeatsOncePerWidthAcrossItsJoint) {
    OVERLAY_WORLD(w);
    const std::vector<uint8_t> halves = Halves(8);
    for (float level : {17.f, 18.f}) {
        const double s = std::pow(2.0, 18.0 - level);
        Layer l;
        // The first segment ends mid-period (20.5 widths).
        CVBundle b = Line("dash", {{kTx - 205 * s, kTy}, {kTx, kTy}, {kTx + 200 * s, kTy}}, 10);
        b.SetInt(S("dotline"), 1);
        b.SetBundle(S("color"), Colour(1, 1, 1));
        OwnImage(b, "halves", halves, 8, 8);
        l.Add(b);
        host::Image img = w->Frame(l.layer, kTx, kTy, level);
        const int row = kSize / 2;
        const std::vector<int> shades = Shades(img, row, kSize / 2 - 150, kSize / 2 + 150);
        EXPECT_NEAR(RedStarts(shades), 30, 1) << level;
        EXPECT_LE(PeriodBreaks(shades, 10), 4) << level;
        EXPECT_EQ(At(img, kSize / 2, row - 8), kBackground);
        ASSERT_EQ(w->engine->render->draws.size(), 2u) << level;
        for (const Draw& d : w->engine->render->draws) {
            EXPECT_EQ(d.vertices, 4);
            EXPECT_EQ(d.count, 6);
            EXPECT_EQ(d.wrapS, 1);
            EXPECT_EQ(d.wrapT, 1);
        }
        KeepOnFailure(img, "dash" + std::to_string(static_cast<int>(level)));
    }
    Layer two;
    CVBundle b = Line("two", {{kTx - 100, kTy}, {kTx + 100, kTy}}, 10);
    b.SetInt(S("dotline"), 1);
    OwnImage(b, "halves", halves, 8, 8);
    two.Add(b);
    w->Frame(two.layer, kTx, kTy, 18.f);
    ASSERT_EQ(w->engine->render->draws.size(), 1u);
    EXPECT_EQ(w->engine->render->draws[0].vertices, 4);
    EXPECT_EQ(w->engine->render->draws[0].count, 6);
}

// A line of the given variant keys with the three solid textures.
CVBundle ListLine(const std::string& id, int width, std::vector<std::pair<const char*, int>> ints,
                  std::vector<double> runTextures, int textures = 3) {
    CVBundle b = Line(id, {{kTx - 200, kTy}, {kTx, kTy + 20}, {kTx + 200, kTy}}, width);
    for (const auto& kv : ints) b.SetInt(S(kv.first), kv.second);
    std::vector<Picture> list = {{"red", &RedPx(), 8, 8}, {"green", &GreenPx(), 8, 8}, {"blue", &BluePx(), 8, 8}};
    list.resize(static_cast<size_t>(textures));
    TextureList(b, list);
    if (!runTextures.empty()) SegmentValues(b, "traffic_array", runTextures);
    return b;
}

TEST(OverlayLineTexture, VariantTable) {
    OVERLAY_WORLD(w);
    const int row = kSize / 2 - 10;  // the line's first segment, half way
    const int col = kSize / 2 - 100;
    struct Case {
        const char* what;
        CVBundle item;
        uint32_t colour;
    } cases[] = {
        {"dashed, customlist 1, focus 0: the last texture",
         ListLine("a", 10, {{"dotline", 1}, {"customlist", 1}, {"focus", 0}}, {0, 1}), kBlue},
        {"dashed, run texture 7 of 3: the third",
         ListLine("b", 10, {{"dotline", 1}, {"customlist", 1}, {"focus", 1}}, {7, 7}), kBlue},
        {"dashed, run texture 1", ListLine("c", 10, {{"dotline", 1}, {"customlist", 1}, {"focus", 1}}, {1, 1}),
         0x00FF00FFu},
        {"dashed, run textures -5 and 1e9: the last loaded",
         ListLine("d", 10, {{"dotline", 1}, {"customlist", 1}, {"focus", 1}}, {-5, 1e9}), kBlue},
        {"fixed rows, run texture 0", ListLine("e", 10, {{"lineJoinType", 3}}, {0, 0}), kRed},
        {"fixed rows, run texture 1e9", ListLine("f", 10, {{"lineJoinType", 3}}, {1e9, 1e9}), kBlue},
        {"joins, customlist 1, run texture 1", ListLine("g", 10, {{"customlist", 1}}, {1, 1}), 0x00FF00FFu},
        {"joins, run textures -5", ListLine("h", 10, {{"customlist", 1}}, {-5, -5}), kBlue},
    };
    for (Case& c : cases) {
        Layer l;
        l.Add(c.item);
        host::Image img = w->Frame(l.layer, kTx, kTy, 18.f);
        EXPECT_EQ(At(img, col, row), c.colour) << c.what;
        for (const Draw& d : w->engine->render->draws) EXPECT_LT(d.maxIndex, d.vertices) << c.what;
        KeepOnFailure(img, "variant");
    }

    // lineJoinType 3: one strip of 4n - 3 vertices with fixed rows; 0-2:
    // separate triangles through the joint builder.
    for (int join : {0, 1, 2, 3}) {
        Layer l;
        l.Add(ListLine("j", 10, {{"lineJoinType", join}}, {0, 0}, 2));
        w->Frame(l.layer, kTx, kTy, 18.f);
        ASSERT_FALSE(w->engine->render->draws.empty()) << join;
        const Draw& d = w->engine->render->draws[0];
        if (join == 3) {
            EXPECT_EQ(d.vertices % 4, 1);  // 4n - 3 for n points
        } else {
            EXPECT_EQ(d.count, d.vertices) << join;
            EXPECT_EQ(d.vertices % 3, 0) << join;
            EXPECT_EQ(d.wrapS, 1) << join;
        }
    }

    // One texture in the list: the default texture in the run colours.
    {
        Layer l;
        CVBundle b = ListLine("one", 10, {{"lineJoinType", 3}}, {}, 1);
        // A host's colours are Java ints: opaque green is negative.
        const double green = static_cast<int32_t>(0xFF00FF00u);
        SegmentValues(b, "color_array", {green, green});
        l.Add(b);
        host::Image img = w->Frame(l.layer, kTx, kTy, 18.f);
        EXPECT_EQ(At(img, col, row), 0x00FF00FFu);
        ASSERT_FALSE(w->engine->render->draws.empty());
        EXPECT_EQ(w->engine->render->draws[0].texture, w->view->control->GetDefaultTexture().get());
        KeepOnFailure(img, "onetexture");
    }

    // keep 2: as wide as the own texture is high (16), whatever width says.
    const std::vector<uint8_t> tall = Pixels(8, 16, [](int, int) { return 0xFF0000FFu; });
    for (int keep : {1, 2}) {
        Layer l;
        CVBundle b = Line("keep", {{kTx - 200, kTy}, {kTx + 200, kTy}}, 6);
        b.SetInt(S("keep"), keep);
        OwnImage(b, "tall", tall, 8, 16);
        l.Add(b);
        host::Image img = w->Frame(l.layer, kTx, kTy, 18.f);
        EXPECT_NEAR(RunOnCol(img, kSize / 2, kSize / 2 - 30, kSize / 2 + 30, kRed), keep == 1 ? 6 : 16, 1) << keep;
        ASSERT_FALSE(w->engine->render->draws.empty());
        EXPECT_EQ(w->engine->render->draws[0].wrapS, 0);
        EXPECT_EQ(w->engine->render->draws[0].wrapT, 1);
    }
}

TEST(OverlayLineTexture, DottedOutlineRepeatsOncePerStrokeWidth) {
    OVERLAY_WORLD(w);
    for (int height : {8, 32}) {
        const std::vector<uint8_t> px = Halves(height);
        Layer l;
        CVBundle c = Item(kOverlayCircle, "dotted", kTx, kTy);
        c.SetInt(S("radius"), 300);
        c.SetBundle(S("color"), Colour(0, 0, 1));
        CVBundle stroke;
        stroke.SetBundle(S("color"), Colour(1, 1, 1));
        stroke.SetInt(S("width"), 8);
        c.SetInt(S("has_stroke"), 1);
        c.SetBundle(S("stroke"), stroke);
        c.SetInt(S("has_dotted_stroke"), 1);
        c.SetDouble(S("dotted_stroke_location_x"), kTx);
        c.SetDouble(S("dotted_stroke_location_y"), kTy);
        OwnImage(c, "halves" + std::to_string(height), px, 8, height);
        l.Add(c);
        host::Image img = w->Frame(l.layer, kTx, kTy, 18.f);
        // Along the top of the rim, nearly straight: a period every 8 px.
        const std::vector<int> shades = Shades(img, kSize / 2 - 300, kSize / 2 - 32, kSize / 2 + 32);
        EXPECT_NEAR(RedStarts(shades), 8, 1) << height;
        EXPECT_EQ(At(img, kSize / 2, kSize / 2), kBlue);
        KeepOnFailure(img, "dotted" + std::to_string(height));
    }
}

TEST(OverlayLineTexture, LongDashedListLineDrawsWholeInPiecesThatFit) {
    OVERLAY_WORLD(w);
    // 30,000 points over 937 px at level 10, all in view.
    const double s = 256.0;
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < 30000; ++i) pts.push_back({kTx - 468 * s + 8.0 * i, kTy + (i % 2 ? 4.0 : -4.0) * s});
    Layer l;
    CVBundle b = Line("long", pts, 6);
    b.SetInt(S("dotline"), 1);
    b.SetInt(S("customlist"), 1);
    b.SetInt(S("focus"), 1);
    TextureList(b, {{"red", &RedPx(), 8, 8}, {"blue", &BluePx(), 8, 8}});
    std::vector<double> runs(29999, -5.0);
    for (size_t i = runs.size() / 2; i < runs.size(); ++i) runs[i] = 1e9;
    SegmentValues(b, "traffic_array", runs);
    l.Add(b);
    host::Image img = w->Frame(l.layer, kTx, kTy, 10.f);
    const std::vector<Draw>& draws = w->engine->render->draws;
    ASSERT_GE(draws.size(), 2u);
    std::vector<int> strips;
    for (const Draw& d : draws) {
        EXPECT_LE(d.vertices, 65535);
        EXPECT_LT(d.maxIndex, d.vertices);
        EXPECT_LE(d.first + d.count, d.indexBufferCount);
        if (strips.empty() || strips.back() != d.vertices) strips.push_back(d.vertices);
    }
    EXPECT_GE(strips.size(), 2u);
    EXPECT_EQ(w->engine->render->maxVertexBytes, 0u);
    // Both ends and the middle drawn, in the last texture (both indices
    // name none).
    const int row = kSize / 2;
    for (int col : {kSize / 2 - 465, kSize / 2, kSize / 2 + 465})
        EXPECT_GT(RunOnCol(img, col, row - 10, row + 10, kBlue), 0) << col;
    EXPECT_EQ(CountIn(img, kRed), 0);
    KeepOnFailure(img, "long");
}

}  // namespace
}  // namespace overlaydraw
