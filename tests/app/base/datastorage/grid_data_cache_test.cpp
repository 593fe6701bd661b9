// CGridDataCache: least-recently-used slots over the file layer, key
// listing, grid-number keys, refused input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base/datastorage/GridDataCache.h"
#include "grid_test_support.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CGridDataCache;
using _tavmo_framework::tagGirdCatchData;
using _tavmo_framework::tagMemIndex;
using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;
using gridtest::Bytes;
using gridtest::Value;

namespace {

class GridDataCacheTest : public ::testing::Test {
protected:
    std::string Base() const { return dir_ / "store"; }
    int Open(int slots, int entries = 16, int bytes = 1 << 20) {
        return cache_.InitGridDataCache(CVString((Base() + ".idx").c_str()), CVString((Base() + ".dat").c_str()),
                                        slots, entries, bytes);
    }
    int Put(const std::string& key, const std::string& value, int writeThrough = 1) {
        return cache_.AddToGridDataCache(CVString(key.c_str()), Bytes(value), static_cast<unsigned>(value.size()),
                                         writeThrough);
    }
    std::string Get(const std::string& key) {
        unsigned int length = 7;
        unsigned char* bytes = cache_.AskForGridDataCache(CVString(key.c_str()), length);
        if (!bytes) {
            EXPECT_EQ(length, 0u);
            return "<missing>";
        }
        std::string out(reinterpret_cast<char*>(bytes), length);
        CVMem::Deallocate(bytes);
        return out;
    }
    // Whether memory holds key (this makes it the most recent).
    bool InMemory(const std::string& key) {
        cache_.Lock();
        const bool held = cache_.AskForGridMemData(CVString(key.c_str())) != nullptr;
        cache_.Unlock();
        return held;
    }
    std::vector<std::string> Keys(int* result = nullptr) {
        CVArray<CVString> keys;
        const int r = cache_.GetGridKey(keys);
        if (result) *result = r;
        std::vector<std::string> out;
        for (int i = 0; i < keys.GetSize(); ++i) out.push_back(vitest::Narrow(keys[i]));
        return out;
    }

    TempDir dir_;
    CGridDataCache cache_;
};

TEST_F(GridDataCacheTest, TwoSlotsReloadTheEvictedKeyFromTheFile) {
    ASSERT_EQ(Open(2), 1);
    for (const char* k : {"k1", "k2", "k3"}) ASSERT_EQ(Put(k, Value(k[1], 3000)), 1);
    EXPECT_FALSE(InMemory("k1"));
    EXPECT_EQ(Get("k1"), Value('1', 3000));  // from the file layer
    EXPECT_TRUE(InMemory("k1"));
    EXPECT_FALSE(InMemory("k2"));  // the least recent went
    EXPECT_TRUE(InMemory("k3"));
    EXPECT_EQ(Get("k2"), Value('2', 3000));
}

TEST_F(GridDataCacheTest, WritingAKeyAgainReplacesTheValueInMemoryAndFile) {
    const long before = CVMem::LiveBlocks();
    ASSERT_EQ(Open(4), 1);
    ASSERT_EQ(Put("k", "first"), 1);
    ASSERT_EQ(Put("k", "second"), 1);
    EXPECT_EQ(Get("k"), "second");
    cache_.UnInitGridDataCache();
    EXPECT_EQ(CVMem::LiveBlocks(), before);
    ASSERT_EQ(Open(4), 1);
    EXPECT_FALSE(InMemory("k"));
    EXPECT_EQ(Get("k"), "second");
}

TEST_F(GridDataCacheTest, RefusedFileWriteLeavesTheFileValue) {
    ASSERT_EQ(Open(4, 16, 4096), 1);
    ASSERT_EQ(Put("k", "kept"), 1);
    EXPECT_EQ(Put("k", Value(1, 5000)), 0);  // larger than the data file
    EXPECT_FALSE(InMemory("k"));
    EXPECT_EQ(Get("k"), "kept");
}

TEST_F(GridDataCacheTest, SlotCountsBelowTwoBecomeTwo) {
    struct Case {
        int slots;
        int result;
    };
    for (const Case& c : {Case{-1, 0}, Case{0, 1}, Case{1, 1}}) {
        SCOPED_TRACE(c.slots);
        EXPECT_EQ(cache_.InitGridDataCache(CVString(""), CVString(""), c.slots, 0, 0), c.result);
        if (!c.result) continue;
        for (const char* k : {"a", "b", "c"}) ASSERT_EQ(Put(k, k), 1);
        EXPECT_EQ(Keys(), (std::vector<std::string>{"c", "b"}));
        cache_.UnInitGridDataCache();
    }
    EXPECT_EQ(cache_.InitGridDataCache(CVString(""), CVString(""), 4, -1, 0), 0);
}

TEST_F(GridDataCacheTest, RemovedSlotIsReusedWithoutDisturbingOthers) {
    ASSERT_EQ(Open(3, 0, 0), 1);  // memory only
    for (const char* k : {"a", "b", "c"}) ASSERT_EQ(Put(k, k), 1);
    cache_.RemoveAtGridData(CVString("b"), 1);
    EXPECT_EQ(Get("b"), "<missing>");
    ASSERT_EQ(Put("d", "d"), 1);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"d", "c", "a"}));
    for (const char* k : {"a", "c", "d"}) EXPECT_EQ(Get(k), k);
    EXPECT_EQ(cache_.GetCacheSize(), 0);
    EXPECT_EQ(cache_.GetGridSize(), 0);
    EXPECT_EQ(cache_.Flush(), 0);
}

TEST_F(GridDataCacheTest, KeysListFileKeysInOrderThenMemoryOnlyKeysMostRecentFirst) {
    ASSERT_EQ(Open(8), 1);
    int result = -1;
    EXPECT_TRUE(Keys(&result).empty());
    EXPECT_EQ(result, 0);
    ASSERT_EQ(Put("b", "1"), 1);
    ASSERT_EQ(Put("m1", "2", 0), 1);
    ASSERT_EQ(Put("a", "3"), 1);
    ASSERT_EQ(Put("m2", "4", 0), 1);
    EXPECT_EQ(Keys(&result), (std::vector<std::string>{"a", "b", "m2", "m1"}));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(cache_.IsExistGridDataCache(CVString("m1")), 1);
    EXPECT_EQ(cache_.GetCacheSize(), 20 + 80 * 16);
    EXPECT_EQ(cache_.Flush(), 1);

    ASSERT_EQ(cache_.CleanGridData(), 1);
    EXPECT_TRUE(Keys(&result).empty());
    EXPECT_EQ(result, 0);
}

TEST_F(GridDataCacheTest, KeysLongerThanThirtyOneUnitsAreRefused) {
    ASSERT_EQ(Open(4), 1);
    EXPECT_EQ(Put(std::string(32, 'k'), "v"), 0);
    EXPECT_EQ(Put(std::string(31, 'k'), "v"), 1);
    EXPECT_EQ(Put("", "v"), 0);
    EXPECT_EQ(Keys(), std::vector<std::string>{std::string(31, 'k')});
    tagMemIndex index = {};
    cache_.Lock();
    EXPECT_EQ(cache_.AddGridMemData(CVString(std::string(32, 'k').c_str()), index), 0);
    cache_.Unlock();
}

TEST_F(GridDataCacheTest, GridNumbersFormTheKey) {
    tagGirdCatchData grid = {-1, 0, 7, nullptr, 0};
    EXPECT_EQ(vitest::Narrow(CGridDataCache::FormatGridDataLocalPath(grid)), "/-1_0_7");

    ASSERT_EQ(Open(4), 1);
    const std::string one = Value(1, 100), two = Value(2, 2500);
    CVArray<tagGirdCatchData> grids;
    grids.Add(tagGirdCatchData{1, 2, 3, const_cast<unsigned char*>(Bytes(one)), 100});
    grids.Add(tagGirdCatchData{4, 5, 6, const_cast<unsigned char*>(Bytes(two)), 2500});
    EXPECT_EQ(cache_.AddToGridDataCache(grids, 1), 1);
    EXPECT_EQ(Get("/4_5_6"), two);

    CVArray<tagGirdCatchData> asked;
    asked.Add(tagGirdCatchData{1, 2, 3, nullptr, 0});
    asked.Add(tagGirdCatchData{9, 9, 9, nullptr, 5});
    cache_.AskForGridDataCache(asked);
    ASSERT_NE(asked[0].pData, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(asked[0].pData), asked[0].nLength), one);
    CVMem::Deallocate(asked[0].pData);
    EXPECT_EQ(asked[1].pData, nullptr);
    EXPECT_EQ(asked[1].nLength, 0u);

    cache_.RemoveAtGridData(tagGirdCatchData{1, 2, 3, nullptr, 0}, 1);
    EXPECT_EQ(Get("/1_2_3"), "<missing>");
    // Three large numbers make a key longer than 31 units.
    CVArray<tagGirdCatchData> wide;
    wide.Add(tagGirdCatchData{-2000000000, -2000000000, -2000000000, const_cast<unsigned char*>(Bytes(one)), 100});
    EXPECT_EQ(cache_.AddToGridDataCache(wide, 1), 0);
}

TEST_F(GridDataCacheTest, UninitialisedCacheRefusesWritesAndFindsNothing) {
    EXPECT_EQ(Put("k", "v"), 0);
    EXPECT_EQ(Get("k"), "<missing>");
    EXPECT_EQ(cache_.IsExistGridDataCache(CVString("k")), 0);
    cache_.RemoveAtGridData(CVString("k"), 1);
    EXPECT_EQ(cache_.CleanGridData(), 1);
    CVArray<tagGirdCatchData> grids;
    EXPECT_EQ(cache_.AddToGridDataCache(grids, 1), 0);
}

}  // namespace
