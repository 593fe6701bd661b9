// Four threads writing, reading, listing and removing through one
// CGridDataCache with a file layer: every value read is one that was
// written whole, and the pair passes gridcheck.py afterwards. Run under
// ThreadSanitizer too (the data cache's lock, then the file cache's).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/base/datastorage/GridDataCache.h"
#include "app/base/datastorage/grid_test_support.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CGridDataCache;
using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;

namespace {

// A value that names its own seed and length in its first 8 bytes.
std::string Tagged(uint32_t seed, uint32_t length) {
    std::string v = gridtest::Value(seed, length);
    std::memcpy(&v[0], &seed, 4);
    std::memcpy(&v[4], &length, 4);
    return v;
}

bool Whole(const unsigned char* bytes, unsigned int length) {
    if (length < 8) return false;
    uint32_t seed, n;
    std::memcpy(&seed, bytes, 4);
    std::memcpy(&n, bytes + 4, 4);
    return n == length && std::memcmp(bytes, Tagged(seed, n).data(), n) == 0;
}

TEST(GridDataCacheThreads, FourThreadsKeepEveryValueWhole) {
    TempDir dir;
    const std::string base = dir / "threads";
    CGridDataCache cache;
    ASSERT_EQ(cache.InitGridDataCache(CVString((base + ".idx").c_str()), CVString((base + ".dat").c_str()), 6, 24,
                                      128 * 1024),
              1);
    std::atomic<int> broken{0}, reads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(77u + t);
            for (int i = 0; i < 300; ++i) {
                const CVString key(("k" + std::to_string(rng() % 32)).c_str());
                const unsigned op = rng() % 10;
                if (op < 4) {
                    const std::string v = Tagged(t * 100000u + i, 8 + rng() % 6000);
                    cache.AddToGridDataCache(key, gridtest::Bytes(v), static_cast<unsigned>(v.size()), rng() % 4 != 0);
                } else if (op < 8) {
                    unsigned int length = 0;
                    unsigned char* bytes = cache.AskForGridDataCache(key, length);
                    if (bytes) {
                        reads.fetch_add(1);
                        if (!Whole(bytes, length)) broken.fetch_add(1);
                        CVMem::Deallocate(bytes);
                    }
                } else if (op < 9) {
                    cache.RemoveAtGridData(key, 1);
                } else {
                    CVArray<CVString> keys;
                    cache.GetGridKey(keys);
                    cache.IsExistGridDataCache(key);
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(broken.load(), 0);
    EXPECT_GT(reads.load(), 0);
    cache.UnInitGridDataCache();
    int status = -1;
    const std::string out = gridtest::GridCheck(base, &status, 24);
    EXPECT_EQ(status, 0) << out;
}

}  // namespace
