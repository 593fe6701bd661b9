// The route description label: icon and text styles by colour scheme, frame
// styles by direction, taking over only an unchanged callout, and no click.
#include <algorithm>

#include "app/map/basemap/vmap/vcarlabellayer/RouteDescLabel.h"
#include "late_styles.h"

namespace carlabeltest {
namespace {

class RouteDescs : public LateCallouts {
protected:
    static std::string Item(int color, const std::string& text = "Toll road", int dx = 0, int dy = 0) {
        return "{\"type\":8,\"priority\":1,\"color\":" + std::to_string(color) + ",\"text\":\"" + text + "\"," +
               Point(16.0f, dx, dy) + "}";
    }
    RouteDescLabel* Only(CMapStatus& s) {
        std::vector<CarLabel*> shown = Shown(s);
        return shown.size() == 1 && shown[0]->labelType == kCarLabelRouteDesc
                   ? static_cast<RouteDescLabel*>(shown[0])
                   : nullptr;
    }
};

TEST_F(RouteDescs, ColourSchemeChoosesIconAndTextStyle) {
    struct Case {
        int color;
        int icon;  // 0: no label
        int font;
    } cases[] = {{1, kDescIcon1, 33}, {2, kDescIcon2, 34}, {3, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        CMapStatus s = At(16.0f);
        ASSERT_EQ(1, Load(Reply(Item(c.color)), s));
        RouteDescLabel* d = Only(s);
        ASSERT_EQ(c.icon != 0, d != nullptr) << c.color;
        if (!d) continue;
        d->label->GetRect(s);
        const auto& rows = d->label->GetRows();
        ASSERT_EQ(1u, rows.size());
        std::vector<int> kinds, styles;
        for (const _LabelContent& e : rows[0]) {
            kinds.push_back(e.kind);
            styles.push_back(e.style ? e.style->nId : -1);
        }
        EXPECT_EQ((std::vector<int>{_LabelContent::kIcon, _LabelContent::kText}), kinds) << c.color;
        EXPECT_EQ((std::vector<int>{c.icon, c.font}), styles) << c.color;
    }
}

// A 4 x 4 square in the corner of r farthest from the screen centre.
CVRect FarCorner(const CVRect& r0) {
    const CVRect r = Upright(r0);
    const int x = std::abs(r.left - kSize / 2) > std::abs(r.right - kSize / 2) ? r.left : r.right - 4;
    const int y = std::abs(r.top - kSize / 2) > std::abs(r.bottom - kSize / 2) ? r.top : r.bottom - 4;
    return CVRect(x, y, x + 4, y + 4);
}

TEST_F(RouteDescs, FrameStyleFollowsTheDirection) {
    // Each place taken is blocked in turn: the directions come in the order
    // 1, 0, then 2 and 3.
    CMapStatus s = At(16.0f);
    std::vector<int> blocks, directions, frames;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(1, Load(Reply(Item(1)), s));
        RouteDescLabel* d = Only(s);
        ASSERT_NE(nullptr, d) << i;
        directions.push_back(d->direction);
        frames.push_back(d->label->GetAppliedStyleId());
        blocks.push_back(Collision()->ForceMask(FarCorner(d->label->GetRect(s)), 0, 1));
    }
    for (int b : blocks) Collision()->Remove(b);
    ASSERT_EQ(4u, directions.size());
    EXPECT_EQ(1, directions[0]);
    EXPECT_EQ(0, directions[1]);
    EXPECT_EQ((std::vector<int>{2, 3}), (std::vector<int>{std::min(directions[2], directions[3]),
                                                          std::max(directions[2], directions[3])}));
    EXPECT_EQ((std::vector<int>{23, 23, 24, 24}), frames);
}

TEST_F(RouteDescs, AUiViewOnTheFirstDirectionEndsTheSearch) {
    CMapStatus s = At(16.0f);
    ASSERT_EQ(1, Load(Reply(Item(1)), s));
    ASSERT_NE(nullptr, Only(s));
    const CVRect first = FarCorner(Only(s)->label->GetRect(s));
    struct Case {
        const char* what;
        bool view;  // else a reservation
        bool shown;
    } cases[] = {{"UI view: no other direction", true, false}, {"reservation: the next direction", false, true}};
    for (const Case& c : cases) {
        int block = 0;
        if (c.view)
            Collision()->SetUIViewBounds({UI_VIEW_NONE}, {first});
        else
            block = Collision()->ForceMask(first, 0, 1);
        ASSERT_EQ(1, Load(Reply(Item(1)), s)) << c.what;
        EXPECT_EQ(c.shown, Only(s) != nullptr) << c.what;
        Collision()->SetUIViewBounds({}, {});
        if (block) Collision()->Remove(block);
    }
}

TEST_F(RouteDescs, TakenOverOnlyWhenAnchorTextAndColourStay) {
    CMapStatus s = At(16.0f);
    ASSERT_EQ(1, Load(Reply(Item(1)), s));
    RouteDescLabel* d = Only(s);
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(1, d->direction);
    const CVRect right = Upright(d->label->GetRect(s));
    const int block = Collision()->ForceMask(CVRect(right.left + 24, right.top, right.right, right.bottom), 0, 1);
    ASSERT_EQ(1, Load(Reply(Item(1)), s));
    ASSERT_NE(nullptr, Only(s));
    const int moved = Only(s)->direction;
    ASSERT_NE(1, moved);
    Collision()->Remove(block);
    struct Case {
        const char* what;
        std::string item;
        int direction;
    } cases[] = {
        {"unchanged: kept", Item(1), moved},
        {"another text: anew", Item(1, "Ferry"), 1},
        {"another colour: anew", Item(2), 1},
        {"another anchor: anew", Item(1, "Toll road", 1, 0), 1},
    };
    for (const Case& c : cases) {
        // Back to the moved place.
        ASSERT_EQ(1, Load(Reply(Item(1)), s)) << c.what;
        const int again = Collision()->ForceMask(CVRect(right.left + 24, right.top, right.right, right.bottom), 0, 1);
        ASSERT_EQ(1, Load(Reply(Item(1)), s)) << c.what;
        Collision()->Remove(again);
        ASSERT_EQ(moved, Only(s)->direction) << c.what;
        ASSERT_EQ(1, Load(Reply(c.item), s)) << c.what;
        d = Only(s);
        ASSERT_NE(nullptr, d) << c.what;
        EXPECT_EQ(c.direction, d->direction) << c.what;
    }
}

TEST_F(RouteDescs, NeverHitByAClick) {
    CMapStatus s = At(16.0f);
    ASSERT_EQ(1, Load(Reply(Item(1)), s));
    RouteDescLabel* d = Only(s);
    ASSERT_NE(nullptr, d);
    const CVRect r = Upright(d->label->GetRect(s));
    LateMap map;
    map.status = s;
    CVPoint p = map.Geo(CVPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    layer->SetMapControl(&map);
    layer->SetClickable(1);
    CVBundle result;
    EXPECT_EQ(0, layer->GetNearlyObjID(result, p, 10));
    layer->SetClickable(0);
    layer->SetMapControl(C());
}

}  // namespace
}  // namespace carlabeltest
