#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/map/protocol/style_container_message.h"
#include "app/map/protocol/style_scene_message.h"
#include "wire.h"

using namespace _tavmo_vi;
using wire::LenField;
using wire::VarintField;

namespace {

typedef _pb_vevedu_vectorstyle_SceneMessage Scene;

class StyleScene : public CVMemLeakCheck {};
class StyleContainer : public CVMemLeakCheck {};

bool Decode(Scene& rec, std::string bytes) {
    return nanopb_decode_vectorstyle_scenemessage(reinterpret_cast<unsigned char*>(&bytes[0]),
                                                  static_cast<int>(bytes.size()), &rec);
}

std::vector<unsigned> Ids(const pb_callback_s& slot) {
    auto* list = static_cast<const tagVStyleDrawIds*>(slot.arg);
    if (!list) return {};
    return std::vector<unsigned>(StyleDrawIdValues(list), StyleDrawIdValues(list) + list->count);
}

std::vector<const tagVStyleCellNode*> Cells(const Scene& rec, int level) {
    std::vector<const tagVStyleCellNode*> out;
    auto* levels = static_cast<const CVPbStyleLevelArray*>(rec.level.arg);
    auto* sentinel = static_cast<const tagVStyleCellNode*>(levels->GetAt(level).cell.arg);
    if (!sentinel) return out;
    for (const tagVStyleCellNode* n = sentinel->next; n != sentinel; n = n->next) {
        EXPECT_EQ(n->next->prev, n);
        out.push_back(n);
    }
    return out;
}

// A scene with one level holding one cell with count draw ids.
std::string SceneWithCell(int count) {
    std::vector<uint64_t> ids(count);
    for (int i = 0; i < count; ++i) ids[i] = i + 1;
    return LenField(2, LenField(1, VarintField(1, 7) + wire::Packed(2, ids)));
}

TEST_F(StyleScene, FixtureHeadLevelsAndStyleLists) {
    Scene rec;
    memset(&rec, 0xCD, sizeof(rec));  // need not be cleared
    ASSERT_TRUE(Decode(rec, LoadFixture("style_scene.bin")));
    ASSERT_TRUE(rec.has_head);
    const uint32_t colour = rec.head.background;
    EXPECT_EQ(colour & 0xFF, 0u);
    EXPECT_EQ((colour >> 8) & 0xFF, 0u);
    EXPECT_EQ((colour >> 16) & 0xFF, 255u);
    EXPECT_EQ(colour >> 24, 128u);
    EXPECT_FALSE(rec.head.has_enabled);
    EXPECT_TRUE(rec.head.enabled);  // absent reads true
    EXPECT_STREQ(static_cast<const char*>(rec.head.name.arg), "day");
    EXPECT_EQ(Ids(rec.head.level_background).size(), 3u);

    auto* levels = static_cast<CVPbStyleLevelArray*>(rec.level.arg);
    ASSERT_EQ(levels->GetSize(), 3);
    auto cells = Cells(rec, 0);
    ASSERT_EQ(cells.size(), 3u);  // message order, a repeated style id kept
    auto* first = static_cast<const tagVStyleDrawIds*>(cells[0]->cell.draw_id.arg);
    EXPECT_EQ(first->count, 70);
    EXPECT_EQ(first->capacity, 128);
    EXPECT_EQ(Ids(cells[1]->cell.draw_id), (std::vector<unsigned>{5, 0xFFFFFFFFu, 6}));
    EXPECT_EQ(cells[2]->cell.style_id, 1u);
    EXPECT_TRUE(Cells(rec, 1).empty());
    ASSERT_EQ(Cells(rec, 2).size(), 1u);
    EXPECT_EQ(Cells(rec, 2)[0]->cell.draw_id.arg, nullptr);

    ASSERT_TRUE(rec.has_body);
    auto* points = static_cast<CVPbPointStyleArray*>(rec.body.point.arg);
    ASSERT_EQ(points->GetSize(), 2);
    EXPECT_STREQ(static_cast<const char*>(points->GetAt(1)->animation.arg), "spark");
    auto* polygons = static_cast<CVPbPolygonStyleArray*>(rec.body.polygon.arg);
    EXPECT_STREQ(static_cast<const char*>(polygons->GetAt(0)->water.image.arg), "wave");
    EXPECT_STREQ(static_cast<const char*>(polygons->GetAt(0)->texture.image.arg), "tex");
    EXPECT_EQ(static_cast<CVPbPointTextStyleArray*>(rec.body.text.arg)->GetSize(), 1);
    EXPECT_EQ(static_cast<CVPbArrowStyleArray*>(rec.body.arrow.arg)->GetSize(), 1);
    EXPECT_EQ(static_cast<CVPbLineStyleArray*>(rec.body.line.arg)->GetSize(), 1);
    EXPECT_EQ(static_cast<CVPbPolygon3dStyleArray*>(rec.body.polygon3d.arg)->GetSize(), 1);

    nanopb_release_vectorstyle_scenemessage(&rec);
    EXPECT_EQ(rec.level.arg, nullptr);
    EXPECT_EQ(rec.body.point.arg, nullptr);
    nanopb_release_vectorstyle_scenemessage(&rec);  // a second release does nothing
    nanopb_release_vectorstyle_scenemessage(nullptr);
}

TEST_F(StyleScene, DrawIdCapacityDoublesFromOne) {
    void* arg = nullptr;
    std::set<int> capacities;
    for (int i = 0; i < 70; ++i) {
        const std::string value = std::string(1, static_cast<char>(i + 1));
        pb_istream_t s = pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(value.data()), value.size());
        ASSERT_TRUE(nanopb_decode_repeated_vectorstyle_drawid(&s, nullptr, &arg));
        capacities.insert(static_cast<tagVStyleDrawIds*>(arg)->capacity);
    }
    EXPECT_EQ(capacities, (std::set<int>{1, 2, 4, 8, 16, 32, 64, 128}));
    EXPECT_EQ(static_cast<tagVStyleDrawIds*>(arg)->count, 70);
    pb_callback_s slot;
    slot.arg = arg;
    nanopb_release_repeated_vectorstyle_drawId(&slot);
    EXPECT_EQ(slot.arg, nullptr);
}

TEST_F(StyleScene, DrawIdListHoldsAtMost32768Values) {
    Scene rec;
    memset(&rec, 0, sizeof(rec));
    ASSERT_TRUE(Decode(rec, SceneWithCell(kStyleDrawIdsMax)));
    auto* list = static_cast<const tagVStyleDrawIds*>(Cells(rec, 0)[0]->cell.draw_id.arg);
    EXPECT_EQ(list->count, kStyleDrawIdsMax);
    EXPECT_EQ(StyleDrawIdValues(list)[kStyleDrawIdsMax - 1], static_cast<unsigned>(kStyleDrawIdsMax));
    nanopb_release_vectorstyle_scenemessage(&rec);

    // One more value fails the scene instead of wrapping the capacity.
    EXPECT_FALSE(Decode(rec, SceneWithCell(kStyleDrawIdsMax + 1)));
    nanopb_release_vectorstyle_scenemessage(&rec);
    EXPECT_EQ(rec.level.arg, nullptr);
}

TEST_F(StyleScene, HostileOrEmptyFieldsFailAndRelease) {
    const std::string head = LenField(1, VarintField(1, 3));
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"zero-length packed draw ids", LenField(2, LenField(1, LenField(2, "")))},
        {"zero-length head colours", LenField(1, LenField(6, ""))},
        {"truncated draw id", LenField(2, LenField(1, LenField(2, "\x80")))},
        {"truncated style", LenField(3, LenField(4, std::string("\x08", 1)))},
        {"style after too many ids", SceneWithCell(kStyleDrawIdsMax + 1) + LenField(3, LenField(1, ""))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene rec;
        memset(&rec, 0, sizeof(rec));
        EXPECT_FALSE(Decode(rec, head + LenField(2, "") + c.bytes));
        nanopb_release_vectorstyle_scenemessage(&rec);
    }
}

TEST_F(StyleScene, EmptyElementsAndMissingPartsDecode) {
    Scene rec;
    memset(&rec, 0, sizeof(rec));
    // A level, a cell and one style of each kind, all of length 0; no head.
    std::string body;
    for (int tag = 1; tag <= 6; ++tag) body += LenField(tag, "");
    ASSERT_TRUE(Decode(rec, LenField(2, LenField(1, "")) + LenField(3, body)));
    EXPECT_FALSE(rec.has_head);
    EXPECT_TRUE(rec.has_body);
    ASSERT_EQ(Cells(rec, 0).size(), 1u);
    EXPECT_FALSE(Cells(rec, 0)[0]->cell.has_style_id);
    EXPECT_FALSE(static_cast<CVPbPointStyleArray*>(rec.body.point.arg)->GetAt(0)->has_draw_id);
    nanopb_release_vectorstyle_scenemessage(&rec);

    ASSERT_TRUE(Decode(rec, LenField(1, VarintField(4, 0))));  // head, no body
    EXPECT_TRUE(rec.has_head);
    EXPECT_FALSE(rec.head.enabled);
    EXPECT_FALSE(rec.has_body);
    nanopb_release_vectorstyle_scenemessage(&rec);
}

TEST_F(StyleScene, BadArgumentsLeaveTheRecordUntouched) {
    Scene rec;
    memset(&rec, 0x5A, sizeof(rec));
    Scene before = rec;
    unsigned char byte = 0x08;
    EXPECT_FALSE(nanopb_decode_vectorstyle_scenemessage(&byte, 0, &rec));
    EXPECT_FALSE(nanopb_decode_vectorstyle_scenemessage(nullptr, 1, &rec));
    EXPECT_FALSE(nanopb_decode_vectorstyle_scenemessage(&byte, 1, nullptr));
    EXPECT_EQ(memcmp(&rec, &before, sizeof(rec)), 0);
}

TEST_F(StyleScene, FailedAllocationAnywhereReleasesClean) {
    const std::string bytes = LoadFixture("style_scene.bin");
    for (long n = 1; n < 40; ++n) {
        Scene rec;
        memset(&rec, 0, sizeof(rec));
        CVMem::SetFailAfter(n);
        bool ok = Decode(rec, bytes);
        CVMem::SetFailAfter(0);
        nanopb_release_vectorstyle_scenemessage(&rec);
        if (ok) break;
    }
}

TEST_F(StyleContainer, SizeReadsZeroWhenAbsentAndReleaseTwiceIsHarmless) {
    _pb_vevedu_vectorstyle_ContainerMessage rec;
    memset(&rec, 0, sizeof(rec));
    const std::string bytes = LoadFixture("style_container.bin");
    ASSERT_TRUE(nanopb_decode_container_message(bytes.data(), static_cast<int>(bytes.size()), &rec));
    EXPECT_FALSE(rec.has_size);
    EXPECT_EQ(rec.size, 0);
    EXPECT_STREQ(static_cast<const char*>(rec.data_md5.arg), "5d41402abc4b2a76b9719d911017c592");
    EXPECT_EQ(static_cast<_pb_map_bytes*>(rec.data.arg)->length, 5);
    nanopb_release_container_message(&rec);
    EXPECT_EQ(rec.file_md5.arg, nullptr);
    nanopb_release_container_message(&rec);
    nanopb_release_container_message(nullptr);

    const std::string sized = VarintField(1, 1) + VarintField(5, 4096);
    ASSERT_TRUE(nanopb_decode_container_message(sized.data(), static_cast<int>(sized.size()), &rec));
    EXPECT_EQ(rec.patch, 1);
    EXPECT_EQ(rec.size, 4096);
    nanopb_release_container_message(&rec);
}

TEST_F(StyleContainer, UnversionedElementsOfLengthZeroAreKept) {
    _pb_vevedu_unverdata_BlockUnitMessage rec;
    memset(&rec, 0, sizeof(rec));
    const std::string bytes = LenField(1, LenField(2, "") + LenField(2, VarintField(1, 3))) + LenField(1, "");
    ASSERT_TRUE(nanopb_decode_repeated_unver_block_unit_message(bytes.data(), static_cast<int>(bytes.size()), &rec));
    auto* layers = static_cast<CVPbUnverGeoLayerArray*>(rec.geo_layer.arg);
    ASSERT_EQ(layers->GetSize(), 2);
    auto* pois = static_cast<CVPbUnverPoiArray*>(layers->GetAt(0).poi.arg);
    ASSERT_EQ(pois->GetSize(), 2);
    EXPECT_FALSE(pois->GetAt(0).has_x);
    EXPECT_EQ(pois->GetAt(1).x, 3);
    EXPECT_EQ(layers->GetAt(1).poi.arg, nullptr);
    nanopb_release_repeated_unver_block_unit_message(&rec);
    EXPECT_EQ(rec.geo_layer.arg, nullptr);
}

}  // namespace
