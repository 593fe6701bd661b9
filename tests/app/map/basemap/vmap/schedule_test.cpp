// The map scheduler: one run-loop thread, Invoke and task groups, and the
// watchdog's report of a blocked run loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "support/vitest/thread_names.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitorVI.h"

namespace {

std::string Utf8(const CVString& s) {
    char buf[256] = {0};
    CVCMMap::UnicodeToUtf8(s, buf, sizeof buf);
    return buf;
}

struct Record {
    int type, level;
    std::string action, tname;
};

class Recorder : public CVMonitorObserver {
public:
    int AddRecordBegin(_ELogMonitorAction, _EMonitorType, long long, unsigned long*, int) override { return 0; }
    int AddRecordAppend(_ELogMonitorAction, _EMonitorType, long long, unsigned long*, int) override { return 0; }
    int AddRecordEnd(_ELogMonitorAction, _EMonitorType, long long, unsigned long*, int) override { return 0; }
    int AddRecord(_ELogMonitorAction, long long, const CVBundle&) override { return 0; }
    int AddLog(int type, int level, long long, const CVString& action, const CVBundle* params) override {
        std::lock_guard<std::mutex> l(lock);
        Record r{type, level, Utf8(action), ""};
        if (params) r.tname = Utf8(params->GetStringOr(CVString("tname")));
        records.push_back(r);
        return 1;
    }
    std::vector<Record> Take() {
        std::lock_guard<std::mutex> l(lock);
        return records;
    }
    std::mutex lock;
    std::vector<Record> records;
};

CVMapSchedule* ReadyScheduler() {
    CVMapSchedule* s = CVMapSchedule::GetInstance();
    for (int i = 0; i < 500 && !s->RunLoopQueue(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return s;
}

// Runs an empty closure through the loop and waits for it.
void Drain(CVMapSchedule* s) {
    std::promise<void> done;
    s->RunLoopQueue()->Async([&done] { done.set_value(); }, "drain");
    done.get_future().wait();
}

TEST(MapSchedule, OneRunLoopThreadForConcurrentCallers) {
    std::vector<std::thread> threads;
    std::vector<CVMapSchedule*> got(8, nullptr);
    for (int i = 0; i < 8; ++i) threads.emplace_back([&got, i] { got[i] = CVMapSchedule::GetInstance(); });
    for (auto& t : threads) t.join();
    for (auto* g : got) EXPECT_EQ(got[0], g);
    ReadyScheduler();
    Drain(got[0]);
    EXPECT_EQ(1, vitest::CountThreadsNamed("Map-runloop"));
}

TEST(MapSchedule, InvokeRunsOnTheLoopUntilTheGroupIsCancelled) {
    CVMapSchedule* s = ReadyScheduler();
    EXPECT_FALSE(s->IsRunLoopThread());
    CVMapControl* c = VNew<CVMapControl>(1, __FILE__, __LINE__);
    ASSERT_NE(nullptr, c);

    std::promise<bool> onLoop;
    c->Invoke([&onLoop, s] { onLoop.set_value(s->IsRunLoopThread()); }, "probe");
    EXPECT_TRUE(onLoop.get_future().get());

    std::promise<bool> delayed;
    c->Invoke(0, [&delayed] { delayed.set_value(true); }, "delay0");
    EXPECT_TRUE(delayed.get_future().get());

    // Block the loop, queue work of c, then remove c: that work never runs.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::promise<void> blocked;
    s->RunLoopQueue()->Async([gate, &blocked] { blocked.set_value(); gate.wait(); }, "block");
    blocked.get_future().wait();
    std::atomic<int> ran{0};
    c->Invoke([&ran] { ++ran; }, "cancelled");
    c->Invoke(5, [&ran] { ++ran; }, "cancelled_later");
    CVMapControl::RemoveMapControl(c);  // destruction queued on a worker
    c = nullptr;
    release.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Drain(s);
    s->WorkerQueue()->WaitAllTaskFinish();
    EXPECT_EQ(0, ran.load());
}

std::atomic<int> g_anrCalls{0};
void OnAnr(void* arg) {
    if (!arg) ++g_anrCalls;
}
void Unregistered(void*) { ++g_anrCalls; }

TEST(MapSchedule, BlockedLoopIsReportedOncePerBlock) {
    CVMapSchedule* s = ReadyScheduler();
    Recorder rec;
    CMonitorVI* mon = CMonitorVI::GetInstance();
    mon->AttachMonitorObserver(&rec);
    EXPECT_FALSE(s->SetAnrCallback(&Unregistered));
    CVMapSchedule::RegisterAnrCallback(&OnAnr);
    ASSERT_TRUE(s->SetAnrCallback(&OnAnr));
    g_anrCalls = 0;

    for (int round = 0; round < 2; ++round) {
        CVTestClock::Advance(2500);  // a new probe is due
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        std::promise<void> blocked;
        s->RunLoopQueue()->Async([gate, &blocked] { blocked.set_value(); gate.wait(); }, "block");
        blocked.get_future().wait();
        s->CheckAlive();  // posts the probe behind the block
        CVTestClock::Advance(7000);
        for (int i = 0; i < 6; ++i) {
            s->CheckAlive();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        release.set_value();
        Drain(s);  // the probe has run
        s->CheckAlive();

        std::vector<Record> got = rec.Take();
        ASSERT_EQ(static_cast<size_t>(round + 1), got.size());
        EXPECT_EQ(2220, got.back().type);
        EXPECT_EQ(1, got.back().level);
        EXPECT_EQ("MapScheduleANR", got.back().action);
        EXPECT_EQ("runloop", got.back().tname);
        EXPECT_EQ(round + 1, g_anrCalls.load());
    }
    // A loop that answers is never reported.
    for (int i = 0; i < 3; ++i) {
        CVTestClock::Advance(3000);
        s->CheckAlive();
        Drain(s);
    }
    EXPECT_EQ(2u, rec.Take().size());

    s->SetAnrCallback(nullptr);
    CVMapSchedule::UnregisterAnrCallback(&OnAnr);
    mon->AttachMonitorObserver(nullptr);
    CVTestClock::Reset();
}

// A scheduler stopped while its run-loop thread is still starting ends: the
// stop can come before the thread has made its loop, which then must not run.
// Each child makes its scheduler and stops it at once; the alarm turns a stop
// that never returns into a failure.
TEST(MapScheduleDeathTest, AStopAsTheLoopStartsReturns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EXIT(
            {
                alarm(60);
                CVMapSchedule::GetInstance();
                CVMapSchedule::StopInstance();
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "")
            << "child " << i;
    }
}

}  // namespace
