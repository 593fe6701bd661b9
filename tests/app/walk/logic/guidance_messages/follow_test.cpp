#include <gtest/gtest.h>

#include <cstring>

#include "app/walk/logic/guidance_control/logic_fixture.h"
#include "support/walkroute/serpentine.h"
#include "vi/vos/VTime.h"

using namespace walk_navi;
using namespace walklogictest;
using _tavmo_vi::CVTestClock;

namespace {

// Guidance not browsing, a route matched once, the clock frozen at the start.
class WalkGuidanceFollow : public LogicTest {
protected:
    void SetUp() override {
        LogicTest::SetUp();
        CVTestClock::Freeze();
        engine.reset(new CNaviEngineControlPeer(Engine()));
        control.reset(new CNaviGuidanceControlPeer(guidance));
        serpentine.reset(new walkroute::Serpentine(1));
        serpentine->route->SetOnceMatchOnRouteFlag(0x4321abcd);
        engine->SetRoute(serpentine->route);
        ASSERT_EQ(Ctl()->OnceMatchOnRoute(), 1);
        Ctl()->SetBrowseStatus(0);
        // Not browsing (1, or 3 while guidance is paused).
        ASSERT_TRUE(Ctl()->GetNaviSysStatus() == 1 || Ctl()->GetNaviSysStatus() == 3);
        control->SetGuideStartTime(static_cast<long long>(V_time(nullptr)));
        NL_Guidance_GetCurCorrectDirection(guidance, direction);
        map->Take();
    }
    void TearDown() override {
        engine->SetRoute(nullptr);
        engine.reset();
        control.reset();
        serpentine.reset();
        CVTestClock::Reset();
        LogicTest::TearDown();
    }
    CNaviGuidanceControl* Ctl() { return static_cast<CNaviGuidanceControl*>(guidance); }
    void MapAt(int rotation, int overlooking) {
        CMapStatus s = map->Status();
        s.rotation = static_cast<float>(rotation);
        s.overlooking = static_cast<float>(overlooking);
        map->SetStatus(s);
        map->Take();
    }
    void Follow() { _tavmo_vi::vi_map::CVMsg::SendMessage(kMsgWalkSelf, 3, 0, guidance); }
    int StatusSets() { return static_cast<int>(Only(map->Take(), {"SetMapStatus"}).size()); }

    std::unique_ptr<CNaviEngineControlPeer> engine;
    std::unique_ptr<CNaviGuidanceControlPeer> control;
    std::unique_ptr<walkroute::Serpentine> serpentine;
    int direction = 0;
};

}  // namespace

TEST_F(WalkGuidanceFollow, NoRotationOrTiltInTheFirstFourSeconds) {
    MapAt(direction + 30, 0);
    Follow();
    EXPECT_EQ(StatusSets(), 0);
    CVTestClock::Advance(4000);
    Follow();
    EXPECT_EQ(StatusSets(), 0) << "exactly 4 s";
    CVTestClock::Advance(1000);
    Follow();
    EXPECT_GT(StatusSets(), 0);
}

TEST_F(WalkGuidanceFollow, TwoDegreesOffTiltsThreeDegreesOffRotates) {
    CVTestClock::Advance(5000);
    MapAt(direction + 2, 0);
    Follow();
    CMapStatus s = map->Status();
    EXPECT_FLOAT_EQ(s.overlooking, -50.0f);
    EXPECT_FLOAT_EQ(s.rotation, static_cast<float>(direction + 2)) << "not rotated";
    // Already at the normal overlooking: nothing to do.
    MapAt(direction - 2, -50);
    Follow();
    EXPECT_EQ(StatusSets(), 0);
    MapAt(direction + 3, -50);
    Follow();
    s = map->Status();
    EXPECT_FLOAT_EQ(s.rotation, static_cast<float>((direction + 360) % 360));
    EXPECT_FLOAT_EQ(s.overlooking, -50.0f);
}

TEST_F(WalkGuidanceFollow, BrowsingMapIsNotLocatedNorTurned) {
    CVTestClock::Advance(5000);
    control->SetCarPos({1294500000.0, 484600000.0});
    MapAt(direction + 30, 0);
    Ctl()->SetBrowseStatus(1);
    ASSERT_EQ(NL_Guidance_IsBrowseStatus(guidance), 1);
    map->Take();
    Follow();
    EXPECT_EQ(StatusSets(), 0);
    Ctl()->SetBrowseStatus(0);
    map->Take();
    Follow();
    EXPECT_GT(StatusSets(), 0) << "located and rotated";
}
