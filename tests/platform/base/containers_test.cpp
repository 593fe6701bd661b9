#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "vi/vos/VList.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace {

// ---- CVArray ----

TEST(CVArrayGrowth, FirstAllocationTakesAStepThenStepsBySizeOverEight) {
    CVArray<int, int> a;
    EXPECT_EQ(a.Add(1), 0);
    EXPECT_EQ(a.GetCapacity(), 4) << "the first append allocates a step, at least 4";
    for (int i = 0; i < 3; ++i) a.Add(i);
    EXPECT_EQ(a.GetCapacity(), 4);
    a.Add(5);
    EXPECT_EQ(a.GetCapacity(), 8);
    EXPECT_EQ(a.GetSize(), 5);
    EXPECT_EQ(a[4], 5);
    for (int i = 0; i < 4; ++i) a.Add(i);
    EXPECT_EQ(a.GetCapacity(), 12);
    ASSERT_TRUE(a.SetSize(100));
    EXPECT_EQ(a.GetCapacity(), 100) << "a jump past capacity + step takes what is needed";
    a.Add(0);
    EXPECT_EQ(a.GetCapacity(), 112) << "step = size / 8";
    ASSERT_TRUE(a.SetSize(20000));
    a.Add(0);
    EXPECT_EQ(a.GetCapacity(), 20000 + 2500) << "step = size / 8 at any size";
}

TEST(CVArrayGrowth, ExplicitStepAndFreeingOnSetSizeZero) {
    CVArray<int, int> a;
    ASSERT_TRUE(a.SetSize(3, 50));
    EXPECT_EQ(a.GetCapacity(), 50);
    a.Add(1);
    EXPECT_EQ(a.GetCapacity(), 50);
    ASSERT_TRUE(a.SetSize(51));
    EXPECT_EQ(a.GetCapacity(), 100);
    ASSERT_TRUE(a.SetSize(801));
    ASSERT_TRUE(a.SetSize(802));
    EXPECT_EQ(a.GetCapacity(), 901) << "size / 8 when it exceeds the step";
    ASSERT_TRUE(a.SetSize(4));
    a.Add(1);
    EXPECT_EQ(a.GetCapacity(), 901);
    ASSERT_TRUE(a.SetSize(10, -1));
    EXPECT_EQ(a.GetCapacity(), 901) << "-1 keeps capacity and step";
    EXPECT_EQ(a[9], 0) << "new elements are zero";
    ASSERT_TRUE(a.SetSize(0, -1));
    EXPECT_EQ(a.GetCapacity(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
    a.Add(7);
    EXPECT_EQ(a.GetCapacity(), 50) << "empty again: the step is kept";
}

TEST(CVArrayGrowth, FailedGrowthLeavesTheArrayAsItWas) {
    CVArray<CVString> a;
    a.Add(CVString("keep"));
    while (a.GetSize() < a.GetCapacity()) a.Add(CVString("more"));  // full: the next add grows
    const int full = a.GetSize();
    const CVString x("x");  // built before the failure is armed
    CVMem::SetFailAfter(1);
    EXPECT_EQ(a.Add(x), -1);
    CVMem::SetFailAfter(0);
    EXPECT_EQ(a.GetSize(), full);
    CVMem::SetFailAfter(1);
    EXPECT_EQ(a.SetAtGrow(10, x), 0);
    CVMem::SetFailAfter(0);
    EXPECT_EQ(a.GetSize(), full);
    CVMem::SetFailAfter(1);
    EXPECT_EQ(a.SetSize(50), 0);
    CVMem::SetFailAfter(0);
    EXPECT_EQ(a.GetSize(), full);
    EXPECT_EQ(a[0], "keep");
    EXPECT_EQ(a[full - 1], "more");
}

TEST(CVArrayEdit, InsertRemoveAppendCopySwap) {
    CVArray<CVString> a;
    a.Add(CVString("a"));
    a.Add(CVString("d"));
    ASSERT_TRUE(a.InsertAt(1, CVString("b")));
    ASSERT_TRUE(a.InsertAt(2, CVString("c"), 2));
    ASSERT_EQ(a.GetSize(), 5);
    EXPECT_EQ(a[0] + a[1] + a[2] + a[3] + a[4], "abccd");
    a.RemoveAt(2, 1);
    EXPECT_EQ(a[2], "c");
    a.RemoveAt(3, 100);
    EXPECT_EQ(a.GetSize(), 3);
    a.Add(a[0]);  // an element of itself
    EXPECT_EQ(a[3], "a");
    EXPECT_EQ(a.Append(a), 4);
    EXPECT_EQ(a.GetSize(), 8);
    ASSERT_TRUE(a.InsertAt(0, a[7]));
    EXPECT_EQ(a[0], "a");

    CVArray<CVArray<int, int>> nested;
    nested.SetSize(2);
    nested[0].Add(1);
    CVArray<CVArray<int, int>> copy(nested);
    copy[0][0] = 9;
    EXPECT_EQ(nested[0][0], 1) << "copies are deep";

    CVArray<CVString> b;
    b.Add(CVString("only"));
    a.Swap(b);
    EXPECT_EQ(a.GetSize(), 1);
    EXPECT_EQ(b.GetSize(), 9);
    a.SetAtGrow(3, CVString("z"));
    EXPECT_EQ(a.GetSize(), 4);
    EXPECT_TRUE(a[2].IsEmpty());
}

TEST(CVArrayEdit, ElementsOwningMemorySurviveGrowthAndRemoval) {
    long before = CVMem::LiveBlocks();
    {
        CVArray<CVArray<CVString>> rows;
        for (int i = 0; i < 300; ++i) {
            CVArray<CVString> row;
            CVString cell;
            cell.Format("r%d", i);
            row.Add(cell);
            ASSERT_EQ(rows.Add(row), i);
        }
        rows.RemoveAt(10, 100);
        ASSERT_EQ(rows.GetSize(), 200);
        EXPECT_EQ(rows[9][0], "r9");
        EXPECT_EQ(rows[10][0], "r110");
        EXPECT_EQ(rows[199][0], "r299");
        rows.FreeExtra();
        EXPECT_EQ(rows.GetCapacity(), 200);
        EXPECT_EQ(rows[199][0], "r299");
    }
    EXPECT_EQ(CVMem::LiveBlocks(), before);
}

// ---- CVList ----

std::string Join(const CVList<int, int>& l) {
    std::string s;
    for (POSITION pos = l.GetHeadPosition(); pos;) s += std::to_string(l.GetNext(pos)) + ",";
    return s;
}

TEST(CVListOps, AddInsertRemoveKeepLinksAndOrder) {
    CVList<int, int> l;
    POSITION two = l.AddTail(2);
    l.AddHead(1);
    POSITION four = l.AddTail(4);
    l.InsertAfter(two, 3);
    l.InsertBefore(nullptr, 0);
    l.InsertAfter(nullptr, 5);
    EXPECT_EQ(Join(l), "0,1,2,3,4,5,");
    EXPECT_EQ(l.GetCount(), 6);
    EXPECT_EQ(l.RemoveHead(), 0);
    EXPECT_EQ(l.RemoveTail(), 5);
    l.RemoveAt(two);
    EXPECT_EQ(Join(l), "1,3,4,");
    EXPECT_EQ(l.GetAt(four), 4);
    EXPECT_EQ(l.Find(3), l.FindIndex(1));
    EXPECT_EQ(l.Find(9), nullptr);
    EXPECT_EQ(l.FindIndex(3), nullptr);
    l.MoveToHead(four);
    EXPECT_EQ(Join(l), "4,1,3,");
    l.MoveToTail(four);
    EXPECT_EQ(Join(l), "1,3,4,");
    POSITION back = l.GetTailPosition();
    std::string rev;
    while (back) rev += std::to_string(l.GetPrev(back));
    EXPECT_EQ(rev, "431");
    l.AddTail(1);
    EXPECT_EQ(l.Find(1, l.Find(1)), l.GetTailPosition()) << "Find searches after startAfter";
    l.AddTail(&l);
    EXPECT_EQ(Join(l), "1,3,4,1,1,3,4,1,");
    CVList<int, int> copy(l);
    copy.SetAt(copy.GetHeadPosition(), 7);
    EXPECT_EQ(l.GetHead(), 1);
    EXPECT_EQ(l.RemoveHead(), 1);
    CVList<int, int> empty;
    EXPECT_EQ(empty.RemoveHead(), 0) << "an empty list gives a default value";
}

TEST(CVListPool, NodesComeInBlocksAndAreFreedWhenEmpty) {
    long before = CVMem::LiveBlocks();
    CVList<CVString> l(4);
    for (int i = 0; i < 9; ++i) l.AddTail(CVString("x"));
    EXPECT_EQ(l.GetBlockCount(), 3);
    l.RemoveHead();
    l.AddTail(CVString("reuse"));
    EXPECT_EQ(l.GetBlockCount(), 3) << "a freed node is reused";
    while (!l.IsEmpty()) l.RemoveTail();
    EXPECT_EQ(l.GetBlockCount(), 0);
    EXPECT_EQ(CVMem::LiveBlocks(), before);
    const CVString no("no");
    CVMem::SetFailAfter(1);
    EXPECT_EQ(l.AddTail(no), nullptr);
    CVMem::SetFailAfter(0);
    EXPECT_TRUE(l.IsEmpty());
}

// ---- maps ----

TEST(CVMapOrder, ThousandShuffledKeysIterateInInsertionOrder) {
    std::vector<int> ids(1000);
    for (int i = 0; i < 1000; ++i) ids[i] = i;
    std::mt19937 rng(12345);
    std::shuffle(ids.begin(), ids.end(), rng);

    CVMapStringToPtr map(10);
    map.InitHashTable(17);
    for (int id : ids) {
        CVString key;
        key.Format("key%d", id);
        ASSERT_TRUE(map.SetAt(key, reinterpret_cast<void*>(static_cast<intptr_t>(id))));
    }
    ASSERT_EQ(map.GetCount(), 1000);
    // Re-setting keeps the place.
    map.SetAt(CVString("key") + CVString(std::to_string(ids[10]).c_str()),
              reinterpret_cast<void*>(static_cast<intptr_t>(-1)));
    map[CVString("key") + CVString(std::to_string(ids[20]).c_str())] =
        reinterpret_cast<void*>(static_cast<intptr_t>(-2));
    std::vector<int> seen;
    CVString key;
    void* value = nullptr;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        map.GetNextAssoc(pos, key, value);
        seen.push_back(key.Mid(3).ConvertToInt());
    }
    EXPECT_EQ(seen, ids);

    // Removing every third key keeps the rest in order.
    std::vector<int> kept;
    for (size_t i = 0; i < ids.size(); ++i) {
        CVString k;
        k.Format("key%d", ids[i]);
        if (i % 3 == 0) {
            EXPECT_TRUE(map.RemoveKey(k));
        } else {
            kept.push_back(ids[i]);
        }
    }
    EXPECT_FALSE(map.RemoveKey(CVString("key0")) && map.RemoveKey(CVString("key0")));
    seen.clear();
    for (POSITION pos = map.GetStartPosition(); pos;) {
        map.GetNextAssoc(pos, key, value);
        seen.push_back(key.Mid(3).ConvertToInt());
    }
    std::vector<int> expect;
    for (int id : kept) {
        if (id != 0) expect.push_back(id);
    }
    EXPECT_EQ(seen, expect);
    // A re-added key goes last.
    map.SetAt(CVString("key0"), nullptr);
    POSITION last = map.GetStartPosition();
    for (int i = 0; i < map.GetCount() - 1; ++i) map.GetNextAssoc(last, key, value);
    map.GetNextAssoc(last, key, value);
    EXPECT_EQ(key, "key0");
    EXPECT_EQ(last, nullptr);
}

// A table's bucket comes from a hash's high bits: every hash lands inside
// the table, and the key families the engine uses spread over it.
TEST(CVMapBuckets, EveryHashLandsInTheTableAndKeysSpread) {
    const size_t hashes[] = {
        0, 1, 0xFFFFFFFFu, size_t{0xFFFFFFFFu} + 1, ~size_t{0}, ~size_t{0} >> 1, ~(~size_t{0} >> 1)};
    const unsigned sizes[] = {1, 2, 17, 35, 2303, 1u << 30};
    for (size_t h : hashes)
        for (unsigned size : sizes) EXPECT_LT(_tavmo_vi::VBucketOf(h, size), size) << h << " in " << size;

    // 4,000 keys of a family in the table a map of them grows to (17, 35,
    // ... 2303 buckets): about 1.7 a bucket, a dozen at most.
    constexpr int kKeys = 4000;
    constexpr unsigned kSize = 2303;
    struct Family {
        const char* name;
        size_t (*hash)(int);
    };
    static char block[64 * kKeys];
    const Family families[] = {
        {"mark keys",
         [](int i) {
             CVString k;
             k.Format("zm_%d_%d_textPos:%d_", 1000 + i / 7, 20 + i % 7, i % 3);
             return CVMapStringToPtr::Hash(k + CVString("Rue Grimaldi"));
         }},
        {"short keys",
         [](int i) {
             CVString k;
             k.Format("key%d", i);
             return CVMapStringToPtr::Hash(k);
         }},
        {"sequential ids", [](int i) { return _tavmo_vi::VHashKey(static_cast<long>(i)); }},
        {"ids 4096 apart", [](int i) { return _tavmo_vi::VHashKey(static_cast<unsigned long>(i) << 12); }},
        {"16-bit keys", [](int i) { return CVMapWordToPtr::Hash(static_cast<unsigned short>(i)); }},
        {"aligned pointers", [](int i) { return CVMapPtrToPtr::Hash(static_cast<void*>(block + 64 * i)); }},
    };
    for (const Family& f : families) {
        std::vector<int> load(kSize);
        for (int i = 0; i < kKeys; ++i) ++load[_tavmo_vi::VBucketOf(f.hash(i), kSize)];
        EXPECT_LE(*std::max_element(load.begin(), load.end()), 12) << f.name;
    }
}

TEST(CVMapOps, LookupSetRemoveForEveryKeyKind) {
    CVMapStringToString headers;
    headers.SetAt(CVString("Host"), CVString("a"));
    headers.SetAt(u"Accept", CVString("b"));
    headers.SetAt("Host", "c");
    CVString v;
    EXPECT_TRUE(headers.Lookup(CVString("Host"), v));
    EXPECT_EQ(v, "c");
    EXPECT_FALSE(headers.Lookup("host", v)) << "keys compare exactly";
    EXPECT_EQ(headers.GetCount(), 2);

    CVMapStringToInt counts;
    counts["a"] += 2;
    counts["a"] += 3;
    int n = 0;
    EXPECT_TRUE(counts.Lookup("a", n));
    EXPECT_EQ(n, 5);

    CVMapWordToPtr words;
    int x = 0;
    words.SetAt(static_cast<unsigned short>(0xFFFF), &x);
    void* p = nullptr;
    EXPECT_TRUE(words.Lookup(0xFFFF, p));
    EXPECT_EQ(p, &x);

    CVMapPtrToPtr ptrs;
    ptrs.SetAt(&x, &n);
    EXPECT_TRUE(ptrs.Lookup(&x, p));
    EXPECT_EQ(p, &n);
    EXPECT_TRUE(ptrs.RemoveKey(&x));
    EXPECT_FALSE(ptrs.Lookup(&x, p));
    EXPECT_TRUE(ptrs.IsEmpty());

    CVMapULongToULong big;
    unsigned long addr = reinterpret_cast<unsigned long>(&x);
    big.SetAt(addr, 0xFFFFFFFFFFUL);
    unsigned long out = 0;
    EXPECT_TRUE(big.Lookup(addr, out));
    EXPECT_EQ(out, 0xFFFFFFFFFFUL) << "64-bit values are kept whole";

    CVMap<long, long, int, int> timers(10);
    timers.InitHashTable(17);
    for (long k = -50; k < 50; ++k) timers.SetAt(k * 1000003L, static_cast<int>(k));
    int t = 0;
    EXPECT_TRUE(timers.Lookup(-50 * 1000003L, t));
    EXPECT_EQ(t, -50);
    EXPECT_GT(timers.GetHashTableSize(), 17u) << "the table grows with the count";

    CVMapStringToString copy(headers);
    copy.SetAt("Host", "changed");
    EXPECT_TRUE(headers.Lookup("Host", v));
    EXPECT_EQ(v, "c");
}

TEST(CVMapOps, RemovingTheCurrentKeyWhileIterating) {
    CVMapStringToInt m;
    for (int i = 0; i < 20; ++i) {
        CVString k;
        k.Format("%02d", i);
        m.SetAt(k, i);
    }
    CVString key;
    int value;
    for (POSITION pos = m.GetStartPosition(); pos;) {
        m.GetNextAssoc(pos, key, value);
        if (value % 2) m.RemoveKey(key);
    }
    EXPECT_EQ(m.GetCount(), 10);
    std::string order;
    for (POSITION pos = m.GetStartPosition(); pos;) {
        m.GetNextAssoc(pos, key, value);
        order += std::to_string(value) + ",";
    }
    EXPECT_EQ(order, "0,2,4,6,8,10,12,14,16,18,");
}

TEST(CVMapOps, OutOfMemoryLeavesTheMapAsItWas) {
    CVMapStringToString m;
    m.SetAt("a", "1");
    for (int fail = 1; fail <= 3; ++fail) {
        CVMem::SetFailAfter(fail);
        for (int i = 0; i < 30; ++i) {
            CVString k;
            k.Format("k%d", i);
            m.SetAt(k, "v");
        }
        CVMem::SetFailAfter(0);
    }
    CVString v;
    EXPECT_TRUE(m.Lookup("a", v));
    EXPECT_EQ(v, "1");
    int count = 0;
    CVString key;
    for (POSITION pos = m.GetStartPosition(); pos; ++count) m.GetNextAssoc(pos, key, v);
    EXPECT_EQ(count, m.GetCount());
}

// Clear keeps nodes and key storage for the next fill; nothing of the old
// fill may show through the new one.
TEST(CVMapClear, RefillSeesOnlyTheNewKeys) {
    struct Case {
        const char* name;
        std::vector<std::string> first, second;
        bool allocates;  // whether the refill needs new storage
    };
    const std::vector<Case> cases = {
        {"same keys, same order", {"alpha", "beta", "gamma"}, {"alpha", "beta", "gamma"}, false},
        {"same keys, reversed", {"alpha", "beta", "gamma"}, {"gamma", "beta", "alpha"}, false},
        {"fewer, shorter keys", {"alpha", "beta", "gamma"}, {"be", "a"}, false},
        {"a key longer than its node held", {"a", "b"}, {"a much longer key", "b"}, true},
        {"more keys than nodes", {"a"}, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}, true},
        {"empty refill", {"alpha", "beta"}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVMapStringToInt m(4);
        for (size_t i = 0; i < c.first.size(); ++i) {
            ASSERT_TRUE(m.SetAt(CVString(c.first[i].c_str()), static_cast<int>(i)));
        }
        const unsigned table = m.GetHashTableSize();
        m.Clear();
        EXPECT_TRUE(m.IsEmpty());
        EXPECT_EQ(m.GetStartPosition(), nullptr);
        for (const std::string& k : c.first) EXPECT_FALSE(m.HasKey(CVString(k.c_str()))) << k;

        const long live = CVMem::LiveBlocks();
        for (size_t i = 0; i < c.second.size(); ++i) {
            ASSERT_TRUE(m.SetAt(CVString(c.second[i].c_str()), 100 + static_cast<int>(i)));
        }
        if (!c.allocates) {
            EXPECT_EQ(CVMem::LiveBlocks(), live) << "a refill within the kept storage allocates nothing";
            EXPECT_EQ(m.GetHashTableSize(), table);
        }
        ASSERT_EQ(m.GetCount(), static_cast<int>(c.second.size()));
        std::vector<std::string> order;
        int value = 0;
        for (POSITION pos = m.GetStartPosition(); pos;) {
            const CVString& key = m.GetNextAssoc(pos, value);
            char utf8[64] = {};
            for (int i = 0; i < key.GetLength() && i < 63; ++i) utf8[i] = static_cast<char>(key[i]);
            order.push_back(utf8);
        }
        EXPECT_EQ(order, c.second);
        for (size_t i = 0; i < c.second.size(); ++i) {
            ASSERT_TRUE(m.Lookup(CVString(c.second[i].c_str()), value)) << c.second[i];
            EXPECT_EQ(value, 100 + static_cast<int>(i));
        }
        for (const std::string& k : c.first) {
            if (std::find(c.second.begin(), c.second.end(), k) == c.second.end()) {
                EXPECT_FALSE(m.HasKey(CVString(k.c_str()))) << k;
            }
        }
        // Removing down to empty, and a second Clear, leave a usable map.
        for (const std::string& k : c.second) EXPECT_TRUE(m.RemoveKey(CVString(k.c_str())));
        EXPECT_TRUE(m.IsEmpty());
        m.SetAt("z", 7);
        m.Clear();
        m.Clear();
        EXPECT_FALSE(m.HasKey("z"));
        EXPECT_TRUE(m.SetAt("z", 8));
        EXPECT_TRUE(m.Lookup("z", value));
        EXPECT_EQ(value, 8);
    }
}

TEST(CVMapClear, AKeptKeyThatCannotGrowIsNotReused) {
    CVMapStringToInt m;
    m.SetAt("a", 1);
    m.Clear();
    const CVString longer("a key too long for the kept storage");
    CVMem::SetFailAfter(1);
    const bool stored = m.SetAt(longer, 2);
    CVMem::SetFailAfter(0);
    EXPECT_FALSE(stored);
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_FALSE(m.HasKey("a"));
    EXPECT_TRUE(m.SetAt("b", 3));
    int value = 0;
    EXPECT_TRUE(m.Lookup("b", value));
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(m.HasKey("a"));
}

// ---- leak accounting over everything above ----

TEST(BaseMemory, LiveBlockCountReturnsToStartAfterStringsArraysAndMaps) {
    long before = CVMem::LiveBlocks();
    long long bytesBefore = CVMem::LiveBytes();
    {
        CVArray<CVString> arr;
        CVMapStringToString map;
        CVMap<long, long, CVArray<int, int>, const CVArray<int, int>&> nested;
        CVList<CVString> list;
        for (int i = 0; i < 200; ++i) {
            CVString s;
            s.Format("item %d %s", i, "x");
            arr.Add(s);
            map.SetAt(s, s + s);
            nested[i].Add(i);
            list.AddTail(s);
        }
        for (int i = 0; i < 200; i += 2) {
            CVString s;
            s.Format("item %d %s", i, "x");
            map.RemoveKey(s);
            nested.RemoveKey(i);
        }
        arr.RemoveAt(0, 50);
        CVMapStringToString copy(map);
        CVMapStringToString cleared(copy);
        cleared.Clear();
        cleared.SetAt("kept", "x");
        cleared.Clear();  // over nodes still kept from the first
        cleared.SetAt("again", "y");
        EXPECT_GT(CVMem::LiveBlocks(), before);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), before);
    EXPECT_EQ(CVMem::LiveBytes(), bytesBefore);
}

}  // namespace
