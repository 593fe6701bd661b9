#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "task_test_util.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VRunLoop.h"
#include "vi/vos/VTime.h"

using namespace tasktest;

namespace {

// A handler whose answers the test scripts; it records the tick of every pass.
class ScriptedHandler : public CVRunLoopHandler {
public:
    // Called at the start of OnLoopHandle with the pass number (1-based).
    std::function<bool(int)> onHandle = [](int) { return false; };
    // Called from OnLoopDelayHandle; may set next.
    std::function<bool(int, long long&)> onDelay = [](int, long long&) { return false; };

    bool OnLoopHandle() override {
        int pass;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ticks.push_back(V_GetTickCountLL());
            pass = static_cast<int>(m_ticks.size());
        }
        return onHandle(pass);
    }
    bool OnLoopDelayHandle(long long& next) override {
        ++m_delayCalls;
        return onDelay(Passes(), next);
    }
    bool OnLoopIdleHandle() override { return false; }

    int Passes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_ticks.size());
    }
    long long Tick(int pass) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ticks.at(static_cast<size_t>(pass - 1));
    }
    std::atomic<int> m_delayCalls{0};

private:
    std::mutex m_mutex;
    std::vector<long long> m_ticks;
};

// A thread that owns a run loop and runs the handler on it. The thread first
// takes its loop, then runs beforeRun, then Run.
class LoopThread {
public:
    explicit LoopThread(CVRunLoopHandler* handler, std::function<void()> beforeRun = [] {}) {
        m_thread = std::thread([this, handler, beforeRun] {
            CVRunLoop* loop = CVRunLoop::Current();
            loop->AddRef();  // the test's reference, dropped by Stop
            m_loop = loop;
            m_haveLoop.Open();
            beforeRun();
            loop->Run(handler);
            m_returned = true;
        });
        m_haveLoop.Wait();
    }
    ~LoopThread() { Stop(); }
    void Stop() {
        if (!m_thread.joinable()) return;
        m_loop.load()->Quit();
        m_thread.join();
        m_loop.load()->Release();
    }
    CVRunLoop* Loop() { return m_loop.load(); }
    bool Returned() { return m_returned.load(); }
    std::thread& Thread() { return m_thread; }

private:
    std::thread m_thread;
    std::atomic<CVRunLoop*> m_loop{nullptr};
    std::atomic<bool> m_returned{false};
    Gate m_haveLoop;
};

std::set<int> TimerFds() {
    std::set<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return fds;
    while (dirent* e = readdir(dir)) {
        char link[256] = {0};
        std::string path = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n > 0 && std::string(link) == "anon_inode:[timerfd]") fds.insert(atoi(e->d_name));
    }
    closedir(dir);
    return fds;
}

}  // namespace

TEST(RunLoop, ManyWakeUpsBeforeThePollGiveOnePass) {
    ScriptedHandler handler;
    Gate go;
    LoopThread thread(&handler, [&] { go.Wait(); });
    for (int i = 0; i < 100; ++i) thread.Loop()->WakeUp();
    go.Open();
    ASSERT_TRUE(WaitFor([&] { return handler.Passes() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(handler.Passes(), 1);
}

TEST(RunLoop, WakeUpDuringAPassBringsAnotherPass) {
    // Wake-ups that find a pass already pending skip the descriptor write:
    // one that lands after the pass has begun must still bring the next.
    ScriptedHandler handler;
    Gate inPass, woken;
    handler.onHandle = [&](int pass) {
        if (pass == 1) {
            inPass.Open();
            woken.Wait();
        }
        return false;
    };
    LoopThread thread(&handler);
    thread.Loop()->WakeUp();
    ASSERT_TRUE(inPass.Wait());
    for (int i = 0; i < 3; ++i) thread.Loop()->WakeUp();
    woken.Open();
    ASSERT_TRUE(WaitFor([&] { return handler.Passes() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(handler.Passes(), 2);
}

TEST(RunLoop, DueTimeAheadSleepsUntilThenRunsOnePass) {
    ScriptedHandler handler;
    long long due = 0;
    handler.onDelay = [&](int pass, long long& next) {
        if (pass == 1) {
            due = V_GetTickCountLL() + 250;
            next = due;
        }
        return false;
    };
    LoopThread thread(&handler);
    thread.Loop()->WakeUp();
    ASSERT_TRUE(WaitFor([&] { return handler.Passes() >= 2; }));
    EXPECT_GE(handler.Tick(2), due);
    EXPECT_LT(handler.Tick(2), due + 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(handler.Passes(), 2);
}

TEST(RunLoop, DueTimeOfNowRunsTheNextPassAtOnce) {
    ScriptedHandler handler;
    handler.onDelay = [&](int pass, long long& next) {
        if (pass == 1) next = V_GetTickCountLL();
        return false;
    };
    LoopThread thread(&handler);
    thread.Loop()->WakeUp();
    ASSERT_TRUE(WaitFor([&] { return handler.Passes() >= 2; }, 20000));
    EXPECT_LT(handler.Tick(2) - handler.Tick(1), 500);
}

TEST(RunLoop, NoDueTimeSleepsUntilTheNextWakeUp) {
    ScriptedHandler handler;
    LoopThread thread(&handler);
    thread.Loop()->WakeUp();
    ASSERT_TRUE(WaitFor([&] { return handler.Passes() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(handler.Passes(), 1);
    thread.Loop()->WakeUp();
    ASSERT_TRUE(WaitFor([&] { return handler.Passes() >= 2; }));
}

// Either handler operation answering "more is ready" brings another pass.
TEST(RunLoop, MoreWorkReadyBringsAnotherPass) {
    for (int which = 0; which < 2; ++which) {
        ScriptedHandler handler;
        handler.onHandle = [&](int pass) { return which == 0 && pass == 1; };
        handler.onDelay = [&](int pass, long long&) { return which == 1 && pass == 1; };
        LoopThread thread(&handler);
        thread.Loop()->WakeUp();
        EXPECT_TRUE(WaitFor([&] { return handler.Passes() >= 2; })) << which;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(handler.Passes(), 2) << which;
    }
}

TEST(RunLoop, QuitInsideOnLoopHandleSkipsTheDelayHandlerAndEndsRun) {
    ScriptedHandler handler;
    std::atomic<LoopThread*> self{nullptr};
    handler.onHandle = [&](int) {
        self.load()->Loop()->Quit();
        return true;
    };
    LoopThread thread(&handler);
    self = &thread;
    thread.Loop()->WakeUp();
    ASSERT_TRUE(WaitFor([&] { return thread.Returned(); }));
    EXPECT_EQ(handler.m_delayCalls.load(), 0);
    EXPECT_EQ(handler.Passes(), 1);
}

TEST(RunLoop, DelayedPassRunsOnTimeWhenArmingTheTimerFails) {
    ScriptedHandler handler;
    long long due = 0;
    handler.onDelay = [&](int pass, long long& next) {
        if (pass == 1) {
            due = V_GetTickCountLL() + 200;
            next = due;
        }
        return false;
    };
    CVLogCapture::Clear();
    std::set<int> before = TimerFds();
    LoopThread thread(&handler, [&] {
        // Put an eventfd in place of the loop's timer descriptor: arming fails.
        for (int fd : TimerFds()) {
            if (before.count(fd)) continue;
            int other = eventfd(0, EFD_CLOEXEC);
            dup2(other, fd);
            close(other);
        }
    });
    thread.Loop()->WakeUp();
    ASSERT_TRUE(WaitFor([&] { return handler.Passes() >= 2; }));
    EXPECT_TRUE(CVLogCapture::Contains(">>>>CRunLoop timerfd_settime"));
    EXPECT_GE(handler.Tick(2), due);
    EXPECT_LT(handler.Tick(2), due + 1000);
}

TEST(RunLoop, CurrentIsOneLoopPerThread) {
    CVRunLoop* mine = nullptr;
    CVRunLoop* again = nullptr;
    CVRunLoop* other = nullptr;
    std::thread a([&] {
        mine = CVRunLoop::Current();
        again = CVRunLoop::Current();
        std::thread b([&] { other = CVRunLoop::Current(); });
        b.join();
    });
    a.join();
    EXPECT_NE(mine, nullptr);
    EXPECT_EQ(mine, again);
    EXPECT_NE(mine, other);
}

TEST(RunLoop, ThreadEndReleasesItsLoop) {
    long before = CVMem::LiveBlocks();
    std::thread t([] { ASSERT_NE(CVRunLoop::Current(), nullptr); });
    t.join();
    EXPECT_EQ(CVMem::LiveBlocks(), before);

    // A reference taken by someone else keeps the loop past its thread.
    CVRunLoop* kept = nullptr;
    std::thread u([&] {
        kept = CVRunLoop::Current();
        kept->AddRef();
    });
    u.join();
    kept->WakeUp();
    EXPECT_EQ(kept->Release(), 0);
    EXPECT_EQ(CVMem::LiveBlocks(), before);
}
