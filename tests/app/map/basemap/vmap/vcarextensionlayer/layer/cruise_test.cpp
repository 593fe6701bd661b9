// The cruise layer and its car on the test clock: jumps, glides, the car
// pinned to the map centre, what a reply without a car draws, turned points.
#include "carextlayer_fixture.h"

namespace carextlayertest {
namespace {

class CarExtCruise : public CarExtLayerTest {
protected:
    void SetUp() override {
        CarExtLayerTest::SetUp();
        _tavmo_vi::CVTestClock::Freeze();
    }
    static CNaviStatus FullView() {
        CNaviStatus n;
        n.words[3] = 1;
        return n;
    }
    static CMapStatus CarAt(CMapStatus s, double x, double y) {
        s.centerX = x;
        s.centerY = y;
        return s;
    }
    static _VPointF3 Position(CCarExtensionLayer* l) {
        CMapStatus s;
        _VPointF3 p{0, 0, 0};
        EXPECT_EQ(1, l->GetNavigationLayerCarPosition(s, p));
        return p;
    }
    static Entry Car() { return Point(0, 0, 0, kCarIcon, 6007); }
};

TEST_F(CarExtCruise, TheFirstPositionJumpsAndAFullViewMoveGlides) {
    CCruiseLayer* l = MakeCruise();
    ASSERT_NE(nullptr, l);
    ASSERT_EQ(l, l->CruiseCar()->OwnerLayer());
    CMapStatus view = At(18.0f, 0, FullView());
    CVBundle b;
    CMapStatus a = CarAt(view, kCx, kCy);
    l->SetCruiseCarPos(a, 0x11, 1000, b);
    EXPECT_EQ(0, l->CruiseCar()->GetAnimationStatus());
    EXPECT_FLOAT_EQ(static_cast<float>(kCx), Position(l).x);
    ASSERT_EQ(1, Load(l, Reply({Car()}), view));
    Frame(l, view);
    CMapStatus target = CarAt(view, kCx + 100, kCy + 50);
    l->SetCruiseCarPos(target, 0x11, 1000, b);
    EXPECT_EQ(1, l->CruiseCar()->GetAnimationStatus());
    _tavmo_vi::CVTestClock::Advance(500);
    Frame(l, view);
    const _VPointF3 half = Position(l);
    EXPECT_GT(half.x, static_cast<float>(kCx));
    EXPECT_LT(half.x, static_cast<float>(kCx + 100));
    EXPECT_GT(half.y, static_cast<float>(kCy));
    EXPECT_LT(half.y, static_cast<float>(kCy + 50));
    _tavmo_vi::CVTestClock::Advance(500);
    Frame(l, view);
    Frame(l, view);
    EXPECT_FLOAT_EQ(static_cast<float>(kCx + 100), Position(l).x);
    EXPECT_FLOAT_EQ(static_cast<float>(kCy + 50), Position(l).y);
    // The car is drawn where it stands.
    view = At(18.0f, 0, FullView());
    const host::Image f = Frame(l, view);
    const Box red = Find(f, kRed);
    ASSERT_FALSE(red.Empty());
    EXPECT_NEAR(Screen(view, kCx + 100, kCy + 50).x, red.Cx(), 1.5);
}

TEST_F(CarExtCruise, AttachedToTheMapTheCarStandsAtItsCentreAndTypeOneHundredJumps) {
    CCruiseLayer* l = MakeCruise();
    CVBundle b;
    CMapStatus attached = At(18.0f, 0);
    CMapStatus start = CarAt(attached, kCx, kCy);
    l->SetCruiseCarPos(start, 0x11, 1000, b);
    ASSERT_EQ(1, Load(l, Reply({Car()}), attached));
    CMapStatus target = CarAt(attached, kCx + 100, kCy);
    l->SetCruiseCarPos(target, 0x11, 1000, b);
    _tavmo_vi::CVTestClock::Advance(500);
    CMapStatus view = attached;
    view.centerX = kCx + 7;
    Frame(l, view);
    EXPECT_FLOAT_EQ(static_cast<float>(kCx + 7), Position(l).x);

    CMapStatus full = At(18.0f, 0, FullView());
    CMapStatus jump = CarAt(full, kCx - 40, kCy - 30);
    l->SetCruiseCarPos(jump, 0x100, 1000, b);
    EXPECT_EQ(0, l->CruiseCar()->GetAnimationStatus());
    EXPECT_FLOAT_EQ(static_cast<float>(kCx - 40), Position(l).x);
    EXPECT_FLOAT_EQ(static_cast<float>(kCy - 30), Position(l).y);
}

TEST_F(CarExtCruise, OnlyAReplyWithACarDrawsAndOnlyForDrawTypeZero) {
    CCruiseLayer* l = MakeCruise();
    CVBundle b;
    CMapStatus view = At(18.0f, 0, FullView());
    CMapStatus car = CarAt(view, kCx + 60, kCy);
    l->SetCruiseCarPos(car, 0, 0, b);
    Entry point = Point(1, -60, 0, kGreenIcon, 6006);
    ASSERT_EQ(1, Load(l, Reply({point}), view));
    host::Image f = Frame(l, view);
    EXPECT_TRUE(Find(f, kGreen).Empty());
    EXPECT_TRUE(Find(f, kRed).Empty());
    ASSERT_EQ(1, Load(l, Reply({point, Car()}), view));
    EXPECT_TRUE(Find(Frame(l, view, 2), kGreen).Empty());
    f = Frame(l, view);
    const Box green = Find(f, kGreen);
    ASSERT_FALSE(green.Empty());
    EXPECT_NEAR(Screen(view, kCx - 60, kCy).x, green.Cx(), 1.0);
    const Box red = Find(f, kRed);
    ASSERT_FALSE(red.Empty());
    EXPECT_NEAR(Screen(view, kCx + 60, kCy).x, red.Cx(), 1.5);
    // The wheel (white) stands centred on the car.
    const Box wheel = Find(f, 0xFFFFFFFFu);
    ASSERT_FALSE(wheel.Empty());
    EXPECT_NEAR(Screen(view, kCx + 60, kCy).x, wheel.Cx(), 1.5);
}

TEST_F(CarExtCruise, ACruisePointIsTappedOnTheFrameDrawn) {
    CCruiseLayer* l = MakeCruise();
    CMapStatus view = At(18.0f, 0);
    ASSERT_EQ(1, Load(l, Reply({Point(3, -60, 20, kGreenIcon, 6006), Car()}), view));
    Frame(l, view);
    const _VPointF2 p = Screen(view, kCx - 60, kCy + 20);
    CVBundle r;
    ASSERT_EQ(1, Tap(l, view, p.x + 5, p.y, r));
    EXPECT_EQ(3, r.GetInt(CVString("in")));
    EXPECT_EQ(6006, r.GetInt(CVString("ty")));
    CVBundle miss;
    EXPECT_EQ(0, Tap(l, view, p.x - 40, p.y, miss));
}

TEST_F(CarExtCruise, ADirectedPointTurnsToItsDirection) {
    CCruiseLayer* l = MakeCruise();
    CMapStatus view = At(18.0f, 0);
    struct Case {
        int dir;
        bool turned;
    };
    for (const Case& c : {Case{90, true}, Case{400, false}, Case{-1, false}}) {
        Entry e = Point(2, 0, 0, kCarIcon, 8);
        e.extra.SetInt(CVString("dir"), c.dir);
        ASSERT_EQ(1, Load(l, Reply({e, Car()}), view));
        Frame(l, view);
        ASSERT_NE(nullptr, Shown(l));
        CGeoElement3D element = Shown(l)->GetData()->m_elements[0];
        Camera(view);
        engine->getRender()->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0);
        l->DrawPointGeoElement(element, view, 0);
        host::Image f;
        ASSERT_TRUE(W().surface.ReadFrame(f));
        engine->getRender()->endFrame();
        const Box red = Find(f, kRed), blue = Find(f, kBlue);
        ASSERT_FALSE(red.Empty() || blue.Empty()) << c.dir;
        if (c.turned) {
            // Turned by 270 degrees: the top half now stands on the right.
            EXPECT_GT(red.Cx(), blue.Cx() + 4) << c.dir;
            EXPECT_NEAR(red.Cy(), blue.Cy(), 1.5) << c.dir;
        } else {
            EXPECT_LT(red.Cy(), blue.Cy() - 4) << c.dir;
            EXPECT_NEAR(red.Cx(), blue.Cx(), 1.5) << c.dir;
        }
    }
}

}  // namespace
}  // namespace carextlayertest
