// The settings store taken and released from several threads at once: one
// store at a time, never used after its last Release (run under
// ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../sysconfig_support.h"

using namespace sysconfigtest;
using _tavmo_framework::CVSysConfig;

TEST(SysConfigThreads, FourThreadsTakeAndReleaseTheStore) {
    CVComServer::InitComServer();
    TempDir tmp;
    const std::string dir = tmp.path() + "/cfg/";
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const CVString key(("t" + std::to_string(t)).c_str());
            for (int i = 0; i < 100; ++i) {
                StoreRef store;
                if (!store.get()) {
                    ++failures;
                    continue;
                }
                // Whoever made this store loads it; a loaded one answers the same.
                if (store->Load(CVString(dir.c_str()), CVString("sysconfig"), CVString("fifo"), 64, 64, 65536,
                                CVString()) != 1 ||
                    store->SetKey(key, i) != 1) {
                    ++failures;
                }
                int v = -1;
                if (store->GetKey(key, v) != 1 || v != i) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(CVSysConfig::m_gSysConfig, nullptr);
}
