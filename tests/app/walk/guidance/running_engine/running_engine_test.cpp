#include <dirent.h>

#include <cstring>
#include <fstream>
#include <string>

#include "running_fixture.h"

namespace walk_navi {
namespace {

// Threads of the process with this name.
int ThreadsNamed(const std::string& name) {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    int found = 0;
    while (dirent* d = readdir(dir)) {
        if (d->d_name[0] == '.') continue;
        std::ifstream f(std::string("/proc/self/task/") + d->d_name + "/comm");
        std::string comm;
        std::getline(f, comm);
        if (comm == name) ++found;
    }
    closedir(dir);
    return found;
}

// --- life cycle ------------------------------------------------------------

// Other threads of the process (a sanitizer's among them) may come and go:
// the engine's is counted by its name.
TEST(RunningEngineLife, ReleaseWithoutStopEndsTheThreadFirst) {
    ASSERT_EQ(ThreadsNamed("WalkRunEngine"), 0);
    _NE_Running_Config_t config;
    InitNeRunningConfig(config);
    CRunningEngineIF* engine = CRunningEngineIF::Create(config);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(ThreadsNamed("WalkRunEngine"), 1);
    EXPECT_EQ(engine->TriggerGPSPosChange(FixAt(0)), 1);
    CRunningEngineIF::Release(engine);
    // Joined: gone from the process at once.
    EXPECT_EQ(ThreadsNamed("WalkRunEngine"), 0);
}

TEST(RunningEngineLife, ReleaseOfNullDoesNothing) { CRunningEngineIF::Release(nullptr); }

void NoLayerUpdate() {}
void NoMapCentre(double, double) {}

TEST(RunningEngineLife, ConfigurationDefaults) {
    _NE_Running_Config_t config;
    config.leading[0] = 9;
    config.cityId = 7;
    config.layerUpdate = &NoLayerUpdate;
    config.mapCentre = &NoMapCentre;
    InitNeRunningConfig(config);
    EXPECT_EQ(config.layerUpdate, nullptr);
    EXPECT_EQ(config.mapCentre, nullptr);
    EXPECT_EQ(config.leading[0], 3);
    EXPECT_EQ(config.leading[1], 1);
    EXPECT_EQ(config.leading[2], 1);
    EXPECT_EQ(config.outMessageCallback, nullptr);
    EXPECT_EQ(config.cityId, 0);
    EXPECT_TRUE(config.recordName.IsEmpty());
}

TEST_F(RunningEngineTest, VersionTextWhileRunningAndTheRecordUntouchedAfterStop) {
    _Navi_Ver_t ver;
    std::memset(&ver, 0x5A, sizeof(ver));
    ASSERT_EQ(m_engine->GetVerInfo(ver), 1);
    EXPECT_STREQ(ver.text, CNEConfig::kVersion);

    ASSERT_EQ(m_engine->Stop(), 1);
    std::memset(&ver, 0x5A, sizeof(ver));
    EXPECT_EQ(m_engine->GetVerInfo(ver), 2);
    for (char c : ver.text) EXPECT_EQ(c, 0x5A);
}

TEST_F(RunningEngineTest, OperationsAfterStopAnswerTwoAndPostNothing) {
    m_engine->SwitchVoice(kVoiceAll);
    ASSERT_EQ(m_engine->Stop(), 1);
    EXPECT_EQ(m_engine->Start(), 2);
    EXPECT_EQ(m_engine->TriggerGPSPosChange(FixAt(0)), 2);
    EXPECT_EQ(m_engine->TriggerRecordTime(30), 2);
    _NE_GPS_Star_t star{};
    star.satellites = 8;
    EXPECT_EQ(m_engine->TriggerGPSStarChange(star), 2);
    m_engine->StartRecord();
    m_engine->PauseRecord();
    m_engine->ResumeRecord();
    m_engine->StopRecord();
    EXPECT_TRUE(m_peer->Queued().empty());
    EXPECT_TRUE(m_sink.Calls().empty());
    EXPECT_EQ(m_engine->Stop(), 1);  // a second Stop returns at once
}

TEST_F(RunningEngineTest, StopRecordSpeaksOnlyAfterAStartedRecord) {
    struct Case {
        bool start;
        size_t prompts;  // start is a coaching prompt: off with bit 31 alone
    } cases[] = {{false, 0}, {true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        m_engine->SwitchVoice(kVoiceAccompany);
        size_t before = OfType(NE_OutMessage_PlaySound).size();
        if (c.start) m_engine->StartRecord();
        m_engine->StopRecord();
        if (!c.start) {
            EXPECT_TRUE(m_peer->Queued().empty());
        }
        Drain();
        std::vector<RecordingSink::Call> spoken = OfType(NE_OutMessage_PlaySound);
        ASSERT_EQ(spoken.size() - before, c.prompts);
        if (c.prompts) {
            EXPECT_EQ(spoken.back().text, u"跑步结束,放松移下吧");
        }
    }
}

// --- fixes ------------------------------------------------------------------

TEST_F(RunningEngineTest, AccuracyFrom55OnIsIgnoredAndTheLastResultKept) {
    FixAfter(1000, 10.0, 54.9f);
    EXPECT_FLOAT_EQ(m_peer->LastResult().fix.accuracy, 54.9f);
    EXPECT_DOUBLE_EQ(m_peer->LastResult().fix.pos.y, FixAt(10.0).pos.y);
    unsigned tick = m_peer->LastResult().fix.tick;

    FixAfter(1000, 20.0, 55.0f);
    EXPECT_FLOAT_EQ(m_peer->LastResult().fix.accuracy, 54.9f);
    EXPECT_DOUBLE_EQ(m_peer->LastResult().fix.pos.y, FixAt(10.0).pos.y);
    EXPECT_EQ(m_peer->LastResult().fix.tick, tick);
}

TEST_F(RunningEngineTest, ReceiptTickIsTheTickOfTheTrigger) {
    _NE_GPS_Pos_t fix = FixAt(5.0);
    fix.tick = 12345;
    ASSERT_EQ(m_engine->TriggerGPSPosChange(fix), 1);
    Drain();
    EXPECT_EQ(m_peer->LastResult().fix.tick, V_GetTickCountEx());
    EXPECT_EQ(m_peer->LastResult().changeFlags, 0u);
    EXPECT_EQ(m_peer->LastResult().fixState, 0);
}

// The statistics start their clock with the first fix of a record and keep a
// point 4 s later: a running-info message shows whether the repeated fix was
// counted.
TEST_F(RunningEngineTest, AFixEqualToTheLastIsIgnored) {
    struct Case {
        const char* name;
        float repeatAccuracy;
        size_t infos;
    } cases[] = {{"identical", 10.0f, 0}, {"accuracy differs", 11.0f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        size_t before = OfType(NE_OutMessage_RunningInfo).size();
        ASSERT_EQ(m_engine->TriggerGPSPosChange(FixAt(0.0)), 1);
        Drain();
        m_engine->StartRecord();
        ASSERT_EQ(m_engine->TriggerGPSPosChange(FixAt(0.0, c.repeatAccuracy)), 1);  // same tick: the clock stands
        Drain();
        FixAfter(4000, 15.0);
        EXPECT_EQ(OfType(NE_OutMessage_RunningInfo).size() - before, c.infos);
    }
}

TEST_F(RunningEngineTest, NewerFixesReplaceTheWaitingOnesUpToAnotherCommand) {
    m_engine->SwitchVoice(kVoiceAccompany);
    struct Case {
        const char* name;
        bool pauseAfterFirst;
        std::vector<int> kinds;
        std::vector<double> metres;  // of the queued fixes
    } cases[] = {
        {"three fixes", false, {RE_Kind_Location}, {30.0}},
        {"pause after the first", true, {RE_Kind_PauseRecord, RE_Kind_Location, RE_Kind_Location}, {20.0, 30.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The thread waits inside the callback of the pause prompt.
        m_sink.HoldCallbacks();
        m_engine->PauseRecord();
        m_sink.WaitHeld();
        ASSERT_EQ(m_engine->TriggerGPSPosChange(FixAt(10.0)), 1);
        if (c.pauseAfterFirst) m_engine->PauseRecord();
        ASSERT_EQ(m_engine->TriggerGPSPosChange(FixAt(20.0)), 1);
        ASSERT_EQ(m_engine->TriggerGPSPosChange(FixAt(30.0)), 1);
        std::vector<_Running_Message_t> queued = m_peer->Queued();
        std::vector<int> kinds;
        std::vector<double> metres;
        for (const _Running_Message_t& m : queued) {
            kinds.push_back(m.kind);
            if (m.kind == RE_Kind_Location) metres.push_back((m.location.fix.pos.y - 39.90) / kDegreesPerMetre);
        }
        EXPECT_EQ(kinds, c.kinds);
        ASSERT_EQ(metres.size(), c.metres.size());
        for (size_t i = 0; i < metres.size(); ++i) EXPECT_NEAR(metres[i], c.metres[i], 1e-3);
        m_sink.ReleaseCallbacks();
        Drain();
    }
}

TEST_F(RunningEngineTest, FixesWhileNotRecordingLeaveTheStatisticsAlone) {
    for (int i = 0; i < 6; ++i) FixAfter(4000, 15.0 * i);
    _NE_RunningTrack_Result_t track;
    ASSERT_EQ(m_engine->GetRunningTrackResult(track), 1);
    EXPECT_EQ(track.points.GetSize(), 0);
    EXPECT_EQ(track.distance, 0.0);
    _NE_TravelData_t travel{};
    ASSERT_EQ(m_engine->GetTravelData(travel), 1);
    EXPECT_EQ(travel.distance, 0.0f);
    EXPECT_TRUE(OfType(NE_OutMessage_RunningInfo).empty());
    EXPECT_TRUE(OfType(NE_OutMessage_MapRefresh).empty());

    // The same fixes while recording are counted.
    m_engine->StartRecord();
    for (int i = 6; i < 12; ++i) FixAfter(4000, 15.0 * i);
    ASSERT_EQ(m_engine->GetRunningTrackResult(track), 1);
    EXPECT_GT(track.points.GetSize(), 0);
    EXPECT_FALSE(OfType(NE_OutMessage_RunningInfo).empty());
}

}  // namespace
}  // namespace walk_navi
