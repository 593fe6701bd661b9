// The layer in the label pass: reserved areas into the masker, placement of
// POI, label and line items (hints first), when the host is asked, swaps,
// clearing and taps.
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vpoimarklayer/PoiMarkLayer.h"
#include "carmg_fixture.h"

namespace carmgtest {
namespace {

constexpr int kPoiPattern = 40, kLabelPattern = 41, kLinePattern = 42, kBigPoiPattern = 43;

class CarMGLayerTest : public CarMGTest {
protected:
    void SetUp() override {
        CarMGTest::SetUp();
        MGStyle& st = Style();
        st.SetPattern(kPoiPattern, R"({"type":1,"image":12,"font":5,"text":q`1`,"text-aligns":[]})");
        st.SetPattern(kLabelPattern, R"({"type":2,"backgrounds":[{"label":10,"aligns":[5,7]}],)"
                                     R"("contents":[[{"type":1,"font":5,"text":q`1`}]]})");
        st.SetPattern(kLinePattern, R"({"type":3,"line":50})");
        st.SetPattern(kBigPoiPattern, R"({"type":1,"image":32})");
    }
    static Element Poi(double dx, double dy, const char* text = "Ab") {
        Element e;
        e.pattern = kPoiPattern;
        e.contents = {text};
        e.points = At(dx, dy);
        return e;
    }
    static CarMGData::MGPoiData* AsPoi(MGData* m) { return dynamic_cast<CarMGData::MGPoiData*>(m); }
    // Owner 0's mask over a screen rectangle (what blocks placement).
    static void Block(const CVRect& r) { Collision()->ForceMask(r, 0, 0); }
    // The masker's rectangles of the MG overlay (no owner, priority 400000), oldest first.
    std::vector<CVRect> MaskerRects() {
        std::vector<CVRect> out;
        for (const sMaskResult* m : masker.Results())
            if (!m->owner && m->priority == 400000u && m->key.IsEmpty()) out.insert(out.begin(), m->rect);
        return out;
    }
};

TEST_F(CarMGLayerTest, ReservedAreasOfOwnerZeroEnterTheMaskerAndAHugeOneIsLogged) {
    CarMGLayer* l = Make();
    CMapStatus s = Status();
    const CVRect small(10, 10, 50, 40), huge(0, 0, 300, 300), wide(0, 0, 400, 200);
    for (const CVRect& r : {small, huge, wide}) Block(r);
    Collision()->ForceMask(CVRect(100, 100, 120, 120), kGroup + 1, 0);  // another owner: not entered
    LabelMaskLines lines;
    ASSERT_EQ(1, Load(l, CVBundle(), s));
    EXPECT_EQ((std::vector<CVRect>{small, huge, wide}), MaskerRects());
    for (const sMaskResult* m : masker.Results()) EXPECT_EQ(1, m->margin);
    const std::vector<std::string> logged = lines.Lines();
    ASSERT_EQ(1u, logged.size());
    EXPECT_NE(std::string::npos, logged[0].find("[R]")) << logged[0];
    EXPECT_NE(std::string::npos, logged[0].find("CarMGData::rect TopLeft(0, 0), bottomRight(300,300)")) << logged[0];
    EXPECT_TRUE(Built(l)->m_items.empty());
}

TEST_F(CarMGLayerTest, APoiTextGoesRightOfItsIconWhenBelowIsBlockedAndStaysThereNextTime) {
    CarMGLayer* l = Make();
    CMapStatus s = Status();
    const _VPointF2 p = Screen(s, kCx, kCy);
    const int px = static_cast<int>(p.x), py = static_cast<int>(p.y);
    Block(CVRect(px - 40, py + 10, px + 40, py + 60));
    ASSERT_EQ(1, Load(l, Reply({Poi(0, 0)}), s));
    ASSERT_EQ(1u, Built(l)->m_items.size());
    CarMGData::MGPoiData* poi = AsPoi(Built(l)->m_items[0]);
    ASSERT_NE(nullptr, poi);
    EXPECT_EQ(4, poi->m_placedAlign);
    const std::vector<CVRect> rects = MaskerRects();
    ASSERT_EQ(3u, rects.size()) << "the block, the icon, the text";
    EXPECT_EQ(CVRect(px - 8, py - 8, px + 8, py + 8), rects[1]) << "the icon first";
    EXPECT_EQ(px + 8, rects[2].left) << "the text beside it";
    EXPECT_EQ(py, rects[2].CenterPoint().y);
    ASSERT_EQ(2u, poi->m_hitRects.size());
    EXPECT_EQ(CVRect(-8, -8, 8, 8), poi->m_hitRects[0]);

    // Below is free now, and comes first among the defaults; the previous place wins.
    Frame(l, s);
    Collision()->Release(0);
    ASSERT_EQ(1, Load(l, Reply({Poi(0, 0)}), s));
    ASSERT_EQ(1u, Built(l)->m_items.size());
    EXPECT_EQ(4, AsPoi(Built(l)->m_items[0])->m_placedAlign);
    // Another item (another text) gets no hint: below.
    Frame(l, s);
    ASSERT_EQ(1, Load(l, Reply({Poi(0, 0, "Ac")}), s));
    ASSERT_EQ(1u, Built(l)->m_items.size());
    EXPECT_EQ(3, AsPoi(Built(l)->m_items[0])->m_placedAlign);
}

TEST_F(CarMGLayerTest, APoiWhoseIconCollidesIsDroppedAndItsTexturesGoBack) {
    CarMGLayer* l = Make();
    CMapStatus s = Status();
    const _VPointF2 p = Screen(s, kCx, kCy);
    Block(CVRect(static_cast<int>(p.x) - 2, static_cast<int>(p.y) - 2, static_cast<int>(p.x) + 2,
                 static_cast<int>(p.y) + 2));
    ASSERT_EQ(1, Load(l, Reply({Poi(0, 0)}), s));
    EXPECT_TRUE(Built(l)->m_items.empty());
    const ImageTextrueRes* icon = l->GetImageFromGroup(CVString("sign.png"));
    EXPECT_TRUE(!icon || icon->refCount == 0);
}

TEST_F(CarMGLayerTest, ALabelTriesItsHintThenEveryPointAndDirectionThenWithoutTheDisplayCheck) {
    CarMGLayer* l = Make();
    CMapStatus s = Status();
    Element e;
    e.pattern = kLabelPattern;
    e.contents = {"callout"};
    e.points = At(0, 0);
    // Where direction 1 (the first) puts the callout.
    ASSERT_EQ(1, Load(l, Reply({e}), s));
    ASSERT_EQ(1u, Built(l)->m_items.size());
    auto* first = dynamic_cast<CarMGData::MGLabelData*>(Built(l)->m_items[0]);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1, first->m_placedDirection);
    const CVRect r1 = first->m_label->GetContentRect(s);
    ASSERT_FALSE(r1.IsRectEmpty());

    // Direction 1 blocked: direction 3.
    Frame(l, s);
    Collision()->Release(0);
    Block(r1);
    ASSERT_EQ(1, Load(l, Reply({e}), s));
    ASSERT_EQ(1u, Built(l)->m_items.size());
    EXPECT_EQ(3, dynamic_cast<CarMGData::MGLabelData*>(Built(l)->m_items[0])->m_placedDirection);

    // Free again: the previous direction 3 is kept.
    Frame(l, s);
    Collision()->Release(0);
    ASSERT_EQ(1, Load(l, Reply({e}), s));
    ASSERT_EQ(1u, Built(l)->m_items.size());
    EXPECT_EQ(3, dynamic_cast<CarMGData::MGLabelData*>(Built(l)->m_items[0])->m_placedDirection);

    // A second point when the first is taken in both directions.
    Frame(l, s);
    Collision()->Release(0);
    Block(CVRect(0, 0, kSize, kSize / 2 + 80));
    Element two = e;
    two.contents = {"other"};
    two.points = At(0, 0);
    const std::vector<double> low = At(0, -150);
    two.points.insert(two.points.end(), low.begin(), low.end());
    ASSERT_EQ(1, Load(l, Reply({two}), s));
    ASSERT_EQ(1u, Built(l)->m_items.size());
    auto* second = dynamic_cast<CarMGData::MGLabelData*>(Built(l)->m_items[0]);
    EXPECT_EQ(static_cast<int>(low[1]), second->m_placed.y);

    // Nothing inside the display bound: placed all the same where it is free.
    Collision()->Release(0);
    Collision()->SetShowRect(CVRect(0, 0, 20, 20));
    ASSERT_EQ(1, Load(l, Reply({e}), s));
    Collision()->SetShowRect(CVRect());
    EXPECT_EQ(1u, Built(l)->m_items.size());
}

TEST_F(CarMGLayerTest, ALineOutsideTheViewIsDroppedAndOneCrossingItKept) {
    CarMGLayer* l = Make();
    CMapStatus s = Status();
    const struct {
        std::vector<double> points;
        bool kept;
    } cases[] = {
        {Line(-1000, 0, 1000, 0), true},       // straight across, no point inside
        {Line(-1000, -900, 1000, 900), true},  // a diagonal through the centre
        {Line(1000, 0, 2000, 0), false},
        {Line(-50, 1000, 50, 1200), false},
    };
    for (const auto& c : cases) {
        Element e;
        e.pattern = kLinePattern;
        e.points = c.points;
        ASSERT_EQ(1, Load(l, Reply({e}), s));
        EXPECT_EQ(c.kept ? 1u : 0u, Built(l)->m_items.size()) << c.points[0] << "," << c.points[1];
    }
}

TEST_F(CarMGLayerTest, AViewAtTheEdgeOfTheIntRangeInHundredthsStillMeetsItsLines) {
    CarMGLayer* l = Make();
    CMapStatus s = Status();
    // A view over world x 21474700 .. 21474900: its right side in hundredths passes 2^31.
    const int left = 21474700, right = 21474900, y = 500000;
    s.geoBound[0] = CVPoint(left, y - 100);
    s.geoBound[1] = CVPoint(right, y - 100);
    s.geoBound[2] = CVPoint(right, y + 100);
    s.geoBound[3] = CVPoint(left, y + 100);
    const struct {
        int x0, x1;  // hundredths
        bool kept;
    } cases[] = {{2147475000, 2147483000, true}, {2147000000, 2147100000, false}};
    for (const auto& c : cases) {
        MGData* item = Item(l, R"({"type":3,"line":50})", {{c.x0, y * 100, 0}, {c.x1, y * 100 + 500, 0}});
        ASSERT_NE(nullptr, item);
        EXPECT_EQ(c.kept, item->Set(s, masker, nullptr)) << c.x0;
        MGData::Destroy(item);
    }
}

TEST_F(CarMGLayerTest, ATapAsksTheShownItemsAndSwitchesNothingIn) {
    CarMGLayer* l = Make();
    CMapStatus s = Status();
    ASSERT_EQ(1, Load(l, Reply({Poi(-100, 0)}), s));
    Frame(l, s);
    ASSERT_EQ(1, Load(l, Reply({Poi(100, 0)}), s));
    ASSERT_EQ(1, l->DataControl().GetSwapStatus()) << "the new reply waits for the next frame";
    const _VPointF2 shown = Screen(s, kCx - 100, kCy), pending = Screen(s, kCx + 100, kCy);
    CVPoint atShown = World(s, shown.x, shown.y), atPending = World(s, pending.x, pending.y);
    CVBundle r;
    EXPECT_EQ(1, l->GetNearlyObjID(r, atShown, 30));
    EXPECT_EQ(0, l->GetNearlyObjID(r, atPending, 30));
    EXPECT_EQ(1, l->DataControl().GetSwapStatus()) << "still pending after the taps";
}

class NoLabels : public IVMapDataengineInterface {};

TEST_F(CarMGLayerTest, ThePoiLayersPassAsksTheHostOnlyWhenSomethingChanged) {
    CarMGLayer* l = Make();
    CMapStatus s = Status();
    void* out = nullptr;
    ASSERT_EQ(V_S_OK, IVBasemappoiFactory::CreateInstance(CVString(CPoiMarkLayer::kInterfaceId), &out));
    auto* poi = dynamic_cast<CPoiMarkLayer*>(static_cast<CBaseLayer*>(out));
    ASSERT_NE(nullptr, poi);
    NoLabels labels;
    poi->SetRenderEngine(engine);
    poi->SetDataEngine(static_cast<IVMapDataengineInterface*>(&labels));
    PoiMarkExtElement hook;  // as the view hooks a layer tagged "carmg"
    hook.calculateMask = &CBaseLayer::CaluateMask;
    hook.submitMask = &CBaseLayer::SubmitMask;
    hook.layer = l;
    poi->AddPoiMarkExtLayer(hook);
    Host().SetBundle(Reply({Poi(0, 0)}), reinterpret_cast<unsigned long>(l));
    poi->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    l->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    poi->SetDestMapStatus(s, 1);
    poi->Req(s);
    std::vector<FakeLayerDataHost::Request> asked = Host().TakeRequests();
    ASSERT_EQ(1u, asked.size()) << "the pass ran the layer's mask step";
    EXPECT_EQ(reinterpret_cast<unsigned long>(l), asked[0].layer);
    EXPECT_TRUE(asked[0].bundle.IsEmpty()) << "the request carries no keys";
    EXPECT_EQ(1, l->DataControl().GetSwapStatus());
    poi->RemovePoiMarkExtLayer(l);
    poi->Release();

    // Nothing to load and no update need: not asked; forced, or a lower group placed again: asked.
    Frame(l, s);
    EXPECT_EQ(0, l->CaluateMask(s, &masker, 0));
    EXPECT_TRUE(Host().TakeRequests().empty());
    EXPECT_EQ(1, l->CaluateMask(s, &masker, 1));
    EXPECT_EQ(1u, Host().TakeRequests().size());
    Collision()->Release(kGroup - 1);
    EXPECT_EQ(1, l->CaluateMask(s, &masker, 0));
    EXPECT_EQ(1u, Host().TakeRequests().size());
}

TEST_F(CarMGLayerTest, WithoutCallbackCollisionControlOrMaskerNothingIsAsked) {
    CMapStatus s = Status();
    CarMGLayer* noCallback = Make();
    noCallback->SetDataCallBackFunc(nullptr);
    CarMGLayer* noControl = Make();
    noControl->SetCollisionControl(nullptr, 0);
    for (CarMGLayer* l : {noCallback, noControl}) EXPECT_EQ(0, Load(l, Reply({Poi(0, 0)}), s));
    EXPECT_EQ(0, Make()->CaluateMask(s, nullptr, 1));
    EXPECT_TRUE(Host().TakeRequests().empty());
}

TEST_F(CarMGLayerTest, AFailedCallbackEmptiesTheOverlayAfterTheSwap) {
    CarMGLayer* l = Make();
    CMapStatus s = Status();
    ASSERT_EQ(1, Load(l, Reply({Poi(0, 0)}), s));
    Frame(l, s);
    ASSERT_EQ(1u, Shown(l)->m_items.size());
    ASSERT_EQ(1, Load(l, Reply({Poi(0, 0)}), s, 1, 0));
    EXPECT_EQ(1u, Shown(l)->m_items.size()) << "shown until the swap";
    Frame(l, s);
    EXPECT_TRUE(Shown(l)->m_items.empty());
}

TEST_F(CarMGLayerTest, ClearLayerEmptiesBothBuffersAndOnlyItsOwnGroup) {
    CarMGLayer* l = Make();
    CMapStatus s = Status();
    ASSERT_EQ(1, Load(l, Reply({Poi(0, 0)}), s));
    Frame(l, s);
    ASSERT_EQ(1, Load(l, Reply({Poi(0, 0)}), s));
    Collision()->ForceMask(CVRect(1, 1, 5, 5), kGroup + 1, 0);
    ASSERT_FALSE(Collision()->GetMaskRects(kGroup).empty());
    l->ClearLayer();
    EXPECT_TRUE(Shown(l)->m_items.empty());
    EXPECT_TRUE(Built(l)->m_items.empty());
    EXPECT_TRUE(Collision()->GetMaskRects(kGroup).empty());
    EXPECT_EQ(1u, Collision()->GetMaskRects(kGroup + 1).size()) << "a higher group keeps its masks";
}

TEST_F(CarMGLayerTest, ATapAnswersTheFirstAnchorOfTheFirstItemHit) {
    CarMGLayer* l = Make();
    CMapStatus s = Status();
    const _VPointF2 p = Screen(s, kCx, kCy);
    // The first anchor is blocked: the item stands at the second.
    Block(CVRect(static_cast<int>(p.x) - 2, static_cast<int>(p.y) - 2, static_cast<int>(p.x) + 2,
                 static_cast<int>(p.y) + 2));
    Element e = Poi(0, 0);
    const std::vector<double> second = At(100, 50);
    e.points.insert(e.points.end(), second.begin(), second.end());
    e.idl = 12345;
    e.idh = 2;
    e.bzid = 9;
    e.routeIndex = 1;
    e.ext = "extra";
    Element under = Poi(100, 50, "under");  // drawn over the same place, later in the reply
    under.points = At(100, 50);
    ASSERT_EQ(1, Load(l, Reply({e, under}), s));
    Frame(l, s);
    ASSERT_EQ(1u, Shown(l)->m_items.size()) << "the second collides with the first";
    const _VPointF2 q = Screen(s, kCx + 100, kCy + 50);
    CVPoint at = World(s, q.x + 3, q.y + 2);
    CVBundle r;
    ASSERT_EQ(1, l->GetNearlyObjID(r, at, 30));
    EXPECT_EQ(6022, r.GetInt(CVString("ty")));
    EXPECT_TRUE(r.GetBool(CVString("navi")));
    EXPECT_EQ(9, r.GetInt(CVString("bzid")));
    EXPECT_DOUBLE_EQ(12345.0, r.GetDouble(CVString("idl")));
    EXPECT_DOUBLE_EQ(2.0, r.GetDouble(CVString("idh")));
    EXPECT_DOUBLE_EQ(2.0 * 4294967296.0 + 12345.0, r.GetDouble(CVString("in")));
    EXPECT_DOUBLE_EQ(kCx, r.GetDouble(CVString("x"))) << "the first anchor, not the placed one";
    EXPECT_DOUBLE_EQ(kCy, r.GetDouble(CVString("y")));
    EXPECT_DOUBLE_EQ(0.0, r.GetDouble(CVString("z")));
    EXPECT_EQ(1, r.GetInt(CVString("routeindex")));
    EXPECT_EQ("extra", vitest::Utf8(r.GetStringOr(CVString("ext"))));
    CVBundle none;
    EXPECT_EQ(0, l->GetNearlyObjID(none, at, 0)) << "threshold 0 never hits";
    CVPoint far = World(s, q.x + 100, q.y);
    EXPECT_EQ(0, l->GetNearlyObjID(none, far, 30));
}

TEST_F(CarMGLayerTest, ALabelIsHitInsideItsRectangleOnlyAndALineNever) {
    CarMGLayer* l = Make();
    CMapStatus s = Status();
    Element label;
    label.pattern = kLabelPattern;
    label.contents = {"callout"};
    label.points = At(0, 0);
    Element line;
    line.pattern = kLinePattern;
    line.points = Line(-200, -100, 200, -100);
    ASSERT_EQ(1, Load(l, Reply({line, label}), s));
    Frame(l, s);
    ASSERT_EQ(2u, Shown(l)->m_items.size());
    auto* placed = dynamic_cast<CarMGData::MGLabelData*>(Shown(l)->m_items[1]);
    ASSERT_NE(nullptr, placed);
    CMapStatus now = C()->GetMapStatus(0);
    const CVRect r = placed->m_label->GetRect(now);
    ASSERT_FALSE(r.IsRectEmpty());
    const int top = std::min(r.top, r.bottom), bottom = std::max(r.top, r.bottom);
    const struct {
        double sx, sy;
        bool hit;
    } taps[] = {{r.left + 2.0, top + 2.0, true}, {r.right - 2.0, bottom - 2.0, true}, {r.right + 3.0, top + 2.0, false},
                {r.left + 2.0, top - 3.0, false}};
    for (const auto& t : taps) {
        CVPoint at = World(s, t.sx, t.sy);
        CVBundle result;
        EXPECT_EQ(t.hit ? 1 : 0, l->GetNearlyObjID(result, at, 30)) << t.sx << "," << t.sy;
    }
    const _VPointF2 onLine = Screen(s, kCx, kCy - 100);
    CVPoint at = World(s, onLine.x, onLine.y);
    CVBundle result;
    EXPECT_EQ(0, l->GetNearlyObjID(result, at, 30)) << "lines are never hit";
}

TEST_F(CarMGLayerTest, AtDpiTwoTheHitBoxIsTheDrawnIconWithItsMargin) {
    C()->SetDpiScale(2.0f);
    CarMGLayer* l = Make();
    CMapStatus s = Status();
    Element e;
    e.pattern = kBigPoiPattern;
    e.points = At(0, 0);
    ASSERT_EQ(1, Load(l, Reply({e}), s));
    Frame(l, s);
    ASSERT_EQ(1u, Shown(l)->m_items.size());
    const _VPointF2 p = Screen(s, kCx, kCy);
    // The 32-px icon stands 64 px wide at DPI 2; the margin is 40 px.
    const struct {
        double dx;
        bool hit;
    } taps[] = {{32 + 30, true}, {32 + 38, true}, {32 + 45, false}, {-(32 + 30), true}};
    for (const auto& t : taps) {
        CVPoint at = World(s, p.x + t.dx, p.y);
        CVBundle r;
        EXPECT_EQ(t.hit ? 1 : 0, l->GetNearlyObjID(r, at, 30)) << t.dx;
    }
}

}  // namespace
}  // namespace carmgtest
