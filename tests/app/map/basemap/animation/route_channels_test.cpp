// Route-growth channels on the test clock: delays, progress, parameter
// lists of unequal length, finished channels and the redraw requests.
#include <gtest/gtest.h>

#include <vector>

#include "animation_test_map.h"
#include "app/map/basemap/animation/RouteAnimation.h"
#include "app/map/basemap/animation/ZMEasingCurve.h"
#include "vi/vos/VTime.h"

namespace anim_routechannels {

using namespace _tavmo_framework;
using _tavmo_vi::CVTestClock;

namespace {

using RedrawMap = AnimationTestMap;

class RouteChannels : public ::testing::Test {
protected:
    void SetUp() override {
        CVTestClock::Reset();
        CVTestClock::Freeze();
    }
    void TearDown() override { CVTestClock::Reset(); }

    static void AddChannel(ParallelAnimation& a, unsigned delay) {
        a.AddDelayTime(delay);
        a.AddDurationTime(1000);
        a.AddStartValue(0.0f);
        a.AddEndValue(1.0f);
        a.AddEasingCurve(ZMEasingCurve::Linear);
    }
    static CVArray<float> Prepared(int n) {
        CVArray<float> v;
        for (int i = 0; i < n; ++i) v.Add(1.0f);
        return v;
    }
};

TEST_F(RouteChannels, DelayedChannelHoldsProgressAtZero) {
    RedrawMap map;
    RouteAnimationManager manager;
    ParallelAnimation& a = manager.GetAnimation();
    a.Init(&map);
    AddChannel(a, 0);
    AddChannel(a, 500);
    a.StartAnimation();
    ASSERT_TRUE(manager.IsRunning());
    for (int t = 100; t <= 400; t += 100) {
        CVTestClock::Advance(100);
        CVArray<float> v = Prepared(2);
        ASSERT_TRUE(a.UpdateAnimation(v));
        EXPECT_NEAR(t / 1000.0f, v[0], 1e-3f) << t;
        EXPECT_EQ(0.0f, v[1]) << "still waiting at " << t;
        EXPECT_EQ(0.0f, a.GetCurrentProgress());
    }
    CVTestClock::Advance(400);  // 800: the second is 300 ms in
    CVArray<float> v = Prepared(2);
    ASSERT_TRUE(a.UpdateAnimation(v));
    EXPECT_NEAR(0.8f, v[0], 1e-3f);
    EXPECT_NEAR(0.3f, v[1], 1e-3f);
    EXPECT_NEAR(0.3f, a.GetCurrentProgress(), 1e-3f);
    for (const auto& u : map.updates) {
        EXPECT_EQ(39u, u.msg);
        EXPECT_EQ(102u, u.a1);
        EXPECT_EQ(0, u.a2);
    }
    EXPECT_EQ(5u, map.updates.size()) << "one redraw request per running step";

    // Past both ends: nothing runs, the caller's values stay.
    CVTestClock::Advance(1000);
    v = Prepared(2);
    a.UpdateAnimation(v);
    CVTestClock::Advance(100);
    v = Prepared(2);
    EXPECT_FALSE(a.UpdateAnimation(v));
    EXPECT_FALSE(manager.IsRunning());
    EXPECT_EQ(1.0f, v[0]);
    EXPECT_EQ(1.0f, v[1]);
    EXPECT_EQ(0.0f, a.GetCurrentProgress());
}

TEST_F(RouteChannels, UnequalListsWaitForACompleteSet) {
    ParallelAnimation a;
    AddChannel(a, 0);
    a.AddDelayTime(100);  // one delay too many
    a.StartAnimation();
    EXPECT_FALSE(a.IsRunning());
    // Completing the second channel starts both.
    a.AddDurationTime(1000);
    a.AddStartValue(0.0f);
    a.AddEndValue(1.0f);
    a.AddEasingCurve(ZMEasingCurve::Linear);
    a.StartAnimation();
    EXPECT_TRUE(a.IsRunning());
    CVTestClock::Advance(200);
    CVArray<float> wrong = Prepared(3);
    EXPECT_FALSE(a.UpdateAnimation(wrong)) << "another number of values";
    EXPECT_EQ(1.0f, wrong[0]);
    CVArray<float> v = Prepared(2);
    EXPECT_TRUE(a.UpdateAnimation(v)) << "no controller bound: no request, still a step";
    EXPECT_NEAR(0.2f, v[0], 1e-3f);
    EXPECT_NEAR(0.1f, v[1], 1e-3f);
    a.StopAnimation();
    EXPECT_FALSE(a.IsRunning());
}

TEST_F(RouteChannels, ManagerFlags) {
    RouteAnimationManager m;
    EXPECT_EQ(0, m.IsNeedAnimate());
    EXPECT_FALSE(m.IsEnableTrack());
    EXPECT_FALSE(m.IsAnimationEnd());
    m.SetNeedAnimate(1);
    m.EnableTrack(true);
    m.SetAnimationEnd(true);
    EXPECT_EQ(1, m.IsNeedAnimate());
    EXPECT_TRUE(m.IsEnableTrack());
    EXPECT_TRUE(m.IsAnimationEnd());
    EXPECT_FALSE(m.IsRunning());
}

}  // namespace

}  // namespace anim_routechannels
