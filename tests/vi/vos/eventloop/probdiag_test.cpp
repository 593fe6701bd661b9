#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "support/vitest/wait.h"
#include "vi/vos/VProbDiag.h"

using namespace _tavmo_vi;
using namespace std::chrono_literals;

namespace {

using vitest::WaitFor;

}  // namespace

TEST(ContinualFailProbDiag, FailuresWithoutSuccessReportOnceAfterTheLimit) {
    std::atomic<int> reports{0};
    std::atomic<long long> reportedAfterMs{-1};
    auto start = std::chrono::steady_clock::now();
    ContinualFailProbDiag diag(1000, [&] {
        reportedAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        ++reports;
    });
    diag.fail();
    EXPECT_TRUE(diag.isPending());
    std::this_thread::sleep_until(start + 300ms);
    diag.fail();
    std::this_thread::sleep_until(start + 900ms);
    diag.fail();
    ASSERT_TRUE(WaitFor([&] { return reports.load() > 0; }));
    EXPECT_GE(reportedAfterMs.load(), 1000);  // measured from the first failure
    EXPECT_LT(reportedAfterMs.load(), 2500);
    std::this_thread::sleep_until(start + 1500ms);
    EXPECT_EQ(reports.load(), 1);
    EXPECT_TRUE(diag.isReported());
    EXPECT_TRUE(WaitFor([&] { return !diag.isPending(); }));
}

TEST(ContinualFailProbDiag, SuccessBeforeTheLimitCancelsTheReport) {
    std::atomic<int> reports{0};
    auto start = std::chrono::steady_clock::now();
    ContinualFailProbDiag diag(1000, [&] { ++reports; });
    diag.fail();
    std::this_thread::sleep_until(start + 900ms);
    diag.succeed();
    EXPECT_FALSE(diag.isPending());
    std::this_thread::sleep_until(start + 1400ms);
    EXPECT_EQ(reports.load(), 0);
    EXPECT_FALSE(diag.isReported());
}

TEST(ContinualFailProbDiag, AfterAReportOnlyResetArmsItAgain) {
    std::atomic<int> reports{0};
    ContinualFailProbDiag diag(-20, [&] { ++reports; });  // a negative limit acts as 0
    EXPECT_EQ(diag.timeLimit(), 0);
    diag.fail();
    ASSERT_TRUE(WaitFor([&] { return reports.load() == 1 && !diag.isPending(); }));
    diag.fail();
    diag.succeed();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(reports.load(), 1);
    EXPECT_TRUE(diag.isReported());

    diag.reset();
    EXPECT_FALSE(diag.isReported());
    diag.fail();
    ASSERT_TRUE(WaitFor([&] { return reports.load() == 2; }));
}

TEST(ContinualFailProbDiag, ResetWhileArmedCancelsTheReport) {
    std::atomic<int> reports{0};
    ContinualFailProbDiag diag(100, [&] { ++reports; });
    diag.fail();
    diag.reset();
    EXPECT_FALSE(diag.isPending());
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(reports.load(), 0);
}

TEST(ContinualFailProbDiag, EmptyCallbackStillMarksTheReport) {
    ContinualFailProbDiag diag(0, nullptr);
    diag.fail();
    ASSERT_TRUE(WaitFor([&] { return diag.isReported() && !diag.isPending(); }));
    diag.fail();
    EXPECT_FALSE(diag.isPending());
}

TEST(ContinualFailProbDiag, DestructionCancelsAPendingReport) {
    std::atomic<int> reports{0};
    auto diag = std::make_unique<ContinualFailProbDiag>(100, [&] { ++reports; });
    diag->fail();
    diag.reset();
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(reports.load(), 0);
}

TEST(ContinualFailProbDiag, DestructionWaitsForARunningReport) {
    std::atomic<bool> started{false}, finished{false};
    auto diag = std::make_unique<ContinualFailProbDiag>(0, [&] {
        started = true;
        std::this_thread::sleep_for(150ms);
        finished = true;
    });
    diag->fail();
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    diag.reset();
    EXPECT_TRUE(finished.load());
}

TEST(ContinualFailProbDiag, ReportRunsOnTheDiagnosticsThread) {
    std::atomic<bool> done{false};
    std::thread::id reporter;
    ContinualFailProbDiag diag(0, [&] {
        reporter = std::this_thread::get_id();
        done = true;
    });
    diag.fail();
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    EXPECT_NE(reporter, std::this_thread::get_id());
    EXPECT_TRUE(EventLoop::IsLive(&ProbDiag::_eventLoop));
    EXPECT_EQ(ProbDiag::_eventLoop.name(), "NE-ProbDiag");
}
