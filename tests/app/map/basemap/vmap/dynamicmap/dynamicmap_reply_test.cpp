#include <cstring>

#include "dynamicmap_world.h"
#include "vi/com/util/crypt/VFcrypt.h"

using namespace dmap_world;

namespace {

class DMapReply : public DMapTest {};

std::string CodecText(unsigned high, unsigned low) {
    char text[32] = {0};
    EXPECT_GT(_tavmo_vi::FcryptUidCodec_encode(text, 31, high, low), 0);
    return text;
}

TEST_F(DMapReply, NamedBlockFilesItsMarkWithStyleUrlAndRankStyle) {
    ParseFixture("reply_b1", 2);
    const auto marks = All();
    ASSERT_EQ(marks.size(), 1u);
    const sDMapPoiMarkData& m = *marks[0];
    EXPECT_EQ(Utf8(m.m_strUid), CodecText(1, 2));
    EXPECT_EQ(m.m_strUid.GetLength(), 24);
    EXPECT_EQ(m.m_strName.GetLength(), 22);
    EXPECT_EQ(m.m_byFromLevel, 3);
    EXPECT_EQ(m.m_byToLevel, 20);
    EXPECT_EQ(m.m_nStyleId, 71001);
    EXPECT_EQ(m.m_bForceShowIcon, 1);
    EXPECT_EQ(Utf8(m.m_strImageUrl), "https://127.0.0.1/a.png");
    EXPECT_DOUBLE_EQ(m.m_dX, 100.0);
    EXPECT_DOUBLE_EQ(m.m_dY, 200.0);
    sDMapRankStyle style;
    ASSERT_TRUE(CDynamicDataManager::GetRankStyle(1, style));
    EXPECT_EQ(style.m_nStyleId, 72001);
    EXPECT_EQ(style.m_nRank, 500);
    EXPECT_EQ(style.m_bForceShow, 1);
    EXPECT_EQ(store->m_arrDefault.GetSize(), 0);
}

TEST_F(DMapReply, SecondReplyForTheBlockReplacesItsMarksAndFreesThem) {
    ParseFixture("reply_b1", 2);
    EXPECT_EQ(CVMem::LiveBlocksFrom("DynamicMapTypes.cpp"), 1);
    ParseFixture("reply_b1_again", 2);
    const auto marks = All();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(Utf8(marks[0]->m_strName), "Other");
    EXPECT_EQ(CVMem::LiveBlocksFrom("DynamicMapTypes.cpp"), 1);  // the first mark went back
    store->RemoveData(1, CVString("b1"));
    EXPECT_EQ(CVMem::LiveBlocksFrom("DynamicMapTypes.cpp"), 0);
}

TEST_F(DMapReply, DefaultScenesFileIntoTheDefaultMarksAndSameMarkReplaces) {
    for (int scene : {3, 5, 6}) {
        SCOPED_TRACE(scene);
        ParseFixture("reply_same_uid", scene);
        EXPECT_EQ(store->m_mapMarks.GetCount(), 0);
        // Same uid, type and name replaces (the later position stays); another name adds.
        ASSERT_EQ(store->m_arrDefault.GetSize(), 2);
        EXPECT_EQ(Utf8(store->m_arrDefault[0]->m_strName), "Same");
        EXPECT_DOUBLE_EQ(store->m_arrDefault[0]->m_dX, 5.0);
        EXPECT_EQ(Utf8(store->m_arrDefault[1]->m_strName), "Else");
        // The same reply again replaces the marks already filed.
        ParseFixture("reply_same_uid", scene);
        ASSERT_EQ(store->m_arrDefault.GetSize(), 2);
        EXPECT_EQ(Utf8(store->m_arrDefault[1]->m_strName), "Else");
        store->RemoveData(5, CVString());
    }
}

TEST_F(DMapReply, EntryWithoutUnitsAndPoiWithoutStylesAreSkippedTheRestFiled) {
    ParseFixture("reply_blocks", 2);
    ASSERT_NE(Block("b1"), nullptr);
    EXPECT_EQ(Block("b2"), nullptr);
    CDMapMarkArray* b3 = Block("b3");
    ASSERT_NE(b3, nullptr);
    ASSERT_EQ(b3->GetSize(), 2);
    EXPECT_EQ(Utf8((*b3)[0]->m_strName), "Good1");
    EXPECT_EQ(Utf8((*b3)[1]->m_strName), "Good2");
}

TEST_F(DMapReply, TruncatedBytesChangeNothing) {
    ParseFixture("reply_blocks", 2);
    const std::string bytes = Fixture("reply_b1");
    for (size_t cut : {size_t(1), size_t(3), bytes.size() / 2}) {
        SCOPED_TRACE(cut);
        const std::string part = bytes.substr(0, bytes.size() - cut);
        ::_DynamicResultMessage probe;
        memset(&probe, 0, sizeof(probe));
        EXPECT_FALSE(_tavmo_vi::nanopb_decode_dynamic_result_message(part.data(), static_cast<int>(part.size()), &probe));
        _tavmo_vi::nanopb_release_dynamic_result_message(&probe);
        const long live = CVMem::LiveBlocks();
        data.Parse(part.data(), static_cast<int>(part.size()), 2);
        EXPECT_EQ(CVMem::LiveBlocks(), live);
        EXPECT_EQ(Block("b1")->GetSize(), 1);
        EXPECT_EQ(Utf8((*Block("b1"))[0]->m_strName), "One");
        sDMapRankStyle style;
        EXPECT_FALSE(CDynamicDataManager::GetRankStyle(1, style));
    }
}

// Hand-cut wire bytes: a varint, and a field (tag, then a varint or bytes).
std::string Varint(uint64_t v) {
    std::string out;
    do {
        out += static_cast<char>((v & 0x7F) | (v > 0x7F ? 0x80 : 0));
        v >>= 7;
    } while (v);
    return out;
}
std::string VarintField(int number, uint64_t v) { return Varint(static_cast<uint64_t>(number) << 3) + Varint(v); }
std::string BytesField(int number, const std::string& bytes) {
    return Varint((static_cast<uint64_t>(number) << 3) | 2) + Varint(bytes.size()) + bytes;
}

// A geometry message holding a styled POI named by one ASCII letter.
std::string StyledPoi(uint64_t uid, char letter) {
    const std::string style = VarintField(1, 196628) + VarintField(2, 71001);
    const std::string poi = VarintField(2, uid) + BytesField(4, std::string{letter, '\0'}) + BytesField(5, style);
    return BytesField(1, poi);
}

TEST_F(DMapReply, MarksComeOnlyFromMarkLayersWhereverTheLayerTypeStands) {
    // Layer 1: its geometry before its type 3; layer 2: type 7 with a styled POI.
    const std::string markLayer = BytesField(2, StyledPoi(5, 'A')) + BytesField(2, StyledPoi(6, 'B')) + VarintField(1, 3);
    const std::string areaLayer = VarintField(1, 7) + BytesField(2, StyledPoi(7, 'C'));
    const std::string unit = BytesField(1, markLayer) + BytesField(1, areaLayer);
    const std::string reply = BytesField(1, BytesField(2, unit) + BytesField(1, "b7"));
    data.Parse(reply.data(), static_cast<int>(reply.size()), 2);
    ASSERT_NE(Block("b7"), nullptr);
    ASSERT_EQ(Block("b7")->GetSize(), 2);
    EXPECT_EQ(Utf8((*Block("b7"))[0]->m_strName), "A");
    EXPECT_EQ(Utf8((*Block("b7"))[1]->m_strName), "B");
    EXPECT_EQ((*Block("b7"))[1]->m_nStyleId, 71001);
}

}  // namespace
