#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vi/vos/VEvent.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VThread.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

TEST(VMutex, TimedLockFailsWhileAnotherThreadHoldsReentrantMutex) {
    CVMutex m;
    ASSERT_EQ(1, m.Create("holder", 1));
    CVEvent held, release;
    held.CreateEvent(0);
    release.CreateEvent(0);
    std::atomic<int> relocked{0};
    std::thread holder([&] {
        m.Lock();
        auto t0 = Clock::now();
        relocked = m.Lock(0) && m.Lock(V_INFINITE);  // re-entrant: no blocking
        relocked = relocked && MsSince(t0) < 1000;
        held.SetEvent();
        release.Wait();
        m.Unlock();
        m.Unlock();
        m.Unlock();
    });
    ASSERT_EQ(1, held.Wait(5000));
    EXPECT_EQ(1, relocked.load());

    auto t0 = Clock::now();
    EXPECT_EQ(0, m.Lock(100));
    long long waited = MsSince(t0);
    EXPECT_GE(waited, 90);
    EXPECT_LT(waited, 3000);
    EXPECT_EQ(0, m.Lock(0));
    EXPECT_EQ(0, m.Unlock()) << "only the holder unlocks";

    release.SetEvent();
    EXPECT_NE(0, m.Lock(5000));
    EXPECT_EQ(1, m.Unlock());
    holder.join();
}

TEST(VMutex, PlainMutexRefusesReLockByHolderWithoutHanging) {
    CVMutex m;
    m.Create(nullptr, 0);
    ASSERT_NE(0, m.Lock());
    EXPECT_EQ(0, m.Lock());
    EXPECT_EQ(0, m.Lock(50));
    EXPECT_EQ(1, m.Unlock());
    EXPECT_EQ(0, m.Unlock());
}

TEST(VMutex, NeverCreatedMutexRefusesLockAndHasNoHandle) {
    CVMutex m;
    EXPECT_EQ(nullptr, m.GetHandle());
    EXPECT_EQ(0, m.Lock());
    EXPECT_EQ(0, m.Unlock());
    EXPECT_EQ(1, m.Create(static_cast<const unsigned short*>(nullptr), 1));
    EXPECT_NE(nullptr, m.GetHandle());
    EXPECT_EQ(1, m.Create("again", 0)) << "a second Create is a no-op";
    EXPECT_NE(0, m.Lock());
    EXPECT_NE(0, m.Lock()) << "still re-entrant after the second Create";
    m.Unlock();
    m.Unlock();
}

TEST(VMutex, ExcludesConcurrentIncrements) {
    CVMutex m;
    m.Create("count", 1);
    long counter = 0;
    std::thread ts[4];
    for (auto& t : ts) {
        t = std::thread([&] {
            for (int i = 0; i < 5000; ++i) {
                CVMutexLock lock(m);
                ++counter;
            }
        });
    }
    for (auto& t : ts) t.join();
    EXPECT_EQ(20000, counter);
}

TEST(VSpinLock, FailsOnlyWhenNotCreated) {
    CVSpinLock s;
    EXPECT_EQ(0, s.Lock());
    s.Create("spin");
    long counter = 0;
    std::thread a([&] {
        for (int i = 0; i < 10000; ++i) {
            ASSERT_EQ(1, s.Lock());
            ++counter;
            s.Unlock();
        }
    });
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(1, s.Lock());
        ++counter;
        s.Unlock();
    }
    a.join();
    EXPECT_EQ(20000, counter);
}

TEST(VRWLock, ReadersShareAndWriterWaitsForThem) {
    CVRWLock rw;
    CVSemaphore bothIn;
    bothIn.Create(0);
    CVEvent go;
    go.CreateEvent(0);
    std::atomic<bool> writerIn{false};
    auto reader = [&] {
        rw.ReadLock();
        bothIn.Signal();
        go.Wait();
        EXPECT_FALSE(writerIn.load());
        rw.Unlock();
    };
    std::thread r1(reader), r2(reader);
    // Both readers inside at the same time.
    ASSERT_EQ(1, bothIn.Wait(5000));
    ASSERT_EQ(1, bothIn.Wait(5000));
    std::thread w([&] {
        rw.WriteLock();
        writerIn = true;
        rw.Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(writerIn.load());
    go.SetEvent();
    r1.join();
    r2.join();
    w.join();
    EXPECT_TRUE(writerIn.load());
}

TEST(VSemaphore, CountsSignalsAndTimesOut) {
    CVSemaphore s;
    EXPECT_EQ(0, s.Wait(0)) << "not created";
    s.Create(1);
    EXPECT_EQ(1, s.Wait(0));
    auto t0 = Clock::now();
    EXPECT_EQ(0, s.Wait(60));
    EXPECT_GE(MsSince(t0), 50);
    s.Signal();
    s.Signal();
    EXPECT_EQ(1, s.Wait(0));
    EXPECT_EQ(1, s.Wait(0));
    EXPECT_EQ(0, s.Wait(0));
    std::thread t([&] { EXPECT_EQ(0, s.Wait()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    s.Close();
    t.join();
}

// Two waiters on one event; counts how many got through.
class TwoWaiters : public ::testing::Test {
protected:
    void Start(int flag) {
        ev.CreateEvent(flag);
        for (auto& t : threads) {
            t = std::thread([this] {
                ready.Signal();
                if (ev.Wait(10000) == 1) ++passed;
            });
        }
        ready.Wait(5000);
        ready.Wait(5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let both block
    }
    void WaitPassed(int n) {
        for (int i = 0; i < 500 && passed.load() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void SetUp() override { ready.Create(0); }
    void TearDown() override {
        ev.CloseEvent();
        for (auto& t : threads) {
            if (t.joinable()) t.join();
        }
    }

    CVEvent ev;
    CVSemaphore ready;
    std::atomic<int> passed{0};
    std::thread threads[2];
};

TEST_F(TwoWaiters, AutoResetEventReleasesOneWaiterPerSet) {
    Start(1);
    EXPECT_EQ(0, passed.load());
    ev.SetEvent();
    WaitPassed(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1, passed.load());
    ev.SetEvent();
    WaitPassed(2);
    EXPECT_EQ(2, passed.load());
    EXPECT_EQ(0, ev.Wait(0)) << "each set was taken by one waiter";
}

TEST_F(TwoWaiters, ManualEventReleasesBothAndStaysSet) {
    Start(0);
    ev.SetEvent();
    WaitPassed(2);
    EXPECT_EQ(2, passed.load());
    EXPECT_EQ(1, ev.Wait(0));
    EXPECT_EQ(1, ev.Wait(10));
    ev.ResetEvent();
    EXPECT_EQ(0, ev.Wait(20));
}

TEST(VEvent, AutoResetSetWithoutWaiterLetsNextWaiterThrough) {
    CVEvent ev;
    EXPECT_EQ(0, ev.SetEvent()) << "not created";
    EXPECT_EQ(0, ev.Wait(0));
    ev.CreateEvent(1, "ve");
    ev.SetEvent();
    EXPECT_EQ(1, ev.Wait(0));
    auto t0 = Clock::now();
    EXPECT_EQ(0, ev.Wait(80));
    EXPECT_GE(MsSince(t0), 70);
}

TEST(VEvent, CloseWakesWaitersWithFailure) {
    CVEvent ev;
    ev.CreateEvent(0);
    std::atomic<int> result{-1};
    std::thread t([&] { result = ev.Wait(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(1, ev.CloseEvent());
    t.join();
    EXPECT_EQ(0, result.load());
    EXPECT_EQ(0, ev.Wait(0));
    EXPECT_EQ(0, ev.SetEvent());
}

TEST(VThreadEvent, GateBlocksWhileResetAndNeedWaitFollowsTheGate) {
    CVThreadEvent g;
    g.Create(100);
    EXPECT_EQ(1, g.Wait()) << "plain kinds start set";
    EXPECT_EQ(0, g.NeedWait());
    g.ResetIfNeed();
    EXPECT_EQ(1, g.NeedWait()) << "reset: a wait would block, with or without waiters";
    std::atomic<int> result{-1};
    std::thread t([&] { result = g.Wait(); });
    for (int i = 0; i < 500 && g.Waiters() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(1, g.Waiters());
    EXPECT_EQ(1, g.NeedWait());
    EXPECT_EQ(-1, result.load());
    g.SetIfNeed(0);
    t.join();
    EXPECT_EQ(1, result.load());
    EXPECT_EQ(0, g.NeedWait());
    EXPECT_EQ(0, g.Waiters());
    g.Close();
    EXPECT_EQ(0, g.NeedWait()) << "closed";

    CVThreadEvent v;
    v.Create(301);
    EXPECT_FALSE(v.IsSet()) << "value kinds start reset";
    v.NeedSet(42);
    EXPECT_TRUE(v.IsSet());
    EXPECT_EQ(42u, v.GetValue());
    EXPECT_EQ(1, v.Wait());
}

}  // namespace
