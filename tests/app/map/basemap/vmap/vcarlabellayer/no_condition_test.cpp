// The no-condition label: anchors ahead of the car's route index, its level
// and mode, the shape's values, the route index it records and the take-over
// it allows, the host's show callback, and bad stretches.
#include <functional>

#include "app/map/basemap/vmap/HostCallbacks.h"
#include "app/map/basemap/vmap/vcarlabellayer/NoConditionLabel.h"
#include "late_styles.h"

namespace carlabeltest {
namespace {

std::vector<std::string> g_shownKeys;

int RecordShownKey(const CVString& key) {
    g_shownKeys.push_back(ToStd(key));
    return 1;
}

class NoConditions : public LateCallouts {
protected:
    void SetUp() override {
        LateCallouts::SetUp();
        g_shownKeys.clear();
    }
    void TearDown() override {
        CVHostCallbacks::Unregister("carlabel", "nocondition");
        LateCallouts::TearDown();
    }
    // The world points x100 of screen offsets at level 16, as "shape" values.
    static std::string Shape(const std::vector<std::pair<int, int>>& offsets) {
        const double unit = std::pow(2.0, 18.0 - 16.0);
        std::string out = "[";
        for (const auto& o : offsets) {
            if (out.size() > 1) out += ",";
            out += std::to_string(static_cast<long long>((kCx + o.first * unit) * 100.0)) + "," +
                   std::to_string(static_cast<long long>((kCy - o.second * unit) * 100.0)) + ",0";
        }
        return out + "]";
    }
    static std::string Item(int version, int index, const std::string& shape, const std::string& extra = "") {
        return "{\"type\":10,\"priority\":1,\"version\":" + std::to_string(version) +
               ",\"key\":\"K7\",\"offset\":100,\"text\":\"No data\",\"index\":" + std::to_string(index) +
               ",\"shape\":" + shape + extra + "}";
    }
    // The reply with the show callback's handle in its item.
    static CVBundle WithCallback(const std::string& item, const void* handle) {
        CVBundle reply;
        EXPECT_TRUE(reply.InitWithString(CVString(Reply(item).c_str())));
        (*reply.GetBundleArray(CVString("labels")))[0].SetHandle(CVString("cb"), handle);
        return reply;
    }
    NoConditionLabel* Only(CMapStatus& s) {
        std::vector<CarLabel*> shown = Shown(s);
        return shown.size() == 1 && shown[0]->labelType == kCarLabelNoCondition
                   ? static_cast<NoConditionLabel*>(shown[0])
                   : nullptr;
    }
    NoConditionLabelContext& Ctx() { return *Context<NoConditionLabelContext>(1, kCarLabelNoCondition); }
    const std::vector<std::pair<int, int>> kFive = {{-120, 40}, {-60, 40}, {0, 40}, {60, 40}, {120, 40}};
};

TEST_F(NoConditions, AnchorsStartAheadOfTheCarsIndex) {
    CMapStatus s = At(16.0f);
    ASSERT_EQ(1, Load(Reply(Item(1, 101, Shape(kFive))), s));
    ASSERT_EQ(5u, Ctx().Shape().size());
    struct Case {
        int index;
        int start;
        size_t count;
        bool shown;
    } cases[] = {{50, 0, 5, true}, {99, 0, 5, true}, {101, 2, 3, true}, {103, 4, 1, true}, {104, 0, 0, false}};
    for (const Case& c : cases) {
        int start = -1;
        const std::vector<_VPoint3> anchors = Ctx().Anchors(s, c.index, &start);
        ASSERT_EQ(c.count, anchors.size()) << c.index;
        if (c.count) {
            EXPECT_EQ(c.start, start) << c.index;
            EXPECT_EQ(Ctx().Shape()[static_cast<size_t>(c.start)].x, anchors[0].x) << c.index;
        }
        ASSERT_EQ(1, Load(Reply(Item(1, c.index, Shape(kFive))), s));
        EXPECT_EQ(c.shown, Only(s) != nullptr) << c.index;
    }
}

TEST_F(NoConditions, OnlyInModeOneFromLevelFifteen) {
    struct Case {
        float level;
        int mode;
        int fullView;
        bool shown;
    } cases[] = {{14.49f, 1, 0, false}, {14.5f, 1, 0, true}, {16.0f, 2, 0, false}, {16.0f, 1, 1, false}};
    for (const Case& c : cases) {
        CNaviStatus words;
        words.words[3] = c.fullView;
        CMapStatus s = At(c.level, c.mode, words);
        ASSERT_EQ(1, Load(Reply(Item(1, 99, Shape({{0, 0}}))), s));
        EXPECT_EQ(c.shown, Only(s) != nullptr) << c.level << " mode " << c.mode << " full view " << c.fullView;
    }
}

TEST_F(NoConditions, ShapeValuesAndVersions) {
    auto update = [&](const std::string& json) {
        CVBundle item;
        EXPECT_TRUE(item.InitWithString(CVString(json.c_str()))) << json;
        return Ctx().Update(item);
    };
    struct Case {
        const char* what;
        std::string item;
        int answer;
        std::vector<std::vector<int>> points;
        const char* key;
    } cases[] = {
        {"six values: two points", "{\"version\":1,\"key\":\"a\",\"shape\":[1,2,3,4,5,6]}", 1, {{1, 2, 3}, {4, 5, 6}},
         "a"},
        {"same version: unchanged", "{\"version\":1,\"key\":\"b\",\"shape\":[]}", 1, {{1, 2, 3}, {4, 5, 6}}, "a"},
        {"truncated toward zero", "{\"version\":2,\"key\":\"c\",\"shape\":[1.9,-1.9,0]}", 1, {{1, -1, 0}}, "c"},
        {"seven values: refused", "{\"version\":3,\"key\":\"d\",\"shape\":[1,2,3,4,5,6,7]}", 0, {}, "d"},
        {"no shape: empty", "{\"version\":4,\"key\":\"e\"}", 1, {}, "e"},
        {"not a coordinate: refused", "{\"version\":5,\"key\":\"f\",\"shape\":[1,2,3e12]}", 0, {}, "f"},
        {"again a stretch", "{\"version\":6,\"key\":\"g\",\"shape\":[7,8,9]}", 1, {{7, 8, 9}}, "g"},
        {"new version without key: emptied", "{\"version\":7,\"shape\":[1,2,3]}", 0, {}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.answer, update(c.item)) << c.what;
        std::vector<std::vector<int>> points;
        for (const _VPoint3& p : Ctx().Shape()) points.push_back({p.x, p.y, p.z});
        EXPECT_EQ(c.points, points) << c.what;
        EXPECT_EQ(c.key, ToStd(Ctx().Key())) << c.what;
    }
    EXPECT_EQ(7, Ctx().ShapeVersion());
    CVBundle params;
    CMapStatus s = At(16.0f);
    EXPECT_EQ(1, Ctx().GetReqParams(s, params));
    EXPECT_EQ(7, params.GetInt(CVString("version")));
}

TEST_F(NoConditions, RecordsTheRouteIndexAndReportsOnlyNewPlacements) {
    const void* handle = CVHostCallbacks::Register("carlabel", "nocondition", &RecordShownKey);
    // Points 2 and 4 are off screen: index 101 leaves point 3, the second
    // anchor of its list.
    const std::string shape = Shape({{0, 0}, {0, 0}, {3000, 0}, {0, 40}, {3000, 40}});
    CMapStatus s = At(16.0f);
    Host().SetBundle(WithCallback(Item(1, 101, shape), handle));
    ASSERT_EQ(1, Request(layer, s));
    NoConditionLabel* n = Only(s);
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(103, n->anchorIndex);
    EXPECT_EQ(Ctx().Shape()[3].x, n->anchor.x);
    EXPECT_EQ((std::vector<std::string>{"K7"}), g_shownKeys);
    struct Case {
        int index;
        bool takenOver;
    } cases[] = {{102, true}, {103, false}};
    for (const Case& c : cases) {
        g_shownKeys.clear();
        Host().SetBundle(WithCallback(Item(1, 101, shape), handle));
        ASSERT_EQ(1, Request(layer, s));  // back at point 3
        ASSERT_NE(nullptr, Only(s));
        g_shownKeys.clear();
        ASSERT_EQ(1, Load(Reply(Item(1, c.index, shape)), s));
        n = Only(s);
        EXPECT_EQ(c.takenOver, n != nullptr) << c.index << ": index 104 on has point 4 only (off screen)";
        if (n) EXPECT_EQ(103, n->anchorIndex) << c.index;
        EXPECT_TRUE(g_shownKeys.empty()) << c.index;
    }
    // A take-over calls nothing; a new placement calls once.
    g_shownKeys.clear();
    ASSERT_EQ(1, Load(Reply(Item(1, 101, shape)), s));
    ASSERT_NE(nullptr, Only(s));
    ASSERT_EQ(1, Load(Reply(Item(1, 102, shape)), s));
    ASSERT_NE(nullptr, Only(s));
    EXPECT_EQ((std::vector<std::string>{"K7"}), g_shownKeys) << "one new placement, one take-over";
}

TEST_F(NoConditions, BadStretchesAreRefusedAndNothingIsCalled) {
    ASSERT_TRUE(_tavmo_vi::CVMem::KeepsLiveTable());
    const long before = LiveBlocks({"vcarlabellayer/NoConditionLabel.cpp"});
    CVHostCallbacks::Register("carlabel", "nocondition", &RecordShownKey);
    CMapStatus s = At(16.0f);
    // A handle that is no registered callback.
    CVLogCapture::Clear();
    Host().SetBundle(WithCallback(Item(1, 99, Shape({{0, 0}})), &g_shownKeys));
    ASSERT_EQ(1, Request(layer, s));
    EXPECT_NE(nullptr, Only(s));
    EXPECT_TRUE(g_shownKeys.empty());
    EXPECT_EQ(nullptr, Ctx().ShowCallback());
    EXPECT_TRUE(CVLogCapture::Contains("\"cb\" refused"));
    // Ten million values: refused, the held stretch kept.
    CVArray<double> huge;
    ASSERT_TRUE(huge.SetSize(10000000));
    CVBundle reply;
    ASSERT_TRUE(reply.InitWithString(CVString(Reply(Item(2, 99, "[]")).c_str())));
    (*reply.GetBundleArray(CVString("labels")))[0].SetDoubleArray(CVString("shape"), huge);
    huge.SetSize(0);
    CVLogCapture::Clear();
    Host().SetBundle(reply);
    ASSERT_EQ(1, Request(layer, s));
    reply = CVBundle();
    Host().SetJson("{}");
    EXPECT_TRUE(CVLogCapture::Contains("shape of 10000000 values refused"));
    EXPECT_EQ(1u, Ctx().Shape().size());
    EXPECT_EQ(1, Ctx().ShapeVersion());
    EXPECT_EQ("K7", ToStd(Ctx().Key()));
    layer->ClearLayer();
    EXPECT_TRUE(Ctx().Shape().empty());
    EXPECT_EQ(before, LiveBlocks({"vcarlabellayer/NoConditionLabel.cpp"}));
}

}  // namespace
}  // namespace carlabeltest
