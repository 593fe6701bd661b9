// The traffic-light countdown label: its context's tables, the callout's
// rows, the once-a-second rebuild and its redraw requests, keeping a place
// by id and iid, the gates, refused entries and taps.
#include <algorithm>
#include <string>

#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/vcarlabellayer/TrafficLightLabel.h"
#include "carlabel_fixture.h"
#include "support/navilabel/traffic_light_styles.h"
#include "support/mapfakes/bare_mapbase.h"

namespace carlabeltest {
namespace {

using navilabel::kLightBlue;
using navilabel::kLightGreen;
using navilabel::kLightRed;
using navilabel::Near;

// The anchor's world point and the view centred on it.
constexpr double kLx = 1000.0, kLy = 2000.0;

// A controller that answers clicks through the view and records the redraw
// requests of the labels.
class RecordingMap : public BareMapbase {
public:
    int Update(unsigned int message, unsigned int code, int arg) override {
        if (message == 39 && code == 102 && arg == 1000) ++redraws;
        return 0;
    }
    // Through the label's own projection of the status last set.
    int GeoPointToScrpt(CVPoint world, CVPoint& screen) override {
        CoordinateTranslator t(status, C()->GetRenderEngine());
        _VPointF2 out{0, 0};
        if (!t.WorldX100ToScreen(out, _VPoint3{world.x * 100, world.y * 100, 0})) return 0;
        screen = CVPoint(static_cast<int>(out.x), static_cast<int>(out.y));
        return 1;
    }
    CMapStatus GetMapStatus(int) override { return status; }
    int redraws = 0;
    CMapStatus status;
};

long TrafficLightBlocks() {
    long n = 0;
    for (const char* f : {"vcarlabellayer/CarLabelData.cpp", "vcarlabellayer/TrafficLightLabel.cpp"})
        n += _tavmo_vi::CVMem::LiveBlocksFrom(f);
    return n;
}

class TrafficLight : public CarLabels {
protected:
    void SetUp() override {
        CarLabels::SetUp();
        ASSERT_TRUE(navilabel::AddTrafficLightStyles(*W().style, W().dir));
        before = layer->GetMapControl();
        layer->SetMapControl(&map);
        _tavmo_vi::CVTestClock::Freeze();
        now = static_cast<long long>(V_GetTimeSecs());
    }
    void TearDown() override {
        layer->SetMapControl(before);
        CarLabels::TearDown();
    }
    CMapStatus Here(float level = 15.0f, int mode = 1, CNaviStatus words = CNaviStatus()) {
        words.words[1] = mode;
        map.status = StatusAt(level, kLx, kLy, words);
        return map.status;
    }
    // An item of id and iid: the default keys (times relative to now) with
    // those of changes replaced, added or, for an empty value, left out.
    std::string Item(const std::string& id = "a", int iid = 2,
                     const std::vector<std::pair<std::string, std::string>>& changes = {}) {
        std::vector<std::pair<std::string, std::string>> keys = {
            {"type", "11"},
            {"priority", "1"},
            {"cityID", "1"},
            {"id", "\"" + id + "\""},
            {"iid", std::to_string(iid)},
            {"p", "[100000,200000,0]"},
            {"expire", std::to_string(now + 60)},
            {"lights", "[0,1,2,2,3,3]"},
            {"cdc", "1"},
            {"cdte", std::to_string(now + 15)},
            {"texts", "[\"x\",\"y\"]"},
        };
        for (const auto& c : changes) {
            auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == c.first; });
            if (it == keys.end())
                keys.push_back(c);
            else
                it->second = c.second;
        }
        std::string out;
        for (const auto& k : keys)
            if (!k.second.empty()) out += (out.empty() ? "{\"" : ",\"") + k.first + "\":" + k.second;
        return out + "}";
    }
    std::string In(long long seconds) const { return std::to_string(now + seconds); }
    // A "texts" array of n one-letter texts.
    static std::string Texts(int n) {
        std::string out = "[";
        for (int i = 0; i < n; ++i) out += i ? ",\"t\"" : "\"t\"";
        return out + "]";
    }
    static std::string Reply(const std::string& item) { return "{\"labels\":[" + item + "]}"; }
    // The shown traffic-light label after one request with json, or null.
    TrafficLightLabel* Place(const std::string& json, CMapStatus& s) {
        EXPECT_EQ(1, Load(json, s));
        const std::vector<CarLabel*> shown = Shown(s);
        if (shown.size() != 1 || shown[0]->labelType != kCarLabelTrafficLight) return nullptr;
        return static_cast<TrafficLightLabel*>(shown[0]);
    }
    // The anchor's screen point.
    CVPoint Anchor() {
        CVPoint screen;
        EXPECT_TRUE(map.GeoPointToScrpt(CVPoint(static_cast<int>(kLx), static_cast<int>(kLy)), screen));
        return screen;
    }
    size_t OwnMasks() { return Collision()->GetMaskRects(layer->GetCollisionOwner()).size(); }
    TrafficLightLabelContext& Ctx(int mode = 1) { return *Context<TrafficLightLabelContext>(mode, 11); }
    static std::vector<int> Ids(const std::vector<_LabelContent>& row) {
        std::vector<int> out;
        for (const _LabelContent& c : row) out.push_back(c.style ? c.style->nId : -1);
        return out;
    }
    static std::string Text(const _LabelContent& c) {
        std::string s;
        for (int i = 0; i < c.text.GetLength(); ++i) s += static_cast<char>(c.text.GetAt(i));
        return s;
    }
    // The light icons of the placed callout.
    static std::vector<int> LightIds(const TrafficLightLabel& l) {
        if (!l.label || l.label->GetRows().empty() || l.label->GetRows()[0].empty()) return {};
        const CLabel* box = l.label->GetRows()[0][0].label;
        return box && !box->GetRows().empty() ? Ids(box->GetRows()[0]) : std::vector<int>();
    }

    RecordingMap map;
    IVMapbaseInterface* before = nullptr;
    long long now = 0;
};

TEST_F(TrafficLight, ContextTables) {
    TrafficLightLabelContext& c = Ctx();
    EXPECT_EQ(16u, c.labelStyles.size());
    EXPECT_EQ(2u, c.pointStyles.size());
    EXPECT_EQ(2u, c.separatorIcons.size());
    EXPECT_EQ(32u, c.lightIcons.size());
    EXPECT_EQ(8u, c.textStyles.size());
    struct Case {
        const char* what;
        int got, want;
    } cases[] = {
        {"label 113", c.LabelStyle(1, true, 3), 76},
        {"label 1", c.LabelStyle(0, false, 1), 75},
        {"label 10", c.LabelStyle(0, true, 0), 74},
        {"label direction 4", c.LabelStyle(0, false, 4), 0},
        {"point 1", c.PointStyle(1), 1007},
        {"separator 0", c.SeparatorIcon(0), 996},
        {"light 23", c.LightIcon(0, 2, 3), 993},
        {"light 143", c.LightIcon(1, 4, 3), 1009},
        {"light 100", c.LightIcon(1, 0, 0), 1004},
        {"light kind 1 state 0", c.LightIcon(0, 1, 0), 0},
        {"light kind 0 state 13 (not key 13)", c.LightIcon(0, 0, 13), 0},
        {"light kind 0 state -1", c.LightIcon(0, 0, -1), 0},
        {"light variant 2", c.LightIcon(2, 0, 0), 0},
        {"text 12", c.TextStyle(1, 2), 58},
        {"text of the texts, variant 1", c.TextStyle(1, 0), 56},
        {"text state 10 (not key 10)", c.TextStyle(0, 10), 0},
        {"text state 5", c.TextStyle(0, 5), 0},
    };
    for (const Case& k : cases) EXPECT_EQ(k.want, k.got) << k.what;
    TrafficLightLabelContext& three = Ctx(3);
    EXPECT_NE(&c, &three);
    EXPECT_EQ(c.labelStyles, three.labelStyles);
    EXPECT_EQ(c.pointStyles, three.pointStyles);
    EXPECT_EQ(c.separatorIcons, three.separatorIcons);
    EXPECT_EQ(c.lightIcons, three.lightIcons);
    EXPECT_EQ(c.textStyles, three.textStyles);
    CMapStatus s = Here();
    CVBundle params;
    EXPECT_EQ(1, c.GetReqParams(s, params));
    EXPECT_EQ(1, params.GetSize());
    EXPECT_EQ(11, params.GetInt(CVString("type")));
    CVBundle empty;
    EXPECT_EQ(1, c.Update(empty));
    c.Reset();
    EXPECT_EQ(32u, c.lightIcons.size());
}

TEST_F(TrafficLight, CalloutRowsAndFrame) {
    CMapStatus s = Here();
    TrafficLightLabel* l = Place(Reply(Item()), s);
    ASSERT_NE(nullptr, l);
    ASSERT_NE(nullptr, l->label);
    EXPECT_EQ(1, l->direction);
    EXPECT_EQ(74, l->label->GetAppliedStyleId());
    EXPECT_EQ(kLabelDirRightTop, l->label->GetDirection());
    EXPECT_EQ(15, l->remaining.load());
    const auto& rows = l->label->GetRows();
    ASSERT_EQ(2u, rows.size());
    ASSERT_EQ(2u, rows[0].size());
    ASSERT_EQ(_LabelContent::kLabel, rows[0][0].kind);
    const CLabel* box = rows[0][0].label;
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(985, box->GetLayoutInformation().pointStyleId);
    EXPECT_EQ(kLabelDirLeftTop, box->GetDirection());
    float dpi = C()->GetRenderEngine()->m_camera->getDpiScale();
    _LayoutInfo info = box->GetLayoutInformation();
    const _LayoutItem& m = info.items[kLabelDirLeftTop];
    EXPECT_EQ(static_cast<int>(8 * dpi), m.marginLeft);
    EXPECT_EQ(static_cast<int>(6 * dpi), m.marginTop);
    EXPECT_EQ(static_cast<int>(8 * dpi), m.marginRight);
    EXPECT_EQ(static_cast<int>(6 * dpi), m.marginBottom);
    EXPECT_EQ((std::vector<int>{984, 995, 990}), LightIds(*l));
    EXPECT_EQ(_LabelContent::kText, rows[0][1].kind);
    EXPECT_EQ("15", Text(rows[0][1]));
    EXPECT_EQ(53, rows[0][1].style ? rows[0][1].style->nId : -1);
    EXPECT_EQ((std::vector<int>{52, 996, 52}), Ids(rows[1]));
    ASSERT_EQ(3u, rows[1].size());
    EXPECT_EQ("x", Text(rows[1][0]));
    EXPECT_EQ("y", Text(rows[1][2]));
    // Icons 8 apart: the light box is three icons, two spacings and its
    // margins wide.
    const CVRect boxRect = const_cast<CLabel*>(box)->GetRect(s);
    EXPECT_EQ(3 * 8 + 2 * static_cast<int>(8 * dpi) + 2 * static_cast<int>(8 * dpi), boxRect.Width());

    // The three icon colours right of and above the anchor, none elsewhere.
    const host::Image frame = Frame(layer, s);
    const CVPoint a = Anchor();
    for (uint32_t colour : {kLightRed, kLightGreen, kLightBlue}) {
        int inside = 0, outside = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                if (Near(frame.At(x, y), colour)) ++(x >= a.x && y < a.y ? inside : outside);
        EXPECT_GE(inside, 8) << std::hex << colour;
        EXPECT_EQ(0, outside) << std::hex << colour;
    }
}

TEST_F(TrafficLight, RebuildsOnceASecond) {
    CMapStatus s = Here();
    TrafficLightLabel* l =
        Place(Reply(Item("a", 2, {{"nlights", "[0,3,4,1,1,2]"}, {"next", In(3)}, {"cdte", In(12)}})), s);
    ASSERT_NE(nullptr, l);
    ASSERT_NE(nullptr, l->label);
    const int width = l->label->GetRect(s).Width();
    // A steady frame draws the same callout and asks one redraw.
    const CLabel* first = l->label;
    EXPECT_EQ(1, l->Draw(s));
    EXPECT_EQ(first, l->label);
    EXPECT_EQ(1, map.redraws);
    _tavmo_vi::CVTestClock::Advance(1000);
    EXPECT_EQ(1, l->Draw(s));
    EXPECT_EQ(2, map.redraws);
    ASSERT_NE(nullptr, l->label);
    EXPECT_EQ("11", Text(l->label->GetRows()[0][1]));
    EXPECT_GE(l->label->GetRect(s).Width(), width);
    EXPECT_GE(l->labelWidth.load(), width);
    EXPECT_EQ((std::vector<int>{984, 995, 990}), LightIds(*l));
    // "next" reached: the next lights.
    _tavmo_vi::CVTestClock::Advance(2000);
    EXPECT_EQ(1, l->Draw(s));
    ASSERT_NE(nullptr, l->label);
    EXPECT_EQ((std::vector<int>{983, 988, 981}), LightIds(*l));
    EXPECT_EQ("9", Text(l->label->GetRows()[0][1]));
    // The countdown's end: no number, no redraw asked.
    _tavmo_vi::CVTestClock::Advance(9000);
    const int asked = map.redraws;
    EXPECT_EQ(1, l->Draw(s));
    EXPECT_EQ(0, l->remaining.load());
    ASSERT_NE(nullptr, l->label);
    EXPECT_EQ(1u, l->label->GetRows()[0].size());
    EXPECT_EQ(1, l->Draw(s));
    EXPECT_EQ(asked, map.redraws);
}

// A second later only the number changes: the callout and its lights' box
// stay and the number is replaced, the callout as one built anew. Here the
// width a successor kept from a wider callout (a long second row) is given
// up, as 10 to 9 changes the digit count.
TEST_F(TrafficLight, SecondsChangeReplacesOnlyTheNumber) {
    CMapStatus s = Here();
    ASSERT_NE(nullptr, Place(Reply(Item("a", 2, {{"cdte", In(10)}, {"texts", "[\"A long second row\"]"}})), s));
    TrafficLightLabel* l = Place(Reply(Item("a", 2, {{"cdte", In(10)}, {"texts", ""}})), s);
    ASSERT_NE(nullptr, l);
    ASSERT_NE(nullptr, l->label);
    ASSERT_EQ(2u, l->label->GetRows()[0].size());
    const CLabel* callout = l->label;
    const CLabel* box = l->label->GetRows()[0][0].label;
    const int kept = l->label->GetRect(s).Width();
    EXPECT_EQ(1, l->Draw(s));
    _tavmo_vi::CVTestClock::Advance(1000);
    EXPECT_EQ(1, l->Draw(s));
    ASSERT_EQ(callout, l->label);
    EXPECT_EQ(box, l->label->GetRows()[0][0].label);
    EXPECT_EQ("9", Text(l->label->GetRows()[0][1]));
    CLabel* fresh = l->CreateLabel(0);
    ASSERT_NE(nullptr, fresh);
    ASSERT_EQ(1, l->Relocate(fresh, 0, l->direction));
    EXPECT_EQ(fresh->GetRect(s).Width(), l->label->GetRect(s).Width());
    EXPECT_LT(l->label->GetRect(s).Width(), kept);
    EXPECT_EQ(0, fresh->GetRows()[0][1].resKey.Compare(l->label->GetRows()[0][1].resKey));
    VDelete(fresh);
}

// Countdowns of 20 s, each cycle a new reply for the same light: after two
// cycles (the numbers' texts are in the layer's image group, both data
// buffers hold a light) the rebuilds and updates keep every block count.
TEST_F(TrafficLight, RepeatedCountdownsKeepMemoryFlat) {
    CMapStatus s = Here();
    long blocks = 0, labelBlocks = 0;
    for (int cycle = 0; cycle < 4; ++cycle) {
        TrafficLightLabel* l = Place(Reply(Item("a", 2, {{"cdte", In(20)}, {"expire", In(60)}})), s);
        ASSERT_NE(nullptr, l) << cycle;
        for (int i = 0; i < 20; ++i) {
            _tavmo_vi::CVTestClock::Advance(1000);
            EXPECT_EQ(1, l->Draw(s));
        }
        EXPECT_EQ(0, l->remaining.load());
        Host().TakeRequests();  // the fake host's record of them
        now += 20;
        if (cycle == 1) {
            blocks = _tavmo_vi::CVMem::LiveBlocks();
            labelBlocks = TrafficLightBlocks();
        }
    }
    EXPECT_EQ(blocks, _tavmo_vi::CVMem::LiveBlocks());
    EXPECT_EQ(labelBlocks, TrafficLightBlocks());
}

TEST_F(TrafficLight, ExpiredRebuildDrawsNothing) {
    CMapStatus s = Here();
    TrafficLightLabel* l = Place(Reply(Item("a", 2, {{"expire", In(5)}, {"cdte", In(30)}})), s);
    ASSERT_NE(nullptr, l);
    _tavmo_vi::CVTestClock::Advance(6000);
    EXPECT_EQ(0, l->Draw(s));
    EXPECT_EQ(nullptr, l->label);
    const host::Image frame = Frame(layer, s);
    int lit = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            for (uint32_t colour : {kLightRed, kLightGreen, kLightBlue}) lit += Near(frame.At(x, y), colour) ? 1 : 0;
    EXPECT_EQ(0, lit);
}

TEST_F(TrafficLight, KeepsItsPlaceByIdAndIid) {
    CMapStatus s = Here();
    TrafficLightLabel* l = Place(Reply(Item()), s);
    ASSERT_NE(nullptr, l);
    // The parts of the content rectangles of directions 1 and 0 that the
    // other direction does not cover.
    CVRect content[2];
    for (int d : {0, 1}) {
        CLabel* c = l->CreateLabel(0);
        ASSERT_EQ(1, l->Relocate(c, 0, d));
        content[d] = c->GetContentRect(s);
        VDelete(c);
    }
    CVRect right = content[1], left = content[0];
    right.left = content[0].right;
    left.right = content[1].left;
    ASSERT_FALSE(right.IsRectEmpty());
    ASSERT_FALSE(left.IsRectEmpty());
    // A host mask over direction 1: direction 0.
    const int host1 = Collision()->ForceMask(right, 0, 1);
    l = Place(Reply(Item("b", 2)), s);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(0, l->direction);
    EXPECT_EQ(1u, OwnMasks());
    // Direction 1 free again: the same id and iid keep 0; another iid does not.
    Collision()->Remove(host1);
    l = Place(Reply(Item("b", 2)), s);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(0, l->direction);
    // A priority-1 mask over the kept place: placed afresh, direction 1.
    Collision()->ForceMask(left, 0, 1);
    l = Place(Reply(Item("b", 2)), s);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(1, l->direction);
    EXPECT_EQ(1u, OwnMasks());
    // Both blocked: no label, no reservation left.
    Collision()->ForceMask(right, 0, 1);
    EXPECT_EQ(nullptr, Place(Reply(Item("b", 2)), s));
    EXPECT_TRUE(Shown(s).empty());
    EXPECT_EQ(0u, OwnMasks());
    Collision()->Clear(0);

    // An anchor outside the geographic bound: refused afresh, inherited.
    ASSERT_NE(nullptr, Place(Reply(Item("c", 7)), s));
    CMapStatus away = s;
    for (CVPoint& p : away.geoBound) p.x += 1000000;
    TrafficLightLabel* kept = Place(Reply(Item("c", 7)), away);
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ(1, kept->direction);
    EXPECT_EQ(nullptr, Place(Reply(Item("c", 8)), away));
}

// Two lights apart are both placed. Style variant 0's frames have no arrow
// region (content reservations only), variant 1's have one (two each).
TEST_F(TrafficLight, LightsApartAreBothPlaced) {
    for (int variant : {0, 1}) {
        CNaviStatus words;
        words.words[6] = variant;
        CMapStatus s = Here(15.0f, 1, words);
        EXPECT_EQ(1, Load("{\"labels\":[" + Item("a", 1) + "," +
                              Item("a", 2, {{"p", "[-20000,120000,0]"}, {"priority", "2"}}) + "]}",
                          s));
        ASSERT_EQ(2u, Shown(s).size()) << variant;
        EXPECT_EQ(variant ? 4u : 2u, OwnMasks()) << variant;
        for (CarLabel* l : Shown(s)) {
            auto* light = static_cast<TrafficLightLabel*>(l);
            EXPECT_EQ(variant ? 76 + 2 : 74, light->label->GetAppliedStyleId());
            EXPECT_EQ(variant != 0, light->arrowMaskId != 0) << variant;
        }
    }
}

TEST_F(TrafficLight, Gates) {
    struct Case {
        const char* what;
        float level;
        int mode;
        int flag;
        bool shown;
    } cases[] = {
        {"mode 1 at 15", 15.0f, 1, 0, true},  {"zoom 14.5", 14.5f, 1, 0, true},
        {"zoom 14.49", 14.49f, 1, 0, false}, {"mode 2", 15.0f, 2, 0, false},
        {"mode 3", 15.0f, 3, 0, false},      {"navigation flag 1", 15.0f, 1, 1, false},
    };
    for (const Case& c : cases) {
        CNaviStatus words;
        words.words[3] = c.flag;
        CMapStatus s = Here(c.level, c.mode, words);
        EXPECT_EQ(1, Load(Reply(Item()), s));
        EXPECT_EQ(c.shown, Shown(s).size() == 1) << c.what;
    }
    CMapStatus s = Here();
    TrafficLightLabel* l = Place(Reply(Item()), s);
    ASSERT_NE(nullptr, l);
    CMapStatus two = Here(15.0f, 2);
    const int asked = map.redraws;
    EXPECT_EQ(0, l->Draw(two));
    EXPECT_EQ(asked, map.redraws);
    const host::Image frame = Frame(layer, two);
    int lit = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) lit += Near(frame.At(x, y), kLightRed) ? 1 : 0;
    EXPECT_EQ(0, lit);
}

TEST_F(TrafficLight, RefusedEntriesLeaveNothing) {
    CMapStatus s = Here();
    const long blocks = TrafficLightBlocks();
    struct Case {
        const char* what;
        std::string item;
    } cases[] = {
        {"p of 2", Item("a", 2, {{"p", "[100000,200000]"}})},
        {"no p", Item("a", 2, {{"p", ""}})},
        {"lights of 4", Item("a", 2, {{"lights", "[0,1,2,2]"}})},
        {"nlights of 3", Item("a", 2, {{"nlights", "[0,1,2]"}, {"next", "1"}})},
        {"no id", Item("a", 2, {{"id", ""}})},
        {"kind 1 state 0", Item("a", 2, {{"lights", "[1,0,2,2,3,3]"}})},
        {"state 13 of kind 0", Item("a", 2, {{"lights", "[0,13,2,2,3,3]"}})},
        {"cdc 5 with time left", Item("a", 2, {{"cdc", "5"}})},
        {"expired", Item("a", 2, {{"expire", In(0)}})},
        {"expire 1e300", Item("a", 2, {{"expire", "1e300"}})},
        {"cdte 1e300", Item("a", 2, {{"cdte", "1e300"}})},
        {"lights 3e9", Item("a", 2, {{"lights", "[0,3000000000,2,2,3,3]"}})},
        {"17 texts", Item("a", 2, {{"texts", Texts(17)}})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(1, Load(Reply(c.item), s)) << c.what;
        EXPECT_TRUE(Shown(s).empty()) << c.what << ": " << c.item;
        EXPECT_EQ(0u, OwnMasks()) << c.what;
        EXPECT_EQ(blocks, TrafficLightBlocks()) << c.what;
    }
    // NaN in "lights" (JSON has no NaN).
    CVBundle reply;
    ASSERT_TRUE(reply.InitWithString(CVString(Reply(Item()).c_str())));
    CVBundle& item = (*reply.GetBundleArray(CVString("labels")))[0];
    CVArray<double> lights;
    for (double v : {0.0, 1.0, std::nan(""), 2.0, 3.0, 3.0}) lights.Add(v);
    item.SetDoubleArray(CVString("lights"), lights);
    Host().SetBundle(reply);
    EXPECT_EQ(1, Request(layer, s));
    EXPECT_TRUE(Shown(s).empty());
    EXPECT_EQ(0u, OwnMasks());
    EXPECT_EQ(blocks, TrafficLightBlocks());
    // 16 texts are read.
    TrafficLightLabel probe(1, Ctx());
    CVBundle sixteen;
    ASSERT_TRUE(sixteen.InitWithString(CVString(Item("a", 2, {{"texts", Texts(16)}}).c_str())));
    EXPECT_EQ(1, probe.Parse(sixteen));
    EXPECT_EQ(16u, probe.texts.size());
    // "cdc" 5 with no time left builds (no number, no style looked up).
    TrafficLightLabel* l = Place(Reply(Item("a", 2, {{"cdc", "5"}, {"cdte", In(0)}})), s);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(0, l->remaining.load());
    EXPECT_EQ(1u, OwnMasks());
}

TEST_F(TrafficLight, Taps) {
    CMapStatus s = Here();
    TrafficLightLabel* l =
        Place(Reply(Item("a", 2, {{"c", "3"}, {"wc", "4"}, {"wt", "5"}, {"wdis", "6"}, {"pdis", "7"}})), s);
    ASSERT_NE(nullptr, l);
    const CVRect r = l->label->GetRect(s);
    const double unit = std::pow(2.0, 18.0 - 15.0);
    auto world = [&](int sx, int sy) {
        return CVPoint(static_cast<int>(kLx + (sx - kSize / 2) * unit), static_cast<int>(kLy - (sy - kSize / 2) * unit));
    };
    const int ylo = std::min(r.top, r.bottom), yhi = std::max(r.top, r.bottom);
    CVPoint inside = world((r.left + r.right) / 2, (ylo + yhi) / 2);
    CVBundle hit;
    ASSERT_EQ(1, l->GetNearlyObjID(hit, inside, 10));
    EXPECT_TRUE(hit.GetBool(CVString("navi")));
    const char* keys[] = {"ty", "dis", "iid", "c", "wc", "wt", "wdis", "pdis"};
    const int want[] = {37, 0, 2, 3, 4, 5, 6, 7};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(want[i], hit.GetInt(CVString(keys[i]))) << keys[i];
    ASSERT_NE(nullptr, hit.GetString(CVString("id")));
    EXPECT_TRUE(*hit.GetString(CVString("id")) == CVString("a"));
    CVPoint outside = world(r.left - 20, yhi + 20);
    CVBundle miss;
    miss.SetInt(CVString("keep"), 9);
    EXPECT_EQ(0, l->GetNearlyObjID(miss, outside, 10));
    EXPECT_EQ(1, miss.GetSize());
    layer->SetClickable(1);
    CVBundle layerHit;
    ASSERT_EQ(1, layer->GetNearlyObjID(layerHit, inside, 10));
    EXPECT_EQ(37, layerHit.GetInt(CVString("ty")));
    layer->SetClickable(0);
}

}  // namespace
}  // namespace carlabeltest
