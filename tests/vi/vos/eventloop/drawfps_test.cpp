#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/vitest/wait.h"
#include "vi/vos/VEventLoop.h"

using namespace _tavmo_vi;
using namespace std::chrono_literals;

namespace {

const int64_t kMs = 1000000;

using vitest::WaitFor;

std::vector<std::pair<int64_t, double>> Requests(const DrawFPSController& c) {
    std::vector<std::pair<int64_t, double>> out;
    for (const auto& r : c.requests()) out.emplace_back(r.expiry, r.fps);
    return out;
}

}  // namespace

TEST(DrawFPSController, RatesAreClampedAndNonPositiveRatesIgnored) {
    struct Case {
        double fps;
        double stored;  // 0: nothing stored
    } cases[] = {{0, 0}, {-5, 0}, {NAN, 0}, {0.5, 1}, {1, 1}, {30, 30}, {60, 60}, {120, 60}};
    for (const Case& c : cases) {
        DrawFPSController controller(nullptr);
        controller.update(c.fps, 100);
        auto list = controller.requests();
        if (c.stored == 0) {
            EXPECT_TRUE(list.empty()) << c.fps;
        } else {
            ASSERT_EQ(list.size(), 1u) << c.fps;
            EXPECT_EQ(list[0].fps, c.stored) << c.fps;
        }
    }
}

TEST(DrawFPSController, UpdateWithoutArgumentsAsksSixtyForFifteenMilliseconds) {
    DrawFPSController controller(nullptr);
    int64_t before = DrawFPSController::Now();
    controller.update();
    int64_t after = DrawFPSController::Now();
    auto list = controller.requests();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].fps, 60.0);
    EXPECT_GE(list[0].expiry, before + 15 * kMs);
    EXPECT_LE(list[0].expiry, after + 15 * kMs);
}

TEST(DrawFPSController, RequestListKeepsOnlyRatesNotCoveredByLongerOnes) {
    const int64_t t = 1000 * kMs;
    struct Case {
        const char* what;
        int ms;
        double fps;
        std::vector<std::pair<int64_t, double>> expect;
    } cases[] = {
        {"shorter and faster is kept first", 100, 60, {{t + 100 * kMs, 60}, {t + 1000 * kMs, 30}}},
        {"longer and faster replaces", 2000, 60, {{t + 2000 * kMs, 60}}},
        {"shorter and slower is dropped", 500, 20, {{t + 1000 * kMs, 30}}},
        {"equal replaces its twin", 1000, 30, {{t + 1000 * kMs, 30}}},
        {"longer and slower is added after", 3000, 10, {{t + 1000 * kMs, 30}, {t + 3000 * kMs, 10}}},
    };
    for (const Case& c : cases) {
        DrawFPSController controller(nullptr);
        controller.updateAt(t, 30, 1000);
        controller.updateAt(t, c.fps, c.ms);
        EXPECT_EQ(Requests(controller), c.expect) << c.what;
    }
}

TEST(DrawFPSController, NextFrameComesHalfToOnePeriodAfterTheLastAndNeverAfterTheExpiry) {
    const int64_t last = 5000 * kMs;
    EXPECT_EQ(DrawFPSController::NextFrameTime(last + 40 * kMs, 60, last), last + 11 * kMs);
    EXPECT_EQ(DrawFPSController::NextFrameTime(last + 5 * kMs, 60, last), last + 5 * kMs);
    EXPECT_EQ(DrawFPSController::NextFrameTime(last + 1000 * kMs, 1, last), last + 500 * kMs);
}

TEST(DrawFPSController, DrawWithoutRequestsAnswersFalseAndSchedulesNothing) {
    std::atomic<int> calls{0};
    DrawFPSController controller([&] { ++calls; });
    EXPECT_FALSE(controller.draw(false));
    EXPECT_EQ(controller.scheduledTaskId(), 0u);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(controller.lastDrawTime(), 0);  // measured from the clock's origin until the first frame
}

TEST(DrawFPSController, ExpiredRequestDrawsAtOnce) {
    std::atomic<int> calls{0};
    DrawFPSController controller([&] { ++calls; });
    controller.update(30, 0);
    EXPECT_TRUE(controller.draw(false));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(controller.requests().empty());
    EXPECT_FALSE(controller.draw(false));
}

TEST(DrawFPSController, FrameNotDueLeavesExactlyOnePendingTask) {
    std::atomic<int> calls{0};
    DrawFPSController controller([&] { ++calls; });
    controller.update(1, 10000);
    EXPECT_TRUE(controller.draw(false));  // first frame: due at once
    EXPECT_EQ(calls.load(), 1);

    EXPECT_FALSE(controller.draw(false));  // next frame 500..1000 ms away
    uint32_t first = controller.scheduledTaskId();
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(DrawFPSController::_eventloop.isPending(first));

    EXPECT_FALSE(controller.draw(false));
    uint32_t second = controller.scheduledTaskId();
    EXPECT_NE(second, first);
    EXPECT_FALSE(DrawFPSController::_eventloop.isPending(first));
    EXPECT_TRUE(DrawFPSController::_eventloop.isPending(second));
    EXPECT_EQ(calls.load(), 1);
}

TEST(DrawFPSController, SixtyFramesPerSecondForOneSecondDrawsAboutSixtyTimes) {
    // The map view's side: the callback asks for a frame, a render thread draws
    // it and then reports to the controller with draw(false).
    std::mutex lock;
    std::condition_variable wake;
    int wanted = 0;
    bool stop = false;
    std::atomic<int> frames{0};
    DrawFPSController controller([&] {
        ++frames;
        std::lock_guard<std::mutex> g(lock);
        ++wanted;
        wake.notify_one();
    });
    std::thread render([&] {
        std::unique_lock<std::mutex> g(lock);
        for (;;) {
            wake.wait(g, [&] { return wanted > 0 || stop; });
            if (stop) return;
            --wanted;
            g.unlock();
            controller.draw(false);
            g.lock();
        }
    });

    controller.update(60, 1000);
    controller.draw(false);
    std::this_thread::sleep_for(1300ms);
    {
        std::lock_guard<std::mutex> g(lock);
        stop = true;
        wake.notify_one();
    }
    render.join();
    RecordProperty("frames", frames.load());
    EXPECT_GE(frames.load(), 10);  // it kept drawing through the second (a loaded machine draws fewer)
    EXPECT_LE(frames.load(), 100);
    EXPECT_TRUE(controller.requests().empty());
}

TEST(DrawFPSController, WaitingDrawBlocksUntilDueAndNeverCallsTheCallback) {
    std::atomic<int> calls{0};
    DrawFPSController controller([&] { ++calls; });
    controller.update(60, 1000);
    EXPECT_TRUE(controller.draw(true));
    int64_t first = controller.lastDrawTime();
    EXPECT_TRUE(controller.draw(true));
    EXPECT_GE(controller.lastDrawTime() - first, 8 * kMs);  // at least half a period later
    EXPECT_EQ(calls.load(), 0);
}

TEST(DrawFPSController, WaitingDrawWakesForANewRequest) {
    DrawFPSController controller(nullptr);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = controller.draw(true) ? 1 : 0; });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(result.load(), -1);
    controller.update(30, 0);
    waiter.join();
    EXPECT_EQ(result.load(), 1);
}

TEST(DrawFPSController, DestructionReleasesWaitingDrawsWithFalse) {
    auto controller = std::make_unique<DrawFPSController>(nullptr);
    std::atomic<int> result{-1};
    std::thread waiter([&, c = controller.get()] { result = c->draw(true) ? 1 : 0; });
    std::this_thread::sleep_for(100ms);
    controller.reset();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(DrawFPSController, DestructionCancelsThePendingTaskAndStopsTheCallback) {
    std::atomic<int> calls{0};
    auto controller = std::make_unique<DrawFPSController>([&] { ++calls; });
    controller->update(2, 5000);
    ASSERT_TRUE(controller->draw(false));
    ASSERT_FALSE(controller->draw(false));
    uint32_t id = controller->scheduledTaskId();
    ASSERT_TRUE(DrawFPSController::_eventloop.isPending(id));
    controller.reset();
    EXPECT_FALSE(DrawFPSController::_eventloop.isPending(id));
    std::this_thread::sleep_for(700ms);  // past the frame that was scheduled
    EXPECT_EQ(calls.load(), 1);
}

TEST(DrawFPSController, DestructionWaitsForADrawInProgress) {
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> inCallback{false};
    std::atomic<int> loopCalls{0};
    auto controller = std::make_unique<DrawFPSController>([&] {
        if (std::this_thread::get_id() == mainThread) return;
        inCallback = true;
        std::this_thread::sleep_for(150ms);
        ++loopCalls;
        inCallback = false;
    });
    controller->update(60, 5000);
    ASSERT_TRUE(controller->draw(false));
    ASSERT_FALSE(controller->draw(false));  // the next frame comes from the loop
    ASSERT_TRUE(WaitFor([&] { return inCallback.load(); }));
    controller.reset();
    EXPECT_FALSE(inCallback.load());
    int after = loopCalls.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(loopCalls.load(), after);
}
