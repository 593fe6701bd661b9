// The image cache and the LRU it fronts: bounded, least recently used out
// first, a re-put keeps what is stored, shared safely between threads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/drawobj/ImageCache.h"
#include "vi/vos/VLruCache.h"

namespace {

using _tavmo_vi::VImage;
using ImagePtr = std::shared_ptr<VImage>;

CVString Key(int n) { return CVString(("img" + std::to_string(n)).c_str()); }
ImagePtr Image(unsigned width = 1) {
    return std::make_shared<VImage>(_tavmo_vi::ImagePixelFormat::RGBA32, width, 1, nullptr);
}

TEST(ImageCache, OneMoreKeyThanTheCapacityDropsOnlyTheFirst) {
    ImageCache cache(40);
    for (int n = 0; n < 41; ++n) cache.Put(Key(n), Image());
    EXPECT_EQ(40u, cache.Size());
    EXPECT_FALSE(cache.Get(Key(0)));
    for (int n = 1; n < 41; ++n) EXPECT_TRUE(cache.Get(Key(n))) << n;
}

TEST(ImageCache, AGetBeforeTheLastPutSavesTheOldestKey) {
    ImageCache cache(40);
    for (int n = 0; n < 40; ++n) cache.Put(Key(n), Image());
    EXPECT_TRUE(cache.Get(Key(0)));
    EXPECT_FALSE(cache.Get(Key(99))) << "a miss changes no order";
    cache.Put(Key(40), Image());
    EXPECT_TRUE(cache.Get(Key(0)));
    EXPECT_FALSE(cache.Get(Key(1))) << "the next oldest went instead";
}

TEST(ImageCache, ARePutKeepsTheStoredImageAndEvictsNothing) {
    ImageCache cache(40);
    const ImagePtr first = Image(1);
    cache.Put(Key(0), first);
    for (int n = 1; n < 40; ++n) cache.Put(Key(n), Image());
    cache.Put(Key(0), Image(2));
    cache.Put(Key(7), Image(2));
    EXPECT_EQ(40u, cache.Size());
    EXPECT_EQ(first, cache.Get(Key(0)));
    for (int n = 0; n < 40; ++n) EXPECT_TRUE(cache.Get(Key(n))) << n;
}

TEST(ImageCache, CapacityZeroNeverEvictsAndClearEmpties) {
    ImageCache cache(0);
    cache.Clear();
    for (int n = 0; n < 500; ++n) cache.Put(Key(n), Image());
    EXPECT_EQ(500u, cache.Size());
    const ImagePtr kept = cache.Get(Key(3));
    cache.Clear();
    EXPECT_EQ(0u, cache.Size());
    EXPECT_FALSE(cache.Get(Key(3)));
    EXPECT_EQ(1, kept.use_count()) << "a holder keeps its image past the cache";
}

TEST(ImageCache, FourThreadsPuttingAndGettingKeepItBounded) {
    ImageCache cache(40);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 2000; ++i) {
                const int n = (i * 7 + t * 13) % 97;
                if (i % 3 == 0) {
                    cache.Put(Key(n), Image());
                } else if (ImagePtr image = cache.Get(Key(n))) {
                    EXPECT_EQ(1u, image->GetHeight());
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_LE(cache.Size(), 40u);
    EXPECT_GT(cache.Size(), 0u);
}

// Hears every entry that leaves through Remove or Clear.
class Removals : public LruCache<int, int>::Listener {
public:
    void OnEntryRemoved(const int& key, const int& value) override { gone.emplace_back(key, value); }
    std::vector<std::pair<int, int>> gone;
};

TEST(LruCache, RemoveAndClearTellTheListenerHeadFirst) {
    Removals removals;
    LruCache<int, int> cache(3, -1);
    cache.SetListener(&removals);
    EXPECT_FALSE(cache.Remove(1));
    for (int k = 1; k <= 4; ++k) cache.Put(k, k * 10);
    ASSERT_EQ(1u, removals.gone.size()) << "the eviction goes through Remove";
    EXPECT_EQ(std::make_pair(1, 10), removals.gone[0]);
    EXPECT_EQ(-1, cache.Get(1)) << "the miss value";
    EXPECT_EQ(30, cache.Get(3));
    EXPECT_TRUE(cache.Remove(2));
    EXPECT_FALSE(cache.Contains(2));
    cache.Clear();
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 10}, {2, 20}, {4, 40}, {3, 30}}), removals.gone);
    EXPECT_EQ(0u, cache.Size());
    cache.Put(5, 50);
    EXPECT_EQ(50, cache.Get(5));
    cache.SetListener(nullptr);
}

}  // namespace
