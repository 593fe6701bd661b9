// The load-time event loops: exactly two threads start at load, and a loop
// whose thread cannot start survives and starts with its first post.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "exit_support.h"
#include "vi/vos/VEventLoop.h"
#include "vi/vos/VLog.h"

namespace exittest {
namespace {

int LinesContaining(const std::string& text) {
    int n = 0;
    for (const auto& r : _tavmo_vi::CVLogCapture::Records())
        if (r.text.find(text) != std::string::npos) ++n;
    return n;
}

TEST(LoadLoopsTest, LoadingStartsTheTwoLoopsAndExitJoinsThem) {
    if (InChild()) GTEST_SKIP() << "a parent test";
    const ChildEnd end = RunChild({EXIT_HARNESS, PRODUCT_LIBRARY});
    ExpectCleanEnd(end);
    std::vector<std::pair<long, std::string>> threads;
    for (const std::string& t : end.Tagged("thread")) {
        const size_t space = t.find(' ');
        threads.emplace_back(std::atol(t.substr(0, space).c_str()), t.substr(space + 1));
    }
    std::sort(threads.begin(), threads.end());
    std::vector<std::string> names;
    for (const auto& t : threads) names.push_back(t.second);
    EXPECT_EQ(names, (std::vector<std::string>{"NE-Map-DrawFPSC", "NE-ProbDiag"})) << end.out;
    EXPECT_TRUE(end.Tagged("left").empty()) << end.out;
}

TEST(LoadLoopsTest, ALoopWhoseThreadCannotStartStartsWithItsFirstPost) {
    using _tavmo_vi::EventLoop;
    _tavmo_vi::CVLogCapture::Clear();
    EventLoop::FailNextStartForTest();
    std::unique_ptr<EventLoop> late;
    ASSERT_NO_THROW(late = std::make_unique<EventLoop>("exit-late-loop"));
    EXPECT_EQ(LinesContaining("exit-late-loop: its thread did not start"), 1);
    std::promise<std::string> ranOn;
    EXPECT_NE(late->post(100,
                         [&ranOn] {
                             char name[16] = "";
                             prctl(PR_GET_NAME, name, 0, 0, 0);
                             ranOn.set_value(name);
                         }),
              0u);
    EXPECT_EQ(ranOn.get_future().get(), "exit-late-loop");

    EventLoop::FailNextStartForTest();
    EventLoop never("exit-never-loop");
    for (int i = 0; i < 3; ++i) {
        EventLoop::FailNextStartForTest();
        EXPECT_EQ(never.post(0, [] {}), 0u) << i;
    }
    EXPECT_EQ(never.pendingCount(), 0u);
    EXPECT_EQ(LinesContaining("exit-never-loop: its thread did not start"), 1);
}

}  // namespace
}  // namespace exittest
