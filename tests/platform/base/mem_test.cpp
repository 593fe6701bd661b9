#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "vi/vos/VMem.h"
#include "vi/vos/VMemKeep.h"
#include "vi/vos/VString.h"

#include "platform/base/mem_keep_checks.h"

namespace {

TEST(CVMemAccounting, AllocateReallocateDeallocateKeepCounts) {
    if (!CVMem::KeepsLiveTable()) GTEST_SKIP() << "byte counts need the live-block table";
    long blocks = CVMem::LiveBlocks();
    long long bytes = CVMem::LiveBytes();
    void* a = CVMem::Allocate(100, __FILE__, __LINE__);
    void* b = CVMem::Allocate(0, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr) << "a zero-size block is still a block";
    EXPECT_EQ(CVMem::LiveBlocks(), blocks + 2);
    EXPECT_EQ(CVMem::LiveBytes(), bytes + 100);
    a = CVMem::Reallocate(a, 5000, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks + 2);
    EXPECT_EQ(CVMem::LiveBytes(), bytes + 5000);
    void* c = CVMem::Reallocate(nullptr, 8, __FILE__, __LINE__);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks + 3);
    CVMem::Deallocate(a);
    CVMem::Deallocate(b);
    CVMem::Deallocate(c);
    CVMem::Deallocate(nullptr);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
    EXPECT_EQ(CVMem::LiveBytes(), bytes);
}

TEST(CVMemAccounting, LiveBlocksAreKeyedBySourceFileAndLine) {
    if (!CVMem::KeepsLiveTable()) GTEST_SKIP() << "needs the live-block table";
    long here = CVMem::LiveBlocksFrom("base/mem_test.cpp");
    void* a = CVMem::Allocate(4, __FILE__, 1000);
    void* b = CVMem::Allocate(4, __FILE__, 2000);
    EXPECT_EQ(CVMem::LiveBlocksFrom("base/mem_test.cpp"), here + 2);
    EXPECT_EQ(CVMem::LiveBlocksFrom("mem_test.cpp", 2000), 1);
    EXPECT_EQ(CVMem::LiveBlocksFrom("other_test.cpp"), 0);
    b = CVMem::Reallocate(b, 64, __FILE__, 3000);
    EXPECT_EQ(CVMem::LiveBlocksFrom("mem_test.cpp", 2000), 0);
    EXPECT_EQ(CVMem::LiveBlocksFrom("mem_test.cpp", 3000), 1);
    CVMem::Deallocate(a);
    CVMem::Deallocate(b);
    EXPECT_EQ(CVMem::LiveBlocksFrom("base/mem_test.cpp"), here);
}

TEST(CVMemAccounting, LiveBlocksOfThreadLeaveOtherThreadsOut) {
    if (!CVMem::KeepsLiveTable()) GTEST_SKIP() << "needs the live-block table";
    const long mine = CVMem::LiveBlocksOfThread();
    void* a = CVMem::Allocate(16, __FILE__, __LINE__);
    void* b = CVMem::Allocate(16, __FILE__, __LINE__);
    void* theirs = nullptr;
    long theirCount = -1;
    std::thread([&] {
        // Another thread's block is not ours; ours resized or released there stay ours until released.
        theirs = CVMem::Allocate(16, __FILE__, __LINE__);
        theirCount = CVMem::LiveBlocksOfThread();
        a = CVMem::Reallocate(a, 4096, __FILE__, __LINE__);
        CVMem::Deallocate(b);
    }).join();
    EXPECT_EQ(theirCount, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(CVMem::LiveBlocksOfThread(), mine + 1) << "a resized elsewhere stays ours, b released elsewhere is gone";
    void* c = CVMem::Allocate(8, __FILE__, __LINE__);
    _tavmo_vi::CVMemKeep::Keep(c);
    EXPECT_EQ(CVMem::LiveBlocksOfThread(), mine + 1);
    EXPECT_EQ(_tavmo_vi::CVMemKeep::Reuse(c, 8, __FILE__, __LINE__), c);
    EXPECT_EQ(CVMem::LiveBlocksOfThread(), mine + 2);
    CVMem::Deallocate(theirs);
    CVMem::Deallocate(a);
    CVMem::Deallocate(c);
    EXPECT_EQ(CVMem::LiveBlocksOfThread(), mine);
}

TEST(CVMemAccounting, ForeignHeapBlocksAreFreedWithoutTouchingCounts) {
    if (!CVMem::KeepsLiveTable()) GTEST_SKIP() << "needs the live-block table";
    long blocks = CVMem::LiveBlocks();
    void* foreign = std::malloc(64);
    CVMem::Deallocate(foreign);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
}

TEST(CVMemAccounting, KeptBlocksLeaveTheCountsUntilReused) {
    long blocks = CVMem::LiveBlocks();
    long long bytes = CVMem::LiveBytes();
    void* p = CVMem::Allocate(48, __FILE__, __LINE__);
    _tavmo_vi::CVMemKeep::Keep(p);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
    EXPECT_EQ(CVMem::LiveBytes(), bytes);
    EXPECT_EQ(_tavmo_vi::CVMemKeep::Reuse(p, 40, __FILE__, __LINE__), p);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks + 1);
    EXPECT_EQ(CVMem::LiveBytes(), bytes + 40);
    EXPECT_EQ(CVMem::LiveBlocksFrom("mem_test.cpp"), 1);

    // A failed reuse counts nothing; the caller still holds the block.
    _tavmo_vi::CVMemKeep::Keep(p);
    CVMem::SetFailAfter(1);
    EXPECT_EQ(_tavmo_vi::CVMemKeep::Reuse(p, 40, __FILE__, __LINE__), nullptr);
    CVMem::SetFailAfter(0);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
    EXPECT_EQ(_tavmo_vi::CVMemKeep::Reuse(nullptr, 8, __FILE__, __LINE__), nullptr);
    _tavmo_vi::CVMemKeep::Keep(nullptr);
    std::free(p);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
}

TEST(CVMemAccounting, BlocksKeptAndReusedTogether) { memchecks::BlocksKeptAndReusedTogether(); }

// The leak assertion the suites end with fails when one block is left over,
// whichever thread allocated it.
TEST(CVMemAccounting, LeakAssertionFailsOnALeftOverBlock) {
    for (bool otherThread : {false, true}) {
        long blocks = CVMem::LiveBlocks();
        void* leaked = nullptr;
        if (otherThread) {
            std::thread([&] { leaked = CVMem::Allocate(24, __FILE__, __LINE__); }).join();
        } else {
            leaked = CVMem::Allocate(24, __FILE__, __LINE__);
        }
        ASSERT_NE(leaked, nullptr);
        EXPECT_NONFATAL_FAILURE(EXPECT_EQ(CVMem::LiveBlocks(), blocks) << "CVMem blocks leaked", "blocks leaked");
        CVMem::Deallocate(leaked);
        EXPECT_EQ(CVMem::LiveBlocks(), blocks);
    }
}

TEST(CVMemAccounting, CountsStayExactUnderConcurrentUse) {
    long blocks = CVMem::LiveBlocks();
    long long bytes = CVMem::LiveBytes();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::vector<void*> held;
            for (int i = 0; i < 2000; ++i) {
                CVString s;
                s.Format("thread %d item %d", t, i);
                s += s;
                void* p = CVMem::Allocate(static_cast<size_t>(i % 64), __FILE__, __LINE__);
                if (i % 3 == 0) p = CVMem::Reallocate(p, 128, __FILE__, __LINE__);
                held.push_back(p);
                if (held.size() > 16) {
                    CVMem::Deallocate(held.front());
                    held.erase(held.begin());
                }
            }
            for (void* p : held) CVMem::Deallocate(p);
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
    EXPECT_EQ(CVMem::LiveBytes(), bytes);
}

TEST(CVMemFailure, NthAllocationFailsOnceAndOldBlockSurvivesRealloc) {
    CVMem::SetFailAfter(3);
    void* p1 = CVMem::Allocate(8, __FILE__, __LINE__);
    void* p2 = CVMem::Allocate(8, __FILE__, __LINE__);
    void* p3 = CVMem::Allocate(8, __FILE__, __LINE__);
    void* p4 = CVMem::Allocate(8, __FILE__, __LINE__);
    EXPECT_NE(p1, nullptr);
    EXPECT_NE(p2, nullptr);
    EXPECT_EQ(p3, nullptr);
    EXPECT_NE(p4, nullptr) << "only the n-th fails";
    static_cast<char*>(p1)[0] = 'k';
    CVMem::SetFailAfter(1);
    EXPECT_EQ(CVMem::Reallocate(p1, 4096, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(static_cast<char*>(p1)[0], 'k');
    CVMem::SetFailAfter(2);
    CVMem::SetFailAfter(0);
    void* p5 = CVMem::Allocate(8, __FILE__, __LINE__);
    void* p6 = CVMem::Allocate(8, __FILE__, __LINE__);
    EXPECT_NE(p5, nullptr) << "0 switches failure off";
    EXPECT_NE(p6, nullptr);
    for (void* p : {p1, p2, p4, p5, p6}) CVMem::Deallocate(p);
}

struct Base {
    virtual ~Base() { ++destroyed; }
    static int destroyed;
    int tag = 7;
};
int Base::destroyed = 0;

struct Other {
    virtual ~Other() = default;
    long pad[3] = {1, 2, 3};
};

struct Derived : Other, Base {
    ~Derived() override { ++derivedDestroyed; }
    static int derivedDestroyed;
    std::vector<int> payload = std::vector<int>(100, 1);
};
int Derived::derivedDestroyed = 0;

TEST(VNewDelete, ArraysAreZeroedConstructedAndDestroyed) {
    long blocks = CVMem::LiveBlocks();
    struct Plain {
        int a;
        double b;
    };
    Plain* plain = VNew<Plain>(5, __FILE__, __LINE__);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(plain) % alignof(std::max_align_t), 0u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(plain[i].a, 0);
    VDelete(plain);

    Base::destroyed = 0;
    Base* arr = VNew<Base>(3, __FILE__, __LINE__);
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(arr[2].tag, 7);
    VDelete(arr);
    EXPECT_EQ(Base::destroyed, 3);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
}

TEST(VNewDelete, DeleteThroughASecondaryBaseFindsTheBlock) {
    long blocks = CVMem::LiveBlocks();
    Base::destroyed = 0;
    Derived::derivedDestroyed = 0;
    Derived* d = VNew<Derived>(1, __FILE__, __LINE__);
    ASSERT_NE(d, nullptr);
    Base* asBase = d;
    ASSERT_NE(static_cast<void*>(asBase), static_cast<void*>(d));
    VDelete(asBase);
    EXPECT_EQ(Derived::derivedDestroyed, 1);
    EXPECT_EQ(Base::destroyed, 1);
    const Derived* c = VNew<Derived>(1, __FILE__, __LINE__);
    VDelete(c);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
    CVMem::SetFailAfter(1);
    EXPECT_EQ(VNew<Derived>(2, __FILE__, __LINE__), nullptr);
    CVMem::SetFailAfter(0);
}

TEST(VSTLAllocatorUse, VectorStorageIsCounted) {
    long blocks = CVMem::LiveBlocks();
    {
        std::vector<int, VSTLAllocator<int>> v;
        v.resize(1000, 3);
        EXPECT_GE(CVMem::LiveBlocks(), blocks + 1);
        EXPECT_EQ(v[999], 3);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
}

}  // namespace
