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

// A styled-POI layer (type 3) in the named block "b" of a reply.
std::string ReplyOfGeos(const std::string& geos) {
    const std::string unit = BytesField(1, VarintField(1, 3) + geos);
    return BytesField(1, BytesField(1, "b") + BytesField(2, unit));
}

std::string Utf16Of(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

// The marks the reply's whole decoded tree gives for block "b"; false when
// the reply does not decode.
bool TreeMarks(CDynamicMapData& data, const std::string& reply, CDMapMarkArray& marks) {
    ::_DynamicResultMessage tree;
    memset(&tree, 0, sizeof(tree));
    const bool ok = _tavmo_vi::nanopb_decode_dynamic_result_message(reply.data(), static_cast<int>(reply.size()), &tree);
    auto* blocks = static_cast<_tavmo_vi::CVPbDynBlockMapArray*>(tree.block_map.arg);
    if (ok && blocks && blocks->GetSize() > 0) {
        data.ParseBlockUnitMessage(static_cast<_tavmo_vi::CVPbDynBlockUnitArray*>(blocks->ElementAt(0).block_unit.arg),
                                   &marks, nullptr);
    }
    _tavmo_vi::nanopb_release_dynamic_result_message(&tree);
    return ok;
}

void ExpectSameMark(const sDMapPoiMarkData& a, const sDMapPoiMarkData& b) {
    EXPECT_EQ(Utf8(a.m_strName), Utf8(b.m_strName));
    EXPECT_EQ(Utf8(a.m_strNote), Utf8(b.m_strNote));
    EXPECT_EQ(Utf8(a.m_strUid), Utf8(b.m_strUid));
    EXPECT_EQ(a.m_nType, b.m_nType);
    EXPECT_EQ(a.m_nStyleId, b.m_nStyleId);
    EXPECT_EQ(a.m_byFromLevel, b.m_byFromLevel);
    EXPECT_EQ(a.m_byToLevel, b.m_byToLevel);
    EXPECT_EQ(a.m_nStyleParam, b.m_nStyleParam);
    EXPECT_EQ(a.m_bForceShowIcon, b.m_bForceShowIcon);
    EXPECT_EQ(a.m_nTagStyleId, b.m_nTagStyleId);
    EXPECT_EQ(a.m_nRank, b.m_nRank);
    ASSERT_EQ(a.m_arrTxtDirection.GetSize(), b.m_arrTxtDirection.GetSize());
    for (int i = 0; i < a.m_arrTxtDirection.GetSize(); ++i) {
        EXPECT_EQ(a.m_arrTxtDirection[i].minLevel, b.m_arrTxtDirection[i].minLevel);
        EXPECT_EQ(a.m_arrTxtDirection[i].maxLevel, b.m_arrTxtDirection[i].maxLevel);
        EXPECT_EQ(a.m_arrTxtDirection[i].textPos, b.m_arrTxtDirection[i].textPos);
    }
}

TEST_F(DMapReply, MarksMadeWhileDecodingEqualTheWholeTreeReading) {
    const std::string ids = VarintField(2, 71001) + VarintField(2, 72);
    const std::string directed = VarintField(1, (4u << 16) | 18u) + VarintField(3, 2);
    const std::string note = BytesField(7, VarintField(3, 60000) + BytesField(2, Utf16Of("note")));
    struct Case {
        const char* what;
        std::string poi;  // the POI message's fields; "" in geo: the geometry message as given
        std::string geo;
        int marks;  // -1: the reply does not decode
        const char* name;
        int styleId;
    };
    const Case cases[] = {
        {"the last of two names", BytesField(4, Utf16Of("A")) + BytesField(5, ids) + BytesField(4, Utf16Of("B")), "",
         1, "B", 71001},
        {"an empty name after one", BytesField(4, Utf16Of("A")) + BytesField(4, "") + BytesField(5, ids), "", 1, "",
         71001},
        {"a name of 30 units", BytesField(4, Utf16Of(std::string(30, 'n'))) + BytesField(5, ids), "", 1,
         "nnnnnnnnnnnnnnnnnnnnnn", 71001},
        {"an odd name", BytesField(4, std::string("x\0y", 3)) + BytesField(5, ids), "", 1, "xy", 71001},
        {"a note and two directed styles",
         VarintField(6, 7) + note + BytesField(5, directed + ids + VarintField(6, 9)) +
             BytesField(5, directed + VarintField(2, 5) + VarintField(5, 1)),
         "", 1, "", 71001},
        {"first style without ids", BytesField(5, VarintField(5, 1)) + BytesField(5, ids), "", 1, "", 0},
        {"packed style ids", BytesField(5, BytesField(2, Varint(81001) + Varint(3))), "", 1, "", 81001},
        {"no style list", BytesField(4, Utf16Of("A")) + note, "", 0, "", 0},
        {"an empty style entry", BytesField(5, ""), "", -1, "", 0},
        {"a truncated name", "", BytesField(1, BytesField(5, ids) + "\x22\x04" "a"), -1, "", 0},
        {"a style id past 32 bits", BytesField(5, VarintField(2, 1ull << 40)), "", -1, "", 0},
        {"the POI in two parts", "",
         BytesField(1, BytesField(5, ids) + VarintField(2, 9)) + BytesField(1, BytesField(4, Utf16Of("C"))), 1, "C",
         71001},
        {"a name as a varint", VarintField(4, 'v') + BytesField(5, ids), "", 1, "v", 71001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string geo = c.geo.empty() ? BytesField(1, c.poi) : c.geo;
        const std::string reply = ReplyOfGeos(BytesField(2, geo) + BytesField(2, StyledPoi(8, 'Z')));
        CDMapMarkArray tree;
        const bool decodes = TreeMarks(data, reply, tree);
        EXPECT_EQ(decodes, c.marks >= 0);
        store->RemoveData(1, CVString("b"));
        data.Parse(reply.data(), static_cast<int>(reply.size()), 2);
        CDMapMarkArray* filed = Block("b");
        if (c.marks < 0) {
            EXPECT_EQ(filed, nullptr);
        } else {
            ASSERT_NE(filed, nullptr);
            ASSERT_EQ(filed->GetSize(), c.marks + 1);
            ASSERT_EQ(tree.GetSize(), filed->GetSize());
            if (c.marks > 0) {
                EXPECT_EQ(Utf8((*filed)[0]->m_strName), c.name);
                EXPECT_EQ((*filed)[0]->m_nStyleId, c.styleId);
            }
            for (int i = 0; i < filed->GetSize(); ++i) ExpectSameMark(*(*filed)[i], *tree[i]);
        }
        for (int i = 0; i < tree.GetSize(); ++i) FreeMark(tree[i]);
    }
}

}  // namespace
