// Bad input: extreme offsets, unknown alignments, numbers that are not
// numbers, a very long track; a hidden layer's image resources.
#include <limits>

#include "carextlayer_fixture.h"

namespace carextlayertest {
namespace {

class CarExtBadInput : public CarExtLayerTest {};

TEST_F(CarExtBadInput, UnknownAlignmentsDrawAndTapAlike) {
    struct Case {
        int of;
        bool visible;
    };
    for (const Case& c : {Case{20, true}, Case{std::numeric_limits<int>::max(), false}}) {
        CCarExtensionLayer* l = Make("cartrack");
        CMapStatus s = At(18.0f);
        Entry e = Point(0, 0, 0);
        e.extra.SetInt(CVString("align"), 99);
        e.extra.SetInt(CVString("of"), c.of);
        ASSERT_EQ(1, Load(l, Reply({e}), s));
        const host::Image f = Frame(l, s);
        const _VPointF2 p = Screen(s, kCx, kCy);
        const Box red = Find(f, kRed);
        CVBundle r;
        if (c.visible) {
            // The quad starts of/2 = 10 px below the point: its centre 2 px below.
            ASSERT_FALSE(red.Empty());
            EXPECT_NEAR(p.y + 2, red.Cy(), 1.0);
            EXPECT_EQ(2, l->IconCentreOffset(0));
            EXPECT_EQ(1, Tap(l, s, p.x, p.y + 2 + 29, r));
            CVBundle miss;
            EXPECT_EQ(0, Tap(l, s, p.x, p.y + 2 - 31, miss));
        } else {
            EXPECT_TRUE(red.Empty());
            EXPECT_EQ(0, Tap(l, s, p.x, p.y, r));
        }
    }
}

TEST_F(CarExtBadInput, ADirectionThatIsNoNumberDropsItsEntry) {
    CCarExtensionLayer* l = Make("cartrack");
    CMapStatus s = At(18.0f);
    CVBundle reply = Reply({Point(0, 0, 0), Point(1, 50, 0)});
    CVArray<CVBundle> list = *reply.GetBundleArray(CVString("dataset"));
    list[0].SetDouble(CVString("dir"), std::numeric_limits<double>::quiet_NaN());
    reply.SetBundleArray(CVString("dataset"), list);
    ASSERT_EQ(1, Load(l, reply, s));
    const host::Image f = Frame(l, s);
    ASSERT_EQ(1, Shown(l)->GetData()->m_elements.GetSize());
    const Box red = Find(f, kRed);
    ASSERT_FALSE(red.Empty());
    EXPECT_NEAR(Screen(s, kCx + 50, kCy).x, red.Cx(), 1.0);
}

TEST_F(CarExtBadInput, AMillionPointTrackIsTappedOnItsLine) {
    CCarExtensionLayer* l = Make("cartrack");
    CMapStatus s = At(18.0f);
    Camera(s);
    const CVPoint from = World(s, 100, 256), to = World(s, 400, 256);
    const int n = 1000000;
    std::string geo = "{\"type\":2,\"parts\":[[";
    geo.reserve(static_cast<size_t>(n) * 20);
    char buf[64];
    for (int i = 0; i < n; ++i) {
        const double x = from.x + (to.x - from.x) * (static_cast<double>(i) / (n - 1));
        std::snprintf(buf, sizeof(buf), "%s%lld,%lld", i ? "," : "", static_cast<long long>(x * 100),
                      static_cast<long long>(from.y) * 100);
        geo += buf;
    }
    geo += "]]}";
    Entry track;
    track.in = 5;
    track.geo = geo;
    ASSERT_EQ(1, Load(l, Reply({track}), s));
    Frame(l, s);
    CVBundle r;
    ASSERT_EQ(1, Tap(l, s, 250, 270, r));
    EXPECT_EQ(5, r.GetInt(CVString("in")));
    CVBundle miss;
    EXPECT_EQ(0, Tap(l, s, 250, 300, miss));
}

TEST_F(CarExtBadInput, AHiddenLayerGivesBackItsImagesEveryFrame) {
    CCarExtensionLayer* l = Make("cartrack");
    CMapStatus s = At(18.0f);
    ASSERT_EQ(1, Load(l, Reply({Point(0, 0, 0)}), s));
    Frame(l, s);
    const CVString key("sign.png");
    ASSERT_NE(nullptr, l->GetImageFromGroup(key));
    l->ClearLayer();
    l->Show(0);
    EXPECT_TRUE(Find(Frame(l, s), kRed).Empty());
    EXPECT_EQ(nullptr, l->GetImageFromGroup(key));
    auto* style = static_cast<tagMapDisStyle*>(W().style->GetPointDrawParam(kRedIcon));
    ASSERT_NE(nullptr, l->AddTextrueToGroup(key, style, nullptr, static_cast<EMAPSCENE>(0)));
    l->ReleaseTextrueFromGroup(key);
    Frame(l, s);
    EXPECT_EQ(nullptr, l->GetImageFromGroup(key));
    l->Show(1);
}

}  // namespace
}  // namespace carextlayertest
