// The jam labels: the context's jam table and current jam, the anchor points
// ahead of the car, the distance and time texts, frames, take-over with its
// grace time, clicks through the layer, and bad host values.
#include <algorithm>

#include "app/map/basemap/vmap/vcarlabellayer/JamLabel.h"
#include "carlabel_fixture.h"
#include "vi/com/util/crypt/VFcrypt.h"

namespace carlabeltest {
namespace {

using Anchor = JamLabelContext::Anchor;
constexpr int kJamIcon = 849;  // 12 x 12 green
constexpr int kMossIcon = 517;
constexpr uint32_t kGreen = 0x00FF00FFu;

bool IsGreen(uint32_t px) {
    const int r = static_cast<int>(px >> 24), g = static_cast<int>((px >> 16) & 0xFF),
              b = static_cast<int>((px >> 8) & 0xFF);
    return g > 200 && r < 60 && b < 60;
}

std::string Utf8(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) {
        const unsigned c = s.GetAt(i);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class Jams : public CarLabels {
protected:
    static void SetUpTestSuite() {
        CarLabels::SetUpTestSuite();
        static bool styled = false;
        if (styled) return;
        styled = true;
        WriteSolid(W().dir + "/jam.png", 12, 12, kGreen);
        WriteSolid(W().dir + "/moss.png", 12, 12, 0x0000FFFFu);
        navilabel::LabelStyle& s = *W().style;
        s.AddPoint(kJamIcon, "jam.png");
        s.AddPoint(kMossIcon, "moss.png");
        for (int id = 43; id <= 60; ++id) s.AddLabel(id, 90, 1, 10, 4, 4, 4, 4, 10);
        for (int id = 94; id <= 96; ++id) s.AddLabel(id, 90, 1, 10, 4, 4, 4, 4, 10);
        tagMapDisFontStyle font = s.fonts[kRoadFont];
        for (int id = 8; id <= 15; ++id) s.fonts[id] = font;
    }
    // The host's controller: current jams need it.
    void SetUp() override {
        CarLabels::SetUp();
        layer->SetMapControl(C());
    }
    void TearDown() override {
        layer->SetMapControl(nullptr);
        CarLabels::TearDown();
    }
    JamLabelContext& Ctx(int mode = 1) { return *Context<JamLabelContext>(mode, 3); }

    // Shape points at (dx, dy) x100 units from the view's centre.
    static std::string Shape(const std::vector<std::pair<long long, long long>>& pts) {
        std::string out;
        for (const auto& p : pts) {
            if (!out.empty()) out += ",";
            out += std::to_string(static_cast<long long>(kCx * 100) + p.first) + "," +
                   std::to_string(static_cast<long long>(kCy * 100) + p.second) + ",0";
        }
        return out;
    }
    static _VPoint3 P(long long dx, long long dy) {
        return _VPoint3{static_cast<int>(kCx * 100 + dx), static_cast<int>(kCy * 100 + dy), 0};
    }
    // A jam item: version, offset, shape, condition pairs and extra keys.
    static std::string Item(int version, int offset, const std::vector<std::pair<long long, long long>>& pts,
                            const std::string& condition, const std::string& extra = "") {
        return "{\"type\":3,\"priority\":1,\"version\":" + std::to_string(version) +
               ",\"routeIdx\":0,\"jamIndex\":7,\"offset\":" + std::to_string(offset) + ",\"shape\":[" + Shape(pts) +
               "],\"condition\":[" + condition + "]" + extra + "}";
    }
    int Feed(const std::string& json, int mode = 1) {
        CVBundle b;
        EXPECT_TRUE(b.InitWithString(CVString(json.c_str()))) << json;
        return Ctx(mode).Update(b);
    }
    CVBundle Params() {
        CMapStatus s = At(17.0f);
        CVBundle p;
        Ctx().GetReqParams(s, p);
        return p;
    }
    // The label fields of an item on a jam of one condition-3 segment
    // across the view at level 17.
    static std::string Label(int version, const std::string& extra = "") {
        return Item(version, 100, {{-40000, 0}, {-20000, 0}, {0, 0}, {20000, 0}, {40000, 0}}, "3,104",
                    ",\"text\":\"拥堵\",\"jamInfo\":\"Quai\",\"dist\":1500,\"time\":12000,\"index\":50,"
                    "\"bExpand\":true,\"routeMD5\":\"abc\",\"curRouteIdx\":0" +
                        extra);
    }
    std::vector<JamLabel*> ShownJams(CMapStatus& s) {
        std::vector<JamLabel*> out;
        for (CarLabel* l : Shown(s))
            if (l->labelType == kCarLabelJam) out.push_back(static_cast<JamLabel*>(l));
        return out;
    }
};

TEST_F(Jams, ContextTable) {
    const auto line = std::vector<std::pair<long long, long long>>{{0, 0}, {1000, 0}, {2000, 0}};
    // A repeated version changes nothing.
    ASSERT_EQ(1, Feed(Item(5, 10, line, "3,12")));
    ASSERT_EQ(1, Feed(Item(5, 40, {{0, 0}}, "2,40")));
    const JamLabelContext::JamData* e = Ctx().Entry(0, 7);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(10, e->offset);
    EXPECT_EQ(3u, e->shape.size());
    // Ten values are refused; the same version with a valid shape is read.
    EXPECT_EQ(0, Feed("{\"type\":3,\"version\":6,\"routeIdx\":0,\"jamIndex\":7,\"shape\":[1,2,3,4,5,6,7,8,9,10],"
                      "\"condition\":[3,1]}"));
    EXPECT_EQ(-1, Ctx().Entry(0, 7)->version);
    ASSERT_EQ(1, Feed(Item(6, 20, line, "3,22")));
    EXPECT_EQ(6, Ctx().Entry(0, 7)->version);
    EXPECT_EQ(6, Ctx().Version());
    // Road events: condition of their index, 64-bit ids.
    ASSERT_EQ(1, Feed(Item(7, 20, line, "2,21,3,22",
                           ",\"ugcArr\":[{\"ugcInfo\":\"A\",\"ugcIndex\":21,\"idh\":1,\"idl\":2,\"ugcDist\":5},"
                           "{\"ugcInfo\":\"B\",\"ugcIndex\":40},{\"ugcIndex\":21}]")));
    e = Ctx().Entry(0, 7);
    ASSERT_EQ(2u, e->ugcs.size()) << "an event without ugcInfo is left out";
    EXPECT_EQ(2, e->ugcs[0].condition);
    EXPECT_EQ(1u, e->ugcs[0].idHigh);
    EXPECT_EQ(2u, e->ugcs[0].idLow);
    EXPECT_EQ(-1, e->ugcs[1].condition) << "past the last segment";
    EXPECT_EQ(21, Ctx().GetJamUgc(5, 0, 7).index);
    EXPECT_EQ(-1, Ctx().GetJamUgc(6, 0, 7).index);

    // "refresh" is sent once after the current jam changed.
    Ctx().SetCurJamIndex(0, 7);
    EXPECT_TRUE(Params().GetBool(CVString("refresh")));
    EXPECT_FALSE(Params().GetBool(CVString("refresh")));
    EXPECT_EQ(7, Params().GetInt(CVString("jamIndex")));
    Ctx().SetCurJamIndex(0, 7);
    EXPECT_FALSE(Params().GetBool(CVString("refresh"))) << "the same jam";

    // After Reset a refill drops the current jam, unless in moss mode.
    struct Case {
        const char* extra;
        int jamIndex;
    } cases[] = {{"", -1}, {",\"inMoss\":true", 7}};
    for (const Case& c : cases) {
        Ctx().SetCurJamIndex(0, 7);
        Ctx().Reset();
        EXPECT_EQ(0, Ctx().Version());
        ASSERT_EQ(1, Feed(Item(8, 20, line, "3,22", c.extra)));
        EXPECT_EQ(c.jamIndex, Params().GetInt(CVString("jamIndex"))) << c.extra;
    }
    // The stretch moved past the old one: dropped; overlapping: kept.
    Ctx().SetCurJamIndex(0, 7);
    ASSERT_EQ(1, Feed(Item(9, 21, line, "3,23")));
    EXPECT_EQ(7, Ctx().CurJamIndex());
    ASSERT_EQ(1, Feed(Item(10, 500, line, "3,502")));
    EXPECT_EQ(-1, Ctx().CurJamIndex());

    const int moss[][3] = {{0, 3, 94}, {1, 1, 95}, {1, 2, 96}};
    for (const auto& m : moss) EXPECT_EQ(m[2], JamLabelContext::LabelMossStyleID(m[0], m[1]));
}

bool Near(const _VPoint3& a, const _VPoint3& b, int tolerance = 1) {
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance && std::abs(a.z - b.z) <= tolerance;
}
std::string Show(const std::vector<Anchor>& v) {
    std::string out;
    for (const Anchor& a : v)
        out += "(" + std::to_string(a.pos.x) + "," + std::to_string(a.pos.y) + " i" + std::to_string(a.index) + " c" +
               std::to_string(a.condition) + ")";
    return out;
}

TEST_F(Jams, AnchorsAheadOfTheCar) {
    // Trims at 18 and 17 (cut points from jam_cuts.py); fully visible, no
    // preference: farthest first.
    const auto diag = std::vector<std::pair<long long, long long>>{{-10000, -7500}, {2000, 1500}, {14000, 10500}};
    struct Trim {
        float level;
        _VPoint3 head, tail;
    } trims[] = {{18.0f, {99992400, 49994300, 0}, {100011600, 50008700, 0}},
                 {17.0f, {99994800, 49996100, 0}, {100009200, 50006900, 0}}};
    int version = 200;
    for (const Trim& t : trims) {
        ASSERT_EQ(1, Feed(Item(++version, 10, diag, "3,12")));
        CMapStatus s = At(t.level);
        const std::vector<Anchor> a = Ctx().Anchors(s, 0, 5, 0, 7);
        ASSERT_EQ(3u, a.size()) << t.level << Show(a);
        EXPECT_TRUE(Near(t.tail, a[0].pos)) << t.level << Show(a);
        EXPECT_TRUE(Near(P(2000, 1500), a[1].pos)) << Show(a);
        EXPECT_TRUE(Near(t.head, a[2].pos)) << t.level << Show(a);
        EXPECT_EQ((std::vector<int>{12, 11, 10}), (std::vector<int>{a[0].index, a[1].index, a[2].index}));
    }

    CMapStatus s = At(18.0f);
    // The car three points into the jam, beside the segment 102 -> 103:
    // the list starts with its projection onto that segment (a trim below a
    // unit leaves the head in place).
    CMapStatus fine = s;
    fine.level = 31.0f;
    const auto line = std::vector<std::pair<long long, long long>>{{-90000, 0}, {-60000, 0}, {-30000, 0},
                                                                   {0, 0},      {30000, 0},  {60000, 0}};
    ASSERT_EQ(1, Feed(Item(++version, 100, line, "3,105", ",\"carPos\":[" + Shape({{-20000, 700}}) + "]")));
    std::vector<Anchor> a = Ctx().Anchors(fine, 0, 102, 0, 7);
    ASSERT_GE(a.size(), 3u) << Show(a);
    // Off screen with the car on the jam: reversed, so the head is last.
    EXPECT_TRUE(Near(P(-20000, 0), a.back().pos)) << Show(a);
    EXPECT_EQ(103, a.back().index);
    EXPECT_TRUE(Near(P(0, 0), a[a.size() - 2].pos)) << Show(a);
    // A projection at exactly 0 or 1 uses the car position itself.
    for (long long carX : {-30000LL, 0LL}) {
        ASSERT_EQ(1, Feed(Item(++version, 100, line, "3,105", ",\"carPos\":[" + Shape({{carX, 900}}) + "]")));
        a = Ctx().Anchors(fine, 0, 102, 0, 7);
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(static_cast<int>(kCy * 100 + 900), a.back().pos.y) << carX << Show(a);
    }

    // A short segment: its points and its midpoint last (the midpoint
    // carries the index of the point before it).
    ASSERT_EQ(1, Feed(Item(++version, 10, {{0, 0}, {1000, 0}, {3000, 0}}, "3,12")));
    a = Ctx().Anchors(s, 0, 5, 0, 7);
    ASSERT_EQ(4u, a.size()) << Show(a);
    // Float steps at 1e8 are 8 units.
    EXPECT_TRUE(Near(P(1500, 0), a[0].pos, 8)) << "reversed: the midpoint first" << Show(a);
    EXPECT_EQ(11, a[0].index);

    // Prefer 3 over conditions 2, 3, 2, fully visible: the condition-3
    // candidates farthest first, then the rest as collected.
    ASSERT_EQ(1, Feed(Item(++version, 0, {{-1000, 0}, {0, 0}, {1000, 0}, {2000, 0}}, "2,1,3,2,2,3")));
    a = Ctx().Anchors(s, 3, -5, 0, 7);
    std::vector<std::pair<int, int>> order;
    for (const Anchor& x : a) order.push_back({x.condition, x.index});
    EXPECT_EQ(
        (std::vector<std::pair<int, int>>{{3, 2}, {3, 1}, {3, 1}, {2, 0}, {2, 1}, {2, 0}, {2, 2}, {2, 3}, {2, 2}}),
        order)
        << Show(a);

    // Partly off screen with the jam ahead: route order.
    ASSERT_EQ(1, Feed(Item(++version, 100, line, "3,105")));
    a = Ctx().Anchors(s, 0, 50, 0, 7);
    ASSERT_GE(a.size(), 2u);
    for (size_t i = 1; i < a.size(); ++i) EXPECT_LE(a[i - 1].index, a[i].index) << Show(a);

    // An entry of another version yields none.
    ASSERT_EQ(1, Feed("{\"type\":3,\"version\":" + std::to_string(++version) +
                      ",\"routeIdx\":1,\"jamIndex\":2,\"shape\":[" + Shape({{0, 0}}) + "],\"condition\":[3,0]}"));
    EXPECT_TRUE(Ctx().Anchors(s, 0, 50, 0, 7).empty());

    // An end index far past the shape reads nothing outside it.
    ASSERT_EQ(1, Feed(Item(++version, 100, line, "2,102,3,1000105")));
    a = Ctx().Anchors(s, 0, 50, 0, 7);
    EXPECT_EQ(105, Ctx().Entry(0, 7)->conditions.back().endIndex);
    for (const Anchor& x : a) EXPECT_LE(x.index, 105);
}

TEST_F(Jams, DistanceAndTimeTexts) {
    const std::pair<int, const char*> dist[] = {{999, "999米"}, {1000, "1.0公里"}, {1500, "1.5公里"}};
    for (const auto& d : dist) EXPECT_EQ(d.second, Utf8(JamLabel::FormatDistance(d.first))) << d.first;
    const std::pair<int, const char*> time[] = {{0, "1分钟"},          {5999, "1分钟"},        {12000, "2分钟"},
                                                {59 * 6000, "59分钟"}, {60 * 6000, "1.0小时"}, {90 * 6000, "1.5小时"}};
    for (const auto& t : time) EXPECT_EQ(t.second, Utf8(JamLabel::FormatTime(t.first))) << t.first;
}

TEST_F(Jams, FrameShowsOneCallout) {
    CMapStatus s = At(17.0f);
    ASSERT_EQ(1, Load("{\"labels\":[" + Label(301) + "]}", s));
    std::vector<JamLabel*> jams = ShownJams(s);
    ASSERT_EQ(1u, jams.size());
    JamLabel& l = *jams[0];
    EXPECT_EQ(3, l.styleVariant);
    EXPECT_EQ("Quai", Utf8(l.displayText));
    EXPECT_EQ(7, Ctx().CurJamIndex());
    // Two rows: the text, then distance, icon and time.
    const auto& rows = l.label->GetRows();
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(1u, rows[0].size());
    EXPECT_EQ(3u, rows[1].size());
    const int styles[] = {47, 47, 55, 55};
    EXPECT_EQ(styles[l.direction], l.label->GetAppliedStyleId());

    host::Image frame = Frame(layer, s);
    const CVRect r = l.label->GetRect(s);
    const int top = std::min(r.top, r.bottom), bottom = std::max(r.top, r.bottom);
    int minX = 1 << 30, maxX = -1, outside = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            if (!IsGreen(frame.At(x, y))) continue;
            if (x < r.left || x >= r.right || y < top || y >= bottom) ++outside;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
        }
    EXPECT_EQ(0, outside);
    ASSERT_GT(maxX, minX) << "no green icon";
    // Text runs on both sides of the icon (the font's dark pixels).
    int leftText = 0, rightText = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const uint32_t px = frame.At(x, y);
            if ((px >> 24) > 100 || ((px >> 16) & 0xFF) > 100) continue;
            if ((px & 0xFF) == 0) continue;
            if (x < minX) ++leftText;
            if (x > maxX) ++rightText;
        }
    EXPECT_GT(leftText, 0);
    EXPECT_GT(rightText, 0);

    struct Case {
        const char* what;
        std::string extra;
        int level;
        std::vector<int> styles;  // by direction
        size_t rows;
    } cases[] = {
        {"slow text on condition 2", ",\"text\":\"拥堵缓行\"", 4, {50, 50, 58, 58}, 2},
        {"moss", ",\"inMoss\":true", 3, {95, 95, 96, 96}, 2},
        {"collapsed", ",\"bExpand\":false,\"iconStyleID\":849", 3, {47, 47, -1, -1}, 1},
    };
    int version = 310;
    for (const Case& c : cases) {
        Ctx().SetCurJamIndex(0, 9);
        std::string item = Label(++version, c.extra);
        if (c.level == 4)
            item = Item(version, 100, {{-40000, 0}, {-20000, 0}, {0, 0}, {20000, 0}, {40000, 0}}, "2,104",
                        ",\"text\":\"拥堵缓行\",\"jamInfo\":\"Quai\",\"dist\":1500,\"time\":12000,"
                        "\"index\":50,\"bExpand\":true");
        ASSERT_EQ(1, Load("{\"labels\":[" + item + "]}", s)) << c.what;
        jams = ShownJams(s);
        ASSERT_EQ(1u, jams.size()) << c.what;
        EXPECT_EQ(c.level, jams[0]->styleVariant) << c.what;
        EXPECT_EQ(c.styles[jams[0]->direction], jams[0]->label->GetAppliedStyleId()) << c.what;
        EXPECT_EQ(c.rows, jams[0]->label->GetRows().size()) << c.what;
        const bool moss = c.extra.find("inMoss") != std::string::npos;
        EXPECT_EQ(moss ? 9 : 7, Ctx().CurJamIndex()) << c.what;
        // Moss mode shows the moss icon (blue), never the jam icon.
        if (moss) {
            host::Image f = Frame(layer, s);
            int blue = 0, green = 0;
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x) {
                    const uint32_t px = f.At(x, y);
                    blue += (px >> 24) < 60 && ((px >> 16) & 0xFF) < 60 && ((px >> 8) & 0xFF) > 200 ? 1 : 0;
                    green += IsGreen(px) ? 1 : 0;
                }
            EXPECT_GT(blue, 0);
            EXPECT_EQ(0, green);
        }
    }
}

// Requests refill the two buffers in turn, handing widgets of equal data
// on: the distance shown is always the last reply's.
TEST_F(Jams, KeptWidgetsShowTheLastDistance) {
    CMapStatus s = At(17.0f);
    const struct {
        const char* what;
        std::vector<int> dists;
    } cases[] = {
        {"changed after two equal", {1500, 1500, 2500}},
        {"back to the first", {1500, 2500, 1500}},
    };
    int version = 600;
    for (const auto& c : cases) {
        ++version;
        for (int d : c.dists) {
            std::string item = Label(version);
            item.replace(item.find("\"dist\":1500"), 11, "\"dist\":" + std::to_string(d));
            ASSERT_EQ(1, Load("{\"labels\":[" + item + "]}", s)) << c.what;
            const std::vector<JamLabel*> jams = ShownJams(s);
            ASSERT_EQ(1u, jams.size()) << c.what;
            ASSERT_EQ(2u, jams[0]->label->GetRows().size()) << c.what;
            EXPECT_EQ(Utf8(JamLabel::FormatDistance(d)), Utf8(jams[0]->label->GetRows()[1][0].text))
                << c.what << " " << d;
        }
    }
}

TEST_F(Jams, TakeOverKeepsItsPlaceForTheGraceTime) {
    // Without a controller the asked continuation runs no request beside
    // the test's own.
    layer->SetMapControl(nullptr);
    struct Case {
        long long afterMs;
        bool keeps;
    } cases[] = {{400, true}, {1000, false}};
    int version = 400;
    for (const Case& c : cases) {
        _tavmo_vi::CVTestClock::Reset();
        _tavmo_vi::CVTestClock::Freeze();
        CMapStatus s = At(17.0f);
        const std::string item = Label(++version);
        ASSERT_EQ(1, Load("{\"labels\":[" + item + "]}", s));
        std::vector<JamLabel*> jams = ShownJams(s);
        ASSERT_EQ(1u, jams.size());
        const _VPoint3 first = jams[0]->anchorPos;
        const CVRect rect = jams[0]->label->GetRect(s);
        // Another owner's reservation over the old rectangle.
        const int other = Collision()->ForceMask(rect, 0, 1);
        ASSERT_NE(0, other);
        _tavmo_vi::CVTestClock::Advance(c.afterMs);
        ASSERT_EQ(1, Load("{\"labels\":[" + item + "]}", s));
        jams = ShownJams(s);
        const bool kept = jams.size() == 1 && jams[0]->anchorPos.x == first.x && jams[0]->anchorPos.y == first.y &&
                          jams[0]->continuedMs > 0;
        EXPECT_EQ(c.keeps, kept) << c.afterMs;
        if (c.keeps) EXPECT_EQ(600, jams[0]->continuedMs);
        Collision()->Remove(other);
    }
    // A predecessor whose anchor is not ahead of the car is not taken over
    // (here nothing is left ahead of it); one ahead is, keeping the first
    // creation time.
    _tavmo_vi::CVTestClock::Reset();
    _tavmo_vi::CVTestClock::Freeze();
    CMapStatus s = At(17.0f);
    ASSERT_EQ(1, Load("{\"labels\":[" + Label(++version) + "]}", s));
    std::vector<JamLabel*> jams = ShownJams(s);
    ASSERT_EQ(1u, jams.size());
    const unsigned int created = jams[0]->creationTime;
    const int ahead = jams[0]->anchorIndex;
    auto at = [&](int carIndex) {
        std::string item = Label(version);
        item.replace(item.find("\"index\":50"), 10, "\"index\":" + std::to_string(carIndex));
        return "{\"labels\":[" + item + "]}";
    };
    _tavmo_vi::CVTestClock::Advance(100);
    ASSERT_EQ(1, Load(at(ahead - 1), s));
    jams = ShownJams(s);
    ASSERT_EQ(1u, jams.size());
    EXPECT_EQ(created, jams[0]->creationTime);
    _tavmo_vi::CVTestClock::Advance(100);
    ASSERT_EQ(1, Load(at(ahead), s));
    EXPECT_TRUE(ShownJams(s).empty());
    _tavmo_vi::CVTestClock::Reset();
}

TEST_F(Jams, ClickThroughTheLayer) {
    layer->SetClickable(1);
    struct Case {
        const char* what;
        int mode;
        std::string extra;
        int ty;
        bool event;
    } cases[] = {
        {"jam", 1, "", 10, false},
        {"road event", 1,
         ",\"accDist\":0,\"ugcArr\":[{\"ugcInfo\":\"Works\",\"ugcX\":100000000,\"ugcY\":50000000,\"ugcZ\":0,"
         "\"ugcIndex\":102,\"ugcType\":4,\"idh\":1,\"idl\":2,\"ugcDist\":300}]",
         10, true},
        {"mode 2", 2, "", 13, false},
    };
    int version = 500;
    for (const Case& c : cases) {
        CMapStatus s = At(17.0f, c.mode);
        C()->SetNaviStatus(s.naviStatus);
        ASSERT_EQ(1, Load("{\"labels\":[" + Label(++version, c.extra) + "]}", s)) << c.what;
        std::vector<JamLabel*> jams = ShownJams(s);
        ASSERT_EQ(1u, jams.size()) << c.what;
        const CVRect r = jams[0]->label->GetRect(s);
        // The world point under the rectangle's centre.
        C()->Draw();
        CVPoint screen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        _VDPoint world{0, 0};
        ASSERT_TRUE(C()->ScrPtToGeoPoint(screen, world)) << c.what;
        CVPoint point(static_cast<int>(world.x), static_cast<int>(world.y));
        CVBundle result;
        ASSERT_EQ(1, layer->GetNearlyObjID(result, point, 10)) << c.what;
        EXPECT_EQ(c.ty, result.GetInt(CVString("ty"))) << c.what;
        EXPECT_EQ(0, result.GetInt(CVString("eClickType")));
        EXPECT_EQ(0, result.GetInt(CVString("dis")));
        EXPECT_EQ(2, result.GetInt(CVString("labelClickType")));
        EXPECT_EQ("abc", Utf8(result.GetStringOr(CVString("routeMD5"))));
        const CVString* id = result.GetString(CVString("eventId"));
        EXPECT_EQ(c.event, id != nullptr) << c.what;
        if (id) {
            unsigned int high = 0, low = 0;
            EXPECT_EQ(8, _tavmo_vi::FcryptUidCodec_decode(Utf8(*id).c_str(), high, low));
            EXPECT_EQ(1u, high);
            EXPECT_EQ(2u, low);
            EXPECT_EQ(4, result.GetInt(CVString("vt")));
            EXPECT_EQ("Works", Utf8(jams[0]->displayText));
        }
    }
    C()->SetNaviStatus(CNaviStatus());
    layer->SetClickable(0);
}

TEST_F(Jams, BadHostValues) {
    struct Case {
        const char* what;
        std::string item;
    } cases[] = {
        {"routeIdx 1e12",
         "{\"type\":3,\"version\":1,\"routeIdx\":1e12,\"jamIndex\":1,\"shape\":[1,2,3],\"condition\":[3,0]}"},
        {"jamIndex -5",
         "{\"type\":3,\"version\":1,\"routeIdx\":0,\"jamIndex\":-5,\"shape\":[1,2,3],\"condition\":[3,0]}"},
        {"odd condition",
         "{\"type\":3,\"version\":1,\"routeIdx\":0,\"jamIndex\":1,\"shape\":[1,2,3],\"condition\":[3]}"},
    };
    for (const Case& c : cases) {
        CVLogCapture::Clear();
        EXPECT_EQ(0, Feed(c.item)) << c.what;
        EXPECT_EQ(1u, CVLogCapture::Records().size()) << c.what;
    }
    EXPECT_EQ(0u, Ctx().JamCount(1)) << "nothing made for refused indices";
    // A shape ending at the last int index is read; one past it is refused.
    EXPECT_EQ(1, Feed(Item(3, 2147483647, {{0, 0}}, "3,2147483647")));
    EXPECT_EQ(2147483647, Ctx().Entry(0, 7)->conditions.back().endIndex);
    EXPECT_EQ(0, Feed(Item(4, 2147483647, {{0, 0}, {10, 0}}, "3,2147483647")));
    // A NaN id half leaves the event without id.
    CVBundle b;
    ASSERT_TRUE(b.InitWithString(
        CVString(Item(2, 0, {{0, 0}}, "3,0", ",\"ugcArr\":[{\"ugcInfo\":\"A\",\"ugcIndex\":0,\"idl\":2}]").c_str())));
    CVArray<CVBundle>* arr = b.GetBundleArray(CVString("ugcArr"));
    ASSERT_NE(nullptr, arr);
    (*arr)[0].SetDouble(CVString("idh"), std::nan(""));
    ASSERT_EQ(1, Ctx().Update(b));
    ASSERT_EQ(1u, Ctx().Entry(0, 7)->ugcs.size());
    EXPECT_EQ(0xFFFFFFFFu, Ctx().Entry(0, 7)->ugcs[0].idHigh);

    // Rising jam indices: at most the bound per route, the current jam held.
    Ctx().SetCurJamIndex(0, 7);
    CVLogCapture::Clear();
    for (int i = 0; i < 10000; ++i)
        Feed("{\"type\":3,\"version\":" + std::to_string(10 + i) + ",\"routeIdx\":0,\"jamIndex\":" +
             std::to_string(i % 4000 + 8) + ",\"shape\":[1,2,3],\"condition\":[3,0],\"offset\":500}");
    EXPECT_EQ(JamLabelContext::kMaxJamsPerRoute, Ctx().JamCount(0));
    EXPECT_TRUE(CVLogCapture::Contains("dropped (more than 256 jams)"));
    ASSERT_NE(nullptr, Ctx().Entry(0, 7));
    EXPECT_EQ(1u, Ctx().Entry(0, 7)->ugcs.size());
}

}  // namespace
}  // namespace carlabeltest
