// The JSON reply parsers through the result adapter: one fixture per result
// type against its golden dump (set VI_SEARCH_WRITE_GOLDEN=1 to rewrite the
// goldens), the pinned cases of single readers, the adapter's type choice
// and bad input.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/map/searchengine/CommonDetailResult.h"
#include "app/map/searchengine/SugBCListResult.h"
#include "search_fixture.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMem.h"

namespace {

using _tavmo_framework::CCommonDetailResult;
using _tavmo_framework::CSugBCListResult;
using _tavmo_vi::CVBundle;
using _tavmo_vi::CVMem;
using _tavmo_vi::CVString;
using searchtest::Dump;
using searchtest::Parse;

struct FixtureCase {
    const char* file;
    int callerType;
};

// The caller's type is -1 wherever the reply names its own.
const FixtureCase kFixtures[] = {
    {"4", -1},   {"18", -1},  {"33", -1},  {"44", -1},  {"500", -1}, {"506", -1},
    {"508", 508}, {"510", -1}, {"513", 513}, {"701", -1}, {"702", -1},
};

TEST(SearchParsers, EachResultTypeMatchesItsGoldenDump) {
    const bool write = std::getenv("VI_SEARCH_WRITE_GOLDEN") != nullptr;
    for (const FixtureCase& c : kFixtures) {
        SCOPED_TRACE(c.file);
        const std::string text = searchtest::ReadData(std::string(c.file) + ".json");
        ASSERT_FALSE(text.empty());
        CVBundle out;
        EXPECT_EQ(Parse(text, c.callerType, out), 1);
        const std::string dump = Dump(out);
        const std::string golden = searchtest::DataPath(std::string(c.file) + ".golden.json");
        if (write) std::ofstream(golden, std::ios::binary) << dump << "\n";
        EXPECT_EQ(dump + "\n", searchtest::ReadData(std::string(c.file) + ".golden.json"));
    }
}

// Parses one reply text of a type; the bundle it filled.
CVBundle ParsedAs(const std::string& text, int type, int expected = 1) {
    CVBundle out;
    EXPECT_EQ(Parse(text, type, out), expected) << text;
    return out;
}

std::string StringAt(const CVBundle& b, const char* key) { return vitest::Utf8(b.GetStringOr(CVString(key))); }

std::string ListAt(const CVBundle& b, const char* key) {
    std::string joined;
    if (const auto* list = b.GetStringArray(CVString(key))) {
        for (int i = 0; i < list->GetSize(); ++i) joined += (i ? "," : "") + vitest::Utf8((*list)[i]);
    }
    return joined;
}

TEST(SearchParsers, SuggestionFieldsSplitAtDollars) {
    const CVBundle out = ParsedAs(R"({"q":"k","s":["a$b$c","a$b$c$d","a$b","x$$"]})", 506);
    EXPECT_EQ(ListAt(out, "poiname"), "a,a,x");
    EXPECT_EQ(ListAt(out, "subtitle"), "b,b,");
    EXPECT_EQ(ListAt(out, "cityid"), "b,c,");
    // A "q" that is not a string sets nothing but the type.
    const CVBundle none = ParsedAs(R"({"q":5,"s":["a$b$c"]})", 506);
    EXPECT_EQ(none.GetSize(), 1);
}

TEST(SearchParsers, PoiRgcPointsAndTexts) {
    struct {
        const char* point;
        bool set;
        int x, y;
    } cases[] = {
        {"-3.7|2", true, -3, 2},
        {"12.5|4.9", true, 12, 4},
        {"123456789012345678901234.5|1", true, 2147483647, 1},
        {"17", false, 0, 0},
        {"nan|inf", true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        const CVBundle out =
            ParsedAs(std::string(R"({"content":{"point":")") + c.point + R"("}})", 33);
        EXPECT_EQ(out.GetType(CVString("x")), c.set ? 2 : 0);
        EXPECT_EQ(out.GetInt(CVString("x")), c.x);
        EXPECT_EQ(out.GetInt(CVString("y")), c.y);
    }
    const std::string title(150, 't');
    const CVBundle named = ParsedAs(R"({"content":{"point":"1|2","title":")" + title +
                                        R"(","content":"Musée \u00e9\u4e2d"}})",
                                    33);
    EXPECT_EQ(StringAt(named, "name"), std::string(99, 't'));
    EXPECT_EQ(StringAt(named, "address"), "Musée é\xe4\xb8\xad");
}

TEST(SearchParsers, BusLineReadingRules) {
    const CVBundle out = ParsedAs(R"({"result":{},"content":[
        {"isMonTicket":2,"stations":[{"tri_rt_info":{"vehicle_info":[]},"subways":[]}]},
        {"stations":[]},{"isMonTicket":1}]})",
                                  18);
    EXPECT_EQ(out.GetInt(CVString("rtinfo_sy")), -1);
    EXPECT_EQ(out.GetInt(CVString("has_rtbus")), -1);
    EXPECT_EQ(out.GetInt(CVString("count")), 3);
    const auto* lines = out.GetBundleArray(CVString("details"));
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(lines->GetSize(), 2);
    EXPECT_EQ((*lines)[0].GetType(CVString("ismonticket")), 1);
    EXPECT_FALSE((*lines)[0].GetBool(CVString("ismonticket")));
    EXPECT_EQ((*lines)[1].GetType(CVString("stations")), 0);
    const CVBundle& station = (*(*lines)[0].GetBundleArray(CVString("stations")))[0];
    EXPECT_EQ(station.GetType(CVString("subways")), 0);
    const CVBundle* tri = station.GetBundle(CVString("tri_rt_info"));
    ASSERT_NE(tri, nullptr);
    ASSERT_NE(tri->GetBundleArray(CVString("vehicle_info")), nullptr);
    EXPECT_EQ(tri->GetBundleArray(CVString("vehicle_info"))->GetSize(), 0);
}

TEST(SearchParsers, RgcFailsOnOneIncompleteSurroundPoi) {
    const std::string full = R"({"name":"n","addr":"a","tel":"1","zip":"z","uid":"u","distance":"3","point":{"x":"1","y":"2"}})";
    const std::string noZip = R"({"name":"n","addr":"a","tel":"1","uid":"u","distance":"3","point":{"x":"1","y":"2"}})";
    const std::string head = R"({"result":{"error":0},"content":{"address":"A","point":{"x":"1","y":"2"},"surround_poi":[)";
    const CVBundle ok = ParsedAs(head + full + "," + full + "]}}", 44);
    EXPECT_EQ(ok.GetBundleArray(CVString("surround_poi"))->GetSize(), 2);
    const CVBundle bad = ParsedAs(head + full + "," + noZip + "]}}", 44, 0);
    EXPECT_EQ(bad.GetType(CVString("surround_poi")), 0);
    EXPECT_EQ(bad.GetType(CVString("point")), 4);
    // A point read from "result" must be texts.
    ParsedAs(R"({"result":{"x":1,"y":"2"},"content":{"address":"A","surround_poi":[]}})", 44, 0);
    ParsedAs(R"({"result":{"error":3},"content":{"address":"A"}})", 44, 0);
}

TEST(SearchParsers, UrlsAndLinks) {
    EXPECT_EQ(StringAt(ParsedAs(R"({"state":"success","url":"u"})", 500), "url"), "u");
    const CVBundle failed = ParsedAs(R"({"state":"Success","url":"u"})", 500, 0);
    EXPECT_EQ(failed.GetType(CVString("url")), 0);
    const CVBundle links = ParsedAs(R"([{"name":"n","url":"u"},{"name":"n","url":"u","summary":3}])", 513);
    EXPECT_EQ(links.GetType(CVString("recommend_link")), 0);
}

TEST(SearchParsers, PoiBundlesOfLists) {
    const std::string head = R"({"result":{"errNo":0},"content":{"errorNo":0,"data":[{"list":[{"poi_list":[)";
    const CVBundle out = ParsedAs(head + R"({"point_x":3.5,"point_y":-0.5,"phone":")" + std::string(120, '7') +
                                      R"("},{"detail_info":{"groupon_flag":0,"groupon":[]}},)"
                                      R"({"detail_info":{"movie_film_count":"3"}}]}]}]}})",
                                  701);
    const auto& circle = (*out.GetBundleArray(CVString("bc_list")))[0];
    const auto& pois = *(*circle.GetBundleArray(CVString("list")))[0].GetBundleArray(CVString("poi_list"));
    ASSERT_EQ(pois.GetSize(), 3);
    _tavmo_vi::CComplexPt expected(350, -50), zero(0, 0);
    CVString geo, zeroGeo;
    _tavmo_vi::CComplexPt::ComplexPtToJson(expected, geo);
    _tavmo_vi::CComplexPt::ComplexPtToJson(zero, zeroGeo);
    EXPECT_EQ(StringAt(pois[0], "geo"), vitest::Utf8(geo));
    EXPECT_EQ(StringAt(pois[0], "tel"), std::string(79, '7'));
    EXPECT_FALSE(pois[0].GetBool(CVString("detail")));
    EXPECT_EQ(StringAt(*pois[0].GetBundle(CVString("place")), "groupon_flag"), "0");
    EXPECT_EQ(StringAt(pois[1], "geo"), vitest::Utf8(zeroGeo));
    EXPECT_EQ(StringAt(*pois[1].GetBundle(CVString("place")), "groupon_flag"), "1");
    EXPECT_EQ(StringAt(*pois[1].GetBundle(CVString("place")), "movie_film_count"), "-1");
    EXPECT_EQ(StringAt(*pois[2].GetBundle(CVString("place")), "movie_film_count"), "0");
    // A top list reply with an empty "data" keeps an empty list; a failed
    // success check answers 0.
    const CVBundle empty = ParsedAs(R"({"result":{"errNo":0},"content":{"errorNo":0,"data":[]}})", 701);
    EXPECT_EQ(empty.GetBundleArray(CVString("bc_list"))->GetSize(), 0);
    ParsedAs(R"({"result":{"errNo":1},"content":{"errorNo":0,"data":[]}})", 701, 0);
    const CVBundle noHot = ParsedAs(R"({"result":{"errNo":0},"content":{"errorNo":0,"data":[]}})", 702);
    EXPECT_EQ(noHot.GetBundleArray(CVString("hotbc"))->GetSize(), 0);
}

TEST(SearchParsers, TileWithoutUidsEndsTheParse) {
    const CVBundle out = ParsedAs(
        R"({"result":{},"content":[{"tileid":"1_2_3","uids":[{}]},{"tileid":"15_12"},{"tileid":"4_5_6"}]})", 510);
    EXPECT_EQ(out.GetType(CVString("dataelem")), 0);
}

TEST(SearchAdapter, ResultTypeChoice) {
    const std::string sug = R"({"result":{"type":506},"q":"k","s":["a$b$c"]})";
    const CVBundle fromReply = ParsedAs(sug, -1);
    EXPECT_EQ(fromReply.GetInt(CVString("result_type")), 506);
    EXPECT_EQ(ListAt(fromReply, "cityid"), "b");

    const CVBundle longUrl = ParsedAs(R"({"url":"https://example.test/x"})", 508);
    EXPECT_EQ(longUrl.GetInt(CVString("result_type")), 508);
    EXPECT_EQ(StringAt(longUrl, "url"), "https://example.test/x");

    CVBundle untouched;
    untouched.SetInt(CVString("mine"), 7);
    const CVBundle before = untouched;
    EXPECT_EQ(Parse(R"({"url":"x"})", -1, untouched), 0);
    EXPECT_TRUE(untouched == before);

    const CVBundle unknown = ParsedAs(R"({"result":{"type":19}})", -1, 0);
    EXPECT_EQ(unknown.GetInt(CVString("result_type")), 19);
    EXPECT_EQ(unknown.GetSize(), 1);
}

TEST(SearchAdapter, BadInputAnswersZeroAndFreesEverything) {
    const long before = CVMem::LiveBlocks();
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "[";
    for (int i = 0; i < 10000; ++i) deep += "]";
    const std::string huge = R"({"result":{"type":506},"q":")" + std::string(1 << 20, 'q') + R"(","s":[)";
    const std::string texts[] = {
        "",
        "not json",
        R"({"result":{"type":506},"q":"a","s":["a$b$c")",
        R"({"result":{"type":506}} trailing)",
        huge,
        deep,
        "{\"result\":{\"type\":44},\"content\":\xff\xfe}",
    };
    for (const std::string& text : texts) {
        CVBundle out;
        EXPECT_EQ(Parse(text, -1, out), 0) << text.substr(0, 60);
        EXPECT_EQ(Parse(text, 506, out), 0) << text.substr(0, 60);
    }
    CVBundle out;
    EXPECT_EQ(_tavmo_framework::CResultAdapter::ParserJsonBufToBundle(nullptr, 10, 506, out), 0);
    EXPECT_EQ(_tavmo_framework::CResultAdapter::ParserJsonBufToBundle("{}", -1, 506, out), 0);
    {
        // A 1 MB member of a complete reply is read whole.
        CVBundle big;
        EXPECT_EQ(Parse(huge + "]}", -1, big), 1);
        EXPECT_EQ(big.GetString(CVString("keyword"))->GetLength(), 1 << 20);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), before);
}

TEST(SearchParsers, ParsersRefuseWrongRoots) {
    cJSON* array = cJSON_Parse("[1]", 1);
    cJSON* object = cJSON_Parse("{}", 1);
    int (*const parsers[])(cJSON*, CVBundle&) = {
        CCommonDetailResult::ParseBusLineDetail,     CCommonDetailResult::ParsePoiRGCInfo,
        CCommonDetailResult::ParseShortUrl,          CSugBCListResult::ParseCurrentCityResult,
        CSugBCListResult::ParseRGCRst,
        CSugBCListResult::ParsePoiBkgDataRst,        CSugBCListResult::ParseTopListRst,
        CSugBCListResult::ParseBCListRst,
    };
    for (auto parse : parsers) {
        CVBundle out;
        EXPECT_EQ(parse(nullptr, out), 0);
        EXPECT_EQ(parse(array, out), 0);
        EXPECT_EQ(parse(object, out), 0);
        EXPECT_EQ(out.GetSize(), 0);
    }
    CVBundle out;
    EXPECT_EQ(CSugBCListResult::ParseSuggestRst(array, out), 0);
    EXPECT_EQ(CCommonDetailResult::ParseRecommandLinkResult(object, out), 0);
    EXPECT_EQ(CCommonDetailResult::ParseLongUrl(nullptr, out), 0);
    cJSON_Delete(array);
    cJSON_Delete(object);
}

}  // namespace
