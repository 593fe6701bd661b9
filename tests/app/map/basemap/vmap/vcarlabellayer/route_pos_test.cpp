// The route label's candidate positions: densified stretches (lengths of
// the bit-level inverse square root, as python reproduces them), thinning
// per level, the mask and weight rules, version handling and bounds on host
// input; the style tables and the content's row plan.
#include <algorithm>
#include <cmath>

#include "route_fixture.h"

namespace carlabeltest {
namespace {

constexpr long long kX0 = static_cast<long long>(kCx * 100), kY0 = static_cast<long long>(kCy * 100);

// One host point: offsets (x100) from the view centre, host index, weight, mask.
struct HostPoint {
    long long dx, dy;
    double host, weight, mask;
};

CVArray<double> Values(const std::vector<double>& v) {
    CVArray<double> a;
    for (double d : v) a.Add(d);
    return a;
}

// An item of position version ver with one route of points and stretches.
CVBundle PosItem(int ver, const std::vector<HostPoint>& pts, const std::vector<double>& segs, int highlight = 0,
                 int routes = 1) {
    CVBundle b;
    b.SetInt(CVString("pos_ver"), ver);
    b.SetInt(CVString("route_cnt"), routes);
    b.SetInt(CVString("curRouteIdx"), 0);
    b.SetInt(CVString("highlightIdx"), highlight);
    std::vector<double> v;
    for (const HostPoint& p : pts) {
        v.push_back(static_cast<double>(kX0 + p.dx));
        v.push_back(static_cast<double>(kY0 + p.dy));
        v.push_back(p.host);
        v.push_back(p.weight);
        v.push_back(p.mask);
    }
    b.SetDoubleArray(CVString("postions_0"), Values(v));
    b.SetDoubleArray(CVString("segs_0"), Values(segs));
    return b;
}

// Lengths and step counts as python computes them in single precision.
std::string PythonLengths() {
    return Shell(
        "python3 -c '\n"
        "import struct\n"
        "f=lambda x: struct.unpack(\"f\", struct.pack(\"f\", x))[0]\n"
        "for dx in (2500, 3000):\n"
        "  d=f(dx*dx); b=struct.unpack(\"I\", struct.pack(\"f\", d))[0]\n"
        "  e=struct.unpack(\"f\", struct.pack(\"I\", 0x5F3759DF - b//2))[0]\n"
        "  g=f(e*f(1.5-f(f(f(0.5*d)*e)*e))); L=f(1/g); c=f(L/1000)\n"
        "  print(int(L), int(c) if c==int(c) else int(c+1), int(dx*f(1000/L)))\n'");
}

class RoutePositions : public RouteLabels {
protected:
    std::vector<int> Distances(RouteLabelContext& c, size_t seg = 0) {
        std::vector<int> out;
        auto info = c.PositionInfo().find(0);
        if (info == c.PositionInfo().end() || seg >= info->second.size()) return out;
        for (const auto& p : info->second[seg].candidates) out.push_back(p.distance);
        return out;
    }
    // Every candidate handed out for route at level, as offsets x100 from the centre.
    std::vector<std::pair<long long, long long>> HandOut(RouteLabelContext& c, CMapStatus& s, int level, int route) {
        std::vector<_VPoint3> poly;
        for (const CVPoint& p : s.geoBound) poly.push_back(_VPoint3{p.x, p.y, 0});
        c.ResetLabelPos(s, 0);
        std::vector<std::pair<long long, long long>> out;
        _VPoint3 at{0, 0, 0};
        while (out.size() < 100 && c.GetLabelPos(s, poly, level, route, -1, at)) out.push_back({at.x - kX0, at.y - kY0});
        return out;
    }
};

TEST_F(RoutePositions, StretchesAreDensifiedAtTheEstimatedLengths) {
    std::istringstream py(PythonLengths());
    struct Case {
        long long dx;
        std::vector<int> distances;
        std::vector<long long> xs;
    } cases[] = {
        {2500, {0, 1000, 2000, 2503}, {0, 998, 1996, 2500}},
        {3000, {0, 1000, 2000, 3000, 3002}, {0, 999, 1998, 2997, 3000}},
    };
    int ver = 10;
    for (const Case& c : cases) {
        long long len = 0, steps = 0, step = 0;
        py >> len >> steps >> step;
        EXPECT_EQ(c.distances.back(), len) << c.dx;
        EXPECT_EQ(static_cast<long long>(c.distances.size()) - 2, steps - 1) << c.dx;
        EXPECT_EQ(c.xs[1], step) << c.dx;
        RouteLabelContext ctx(*layer);
        CVBundle item = PosItem(++ver, {{0, 0, 0, 0, 0}, {c.dx, 0, 0, 0, 0}}, {0, 1});
        ctx.Update(item);
        EXPECT_EQ(c.distances, Distances(ctx)) << c.dx;
        std::vector<long long> xs;
        for (const _VPoint3& p : ctx.RouteShapes()[0]) xs.push_back(p.x - kX0);
        EXPECT_EQ(c.xs, xs) << c.dx;
    }

    // Thinning: gap 2,000 keeps 0 and 2,000, then the stretch's last point.
    RouteLabelContext ctx(*layer);
    CVBundle item = PosItem(20, {{0, 0, 0, 0, 0}, {2500, 0, 0, 0, 0}}, {0, 1});
    ctx.Update(item);
    RouteLabelContext::LabelPosCache cache;
    ASSERT_EQ(1, RouteLabelContext::SmoothLabelPos(ctx.PositionInfo().at(0)[0], 2000, cache));
    std::vector<int> kept;
    for (const auto& p : cache.candidates) kept.push_back(p.distance);
    EXPECT_EQ((std::vector<int>{0, 2000, 2503}), kept);
    EXPECT_EQ(0, RouteLabelContext::SmoothLabelPos(RouteLabelContext::LabelPosSeg{}, 2000, cache));
}

TEST_F(RoutePositions, MaskAndWeightRulesChooseWhatIsHandedOut) {
    // Single-point stretches: A (mask 0), B (mask 1), C (mask 2), D (weight 300).
    const std::vector<HostPoint> pts = {
        {0, 0, 0, 0, 0}, {1000, 0, 0, 0, 1}, {2000, 0, 0, 0, 2}, {-1000, 0, 0, 300, 0}};
    const std::pair<long long, long long> A{0, 0}, B{1000, 0}, C{2000, 0}, D{-1000, 0};
    struct Case {
        const char* what;
        int highlight, fast, level;
        std::vector<std::pair<long long, long long>> out;
    } cases[] = {
        {"route 0 highlighted: B has its bit; D below the level's weight", 0, -1, 16, {A, C}},
        {"at 21 D's weight passes and sorts first", 0, -1, 21, {D, A, C}},
        {"route 1 highlighted: masked points only for the fast route", 1, -1, 21, {D, A}},
        {"route 0 fast", 1, 0, 21, {D, A, B}},
        {"no highlighted route: nothing", -1, 0, 21, {}},
        {"highlight above 7 sets no bit", 9, 0, 21, {D, A, B, C}},
    };
    int ver = 30;
    for (const Case& c : cases) {
        RouteLabelContext ctx(*layer);
        CVBundle item = PosItem(++ver, pts, {0, 0, 1, 1, 2, 2, 3, 3}, c.highlight);
        if (c.highlight < 0) item.SetInt(CVString("curRouteIdx"), -1);  // else it is highlighted
        if (c.fast >= 0) {
            item.SetBool(CVString("fastRoute"), true);
            item.SetInt(CVString("routeIdx"), c.fast);
        }
        ctx.Update(item);
        CMapStatus s = At(static_cast<float>(c.level));
        EXPECT_TRUE(ctx.IsLabelPosUpdate(0)) << c.what;
        EXPECT_EQ(c.out, HandOut(ctx, s, c.level, 0)) << c.what;
        EXPECT_FALSE(ctx.IsLabelPosUpdate(0)) << c.what;
    }
}

TEST_F(RoutePositions, VersionsAndHostInputBounds) {
    RouteLabelContext ctx(*layer);
    CVBundle item = PosItem(5, {{0, 0, 0, 0, 0}, {2500, 0, 0, 0, 0}}, {0, 1});
    ctx.Update(item);
    ASSERT_EQ(4u, Distances(ctx).size());
    CMapStatus s = At(16.0f);
    HandOut(ctx, s, 16, 0);
    ASSERT_FALSE(ctx.IsLabelPosUpdate(0));
    // Shown (and counted) once per position version, whatever "version" does.
    EXPECT_EQ(1, ctx.UpdateShowVersion());
    EXPECT_EQ(0, ctx.UpdateShowVersion());
    CVBundle urls = PosItem(5, {}, {});
    urls.SetInt(CVString("version"), 9);
    CVArray<CVString> pair;
    pair.Add(CVString("all_jam"));
    pair.Add(CVString("https://127.0.0.1/jam.png"));
    urls.SetStringArray(CVString("urls"), pair);
    ctx.Update(urls);
    EXPECT_EQ(9, ctx.Version());
    EXPECT_EQ(0, ctx.UpdateShowVersion());
    // An item of another "version" without "urls" reads no positions.
    CVBundle stale = PosItem(14, {{0, 0, 0, 0, 0}}, {0, 0});
    ctx.Update(stale);
    EXPECT_EQ(5, ctx.PositionVersion());
    ctx.Reset();  // version 0 again; the positions stay
    EXPECT_EQ(4u, Distances(ctx).size());

    // The same version is not read again; a bad array of a new one is
    // refused whole (held positions stay), with one line.
    CVBundle same = PosItem(5, {{0, 0, 0, 0, 0}}, {0, 0});
    ctx.Update(same);
    EXPECT_EQ(4u, Distances(ctx).size());
    CVBundle huge = PosItem(6, {}, {0, 1});
    CVArray<double> many;
    many.SetSize(10000000);
    huge.SetDoubleArray(CVString("postions_0"), many);
    CVLogCapture::Clear();
    ctx.Update(huge);
    EXPECT_EQ(5, ctx.PositionVersion());
    EXPECT_EQ(4u, Distances(ctx).size());
    EXPECT_TRUE(CVLogCapture::Contains("refused"));

    struct Case {
        const char* what;
        CVBundle item;
        size_t routes;
        std::vector<int> distances;
    } cases[] = {
        {"no pos_ver: everything dropped", CVBundle(), 0, {}},
        {"route_cnt 10^6 reads no route", PosItem(7, {{0, 0, 0, 0, 0}}, {0, 0}, 0, 1000000), 0, {}},
        {"negative route_cnt", PosItem(8, {{0, 0, 0, 0, 0}}, {0, 0}, 0, -3), 0, {}},
        {"NaN weight drops the point",
         PosItem(9, {{0, 0, 0, 0, 0}, {500, 0, 0, std::nan(""), 0}, {900, 0, 0, 0, 0}}, {0, 2}),
         1,
         {0, 900}},
        {"negative first point: empty stretch", PosItem(10, {{0, 0, 0, 0, 0}}, {-1, 0}), 1, {}},
        {"last before first: empty stretch", PosItem(11, {{0, 0, 0, 0, 0}, {9, 0, 0, 0, 0}}, {1, 0}), 1, {}},
    };
    for (Case& c : cases) {
        ctx.Update(c.item);
        EXPECT_EQ(c.routes, ctx.RouteShapes().size()) << c.what;
        EXPECT_EQ(c.distances, Distances(ctx)) << c.what;
    }

    // A 2·10^9-unit stretch stops at the candidate bound.
    CVBundle longest = PosItem(12, {{-1000000000LL - kX0, 0, 0, 0, 0}, {1000000000LL - kX0, 0, 0, 0, 0}}, {0, 1});
    ctx.Update(longest);
    ASSERT_EQ(1u, ctx.RouteShapes().size());
    EXPECT_EQ(RouteLabelContext::kMaxCandidates, ctx.RouteShapes()[0].size());
    EXPECT_EQ(RouteLabelContext::kMaxCandidates, Distances(ctx).size());

    // An odd stretch array of route 1 ends the reading there.
    CVBundle ragged = PosItem(13, {{0, 0, 0, 0, 0}}, {0, 0}, 0, 3);
    ragged.SetDoubleArray(CVString("postions_1"), Values({1, 2, 3, 4, 5}));
    ragged.SetDoubleArray(CVString("segs_1"), Values({0}));
    ctx.Update(ragged);
    EXPECT_EQ(3u, ctx.RouteShapes().size());
    EXPECT_EQ(1u, ctx.PositionInfo().count(0));
    EXPECT_EQ(0u, ctx.PositionInfo().count(1) + ctx.PositionInfo().count(2));
}

TEST_F(RoutePositions, StyleTablesAndTheRowPlan) {
    RouteLabelContext& c = Ctx();
    EXPECT_EQ(6, c.LabelStyleID(0, 1, 0, 2));
    EXPECT_EQ(0, c.SlightLabelStyleID(0, 1, 1, 0));
    EXPECT_EQ(85, c.LabelStyleID(1, 1, 1, 0));
    EXPECT_EQ(966, c.SpliterStyleID(0));
    EXPECT_EQ(965, c.SpliterStyleID(5));
    EXPECT_EQ(50000, c.LevelGap(15));
    EXPECT_EQ(12500, c.LevelWeight(15));
    EXPECT_EQ(250, c.LevelWeight(21));
    EXPECT_EQ(0, c.LevelGap(8));

    using routelabel::Step;
    struct Want {
        Step::Kind kind;
        int row, style;
        std::string text;
    };
    auto plan = [&](int scene, int recommended, const char* content, std::vector<Want>* out) {
        RouteLabel label(0, c);
        label.scene = scene;
        label.labelIndex = 1;
        std::vector<Step> steps;
        if (!label.Plan(0, recommended, CVString(content), steps)) return false;
        for (const Step& s : steps) {
            std::string t;
            const CVString& src = s.kind == Step::kIcon ? s.fallback : s.text;
            for (int i = 0; i < src.GetLength(); ++i) t += static_cast<char>(src.GetAt(i));
            out->push_back(Want{s.kind, s.row, s.kind == Step::kStyleIcon ? s.style * 1000 + s.fallbackStyle : s.style,
                                t});
        }
        return true;
    };
    struct Case {
        const char* what;
        int scene, recommended;
        const char* content;
        bool ok;
        std::vector<Want> steps;
    } cases[] = {
        {"two rows with a separator",
         0,
         1,
         "A$B|C",
         true,
         {{Step::kText, 1, 16, "B"},
          {Step::kColumnSpacing, 1, 5, ""},
          {Step::kStyleIcon, 1, 965849, ""},
          {Step::kColumnSpacing, 1, 5, ""},
          {Step::kText, 1, 39, "C"},
          {Step::kRowSpacing, 1, 5, ""},
          {Step::kText, 2, 17, "A"}}},
        {"not recommended: the first style after the bar",
         0,
         0,
         "A$B|C",
         true,
         {{Step::kText, 1, 18, "B"},
          {Step::kColumnSpacing, 1, 5, ""},
          {Step::kStyleIcon, 1, 966849, ""},
          {Step::kColumnSpacing, 1, 5, ""},
          {Step::kText, 1, 18, "C"},
          {Step::kRowSpacing, 1, 5, ""},
          {Step::kText, 2, 19, "A"}}},
        {"without $ a bar is text; icons and brackets",
         0,
         1,
         "  x|[jam&J] [plain]  ",
         true,
         {{Step::kText, 1, 16, "x|"}, {Step::kIcon, 1, 16, "J"}, {Step::kText, 1, 16, " "}, {Step::kText, 1, 16, "plain"}}},
        {"[ without ]: the rest as text", 0, 1, "ab[cd", true, {{Step::kText, 1, 16, "ab"}, {Step::kText, 1, 16, "cd"}}},
        {"push: one row", 1, 1, "A|B", true, {{Step::kText, 1, 24, "A|B"}}},
        {"push with $ has no second row", 1, 1, "A$B", false, {}},
        {"slight: the badge first", 2, 1, "B", true, {{Step::kStyleIcon, 1, 679000, ""},
                                                    {Step::kColumnSpacing, 1, 5, ""},
                                                    {Step::kText, 1, 28, "B"}}},
    };
    for (const Case& k : cases) {
        std::vector<Want> got;
        EXPECT_EQ(k.ok, plan(k.scene, k.recommended, k.content, &got)) << k.what;
        ASSERT_EQ(k.steps.size(), got.size()) << k.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(k.steps[i].kind, got[i].kind) << k.what << " step " << i;
            EXPECT_EQ(k.steps[i].row, got[i].row) << k.what << " step " << i;
            EXPECT_EQ(k.steps[i].style, got[i].style) << k.what << " step " << i;
            EXPECT_EQ(k.steps[i].text, got[i].text) << k.what << " step " << i;
        }
    }

    // Built: the separator falls back to 849 when 965 is missing.
    navilabel::LabelStyle& styles = *W().style;
    for (bool without965 : {false, true}) {
        auto kept = styles.points[965];
        if (without965) styles.points.erase(965);
        RouteLabel label(0, c);
        label.scene = 0;
        CLabel* built = label.CreateLabel(0, 1, CVString("A$B|C"));
        ASSERT_NE(nullptr, built);
        const _LabelContent* sep = FirstIcon(*built, 0, false);
        ASSERT_NE(nullptr, sep);
        ASSERT_NE(nullptr, sep->style);
        EXPECT_EQ(without965 ? 849 : 965, sep->style->nId);
        EXPECT_EQ((std::vector<std::string>{"B", "C"}), Texts(*built, 0));
        EXPECT_EQ((std::vector<std::string>{"A"}), Texts(*built, 1));
        VDelete(built);
        styles.points[965] = kept;
    }
}

}  // namespace
}  // namespace carlabeltest
