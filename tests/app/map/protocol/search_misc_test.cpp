#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/map/protocol/misc_message.h"
#include "app/map/protocol/offline_version_message.h"
#include "app/map/protocol/search_message.h"
#include "wire.h"

using namespace _tavmo_vi;
using wire::LenField;
using wire::VarintField;

namespace {

class SearchEncoders : public CVMemLeakCheck {};
class SyncLists : public CVMemLeakCheck {};
class MiscMessages : public CVMemLeakCheck {};

// Takes an encoder's block into a string and frees it.
std::string Take(void* out, int length) {
    std::string bytes = out ? std::string(static_cast<char*>(out), length) : std::string();
    CVMem::Deallocate(out);
    return bytes;
}

bool Encode(bool (*encode)(const void*, void**, int&), const void* record, std::string* bytes) {
    void* out = nullptr;
    int length = -1;
    if (!encode(record, &out, length)) return false;
    *bytes = Take(out, length);
    return true;
}

TEST_F(SearchEncoders, InfWritesItsFiveNullStringsAsEmptyStrings) {
    _Inf inf;
    memset(&inf, 0, sizeof(inf));
    inf.has_content = true;
    std::string bytes;
    ASSERT_TRUE(Encode(nanopb_encode_map_inf, &inf, &bytes));
    EXPECT_EQ(bytes, LenField(2, LenField(1, "") + LenField(5, "") + LenField(6, "") + LenField(13, "") +
                                     LenField(29, "")));

    nanopb_map_set_string(&inf.content.text13, "café");
    inf.has_value4 = true;
    inf.value4 = 9;
    ASSERT_TRUE(Encode(nanopb_encode_map_inf, &inf, &bytes));
    EXPECT_NE(bytes.find(LenField(13, "café")), std::string::npos);
    nanopb_release_map_inf(&inf);
    EXPECT_FALSE(inf.has_content);
    EXPECT_FALSE(inf.has_value4);
    EXPECT_EQ(inf.content.text13.arg, nullptr);

    void* out = nullptr;
    int length = 0;
    EXPECT_FALSE(nanopb_encode_map_inf(nullptr, &out, length));
}

TEST_F(SearchEncoders, ListFieldsNeedTheCallersList) {
    _PoiResult result;
    memset(&result, 0, sizeof(result));
    result.has_current_city = true;
    result.current_city.has_code = true;
    result.current_city.code = 131;
    std::string bytes;
    EXPECT_FALSE(Encode(nanopb_encode_map_poi_result, &result, &bytes));  // no tag-6 list

    CVPbPoiResultContentsArray contents;
    result.contents.arg = &contents;
    ASSERT_TRUE(Encode(nanopb_encode_map_poi_result, &result, &bytes));
    EXPECT_EQ(bytes, LenField(7, VarintField(1, 131)));

    _PoiResult_Contents c;
    memset(&c, 0, sizeof(c));
    nanopb_map_set_string(&c.text22, "uid");
    c.has_value33 = true;
    c.value33 = 33;
    contents.Add(c);
    ASSERT_TRUE(Encode(nanopb_encode_map_poi_result, &result, &bytes));
    const std::string element = LenField(1, "") + LenField(2, "") + LenField(3, "") + LenField(5, "") +
                                LenField(8, "") + LenField(22, "uid") + VarintField(33, 33);
    EXPECT_EQ(bytes, LenField(6, element) + LenField(7, VarintField(1, 131)));

    nanopb_release_map_poi_result(&result);
    EXPECT_EQ(result.contents.arg, nullptr);
    EXPECT_FALSE(result.has_current_city);
    EXPECT_EQ(contents.GetSize(), 0);  // emptied, not destroyed
}

TEST_F(SearchEncoders, ReverseGeocodingWithDetailAndSurroundPois) {
    _ReverseGeocoding rgc;
    memset(&rgc, 0, sizeof(rgc));
    CVPbRgcSurroundPoiArray pois;
    rgc.surround_poi.arg = &pois;
    nanopb_map_set_string(&rgc.text1, "Main St 1");
    rgc.has_address_detail = true;
    nanopb_map_set_string(&rgc.address_detail.text3, "Town");
    rgc.has_point = true;
    rgc.point.has_x = true;
    rgc.point.x = -5;
    _ReverseGeocoding_SurroundPoi poi;
    memset(&poi, 0, sizeof(poi));
    nanopb_map_set_string(&poi.text9, "p9");
    poi.has_value10 = true;
    poi.value10 = 0x0102030405060708ull;
    pois.Add(poi);
    std::string bytes;
    ASSERT_TRUE(Encode(nanopb_encode_map_rgc, &rgc, &bytes));
    const std::string detail = LenField(1, "") + LenField(3, "Town") + LenField(5, "") + LenField(6, "") +
                               LenField(7, "") + LenField(8, "");
    std::string surround = LenField(1, "") + LenField(3, "") + LenField(4, "") + LenField(5, "") + LenField(6, "") +
                           LenField(7, "") + LenField(9, "p9");
    wire::Tag(surround, 10, 1);
    surround += std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8);
    const std::string point = std::string("\x08", 1) + "\xFB\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01";
    EXPECT_EQ(bytes, LenField(1, "Main St 1") + LenField(2, "") + LenField(3, "") + LenField(5, "") +
                         LenField(6, detail) + LenField(7, "") + LenField(8, "") + LenField(9, point) +
                         LenField(10, surround) + LenField(11, ""));
    nanopb_release_map_rgc(&rgc);
    EXPECT_EQ(rgc.text1.arg, nullptr);
    EXPECT_FALSE(rgc.has_address_detail);
    EXPECT_EQ(pois.GetSize(), 0);
}

TEST_F(SearchEncoders, SusvrResponseEncodesToNothingAndReleaseKeepsTheList) {
    _SusvrResponse response;
    memset(&response, 0, sizeof(response));
    CVPbPoiElementArray elements;
    response.poi_element.arg = &elements;
    void* out = reinterpret_cast<void*>(1);
    int length = -1;
    ASSERT_TRUE(nanopb_encode_susvr_response(&response, &out, length));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0);

    _SusvrResponse_PoiElement e;
    memset(&e, 0, sizeof(e));
    nanopb_map_set_string(&e.text1, "suggest");
    elements.Add(e);
    response.has_value3 = true;
    response.value3 = 3;
    std::string bytes;
    ASSERT_TRUE(Encode(nanopb_encode_susvr_response, &response, &bytes));
    EXPECT_EQ(bytes, LenField(1, LenField(1, "suggest")) + VarintField(3, 3));
    nanopb_release_susvr_response(&response);
    EXPECT_FALSE(response.has_value3);
    EXPECT_EQ(response.poi_element.arg, nullptr);
    EXPECT_EQ(elements.GetSize(), 0);
}

TEST_F(SyncLists, ElementsGoIntoTheCallersListOnly) {
    CVPbSyncNewdataArray list;
    void* arg = nullptr;
    auto call = [&](const std::string& bytes, void** a) {
        pb_istream_t s = pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(bytes.data()), bytes.size());
        return nanopb_decode_repeated_sync_newdata(&s, nullptr, a);
    };
    EXPECT_FALSE(call(LenField(1, "a"), &arg));  // no list: never created here
    EXPECT_EQ(arg, nullptr);
    arg = &list;
    EXPECT_FALSE(call("", &arg));
    EXPECT_FALSE(call(LenField(1, "a") + "\x12\x05" "ab", &arg));  // truncated element
    EXPECT_EQ(list.GetSize(), 0);
    ASSERT_TRUE(call(LenField(1, "a") + LenField(5, "e"), &arg));
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_STREQ(static_cast<const char*>(list[0].text5.arg), "e");
    pb_callback_s slot;
    slot.arg = &list;
    nanopb_release_repeated_sync_newdata(&slot);
    EXPECT_EQ(slot.arg, nullptr);
    EXPECT_EQ(list.GetSize(), 0);
}

TEST_F(SyncLists, PredicatesReportBytesLeft) {
    const std::string one = "x";
    pb_istream_t s = pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(one.data()), 1);
    EXPECT_TRUE(nanopb_decode_map_inf(&s, nullptr, nullptr));
    EXPECT_TRUE(nanopb_decode_map_poi_result(&s, nullptr, nullptr));
    EXPECT_EQ(s.bytes_left, 1u);  // nothing read
    pb_istream_t empty = pb_istream_from_buffer(nullptr, 0);
    EXPECT_FALSE(nanopb_decode_map_inf(&empty, nullptr, nullptr));
    EXPECT_FALSE(nanopb_decode_map_poi_result(nullptr, nullptr, nullptr));
}

TEST_F(MiscMessages, OfflineVersionTexts) {
    _OfflineVersion v;
    memset(&v, 0, sizeof(v));
    std::string bytes = LenField(2, "search");
    ASSERT_TRUE(nanopb_decode_offline_version(&bytes[0], static_cast<int>(bytes.size()), &v));
    EXPECT_EQ(v.map_version.arg, nullptr);
    EXPECT_STREQ(static_cast<const char*>(v.search_version.arg), "search");
    nanopb_release_offline_version(&v);
    EXPECT_EQ(v.search_version.arg, nullptr);
    nanopb_release_offline_version(nullptr);
    EXPECT_FALSE(nanopb_decode_offline_version(&bytes[0], 0, &v));
    EXPECT_FALSE(nanopb_decode_offline_version(nullptr, 3, &v));
    EXPECT_FALSE(nanopb_decode_offline_version(&bytes[0], 3, nullptr));
}

TEST_F(MiscMessages, DesExtRejectsEmptyElements) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"building", LenField(2, "")},
        {"from-to pair", LenField(2, LenField(3, ""))},
        {"block index", LenField(4, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        _DesExt rec;
        memset(&rec, 0, sizeof(rec));
        std::string bytes = LenField(1, "dest") + LenField(2, LenField(1, "b")) + c.bytes;
        EXPECT_FALSE(nanopb_decode_des_ext(reinterpret_cast<unsigned char*>(&bytes[0]),
                                           static_cast<int>(bytes.size()), &rec));
        nanopb_release_des_ext(&rec);
        EXPECT_EQ(rec.buildings.arg, nullptr);
        EXPECT_EQ(rec.text1.arg, nullptr);
    }
}

TEST_F(MiscMessages, MaterialRequiredFieldsAndRelease) {
    const std::string result = LenField(1, VarintField(1, 0) + LenField(2, "ok"));
    const std::string basic = LenField(1, VarintField(1, 1) + VarintField(2, 2) + LenField(7, "d"));
    const std::string material = LenField(1, "a") + LenField(2, "b") + LenField(3, "c") + VarintField(4, 4) +
                                 VarintField(5, 5) + VarintField(6, 6) + LenField(7, "t");
    const struct {
        const char* what;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"complete", result + LenField(2, basic + LenField(2, material)), true},
        {"no result", LenField(2, basic), false},
        {"result without its text", LenField(1, VarintField(1, 0)), false},
        {"content without basic", result + LenField(2, LenField(2, material)), false},
        {"material without field 7", result + LenField(2, basic + LenField(2, material.substr(0, material.size() - 3))),
         false},
        {"item without field 2", result + LenField(2, basic + LenField(3, VarintField(1, 1))), false},
        {"empty text list element", result + LenField(2, basic + LenField(1, LenField(8, ""))), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        _MaterialSdk rec;
        memset(&rec, 0, sizeof(rec));
        std::string bytes = c.bytes;
        EXPECT_EQ(nanopb_decode_map_material_sdk(&bytes[0], static_cast<int>(bytes.size()), &rec), c.ok);
        nanopb_release_map_material_sdk(&rec);
        EXPECT_EQ(rec.result.message.arg, nullptr);
    }
    nanopb_release_map_material_sdk(nullptr);
}

TEST_F(MiscMessages, MDecodesWithItsTableAlone) {
    const std::string bytes = VarintField(1, 7) + VarintField(2, static_cast<uint64_t>(-3));
    _M m;
    pb_istream_t s = pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(pb_decode(&s, M_fields, &m));
    EXPECT_EQ(m.value1, 7);
    EXPECT_EQ(m.value2, -3);
    pb_istream_t none = pb_istream_from_buffer(nullptr, 0);
    ASSERT_TRUE(pb_decode(&none, M_fields, &m));
    EXPECT_FALSE(m.has_value1);
    EXPECT_EQ(m.value1, 0);
    EXPECT_EQ(m.value2, 0);
}

TEST_F(MiscMessages, CityEncoding) {
    _Cen cen;
    memset(&cen, 0, sizeof(cen));
    nanopb_map_set_string(&cen.text4, "not written without an encoder");
    void* out = reinterpret_cast<void*>(1);
    int length = -1;
    ASSERT_TRUE(nanopb_encode_map_offline_cen(&cen, &out, length));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0);

    cen.has_current_city = true;
    cen.current_city.has_code = true;
    cen.current_city.code = 131;
    nanopb_map_set_string(&cen.current_city.text2, "Beijing");
    ASSERT_TRUE(nanopb_encode_map_offline_cen(&cen, &out, length));
    EXPECT_EQ(Take(out, length), LenField(2, VarintField(1, 131) + LenField(2, "Beijing") + LenField(4, "") +
                                              LenField(11, "")));
    nanopb_release_map_offline_cen(&cen);
    EXPECT_FALSE(cen.has_current_city);
    EXPECT_EQ(cen.text4.arg, nullptr);
    EXPECT_EQ(cen.current_city.text2.arg, nullptr);
    nanopb_release_map_offline_cen(nullptr);
}

}  // namespace
