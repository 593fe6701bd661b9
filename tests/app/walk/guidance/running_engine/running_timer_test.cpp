#include "running_fixture.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTimer.h"

namespace walk_navi {
namespace {

using _tavmo_vi::CVTestClock;
using _tavmo_vi::vi_map::CVMsg;
using _tavmo_vi::vi_map::CVTimer;

class RunningTimerTest : public RunningEngineTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(CVMsg::GlobalInit());
        RunningEngineTest::SetUp();
        m_control = m_peer->Engine();
        m_control->StartTimer();
    }
    // Only the test's messages tick from here on.
    void HoldTheTimer() { ASSERT_TRUE(CVTimer::PauseTimer(CRunningEngineControl::kTimerId)); }
    void TearDown() override {
        if (m_control) m_control->StopTimer();
        RunningEngineTest::TearDown();
    }
    unsigned Duration() {
        _NE_RunningTrack_Result_t track;
        EXPECT_EQ(m_engine->GetRunningTrackResult(track), 1);
        return track.time;
    }
    bool Tick(unsigned param = CRunningEngineControl::kTimerId) {
        return CVMsg::SendMessage(_tavmo_vi::vi_map::VMSG_TIMER, param, 0);
    }

    CRunningEngineControl* m_control = nullptr;
};

TEST_F(RunningTimerTest, StartTimerArmsTheTimerEverySecond) {
    CVTimer::tagCTimerData data{};
    ASSERT_TRUE(CVTimer::GetTimerData(CRunningEngineControl::kTimerId, data));
    EXPECT_EQ(data.callback, nullptr);
    EXPECT_EQ(data.period, 1000u);
    EXPECT_EQ(data.interval, 1000u);
}

TEST_F(RunningTimerTest, TicksWhileRecordingAddTheElapsedTime) {
    HoldTheTimer();
    m_engine->StartRecord();
    EXPECT_EQ(Duration(), 1u);  // a started run counts 1 s
    CVTestClock::Advance(2500);
    EXPECT_TRUE(Tick());
    EXPECT_EQ(Duration(), 2u);
    CVTestClock::Advance(1600);
    EXPECT_TRUE(Tick());
    EXPECT_EQ(Duration(), 4u);

    // Paused time is not counted, the tick still moves on.
    m_engine->PauseRecord();
    CVTestClock::Advance(60000);
    EXPECT_TRUE(Tick());
    EXPECT_EQ(Duration(), 4u);
    m_engine->ResumeRecord();
    CVTestClock::Advance(1000);
    EXPECT_TRUE(Tick());
    EXPECT_EQ(Duration(), 5u);
}

TEST_F(RunningTimerTest, TheHostsDurationWins) {
    HoldTheTimer();
    m_engine->StartRecord();
    ASSERT_EQ(m_engine->TriggerRecordTime(42), 1);
    CVTestClock::Advance(5000);
    EXPECT_TRUE(Tick());
    EXPECT_EQ(Duration(), 42u);
}

TEST_F(RunningTimerTest, OtherMessagesAndParametersChangeNothing) {
    HoldTheTimer();
    m_engine->StartRecord();
    CVTestClock::Advance(3000);
    EXPECT_FALSE(Tick(5));
    EXPECT_EQ(m_control->Update(nullptr, _tavmo_vi::vi_map::VMSG_TIMER, 5, 0), 0);
    EXPECT_EQ(m_control->Update(nullptr, _tavmo_vi::vi_map::VMSG_FIRST_FREE, CRunningEngineControl::kTimerId, 0), 0);
    EXPECT_EQ(Duration(), 1u);
    // The time stayed with the last tick: the next one counts it all.
    EXPECT_TRUE(Tick());
    EXPECT_EQ(Duration(), 3u);
}

TEST_F(RunningTimerTest, StopTimerDetachesAndKillsTheTimer) {
    HoldTheTimer();
    m_engine->StartRecord();
    m_control->StopTimer();
    CVTimer::tagCTimerData data{};
    EXPECT_FALSE(CVTimer::GetTimerData(CRunningEngineControl::kTimerId, data));
    CVTestClock::Advance(5000);
    EXPECT_FALSE(Tick());
    EXPECT_EQ(Duration(), 1u);
}

}  // namespace
}  // namespace walk_navi
