// Focus: the element chosen and what the host is told, clearing, a hidden
// layer, the reload when parking focus ends; a failed reply.
#include "carextlayer_fixture.h"

namespace carextlayertest {
namespace {

class CarExtFocus : public CarExtLayerTest {};

TEST_F(CarExtFocus, FocusTakesTheElementOfTheIndexAndTellsItsPoint) {
    CCarExtensionLayer* l = Make("cartrack");
    CMapStatus s = At(18.0f);
    Entry line;
    line.in = 1;
    line.geo = LineGeo({{kCx, kCy}, {kCx + 50, kCy}});
    Entry third = Point(2, 30, 40);
    third.extra.SetString(CVString("tx"), CVString("third"));
    ASSERT_EQ(1, Load(l, Reply({Point(0, 0, 0), line, third}), s));
    Frame(l, s);
    CVBundle out;
    l->SetFocus(2, 1, out);
    const CGeoElement3D f = l->FocusElement();
    EXPECT_EQ(1, f.m_attr.m_nIn);
    EXPECT_EQ(1, f.m_geoPt3D.GetType());
    const CVArray<CVBundle>* list = out.GetBundleArray(CVString("dataset"));
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(1, list->GetSize());
    const CVBundle& b = (*list)[0];
    EXPECT_EQ("third", Utf8(*b.GetString(CVString("tx"))));
    EXPECT_EQ(1, b.GetInt(CVString("in")));
    CComplexPt point;
    ASSERT_EQ(1, CComplexPt::JsonToComplexPt(CVString(PointGeo(kCx + 30, kCy + 40).c_str()), point));
    CVString geo;
    ASSERT_EQ(1, CComplexPt::ComplexPtToJson(point, geo));
    ASSERT_NE(nullptr, b.GetString(CVString("geo")));
    EXPECT_EQ(Utf8(geo), Utf8(*b.GetString(CVString("geo"))));
}

TEST_F(CarExtFocus, AnIndexPastTheDataClearsAndAHiddenLayerIgnoresFocus) {
    CCarExtensionLayer* l = Make("cartrack");
    CMapStatus s = At(18.0f);
    std::vector<Entry> five;
    for (int i = 0; i < 5; ++i) five.push_back(Point(i, i * 20.0, 0));
    ASSERT_EQ(1, Load(l, Reply(five), s));
    Frame(l, s);
    CVBundle out;
    l->SetFocus(3, 1, out);
    ASSERT_EQ(3, l->FocusElement().m_attr.m_nIn);
    CVBundle past;
    l->SetFocus(5, 1, past);
    EXPECT_EQ(-1, l->FocusElement().m_attr.m_nIn);
    EXPECT_FALSE(past.ContainsKey(CVString("dataset")));

    l->SetFocus(3, 1, out);
    l->Show(0);
    CVBundle hidden;
    l->SetFocus(1, 0, hidden);
    EXPECT_EQ(3u, l->FocusIndex());
    EXPECT_EQ(1, l->FocusState());
    EXPECT_EQ(3, l->FocusElement().m_attr.m_nIn);
    EXPECT_TRUE(hidden.IsEmpty());
    // A hidden frame drops the focus.
    Frame(l, s);
    EXPECT_EQ(-1, l->FocusElement().m_attr.m_nIn);
    l->Show(1);
}

TEST_F(CarExtFocus, EndingAParkingFocusAsksForANewLoad) {
    CCarExtensionLayer* l = Make("carpkg");
    CMapStatus s = At(18.0f);
    ASSERT_EQ(1, Load(l, Reply({Point(0, 0, 0)}), s));
    Frame(l, s);
    CVBundle out;
    l->SetFocus(0, 1, out);
    ASSERT_EQ(0, l->FocusElement().m_attr.m_nIn);
    const int calls = Host().Calls();
    l->SetFocus(0, 0, out);
    EXPECT_EQ(0, l->FocusState());
    EXPECT_EQ(-1, l->FocusElement().m_attr.m_nIn);
    // The new load runs on the map run loop.
    std::atomic<int> ran{0};
    C()->Invoke([&ran] { ran.store(1); }, "carext_focus_wait");
    for (int i = 0; i < 6000 && !ran.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(1, ran.load());
    EXPECT_EQ(calls + 1, Host().Calls());
}

TEST_F(CarExtFocus, AFailedReplyKeepsTheShownArcsDrawnAndReserved) {
    CCarExtensionLayer* l = Make("carpkg");
    CMapStatus s = At(18.0f, 1);
    ASSERT_EQ(1, Load(l, Reply({Place(1, -60, 40), Place(2, 80, -60)}), s));
    Frame(l, s);
    ASSERT_NE(nullptr, Shown(l));
    const size_t arcs = Shown(l)->ArcLabels().size();
    ASSERT_GT(arcs, 0u);
    const size_t masks = Collision()->GetMaskRects(kGroup).size();
    ASSERT_GT(masks, 0u);
    const host::Image before = Frame(l, s);
    EXPECT_EQ(1, Load(l, Reply({}), s, 0));
    const host::Image after = Frame(l, s);
    EXPECT_EQ(arcs, Shown(l)->ArcLabels().size());
    EXPECT_EQ(masks, Collision()->GetMaskRects(kGroup).size());
    EXPECT_EQ(before.rgba, after.rgba);
}

}  // namespace
}  // namespace carextlayertest
