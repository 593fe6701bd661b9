#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/vitest/wait.h"
#include "vi/vos/VEventLoop.h"

using namespace _tavmo_vi;
using namespace std::chrono_literals;

namespace {

using vitest::WaitFor;

// Records the order in which tasks ran.
struct Journal {
    std::mutex lock;
    std::vector<int> order;
    void Add(int v) {
        std::lock_guard<std::mutex> g(lock);
        order.push_back(v);
    }
    std::vector<int> Get() {
        std::lock_guard<std::mutex> g(lock);
        return order;
    }
};

}  // namespace

TEST(EventLoop, IdsStartAtOneAndSkipZeroWhenTheCounterWraps) {
    EventLoop fresh("test-ids");
    EXPECT_EQ(fresh.post(10000, [] {}), 1u);
    EXPECT_EQ(fresh.post(10000, [] {}), 2u);

    EventLoop wrapping("test-wrap", 0xFFFFFFFEu);
    EXPECT_EQ(wrapping.post(10000, [] {}), 0xFFFFFFFFu);
    EXPECT_EQ(wrapping.post(10000, [] {}), 1u);
    EXPECT_EQ(wrapping.pendingCount(), 2u);
}

TEST(EventLoop, RunsTasksInDueOrderAndQueuedTasksInPostOrder) {
    EventLoop loop("test-order");
    Journal journal;
    std::atomic<bool> release{false};
    // Hold the loop thread so that the next posts queue up behind it.
    loop.post(0, [&] { WaitFor([&] { return release.load(); }); });
    loop.post(600, [&] { journal.Add(4); });
    loop.post(300, [&] { journal.Add(3); });
    loop.post(0, [&] { journal.Add(1); });
    loop.post(-5, [&] { journal.Add(0); });
    loop.post(0, [&] { journal.Add(2); });
    release = true;
    ASSERT_TRUE(WaitFor([&] { return journal.Get().size() == 5; }));
    EXPECT_EQ(journal.Get(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(EventLoop, CancelledTaskNeverRuns) {
    EventLoop loop("test-cancel");
    std::atomic<int> ran{0};
    uint32_t id = loop.post(50, [&] { ++ran; });
    EXPECT_TRUE(loop.isPending(id));
    loop.cancel(id);
    loop.cancel(id);
    loop.cancel(0);
    loop.cancel(12345);
    EXPECT_FALSE(loop.isPending(id));
    std::atomic<bool> later{false};
    loop.post(120, [&] { later = true; });
    ASSERT_TRUE(WaitFor([&] { return later.load(); }));
    EXPECT_EQ(ran.load(), 0);
}

TEST(EventLoop, TaskMayPostAndCancelOnItsOwnLoop) {
    EventLoop loop("test-self");
    std::atomic<int> second{0}, cancelled{0};
    loop.post(0, [&] {
        uint32_t victim = loop.post(20, [&] { ++cancelled; });
        loop.cancel(victim);
        loop.post(0, [&] { ++second; });
    });
    ASSERT_TRUE(WaitFor([&] { return second.load() == 1; }));
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(cancelled.load(), 0);
}

TEST(EventLoop, DestructionDropsPendingTasksWithoutRunningThem) {
    auto token = std::make_shared<int>(0);
    std::atomic<int> ran{0};
    {
        EventLoop loop("test-drop");
        loop.post(10000, [token, &ran] { ++ran; });
        loop.post(20000, [token, &ran] { ++ran; });
        EXPECT_EQ(token.use_count(), 3);
        EXPECT_FALSE(loop.post(-1, nullptr) == 0);  // an empty task is queued and skipped
    }
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(ran.load(), 0);
}

TEST(EventLoop, CancelAndWaitWaitsForTheRunningTask) {
    EventLoop loop("test-wait");
    std::atomic<bool> started{false}, finished{false};
    uint32_t id = loop.post(0, [&] {
        started = true;
        std::this_thread::sleep_for(100ms);
        finished = true;
    });
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    loop.cancelAndWait(id);
    EXPECT_TRUE(finished.load());
    loop.cancelAndWait(0);
    loop.cancelAndWait(999);
}

TEST(EventLoop, LoopThreadCarriesItsNameCutTo15Characters) {
    std::mutex lock;
    std::string name;
    std::atomic<bool> done{false};
    DrawFPSController::_eventloop.post(0, [&] {
        char buf[32] = {0};
        pthread_getname_np(pthread_self(), buf, sizeof(buf));
        std::lock_guard<std::mutex> g(lock);
        name = buf;
        done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(name, "NE-Map-DrawFPSC");
    EXPECT_TRUE(EventLoop::IsLive(&DrawFPSController::_eventloop));
}
