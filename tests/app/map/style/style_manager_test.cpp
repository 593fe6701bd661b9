#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/map/style/ResPackFile.h"
#include "app/map/style/StyleManager.h"
#include "style_root.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

using styletest::Cv;

namespace {

bool Has(const std::vector<styletest::StyleMessages::Message>& all, unsigned code, int value) {
    for (const auto& m : all) {
        if (m.code == code && m.value == value) return true;
    }
    return false;
}

int Count(const std::vector<styletest::StyleMessages::Message>& all, unsigned code, int value) {
    int n = 0;
    for (const auto& m : all) n += m.code == code && m.value == value ? 1 : 0;
    return n;
}

// The manager moved to a fresh root, its queue idle, its marks cleared and
// the messages of the move taken.
class StyleManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = CVStyleManager::Manager();
        manager->Init(root.Root(), root.Indoor(), 2, 0, 1.0f);
        manager->GetTaskQueue().WaitAllTaskFinish();
        manager->CheckUpdate();
        // Scenes retired by earlier tests are destroyed now.
        _tavmo_vi::CVTestClock::Advance(CVStyleManager::kRetireDelayMs + 1);
        manager->CheckUpdate();
        manager->GetTaskQueue().WaitAllTaskFinish();
        _tavmo_vi::CVTestClock::Reset();
        Wait(13, 2, 300);
        messages.Take();
    }
    void TearDown() override { _tavmo_vi::CVTestClock::Reset(); }
    std::shared_ptr<CVStyleTheme> Theme(int id) { return styletest::LockedTheme(manager, id); }
    // Long enough for a loaded machine; a message that comes ends the wait at once.
    static constexpr int kPatience = 10000;
    // Waits up to ms for (code, value); the messages seen so far.
    std::vector<styletest::StyleMessages::Message> Wait(unsigned code, int value, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::vector<styletest::StyleMessages::Message> seen;
        while (std::chrono::steady_clock::now() < end) {
            for (const auto& m : messages.Take()) seen.push_back(m);
            if (Has(seen, code, value)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return seen;
    }
    int PackVersion(const std::string& name) {
        CResPackFile pack;
        if (pack.LoadResPackFile(Cv(root.dir / name)) != CResPackFile::kLoaded) return -1;
        return pack.GetResVersion();
    }
    void MapSvc(int version) {
        root.Write("mode_1/map.dat", "map v" + std::to_string(version));
        styletest::Pack(root.dir / "mode_1/map.rs_svc", {"map.dat=" + (root.dir / "mode_1/map.dat")}, version);
    }
    std::string MapData(CVStyleTheme& theme) {
        std::vector<unsigned char> data;
        manager->GetLock().ReadLock();
        theme.LoadData(Cv("map.dat"), MapStyleSence::Map, data);
        manager->GetLock().ReadUnlock();
        return std::string(data.begin(), data.end());
    }

    styletest::StyleMessages messages{0};  // handles nothing: every observer sees each message
    styletest::StyleRoot root;
    CVStyleManager* manager = nullptr;
};

TEST_F(StyleManagerTest, DownloadedThemePackIsMergedAndReloadedAfterCheckUpdate) {
    std::shared_ptr<CVStyleTheme> theme = Theme(1);
    ASSERT_TRUE(theme);
    EXPECT_EQ(MapData(*theme), "map v1");
    MapSvc(2);
    _tavmo_vi::vi_map::CVMsg::PostMessage(65289, 13, 0, nullptr);
    EXPECT_TRUE(Has(Wait(13, 1, kPatience), 13, 1));
    EXPECT_TRUE(root.Exists("mode_1/map.rs_new"));
    EXPECT_FALSE(root.Exists("mode_1/map.rs_svc"));
    EXPECT_TRUE(manager->IsHaveUpdated());
    EXPECT_EQ(MapData(*theme), "map v1") << "the loaded scene serves until CheckUpdate";

    EXPECT_EQ(PackVersion("mode_1/map.rs_new"), 2);
    EXPECT_TRUE(manager->CheckUpdate());
    EXPECT_FALSE(manager->IsHaveUpdated());
    EXPECT_TRUE(root.Exists("mode_1/map.rs_new")) << "adopted by the next load";
    EXPECT_EQ(MapData(*theme), "map v2");
    EXPECT_EQ(PackVersion("mode_1/map.rs"), 2);
    EXPECT_FALSE(root.Exists("mode_1/map.rs_new"));
    EXPECT_FALSE(manager->CheckUpdate()) << "nothing marked";
}

TEST_F(StyleManagerTest, PackWithAWrongDigestStaysUnmerged) {
    MapSvc(2);
    std::string bytes = ReadFileBytes(root.dir / "mode_1/map.rs_svc");
    bytes[bytes.size() - 1] ^= 0x5A;  // in the packed file, past the table
    WriteFileBytes(root.dir / "mode_1/map.rs_svc", bytes);
    ASSERT_EQ(manager->Update(nullptr, 65289, 13, 0), 1);
    EXPECT_TRUE(Has(Wait(13, 1, kPatience), 13, 1)) << "completion is posted all the same";
    EXPECT_TRUE(root.Exists("mode_1/map.rs_svc"));
    EXPECT_FALSE(root.Exists("mode_1/map.rs_new"));
}

TEST_F(StyleManagerTest, EachMergeCodeMarksItsSceneTypes) {
    struct Case {
        unsigned code;
        const char* svc;  // written before, merged into .rs_new
        std::vector<int> marked, unmarked;
    } cases[] = {
        {14, "indoor/ResPackIndoorMap", {7}, {0, 21}},
        {13, nullptr, {0, 6, 8, 21, 24}, {7}},
        {109, "Universal", {21}, {0, 7}},
    };
    for (const Case& k : cases) {
        if (k.svc) {
            const std::string name = k.svc;
            if (k.code == 14) {
                root.IndoorPack("ResPackIndoorMap.rs_svc", 2);
            } else {
                styletest::Pack(root.dir / (name + ".rs_svc"), {"u.dat=" + (root.dir / "u.dat")}, 2);
            }
        }
        ASSERT_EQ(manager->Update(nullptr, 65289, k.code, 0), 1) << k.code;
        EXPECT_TRUE(Has(Wait(k.code, 1, kPatience), k.code, 1)) << k.code;
        if (k.svc) {
            EXPECT_TRUE(root.Exists(std::string(k.svc) + ".rs_new")) << k.code;
            EXPECT_FALSE(root.Exists(std::string(k.svc) + ".rs_svc")) << k.code;
        }
        for (int t : k.marked) EXPECT_TRUE(manager->IsMarked(t)) << k.code << " " << t;
        for (int t : k.unmarked) EXPECT_FALSE(manager->IsMarked(t)) << k.code << " " << t;
        manager->CheckUpdate();
    }
}

TEST_F(StyleManagerTest, OnlyRequestCodesAreHandled) {
    EXPECT_EQ(manager->Update(nullptr, 65289, 13, 1), 0);
    EXPECT_EQ(manager->Update(nullptr, 65289, 13, 2), 0);
    EXPECT_EQ(manager->Update(nullptr, 65289, 107, 0), 0);
    EXPECT_EQ(manager->Update(nullptr, 65288, 13, 0), 0);
    EXPECT_FALSE(manager->GetTaskQueue().IsBusy()) << "nothing queued";
    EXPECT_EQ(manager->Update(nullptr, 65289, 113, 0), 1);
    EXPECT_FALSE(manager->IsHaveUpdated());

    manager->UpdateMapStyle(1 << 25);
    EXPECT_FALSE(manager->IsHaveUpdated()) << "bits 25-31 are ignored";
    manager->UpdateMapStyle(-129);
    for (int t = 0; t < MapStyleSence::Count; ++t) EXPECT_EQ(manager->IsMarked(t), t != 7) << t;
    manager->CheckUpdate();
}

TEST_F(StyleManagerTest, PendingRepairIsOfferedAgainUntilAccepted) {
    const CVString file = Cv("mode_1/pending_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".rs");
    _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(&messages);
    auto pending = [&] {
        CVArray<CVStyleRepair::StyleFileItem> list;
        manager->GetRepair().GetPendingFiles(list);
        for (int i = 0; i < list.GetSize(); ++i) {
            if (list[i].strFile == file) return true;
        }
        return false;
    };
    {
        styletest::StyleMessages refusing(0);
        manager->GetRepair().RepairFile(1, 0, file);
        EXPECT_TRUE(pending());
        EXPECT_EQ(manager->Update(nullptr, 65289, 113, 0), 1);
        EXPECT_TRUE(pending()) << "refused again";
        EXPECT_EQ(refusing.Take().size(), 2u);
    }
    {
        styletest::StyleMessages accepting(1);
        EXPECT_EQ(manager->Update(nullptr, 65289, 113, 0), 1);
        const auto seen = accepting.Take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].code, 107u);
        EXPECT_FALSE(pending());
    }
    _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(65289, &messages);
}

TEST_F(StyleManagerTest, RetiredSceneLivesThroughTheGraceAndDiesOnTheWorker) {
    if (!CVMem::KeepsLiveTable()) GTEST_SKIP() << "needs the live-block table";
    _tavmo_vi::CVTestClock::Freeze();
    std::shared_ptr<CVStyleTheme> theme = Theme(1);
    ASSERT_TRUE(theme);
    ASSERT_EQ(MapData(*theme), "map v1");
    const long scenes = CVMem::LiveBlocksFrom("style/StyleTheme.cpp");
    ASSERT_GE(scenes, 1);
    manager->UpdateMapStyle(1);
    ASSERT_TRUE(manager->CheckUpdate());
    _tavmo_vi::CVTestClock::Advance(2900);
    manager->CheckUpdate();
    manager->GetTaskQueue().WaitAllTaskFinish();
    EXPECT_EQ(CVMem::LiveBlocksFrom("style/StyleTheme.cpp"), scenes) << "still in its grace";
    _tavmo_vi::CVTestClock::Advance(101);
    manager->CheckUpdate();
    manager->GetTaskQueue().WaitAllTaskFinish();
    EXPECT_EQ(CVMem::LiveBlocksFrom("style/StyleTheme.cpp"), scenes - 1);
    EXPECT_EQ(MapData(*theme), "map v1") << "loaded again";
}

TEST_F(StyleManagerTest, ReadersStayCleanWhileMergesRetireScenes) {
    std::shared_ptr<CVStyleTheme> theme = Theme(1);
    ASSERT_TRUE(theme);
    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                MapStyleSence::Type other = MapStyleSence::Count;
                int found = 1;
                manager->GetLock().ReadLock();
                auto* line = static_cast<tagMapDisLineStyle*>(
                    theme->GetResParam(5, 1, MAPDIS_LINE, MapStyleSence::CarTraffic, other, found, 0));
                if (!line || line->clrLine != 0xFFFF0000u) misses.fetch_add(1);
                manager->GetLock().ReadUnlock();
            }
        });
    }
    for (int i = 0; i < 100; ++i) {
        manager->Update(nullptr, 65289, 13, 0);
        manager->CheckUpdate();
        // Past the grace: the next CheckUpdate also destroys the scenes retired now.
        _tavmo_vi::CVTestClock::Advance(CVStyleManager::kRetireDelayMs + 1);
    }
    manager->GetTaskQueue().WaitAllTaskFinish();
    manager->CheckUpdate();
    stop.store(true);
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(misses.load(), 0);
}

TEST_F(StyleManagerTest, ChangePathMovesNewThemesToTheSecondRoot) {
    std::shared_ptr<CVStyleTheme> held = Theme(1);
    ASSERT_TRUE(held);
    styletest::StyleRoot second;
    styletest::Sty(second.dir / "mode_1/map.sty", styletest::LineScene(4, 400, 1));
    EXPECT_EQ(manager->Init(second.Root(), second.Indoor(), 3, 0, 2.0f), 1);
    EXPECT_EQ(manager->GetDensity(), 3);
    EXPECT_FLOAT_EQ(manager->GetScale(), 2.0f);
    const auto seen = Wait(13, 2, kPatience);
    EXPECT_EQ(Count(seen, 13, 2), 1);

    std::shared_ptr<CVStyleTheme> fresh = Theme(1);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, held);
    MapStyleSence::Type other = MapStyleSence::Count;
    int found = 1;
    EXPECT_NE(fresh->GetResParam(4, 1, MAPDIS_LINE, MapStyleSence::Map, other, found, 0), nullptr);
    found = 1;
    EXPECT_NE(held->GetResParam(1, 1, MAPDIS_LINE, MapStyleSence::Map, other, found, 0), nullptr)
        << "the held theme keeps its root";
    // The same paths again: only density and scale change, nothing posted.
    EXPECT_EQ(manager->Init(second.Root(), second.Indoor(), 4, 0, 1.0f), 1);
    EXPECT_EQ(manager->GetDensity(), 4);
    EXPECT_EQ(manager->Init(CVString(), second.Indoor(), 4, 0, 1.0f), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Count(messages.Take(), 13, 2), 0);
    manager->ChangePath(root.Root(), root.Indoor(), 2, 1.0f);
}

}  // namespace

namespace {

// The first Init of a process, run in a child process of its own: 0 when
// the start-up merge behaved, else the number of the failed check.
int FirstInit(bool withPack) {
    styletest::StyleMessages messages{0};  // handles nothing: every observer sees each message
    styletest::StyleRoot root;
    if (withPack) {
        root.Write("mode_3/n.dat", "night");
        styletest::Pack(root.dir / "mode_3/night.rs_svc", {"n.dat=" + (root.dir / "mode_3/n.dat")}, 2);
    }
    CVStyleManager* manager = CVStyleManager::Manager();
    if (manager->IsInitialised()) return 1;
    if (manager->Init(root.Root(), root.Indoor(), 2, 0, 1.0f) != 1) return 2;
    std::atomic<bool> mergedFirst{false};
    manager->GetTaskQueue().PushClosure([&] { mergedFirst = root.Exists("mode_3/night.rs_new"); }, nullptr);
    manager->GetTaskQueue().WaitAllTaskFinish();
    if (mergedFirst.load() != withPack) return 3;
    // The completion comes from the worker: wait for it (up to 10 s) when a
    // pack was merged; otherwise give a stray one 300 ms to show up.
    std::vector<styletest::StyleMessages::Message> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(withPack ? 10000 : 300);
    while (std::chrono::steady_clock::now() < end) {
        for (const auto& m : messages.Take()) seen.push_back(m);
        if (withPack && Count(seen, 13, 1) > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (Count(seen, 13, 1) != (withPack ? 1 : 0)) return 4;
    if (manager->IsHaveUpdated()) return 5;
    return 0;
}

TEST(StyleManagerStartUp, FirstInitMergesWaitingPacksBeforeLaterTasks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(FirstInit(true)), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::_Exit(FirstInit(false)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
