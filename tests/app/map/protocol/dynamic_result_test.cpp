#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/map/protocol/dynamic_result_message.h"
#include "wire.h"

using namespace _tavmo_vi;
using wire::LenField;
using wire::VarintField;

namespace {

class DynamicResult : public CVMemLeakCheck {};

bool Decode(_DynamicResultMessage& rec, const std::string& bytes) {
    return nanopb_decode_dynamic_result_message(bytes.data(), static_cast<int>(bytes.size()), &rec);
}

bool AllZero(const _DynamicResultMessage& rec) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&rec);
    for (size_t i = 0; i < sizeof(rec); ++i) {
        if (p[i]) return false;
    }
    return true;
}

// A block unit (tag 7) holding one geo object.
std::string UnitWithGeo(const std::string& geo) { return LenField(7, LenField(1, LenField(2, geo))); }

TEST_F(DynamicResult, FixtureKeepsUtf16TextsAsBytesAndSkipsCollectStyleTag5) {
    _DynamicResultMessage rec;
    memset(&rec, 0, sizeof(rec));
    ASSERT_TRUE(Decode(rec, LoadFixture("dynamic_result.bin")));
    auto* units = static_cast<CVPbDynBlockUnitArray*>(rec.block_unit.arg);
    ASSERT_EQ(units->GetSize(), 1);
    auto* layers = static_cast<CVPbDynGeoLayerArray*>(units->GetAt(0).geo_layer.arg);
    auto* geos = static_cast<CVPbDynGeoArray*>(layers->GetAt(0).geo.arg);
    const _PoiMessage& poi = geos->GetAt(0).poi;
    auto* text = static_cast<_pb_map_bytes*>(poi.text.arg);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text->data), text->length), std::string("C\0a\0f\0e\0", 8));
    auto* styles = static_cast<CVPbDynCollectstyArray*>(rec.collect_style.arg);
    ASSERT_EQ(styles->GetSize(), 2);
    EXPECT_EQ(styles->GetAt(1).rank_key, 2u);  // the field after tag 5 is read
    EXPECT_EQ(styles->GetAt(1).data5.arg, nullptr);
    nanopb_release_dynamic_result_message(&rec);
}

TEST_F(DynamicResult, ZeroLengthElementOfAnyListFailsTheDecode) {
    const std::string poi = LenField(1, VarintField(2, 1));  // geo { poi { uid } }
    const struct {
        const char* list;
        std::string bytes;
    } cases[] = {
        {"block map", LenField(1, "")},
        {"block map's block unit", LenField(1, LenField(2, ""))},
        {"block unit", LenField(7, "")},
        {"geo layer", LenField(7, LenField(1, ""))},
        {"geo object", LenField(7, LenField(1, LenField(2, "")))},
        {"POI style", UnitWithGeo(LenField(1, LenField(5, "")))},
        {"POI scene", UnitWithGeo(LenField(1, LenField(17, "")))},
        {"inner detail", UnitWithGeo(LenField(1, LenField(7, LenField(5, ""))))},
        {"surface points", UnitWithGeo(LenField(2, LenField(2, "")))},
        {"line points", UnitWithGeo(LenField(4, LenField(2, "")))},
        {"3D surface points", UnitWithGeo(LenField(3, LenField(2, "")))},
        {"surface style", UnitWithGeo(LenField(2, LenField(4, "")))},
        {"style ids", UnitWithGeo(LenField(4, LenField(4, LenField(2, ""))))},
        {"collect style", LenField(8, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        _DynamicResultMessage rec;
        memset(&rec, 0, sizeof(rec));
        // A valid POI first, so the failure leaves something to release.
        EXPECT_FALSE(Decode(rec, UnitWithGeo(poi) + c.bytes));
        nanopb_release_dynamic_result_message(&rec);
        EXPECT_TRUE(AllZero(rec));
    }
}

TEST_F(DynamicResult, ReleaseZeroFillsAndTheRecordDecodesAgain) {
    const std::string bytes = LoadFixture("dynamic_result.bin");
    _DynamicResultMessage rec;
    memset(&rec, 0xA5, sizeof(rec));  // the entry installs every slot it frees
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(Decode(rec, bytes));
        EXPECT_TRUE(rec.has_control);
        EXPECT_EQ(static_cast<CVPbDynBlockMapArray*>(rec.block_map.arg)->GetSize(), 1);
        nanopb_release_dynamic_result_message(&rec);
        EXPECT_TRUE(AllZero(rec));
    }
    nanopb_release_dynamic_result_message(&rec);
    nanopb_release_dynamic_result_message(nullptr);
}

TEST_F(DynamicResult, BadArgumentsLeaveTheRecordUntouched) {
    _DynamicResultMessage rec;
    memset(&rec, 0, sizeof(rec));
    const std::string bytes = VarintField(4, 1);
    EXPECT_FALSE(nanopb_decode_dynamic_result_message(bytes.data(), 0, &rec));
    EXPECT_FALSE(nanopb_decode_dynamic_result_message(bytes.data(), -1, &rec));
    EXPECT_FALSE(nanopb_decode_dynamic_result_message(nullptr, 2, &rec));
    EXPECT_FALSE(nanopb_decode_dynamic_result_message(bytes.data(), 2, nullptr));
    EXPECT_TRUE(AllZero(rec));
}

}  // namespace
