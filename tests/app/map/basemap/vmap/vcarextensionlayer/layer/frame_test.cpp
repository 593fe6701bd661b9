// Frames of the car extension layer: icons by alignment, texts, types that
// draw nothing, the highlighted default focus and the fast-arrival icon.
#include "carextlayer_fixture.h"

namespace carextlayertest {
namespace {

class CarExtFrame : public CarExtLayerTest {};

TEST_F(CarExtFrame, AnIconFillsItsBoxByAlignment) {
    struct Case {
        int align;
        double centreBelow;  // pixels the icon's centre lies below the point
    };
    for (const Case& c : {Case{0, 0.0}, Case{1, 8.0}, Case{2, -8.0}}) {
        CCarExtensionLayer* l = Make("cartrack");
        CMapStatus s = At(18.0f);
        Entry e = Point(0, -100, 50);
        e.extra.SetInt(CVString("align"), c.align);
        ASSERT_EQ(1, Load(l, Reply({e}), s));
        const host::Image f = Frame(l, s);
        const _VPointF2 p = Screen(s, kCx - 100, kCy + 50);
        const Box b = Find(f, kRed);
        ASSERT_FALSE(b.Empty()) << c.align;
        EXPECT_NEAR(16, b.right - b.left + 1, 1) << c.align;
        EXPECT_NEAR(16, b.bottom - b.top + 1, 1) << c.align;
        EXPECT_NEAR(p.x, b.Cx(), 1.0) << c.align;
        EXPECT_NEAR(p.y + c.centreBelow, b.Cy(), 1.0) << c.align;
        EXPECT_NEAR(c.centreBelow, l->IconCentreOffset(0), 0.5) << c.align;
    }
}

TEST_F(CarExtFrame, TextsStandAboveTheirPointAndSomeTypesDrawNothing) {
    CCarExtensionLayer* l = Make("cartrack");
    CMapStatus s = At(18.0f);
    Entry text = Point(0, 0, 0, kGreenIcon, 6012);
    text.extra.SetString(CVString("tx"), CVString("HH"));
    ASSERT_EQ(1, Load(l, Reply({text}), s));
    host::Image f = Frame(l, s);
    const _VPointF2 p = Screen(s, kCx, kCy);
    const Box icon = Find(f, kGreen);
    ASSERT_FALSE(icon.Empty());
    EXPECT_NEAR(p.y, icon.Cy(), 1.0);
    const Box t = Find(f, 0xFFFFFFFFu);
    ASSERT_FALSE(t.Empty());
    // The text's quad begins 25 px above the point (its glyphs a little higher).
    EXPECT_LE(t.bottom, p.y - 25 + 1);
    EXPECT_GE(t.bottom, p.y - 25 - 10);
    EXPECT_NEAR(p.x, t.Cx(), 2.0);

    // Types 1 and 6008 to 6011 show no icon, 6008 no text either.
    for (int ty : {1, 6008, 6009, 6010, 6011}) {
        Entry e = Point(0, 0, 0, kGreenIcon, ty);
        e.extra.SetString(CVString("tx"), CVString("HH"));
        ASSERT_EQ(1, Load(l, Reply({e}), s));
        f = Frame(l, s);
        EXPECT_TRUE(Find(f, kGreen).Empty()) << ty;
        if (ty == 1 || ty == 6008) EXPECT_TRUE(Find(f, 0xFFFFFFFFu).Empty()) << ty;
    }
}

TEST_F(CarExtFrame, TheDefaultFocusShowsItsFocusIconLargerInNavigationModeOne) {
    for (const auto& c : {std::pair<int, int>{1, 24}, std::pair<int, int>{0, 20}}) {
        CCarExtensionLayer* l = Make("carpkg");
        CMapStatus s = At(18.0f, c.first);
        Entry a = Point(0, -80, 0);
        Entry b = Point(1, 80, 0);
        for (Entry* e : {&a, &b}) {
            e->fst = kBlueIcon;
            e->extra.SetInt(CVString("dfk"), 1);
        }
        ASSERT_EQ(1, Load(l, Reply({a, b}), s));
        ASSERT_EQ(1, Shown(l) ? 1 : 0);
        const host::Image f = Frame(l, s);
        const Box blue = Find(f, kBlue);
        ASSERT_FALSE(blue.Empty()) << c.first;
        EXPECT_NEAR(c.second, blue.right - blue.left + 1, 1) << c.first;
        EXPECT_NEAR(Screen(s, kCx + 80, kCy).x, blue.Cx(), 1.0) << c.first;
        // The other element keeps its normal icon.
        const Box red = Find(f, kRed);
        ASSERT_FALSE(red.Empty());
        EXPECT_NEAR(Screen(s, kCx - 80, kCy).x, red.Cx(), 1.0);
    }
}

TEST_F(CarExtFrame, TheFastArrivalIconStandsBesideAndAboveItsPlace) {
    CCarExtensionLayer* l = Make("carpkg");
    CMapStatus s = At(18.0f, 0);
    auto* style = static_cast<tagMapDisStyle*>(W().style->GetPointDrawParam(534));
    ASSERT_NE(nullptr, style);
    const CVString key("fast.png");
    ASSERT_NE(nullptr, l->AddTextrueToGroup(key, style, nullptr, static_cast<EMAPSCENE>(0)));
    const _VPointF2 p = Screen(s, kCx + 20, kCy - 30);
    for (int side : {0, 1}) {
        PKGArcFastArrivalDraw rec;
        rec.textureKey = key;
        rec.styleId = 534;
        rec.x = static_cast<int>(kCx + 20);
        rec.y = static_cast<int>(kCy - 30);
        rec.side = side;
        Camera(s);
        engine->getRender()->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0);
        l->DrawFastArrivalLabel(s, rec);
        host::Image f;
        ASSERT_TRUE(W().surface.ReadFrame(f));
        engine->getRender()->endFrame();
        const Box b = Find(f, kYellow);
        ASSERT_FALSE(b.Empty()) << side;
        EXPECT_NEAR(p.x + (side == 1 ? -39 : 39), b.Cx(), 1.0) << side;
        EXPECT_NEAR(p.y - 45, b.Cy(), 1.0) << side;
    }
    l->ReleaseTextrueFromGroup(key);
}

}  // namespace
}  // namespace carextlayertest
