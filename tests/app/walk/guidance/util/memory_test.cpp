#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/walk/guidance/util/walk_naviengine_deque.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VTime.h"

using namespace walk_navi;

namespace {

// Runs this program again with argv[0] = arg0 and returns what it prints.
std::string ModuleDirUnder(const char* arg0) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        char* args[] = {const_cast<char*>(arg0), const_cast<char*>("--print-module-dir"), nullptr};
        execv("/proc/self/exe", args);
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

struct Counted {
    static int alive;
    int value = 7;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};
int Counted::alive = 0;

}  // namespace

TEST(WalkMemory, NMallocZeroFillsAndFreedBlocksRestoreTheCount) {
    long live = CVMem::LiveBlocks();
    EXPECT_EQ(NMalloc(0, __FILE__, __LINE__), nullptr);
    unsigned char* p = static_cast<unsigned char*>(NMalloc(64, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0) << i;
    EXPECT_EQ(CVMem::LiveBlocks(), live + 1);
    NFree(p);
    NFree(nullptr);
    EXPECT_EQ(CVMem::LiveBlocks(), live);

    CVMem::SetFailAfter(1);
    EXPECT_EQ(NMalloc(16, __FILE__, __LINE__), nullptr);
    CVMem::SetFailAfter(0);
}

namespace {

// Takes a block of dirtied bytes, fills it, frees it, then takes size bytes:
// the count of those bytes that do not read zero (-1 when a call failed).
int NonZeroAfterReuse(unsigned dirtied, unsigned size) {
    unsigned char* dirty = static_cast<unsigned char*>(NMalloc(dirtied, __FILE__, __LINE__));
    if (!dirty) return -1;
    std::memset(dirty, 0xA5, dirtied);
    NFree(dirty);
    unsigned char* p = static_cast<unsigned char*>(NMalloc(size, __FILE__, __LINE__));
    if (!p) return -1;
    int nonzero = 0;
    for (unsigned i = 0; i < size; ++i) nonzero += p[i] != 0;
    NFree(p);
    return nonzero;
}

}  // namespace

TEST(WalkMemory, NMallocZeroFillsEverySizeOfRecycledBlocks) {
    // Each size is taken, dirtied and freed, then taken again: the heap hands
    // the dirty block back, and every byte of it must read zero (a store past
    // the end shows under the address sanitizer).
    for (unsigned size = 1; size <= 300; ++size) EXPECT_EQ(NonZeroAfterReuse(size, size), 0) << "size " << size;
    // A block dirtied whole by a larger size, then taken for each smaller
    // size: blocks of near sizes may be handed out again, and every byte of
    // the smaller size must read zero whichever block comes back.
    for (unsigned top = 16; top <= 272; top += 16) {
        for (unsigned size = top - 31; size <= top; size += 5)
            EXPECT_EQ(NonZeroAfterReuse(top, size), 0) << "size " << size << " after " << top;
    }
}

TEST(WalkMemory, BlocksTakenAgainAfterFreeingStayDistinctZeroAndCounted) {
    // Rounds of mixed sizes, some classes far deeper than any per-size store:
    // every round's blocks are distinct, zero and counted while held; freeing
    // them restores the count.
    const unsigned sizes[] = {1, 15, 16, 17, 24, 31, 32, 33, 100, 128, 200, 255, 256, 257, 300, 4096};
    const long live = CVMem::LiveBlocks();
    std::vector<unsigned char*> held;
    for (int round = 0; round < 3; ++round) {
        for (int copies = 0; copies < 40; ++copies) {
            for (unsigned size : sizes) {
                auto* p = static_cast<unsigned char*>(NMalloc(size, __FILE__, __LINE__));
                ASSERT_NE(p, nullptr);
                unsigned nonzero = 0;
                for (unsigned i = 0; i < size; ++i) nonzero += p[i] != 0;
                EXPECT_EQ(nonzero, 0u) << "size " << size << " round " << round;
                std::memset(p, 0x5A, size);
                held.push_back(p);
            }
        }
        EXPECT_EQ(CVMem::LiveBlocks(), live + static_cast<long>(held.size()));
        std::vector<unsigned char*> sorted = held;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a block handed out twice";
        for (unsigned char* p : held) NFree(p);
        held.clear();
        EXPECT_EQ(CVMem::LiveBlocks(), live);
    }

    // A failed call leaves a freed block to the next one.
    NFree(NMalloc(40, __FILE__, __LINE__));
    CVMem::SetFailAfter(1);
    EXPECT_EQ(NMalloc(40, __FILE__, __LINE__), nullptr);
    CVMem::SetFailAfter(0);
    EXPECT_EQ(CVMem::LiveBlocks(), live);
    void* again = NMalloc(40, __FILE__, __LINE__);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(CVMem::LiveBlocks(), live + 1);
    NFree(again);
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}

TEST(WalkMemory, BlocksFreedOnOtherThreadsAndThreadEndsKeepTheCount) {
    const long live = CVMem::LiveBlocks();
    std::vector<void*> fromMain;
    for (unsigned i = 0; i < 200; ++i) fromMain.push_back(NMalloc(16 + i % 241, __FILE__, __LINE__));
    std::vector<void*> fromWorker;
    std::thread worker([&] {
        // Frees what the main thread took, takes some back, and ends holding
        // freed blocks of its own.
        for (void* p : fromMain) NFree(p);
        for (unsigned i = 0; i < 100; ++i) fromWorker.push_back(NMalloc(16 + i % 241, __FILE__, __LINE__));
        for (unsigned i = 0; i < 50; ++i) NFree(NMalloc(64, __FILE__, __LINE__));
    });
    worker.join();
    EXPECT_EQ(CVMem::LiveBlocks(), live + 100);
    for (void* p : fromWorker) {
        auto* c = static_cast<unsigned char*>(p);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c[0], 0);
        NFree(p);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}

TEST(WalkMemory, ObjectBlocksConstructDestroyAndStayAligned) {
    long live = CVMem::LiveBlocks();
    Counted* three = NNew<Counted>(3, __FILE__, __LINE__);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(Counted::alive, 3);
    EXPECT_EQ(three[2].value, 7);
    long double* wide = NNew<long double>(1, __FILE__, __LINE__);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % alignof(long double), 0u);
    NDelete(three);
    NDelete(wide);
    NDelete<Counted>(nullptr);
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}

TEST(WalkMemory, SignHasATolerance) {
    struct {
        double x;
        int sign;
    } cases[] = {{1e-10, 0}, {-1e-10, 0}, {2e-9, 1}, {-2e-9, -1}, {0.0, 0}, {5.0, 1}};
    for (const auto& c : cases) EXPECT_EQ(Sgn(c.x), c.sign) << c.x;
}

TEST(WalkMemory, MutexRefusesBeforeCreate) {
    CNMutex m;
    EXPECT_EQ(m.Lock(), 0);
    EXPECT_EQ(m.Unlock(), 0);
    EXPECT_EQ(m.GetHandle(), nullptr);
    ASSERT_EQ(m.Create(reinterpret_cast<const unsigned short*>(u"x")), 1);
    EXPECT_EQ(m.Lock(-1), 1);
    EXPECT_EQ(m.Unlock(), 1);
    CNMutex other;
    ASSERT_EQ(other.Create(reinterpret_cast<const unsigned short*>(u"x")), 1);
    EXPECT_NE(other.GetHandle(), m.GetHandle());  // same name, separate mutexes
}

TEST(WalkMemory, TickIsTheLowWordOfTheMonotonicClock) {
    _tavmo_vi::CVTestClock::Freeze();
    EXPECT_EQ(V_GetTickCountEx(), static_cast<unsigned>(V_GetTickCountLL()));
    _tavmo_vi::CVTestClock::Unfreeze();
    // Readings across a wrap still subtract to the elapsed time.
    unsigned before = 0xFFFFFF00u, after = 0x00000010u;
    EXPECT_EQ(after - before, 0x110u);
}

TEST(WalkMemory, ModuleDirOfTheFirstArgument) {
    struct {
        const char* arg0;
        const char* dir;
    } cases[] = {{"/opt/a\\b", "/opt/a/"}, {"/x/y/app", "/x/y/"}, {"pkg", "/"}, {"a\\b/c", "a\\b/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg0);
        EXPECT_EQ(ModuleDirUnder(c.arg0), c.dir);
        char buf[32];
        ModuleDirOf(c.arg0, buf, sizeof buf);
        EXPECT_STREQ(buf, c.dir);
    }
    char small[4];
    ModuleDirOf("/abcdef/g", small, sizeof small);  // only len - 2 characters are read
    EXPECT_STREQ(small, "/");
    ModuleDirOf("", small, sizeof small);
    EXPECT_STREQ(small, "/");
    V_GetModuleDir(nullptr, 10);
}

TEST(WalkDeque, FirstInFirstOutByValue) {
    CNDeque<int> q;
    EXPECT_EQ(q.IsEmpty(), 1);
    int out = -1;
    EXPECT_EQ(q.PopFront(out), 0);
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(q.PushBack(i * 10), 1);
    EXPECT_EQ(q.GetCount(), 5);
    EXPECT_EQ(q.Front(), 10);
    ASSERT_EQ(q.PopFront(out), 1);
    EXPECT_EQ(out, 10);
    q.RemoveAt(1);
    EXPECT_EQ(q[0], 20);
    EXPECT_EQ(q[1], 40);
    q.RemoveAt(1, 100);
    EXPECT_EQ(q.GetCount(), 1);
    q.RemoveAll();
    EXPECT_EQ(q.IsEmpty(), 1);
}
