// The line stream store: which released streams it keeps, which builds they
// go to, its byte bound, and builders and releasers on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "app/map/basemap/drawobj/LineStreamStore.h"

using _tavmo_framework::CLineStreamStore;
using _tavmo_vi::_VPointF3;
using _tavmo_vi::_VPointF4;

namespace {

// Room for 10,000 vertices: 160,000 bytes, above the store's minimum.
constexpr size_t kRoom = 10000;

std::vector<_VPointF4> Stream(size_t capacity) {
    std::vector<_VPointF4> s;
    s.reserve(capacity);
    s.resize(capacity / 2);
    return s;
}

class LineStreamStoreTest : public ::testing::Test {
protected:
    void SetUp() override { store.Clear(); }
    void TearDown() override { store.Clear(); }
    CLineStreamStore& store = CLineStreamStore::Instance();
};

TEST_F(LineStreamStoreTest, AKeptStreamGoesOnlyToABuildOfAboutItsSize) {
    const struct {
        const char* name;
        size_t given;  // capacity of the released stream
        size_t asked;
        bool reused;
    } rows[] = {
        {"same size", kRoom, kRoom, true},
        {"an eighth smaller", kRoom, kRoom - kRoom / 9, true},
        {"much smaller", kRoom, kRoom / 2, false},
        {"one larger", kRoom, kRoom + 1, false},
        {"below the minimum", 1000, 1000, false},
    };
    for (const auto& r : rows) {
        store.Clear();
        std::vector<_VPointF4> given = Stream(r.given);
        const _VPointF4* block = given.data();
        store.Give(given);
        EXPECT_EQ(0u, given.capacity()) << r.name << ": the released vector keeps no memory";
        const bool kept = r.given * sizeof(_VPointF4) >= CLineStreamStore::kMinBytes;
        EXPECT_EQ(kept ? r.given * sizeof(_VPointF4) : 0u, store.KeptBytes()) << r.name;

        std::vector<_VPointF4> taken;
        store.Take(taken, r.asked);
        EXPECT_GE(taken.capacity(), r.asked) << r.name;
        EXPECT_EQ(r.reused ? r.given / 2 : 0u, taken.size()) << r.name << ": a kept stream's elements stay";
        // (A block not kept is freed: the allocator may hand it out again.)
        if (kept) {
            EXPECT_EQ(r.reused, taken.data() == block) << r.name;
        }
        EXPECT_EQ(r.reused || !kept ? 0u : r.given * sizeof(_VPointF4), store.KeptBytes()) << r.name;
    }
}

TEST_F(LineStreamStoreTest, TheClosestFitIsTakenAndNormalsKeepTheirOwnShelf) {
    std::vector<_VPointF4> larger = Stream(kRoom + kRoom / 10), exact = Stream(kRoom);
    const _VPointF4* exactBlock = exact.data();
    store.Give(larger);
    store.Give(exact);
    std::vector<_VPointF3> normals;
    store.Take(normals, kRoom);
    EXPECT_NE(static_cast<const void*>(normals.data()), static_cast<const void*>(exactBlock))
        << "a vertex block never serves normals";
    std::vector<_VPointF4> taken;
    store.Take(taken, kRoom);
    EXPECT_EQ(exactBlock, taken.data());
    EXPECT_EQ((kRoom + kRoom / 10) * sizeof(_VPointF4), store.KeptBytes());
}

TEST_F(LineStreamStoreTest, KeepsTheLatestStreamsWithinItsBoundAndClearGivesEverythingBack) {
    const size_t mib = (size_t(1) << 20) / sizeof(_VPointF4);
    std::vector<const _VPointF4*> blocks;
    for (int i = 0; i < 40; ++i) {
        std::vector<_VPointF4> s = Stream(mib);
        blocks.push_back(s.data());
        store.Give(s);
        EXPECT_EQ(0u, s.capacity());
        EXPECT_LE(store.KeptBytes(), CLineStreamStore::kKeepBytes) << i;
    }
    EXPECT_EQ(CLineStreamStore::kKeepBytes, store.KeptBytes()) << "32 streams of 1 MiB";
    std::vector<std::vector<_VPointF4>> taken(32);
    for (auto& t : taken) {
        store.Take(t, mib);
        EXPECT_NE(blocks.end(), std::find(blocks.begin() + 8, blocks.end(), t.data()))
            << "one of the 32 given last";
    }
    EXPECT_EQ(0u, store.KeptBytes());
    for (auto& t : taken) store.Give(t);
    store.Clear();
    EXPECT_EQ(0u, store.KeptBytes());
    std::vector<_VPointF4> after;
    store.Take(after, mib);
    EXPECT_GE(after.capacity(), mib);
    EXPECT_EQ(0u, store.KeptBytes());
}

// Builders take a stream, fill it with their own mark, check it and give it
// back; a stream handed to two builders at once shows as a foreign mark.
TEST_F(LineStreamStoreTest, ThreadsTakingAndGivingNeverShareAStream) {
    constexpr int kThreads = 4, kRounds = 300;
    std::atomic<int> foreign{0}, small{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const size_t count = kRoom + static_cast<size_t>((i * 7 + t * 13) % 1000);
                std::vector<_VPointF4> v;
                store.Take(v, count);
                if (v.capacity() < count) ++small;
                v.assign(count, _VPointF4{static_cast<float>(t), static_cast<float>(i), 0.0f, 0.0f});
                std::this_thread::yield();
                for (const _VPointF4& p : v) {
                    if (p.x != static_cast<float>(t) || p.y != static_cast<float>(i)) {
                        ++foreign;
                        break;
                    }
                }
                if (i % 3 == 0) store.Clear();
                store.Give(v);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(0, foreign.load());
    EXPECT_EQ(0, small.load());
    EXPECT_LE(store.KeptBytes(), CLineStreamStore::kKeepBytes);
}

}  // namespace
