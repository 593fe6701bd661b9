#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vi/vos/VThreadEventMan.h"

namespace {

using _tavmo_vi::vi_map::CVThreadEventMan;
namespace navi = _tavmo_vi::vi_navi;

class ThreadEventMan : public ::testing::Test {
protected:
    void SetUp() override {
        CVThreadEventMan::Release();
        man = CVThreadEventMan::GetIntance();
        ASSERT_NE(nullptr, man);
    }
    void TearDown() override {
        for (auto& t : threads) t.join();
        CVThreadEventMan::Release();
        navi::CVThreadEventMan::Release();
    }
    // Starts a thread waiting on kind; passed becomes true when Wait returns.
    void StartWaiter(int kind, std::atomic<bool>& passed) {
        threads.emplace_back([this, kind, &passed] {
            man->Wait(kind);
            passed = true;
        });
    }
    static bool Eventually(const std::atomic<bool>& flag) {
        for (int i = 0; i < 500 && !flag.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return flag.load();
    }

    CVThreadEventMan* man = nullptr;
    std::vector<std::thread> threads;
};

TEST_F(ThreadEventMan, BackgroundResetHoldsWaiterUntilGroupIsSetAgain) {
    EXPECT_EQ(5, man->Reset(1));
    std::atomic<bool> passed{false};
    StartWaiter(100, passed);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(passed.load()) << "timer thread must hold while group 1 is reset";
    EXPECT_EQ(5, man->Set(1, 0));
    EXPECT_TRUE(Eventually(passed));
}

TEST_F(ThreadEventMan, SingleSetAlsoReleasesMemberOfResetGroup) {
    man->Reset(1);
    std::atomic<bool> passed{false};
    StartWaiter(200, passed);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(passed.load());
    EXPECT_EQ(1, man->Set(200, 0));
    EXPECT_TRUE(Eventually(passed));
    man->Set(1, 0);
}

TEST_F(ThreadEventMan, BackgroundGroupLeavesLongLinkAndValueEventsAlone) {
    man->Reset(1);
    // 202 is outside group 1: its waiter passes at once.
    EXPECT_EQ(1, man->Wait(202));
    // 301 starts reset; Set(1) must not open it.
    std::atomic<bool> passed{false};
    StartWaiter(301, passed);
    EXPECT_EQ(1, man->NeedWait(301)) << "301 starts reset";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    man->Set(1, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(passed.load());
    EXPECT_EQ(1, man->NeedSet(301, 0));
    EXPECT_TRUE(Eventually(passed));
}

TEST_F(ThreadEventMan, GroupsAnswerTheSumOfTheirMembers) {
    struct Case {
        int kind;
        int setSum;
        int resetSum;
    } cases[] = {
        {0, 6, 6}, {1, 5, 5}, {10, 2, 2}, {20, 3, 3}, {30, 3, 3}, {100, 1, 1}, {302, 1, 1}, {5, 0, 0}, {999, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.resetSum, man->Reset(c.kind)) << c.kind;
        EXPECT_EQ(c.setSum, man->Set(c.kind, 0)) << c.kind;
    }
    EXPECT_EQ(0, man->NeedSet(100, 1)) << "only the value kinds";
    EXPECT_EQ(0, man->NeedWait(1));
    EXPECT_EQ(8, man->Close(0));
    EXPECT_EQ(0, man->Set(1, 0)) << "closed events answer 0";
}

TEST_F(ThreadEventMan, AllGroupSetLeavesValueEventsReset) {
    man->Set(0, 0);
    std::atomic<bool> passed{false};
    StartWaiter(302, passed);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(passed.load());
    EXPECT_EQ(1, man->Set(302, 11));
    EXPECT_TRUE(Eventually(passed));
}

TEST_F(ThreadEventMan, NavigationSideIsASeparateSingleton) {
    navi::CVThreadEventMan* n = navi::CVThreadEventMan::GetIntance();
    ASSERT_NE(nullptr, n);
    EXPECT_NE(static_cast<void*>(n), static_cast<void*>(man));
    man->Reset(1);
    EXPECT_EQ(1, n->Wait(100)) << "map-side reset does not pause the navigation timer";
    man->Set(1, 0);
}

TEST_F(ThreadEventMan, ReleaseWithoutSingletonAnswersFalse) {
    EXPECT_TRUE(CVThreadEventMan::Release());
    EXPECT_FALSE(CVThreadEventMan::Release());
    EXPECT_FALSE(navi::CVThreadEventMan::Release());
}

TEST_F(ThreadEventMan, ReleaseWakesBlockedWaiter) {
    man->Reset(100);
    std::atomic<bool> passed{false};
    StartWaiter(100, passed);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(CVThreadEventMan::Release());
    EXPECT_TRUE(Eventually(passed));
}

}  // namespace
