#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/walk/guidance/util/android/walk_navi_event.h"

using walk_navi::CNEvent;

namespace {

long long ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

TEST(NaviEvent, SignalIsKeptUntilTheNextWaitAndCountsOnce) {
    CNEvent e;
    ASSERT_EQ(e.SetEvent(), 1);
    ASSERT_EQ(e.SetEvent(), 1);
    ASSERT_EQ(e.SetEvent(), 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(e.Wait(20000), CNEvent::kSignalled);
    EXPECT_LT(ElapsedMs(start), 5000);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(e.Wait(50), CNEvent::kTimedOut);
    EXPECT_GE(ElapsedMs(start), 50);
}

TEST(NaviEvent, AnotherThreadWakesAWaitWithoutLimit) {
    for (int ms : {0, -1, 20000}) {
        CNEvent e;
        std::atomic<bool> go{false};
        std::thread signaller([&] {
            while (!go.load()) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            e.SetEvent();
        });
        go = true;
        EXPECT_EQ(e.Wait(ms), CNEvent::kSignalled) << ms;
        signaller.join();
    }
}

TEST(NaviEvent, ClosedEventRefusesBoth) {
    CNEvent e;
    std::thread waiter([&] { EXPECT_EQ(e.Wait(0), CNEvent::kFailed); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    e.Close();  // what the destructor does first
    waiter.join();
    EXPECT_EQ(e.SetEvent(), 0);
    EXPECT_EQ(e.Wait(10), CNEvent::kFailed);
}

TEST(NaviEvent, DeadlineCarriesNanoseconds) {
    struct {
        long sec, nsec;
        int ms;
        long wantSec, wantNsec;
    } cases[] = {
        {100, 800000000, 1500, 102, 300000000},
        {100, 0, 999, 100, 999000000},
        {100, 999999999, 1, 101, 999999},
        {7, 5, 20000, 27, 5},
    };
    for (const auto& c : cases) {
        timespec now{};
        now.tv_sec = c.sec;
        now.tv_nsec = c.nsec;
        timespec d = CNEvent::Deadline(now, c.ms);
        EXPECT_EQ(d.tv_sec, c.wantSec) << c.ms;
        EXPECT_EQ(d.tv_nsec, c.wantNsec) << c.ms;
    }
}
