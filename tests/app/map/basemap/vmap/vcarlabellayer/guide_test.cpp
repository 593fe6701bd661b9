// The guide label: its level threshold, its request element by mode, the two
// reservations of mode 2, placing anew on new content, breathing on the test
// clock and its statistics by mode.
#include <algorithm>

#include "app/map/basemap/vmap/vcarlabellayer/GuideLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteLabel.h"
#include "late_styles.h"

namespace carlabeltest {
namespace {

class Guides : public LateCallouts {
protected:
    static std::string Item(float level, const std::string& extra = "", const std::string& content = "Left") {
        return "{\"type\":7,\"priority\":1,\"turndir\":901,\"content\":\"" + content + "\"," + Point(level, 0, 0) +
               extra + "}";
    }
    static std::string Reply(const std::string& items, bool dyneff = false) {
        return std::string("{\"dyneff\":") + (dyneff ? "true" : "false") + ",\"labels\":[" + items + "]}";
    }
    GuideLabel* Only(CMapStatus& s) {
        std::vector<CarLabel*> shown = Shown(s);
        return shown.size() == 1 && shown[0]->labelType == kCarLabelGuide ? static_cast<GuideLabel*>(shown[0])
                                                                          : nullptr;
    }
    static void ToBreathStart() { _tavmo_vi::CVTestClock::Advance((2100 - V_GetTickCount() % 2100) % 2100); }
};

TEST_F(Guides, ShownFromOneLevelBelowFullViewLevel) {
    struct Case {
        float level;
        bool shown;
    } cases[] = {{15.0f, true}, {14.9f, false}, {17.0f, true}};
    for (const Case& c : cases) {
        CMapStatus s = At(c.level);
        ASSERT_EQ(1, Load(Reply(Item(c.level, ",\"fullViewLevel\":16")), s));
        EXPECT_EQ(c.shown, Only(s) != nullptr) << c.level;
    }
    // Outside modes 1 and 2 no widget is laid out.
    CMapStatus s = At(16.0f, 3);
    ASSERT_EQ(1, Load(Reply(Item(16.0f)), s));
    EXPECT_TRUE(Shown(s).empty());
}

TEST_F(Guides, RequestElementByModeAndFullView) {
    struct Case {
        int mode;
        int fullView;
        bool asked;
    } cases[] = {{1, 0, true}, {1, 1, false}, {2, 0, true}, {2, 1, true}, {3, 0, false}};
    Host().SetJson("{}");
    for (const Case& c : cases) {
        CNaviStatus words;
        words.words[3] = c.fullView;
        CMapStatus s = At(16.0f, c.mode, words);
        ASSERT_EQ(1, Request(layer, s));
        const std::vector<int> types = LastTypes();
        EXPECT_EQ(c.asked, std::find(types.begin(), types.end(), 7) != types.end())
            << "mode " << c.mode << " full view " << c.fullView;
    }
}

TEST_F(Guides, ModeTwoNeedsAndReservesContentAndArrow) {
    CMapStatus s = At(16.0f, 2);
    ASSERT_EQ(1, Load(Reply(Item(16.0f)), s));
    GuideLabel* g = Only(s);
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(1, g->direction);
    EXPECT_EQ(64, g->label->GetAppliedStyleId());
    const CVRect content = routelabel::GrownContentRect(s, *g->label);
    const CVRect arrow = g->label->GetArrowRect(s);
    ASSERT_FALSE(Upright(arrow).IsRectEmpty());
    ASSERT_EQ(2u, g->maskIds.size());
    const VVector<CVRect> held = Collision()->GetMaskRects(layer->GetCollisionOwner());
    EXPECT_TRUE(Holds(held, content));
    EXPECT_TRUE(Holds(held, arrow));
    // A corner of the arrow region clear of the widened content.
    const CVRect a = Upright(arrow);
    CVRect corner(a.left, a.top, a.left + 2, a.top + 2);
    for (const CVRect& c : {CVRect(a.right - 2, a.top, a.right, a.top + 2), CVRect(a.left, a.bottom - 2, a.left + 2, a.bottom),
                            CVRect(a.right - 2, a.bottom - 2, a.right, a.bottom)})
        if (Overlap(corner, content)) corner = c;
    ASSERT_FALSE(Overlap(corner, content));
    struct Case {
        const char* what;
        CVRect block;
    } cases[] = {{"content blocked", Upright(content)}, {"arrow blocked", corner}};
    for (const Case& c : cases) {
        ASSERT_EQ(1, Load(Reply(Item(16.0f)), s));  // back in direction 1
        ASSERT_EQ(1, Only(s)->direction) << c.what;
        const int block = Collision()->ForceMask(c.block, 0, 1);
        ASSERT_EQ(1, Load(Reply(Item(16.0f)), s));
        g = Only(s);
        ASSERT_NE(nullptr, g) << c.what;
        EXPECT_NE(1, g->direction) << c.what;
        Collision()->Remove(block);
    }
    // Mode 1 reserves the whole rectangle only.
    s = At(16.0f, 1);
    ASSERT_EQ(1, Load(Reply(Item(16.0f)), s));
    g = Only(s);
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(1u, g->maskIds.size());
    EXPECT_TRUE(Holds(Collision()->GetMaskRects(layer->GetCollisionOwner()), g->label->GetRect(s)));
    EXPECT_EQ(19, g->label->GetAppliedStyleId());
}

TEST_F(Guides, NewContentAtTheSameAnchorIsPlacedAnew) {
    CMapStatus s = At(16.0f);
    ASSERT_EQ(1, Load(Reply(Item(16.0f)), s));
    GuideLabel* g = Only(s);
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(1, g->direction);
    const CVRect right = Upright(g->label->GetRect(s));
    const int block = Collision()->ForceMask(CVRect(right.left + 24, right.top, right.right, right.bottom), 0, 1);
    ASSERT_EQ(1, Load(Reply(Item(16.0f)), s));
    ASSERT_NE(nullptr, Only(s));
    const int moved = Only(s)->direction;
    ASSERT_NE(1, moved);
    Collision()->Remove(block);
    struct Case {
        const char* content;
        int direction;
    } cases[] = {{"Left", moved}, {"Right", 1}};
    for (const Case& c : cases) {
        ASSERT_EQ(1, Load(Reply(Item(16.0f, "", c.content)), s));
        g = Only(s);
        ASSERT_NE(nullptr, g) << c.content;
        EXPECT_EQ(c.direction, g->direction) << c.content;
    }
}

TEST_F(Guides, BreathingCopyOnTheTestClock) {
    LateMap map;
    layer->SetMapControl(&map);
    _tavmo_vi::CVTestClock::Freeze();
    CMapStatus s = At(16.0f);
    ASSERT_EQ(1, Load(Reply(Item(16.0f, ",\"bBreath\":true"), true), s));
    GuideLabel* g = Only(s);
    ASSERT_NE(nullptr, g);
    ASSERT_NE(nullptr, g->breathLabel);
    ToBreathStart();
    struct Step {
        int advance;
        float alpha;
    } steps[] = {{0, 0.2f}, {149, 0.2f}, {1, 0.3f}, {1949, 0.2f}};
    for (const Step& st : steps) {
        _tavmo_vi::CVTestClock::Advance(st.advance);
        map.rates.clear();
        Frame(layer, s);
        EXPECT_FLOAT_EQ(st.alpha, g->breathLabel->GetAlpha()) << V_GetTickCount() % 2100;
        EXPECT_EQ((std::vector<std::pair<double, int>>{{8.0, 1000}}), map.rates);
    }
    // Without "dyneff": no copy, no asks.
    ASSERT_EQ(1, Load(Reply(Item(16.0f, ",\"bBreath\":true")), s));
    g = Only(s);
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(nullptr, g->breathLabel);
    map.rates.clear();
    map.updates = 0;
    Frame(layer, s);
    EXPECT_TRUE(map.rates.empty());
    EXPECT_EQ(0, map.updates);
    // Mode 2 frames the copy in its own style.
    s = At(16.0f, 2);
    ASSERT_EQ(1, Load(Reply(Item(16.0f, ",\"bBreath\":true"), true), s));
    g = Only(s);
    ASSERT_NE(nullptr, g);
    ASSERT_NE(nullptr, g->breathLabel);
    EXPECT_EQ(64, g->label->GetAppliedStyleId());
    EXPECT_EQ(65, g->breathLabel->GetAppliedStyleId());
}

TEST_F(Guides, CountedOncePerVersionUnderTheModesId) {
    struct Case {
        int mode;
        int id;
    } cases[] = {{1, 39}, {2, 40}};
    for (const Case& c : cases) {
        auto frames = [&](int version) {
            CMapStatus s = At(16.0f, c.mode);
            EXPECT_EQ(1, Load(Reply(Item(16.0f, ",\"cityID\":5,\"version\":" + std::to_string(version))), s));
            for (int i = 0; i < 2; ++i) layer->Draw(s, static_cast<DRAW_TYPE>(1));
            return W().stats.Take();
        };
        const std::string text = "cityID:5@mode:" + std::to_string(c.mode);
        EXPECT_EQ((std::vector<Stat>{{c.id, text, 1}}), frames(7)) << c.mode;
        EXPECT_TRUE(frames(7).empty()) << c.mode << ": same version";
        EXPECT_EQ((std::vector<Stat>{{c.id, text, 1}}), frames(8)) << c.mode;
    }
}

}  // namespace
}  // namespace carlabeltest
