// Favourites components on one file from many threads, and the migration
// worker beside them (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/favrite/VFavDBAdapter.h"
#include "app/map/favrite/VFavrite.h"
#include "support/vitest/command.h"
#include "support/vitest/text.h"
#include "vi/vos/VEvent.h"
#include "vi/vos/VMem.h"
#include "vi/vos/storage/temp_dir.h"

using _tavmo_framework::CVDBAdapter;
using _tavmo_framework::CVFavrite;
using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;

namespace {

std::string SqlAnswer(const std::string& db, const std::string& sql) {
    return vitest::CommandAnswer("sqlite3 '" + db + "' \"" + sql + "\" 2>&1");
}

CVBundle Entry(int n) {
    CVBundle b;
    b.SetInt(CVString("n"), n);
    return b;
}

// One reference to a new component, loaded on dir/favpoi.sdb.
class Loaded {
public:
    explicit Loaded(const std::string& dir) : m_fav(_tavmo_vi::VNew<CVFavrite>(1, __FILE__, __LINE__)) {
        m_fav->AddRef();
        m_loaded = m_fav->Load(CVString((dir + "/").c_str()), CVString("favpoi"), CVString("fifo"), 50, 2000, 1);
    }
    ~Loaded() {
        if (m_fav) m_fav->Release();
    }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    // Releases now; the destruction waits for the worker.
    void Drop() {
        m_fav->Release();
        m_fav = nullptr;
    }
    CVFavrite* operator->() { return m_fav; }
    int loaded() const { return m_loaded; }

    int Add(const std::string& key, int n) {
        CVString k(key.c_str());
        CVBundle v = Entry(n);
        return m_fav->Add(k, v);
    }
    int Update(const std::string& key, int n) {
        CVString k(key.c_str());
        CVBundle v = Entry(n);
        return m_fav->Update(k, v);
    }
    int Value(const std::string& key) {
        CVString k(key.c_str());
        CVBundle v;
        return m_fav->GetValue(k, v) ? v.GetInt(CVString("n")) : -1;
    }
    int Count() {
        CVArray<CVString> keys;
        m_fav->GetAll(keys);
        return keys.GetSize();
    }

private:
    CVFavrite* m_fav;
    int m_loaded = 0;
};

TEST(FavriteThreads, WritersOnTwoComponentsOfOneFileLoseNothing) {
    ASSERT_EQ(CVComServer::InitComServer(), _tavmo_vi::V_S_OK);
    TempDir dir;
    Loaded a(dir.path()), b(dir.path());
    ASSERT_EQ(a.loaded(), 1);
    ASSERT_EQ(b.loaded(), 1);
    constexpr int kThreads = 4, kEach = 20;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Loaded& mine = t % 2 ? a : b;
            Loaded& other = t % 2 ? b : a;
            for (int i = 0; i < kEach; ++i) {
                const std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
                if (mine.Add(key, i) != 1) ++failures[t];
                // The other component reads it and replaces it at once.
                if (other.Value(key) != i || other.Update(key, 1000 + i) != 1) ++failures[t];
                if (mine.Value(key) != 1000 + i) ++failures[t];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
    EXPECT_EQ(a.Count(), kThreads * kEach);
    EXPECT_EQ(b.Count(), kThreads * kEach);
    EXPECT_EQ(SqlAnswer(dir / "favpoi.sdb", "select count(distinct key) from favpoi"),
              std::to_string(kThreads * kEach));
}

TEST(FavriteThreads, ComponentsComingAndGoingShareOneFile) {
    ASSERT_EQ(CVComServer::InitComServer(), _tavmo_vi::V_S_OK);
    TempDir dir;
    constexpr int kThreads = 3, kRounds = 8;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                Loaded fav(dir.path());
                const std::string key = "t" + std::to_string(t) + "_" + std::to_string(r);
                if (fav.loaded() != 1 || fav.Add(key, r) != 1 || fav.Value(key) != r) ++failures[t];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
    Loaded fav(dir.path());
    EXPECT_EQ(fav.Count(), kThreads * kRounds);
}

// Replaces the loaded file with an old-layout table of 50 rows, open in fav.
void ReopenOnOldTable(Loaded& fav, const TempDir& dir) {
    ASSERT_EQ(fav->CloseCache(), 1);
    std::filesystem::remove(dir / "favpoi.sdb");
    const char* top = std::getenv("VI_SOURCE_DIR");
    const std::string script = std::string(top ? top : ".") + "/tests/app/map/favrite/make_old_table.py";
    ASSERT_EQ(vitest::CommandAnswer("python3 '" + script + "' '" + (dir / "favpoi.sdb") + "' 2>&1"), "");
    ASSERT_EQ(fav->ResumeCache(), 1);
    ASSERT_EQ(fav.Count(), 50);
}

std::string Layout(const TempDir& dir) {
    return SqlAnswer(dir / "favpoi.sdb", "select count(*) from pragma_table_info('favpoi') where name='id'") + " " +
           SqlAnswer(dir / "favpoi.sdb", "select count(*) from favpoi");
}

bool OnlyTheFileIsLeft(const TempDir& dir) {
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++files;
        if (e.path().filename() != "favpoi.sdb") return false;
    }
    return files == 1;
}

// The worker stops at g_stopAt until g_go is set.
int g_stopAt = -1;
CVEvent g_reached, g_go;
void StopAtStep(int step) {
    if (step != g_stopAt) return;
    g_reached.SetEvent();
    g_go.Wait();
}

class FavriteWorker : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CVComServer::InitComServer(), _tavmo_vi::V_S_OK);
        g_reached.CreateEvent(0);
        g_go.CreateEvent(0);
        g_reached.ResetEvent();
        g_go.ResetEvent();
    }
    void TearDown() override {
        CVDBAdapter::SetStepHook(nullptr);
        g_stopAt = -1;
    }
};

CVEvent g_killed;
// Holds the worker inside the move until g_go; tells when a kill was asked.
void HoldTheMove(int step) {
    if (step == CVDBAdapter::kKillRequested) g_killed.SetEvent();
    if (step != CVDBAdapter::kCopied) return;
    g_reached.SetEvent();
    g_go.Wait();
}

TEST_F(FavriteWorker, ASortedListingMovesAnOldTableWhileOthersWait) {
    TempDir dir;
    Loaded fav(dir.path()), other(dir.path());
    ASSERT_EQ(fav.loaded(), 1);
    ReopenOnOldTable(fav, dir);
    g_killed.CreateEvent(0);
    g_killed.ResetEvent();
    CVDBAdapter::SetStepHook(&HoldTheMove);

    CVArray<CVString> keys;
    ASSERT_EQ(fav->GetAllSort(keys), 1);  // the old table's rows, the worker started
    EXPECT_EQ(keys.GetSize(), 50);
    ASSERT_EQ(g_reached.Wait(), 1);
    // The move holds the file: this Add waits for it and lands in the new file.
    CVEvent adding;
    adding.CreateEvent(0);
    std::thread late([&] {
        adding.SetEvent();
        EXPECT_EQ(other.Add("late", 7), 1);
    });
    // The last release asks the worker to end, which still completes the
    // move it began, and waits for it.
    std::thread drop([&] { fav.Drop(); });
    ASSERT_EQ(adding.Wait(), 1);
    ASSERT_EQ(g_killed.Wait(), 1);
    g_go.SetEvent();
    late.join();
    drop.join();
    EXPECT_EQ(Layout(dir), "1 51");
    EXPECT_EQ(SqlAnswer(dir / "favpoi.sdb", "select key from favpoi order by id desc limit 1"), "late");
    EXPECT_TRUE(OnlyTheFileIsLeft(dir));
    EXPECT_EQ(other.Value("late"), 7);
    EXPECT_EQ(other.Count(), 51);
}

TEST_F(FavriteWorker, OneWorkerAtATimeAndAnotherAfterItEnded) {
    TempDir dir;
    Loaded fav(dir.path());
    ASSERT_EQ(fav.loaded(), 1);
    ReopenOnOldTable(fav, dir);

    CVDBAdapter idle;
    idle.TransferData();  // no Init: nothing to move
    EXPECT_EQ(idle.IsRunning(), 0);

    CVDBAdapter adapter;
    adapter.Init(CVString((dir.path() + "/").c_str()), CVString("favpoi"), CVString("fifo"), 50, 2000, 1,
                 fav.operator->());
    g_stopAt = CVDBAdapter::kCopied;
    CVDBAdapter::SetStepHook(&StopAtStep);
    adapter.TransferData();
    ASSERT_EQ(g_reached.Wait(), 1);
    EXPECT_EQ(adapter.IsRunning(), 1);
    adapter.TransferData();  // one runs: nothing more
    g_go.SetEvent();
    adapter.Join();
    EXPECT_EQ(adapter.IsRunning(), 0);
    EXPECT_EQ(Layout(dir), "1 50");
    EXPECT_TRUE(OnlyTheFileIsLeft(dir));

    // An old table again: the same thread object moves it once more.
    CVDBAdapter::SetStepHook(nullptr);
    ReopenOnOldTable(fav, dir);
    adapter.TransferData();
    adapter.Join();
    EXPECT_EQ(Layout(dir), "1 50");
    EXPECT_TRUE(OnlyTheFileIsLeft(dir));
    EXPECT_EQ(fav.Count(), 50);
}

}  // namespace
