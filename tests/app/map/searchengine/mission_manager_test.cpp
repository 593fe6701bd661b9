// The result store on a frozen clock: pending, plain and cache entries,
// expiry, eviction by age and the byte buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/map/searchengine/MissionManager.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace {

using _tavmo_framework::CMissionManager;
using _tavmo_framework::CSearchBuffer;
using _tavmo_vi::CVBundle;
using _tavmo_vi::CVMem;
using _tavmo_vi::CVString;
using _tavmo_vi::CVTestClock;

// A frozen clock whose seconds the test moves; Now(100) stands for "time 100".
class MissionClock : public ::testing::Test {
protected:
    void SetUp() override {
        CVTestClock::Freeze();
        m_base = V_GetTimeSecs();
        m_at = 0;
    }
    void TearDown() override { CVTestClock::Reset(); }
    // Moves the clock to the test's second t (from 0 at SetUp).
    void At(unsigned t) {
        CVTestClock::Advance(static_cast<long long>(t - m_at) * 1000);
        m_at = t;
    }
    // A pending entry of key "k<id>" with its reply stored at second t.
    void Store(CMissionManager& m, int id, unsigned t, int cache, const char* body = "reply") {
        At(t);
        CVBundle request;
        request.SetInt(CVString("id"), id);
        ASSERT_EQ(m.Add(Key(id), id, request), 1);
        ASSERT_EQ(m.Add(id, body, static_cast<int>(std::strlen(body)), cache), 1);
    }
    static CVString Key(int id) { return CVString(("k" + std::to_string(id)).c_str()); }

    unsigned m_base = 0;
    unsigned m_at = 0;
};

TEST_F(MissionClock, CacheBeyondTheLimitEvictsTheOldest) {
    CMissionManager m;
    m.SetMaxCacheSize(2);
    Store(m, 1, 100, 1);
    Store(m, 2, 105, 1);
    Store(m, 3, 107, 1);
    EXPECT_EQ(m.IsExist(1), 0);
    EXPECT_EQ(m.IsExistCache(2), 1);
    EXPECT_EQ(m.IsExistCache(3), 1);
}

TEST_F(MissionClock, AUseProtectsAnEntry) {
    CMissionManager m;
    m.SetMaxCacheSize(2);
    Store(m, 1, 100, 1);
    Store(m, 2, 105, 1);
    At(108);
    CVBundle renewed;
    ASSERT_EQ(m.UpdateValue(1, renewed), 1);
    Store(m, 3, 110, 1);
    EXPECT_EQ(m.IsExistCache(1), 1);
    EXPECT_EQ(m.IsExist(2), 0);
    EXPECT_EQ(m.IsExistCache(Key(3)), 1);
}

TEST_F(MissionClock, EqualAgesEvictTheFirstAndLimitZeroEvictsAtOnce) {
    CMissionManager m;
    m.SetMaxCacheSize(2);
    Store(m, 1, 100, 1);
    Store(m, 2, 100, 1);
    Store(m, 3, 100, 1);
    EXPECT_EQ(m.IsExist(1), 0);
    EXPECT_EQ(m.IsExist(2) + m.IsExist(3), 2);
    CMissionManager none;
    Store(none, 4, 100, 1);
    EXPECT_EQ(none.IsExist(4), 0);
    EXPECT_EQ(none.SetMaxCacheSize(-1), 0);
}

TEST_F(MissionClock, PlainEntriesReadOnceAndExpireAfterThirtySeconds) {
    CMissionManager m;
    m.SetMaxCacheSize(10);
    Store(m, 1, 100, 0, "body");
    char* data = nullptr;
    int length = 0;
    ASSERT_EQ(m.GetValue(1, data, length), 1);
    ASSERT_EQ(length, 4);
    EXPECT_EQ(std::string(data, 4), "body");
    CVMem::Deallocate(data);
    EXPECT_EQ(m.GetValue(1, data, length), 0);
    EXPECT_EQ(data, nullptr);

    Store(m, 2, 200, 0);
    Store(m, 3, 201, 0);
    // A pending entry never expires, however old.
    CVBundle request;
    ASSERT_EQ(m.Add(CVString("pending"), 9, request), 1);
    Store(m, 4, 231, 0);
    EXPECT_EQ(m.IsExist(2), 0);
    EXPECT_EQ(m.IsExist(3), 1);
    Store(m, 5, 100000, 1);
    EXPECT_EQ(m.IsExist(CVString("pending")), 1);
    // Reading a pending entry removes it too.
    ASSERT_EQ(m.GetValue(9, data, length), 1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(m.IsExist(9), 0);
}

TEST_F(MissionClock, EmptyCachedReplyIsNoCacheHitAndCounts) {
    CMissionManager m;
    m.SetMaxCacheSize(1);
    At(100);
    CVBundle request;
    ASSERT_EQ(m.Add(CVString("empty"), 1, request), 1);
    ASSERT_EQ(m.Add(1, nullptr, 0, 1), 1);
    EXPECT_EQ(m.IsExist(1), 1);
    EXPECT_EQ(m.IsExistCache(1), 0);
    EXPECT_EQ(m.IsExistCache(CVString("empty")), 0);
    // The empty reply counts: a second cache reply goes over the limit.
    Store(m, 2, 101, 1);
    EXPECT_EQ(m.IsExist(1), 0);
    EXPECT_EQ(m.IsExistCache(2), 1);
}

TEST_F(MissionClock, KeysIdsAndRemovals) {
    CMissionManager m;
    m.SetMaxCacheSize(1);
    CVBundle request;
    request.SetString(CVString("q"), CVString("cafe"));
    EXPECT_EQ(m.Add(CVString(), 1, request), 0);
    ASSERT_EQ(m.Add(CVString("same"), 1, request), 1);
    ASSERT_EQ(m.Add(CVString("same"), 2, request), 1);
    int id = 0;
    EXPECT_EQ(m.GetValue(CVString("same"), id), 1);
    EXPECT_EQ(id, 1);
    CVBundle copy;
    EXPECT_EQ(m.GetValue(2, copy), 1);
    EXPECT_TRUE(copy == request);
    EXPECT_EQ(m.Remove(CVString("same")), 1);
    EXPECT_EQ(m.GetValue(CVString("same"), id), 1);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(m.Remove(7), 0);
    EXPECT_EQ(m.GetValue(7, copy), 0);
    EXPECT_EQ(m.UpdateValue(7, copy), 0);
    EXPECT_EQ(m.Add(7, "x", 1, 1), 0);
    // Removing a cache entry lowers the count: the next cache reply fits.
    Store(m, 3, 100, 1);
    EXPECT_EQ(m.Remove(3), 1);
    Store(m, 4, 101, 1);
    EXPECT_EQ(m.IsExistCache(4), 1);
    EXPECT_EQ(m.RemoveAll(), 1);
    EXPECT_EQ(m.IsExist(4) + m.IsExist(2), 0);
}

TEST_F(MissionClock, AddAnswersWhetherTheEntryWasKept) {
    int refused = 0;
    for (long n = 1; n <= 12; ++n) {
        CMissionManager m;
        CVBundle request;
        request.SetString(CVString("q"), CVString("cafe"));
        const CVString key("https://example.test/?qt=s&wd=cafe");
        CVMem::SetFailAfter(n);
        const int answer = m.Add(key, 5, request);
        CVMem::SetFailAfter(0);
        EXPECT_EQ(answer, m.IsExist(5)) << n;
        refused += answer == 0;
    }
    EXPECT_GT(refused, 0);
}

TEST_F(MissionClock, StoreFreesEveryBlock) {
    const long before = CVMem::LiveBlocks();
    {
        CMissionManager m;
        m.SetMaxCacheSize(3);
        for (int i = 0; i < 20; ++i) Store(m, i, 100 + static_cast<unsigned>(i) * 10, i % 2);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), before);
}

TEST(SearchBuffer, GrowsCopiesAndReleases) {
    const long before = CVMem::LiveBlocks();
    {
        CSearchBuffer b;
        EXPECT_EQ(b.Reserved(0, 10), nullptr);
        EXPECT_EQ(b.SetData(nullptr, 3), 0);
        EXPECT_EQ(b.SetData("abc", 0), 0);
        ASSERT_EQ(b.SetData("abc", 3), 1);
        EXPECT_EQ(b.GetSize(), 3u + 1024u);
        EXPECT_EQ(b.GetUsed(), 3u);
        char* room = b.Reserved(10, 0);
        EXPECT_EQ(room, b.GetData() + 3);
        char* grown = b.Reserved(2000, 16);
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(b.GetSize(), 3u + 2000u + 16u);
        EXPECT_EQ(std::string(b.GetData(), 3), "abc");
        EXPECT_EQ(grown[0], '\0');
        CSearchBuffer copy(b);
        EXPECT_NE(copy.GetData(), b.GetData());
        EXPECT_EQ(copy.GetSize(), b.GetSize());
        EXPECT_EQ(copy.GetUsed(), 3u);
        EXPECT_EQ(std::string(copy.GetData(), 3), "abc");
        CSearchBuffer empty, target;
        target = empty;
        EXPECT_EQ(target.GetData(), nullptr);
        char* block = b.Allocate(10);
        EXPECT_EQ(block, b.GetData());
        EXPECT_EQ(b.GetUsed(), 0u);
        EXPECT_EQ(b.GetSize(), 3u + 2000u + 16u);
        EXPECT_NE(b.Allocate(5000), nullptr);
        EXPECT_EQ(b.GetSize(), 5000u);
        b.Release();
        EXPECT_EQ(b.GetData(), nullptr);
        EXPECT_EQ(b.GetSize(), 0u);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), before);
}

}  // namespace
