// The typed readers of CJsonItemParser over real cJSON trees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/map/searchengine/JsonItemParser.h"
#include "support/vitest/text.h"
#include "vi/vos/VJson.h"

namespace {

using _tavmo_framework::CJsonItemParser;
using _tavmo_framework::EN_APP_RESULT_TYPE;
using _tavmo_vi::CVBundle;
using _tavmo_vi::CVString;

// A parsed tree freed at scope end.
class Tree {
public:
    explicit Tree(const char* text) : m_root(cJSON_Parse(text, 1)) {}
    ~Tree() { cJSON_Delete(m_root); }
    cJSON* get() const { return m_root; }

private:
    cJSON* m_root;
};

TEST(SearchJsonItems, CharBufferKeepsRoomForTheTerminator) {
    Tree t(R"({"s":"0123456789","n":5,"d":"x;x;y"})");
    char buf[8];
    std::memset(buf, '#', sizeof(buf));
    EXPECT_EQ(CJsonItemParser::GetJsonItem(t.get(), "s", buf, 8, 0), 1);
    EXPECT_STREQ(buf, "0123456");
    EXPECT_EQ(CJsonItemParser::GetJsonItem(t.get(), "d", buf, 8, 1), 1);
    EXPECT_STREQ(buf, "x;y");
    char untouched[4] = "ab";
    EXPECT_EQ(CJsonItemParser::GetJsonItem(t.get(), "n", untouched, 4, 0), 0);
    EXPECT_EQ(CJsonItemParser::GetJsonItem(t.get(), "s", untouched, 1, 0), 0);
    EXPECT_EQ(CJsonItemParser::GetJsonItem(t.get(), "s", nullptr, 4, 0), 0);
    EXPECT_STREQ(untouched, "ab");
}

TEST(SearchJsonItems, NumberReaders) {
    Tree t(R"({"i":7,"f":3.5,"neg":-2.5,"big":1e12,"s":"12"})");
    int i = -1;
    unsigned u = 9;
    double d = 9;
    EXPECT_EQ(CJsonItemParser::GetJsonItem(t.get(), "i", i), 1);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(CJsonItemParser::GetJsonItem(t.get(), "s", i), 0);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(CJsonItemParser::GetJsonItem(t.get(), "f", d), 1);
    EXPECT_EQ(d, 3.5);
    EXPECT_EQ(CJsonItemParser::GetJsonItem(t.get(), "neg", d), 1);
    EXPECT_EQ(d, -2.5);
    EXPECT_EQ(CJsonItemParser::GetJsonItem(t.get(), "missing", d), 0);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(CJsonItemParser::GetJsonItem(t.get(), "f", u), 1);
    EXPECT_EQ(u, 3u);
    EXPECT_EQ(CJsonItemParser::GetJsonItem(t.get(), "neg", u), 1);
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(CJsonItemParser::GetJsonItem(t.get(), "big", u), 1);
    EXPECT_EQ(u, 4294967295u);
    int element = 4;
    Tree a("[1,\"x\",3]");
    EXPECT_EQ(CJsonItemParser::GetJsonArrayItem(a.get(), 2, element), 1);
    EXPECT_EQ(element, 3);
    EXPECT_EQ(CJsonItemParser::GetJsonArrayItem(a.get(), 1, element), 0);
    EXPECT_EQ(CJsonItemParser::GetJsonArrayItem(a.get(), 9, element), 0);
    EXPECT_EQ(CJsonItemParser::GetJsonArrayItem(t.get(), 0, element), 0);
    EXPECT_EQ(element, 3);
}

TEST(SearchJsonItems, BundleWritersCheckTheMemberKind) {
    Tree t(R"({"t":true,"f":false,"n":2,"s":"text","d":1.25,"arr":["a",1,"b"],"nums":[1,2],"o":{}})");
    CVBundle b;
    EXPECT_EQ(CJsonItemParser::GetJsonIntItem(t.get(), "t", CVString("t"), b), 1);
    EXPECT_EQ(b.GetInt(CVString("t")), 1);
    EXPECT_EQ(CJsonItemParser::GetJsonIntItem(t.get(), "f", CVString("f"), b), 1);
    EXPECT_EQ(b.GetType(CVString("f")), 2);
    EXPECT_EQ(CJsonItemParser::GetJsonIntItem(t.get(), "s", CVString("si"), b), 0);
    EXPECT_EQ(CJsonItemParser::GetJsonBoolItem(t.get(), "n", CVString("bn"), b), 1);
    EXPECT_TRUE(b.GetBool(CVString("bn")));
    EXPECT_EQ(CJsonItemParser::GetJsonBoolItem(t.get(), "s", CVString("bs"), b), 0);
    EXPECT_EQ(CJsonItemParser::GetJsonDoubleItem(t.get(), "d", CVString("d"), b), 1);
    EXPECT_EQ(CJsonItemParser::GetJsonDoubleItem(t.get(), "t", CVString("dt"), b), 0);
    EXPECT_EQ(CJsonItemParser::GetJsonStringItem(t.get(), "s", CVString("s"), b), 1);
    EXPECT_EQ(CJsonItemParser::GetJsonStringItem(t.get(), "o", CVString("so"), b), 0);
    EXPECT_EQ(CJsonItemParser::GetJsonStringArray(t.get(), "arr", b), 1);
    EXPECT_EQ(b.GetStringArray(CVString("arr"))->GetSize(), 2);
    EXPECT_EQ(CJsonItemParser::GetJsonStringArray(t.get(), "nums", b), 0);
    EXPECT_EQ(CJsonItemParser::GetJsonIntItem(nullptr, "n", CVString("x"), b), 0);
    EXPECT_EQ(CJsonItemParser::GetJsonIntItem(t.get(), nullptr, CVString("x"), b), 0);
    CVString keys;
    b.SerializeToString(keys);
    EXPECT_EQ(vitest::Utf8(keys), R"({"t":1,"f":0,"bn":true,"d":1.25,"s":"text","arr":["a","b"]})");
}

TEST(SearchJsonItems, PointTextsLongerThanFourteen) {
    Tree t(R"({"long":"{\"type\":1,\"parts\":[[1,2]]}","short":"1|1,2","n":1})");
    _tavmo_vi::CComplexPt pt;
    EXPECT_EQ(CJsonItemParser::GetJsonItem(t.get(), "long", pt), 1);
    ASSERT_EQ(pt.GetPointCount(), 1);
    EXPECT_EQ((*pt.GetPart(0))[0].x, 1);
    EXPECT_EQ((*pt.GetPart(0))[0].y, 2);
    _tavmo_vi::CComplexPt untouched;
    EXPECT_EQ(CJsonItemParser::GetJsonItem(t.get(), "short", untouched), 0);
    EXPECT_EQ(CJsonItemParser::GetJsonItem(t.get(), "n", untouched), 0);
    EXPECT_TRUE(untouched.IsEmpty());
}

TEST(SearchJsonItems, ResultTypeAndErrorNumber) {
    Tree t(R"({"result":{"type":506,"error":3}})");
    Tree noType(R"({"result":{"type":"506"}})");
    EN_APP_RESULT_TYPE type = _tavmo_framework::EN_APP_RESULT_NONE;
    EXPECT_EQ(CJsonItemParser::GetResultType(noType.get(), type), 0);
    EXPECT_EQ(type, _tavmo_framework::EN_APP_RESULT_NONE);
    EXPECT_EQ(CJsonItemParser::GetResultType(t.get(), type), 1);
    EXPECT_EQ(type, _tavmo_framework::EN_APP_RESULT_SUGGESTION);
    int err = -1;
    EXPECT_EQ(CJsonItemParser::GetErrNo(t.get(), err), 1);
    EXPECT_EQ(err, 3);
    EXPECT_EQ(CJsonItemParser::GetErrNo(noType.get(), err), 0);
    EXPECT_EQ(err, 0);
}

TEST(SearchJsonItems, CurrentCityKeysInOrder) {
    Tree t(R"({"uid":"c1","type":2,"sup_lukuang":0,"sup_bus":true,"name":"Monaco","geo":"g","code":131,"extra":1})");
    CVBundle b;
    EXPECT_EQ(CJsonItemParser::GetCurrentCityFromJson(t.get(), b), 1);
    CVString text;
    b.SerializeToString(text);
    EXPECT_EQ(vitest::Utf8(text),
              R"({"code":131,"geo":"g","name":"Monaco","sup_bus":true,"sup_lukuang":false,"type":2,"uid":"c1"})");
}

TEST(SearchJsonItems, TextCleaners) {
    struct {
        const char* in;
        const char* out;
    } dedupe[] = {
        {"x;x;y", "x;y"}, {"x;y;x", "x;y;x"}, {";x;y", "x;y"}, {"x;y;", "x;y;"},
        {"", ""},         {"plain", "plain"}, {"a;a;a;a", "a"}, {";;", ""},
        {"ab;a;ab", "ab;a;ab"},
    };
    for (const auto& c : dedupe) {
        std::string text = c.in;
        CJsonItemParser::DeleteSameStringInAddr(&text[0]);
        EXPECT_STREQ(text.c_str(), c.out) << c.in;
    }
    char tel[] = "+37793\xc3\xa9 note";
    EXPECT_EQ(CJsonItemParser::ProcessTelNum(tel), 13);
    EXPECT_STREQ(tel, "+37793");
    char ascii[] = "+377 93 15";
    EXPECT_EQ(CJsonItemParser::ProcessTelNum(ascii), 10);
    EXPECT_STREQ(ascii, "+377 93 15");
}

TEST(SearchJsonItems, KindTables) {
    const int poi[][2] = {{0, 0}, {1, 1}, {4, 4}, {5, 0}, {-1, 0}};
    for (const auto& c : poi) EXPECT_EQ(CJsonItemParser::int2PoiType(c[0]), c[1]);
    const int plan[][3] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, 3, -1}, {0, 4, 3}, {1, 2, 4},
                           {1, 3, 5}, {1, 4, 6}, {1, 0, 3}, {2, 2, 3}};
    for (const auto& c : plan) {
        EXPECT_EQ(CJsonItemParser::int2PlanKind(static_cast<_tavmo_framework::EN_TRAFFIC_KIND>(c[0]), c[1]), c[2]);
    }
    const char* names[] = {"trip_hotel", "trip_site", "review_site", "house_new",
                           "house_ershou", "dt_stop", "general_ext", "biaozhu_data"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(CJsonItemParser::String2ExtType(names[i]), i);
    EXPECT_EQ(CJsonItemParser::String2ExtType("hotel"), -1);
    EXPECT_EQ(CJsonItemParser::String2ExtType(nullptr), -1);
}

}  // namespace
