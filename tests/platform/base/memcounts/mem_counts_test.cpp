// CVMem without the live-block table: counts kept per thread must still
// add up across threads, threads that end, and blocks released elsewhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "vi/vos/VMem.h"
#include "vi/vos/VMemKeep.h"

#include "platform/base/mem_keep_checks.h"

namespace {

TEST(CVMemThreadCounts, TotalsAddUpAcrossThreadsThatEnd) {
    ASSERT_FALSE(CVMem::KeepsLiveTable());
    long blocks = CVMem::LiveBlocks();
    void* a = CVMem::Allocate(10, __FILE__, __LINE__);
    void* b = CVMem::Reallocate(nullptr, 10, __FILE__, __LINE__);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks + 2);
    b = CVMem::Reallocate(b, 4000, __FILE__, __LINE__);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks + 2) << "a moved block is still one block";

    // Blocks allocated by threads that end, released here; and the other way.
    std::vector<void*> fromThreads(4, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<void*> own;
            for (int i = 0; i < 500; ++i) own.push_back(CVMem::Allocate(16 + i % 200, __FILE__, __LINE__));
            for (void* p : own) CVMem::Deallocate(p);
            fromThreads[t] = CVMem::Allocate(32, __FILE__, __LINE__);
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(CVMem::LiveBlocks(), blocks + 6);
    for (void* p : fromThreads) CVMem::Deallocate(p);
    std::thread([a] { CVMem::Deallocate(a); }).join();
    CVMem::Deallocate(b);
    CVMem::Deallocate(nullptr);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
    EXPECT_EQ(CVMem::LiveBytes(), -1) << "bytes are unknown without the table";
    EXPECT_EQ(CVMem::LiveBlocksFrom("mem_counts_test.cpp"), 0);
}

TEST(CVMemThreadCounts, ReadingWhileThreadsAllocateAndEnd) {
    long blocks = CVMem::LiveBlocks();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) CVMem::Deallocate(CVMem::Allocate(64, __FILE__, __LINE__));
        });
    }
    for (int i = 0; i < 200; ++i) CVMem::LiveBlocks();
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
}

// Made before the thread's first allocation, so destroyed after its counts
// were folded into the totals: what it releases and takes then still counts.
struct LateRelease {
    void* held = nullptr;
    void** handOver = nullptr;
    ~LateRelease() {
        CVMem::Deallocate(held);
        if (handOver) *handOver = CVMem::Allocate(24, __FILE__, __LINE__);
    }
};
thread_local LateRelease t_late;

TEST(CVMemThreadCounts, ThreadCountLeavesOtherThreadsOut) {
    const long mine = CVMem::LiveBlocksOfThread();
    void* a = CVMem::Allocate(16, __FILE__, __LINE__);
    a = CVMem::Reallocate(a, 4000, __FILE__, __LINE__);
    void* theirs = nullptr;
    std::thread([&theirs] { theirs = CVMem::Allocate(16, __FILE__, __LINE__); }).join();
    EXPECT_EQ(CVMem::LiveBlocksOfThread(), mine + 1);
    CVMem::Deallocate(a);
    EXPECT_EQ(CVMem::LiveBlocksOfThread(), mine);
    // Without the table a release counts where it happens.
    CVMem::Deallocate(theirs);
    EXPECT_EQ(CVMem::LiveBlocksOfThread(), mine - 1);
}

TEST(CVMemThreadCounts, ReleasesAfterAThreadsEndStillCount) {
    long blocks = CVMem::LiveBlocks();
    void* handed = nullptr;
    std::thread([&handed] {
        t_late.handOver = &handed;
        t_late.held = CVMem::Allocate(16, __FILE__, __LINE__);
        void* extra = CVMem::Allocate(16, __FILE__, __LINE__);
        CVMem::Deallocate(extra);
    }).join();
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks + 1);
    CVMem::Deallocate(handed);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
}

TEST(CVMemThreadCounts, FailureInjectionStillApplies) {
    long blocks = CVMem::LiveBlocks();
    CVMem::SetFailAfter(2);
    void* first = CVMem::Allocate(8, __FILE__, __LINE__);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(CVMem::Reallocate(first, 64, __FILE__, __LINE__), nullptr);
    void* third = CVMem::Allocate(8, __FILE__, __LINE__);
    EXPECT_NE(third, nullptr) << "only the n-th fails";
    CVMem::SetFailAfter(0);
    CVMem::Deallocate(first);
    CVMem::Deallocate(third);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
}

TEST(CVMemThreadCounts, BlocksKeptAndReusedTogether) { memchecks::BlocksKeptAndReusedTogether(); }

TEST(CVMemThreadCounts, BlocksKeptOnOneThreadAndReusedOnAnother) {
    long blocks = CVMem::LiveBlocks();
    void* p = CVMem::Allocate(64, __FILE__, __LINE__);
    std::thread([p] { _tavmo_vi::CVMemKeep::Keep(p); }).join();
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
    void* again = nullptr;
    std::thread([&] { again = _tavmo_vi::CVMemKeep::Reuse(p, 64, __FILE__, __LINE__); }).join();
    EXPECT_EQ(again, p);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks + 1);
    CVMem::SetFailAfter(1);
    EXPECT_EQ(_tavmo_vi::CVMemKeep::Reuse(p, 64, __FILE__, __LINE__), nullptr);
    CVMem::SetFailAfter(0);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks + 1);
    CVMem::Deallocate(p);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
}

}  // namespace
