#include <dirent.h>

#include <cstring>
#include <fstream>
#include <string>

#include "support/vitest/wait.h"
#include "support/walkengine/engine_fixture.h"
#include "vi/vos/VMem.h"

namespace walk_navi {
namespace {

using _tavmo_vi::CVMem;

// Threads of this process with the given name (/proc/self/task/*/comm).
int ThreadsNamed(const std::string& name) {
    int n = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++n;
    }
    closedir(dir);
    return n;
}

// The count of threads named name, once it is want or two seconds passed: a
// joined thread can stay listed for a moment after the join returned.
int ThreadsSettleAt(const std::string& name, int want) {
    vitest::WaitFor([&] { return ThreadsNamed(name) == want; }, 2000);
    return ThreadsNamed(name);
}

// Creates and releases one engine, so that one-time tables of the components
// exist before a test counts blocks.
void WarmUp() {
    RecordingSink sink;
    CNaviEngineGuidanceIF* engine = CNaviEngineGuidanceIF::Create(LogicLayerConfig(sink));
    ASSERT_NE(engine, nullptr);
    engine->Start();
    engine->Stop();
    CNaviEngineGuidanceIF::Release(engine);
}

TEST(EngineLifecycle, RepeatedRunsLeaveNoThreadAndNoMemory) {
    WarmUp();
    long blocks = CVMem::LiveBlocks();
    for (int i = 0; i < 100; ++i) {
        RecordingSink sink;
        CNaviEngineGuidanceIF* engine = CNaviEngineGuidanceIF::Create(LogicLayerConfig(sink));
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(ThreadsSettleAt("WalkNaviEngine", 1), 1);
        EXPECT_EQ(ThreadsSettleAt("WalkGeoLocation", 0), 0) << "not before Start";
        ASSERT_EQ(engine->Start(), 1);
        EXPECT_EQ(ThreadsSettleAt("WalkGeoLocation", 1), 1);
        EXPECT_EQ(engine->RemoveRoute(), 1);
        EXPECT_EQ(engine->Stop(), 1);
        EXPECT_EQ(ThreadsSettleAt("WalkNaviEngine", 0), 0);
        EXPECT_EQ(ThreadsSettleAt("WalkGeoLocation", 0), 0);
        CNaviEngineGuidanceIF::Release(engine);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
}

TEST(EngineLifecycle, ReleaseWithoutStopEndsBothThreadsAndNullIsIgnored) {
    CNaviEngineGuidanceIF::Release(nullptr);
    WarmUp();
    long blocks = CVMem::LiveBlocks();
    RecordingSink sink;
    CNaviEngineGuidanceIF* engine = CNaviEngineGuidanceIF::Create(LogicLayerConfig(sink));
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->Start(), 1);
    // Unfetched records are freed with the engine.
    sink.SetEngine(nullptr);
    CNaviEngineControlPeer* peer = new CNaviEngineControlPeer(engine);
    _NE_OutMessage_t speak{};
    speak.type = NE_OutMessage_PlaySound;
    speak.content.playSound.text = static_cast<unsigned short*>(NMalloc(8, __FILE__, __LINE__));
    peer->Append(speak);
    delete peer;
    CNaviEngineGuidanceIF::Release(engine);
    EXPECT_EQ(ThreadsSettleAt("WalkNaviEngine", 0), 0);
    EXPECT_EQ(ThreadsSettleAt("WalkGeoLocation", 0), 0);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
}

TEST(EngineLifecycle, LogicLayerWordsReachTheGuidanceConfiguration) {
    RecordingSink sink;
    CNaviEngineGuidanceIF* engine = CNaviEngineGuidanceIF::Create(LogicLayerConfig(sink));
    ASSERT_NE(engine, nullptr);
    {
        CNaviEngineControlPeer peer(engine);
        const CRGConfig& guide = peer.GuideConfig();
        EXPECT_EQ(guide.m_guideTextMaxWordCnt, 23);
        EXPECT_EQ(guide.m_destPanoWidth, 320);
        EXPECT_EQ(guide.m_destPanoHeight, 200);
        EXPECT_EQ(guide.m_destPanoQuality, 70);
        EXPECT_EQ(guide.m_landmarkPanoWidth, 240);
        EXPECT_EQ(guide.m_landmarkPanoHeight, 180);
        EXPECT_EQ(guide.m_landmarkPanoQuality, 80);
        EXPECT_EQ(guide.m_showLandmarkPano, 1);
        EXPECT_EQ(guide.m_boatCrossRadius, 16);
        EXPECT_EQ(guide.m_indoorLegRemainder, 15);
        EXPECT_TRUE(peer.HasTrackRecord());
    }
    _Navi_Ver_t ver;
    std::memset(&ver, 0x7F, sizeof(ver));
    ASSERT_EQ(engine->GetVerInfo(ver), 1);
    EXPECT_STREQ(ver.text, "13-11-22-20-24-23114");
    EXPECT_EQ(ver.text[31], 0);
    EXPECT_EQ(ver.text[25], 0) << "zero-filled after the text";

    engine->Stop();
    std::memset(&ver, 0x7F, sizeof(ver));
    EXPECT_EQ(engine->GetVerInfo(ver), 2);
    EXPECT_EQ(static_cast<unsigned char>(ver.text[0]), 0x7F) << "a stopped engine leaves the record alone";
    CNaviEngineGuidanceIF::Release(engine);
}

TEST(EngineLifecycle, FailedAllocationsInCreateGiveNullOrAWorkingEngine) {
    if (!CVMem::KeepsLiveTable()) GTEST_SKIP() << "blocks by file need the live-block table";
    WarmUp();
    // Counted apart: process-wide tables of the base library that a failure
    // inside a component may leave to be made later (the lock-name texts and
    // the HTTP socket manager singleton).
    auto nonText = [] {
        return CVMem::LiveBlocks() - CVMem::LiveBlocksFrom("VString.cpp") - CVMem::LiveBlocksFrom("VHttpSocket.cpp");
    };
    long texts = CVMem::LiveBlocksFrom("VString.cpp");
    long blocks = CVMem::LiveBlocks();
    RecordingSink probeSink;
    CNaviEngineGuidanceIF* probe = CNaviEngineGuidanceIF::Create(LogicLayerConfig(probeSink));
    ASSERT_NE(probe, nullptr);
    long made = CVMem::LiveBlocks() - blocks;
    CNaviEngineGuidanceIF::Release(probe);
    ASSERT_EQ(CVMem::LiveBlocks(), blocks);

    blocks = nonText();
    int nulls = 0;
    for (long n = 1; n <= made + 40; ++n) {
        SCOPED_TRACE(n);
        RecordingSink sink;
        CVMem::SetFailAfter(n);
        CNaviEngineGuidanceIF* engine = CNaviEngineGuidanceIF::Create(LogicLayerConfig(sink));
        CVMem::SetFailAfter(0);
        if (!engine) {
            ++nulls;
        } else {
            ASSERT_EQ(engine->Start(), 1);
            EXPECT_EQ(engine->RemoveRoute(), 1);
            engine->Stop();
            CNaviEngineGuidanceIF::Release(engine);
        }
        ASSERT_EQ(nonText(), blocks);
    }
    EXPECT_LE(CVMem::LiveBlocksFrom("VString.cpp") - texts, 4);
    EXPECT_GT(nulls, 0) << "the engine block itself can fail";
}

}  // namespace
}  // namespace walk_navi
