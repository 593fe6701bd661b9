#include <gtest/gtest.h>

#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/logic/guidance_control/logic_fixture.h"
#include "vi/vos/VTime.h"

using namespace walk_navi;
using namespace walklogictest;
using _tavmo_vi::CVTestClock;

namespace {

_NLG_GPS_Data Fix(double x, double y, float drift = 0.0f) {
    _NLG_GPS_Data f{};
    f.longitude = x;
    f.latitude = y;
    f.speed = 1.2f;
    f.direction = 45.0f;
    f.accuracy = 5.0f;
    f.altitude = 30.0f;
    f.driftProbability = drift;
    f.extraValue1 = 17;
    f.extraValue2 = 18;
    f.locationType = 1;
    std::strcpy(f.building, "B1");
    std::strcpy(f.floor, "F1");
    return f;
}

constexpr _NE_CoordsType_Enum kGcj = static_cast<_NE_CoordsType_Enum>(7);
// About 10 m apart in the planar metric (1e-5 degrees per metre).
constexpr double kX = 116.40, kY = 39.90, kStep = 0.0001;

class WalkGuidanceFix : public LogicTest {
protected:
    void SetUp() override {
        LogicTest::SetUp();
        CVTestClock::Freeze();
        engine.reset(new CNaviEngineControlPeer(Engine()));
        control.reset(new CNaviGuidanceControlPeer(guidance));
    }
    void TearDown() override {
        engine.reset();
        control.reset();
        CVTestClock::Reset();
        LogicTest::TearDown();
    }
    static void Seconds(int s) { CVTestClock::Advance(1000LL * s); }
    int Gps(const _NLG_GPS_Data& f, _NE_CoordsType_Enum t = kGcj) {
        return NL_Guidance_TriggerGPSDataChange(guidance, f, t);
    }
    int Pdr(const _NLG_GPS_Data& f) { return NL_Guidance_TriggerPDRDataChange(guidance, f, kGcj); }
    _NE_GPS_Pos_t Taken() { return engine->SourceFix(); }
    // A fresh GPS fix at A with a fresh PDR fix one step east: state 0.
    void FreshStart() {
        Seconds(40);
        ASSERT_EQ(Gps(Fix(kX, kY)), 0);
        ASSERT_EQ(Pdr(Fix(kX + kStep, kY)), 0);
        ASSERT_EQ(control->PdrUsing(), 0);
    }
    CNaviGuidanceControl* Ctl() { return static_cast<CNaviGuidanceControl*>(guidance); }

    std::unique_ptr<CNaviEngineControlPeer> engine;
    std::unique_ptr<CNaviGuidanceControlPeer> control;
};

}  // namespace

TEST_F(WalkGuidanceFix, FixesReachTheEngineInGcj02) {
    double gx, gy;
    ASSERT_EQ(coordtrans("wgs84ll", "gcj02ll", 116.3975, 39.9087, gx, gy), 1);
    ASSERT_EQ(Gps(Fix(116.3975, 39.9087), NE_Coords_WGS84), 0);
    _NE_GPS_Pos_t got = Taken();
    EXPECT_DOUBLE_EQ(got.pos.x, gx);
    EXPECT_DOUBLE_EQ(got.pos.y, gy);
    EXPECT_NE(got.pos.x, 116.3975);
    EXPECT_FLOAT_EQ(got.speed, 1.2f);
    EXPECT_FLOAT_EQ(got.course, 45.0f);
    EXPECT_FLOAT_EQ(got.fourth, 30.0f);
    EXPECT_EQ(got.sourceWords[0], 17);
    EXPECT_EQ(got.sourceKind, 1);
    EXPECT_STREQ(got.building, "B1");
    // No PDR fix yet: the second position is (0, 0).
    EXPECT_EQ(got.substitutePos.x, 0.0);
    struct Case {
        double x, y;
        _NE_CoordsType_Enum type;
    } unchanged[] = {{7.4246, 43.7311, NE_Coords_WGS84}, {116.3975, 39.9087, kGcj}};
    for (const Case& c : unchanged) {
        ASSERT_EQ(Gps(Fix(c.x, c.y), c.type), 0);
        EXPECT_EQ(Taken().pos.x, c.x);
        EXPECT_EQ(Taken().pos.y, c.y);
    }
    // With PDR mode off the newest PDR fix is the second position.
    NL_Guidance_SetPDRModeStatus(guidance, 1);
    ASSERT_EQ(Pdr(Fix(kX + kStep, kY)), 0);
    NL_Guidance_SetPDRModeStatus(guidance, 0);
    EXPECT_EQ(Pdr(Fix(1.0, 1.0)), 0) << "ignored while PDR mode is off";
    ASSERT_EQ(Gps(Fix(kX, kY)), 0);
    EXPECT_EQ(Taken().substitutePos.x, kX + kStep);
    EXPECT_EQ(Taken().sourceKind, 1);
}

TEST_F(WalkGuidanceFix, DriftDecisionByProbabilityModeAndSpeed) {
    NL_Guidance_SetPDRModeStatus(guidance, 1);
    struct Case {
        float drift;
        int mode;
        int seconds;  // between the two GPS fixes
        int held;
    } cases[] = {
        {0.5f, 1, 1, 1},   // 20 m in a second: faster than 8 m/s
        {0.5f, 1, 0, 0},   // same second: speed -1
        {0.75f, 1, 0, 1},  // drifting: no speed test
        {0.75f, 0, 0, 0},  // stored as 0: the speed test again
    };
    for (const Case& c : cases) {
        NL_Guidance_SetGPSDriftModeStatus(guidance, c.mode);
        FreshStart();
        Seconds(c.seconds);
        ASSERT_EQ(Gps(Fix(kX + 2 * kStep, kY, c.drift)), 0);
        EXPECT_EQ(control->PdrUsing(), c.held ? 2 : 0) << c.drift << " " << c.mode << " " << c.seconds;
        EXPECT_EQ(Taken().pos.x, c.held ? kX : kX + 2 * kStep) << c.drift << " " << c.mode;
        if (!c.held) {
            EXPECT_EQ(Taken().sourceWeight, c.mode == 1 ? c.drift : 0.0f);
        }
    }
    // A PDR fix three seconds old holds nothing back.
    NL_Guidance_SetGPSDriftModeStatus(guidance, 1);
    FreshStart();
    Seconds(3);
    ASSERT_EQ(Gps(Fix(kX + 2 * kStep, kY, 0.75f)), 0);
    EXPECT_EQ(control->PdrUsing(), 0);
    EXPECT_EQ(Taken().pos.x, kX + 2 * kStep);
}

TEST_F(WalkGuidanceFix, PdrFixesCarryTypeNineAndTheirSecondPosition) {
    NL_Guidance_SetPDRModeStatus(guidance, 1);
    NL_Guidance_SetGPSDriftModeStatus(guidance, 1);
    FreshStart();
    ASSERT_EQ(Gps(Fix(kX + 2 * kStep, kY, 0.75f)), 0);
    ASSERT_EQ(control->PdrUsing(), 2);
    ASSERT_EQ(Pdr(Fix(kX + 3 * kStep, kY)), 0);
    _NE_GPS_Pos_t got = Taken();
    EXPECT_EQ(got.pos.x, kX + 3 * kStep);
    EXPECT_EQ(got.sourceKind, kLocationTypePdr);
    EXPECT_EQ(got.substitutePos.x, kX + 2 * kStep) << "the current GPS fix";

    // GPS lost: more than three seconds without a fix, PDR close to the last one.
    FreshStart();
    Seconds(5);
    ASSERT_EQ(Pdr(Fix(kX + kStep, kY)), 0);
    EXPECT_EQ(control->PdrUsing(), 1);
    got = Taken();
    EXPECT_EQ(got.pos.x, kX + kStep);
    EXPECT_EQ(got.sourceKind, kLocationTypePdr);
    EXPECT_EQ(got.substitutePos.x, 0.0);
    EXPECT_EQ(got.substitutePos.y, 0.0);
    // Lost periods end after their time; the next one needs the distance test.
    Seconds(21);
    ASSERT_EQ(Pdr(Fix(kX + kStep, kY)), 0);
    EXPECT_EQ(control->PdrUsing(), 0);
}

TEST_F(WalkGuidanceFix, CornerPeriodEndsIntoTheNextParagraphOrAfterItsTime) {
    NL_Guidance_SetPDRModeStatus(guidance, 1);
    NL_Guidance_SetPDRTurningCornerModeStatus(guidance, 1);
    auto sign = [&](int uid, int paragraph, int remain) {
        _NE_OutMessage_t m;
        std::memset(&m, 0, sizeof(m));
        m.type = NE_OutMessage_SimpleMap;
        m.content.simpleMap.simpleUpdateType = 2;
        m.content.simpleMap.maneuverKind = 5;
        m.content.simpleMap.nDistance2GP = 20;
        m.content.simpleMap.uid = uid;
        m.content.simpleMap.nParagraphLength = paragraph;
        m.content.simpleMap.nRemainDist = remain;
        ASSERT_EQ(engine->Append(m), 1);
        _NE_SimpleMap_MessageContent_t got;
        ASSERT_EQ(NL_Guidance_GetSimpleMap(guidance, got), 0);
    };
    sign(1, 100, 20);
    FreshStart();
    ASSERT_EQ(Gps(Fix(kX, kY)), 0);
    EXPECT_EQ(control->PdrUsing(), 3);
    EXPECT_EQ(NL_Guidance_GetPDRUsingStatusInTurningCorner(guidance), 1);
    // 25 m into the next paragraph: still turning; 31 m: over.
    sign(2, 100, 75);
    ASSERT_EQ(Gps(Fix(kX, kY)), 0);
    EXPECT_EQ(control->PdrUsing(), 3);
    sign(2, 100, 69);
    ASSERT_EQ(Gps(Fix(kX, kY)), 0);
    EXPECT_NE(control->PdrUsing(), 3);

    // At most 180 s, however fresh the PDR fixes.
    sign(3, 100, 20);
    FreshStart();
    ASSERT_EQ(Gps(Fix(kX, kY)), 0);
    ASSERT_EQ(control->PdrUsing(), 3);
    for (int t = 0; t < 90; ++t) {
        Seconds(2);
        ASSERT_EQ(Pdr(Fix(kX + kStep, kY)), 0);
    }
    ASSERT_EQ(Gps(Fix(kX, kY)), 0);
    EXPECT_EQ(control->PdrUsing(), 3) << "180 s";
    Seconds(1);
    ASSERT_EQ(Pdr(Fix(kX + kStep, kY)), 0);
    ASSERT_EQ(Gps(Fix(kX, kY)), 0);
    EXPECT_NE(control->PdrUsing(), 3) << "181 s";
}

TEST_F(WalkGuidanceFix, WalkDirectionJudgementSettles) {
    const long long start = static_cast<long long>(V_time(nullptr));
    control->SetGuideStartTime(start);
    const _NLG_GPS_Data f = Fix(kX, kY);
    EXPECT_EQ(Ctl()->judgeShouldUseGPSCourseAsSensor(f), 0);
    Seconds(2);
    EXPECT_EQ(Ctl()->judgeShouldUseGPSCourseAsSensor(f), 0) << "two seconds after the start";
    Seconds(1);
    EXPECT_EQ(Ctl()->judgeShouldUseGPSCourseAsSensor(f), 0) << "no sensor verification";
    NL_Guidance_TriggerSensorVerification(guidance, 1);
    EXPECT_EQ(Ctl()->judgeShouldUseGPSCourseAsSensor(f), 0) << "too few fixes";
    control->SetWalked(8);
    EXPECT_EQ(Ctl()->judgeShouldUseGPSCourseAsSensor(f), 1) << "8 m walked";
    control->SetWalked(0);
    EXPECT_EQ(Ctl()->judgeShouldUseGPSCourseAsSensor(f), 0);
    Seconds(117);
    EXPECT_EQ(Ctl()->judgeShouldUseGPSCourseAsSensor(f), 1) << "120 s";
}

TEST_F(WalkGuidanceFix, LastLocationInfoFollowsTheFixKind) {
    NE_LastLocation_Info_t info{};
    info.isPDR = 7;
    EXPECT_EQ(NL_Guidance_GetLastLocationRouteInfo(guidance, info), -1);
    EXPECT_EQ(info.isPDR, 7);
    NL_Guidance_SetPDRModeStatus(guidance, 1);
    FreshStart();
    Seconds(5);
    ASSERT_EQ(Pdr(Fix(kX + kStep, kY)), 0);
    ASSERT_EQ(NL_Guidance_GetLastLocationRouteInfo(guidance, info), 0);
    EXPECT_EQ(info.isPDR, 1);
    double mx, my;
    ASSERT_EQ(coordtrans("gcj02ll", "zq09mc", kX + kStep, kY, mx, my), 1);
    EXPECT_DOUBLE_EQ(info.x, mx);
    EXPECT_DOUBLE_EQ(info.y, my);
    ASSERT_EQ(Gps(Fix(kX, kY)), 0);
    ASSERT_EQ(NL_Guidance_GetLastLocationRouteInfo(guidance, info), 0);
    EXPECT_EQ(info.isPDR, 0);
}

TEST_F(WalkGuidanceFix, BadInput) {
    _NLG_GPS_Data marked = Fix(kX, kY);
    marked.extraValue1 = static_cast<int>(kNE_ManualPositionMarker);
    marked.extraValue2 = 1;
    ASSERT_EQ(Gps(marked), 0);
    EXPECT_EQ(Taken().sourceWords[0], 0);
    EXPECT_EQ(Taken().sourceWords[1], 0);
    EXPECT_NE(Taken().manualMarker, kNE_ManualPositionMarker);

    const _NLG_PDR_Config_Data before = control->PdrConfig();
    EXPECT_EQ(before.usePDRMaxTimeWhenGPSLost, 20);
    EXPECT_EQ(before.ftUsePDRLimitLengthToCorner, 30);
    _NLG_PDR_Config_Data zeros{};
    zeros.radiusByJudgeOnRoute = -4;
    EXPECT_EQ(NL_Guidance_ChangePDRStrategyConfig(guidance, zeros), 0);
    const _NLG_PDR_Config_Data after = control->PdrConfig();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
    _NLG_PDR_Config_Data some{};
    some.limitSpeedByJudgeGPSDrift = 3.5f;
    EXPECT_EQ(NL_Guidance_ChangePDRStrategyConfig(guidance, some), 0);
    EXPECT_FLOAT_EQ(control->PdrConfig().limitSpeedByJudgeGPSDrift, 3.5f);

    _NLG_SENSOR_USE_WALK_DIRECTION walk{1, 0, 0, 0, 0, 60, 1};
    EXPECT_EQ(NL_Guidance_ChangeWalkDirectionStrategyConfig(guidance, walk), 0);
    control->SetGuideStartTime(static_cast<long long>(V_time(nullptr)) - 100);
    walk.itJudgeMaxTimeFromStartNavi = 1000;
    NL_Guidance_ChangeWalkDirectionStrategyConfig(guidance, walk);
    for (int i = 0; i < 5; ++i) {
        Seconds(1);
        Ctl()->judgeShouldUseGPSCourseAsSensor(Fix(kX + i * kStep, kY));
    }

    // Without an engine nothing is taken or stored.
    CNaviGuidanceControl bare;
    bare.SetPDRModeStatus(1);
    EXPECT_EQ(bare.TriggerGPSDataChange(Fix(kX, kY), kGcj), 3);
    EXPECT_EQ(bare.TriggerPDRDataChange(Fix(kX, kY), kGcj), 3);
    EXPECT_EQ(bare.TriggerLocationDataChange(Fix(kX, kY)), 3);
    EXPECT_EQ(bare.ChangePDRStrategyConfig(some), 3);
    EXPECT_EQ(bare.ChangeSensorUseWalkDirecitonStrategyConfig(walk), 3);
    NE_LastLocation_Info_t info{};
    EXPECT_EQ(bare.GetLastLocationInfo(info), -1);
    int a = 9, b = 9, c = 9;
    bare.getPDRDataCollect(a, b, c);
    EXPECT_EQ(a + b + c, 27);
}

TEST_F(WalkGuidanceFix, NullHandleWrappers) {
    _NLG_GPS_Data f = Fix(kX, kY);
    EXPECT_EQ(NL_Guidance_TriggerGPSDataChange(nullptr, f, kGcj), 2);
    EXPECT_EQ(NL_Guidance_TriggerPDRDataChange(nullptr, f, kGcj), 2);
    _NE_SimpleMap_MessageContent_t s;
    EXPECT_EQ(NL_Guidance_GetSimpleMap(nullptr, s), 2);
    EXPECT_EQ(NL_Guidance_GetPDRModeStatus(nullptr), 0);
    EXPECT_EQ(NL_Guidance_SetRotateMode(nullptr, Navi_Rotate_Mode_North), 2);
    EXPECT_EQ(NL_Guidance_SetRotateMode(guidance, Navi_Rotate_Mode_North), 0);
    EXPECT_EQ(NL_Guidance_GetRotateMode(guidance), 1);
    NL_Guidance_SetPDRModeStatus(nullptr, 1);
}

// The sensor record the engine gets: unmeasured angles are forwarded as
// they came; while the judgement uses the GPS course it stands in for the
// compass heading, for at most the configured time.
TEST_F(WalkGuidanceFix, SensorHeadingForwardedOrReplacedByTheGpsCourse) {
    _NE_Sensor_Info_t unmeasured{};
    unmeasured.heading = 361.0f;
    unmeasured.words[1] = 5;
    ASSERT_EQ(NL_Guidance_TriggerSensorInfo(guidance, unmeasured), 0);
    EXPECT_FLOAT_EQ(engine->LastSensor().heading, 361.0f);
    EXPECT_EQ(engine->LastSensor().words[1], 5);

    // Walking east with the course east while the compass (unset) says north.
    control->SetGuideStartTime(static_cast<long long>(V_time(nullptr)) - 10);
    NL_Guidance_TriggerSensorVerification(guidance, 1);
    for (int i = 0; i < 6; ++i) {
        Seconds(1);
        _NLG_GPS_Data f = Fix(kX + i * kStep, kY);
        f.direction = 90.0f;
        ASSERT_EQ(Gps(f), 0);
    }
    ASSERT_EQ(control->CourseState(), 2);
    _NE_Sensor_Info_t compass{};
    compass.heading = 10.0f;
    ASSERT_EQ(NL_Guidance_TriggerSensorInfo(guidance, compass), 0);
    _NE_Sensor_Info_t got = engine->LastSensor();
    EXPECT_FLOAT_EQ(got.heading, 90.0f);
    float old;
    std::memcpy(&old, &got.words[0], sizeof(old));
    EXPECT_FLOAT_EQ(old, 10.0f) << "the compass heading moves to the second word";
    EXPECT_FLOAT_EQ(compass.heading, 10.0f) << "the caller's record is left alone";
    Seconds(21);
    compass.heading = 11.0f;
    compass.words[0] = 77;
    ASSERT_EQ(NL_Guidance_TriggerSensorInfo(guidance, compass), 0);
    got = engine->LastSensor();
    EXPECT_FLOAT_EQ(got.heading, 11.0f);
    EXPECT_EQ(got.words[0], 0);
}
