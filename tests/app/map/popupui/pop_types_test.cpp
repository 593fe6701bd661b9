// The toolkit's string, rectangle, arrays and string map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/map/popupui/PopTypes.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

TEST(PopString, InlineUpToSixtyTwoThenHeap) {
    const long before = CVMem::LiveBlocks();
    CPopString s;
    s.Assign(std::string(62, 'a').c_str());
    EXPECT_TRUE(s.IsInline());
    EXPECT_EQ(CVMem::LiveBlocks(), before);
    s.Assign(std::string(63, 'b').c_str());
    EXPECT_FALSE(s.IsInline());
    EXPECT_EQ(s.GetLength(), 63);
    EXPECT_EQ(CVMem::LiveBlocks(), before + 1);
    s.Assign("short");
    EXPECT_TRUE(s.IsInline());
    EXPECT_STREQ(s, "short");
    EXPECT_EQ(CVMem::LiveBlocks(), before);
}

TEST(PopString, AppendCrossesToTheHeapAndKeepsSelfAppends) {
    CPopString s(std::string(40, 'x').c_str());
    s.Append(std::string(40, 'y').c_str());
    EXPECT_FALSE(s.IsInline());
    EXPECT_EQ(std::string(s), std::string(40, 'x') + std::string(40, 'y'));
    s += s;
    EXPECT_EQ(s.GetLength(), 160);
    s.Assign(s.GetData() + 150);  // a text inside its own block
    EXPECT_STREQ(s, "yyyyyyyyyy");
    s += 'z';
    EXPECT_STREQ(s, "yyyyyyyyyyz");
    s.Assign("abcdef", 3);
    EXPECT_STREQ(s, "abc");
    s = static_cast<const char*>(nullptr);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(PopString, ReplaceDoesNotRescanInsertedText) {
    CPopString s("aaa");
    EXPECT_EQ(s.Replace("a", "aa"), 3);
    EXPECT_STREQ(s, "aaaaaa");
    CPopString q("x=&quot;1&quot;");
    EXPECT_EQ(q.Replace("&quot;", "\""), 2);
    EXPECT_STREQ(q, "x=\"1\"");
    EXPECT_EQ(q.Replace("none", "z"), 0);
}

TEST(PopString, SubstringsAndSearches) {
    CPopString s("hello world");
    EXPECT_STREQ(s.Mid(6), "world");
    EXPECT_STREQ(s.Mid(6, -1), "world");
    EXPECT_STREQ(s.Mid(11), "");
    EXPECT_STREQ(s.Mid(2, 0), "");
    EXPECT_STREQ(s.Mid(3, 100), "lo world");
    EXPECT_STREQ(s.Left(-3), "");
    EXPECT_STREQ(s.Left(5), "hello");
    EXPECT_STREQ(s.Right(5), "world");
    EXPECT_STREQ(s.Right(50), "hello world");
    EXPECT_EQ(s.Find('o'), 4);
    EXPECT_EQ(s.Find('o', 5), 7);
    EXPECT_EQ(s.Find('o', 11), -1);  // start at the length
    EXPECT_EQ(s.Find("", 11), 11);   // allowed for a text
    EXPECT_EQ(s.Find("wor", 12), -1);
    EXPECT_EQ(s.ReverseFind('o'), 7);
    EXPECT_EQ(s.ReverseFind('q'), -1);
    EXPECT_NE(CPopString("ABC").CompareNoCase("abc"), 0);
    EXPECT_TRUE(CPopString("a") < "b");
    EXPECT_EQ(std::string(CPopString("ab") + "cd"), "abcd");
}

TEST(PopString, FormatGrowsPastItsScratchBuffer) {
    CPopString s;
    EXPECT_EQ(s.Format("C%sUI", "Label"), 8);
    EXPECT_STREQ(s, "CLabelUI");
    const std::string big(2000, 'q');
    EXPECT_EQ(s.Format("[%s]", big.c_str()), 2002);
    EXPECT_EQ(std::string(s), "[" + big + "]");
}

TEST(PopRect, HeightIsAbsoluteAndJoinNormalize) {
    CPopRect r(0, 30, 10, 10);
    EXPECT_EQ(r.GetHeight(), 20);
    EXPECT_EQ(r.GetWidth(), 10);
    r.Normalize();
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.bottom, 30);
    r.Join(tagRECT{-5, 0, 5, 40});
    EXPECT_EQ(r.left, -5);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(r.bottom, 40);
    r.Empty();
    EXPECT_TRUE(r.IsNull());
    EXPECT_EQ(CPopSize(tagRECT{1, 2, 11, 22}).cx, 10);
}

TEST(StdPtrArray, ElevenSlotsFirstThenDoubling) {
    if (!CVMem::KeepsLiveTable()) GTEST_SKIP() << "needs the live-block table";
    const long long before = CVMem::LiveBytes();
    CStdPtrArray a;
    int items[30];
    ASSERT_TRUE(a.Add(&items[0]));
    EXPECT_EQ(CVMem::LiveBytes() - before, static_cast<long long>(11 * sizeof(void*)));
    for (int i = 1; i < 11; ++i) ASSERT_TRUE(a.Add(&items[i]));
    // The 11th Add filled the block: it grew to 22 and keeps a free slot.
    EXPECT_EQ(CVMem::LiveBytes() - before, static_cast<long long>(22 * sizeof(void*)));
}

TEST(StdPtrArray, InsertRemoveAndBounds) {
    int v[5];
    CStdPtrArray a;
    EXPECT_FALSE(a.InsertAt(1, &v[0]));  // one past the end
    EXPECT_TRUE(a.InsertAt(0, &v[0]));   // at the count: appends
    EXPECT_TRUE(a.Add(&v[2]));
    EXPECT_TRUE(a.InsertAt(1, &v[1]));
    EXPECT_FALSE(a.InsertAt(4, &v[3]));
    EXPECT_FALSE(a.InsertAt(-1, &v[3]));
    ASSERT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a.GetAt(0), &v[0]);
    EXPECT_EQ(a.GetAt(1), &v[1]);
    EXPECT_EQ(a.GetAt(2), &v[2]);
    EXPECT_EQ(a.GetAt(3), nullptr);
    EXPECT_EQ(a.Find(&v[2]), 2);
    EXPECT_TRUE(a.Remove(0));
    EXPECT_FALSE(a.Remove(2));
    EXPECT_EQ(a.GetAt(0), &v[1]);
    EXPECT_FALSE(a.SetAt(2, &v[4]));
    a.Resize(4);
    EXPECT_EQ(a.GetSize(), 4);
    EXPECT_EQ(a.GetAt(3), nullptr);
    a.Empty();
    EXPECT_TRUE(a.IsEmpty());
}

TEST(StdValArray, CopiesValuesAndRemoves) {
    CStdValArray a(sizeof(int));
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(a.Add(&i));
    EXPECT_EQ(a.GetSize(), 30);
    EXPECT_TRUE(a.Remove(0));
    EXPECT_EQ(*static_cast<int*>(a.GetAt(0)), 1);
    EXPECT_EQ(*static_cast<int*>(a.GetAt(28)), 29);
    EXPECT_EQ(a.GetAt(29), nullptr);
    a.Empty();
    EXPECT_EQ(a.GetSize(), 0);
}

// Keys with the same bucket modulo 83, found by the hash itself.
std::vector<std::string> SameBucket(int count, uint32_t buckets) {
    std::vector<std::string> keys;
    const uint32_t target = CStdStringPtrMap::HashKey("k0") % buckets;
    for (int i = 0; static_cast<int>(keys.size()) < count; ++i) {
        std::string k = "k" + std::to_string(i);
        if (CStdStringPtrMap::HashKey(k.c_str()) % buckets == target) keys.push_back(k);
    }
    return keys;
}

TEST(StdStringPtrMap, HashIsTimesThirtyThreeFromTheLastByte) {
    // "ab": 'b' first, then 'a': (0*33 + 98)*33 + 97.
    EXPECT_EQ(CStdStringPtrMap::HashKey("ab"), 98u * 33u + 97u);
    // Bytes above 127 count as negative.
    EXPECT_EQ(CStdStringPtrMap::HashKey("\xFF"), static_cast<uint32_t>(-1));
}

TEST(StdStringPtrMap, OrderFollowsBucketsAndMoveToFront) {
    CStdStringPtrMap map(83);
    const std::vector<std::string> keys = SameBucket(3, 83);
    int data[3];
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(map.Insert(keys[i].c_str(), &data[i]));
    // Newest at the front of its chain.
    EXPECT_STREQ(map.GetAt(0), keys[2].c_str());
    EXPECT_STREQ(map.GetAt(2), keys[0].c_str());
    EXPECT_EQ(map.Find(keys[0].c_str(), false), &data[0]);
    EXPECT_STREQ(map.GetAt(0), keys[2].c_str());
    EXPECT_EQ(map.Find(keys[0].c_str(), true), &data[0]);
    EXPECT_STREQ(map.GetAt(0), keys[0].c_str());
    EXPECT_STREQ(map.GetAt(1), keys[2].c_str());
    EXPECT_EQ(map.GetAt(3), nullptr);

    // Buckets are listed from the last to the first.
    CStdStringPtrMap spread(83);
    std::string low, high;
    for (int i = 0; low.empty() || high.empty(); ++i) {
        std::string k = "s" + std::to_string(i);
        const uint32_t b = CStdStringPtrMap::HashKey(k.c_str()) % 83;
        if (b < 10 && low.empty()) low = k;
        if (b > 70 && high.empty()) high = k;
    }
    spread.Insert(low.c_str(), &data[0]);
    spread.Insert(high.c_str(), &data[1]);
    EXPECT_STREQ(spread.GetAt(0), high.c_str());
    EXPECT_STREQ(spread.GetAt(1), low.c_str());
}

TEST(StdStringPtrMap, InsertSetRemove) {
    const long before = CVMem::LiveBlocks();
    {
        CStdStringPtrMap map(3);  // fewer than 16 means 16
        int a = 1, b = 2;
        EXPECT_TRUE(map.Insert("key", &a));
        EXPECT_FALSE(map.Insert("key", &b));
        EXPECT_EQ(map.Find("key"), &a);
        EXPECT_EQ(map.Set("key", &b), &a);
        EXPECT_EQ(map.Find("key"), &b);
        EXPECT_EQ(map.Set("other", &a), nullptr);
        EXPECT_EQ(map.GetSize(), 2);
        EXPECT_TRUE(map.Remove("key"));
        EXPECT_FALSE(map.Remove("key"));
        EXPECT_EQ(map.Find("key"), nullptr);
        map.Insert(std::string(100, 'L').c_str(), &a);  // a heap-held key
        map.RemoveAll();
        EXPECT_EQ(map.GetSize(), 0);
        map.Insert("again", &a);
        map.Resize(0);
        EXPECT_FALSE(map.Insert("none", &a));
    }
    EXPECT_EQ(CVMem::LiveBlocks(), before);
}

}  // namespace
