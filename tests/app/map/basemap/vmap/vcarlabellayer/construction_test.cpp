// The construction label: its anchors along the route shape (held to a
// python model of the float arithmetic), the context's versions and shapes,
// the callout's row, placement clear of UI views, the car and the guide
// arrow, places kept by object id, taps and refused entries.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/vcarlabellayer/ConstructionLabel.h"
#include "late_callout_styles.h"
#include "vi/com/util/crypt/VFcrypt.h"

namespace carlabeltest {
namespace {

// Anchors as the float arithmetic of the rule gives them, every
// subdivision point included. A line: level, view l t r b, offset, route
// index, then x y z of each shape point; the answer: x y z of each anchor.
const char kAnchorModel[] = R"PY(
import math, struct, sys

def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]

def inv_sqrt(v):
    v = f32(v)
    i = struct.unpack('I', struct.pack('f', v))[0]
    i = (0x5f3759df - (i >> 1)) & 0xffffffff
    y = struct.unpack('f', struct.pack('I', i))[0]
    t = f32(f32(f32(0.5 * v) * y) * y)
    return f32(y * f32(1.5 - t))

def tdiv(a):
    return -((-a) // 100) if a < 0 else a // 100

def pt_in(r, x, y):
    l, t, rr, b = r
    return l <= x < rr and min(t, b) <= y < max(t, b)

def line_in(r, p0, p1):
    l, t, rr, b = r
    xmin, xmax, ymin, ymax = float(min(l, rr)), float(max(l, rr)), float(min(t, b)), float(max(t, b))
    x0, y0 = float(p0[0]), float(p0[1])
    dx, dy = float(p1[0]) - p0[0], float(p1[1]) - p0[1]
    t0, t1 = 0.0, 1.0
    for p, q in ((-dx, x0 - xmin), (dx, xmax - x0), (-dy, y0 - ymin), (dy, ymax - y0)):
        if p == 0:
            if q < 0:
                return False
        else:
            tt = q / p
            if p < 0:
                if tt > t1:
                    return False
                t0 = max(t0, tt)
            else:
                if tt < t0:
                    return False
                t1 = min(t1, tt)
    return True

def anchors(level, view, offset, route_index, shape):
    if len(shape) <= 1:
        return list(shape)
    s = f32(f32(2.0 ** f32(18.0 - level)) * 5000.0)
    out = []
    for p in shape[max(0, route_index + 1 - offset):]:
        if out:
            q = out[-1]
            dx, dy = f32(p[0] - q[0]), f32(p[1] - q[1])
            d = f32(1.0 / inv_sqrt(f32(f32(dx * dx) + f32(dy * dy))))
            a, b = (tdiv(q[0]), tdiv(q[1])), (tdiv(p[0]), tdiv(p[1]))
            if d > 1.5 * s and (pt_in(view, *a) or pt_in(view, *b) or line_in(view, a, b)):
                k = int(math.floor(f32(d / s) + 0.5))
                for j in range(1, k):
                    t = f32(f32(j) / f32(k))
                    u = f32(1.0 - t)
                    out.append(tuple(int(f32(f32(f32(p[c]) * t) + f32(f32(q[c]) * u))) for c in range(3)))
        out.append(p)
    return out[1:-1] if len(out) > 2 else out

for line in sys.stdin:
    v = line.split()
    level = f32(float(v[0]))
    view = tuple(int(x) for x in v[1:5])
    offset, route_index = int(v[5]), int(v[6])
    pts = [int(x) for x in v[7:]]
    shape = [tuple(pts[i:i + 3]) for i in range(0, len(pts), 3)]
    print(' '.join('%d %d %d' % a for a in anchors(level, view, offset, route_index, shape)))
)PY";

struct AnchorCase {
    float level;
    CVRect view;  // world units, top the largest y
    int offset, routeIndex;
    std::vector<_VPoint3> shape;
};

// The model's anchors of each case.
std::vector<std::vector<_VPoint3>> ModelAnchors(const std::vector<AnchorCase>& cases) {
    const std::string base = testing::TempDir() + std::to_string(getpid()) + "_construction_anchors";
    {
        std::ofstream(base + ".py") << kAnchorModel;
        std::ofstream in(base + ".txt");
        for (const AnchorCase& c : cases) {
            char level[32];
            std::snprintf(level, sizeof(level), "%.9g", c.level);
            in << level << ' ' << c.view.left << ' ' << c.view.top << ' ' << c.view.right << ' ' << c.view.bottom
               << ' ' << c.offset << ' ' << c.routeIndex;
            for (const _VPoint3& p : c.shape) in << ' ' << p.x << ' ' << p.y << ' ' << p.z;
            in << '\n';
        }
    }
    std::vector<std::vector<_VPoint3>> out;
    FILE* f = popen(("python3 " + base + ".py < " + base + ".txt").c_str(), "r");
    if (!f) return out;
    std::string line;
    for (int ch; (ch = std::fgetc(f)) != EOF;) {
        if (ch != '\n') {
            line += static_cast<char>(ch);
            continue;
        }
        std::istringstream s(line);
        std::vector<_VPoint3> anchors;
        _VPoint3 p{0, 0, 0};
        while (s >> p.x >> p.y >> p.z) anchors.push_back(p);
        out.push_back(anchors);
        line.clear();
    }
    pclose(f);
    return out;
}

std::string Text(const std::vector<_VPoint3>& v) {
    std::string out;
    for (const _VPoint3& p : v)
        out += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + ")";
    return out;
}

bool Same(const _VPoint3& a, const _VPoint3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The points of v whose world position lies in the view.
std::vector<_VPoint3> InView(const std::vector<_VPoint3>& v, const CVRect& view) {
    std::vector<_VPoint3> out;
    for (const _VPoint3& p : v)
        if (view.PtInRect(p.x / 100, p.y / 100)) out.push_back(p);
    return out;
}

// a is b with some points left out, in b's order.
bool Subsequence(const std::vector<_VPoint3>& a, const std::vector<_VPoint3>& b) {
    size_t j = 0;
    for (const _VPoint3& p : a) {
        while (j < b.size() && !Same(b[j], p)) ++j;
        if (j == b.size()) return false;
        ++j;
    }
    return true;
}

std::string ShapeJson(const std::vector<_VPoint3>& shape) {
    std::string out = "[";
    for (const _VPoint3& p : shape)
        out += (out.size() > 1 ? "," : "") + std::to_string(p.x) + "," + std::to_string(p.y) + "," +
               std::to_string(p.z);
    return out + "]";
}

CVBundle Bundle(const std::string& json) {
    CVBundle b;
    EXPECT_TRUE(b.InitWithString(CVString(json.c_str()))) << json;
    return b;
}

constexpr float kLevel = 18.0f;

class Construction : public CarLabels {
protected:
    static void SetUpTestSuite() {
        CarLabels::SetUpTestSuite();
        AddForecastCalloutStyles();
    }
    void TearDown() override {
        Collision()->SetCar(_VPoint{0, 0}, _VSize{0, 0});
        CarLabels::TearDown();
    }
    ConstructionLabelContext& Ctx() { return *Context<ConstructionLabelContext>(1, kCarLabelConstruction); }
    // A status whose view is the world rectangle (top the largest y).
    static CMapStatus ViewStatus(float level, const CVRect& v) {
        CMapStatus s;
        s.level = level;
        s.geoBound[0] = CVPoint(v.left, v.top);
        s.geoBound[1] = CVPoint(v.right, v.top);
        s.geoBound[2] = CVPoint(v.right, v.bottom);
        s.geoBound[3] = CVPoint(v.left, v.bottom);
        return s;
    }
    void SetShape(int version, const std::vector<_VPoint3>& shape, int offset) {
        CVBundle b = Bundle("{\"version\":" + std::to_string(version) + ",\"offset\":" + std::to_string(offset) +
                            ",\"shape\":" + ShapeJson(shape) + "}");
        ASSERT_EQ(1, Ctx().Update(b));
    }
    // The vertical route of the placement cases: 70 px apart through the
    // centre at kLevel (no subdivision); anchors at dy -70, 0 and 70.
    static std::string VerticalShape() {
        std::string out = "[";
        for (int dy : {-140, -70, 0, 70, 140})
            out += (out.size() > 1 ? "," : "") + std::to_string(WorldX100(kLevel, 0)) + "," +
                   std::to_string(WorldY100(kLevel, dy)) + ",0";
        return out + "]";
    }
    static _VPoint3 VerticalAnchor(int i) {
        return _VPoint3{static_cast<int>(WorldX100(kLevel, 0)), static_cast<int>(WorldY100(kLevel, -70 + 70 * i)), 0};
    }
    static std::string Entry(const std::string& extra = "", int version = 1) {
        return "{\"type\":14,\"priority\":1,\"cityID\":1,\"version\":" + std::to_string(version) +
               ",\"offset\":0,\"shape\":" + VerticalShape() + ",\"text\":\"a\",\"dist\":5,\"index\":-1" + extra + "}";
    }
    static std::string Reply(const std::string& items) { return "{\"labels\":[" + items + "]}"; }
    std::vector<ConstructionLabel*> Placed(CMapStatus& s) {
        std::vector<ConstructionLabel*> out;
        for (CarLabel* l : Shown(s))
            if (l->labelType == kCarLabelConstruction) out.push_back(static_cast<ConstructionLabel*>(l));
        return out;
    }
    // The adjusted rectangle of a callout "a" / 5 m at the anchor and
    // direction.
    CVRect Probe(CMapStatus& s, _VPoint3 at, int dir) {
        ConstructionLabel probe(1, Ctx());
        probe.distance = 5;
        _tavmo_framework::CLabel* c = probe.CreateLabel(CVString("a"));
        EXPECT_NE(nullptr, c);
        if (!c) return CVRect();
        EXPECT_EQ(1, probe.Relocate(c, 0, dir, at));
        const CVRect r = ConstructionLabel::AdjustBound(dir, c->GetRect(s));
        VDelete(c);
        return r;
    }
    // The "version" of the construction element of the last request.
    int LastVersion() {
        std::vector<carnavi::FakeLayerDataHost::Request> reqs = Host().TakeRequests();
        if (reqs.empty()) return -1;
        const CVArray<CVBundle>* p = reqs.back().bundle.GetBundleArray(CVString("params"));
        for (int i = 0; p && i < p->GetSize(); ++i)
            if ((*p)[i].GetInt(CVString("type")) == kCarLabelConstruction) return (*p)[i].GetInt(CVString("version"));
        return -2;
    }
};

TEST_F(Construction, AnchorsFollowTheShapeAndTheSpacing) {
    ConstructionLabelContext& c = Ctx();
    const CVRect around(-1000, 1000, 1000, -1000);
    CMapStatus s = ViewStatus(18.0f, around);
    struct Case {
        const char* what;
        std::vector<_VPoint3> shape;
        int offset, routeIndex;
        std::vector<_VPoint3> want;
    } cases[] = {
        {"2.6 spacings: k = 3, both ends dropped", {{0, 0, 0}, {13000, 0, 0}}, 0, -1, {{4333, 0, 0}, {8666, 0, 0}}},
        {"one point whatever the index", {{5, 6, 7}}, 4, 9, {{5, 6, 7}}},
        {"index past the end", {{0, 0, 0}, {13000, 0, 0}}, 0, 1, {}},
        {"under 1.5 spacings stay whole; two points both kept", {{0, 0, 0}, {7400, 0, 0}}, 0, -1, {{0, 0, 0}, {7400, 0, 0}}},
        {"three points leave the middle", {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}}, 0, -1, {{100, 0, 0}}},
        {"offset moves the first point", {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {300, 0, 0}}, 5, 5, {{200, 0, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c.Reset();
        SetShape(7, k.shape, k.offset);
        EXPECT_EQ(Text(k.want), Text(c.Anchors(s, k.routeIndex)));
    }
    // A segment that misses the view is not subdivided.
    c.Reset();
    SetShape(7, {{500000, 500000, 0}, {513000, 500000, 0}}, 0);
    EXPECT_EQ("(500000,500000,0)(513000,500000,0)", Text(c.Anchors(s, -1)));
    c.Reset();
}

TEST_F(Construction, AnchorsEqualTheFloatModel) {
    std::mt19937 rng(151);
    std::vector<AnchorCase> cases;
    for (int n = 0; n < 200; ++n) {
        AnchorCase k;
        k.level = std::uniform_real_distribution<float>(12.0f, 20.0f)(rng);
        const int half = static_cast<int>(256.0 * std::pow(2.0, 18.0 - k.level));
        const int cx = 1000000 + std::uniform_int_distribution<int>(-5000, 5000)(rng);
        const int cy = 500000 + std::uniform_int_distribution<int>(-5000, 5000)(rng);
        k.view = CVRect(cx - half, cy + half, cx + half, cy - half);
        k.offset = std::uniform_int_distribution<int>(0, 2)(rng);
        k.routeIndex = std::uniform_int_distribution<int>(-2, 4)(rng);
        const int points = std::uniform_int_distribution<int>(2, 12)(rng);
        // Spread over five view widths, or bunched within one spacing.
        const bool bunched = n % 5 == 0;
        std::uniform_int_distribution<int> spread(bunched ? -half / 10 : -5 * half / 2, bunched ? half / 10 : 5 * half / 2);
        std::uniform_int_distribution<int> z(-300, 300);
        for (int i = 0; i < points; ++i)
            k.shape.push_back(_VPoint3{(cx + spread(rng)) * 100 + z(rng), (cy + spread(rng)) * 100 - z(rng), z(rng)});
        cases.push_back(k);
    }
    // A 1,000 km segment across the view at 22.
    AnchorCase longest;
    longest.level = 22.0f;
    longest.view = CVRect(999984, 500016, 1000016, 499984);
    longest.offset = 0;
    longest.routeIndex = -1;
    longest.shape = {{50000000, 50000000, 0}, {150000000, 50000037, 0}};
    cases.push_back(longest);

    const std::vector<std::vector<_VPoint3>> model = ModelAnchors(cases);
    ASSERT_EQ(cases.size(), model.size()) << "python3 model failed";
    ConstructionLabelContext& c = Ctx();
    size_t inViewSeen = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const AnchorCase& k = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        c.Reset();
        SetShape(3, k.shape, k.offset);
        CMapStatus s = ViewStatus(k.level, k.view);
        const std::vector<_VPoint3> got = c.Anchors(s, k.routeIndex);
        EXPECT_EQ(Text(InView(model[i], k.view)), Text(InView(got, k.view)));
        EXPECT_TRUE(Subsequence(got, model[i])) << Text(got);
        inViewSeen += InView(got, k.view).size();
        if (i + 1 == cases.size()) {
            EXPECT_GT(model[i].size(), 300000u);
            EXPECT_LT(got.size(), 64u);
            EXPECT_GE(InView(got, k.view).size(), 8u);
        }
    }
    EXPECT_GT(inViewSeen, 200u);
    c.Reset();
}

TEST_F(Construction, ContextKeepsAShapePerVersion) {
    ConstructionLabelContext& c = Ctx();
    c.Reset();
    const std::vector<_VPoint3> first = {{1, 2, 3}, {4, 5, 6}};
    CMapStatus s = At(kLevel);
    EXPECT_EQ(1, Load("{}", s));
    EXPECT_EQ(0, LastVersion());
    SetShape(3, first, 2);
    EXPECT_EQ(1, Load("{}", s));
    EXPECT_EQ(3, LastVersion());

    struct Case {
        const char* what;
        std::string entry;
        int answer;
    } cases[] = {
        {"same version, other shape: the old one kept", "{\"version\":3,\"offset\":9,\"shape\":[7,8,9,1,1,1,2,2,2]}", 1},
        {"seven values", "{\"version\":4,\"offset\":0,\"shape\":[1,2,3,4,5,6,7]}", 0},
        {"no shape", "{\"version\":4,\"offset\":0}", 0},
        {"a value beyond 32 bits", "{\"version\":4,\"offset\":0,\"shape\":[1,2,3,4,5,3e10]}", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CVBundle b = Bundle(k.entry);
        EXPECT_EQ(k.answer, c.Update(b));
        EXPECT_EQ(3, c.Version());
        EXPECT_EQ(Text(first), Text(c.Shape()));
        EXPECT_EQ(2, c.ShapeOffset());
        EXPECT_EQ(1, Load("{}", s));
        EXPECT_EQ(3, LastVersion());
    }
    // An infinity put into the bundle itself.
    CVBundle inf = Bundle("{\"version\":5,\"offset\":0,\"shape\":[1,2,3,4,5,6]}");
    (*inf.GetDoubleArray(CVString("shape")))[4] = INFINITY;
    EXPECT_EQ(0, c.Update(inf));
    EXPECT_EQ(3, c.Version());

    c.Reset();
    EXPECT_EQ(0, c.Version());
    EXPECT_EQ(0, c.ShapeOffset());
    EXPECT_TRUE(c.Anchors(s, -1).empty());
}

TEST_F(Construction, CalloutRowIsTextBarAndDistance) {
    EXPECT_EQ(0, ConstructionLabel::FormatDistance(-5).Compare(CVString("-5米")));
    CMapStatus s = At(kLevel);
    std::map<int, tagMapDisFontStyle>& fonts = W().style->fonts;
    const tagMapDisFontStyle font68 = fonts[68];
    struct Case {
        const char* what;
        bool without68;
        std::vector<int> styles;
    } cases[] = {
        {"fonts 68, 67, 68", false, {68, 67, 68}},
        {"font 5 where 68 is missing", true, {5, 67, 5}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.without68) fonts.erase(68);
        Ctx().Reset();
        ASSERT_EQ(1, Load(Reply(Entry(",\"dist\":-5")), s));
        fonts[68] = font68;
        const std::vector<ConstructionLabel*> placed = Placed(s);
        ASSERT_EQ(1u, placed.size());
        EXPECT_EQ(k.styles, RowStyles(placed[0]->label));
        const auto& row = placed[0]->label->GetRows()[0];
        ASSERT_EQ(3u, row.size());
        EXPECT_EQ(0, row[0].text.Compare(CVString("a")));
        EXPECT_EQ(0, row[1].text.Compare(CVString("|")));
        EXPECT_EQ(0, row[2].text.Compare(CVString("-5米")));
        // The two spacings of 20 lie between the three texts.
        const int font = k.without68 ? 5 : 68;
        if (k.without68) fonts.erase(68);
        const int plain = PlainWidth(layer, s, {{font, "a"}, {67, "|"}, {font, "-5米"}}, 89, placed[0]->direction,
                                     placed[0]->anchor);
        fonts[68] = font68;
        ASSERT_GT(plain, 0);
        EXPECT_EQ(2 * ScaledSpacing(20), placed[0]->label->GetRect(s).Width() - plain);
    }
}

TEST_F(Construction, FrameFallsBackToStyle19) {
    CMapStatus s = At(kLevel);
    std::map<int, tagMapLabelDes>& labels = W().style->labels;
    const tagMapLabelDes frame89 = labels[89];
    struct Case {
        const char* what;
        bool without89, without19;
        int style;  // 0: not placed
    } cases[] = {
        {"style 89", false, false, 89},
        {"style 19 where 89 fails", true, false, 19},
        {"neither: not placed", true, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const tagMapLabelDes frame19 = labels[19];
        if (k.without89) labels.erase(89);
        if (k.without19) labels.erase(19);
        layer->ClearLayer();
        ASSERT_EQ(1, Load(Reply(Entry()), s));
        labels[89] = frame89;
        labels[19] = frame19;
        const std::vector<ConstructionLabel*> placed = Placed(s);
        ASSERT_EQ(k.style ? 1u : 0u, placed.size());
        if (k.style) EXPECT_EQ(k.style, placed[0]->label->GetAppliedStyleId());
    }
}

TEST_F(Construction, PlacedAtTheFirstFreeAnchorAndDirection) {
    CMapStatus s = At(kLevel);
    // The rectangles before any blocker: anchor 0 right above, left above.
    Ctx().Reset();
    ASSERT_EQ(1, Load(Reply(Entry()), s));
    const CVRect right0 = Probe(s, VerticalAnchor(0), 1), left0 = Probe(s, VerticalAnchor(0), 0);
    ASSERT_FALSE(right0.IsRectEmpty());
    ASSERT_GT(right0.Height(), 20);
    const int midX = (right0.left + right0.right) / 2, midY = (right0.top + right0.bottom) / 2;
    struct Case {
        const char* what;
        int blocker;  // 0 none, 1 UI view, 2 car, 3 guide arrow
        int anchor, direction;
    } cases[] = {
        {"free: the first anchor, right above", 0, 0, 1},
        {"a UI view there: the anchor given up", 1, 1, 1},
        {"the car there: the next direction", 2, 0, 0},
        {"the guide arrow over both upper sides: left below", 3, 0, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.blocker == 1) {
            SetOneUIView(CVRect(midX - 2, midY - 2, midX + 2, midY + 2));
        } else if (k.blocker == 2) {
            const CVPoint w = ScreenToWorld(kLevel, midX, midY);
            Collision()->SetCar(_VPoint{w.x, w.y}, _VSize{4, 4});
        } else if (k.blocker == 3) {
            VVector<_VPoint3> arrow;
            for (int x : {left0.left + 10, right0.right - 10}) {
                const CVPoint w = ScreenToWorld(kLevel, x, right0.top - 2);
                arrow.push_back(_VPoint3{w.x, w.y, 0});
            }
            Collision()->SetGuideArrowShape(arrow);
        }
        // No shown label to keep the place of.
        layer->ClearLayer();
        ASSERT_EQ(1, Load(Reply(Entry()), s));
        const std::vector<ConstructionLabel*> placed = Placed(s);
        ASSERT_EQ(1u, placed.size());
        const ConstructionLabel& l = *placed[0];
        EXPECT_TRUE(Same(VerticalAnchor(k.anchor), l.anchor)) << Text({l.anchor});
        EXPECT_EQ(k.direction, l.direction);
        // The mask: the callout trimmed by 3 on the side facing the anchor.
        CVRect want = l.label->GetRect(s);
        if (l.direction == 0 || l.direction == 2)
            want.right -= 3;
        else
            want.left += 3;
        const VVector<CVRect> masks = Collision()->GetMaskRects(layer->GetCollisionOwner());
        ASSERT_EQ(1u, masks.size());
        EXPECT_EQ(want.left, masks[0].left);
        EXPECT_EQ(want.right, masks[0].right);
        EXPECT_EQ(want.top, masks[0].top);
        EXPECT_EQ(want.bottom, masks[0].bottom);
        Collision()->SetUIViewBounds({}, {});
        Collision()->SetCar(_VPoint{0, 0}, _VSize{0, 0});
        Collision()->SetGuideArrowShape({});
    }
}

TEST_F(Construction, TapAnswersTheObjectId) {
    CMapStatus s = At(kLevel);
    Ctx().Reset();
    ASSERT_EQ(1, Load(Reply(Entry(",\"idh\":0,\"idl\":4294967301")), s));
    const std::vector<ConstructionLabel*> placed = Placed(s);
    ASSERT_EQ(1u, placed.size());
    EXPECT_EQ(1u, placed[0]->idHigh);
    EXPECT_EQ(5u, placed[0]->idLow);
    char event[32] = {0};
    ASSERT_GT(_tavmo_vi::FcryptUidCodec_encode(event, 31, 1, 5), 0);
    const CVRect r = placed[0]->label->GetRect(s);
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        CMapStatus tap = s;
        tap.naviStatus.words[1] = mode;
        CVBundle result;
        ASSERT_EQ(1, TapAt(layer, tap, r, result));
        EXPECT_EQ(1.0, result.GetDouble(CVString("idh")));
        EXPECT_EQ(5.0, result.GetDouble(CVString("idl")));
        EXPECT_EQ(mode == 2 ? 13 : 10, result.GetInt(CVString("ty")));
        EXPECT_EQ(0, result.GetInt(CVString("eClickType")));
        EXPECT_EQ(0, result.GetInt(CVString("dis")));
        EXPECT_TRUE(result.GetBool(CVString("navi")));
        EXPECT_EQ(4, result.GetInt(CVString("labelClickType")));
        const CVString* id = result.GetString(CVString("eventId"));
        ASSERT_NE(nullptr, id);
        EXPECT_EQ(0, id->Compare(CVString(event)));
    }
    // Outside the callout: no answer.
    CVBundle miss;
    EXPECT_EQ(0, TapAt(layer, s, CVRect(r.right + 40, r.top, r.right + 42, r.top + 2), miss));
}

TEST_F(Construction, LabelsOfOneReplyKeepTheirOwnPlaces) {
    CMapStatus s = At(kLevel);
    Ctx().Reset();
    const std::string a = Entry(",\"idl\":1"), b = Entry(",\"idl\":2");
    ASSERT_EQ(1, Load(Reply(a + "," + b), s));
    std::vector<ConstructionLabel*> first = Placed(s);
    ASSERT_EQ(2u, first.size());
    struct Place {
        _VPoint3 anchor;
        int direction;
    };
    std::map<uint32_t, Place> before;
    for (ConstructionLabel* l : first) before[l->idLow] = Place{l->anchor, l->direction};
    ASSERT_FALSE(Same(before[1].anchor, before[2].anchor) && before[1].direction == before[2].direction);
    // The next reply names them the other way round.
    ASSERT_EQ(1, Load(Reply(b + "," + a), s));
    const std::vector<ConstructionLabel*> next = Placed(s);
    ASSERT_EQ(2u, next.size());
    for (ConstructionLabel* l : next) {
        SCOPED_TRACE(l->idLow);
        EXPECT_TRUE(Same(before[l->idLow].anchor, l->anchor)) << Text({l->anchor});
        EXPECT_EQ(before[l->idLow].direction, l->direction);
    }
}

TEST_F(Construction, BadEntriesLeaveNothing) {
    CMapStatus s = At(kLevel);
    const long live = _tavmo_vi::CVMem::LiveBlocks();
    struct Case {
        const char* what;
        std::string json;
        double idl;  // NaN, an infinity or 0 (as the JSON has it)
    } cases[] = {
        {"idl NaN", Entry(), NAN},
        {"idl infinite", Entry(), INFINITY},
        {"idl 2^64", Entry(), 18446744073709551616.0},
        {"no text", Entry(",\"text\":\"\""), 0.0},
        {"a shape holding Inf", Entry("", 9), 0.0},
        {"zoom 14.4", Entry(), 0.0},
        {"style variant 2", Entry(), 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Ctx().Reset();
        CVBundle entry = Bundle(k.json);
        if (k.idl != 0.0) entry.SetDouble(CVString("idl"), k.idl);
        if (std::string(k.what) == "a shape holding Inf")
            (*entry.GetDoubleArray(CVString("shape")))[1] = INFINITY;
        CMapStatus at = std::string(k.what) == "zoom 14.4" ? At(14.4f) : s;
        if (std::string(k.what) == "style variant 2") at.naviStatus.words[6] = 2;
        if (Ctx().Update(entry)) {
            ConstructionLabel* l = VNew<ConstructionLabel>(1, __FILE__, __LINE__, 1, Ctx());
            ASSERT_NE(nullptr, l);
            EXPECT_EQ(0, l->SetData(at, entry, {}));
            EXPECT_EQ(nullptr, l->label);
            EXPECT_EQ(0, l->maskId);
            VDelete(l);
        } else {
            EXPECT_EQ(0, Ctx().Version());
        }
        EXPECT_TRUE(Collision()->GetMaskRects(layer->GetCollisionOwner()).empty());
    }
    // Zoom 14.5 rounds to 15: placed.
    {
        Ctx().Reset();
        CVBundle entry = Bundle(Entry());
        ASSERT_EQ(1, Ctx().Update(entry));
        CMapStatus at = At(14.5f);
        ConstructionLabel l(1, Ctx());
        EXPECT_EQ(1, l.SetData(at, entry, {}));
    }
    EXPECT_TRUE(Collision()->GetMaskRects(layer->GetCollisionOwner()).empty());
    Ctx().Reset();
    EXPECT_EQ(live, _tavmo_vi::CVMem::LiveBlocks());
}

}  // namespace
}  // namespace carlabeltest
