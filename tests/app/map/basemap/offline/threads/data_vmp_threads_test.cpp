#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../../../../../../tools/tiledump/entity_json.h"
#include "app/map/basemap/offline/data_vmp_support.h"
#include "vi/vos/VEvent.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using datacfgtest::Exists;
using datacfgtest::ReadFile;
using datacfgtest::WriteFile;
using vmptest::Zip;

namespace {

// Threads of this process whose name starts with prefix.
int ThreadsNamed(const std::string& prefix) {
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.compare(0, prefix.size(), prefix) == 0) ++count;
    }
    closedir(dir);
    return count;
}

// Polls until done() or 5 s.
template <typename F>
bool Eventually(F done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

const char kWorker[] = "OfflineUnZip";

class OfflineSourceThreads : public vmptest::SourceFixture {};

TEST_F(OfflineSourceThreads, ExistenceNeverWaitsForTheReaderButQueriesDo) {
    MakePackage("bj", vmptest::CitySpec());
    const cJSON* unit = vmptest::FirstUnitWithData(m_manifest);
    ASSERT_NE(nullptr, unit);
    CVRect rect = vmptest::UnitRect(unit);
    WriteRecords("[" + vmptest::Record("bj", 131) + "]");
    Start();
    ASSERT_NE(0, m_source->IsExisted(12, &rect, nullptr, kDescribeVectorMap));

    _tavmo_vi::CVEvent held, release;
    held.CreateEvent(0);
    release.CreateEvent(0);
    std::thread holder([&] {
        m_source->ReaderMutexForTest().Lock();
        held.SetEvent();
        release.Wait();
        m_source->ReaderMutexForTest().Unlock();
    });
    ASSERT_EQ(1, held.Wait(5000));
    // Answers (0: the reader is busy) while the holder still holds it.
    EXPECT_EQ(0, m_source->IsExisted(12, &rect, nullptr, kDescribeVectorMap));
    auto query = std::async(std::launch::async, [&] { return m_source->Query(12, &rect, kDescribeVectorMap); });
    EXPECT_EQ(std::future_status::timeout, query.wait_for(std::chrono::milliseconds(100)));
    release.SetEvent();
    holder.join();
    std::shared_ptr<CZVDBEntiy> e = query.get();
    EXPECT_TRUE(e);
    EXPECT_NE(0, m_source->IsExisted(12, &rect, nullptr, kDescribeVectorMap));

    // Nor for the user records (level 10 passes the open city package by).
    held.ResetEvent();
    release.ResetEvent();
    std::thread records([&] {
        m_cfg.m_userdat.mutex.Lock();
        held.SetEvent();
        release.Wait();
        m_cfg.m_userdat.mutex.Unlock();
    });
    ASSERT_EQ(1, held.Wait(5000));
    EXPECT_EQ(0, m_source->IsExisted(10, &rect, nullptr, kDescribeVectorMap));
    release.SetEvent();
    records.join();
}

TEST_F(OfflineSourceThreads, TwoThreadsServeThePackageTilesAtOnce) {
    MakePackage("bj", vmptest::CitySpec());
    WriteRecords("[" + vmptest::Record("bj", 131) + "]");
    Start();
    std::vector<CVRect> rects;
    const cJSON* unit;
    cJSON_ArrayForEach(unit, cJSON_GetObjectItemCaseSensitive(m_manifest, "units")) {
        rects.push_back(vmptest::UnitRect(unit));
    }
    ASSERT_EQ(16u, rects.size());
    // Each thread sets its own decode option before a query, as the dataset does.
    auto look = [&](const CVRect& r, int option) {
        CVRect rect = r;
        m_source->m_nDecodeOption.store(option);
        std::shared_ptr<CZVDBEntiy> e = m_source->Query(12, &rect, kDescribeVectorMap);
        return e ? std::to_string(e->m_bNoData) + tiledump::EntityJson(*e) : std::string("none");
    };
    std::vector<std::string> expected;
    for (const CVRect& r : rects) expected.push_back(look(r, 0));
    for (const std::string& e : expected) ASSERT_NE("none", e);

    const int rounds = 8;
    std::vector<std::vector<std::string>> got(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < rounds * static_cast<int>(rects.size()); ++k)
                got[t].push_back(look(rects[(k + 8 * t) % rects.size()], t));
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(rounds * rects.size(), got[t].size());
        for (size_t k = 0; k < got[t].size(); ++k)
            EXPECT_EQ(expected[(k + 8 * t) % rects.size()], got[t][k]) << t << " " << k;
    }
}

TEST_F(OfflineSourceThreads, TheWorkerUnpacksAndStopsWithItsSource) {
    WriteRecords("[" + vmptest::Record("bj", 131) + "]");
    Start();
    EXPECT_EQ(0, ThreadsNamed(kWorker));
    Zip(Path("vmp/bj.poi.zip_svc"), {{"bj/x.poi", "'poi data'"}});
    Zip(Path("vmp/ev.poi.zip_svc"), {{"../evil", "'bad'"}});
    EXPECT_EQ(0, m_source->OnUsrcityImportZip(0, 1, 1));
    EXPECT_TRUE(Eventually([&] { return !Exists(Path("vmp/bj.poi.zip_svc")) && !Exists(Path("vmp/ev.poi.zip_svc")); }));
    EXPECT_EQ("poi data", ReadFile(Path("bj/x.poi")));
    EXPECT_FALSE(Exists(Path("evil")));
    EXPECT_EQ(1, ThreadsNamed(kWorker));
    {
        CVMutexLock lock(m_cfg.m_userdat.mutex);
        ASSERT_NE(nullptr, m_cfg.m_userdat.GetAt(CVString("bj")));
        EXPECT_TRUE(m_cfg.m_userdat.GetAt(CVString("bj"))->local.gDir == Dir("bj/"));
    }
    EXPECT_NE(std::string::npos, ReadFile(Path("vmp/DVUserdat.cfg")).find("\"lgdir\""));

    // One placed in the import directory, handed to the waiting worker.
    Zip(Path("import/tj.poi.zip_svc"), {{"tj/t.poi", "'t'"}});
    EXPECT_EQ(0, m_source->OnUsrcityImportZip(1, 1, 1));
    EXPECT_TRUE(Eventually([&] { return Exists(Path("tj/t.poi")) && !Exists(Path("import/tj.poi.zip_svc")); }));
    EXPECT_EQ(1, ThreadsNamed(kWorker));

    // Destruction while the worker waits: the stop wakes it (a lost wake-up
    // hangs here until the suite's time-out).
    m_source.reset();
    EXPECT_TRUE(Eventually([] { return ThreadsNamed(kWorker) == 0; }));
}

// The destructor's stop landing just after the worker woke, before it
// looks at its list: the worker ends on its own, without a second wake-up.
TEST_F(OfflineSourceThreads, AStopRightAfterTheWorkerWakesIsNotLost) {
    WriteRecords("[" + vmptest::Record("bj", 131) + "]");
    Start();
    Zip(Path("vmp/bj.poi.zip_svc"), {{"bj/x.poi", "'poi data'"}});
    CZVMDDataVMP* source = m_source.get();
    std::atomic<int> wakes{0};
    m_source->SetWorkerWakeHookForTest([&wakes, source] {
        if (wakes.fetch_add(1) == 0) source->SignalStopForTest();
    });
    EXPECT_EQ(0, m_source->OnUsrcityImportZip(0, 1, 1));
    EXPECT_TRUE(Eventually([&] { return wakes.load() > 0 && ThreadsNamed(kWorker) == 0; }));
    EXPECT_EQ(1, wakes.load());
    // Stopped before it took the archive.
    EXPECT_TRUE(Exists(Path("vmp/bj.poi.zip_svc")));
    m_source.reset();
}

TEST_F(OfflineSourceThreads, DestructionWhileUnpackingStopsTheWorkerAndFreesEverything) {
    WriteRecords("[" + vmptest::Record("bj", 131) + "]");
    // One cycle with an archive first: process-wide state (smart-level
    // folder, lazily made services) is then in place.
    Start();
    Zip(Path("vmp/warm.zip_svc"), {{"warm/f", "'w'"}});
    EXPECT_EQ(0, m_source->OnUsrcityImportZip(0, 1, 1));
    EXPECT_TRUE(Eventually([&] { return !Exists(Path("vmp/warm.zip_svc")); }));
    m_source.reset();
    const long before = CVMem::LiveBlocks();
    for (int round = 0; round < 3; ++round) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (int i = 0; i < 40; ++i) entries.push_back({"big/f" + std::to_string(i), "b'x' * 200000"});
        Zip(Path("vmp/big.a.zip_svc"), entries);
        Zip(Path("vmp/big.b.zip_svc"), entries);
        m_source.reset(new CZVMDDataVMP());
        {
            CVString data = Dir("vmp/"), import = Dir("import/");
            ASSERT_EQ(1, m_source->Init(data, import, &m_cfg, &m_buffer, 64));
        }
        EXPECT_EQ(0, m_source->OnUsrcityImportZip(0, 1, 1));
        if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(round * 20));
        m_source.reset();
        // The worker finishes the archive it is in, then stops: with no
        // pause the second archive cannot have been reached.
        if (round == 0) {
            EXPECT_TRUE(Exists(Path("vmp/big.b.zip_svc")) || Exists(Path("vmp/big.a.zip_svc")));
        }
        EXPECT_TRUE(Eventually([] { return ThreadsNamed(kWorker) == 0; })) << round;
        EXPECT_EQ(before, CVMem::LiveBlocks()) << round;
        std::remove(Path("vmp/big.a.zip_svc").c_str());
        std::remove(Path("vmp/big.b.zip_svc").c_str());
    }
}

}  // namespace
