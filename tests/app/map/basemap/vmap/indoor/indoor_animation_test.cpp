// The indoor animations and their manager on a frozen clock: raise heights,
// floor-switch lift and fade, throw offsets and its extra steps, frame
// references; the manager's start rules, the info-bar layer hidden while a
// throw runs and shown again, and the re-centre after a switch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bar_recorder.h"
#include "app/map/basemap/vmap/indoor/IndoorAnimation.h"
#include "app/map/basemap/vmap/indoor/IndoorAnimationMgr.h"
#include "support/mapfakes/bare_mapbase.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVTestClock;

namespace indooranim {

class FrozenClock {
public:
    FrozenClock() { CVTestClock::Freeze(); }
    ~FrozenClock() { CVTestClock::Reset(); }
    void Advance(long long ms) { CVTestClock::Advance(ms); }
};

using indoortest::BarRecorder;

struct SetCall {
    CMapStatus status;
    int animated;
    unsigned ms;
};

// Screen to map: x -> 2x, y -> -3y.
class MapRecorder : public BareMapbase {
public:
    unsigned long GetLayerIDByTag(CVString const& tag) override {
        if (bar && tag == CVString("barlayer")) return reinterpret_cast<unsigned long>(static_cast<CBaseLayer*>(bar));
        return static_cast<unsigned long>(-1);
    }
    int ScrPtToGeoPoint(CVPoint p, _VDPoint& out) override {
        out.x = 2.0 * p.x;
        out.y = -3.0 * p.y;
        return 1;
    }
    MapStatusLimits GetMapStatusLimits() override { return MapStatusLimits::Defaults(); }
    void SetMapStatus(CMapStatus& s, int animated, unsigned int ms, int) override {
        sets.push_back({s, animated, ms});
    }
    int IsRunning() override { return running; }
    float GetDpiScale() const override { return dpi; }
    BarRecorder* bar = nullptr;
    std::vector<SetCall> sets;
    int running = 0;
    float dpi = 1.0f;
};

CMapStatus StatusAt(float level, float overlook, int w = 1024, int h = 768) {
    CMapStatus s;
    s.level = level;
    s.overlooking = overlook;
    s.centerX = 1000000.0;
    s.centerY = 2000000.0;
    s.screenRect = CVRect(0, 0, w, h);
    return s;
}

// A container of one floor of a building with its highest floor number.
struct Tile {
    explicit Tile(short maxFloor) { c.m_sMaxFloor = maxFloor; }
    GridDrawLayerMan c;
};

// ---- animations ----

TEST(IndoorAnimations, RaiseRunsTheStackUpAndEndsFullyRaised) {
    FrozenClock clock;
    for (short top : {short(5), short(1)}) {
        SCOPED_TRACE(top);
        Tile t(top);
        CIndoorAnimationFrame given;
        given.Add(&t.c);
        CRaiseIndoorAnimation raise;
        raise.SetFrame(raise.frame, &given);
        EXPECT_EQ(t.c.GetRef(), 1);
        raise.SetTopFloorNum();
        ASSERT_EQ(raise.topFloorNo, top);
        raise.SetAnimationAttributes(nullptr, 0.3f, 0.1f, 700);
        const float end = top * 6.0f;
        ASSERT_EQ(raise.RunNextStep(), 0);
        EXPECT_NEAR(raise.totalHeight, end * 0.1f, 1e-4);
        for (int ms = 10; ms <= 700; ms += 10) {
            clock.Advance(10);
            ASSERT_EQ(raise.RunNextStep(), 0) << ms;
            EXPECT_GE(raise.raisedFloors, 1) << ms;
            EXPECT_LE(raise.raisedFloors, top + 1) << ms;
            if (raise.totalHeight >= 0.0f) {
                EXPECT_GE(raise.heightInTopFloor, 0.0f);
                EXPECT_LT(raise.heightInTopFloor, 6.0f);
                EXPECT_NEAR(raise.heightInTopFloor, std::fmod(raise.totalHeight, 6.0f), 1e-4);
            }
        }
        EXPECT_NEAR(raise.totalHeight, end, 1e-3);
        clock.Advance(1);
        EXPECT_EQ(raise.RunNextStep(), 1);
        EXPECT_EQ(raise.raisedFloors, top);
        EXPECT_FLOAT_EQ(raise.heightInTopFloor, 6.0f);
        EXPECT_FLOAT_EQ(raise.totalHeight, end);
        EXPECT_FLOAT_EQ(raise.valueC, 0.1f);
        EXPECT_EQ(raise.RunNextStep(), -1);
        raise.ClearFrame(raise.frame);
        EXPECT_EQ(t.c.GetRef(), 0);
    }
}

TEST(IndoorAnimations, SwitchLiftsAndFadesTheMovingFloor) {
    struct Case {
        short from, to;
        float lift0, liftEnd, fade0, fadeEnd;
        int motion;
    };
    const Case cases[] = {
        {3, 1, 12.0f, 97.0f, 1.0f, 0.0f, kMotionSwitchDown},
        {1, 3, 97.0f, 12.0f, 0.0f, 1.0f, kMotionSwitchUp},
        {0, -1, -6.0f, 79.0f, 1.0f, 0.0f, kMotionSwitchDown},
        {2, 2, 0.0f, 0.0f, 0.0f, 0.0f, kMotionNone},
    };
    FrozenClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        CSwitchFloorIndoorAnimation sw;
        sw.oldFloorNo = c.from;
        sw.newFloorNo = c.to;
        sw.SetAnimationAttributes(nullptr, 19.0f, 0.0f, 1.0f, kMotionNone, 250);
        ASSERT_EQ(sw.RunNextStep(), 0);
        EXPECT_NEAR(sw.lift, c.lift0, 1e-4);
        EXPECT_NEAR(sw.fade, c.fade0, 1e-6);
        EXPECT_EQ(sw.motionType, c.motion);
        clock.Advance(125);
        ASSERT_EQ(sw.RunNextStep(), 0);
        EXPECT_NEAR(sw.lift, 0.5f * (c.lift0 + c.liftEnd), 1e-3);
        clock.Advance(125);
        EXPECT_EQ(sw.RunNextStep(), 1);
        EXPECT_NEAR(sw.lift, c.liftEnd, 1e-3);
        EXPECT_NEAR(sw.fade, c.fadeEnd, 1e-6);
        EXPECT_EQ(sw.motionType, kMotionNone);
        EXPECT_EQ(sw.RunNextStep(), -1);
    }
}

TEST(IndoorAnimations, ThrowOffsetsStayBounded) {
    struct Case {
        int w, h;
        float dpi;
        bool anyX;
    };
    const Case cases[] = {{1024, 768, 1.0f, false}, {1570, 1000, 2.0f, false}, {768, 1024, 1.5f, true},
                          {0, 768, 1.0f, false},    {1024, 0, 1.0f, false},    {-5, 768, 1.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        MapRecorder map;
        map.dpi = c.dpi;
        CThrow2FaceAnimation th;
        CMapStatus s = StatusAt(18.0f, -10.0f, c.w, c.h);
        CMapStatus e = s;
        th.SetAnimationAttributes(&map, s, e, 1200);
        EXPECT_TRUE(std::isfinite(th.maxOffsetX) && std::isfinite(th.maxOffsetY));
        const float cap = c.w > 0 ? 0.2f * c.w * c.dpi + 1e-3f : 0.0f;
        EXPECT_LE(std::fabs(th.maxOffsetY), cap);
        EXPECT_LE(std::fabs(th.maxOffsetX), cap);
        if (c.w <= 0 || c.h <= 0) {
            EXPECT_EQ(th.maxOffsetY, 0.0f);
        }
        EXPECT_EQ(th.maxOffsetX != 0.0f, c.anyX);
    }
    // Below the bound the offset is the tangent rule itself.
    MapRecorder map;
    CThrow2FaceAnimation th;
    CMapStatus s = StatusAt(18.0f, -10.0f, 600, 1000);
    th.SetAnimationAttributes(&map, s, s, 1200);
    const double d = std::tan(600.0f / 1000.0f) * -0.2 * 600;
    EXPECT_NEAR(th.maxOffsetY, d, 1e-3);
    EXPECT_NEAR(th.maxOffsetX, d * 0.8, 1e-3);
}

TEST(IndoorAnimations, ThrowPastItsTimeTakesTwoStepsPerDegreeAndEndsExactly) {
    FrozenClock clock;
    MapRecorder map;
    CThrow2FaceAnimation th;
    CMapStatus s = StatusAt(18.2f, -15.0f);
    CMapStatus e = s;
    e.level = 19.0f;
    e.overlooking = -25.0f;
    th.SetAnimationAttributes(&map, s, e, 1200);
    EXPECT_EQ(th.RunNextStep(), 0);  // elapsed 0: nothing moves
    EXPECT_FLOAT_EQ(th.currentStatus.overlooking, -15.0f);
    clock.Advance(1300);
    int steps = 0;
    while (th.progress < 1.0f && steps < 100) {
        ASSERT_EQ(th.RunNextStep(), 0);
        ++steps;
    }
    EXPECT_LE(steps, 20);
    EXPECT_GE(steps, 19);
    EXPECT_FLOAT_EQ(th.progress, 1.0f);
    EXPECT_EQ(CMapStatus::IsEqualMapBound(th.currentStatus, e), 1);
    EXPECT_EQ(th.IsRunning(), 1);  // the manager ends it
}

TEST(IndoorAnimations, IdleAndStoppedAnimationsIgnoreSteps) {
    CRaiseIndoorAnimation raise;
    CSwitchFloorIndoorAnimation sw;
    CThrow2FaceAnimation th;
    CIndoorAnimation* all[] = {&raise, &sw, &th};
    for (CIndoorAnimation* a : all) {
        EXPECT_EQ(a->RunNextStep(), -1);
        a->state = 0;
        a->StopAnimation();
        EXPECT_EQ(a->state, 2);
        EXPECT_EQ(a->RunNextStep(), -1);
    }
}

TEST(IndoorAnimations, FramesHoldAndDropReferences) {
    Tile a(3), b(3);
    CIndoorAnimationFrame one, two;
    one.Add(&a.c);
    two.Add(&b.c);
    two.Add(&a.c);
    {
        CSwitchFloorIndoorAnimation sw;
        sw.SetFrame(sw.newFrame, &one);
        sw.SetFrame(sw.oldFrame, &two);
        EXPECT_EQ(a.c.GetRef(), 2);
        EXPECT_EQ(b.c.GetRef(), 1);
        sw.SwapFrames(sw.oldFrame, sw.newFrame);
        EXPECT_EQ(sw.newFrame->GetSize(), 2);
        EXPECT_EQ(sw.oldFrame->GetSize(), 1);
        sw.ClearFrame(sw.oldFrame);
        EXPECT_EQ(a.c.GetRef(), 1);
    }
    EXPECT_EQ(a.c.GetRef(), 0);
    EXPECT_EQ(b.c.GetRef(), 0);
}

// ---- manager ----

struct ManagerRig {
    ManagerRig() {
        map.bar = &bar;
        mgr.SetMapControl(&map);
        mgr.AddAnimation(&raise);
        mgr.AddAnimation(&sw);
        mgr.AddAnimation(&th);
        frame.Add(&tile.c);
    }
    ~ManagerRig() { sw.ClearFrame(sw.oldFrame); }
    // One pass as the layer drives it.
    void Pass(CMapStatus& s, bool withFrame = true) {
        CIndoorAnimationFrame* f = &frame;
        if (withFrame) mgr.AssignFrame2Animations(f, s);
        if (mgr.animationStarted) mgr.RunNextStep(s);
        mgr.SetAnimationsFinalStatus(nullptr, s);
    }
    FrozenClock clock;
    BarRecorder bar;
    MapRecorder map;
    Tile tile{3};
    CIndoorAnimationFrame frame;
    CRaiseIndoorAnimation raise;
    CSwitchFloorIndoorAnimation sw;
    CThrow2FaceAnimation th;
    CIndoorAnimationMgr mgr;
};

TEST(IndoorAnimationManager, ThrowStartsOnlyBelowNineteenAndHidesTheBarLayer) {
    ManagerRig rig;
    CMapStatus high = StatusAt(19.2f, -10.0f);
    rig.mgr.throwRequest = 1;
    rig.Pass(high);
    EXPECT_EQ(rig.th.IsRunning(), 0);
    EXPECT_EQ(rig.mgr.throwRequest, 0);
    EXPECT_TRUE(rig.bar.shows.empty());

    CMapStatus s = StatusAt(18.9f, -10.0f);
    rig.mgr.throwRequest = 1;
    rig.Pass(s);
    ASSERT_EQ(rig.th.IsRunning(), 1);
    EXPECT_EQ(rig.bar.shows, std::vector<int>{0});
    EXPECT_EQ(rig.mgr.barLayerShown, 0);
    EXPECT_FLOAT_EQ(rig.th.endStatus.level, 19.0f);
    EXPECT_FLOAT_EQ(rig.th.endStatus.overlooking, -25.0f);
    EXPECT_EQ(rig.th.duration, 1200u);
    for (int i = 0; i < 200 && rig.th.IsRunning(); ++i) {
        rig.clock.Advance(50);
        rig.Pass(rig.th.currentStatus, false);
    }
    EXPECT_EQ(rig.th.IsRunning(), 0);
    EXPECT_EQ(rig.bar.shows, (std::vector<int>{0, 1}));
    EXPECT_EQ(rig.mgr.barLayerShown, 1);
}

TEST(IndoorAnimationManager, StoppingAThrowShowsTheBarLayer) {
    ManagerRig rig;
    CMapStatus s = StatusAt(18.6f, -10.0f);
    rig.mgr.throwRequest = 1;
    rig.Pass(s);
    ASSERT_EQ(rig.th.IsRunning(), 1);
    rig.mgr.StopThrow();
    EXPECT_EQ(rig.th.IsRunning(), 0);
    EXPECT_EQ(rig.bar.shows, (std::vector<int>{0, 1}));
    rig.mgr.StopThrow();  // nothing hidden: no second Show
    EXPECT_EQ(rig.bar.shows.size(), 2u);
}

TEST(IndoorAnimationManager, SwitchStartsOnALaterFloorChangeOfTheSameBuilding) {
    ManagerRig rig;
    CMapStatus s = StatusAt(20.0f, -10.0f);
    rig.mgr.focusBid = CVString("B");
    rig.mgr.focusFloorNo = 1;
    rig.Pass(s);
    EXPECT_EQ(rig.sw.IsRunning(), 0);
    EXPECT_EQ(rig.sw.newFloorNo, 1);
    EXPECT_EQ(rig.mgr.switchBid, CVString("B"));
    rig.mgr.focusFloorNo = 1;
    rig.Pass(s);
    EXPECT_EQ(rig.sw.IsRunning(), 0);
    rig.mgr.focusFloorNo = 3;
    rig.Pass(s);
    ASSERT_EQ(rig.sw.IsRunning(), 1);
    EXPECT_EQ(rig.sw.duration, 250u);
    EXPECT_EQ(rig.sw.oldFloorNo, 1);
    EXPECT_EQ(rig.sw.newFloorNo, 3);
    EXPECT_EQ(rig.tile.c.GetRef(), 2);  // old and new frame
    // Another building: only recorded.
    rig.clock.Advance(300);
    rig.Pass(s, false);
    rig.mgr.focusBid = CVString("C");
    rig.mgr.focusFloorNo = 2;
    rig.Pass(s);
    EXPECT_EQ(rig.sw.IsRunning(), 0);
}

TEST(IndoorAnimationManager, RaiseRequestsAtEighteen) {
    struct Case {
        short top;
        bool runs;
    };
    for (const Case& c : {Case{0, false}, Case{4, true}}) {
        SCOPED_TRACE(c.top);
        ManagerRig rig;
        rig.tile.c.m_sMaxFloor = c.top;
        CMapStatus s = StatusAt(18.0f, -40.0f);
        rig.mgr.focusBid = CVString("B");
        rig.mgr.raiseRequest = 1;
        CIndoorAnimationFrame* f = &rig.frame;
        rig.mgr.AssignFrame2Animations(f, s);
        EXPECT_EQ(rig.mgr.raiseRequest, 0);
        EXPECT_EQ(rig.mgr.raiseActive, 1);
        EXPECT_EQ(rig.raise.IsRunning(), c.runs ? 1 : 0);
        if (!c.runs) {
            EXPECT_EQ(rig.raise.raisedFloors, 0);
        }
        EXPECT_EQ(rig.mgr.raiseBid, CVString("B"));
        rig.mgr.SetAnimationsFinalStatus(nullptr, s);
        EXPECT_EQ(rig.mgr.raiseActive, c.runs ? 1 : 0);
    }
}

TEST(IndoorAnimationManager, RecentresAfterASwitchOnASteepView) {
    struct Case {
        float overlook;
        short from, to;
        const char* bid;
        int running;
        double dy;  // expected centre move, 0: none
    };
    const Case cases[] = {
        {-45.0f, 1, 3, "", 0, 36.0},   // upwards: the point 12 px below
        {-45.0f, 3, 1, "", 0, -36.0},  // downwards: 12 px above
        {-30.0f, 1, 3, "", 0, 0.0},    // flat enough
        {-45.0f, 1, 3, "B", 0, 0.0},   // the building would leave the centre
        {-45.0f, 1, 3, "", 1, 0.0},    // the map already animates
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlook);
        ManagerRig rig;
        rig.map.running = c.running;
        rig.sw.oldFloorNo = c.from;
        rig.sw.newFloorNo = c.to;
        rig.sw.recenterDistance = 12.0f;
        rig.mgr.switchBid = CVString(c.bid);
        CMapStatus s = StatusAt(20.0f, c.overlook);
        rig.mgr.SetAnimationsFinalStatus(nullptr, s);
        if (c.dy == 0.0) {
            EXPECT_TRUE(rig.map.sets.empty());
        } else {
            ASSERT_EQ(rig.map.sets.size(), 1u);
            EXPECT_EQ(rig.map.sets[0].animated, 1);
            EXPECT_EQ(rig.map.sets[0].ms, 400u);
            EXPECT_NEAR(rig.map.sets[0].status.centerX, s.centerX, 1e-9);
            EXPECT_NEAR(rig.map.sets[0].status.centerY, s.centerY + c.dy, 1e-6);
        }
        EXPECT_FLOAT_EQ(rig.sw.recenterDistance, c.overlook == -30.0f ? 12.0f : 0.0f);
    }
}

TEST(IndoorAnimationManager, RunNextStepWithoutAnimationsKeepsTheFlag) {
    CIndoorAnimationMgr mgr;
    CMapStatus s;
    mgr.animationStarted = 1;
    EXPECT_EQ(mgr.RunNextStep(s), 0);
    EXPECT_EQ(mgr.animationStarted, 1);
}

}  // namespace indooranim
