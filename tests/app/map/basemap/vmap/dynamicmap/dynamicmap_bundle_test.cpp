#include <cstring>

#include "dynamicmap_world.h"
#include "vi/vos/VLog.h"

using namespace dmap_world;

namespace {

class DMapBundle : public DMapTest {
protected:
    // A CVMem copy of the fixture, as the bridge hands it over.
    static void* HostBlock(const std::string& bytes) {
        void* block = CVMem::Allocate(bytes.size(), __FILE__, __LINE__);
        memcpy(block, bytes.data(), bytes.size());
        return block;
    }
    static int CountLogLines(const char* needle) {
        int n = 0;
        for (const auto& r : CVLogCapture::Records()) n += r.text.find(needle) != std::string::npos;
        return n;
    }
};

const char kThisFile[] = "dynamicmap_bundle_test.cpp";
int g_releaseCalls = 0;
void CountingRelease(void*) { ++g_releaseCalls; }

TEST_F(DMapBundle, RemovalByRsRevStillAppliesFloorFocusAndUserMarks) {
    RecordingBarLayer bar;
    TaggedMap map;
    map.bar = &bar;
    owner.SetMapControl(&map);
    ParseFixture("reply_u1", 2);
    CVBundle b;
    b.SetString("ud", CVString("u1"));
    b.SetInt("rs_rev", 1);
    b.SetInt("rs_add", 1);
    b.SetString("poi_floor", CVString("F2"));
    CVArray<CVBundle> users;
    users.Add(UserMark(28, "p1"));
    b.SetBundleArray("usermap_data", users);
    data.SetData(b);
    ASSERT_FALSE(bar.calls.empty());
    EXPECT_EQ(bar.calls.front(), std::make_pair(std::string("u1"), 1));
    EXPECT_EQ(bar.calls.back(), std::make_pair(std::string("u1"), 0));
    EXPECT_EQ(Block("u1"), nullptr);
    EXPECT_NE(Block("b1"), nullptr);
    CVString floor, bid;
    store->GetPoiFloorAndBID(floor, bid);
    EXPECT_EQ(Utf8(floor), "F2");
    EXPECT_EQ(Utf8(store->m_strFocusUid), "u1");
    EXPECT_TRUE(CModelDrawObj::IsFocused(CVString("u1")));
    ASSERT_EQ(store->m_arrUser.GetSize(), 1);
    EXPECT_EQ(Utf8(store->m_arrUser[0]->m_strUid), "p1");
}

TEST_F(DMapBundle, WithoutRsAddEverythingButCollectDataIsReleased) {
    ParseFixture("reply_b1", 2);
    store->m_arrDefault.Add(Mark(0, "d"));
    store->m_arrUser.Add(Mark(28, "u"));
    store->AddCollectMark(Mark(13, "c"));
    for (int rsAdd : {-1, 0}) {
        SCOPED_TRACE(rsAdd);
        CVBundle b;
        if (rsAdd >= 0) b.SetInt("rs_add", rsAdd);
        data.SetData(b);
        EXPECT_EQ(store->m_mapMarks.GetCount(), 0);
        EXPECT_EQ(store->m_arrDefault.GetSize(), 0);
        EXPECT_EQ(store->m_arrUser.GetSize(), 0);
        EXPECT_EQ(store->m_arrCollect.GetSize(), 1);
    }
}

TEST_F(DMapBundle, CollectTypesRemoveTheCollectMarksOnceAndSpareType25) {
    sDMapPoiMarkData* oldCollect = Mark(13, "old");
    store->AddCollectMark(oldCollect);
    store->m_arrUser.Add(Mark(25, "keep"));
    CVBundle b;
    b.SetInt("rs_add", 1);
    CVArray<CVBundle> users;
    users.Add(UserMark(13, "c1"));
    users.Add(UserMark(13, "c2"));
    users.Add(UserMark(25, "n25"));
    b.SetBundleArray("usermap_data", users);
    data.SetData(b);
    ASSERT_EQ(store->m_arrCollect.GetSize(), 2);
    EXPECT_EQ(Utf8(store->m_arrCollect[0]->m_strUid), "c1");
    EXPECT_EQ(store->m_bCollectChanged, 1);
    ASSERT_EQ(store->m_arrUser.GetSize(), 2);
    EXPECT_EQ(Utf8(store->m_arrUser[0]->m_strUid), "keep");
}

TEST_F(DMapBundle, UnknownUserTypeTakesNoRankStyleOfTheMarkBefore) {
    CVBundle b;
    b.SetInt("rs_add", 1);
    CVArray<CVBundle> users;
    users.Add(UserMark(9));
    users.Add(UserMark(40));
    users.Add(UserMark(28));
    b.SetBundleArray("usermap_data", users);
    data.SetData(b);
    ASSERT_EQ(store->m_arrUser.GetSize(), 3);
    sDMapRankStyle style;
    style.m_nRank = 77;
    CDynamicDataManager::SetRankStyle(2, style);
    CDynamicDataManager::SetRankStyle(0, style);
    const auto shown = All();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]->m_nType, 9);
    EXPECT_EQ(shown[0]->m_nRank, 77);
    EXPECT_EQ(shown[1]->m_nType, 28);
}

TEST_F(DMapBundle, NamesAndNotesAreShapedAndParkNotesRewritten) {
    struct Case {
        int units;
        const char* shaped;
    };
    const Case cases[] = {{8, "abcd\\efgh"}, {9, "abcde\\fghi"}, {20, "abcdefg\\hijklm..."}, {5, "abcde"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        std::string name;
        for (int i = 0; i < c.units; ++i) name += static_cast<char>('a' + i);
        EXPECT_EQ(Utf8(CDynamicMapData::ShapeText(CVString(name.c_str()))), c.shaped);
    }
    CVBundle b;
    b.SetInt("rs_add", 1);
    CVArray<CVBundle> users;
    users.Add(UserMark(28, "", "abcdefgh"));
    users[0].SetString("note", CVString("abcdefghi"));
    users.Add(UserMark(24, "", "p"));
    users[1].SetString("note", CVString("99999999999"));
    b.SetBundleArray("usermap_data", users);
    data.SetData(b);
    ASSERT_EQ(store->m_arrUser.GetSize(), 2);
    EXPECT_EQ(Utf8(store->m_arrUser[0]->m_strName), "abcd\\efgh");
    EXPECT_EQ(Utf8(store->m_arrUser[0]->m_strNote), "abcde\\fghi");
    EXPECT_TRUE(store->m_arrUser[1]->m_strNote.IsEmpty());  // a start in the future
}

TEST_F(DMapBundle, ParkTimeTexts) {
    _tavmo_vi::CVTestClock::Freeze();
    const long long now = V_GetTimeSecs();
    struct Case {
        long long ago;
        const char* text;
    };
    const Case cases[] = {
        {90, "已停留2分钟"},
        {3 * 3600 + 5 * 60, "已停留3小时6分"},
        {86400 - 60, "已停留1天"},
        {31LL * 86400, "已停留一个月以上"},
        {-10, ""},
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ago);
        CVString note;
        note.Format("%lld", now - c.ago);
        CDynamicMapData::CalParkTime(note);
        EXPECT_EQ(Utf8(note), c.text);
    }
    CVString empty;
    CDynamicMapData::CalParkTime(empty);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(DMapBundle, HostBlockWithLengthIsParsedAndFreed) {
    const std::string bytes = Fixture("reply_b1");
    CVBundle b;
    CVArray<CVBundle> blocks;
    blocks.SetSize(1);
    blocks[0].SetHandle("data", HostBlock(bytes));
    blocks[0].SetInt("len", static_cast<int>(bytes.size()));
    b.SetBundleArray("imge_ext", blocks);
    b.SetInt("scene", 2);
    EXPECT_EQ(CVMem::LiveBlocksFrom(kThisFile), 1);
    data.SetData(b);
    EXPECT_NE(Block("b1"), nullptr);
    EXPECT_EQ(CVMem::LiveBlocksFrom(kThisFile), 0);
    EXPECT_EQ(b.GetBundleArray("imge_ext")->GetAt(0).GetHandle("data"), nullptr);
}

TEST_F(DMapBundle, HostBlockWithoutUsableLengthIsFreedUnreadAndCallbackNeverCalled) {
    const std::string bytes = Fixture("reply_b1");
    const long long lengths[] = {-1, 0, 1LL << 30, -2 /* missing */};
    for (long long len : lengths) {
        SCOPED_TRACE(len);
        CVLogCapture::Clear();
        g_releaseCalls = 0;
        CVBundle b;
        {
            CVArray<CVBundle> blocks;
            blocks.SetSize(1);
            blocks[0].SetHandle("data", HostBlock(bytes));
            if (len != -2) blocks[0].SetLong("len", len);
            b.SetBundleArray("imge_ext", blocks);
        }
        b.SetInt("rs_add", 1);
        b.SetInt("scene", 2);
        data.SetData(b);
        EXPECT_EQ(store->m_mapMarks.GetCount(), 0);
        EXPECT_EQ(CVMem::LiveBlocksFrom(kThisFile), 0);
        EXPECT_EQ(CountLogLines("usable length"), 1);
    }
    CVBundle b;
    b.SetHandle("cb", reinterpret_cast<const void*>(&CountingRelease));
    CVArray<CVBundle> blocks;
    blocks.SetSize(1);
    blocks[0].SetHandle("data", HostBlock(bytes));
    b.SetBundleArray("imge_ext", blocks);
    CVLogCapture::Clear();
    data.SetData(b);
    EXPECT_EQ(CVMem::LiveBlocksFrom(kThisFile), 0);  // freed without "len"
    EXPECT_EQ(g_releaseCalls, 0);
    EXPECT_EQ(CountLogLines("release callback"), 1);
}

}  // namespace
