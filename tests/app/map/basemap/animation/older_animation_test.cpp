// The controller's older map-status animation against a recording controller
// on a frozen clock.
#include <gtest/gtest.h>

#include <vector>

#include "animation_test_map.h"
#include "app/map/basemap/animation/CAnimation.h"
#include "vi/vos/VTime.h"

namespace anim_olderanimation {

using _tavmo_framework::CAnimation;

namespace {

// Records the statuses it is handed and answers wide limits.
class OlderAnimationMap final : public BareMapbase {
public:
    int Update(unsigned int msg, unsigned int a1, int a2) override {
        updates.push_back({msg, a1, a2});
        return 0;
    }
    void SetMapStatus(CMapStatus& s, int animation, unsigned int time, int) override {
        handed.push_back({s.centerX, animation, time});
    }
    MapStatusLimits GetMapStatusLimits() override { return limits; }
    struct Handed {
        double cx;
        int animation;
        unsigned int time;
    };
    std::vector<AnimationTestMap::Rec> updates;
    std::vector<Handed> handed;
    MapStatusLimits limits = MapStatusLimits::Defaults();
};

class OlderAnimation : public ::testing::Test {
protected:
    void SetUp() override {
        CVTestClock::Freeze();
        anim.InitAnimation(&map);
        from.centerX = 1.0e7;
        from.centerY = 4.0e6;
        from.level = 18.0f;
        from.overlooking = -30.0f;
        from.screenRect = CVRect(0, 0, 256, 256);
        to = from;
        to.centerX += 1000;
        to.overlooking = 0.0f;
    }
    void TearDown() override { CVTestClock::Reset(); }

    OlderAnimationMap map;
    CAnimation anim;
    CMapStatus from, to;
};

TEST_F(OlderAnimation, CentreEasesOutAndTiltAcceleratesThenBrakes) {
    anim.StartAnimation(from, to, 1000);
    ASSERT_EQ(1, anim.IsRunning());
    ASSERT_FALSE(map.updates.empty());
    EXPECT_EQ(101u, map.updates.back().a1);
    struct Step {
        int at;
        double dx;
        float tilt;
    };
    // Centre: 1 - (1 - t)^3; tilt: a1 x^2 / 2 up to the middle.
    const Step steps[] = {{250, 578.125, -30.0f + 3.75f}, {500, 875.0, -15.0f}};
    CMapStatus s = from;
    int elapsed = 0;
    for (const Step& k : steps) {
        CVTestClock::Advance(k.at - elapsed);
        elapsed = k.at;
        anim.Run(s);
        EXPECT_NEAR(from.centerX + k.dx, s.centerX, 1e-6) << k.at;
        EXPECT_NEAR(k.tilt, s.overlooking, 1e-4) << k.at;
        EXPECT_EQ(102u, map.updates.back().a1);
    }
    CVTestClock::Advance(500);
    anim.Run(s);
    EXPECT_DOUBLE_EQ(to.centerX, s.centerX);
    EXPECT_FLOAT_EQ(0.0f, s.overlooking);
    EXPECT_EQ(0, anim.IsRunning());
    EXPECT_EQ(100u, map.updates.back().a1);
    EXPECT_EQ(0, map.updates.back().a2);
}

TEST_F(OlderAnimation, ACentreBeyondTheLimitsStopsIt) {
    map.limits.maxCoorx = static_cast<int>(from.centerX + 100);
    anim.StartAnimation(from, to, 1000);
    CMapStatus s = from;
    CVTestClock::Advance(250);
    anim.Run(s);
    EXPECT_EQ(0, anim.IsRunning());
    EXPECT_EQ(100u, map.updates.back().a1);
}

TEST_F(OlderAnimation, ZeroTimeHandsTheStatusOverAndAnIdleStopChangesNothing) {
    anim.StartAnimation(from, to, 0);
    EXPECT_EQ(0, anim.IsRunning());
    ASSERT_EQ(1u, map.handed.size());
    EXPECT_DOUBLE_EQ(to.centerX, map.handed[0].cx);
    EXPECT_EQ(0, map.handed[0].animation);
    EXPECT_EQ(300u, map.handed[0].time);

    CAnimation idle;
    idle.StopAnimation();
    CMapStatus s = from;
    idle.Run(s);
    EXPECT_EQ(0, idle.IsRunning());
    EXPECT_DOUBLE_EQ(from.centerX, s.centerX);
}

TEST_F(OlderAnimation, AFlingPansTheWayOfTheDragAndSettles) {
    _VDPoint a{100, 100}, b{140, 100};
    anim.StartAnimation(from, a, b, 1000, 500, static_cast<EMAPCONTROLMODE>(1));
    ASSERT_EQ(1, anim.IsRunning());
    CMapStatus s = from;
    double last = s.centerX;
    for (int i = 0; i < 40; ++i) {
        CVTestClock::Advance(16);
        anim.Run(s);
        EXPECT_LE(s.centerX, last) << "dragged right, the centre goes west";
        last = s.centerX;
    }
    EXPECT_EQ(0, anim.IsRunning());
    // 1000 px/s for 500 ms at level 18, half of it travelled.
    EXPECT_NEAR(from.centerX - 250.0, s.centerX, 1e-6);
}

}  // namespace

}  // namespace anim_olderanimation
