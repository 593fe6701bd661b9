// Taps: the pixel threshold, icons by their drawn centre, arc callouts and
// the fast-arrival box before elements, ties, result keys and lines by
// their distance on the screen.
#include "carextlayer_fixture.h"

namespace carextlayertest {
namespace {

class CarExtTap : public CarExtLayerTest {
protected:
    void TearDown() override {
        C()->SetNaviStatus(CNaviStatus());
        CarExtLayerTest::TearDown();
    }
    void NaviMode(int mode) {
        CNaviStatus n;
        n.words[1] = mode;
        C()->SetNaviStatus(n);
    }
};

TEST_F(CarExtTap, TheThresholdIsThirtyPixelsTimesTheDpiScale) {
    C()->SetDpiScale(2.0f);
    CCarExtensionLayer* l = Make("cartrack");
    CMapStatus s = At(18.0f);
    ASSERT_EQ(1, Load(l, Reply({Point(4, 0, 0)}), s));
    Frame(l, s);
    const _VPointF2 p = Screen(s, kCx, kCy);
    CVBundle r;
    EXPECT_EQ(1, Tap(l, s, p.x + 59, p.y, r));
    EXPECT_EQ(4, r.GetInt(CVString("in")));
    EXPECT_NEAR(59, r.GetInt(CVString("dis")), 1);
    CVBundle miss;
    EXPECT_EQ(0, Tap(l, s, p.x + 61, p.y, miss));
    EXPECT_TRUE(miss.IsEmpty());
}

TEST_F(CarExtTap, AHangingIconIsHitAroundItsOwnCentre) {
    CCarExtensionLayer* l = Make("cartrack");
    CMapStatus s = At(18.0f);
    Entry e = Point(0, 0, 0);
    e.extra.SetInt(CVString("align"), 1);
    ASSERT_EQ(1, Load(l, Reply({e}), s));
    Frame(l, s);
    const _VPointF2 p = Screen(s, kCx, kCy);
    CVBundle r;
    // 28 px below the icon's centre (8 px below the point): a hit.
    EXPECT_EQ(1, Tap(l, s, p.x, p.y + 8 + 28, r));
    // 25 px above the point is 33 px from the centre: no hit.
    CVBundle miss;
    EXPECT_EQ(0, Tap(l, s, p.x, p.y - 25, miss));
}

TEST_F(CarExtTap, AnArcCalloutWinsOverACloserPointUnlessAnElementIsFocused) {
    CCarExtensionLayer* l = Make("carpkg");
    CMapStatus s = At(18.0f, 1);
    ASSERT_EQ(1, Load(l, Reply({Place(1, -60, 40), Place(2, 80, -60)}), s));
    Frame(l, s);
    CCarExtensionData* shown = Shown(l);
    ASSERT_NE(nullptr, shown);
    ASSERT_FALSE(shown->ArcLabels().empty());
    ASSERT_NE(nullptr, shown->ArcLabels()[0].second);
    const CVRect box = shown->ArcLabels()[0].second->GetRect(s);
    ASSERT_FALSE(box.IsRectEmpty());
    int arcIndex = -1;
    for (const auto& a : shown->Arcs())
        if (a.first == shown->ArcLabels()[0].first) arcIndex = a.second.index;
    const double tx = (box.left + box.right) / 2.0, ty = (box.top + box.bottom) / 2.0;
    // A point right under the tap, answered when no callout is hit.
    const CVPoint under = World(s, tx, ty);
    std::vector<Entry> entries = {Place(1, -60, 40), Place(2, 80, -60)};
    Entry closer = Point(9, under.x - kCx, under.y - kCy);
    entries.push_back(closer);
    ASSERT_EQ(1, Load(l, Reply(entries), s));
    Frame(l, s);
    shown = Shown(l);
    ASSERT_FALSE(shown->ArcLabels().empty());
    const CVRect again = shown->ArcLabels()[0].second->GetRect(s);
    CVBundle r;
    ASSERT_EQ(1, Tap(l, s, (again.left + again.right) / 2.0, (again.top + again.bottom) / 2.0, r));
    EXPECT_EQ(2, r.GetInt(CVString("pkgty")));
    EXPECT_EQ(1, r.GetInt(CVString("dis")));
    EXPECT_EQ(4, r.GetInt(CVString("ty")));
    EXPECT_EQ(arcIndex, r.GetInt(CVString("in")));
    EXPECT_TRUE(r.GetBool(CVString("navi")));

    CVBundle out;
    l->SetFocus(2, 1, out);
    ASSERT_NE(-1, l->FocusElement().m_attr.m_nIn);
    Frame(l, s);
    CVBundle focused;
    Tap(l, s, (again.left + again.right) / 2.0, (again.top + again.bottom) / 2.0, focused);
    EXPECT_NE(2, focused.GetInt(CVString("pkgty")));
}

TEST_F(CarExtTap, TheFastArrivalBoxAnswersInEveryModeThatDrawsIt) {
    for (int mode : {0, 2, 5}) {
        NaviMode(mode);
        CCarExtensionLayer* l = Make("carpkg");
        CMapStatus s = At(18.0f, mode);
        Entry place = Place(6, 0, 0, "tagged");
        place.extra.SetString(CVString("ud"), CVString("six"));
        ASSERT_EQ(1, Load(l, Reply({place}), s));
        Frame(l, s);
        const PKGArcFastArrivalDraw rec = Shown(l)->FastArrival();
        ASSERT_NE(-1, rec.styleId) << mode;
        const _VPointF2 a = Screen(s, rec.x, rec.y);
        CVBundle r;
        ASSERT_EQ(1, Tap(l, s, a.x + (rec.side == 1 ? -47 : 47), a.y - 42, r)) << mode;
        EXPECT_TRUE(r.GetBool(CVString("pkgfast"))) << mode;
        EXPECT_EQ(6, r.GetInt(CVString("in"))) << mode;
        EXPECT_EQ("six", Utf8(*r.GetString(CVString("ud")))) << mode;
        EXPECT_EQ(1, r.GetInt(CVString("dis"))) << mode;
    }
}

TEST_F(CarExtTap, TiesGoToTheEarlierElementAndKeysFollowTheElementKind) {
    CCarExtensionLayer* l = Make("cartrack");
    CMapStatus s = At(18.0f);
    Entry a = Point(3, 0, 0), b = Point(4, 0, 0);
    b.extra.SetBundle(CVString("extparam"), [] {
        CVBundle x;
        x.SetInt(CVString("k"), 1);
        return x;
    }());
    ASSERT_EQ(1, Load(l, Reply({a, b}), s));
    Frame(l, s);
    const _VPointF2 p = Screen(s, kCx, kCy);
    CVBundle r;
    ASSERT_EQ(1, Tap(l, s, p.x + 3, p.y, r));
    EXPECT_EQ(3, r.GetInt(CVString("in")));
    EXPECT_TRUE(r.ContainsKey(CVString("fLongitude")));
    EXPECT_DOUBLE_EQ(kCx, r.GetDouble(CVString("fLongitude")));
    EXPECT_DOUBLE_EQ(kCy, r.GetDouble(CVString("fLatitude")));
    EXPECT_FALSE(r.ContainsKey(CVString("extparam")));

    ASSERT_EQ(1, Load(l, Reply({b}), s));
    Frame(l, s);
    CVBundle withExtra;
    ASSERT_EQ(1, Tap(l, s, p.x + 3, p.y, withExtra));
    ASSERT_NE(nullptr, withExtra.GetBundle(CVString("extparam")));
    EXPECT_EQ(1, withExtra.GetBundle(CVString("extparam"))->GetInt(CVString("k")));
}

TEST_F(CarExtTap, ALineIsHitByItsDistanceOnTheScreenAtEveryLevel) {
    for (float level : {12.0f, 18.0f}) {
        CCarExtensionLayer* l = Make("cartrack");
        CMapStatus s = At(level);
        Camera(s);
        const CVPoint from = World(s, 100, 256), to = World(s, 400, 256);
        Entry line;
        line.in = 7;
        line.ty = 3;
        line.geo = LineGeo({{from.x, from.y}, {to.x, to.y}});
        ASSERT_EQ(1, Load(l, Reply({line}), s));
        Frame(l, s);
        CVBundle r;
        ASSERT_EQ(1, Tap(l, s, 250, 276, r)) << level;
        EXPECT_EQ(7, r.GetInt(CVString("in"))) << level;
        EXPECT_NEAR(20, r.GetInt(CVString("dis")), 1) << level;
        EXPECT_FALSE(r.ContainsKey(CVString("fLongitude"))) << level;
        CVBundle miss;
        EXPECT_EQ(0, Tap(l, s, 250, 292, miss)) << level;
    }
}

}  // namespace
}  // namespace carextlayertest
