#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "vi/vos/VSharedLock.h"

namespace {

double ThreadCpuMs() {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A reader arriving while a writer holds the lock waits asleep, not turning
// on a core, and then sees what the writer wrote.
TEST(CVSharedLockWait, AReaderMeetingAWriterSleepsUntilItLeaves) {
    CVSharedLock lock;
    int value = 0;
    lock.WriteLock();
    std::atomic<bool> started{false};
    double cpuMs = 0;
    int seen = -1;
    std::thread reader([&] {
        started.store(true);
        const double c0 = ThreadCpuMs();
        lock.ReadLock();
        cpuMs = ThreadCpuMs() - c0;
        seen = value;
        lock.ReadUnlock();
    });
    while (!started.load()) std::this_thread::yield();
    const int heldMs = 500;
    std::this_thread::sleep_for(std::chrono::milliseconds(heldMs));
    value = 1;
    lock.WriteUnlock();
    reader.join();
    EXPECT_EQ(seen, 1);
    EXPECT_LT(cpuMs, heldMs / 10.0) << "the reader spent its wait on a core";
}

// Short-lived threads, more than the lock has slots and several alive at
// once, read while two writers change a pair; every read sees the pair
// whole, and once all threads have ended nothing is counted in: a writer
// still gets the lock at once.
TEST(CVSharedLockWait, ThreadsComingAndGoingAmongWriters) {
    CVSharedLock lock;
    long a = 0, b = 0;
    std::atomic<bool> stop{false};
    std::atomic<long> torn{0}, reads{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&] {
            while (!stop.load()) {
                CVSharedWriteGuard guard(lock);
                ++a;
                std::this_thread::yield();
                ++b;
            }
        });
    }
    for (int wave = 0; wave < 8; ++wave) {
        std::vector<std::thread> readers;
        for (int r = 0; r < 12; ++r) {
            readers.emplace_back([&] {
                for (int i = 0; i < 200; ++i) {
                    CVSharedReadGuard guard(lock);
                    if (a != b) torn.fetch_add(1);
                    reads.fetch_add(1);
                }
            });
        }
        for (std::thread& t : readers) t.join();
    }
    stop.store(true);
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(reads.load(), 8 * 12 * 200);
    EXPECT_EQ(a, b);
    auto last = std::async(std::launch::async, [&] {
        CVSharedWriteGuard guard(lock);
        return a;
    });
    ASSERT_EQ(last.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "a reader count was left behind";
    EXPECT_EQ(last.get(), b);
}

}  // namespace
