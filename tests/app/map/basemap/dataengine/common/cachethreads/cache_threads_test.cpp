// The entity cache under its owner's reader-writer lock: eight threads hit
// it at once (each hit moves its entry) while one pushes new tiles.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "app/map/basemap/dataengine/common/ZVMDCache.h"

using namespace _tavmo_framework;

namespace {

CZVDBID CacheTile(int block) {
    CZVDBID id;
    id.m_cLevelGroup = 0;
    id.m_cDataLevel = 19;
    id.m_nBlock1 = block;
    return id;
}

TEST(EntityCacheThreads, EightReadersAndAWriterFindEachTilesOwnObject) {
    constexpr int kCapacity = 48;
    constexpr int kTiles = 96;
    constexpr int kReaders = 8;
    constexpr int kHits = 3000;
    CZVMDCache cache;
    cache.Init(kCapacity, 0);
    std::vector<std::shared_ptr<CZVDBBase>> objects;
    for (int i = 0; i < kTiles; ++i) objects.push_back(std::make_shared<CZVDBBase>());
    std::shared_mutex owner;
    for (int i = 0; i < kCapacity; ++i) {
        CZVDBID id = CacheTile(i);
        ASSERT_EQ(1, cache.Push(id, objects[i]));
    }
    std::atomic<int> wrong{0}, hits{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&, r] {
            uint32_t x = 17u + static_cast<uint32_t>(r);
            for (int i = 0; i < kHits; ++i) {
                x = x * 1103515245u + 12345u;
                const int block = static_cast<int>((x >> 8) % kTiles);
                CZVDBID id = CacheTile(block);
                std::shared_lock<std::shared_mutex> read(owner);
                const std::shared_ptr<CZVDBBase>* found = cache.QueryRef(id);
                if (!found) continue;
                ++hits;
                if (found->get() != objects[block].get()) ++wrong;
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 400; ++i) {
            const int block = kCapacity + i % (kTiles - kCapacity);
            CZVDBID id = CacheTile(block);
            std::unique_lock<std::shared_mutex> write(owner);
            cache.Push(id, objects[block]);
        }
    });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_GT(hits.load(), 0);
    EXPECT_EQ(kCapacity, cache.GetCount());
    int stored = 0;
    for (int i = 0; i < kTiles; ++i) {
        CZVDBID id = CacheTile(i);
        stored += cache.IsExisted(&id);
    }
    EXPECT_EQ(kCapacity, stored);
}

}  // namespace
