#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/map/basemap/dataengine/common/ZVMDSharedLock.h"

using namespace _tavmo_framework;

// Writers change a pair that readers must never see half changed; more
// readers than the lock has slots share slots.
TEST(SharedLock, WritersExcludeReadersAndEachOther) {
    CZVMDSharedLock lock;
    long a = 0, b = 0;
    std::atomic<bool> stop{false};
    std::atomic<long> torn{0}, reads{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < 20; ++r) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                CZVMDReadGuard guard(lock);
                if (a != b) torn.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                CZVMDWriteGuard guard(lock);
                ++a;
                std::this_thread::yield();
                ++b;
            }
        });
    }
    for (std::thread& t : writers) t.join();
    stop.store(true);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, torn.load());
    EXPECT_EQ(4000, a);
    EXPECT_EQ(a, b);
    EXPECT_GT(reads.load(), 0);
}
