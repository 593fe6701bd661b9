#include <cstring>
#include <string>
#include <thread>

#include "running_fixture.h"

namespace walk_navi {
namespace {

// --- running information ------------------------------------------------------

constexpr double kSpeed = 2000.0 / 600.0;  // m/s
constexpr int kStepSecs = 4;

TEST_F(RunningEngineTest, TwoKilometresAtARunnersSpeedReportTheRunAndItsKilometre) {
    m_engine->SwitchVoice(kVoiceAll);
    m_engine->StartRecord();
    // The statistics count from their second fix: the first one, 4 s before
    // the line starts, only starts their clock.
    for (int t = -kStepSecs; t <= 600; t += kStepSecs) {
        if (t > -kStepSecs) _tavmo_vi::CVTestClock::Advance(kStepSecs * 1000);
        ASSERT_EQ(m_engine->TriggerRecordTime(t < 0 ? 0 : t), 1);
        ASSERT_EQ(m_engine->TriggerGPSPosChange(FixAt(kSpeed * t)), 1);
        Drain();
    }

    std::vector<RecordingSink::Call> calls = m_sink.Calls();
    std::vector<RecordingSink::Call> infos = OfType(NE_OutMessage_RunningInfo);
    ASSERT_FALSE(infos.empty());
    _NE_Running_MessageContent_t last = RunningInfo(infos.back());
    EXPECT_EQ(last.kind, 2);
    EXPECT_NEAR(last.distance, 2000.0, 20.0);
    EXPECT_EQ(last.duration, 600u);
    EXPECT_NEAR(last.pace, 5.0, 0.05);  // the statistics' speed ramps up from standstill
    EXPECT_GT(last.calories, 0u);

    bool kilometreSeen = false;
    for (size_t i = 0; i < calls.size(); ++i) {
        const RecordingSink::Call& c = calls[i];
        EXPECT_EQ(c.fetched, 1);
        EXPECT_TRUE(c.mutexesFree);
        EXPECT_NE(c.thread, std::this_thread::get_id());
        EXPECT_NE(c.type, NE_OutMessage_GPSStateChange);
        if (c.type != NE_OutMessage_RunningInfo) continue;
        _NE_Running_MessageContent_t info = RunningInfo(c);
        EXPECT_EQ(info.kind, 2);
        // A running info, at most one prompt, then the vehicle refresh.
        size_t next = i + 1;
        std::u16string prompt;
        if (next < calls.size() && calls[next].type == NE_OutMessage_PlaySound) prompt = calls[next++].text;
        ASSERT_LT(next, calls.size());
        const RecordingSink::Call& refresh = calls[next];
        ASSERT_EQ(refresh.type, NE_OutMessage_MapRefresh);
        EXPECT_EQ(refresh.copy.content.mapRefresh.refreshKind, 4);
        EXPECT_EQ(refresh.copy.content.mapRefresh.shapeIndex, -1);
        EXPECT_EQ(refresh.copy.content.mapRefresh.direction, 0.0f);
        EXPECT_EQ(refresh.copy.content.mapRefresh.points, nullptr);
        EXPECT_NEAR((refresh.copy.content.mapRefresh.vehiclePos.y - 39.90) / kDegreesPerMetre,
                    kSpeed * info.duration, 0.5);
        if (!kilometreSeen && info.distance >= 1000) {
            kilometreSeen = true;
            EXPECT_TRUE(StartsWith(prompt, u"您已经跑步1公里,用时5分"));
            EXPECT_TRUE(EndsWith(prompt, u",加油"));
            // Nothing else on that fix: the next record is another fix's.
            if (next + 1 < calls.size()) {
                EXPECT_EQ(calls[next + 1].type, NE_OutMessage_RunningInfo);
            }
        }
    }
    EXPECT_TRUE(kilometreSeen);
}

TEST_F(RunningEngineTest, PaceIsZeroBeforeAnyDistance) {
    m_engine->StartRecord();
    m_engine->TriggerRecordTime(3);
    FixAfter(0, 0.0);     // starts the statistics' clock
    FixAfter(4000, 1.0);  // kept, nothing walked yet
    std::vector<RecordingSink::Call> infos = OfType(NE_OutMessage_RunningInfo);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(RunningInfo(infos[0]).distance, 0u);
    EXPECT_EQ(RunningInfo(infos[0]).pace, 0.0f);
    EXPECT_EQ(RunningInfo(infos[0]).duration, 3u);
}

// --- voice switch ---------------------------------------------------------------

class RunningVoiceTest : public RunningEngineTest {
protected:
    RunningVoiceTest() { m_history.longestDuration = 60; }
};

TEST_F(RunningVoiceTest, TheSwitchChoosesWhichPromptsAreSpoken) {
    const std::u16string start = u"首先开始3分钟慢跑热身,请放慢速度,保持均匀的呼吸";
    const std::u16string exceed = u"您已经超过自己最长跑步时间1分0秒,继续加油";
    const std::u16string minute3 = u"热身完毕,可以适当加快速度啦";
    const std::u16string paused = u"跑步已暂停.";
    const std::u16string resumed = u"继续跑步.";
    const std::u16string weak = u"卫星信号弱，数据记录可能不及时";
    const std::u16string stopped = u"跑步结束,放松移下吧";
    struct Case {
        unsigned voice;
        std::vector<std::u16string> spoken;
    } cases[] = {
        {kVoiceAccompany, {exceed, paused, resumed, stopped}},
        {kVoiceAll, {start, exceed, minute3, paused, resumed, weak, stopped}},
        {0x7FFFFFFFu, {}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice);
        Restart();
        size_t before = m_sink.Calls().size();
        ASSERT_EQ(m_engine->SwitchVoice(c.voice), 1);
        m_engine->StartRecord();
        Drain();
        // Progress (over the longest duration) on the first kept fix, coaching
        // (the third minute) on the next.
        m_engine->TriggerRecordTime(120);
        FixAfter(0, 0.0);
        FixAfter(4000, 20.0);
        m_engine->TriggerRecordTime(180);
        FixAfter(4000, 40.0);
        m_engine->PauseRecord();
        Drain();
        m_engine->ResumeRecord();
        Drain();
        _tavmo_vi::CVTestClock::Advance(10000);  // no fix: lost
        Drain();
        m_engine->StopRecord();
        Drain();

        std::vector<RecordingSink::Call> calls = m_sink.Calls();
        std::vector<std::u16string> spoken;
        for (size_t i = before; i < calls.size(); ++i) {
            const RecordingSink::Call& call = calls[i];
            if (call.type != NE_OutMessage_PlaySound) continue;
            spoken.push_back(call.text);
            const _NE_PlaySound_MessageContent_t& p = call.copy.content.playSound;
            EXPECT_EQ(p.playType, call.text == weak ? 8 : 9);
            EXPECT_EQ(p.soundMode, 1);
            EXPECT_EQ(p.notifyNPC, 0);
            EXPECT_EQ(p.maneuverKind, 0);
            EXPECT_EQ(p.textLength, call.text.size() + 1);
        }
        EXPECT_EQ(spoken, c.spoken);
    }
}

// --- GPS state --------------------------------------------------------------------

struct GpsState {
    int word0;
    int kind;
    int located;
    bool operator==(const GpsState& o) const { return word0 == o.word0 && kind == o.kind && located == o.located; }
};

class RunningGpsTest : public RunningEngineTest {
protected:
    std::vector<GpsState> States() {
        std::vector<GpsState> out;
        for (const RecordingSink::Call& c : OfType(NE_OutMessage_GPSStateChange))
            out.push_back({c.copy.content.words[0], c.copy.content.words[1], c.copy.content.words[2]});
        return out;
    }
    size_t WeakPrompts() {
        size_t n = 0;
        for (const RecordingSink::Call& c : OfType(NE_OutMessage_PlaySound)) n += c.copy.content.playSound.playType == 8;
        return n;
    }
};

TEST_F(RunningGpsTest, LossAfterTenSecondsRecoveryOnTheNextFixAndOneWeakPromptIn30Seconds) {
    m_engine->SwitchVoice(kVoiceAll);
    _tavmo_vi::CVTestClock::Advance(9999);
    Drain();
    EXPECT_TRUE(States().empty());  // nor is the first located state reported

    _tavmo_vi::CVTestClock::Advance(1);
    Drain();
    Drain();
    EXPECT_EQ(States(), (std::vector<GpsState>{{0, 1, 0}}));
    EXPECT_EQ(WeakPrompts(), 1u);

    FixAfter(0, 10.0);
    EXPECT_EQ(States(), (std::vector<GpsState>{{0, 1, 0}, {0, 1, 1}}));

    // A second loss 10 s after the first: reported, not spoken.
    _tavmo_vi::CVTestClock::Advance(10000);
    Drain();
    EXPECT_EQ(States().size(), 3u);
    EXPECT_EQ(WeakPrompts(), 1u);

    // A third loss 31 s after the first prompt is spoken again.
    FixAfter(0, 20.0);
    _tavmo_vi::CVTestClock::Advance(21000);
    Drain();
    EXPECT_EQ(States(), (std::vector<GpsState>{{0, 1, 0}, {0, 1, 1}, {0, 1, 0}, {0, 1, 1}, {0, 1, 0}}));
    EXPECT_EQ(WeakPrompts(), 2u);
}

TEST_F(RunningGpsTest, AnIgnoredFixDoesNotCountAsLocated) {
    _tavmo_vi::CVTestClock::Advance(10000);
    Drain();
    FixAfter(0, 10.0, 60.0f);
    EXPECT_EQ(States(), (std::vector<GpsState>{{0, 1, 0}}));
}

}  // namespace
}  // namespace walk_navi
