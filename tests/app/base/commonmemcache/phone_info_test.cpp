// The query-string tail, the bundle form and the device summary, read back
// by python's own decoders (phone_info.py) where encoding matters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/base/commonmemcache/VCommonMemCacheEngine.h"
#include "cache_fixture.h"
#include "support/vitest/text.h"
#include "vi/com/util/crypt/VStringCipher.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_framework;
using vitest::Utf8;

namespace {

typedef std::vector<std::pair<std::string, std::string>> Pairs;

// The forms as the host reads them, key by key (computed parts by name).
const char* const kFullKeys[] = {"mb",      "os",  "sv",   "net", "cpu",    "resid", "cuid", "zquid",
                                 "channel", "oem", "ndid", "gid", "screen", "dpi",   "ver"};
const char* const kShortEncodedKeys[] = {"op_activity", "abtest", "ai_mode", "sub_ai_mode", "sesid", "os",
                                         "sv",          "net",    "resid",   "cuid",        "zquid", "channel",
                                         "oem",         "ndid",   "gid",     "ver"};
const char* const kOptionalKeys[] = {"pcn",      "appid", "duid", "rolde",  "co",      "cpu_abi",     "phonebrand",
                                     "patchver", "isart", "zid",  "abtest", "ai_mode", "sub_ai_mode", "op_activity"};

std::string TempPath(const char* tag) {
    char tmpl[64];
    std::snprintf(tmpl, sizeof(tmpl), "/tmp/vi_%s_XXXXXX", tag);
    int fd = mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    return tmpl;
}

// Runs phone_info.py mode over text; its output, or "" with a failure.
std::string Python(const char* mode, const std::string& text) {
    std::string path = TempPath("phone_info");
    std::ofstream(path, std::ios::binary) << text;
    const char* source = std::getenv("VI_SOURCE_DIR");
    std::string script =
        source ? std::string(source) + "/tests/app/base/commonmemcache/phone_info.py" : "phone_info.py";
    std::string cmd = "python3 " + script + " " + mode + " " + path + " 2>&1";
    FILE* py = popen(cmd.c_str(), "r");
    EXPECT_NE(py, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while (py && (n = fread(buf, 1, sizeof(buf), py)) > 0) out.append(buf, n);
    int status = py ? pclose(py) : -1;
    std::remove(path.c_str());
    EXPECT_EQ(status, 0) << out;
    return status == 0 ? out : std::string();
}

// The pairs of each query (one a line) as parse_qsl decodes them.
std::vector<Pairs> ParseQsl(const std::vector<std::string>& queries) {
    std::string text;
    for (const std::string& q : queries) text += q + "\n";
    std::vector<Pairs> all;
    std::istringstream lines(Python("qsl", text));
    std::string line;
    Pairs pairs;
    while (std::getline(lines, line)) {
        if (line == "--") {
            all.push_back(pairs);
            pairs.clear();
            continue;
        }
        size_t tab = line.find('\t');
        pairs.emplace_back(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
    }
    return all;
}

// Text of random characters: ASCII with the query's own delimiters, Latin,
// CJK and a character beyond the BMP; sometimes empty.
std::string RandomValue(std::mt19937& rng) {
    static const char* const pieces[] = {"a",
                                         "Z",
                                         "0",
                                         "9",
                                         " ",
                                         "&",
                                         "=",
                                         "%",
                                         "+",
                                         "(",
                                         ")",
                                         "|",
                                         ":",
                                         "~",
                                         "-",
                                         "_",
                                         ".",
                                         "/",
                                         "?",
                                         "#",
                                         "\xc3\xa9",
                                         "\xe5\x9c\xb0",
                                         "\xf0\x9f\x9a\xb6"};
    std::uniform_int_distribution<int> len(0, 12), pick(0, sizeof(pieces) / sizeof(pieces[0]) - 1);
    std::string s;
    for (int i = len(rng); i > 0; --i) s += pieces[pick(rng)];
    return s;
}

// Seconds with six decimals.
bool IsTime(const std::string& s) {
    size_t dot = s.find('.');
    if (dot == std::string::npos || dot == 0 || s.size() - dot != 7) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i != dot && (s[i] < '0' || s[i] > '9')) return false;
    }
    return true;
}

class PhoneInfo : public cachetest::CacheTest {
protected:
    // The tail without its time, checking the time on the way.
    std::string Url(int urlEncode, int shortForm) {
        CVString out;
        EXPECT_EQ(cache->GetPhoneInfoUrl(out, urlEncode, shortForm, 0), 1);
        std::string s = Utf8(out);
        size_t at = s.rfind("&ctm=");
        if (at == std::string::npos || !IsTime(s.substr(at + 5))) {
            ADD_FAILURE() << "no time part in " << s;
            return s;
        }
        double now = V_GetTimeMilliSecsLL() / 1000.0;
        EXPECT_NEAR(std::atof(s.c_str() + at + 5), now, 5.0);
        return s.substr(0, at);
    }
};

}  // namespace

TEST_F(PhoneInfo, EmptyParametersGiveEveryKeyOfEachFormEmptyInTableOrder) {
    EXPECT_EQ(Url(1, 0),
              "&mb=&os=&sv=&net=&cpu=&resid=&cuid=&zquid=&channel=&oem=&ndid=&gid="
              "&screen=%280%2C0%29&dpi=%280%2C0%29&ver=1");
    EXPECT_EQ(Url(0, 0),
              "&mb=&os=&sv=&net=&cpu=&resid=&cuid=&zquid=&channel=&oem=&ndid=&gid=&ver=1&screen=(0,0)&dpi=(0,0)");
    EXPECT_EQ(Url(0, 1),
              "&abtest=&ai_mode=&sub_ai_mode=&op_activity=&sesid=&os=&sv=&net=&resid=&cuid=&zquid="
              "&channel=&oem=&ndid=&gid=&ver=1");
    EXPECT_EQ(Url(1, 1),
              "&op_activity=&abtest=&ai_mode=&sub_ai_mode=&sesid=&os=&sv=&net=&resid=&cuid=&zquid="
              "&channel=&oem=&ndid=&gid=&ver=1");
}

TEST_F(PhoneInfo, OptionalKeysShowOnlyInTheFullFormsEncodedOrNot) {
    Set("pcn", "a b");
    cache->SetKey(CVString("sesid"), 42);  // not a string: no optional pair
    cache->SetKey(CVString("screen_x"), 1080);
    cache->SetKey(CVString("screen_y"), 2340);
    std::string plain = Url(0, 0), encoded = Url(1, 0);
    EXPECT_NE(plain.find("&screen=(1080,2340)&dpi=(0,0)&pcn=a b"), std::string::npos) << plain;
    EXPECT_NE(encoded.find("&screen=%281080%2C2340%29&dpi=%280%2C0%29&ver=1&pcn=a%20b"), std::string::npos) << encoded;
    EXPECT_EQ(plain.find("sesid"), std::string::npos);
    EXPECT_EQ(encoded.find("sesid"), std::string::npos);
    for (int e : {0, 1}) {
        std::string s = Url(e, 1);
        EXPECT_EQ(s.find("pcn"), std::string::npos) << s;
        EXPECT_NE(s.find("&sesid=&os="), std::string::npos) << s;
    }
    Set("sesid", "s 1");
    EXPECT_NE(Url(1, 0).find("&pcn=a%20b&sesid=s%201"), std::string::npos);
    EXPECT_NE(Url(0, 1).find("&sesid=s 1&os="), std::string::npos);
}

TEST_F(PhoneInfo, TokenFollowsTheFullFormsOnlyWhileItIsSet) {
    Set("token", "t k");
    std::string encoded = Url(1, 0), plain = Url(0, 0);
    EXPECT_EQ(encoded.substr(encoded.size() - 12), "&token=t%20k");
    EXPECT_EQ(plain.substr(plain.size() - 12), "&token=t%20k");
    EXPECT_EQ(Url(0, 1).find("token"), std::string::npos);
    EXPECT_EQ(Url(1, 1).find("token"), std::string::npos);

    CVBundle signedOut;
    cache->Init(signedOut);
    EXPECT_EQ(Url(1, 0).find("token"), std::string::npos) << "a signed-out user's token is not sent";
    EXPECT_EQ(Url(0, 0).find("token"), std::string::npos);
}

TEST_F(PhoneInfo, CachedFormsChangeOnlyWithTheParameters) {
    Set("cuid", "u1");
    std::string first = Url(1, 0);
    EXPECT_EQ(Url(1, 0), first);
    Set("cuid", "u2");
    EXPECT_NE(Url(1, 0).find("&cuid=u2&"), std::string::npos);
    cache->SetKey(CVString("cuid"), CVString());  // ignored: no change
    EXPECT_NE(Url(1, 0).find("&cuid=u2&"), std::string::npos);
}

TEST_F(PhoneInfo, RandomValuesComeBackThroughParseQslInTableOrder) {
    std::mt19937 rng(20240611);
    std::vector<std::string> queries;
    std::vector<Pairs> expected;  // "zquid" holds the plain value: the query carries it enciphered
    for (int round = 0; round < 8; ++round) {
        Renew();
        std::vector<std::pair<std::string, std::string>> values;
        auto set = [&](const char* key) {
            std::string v = RandomValue(rng);
            Set(key, v);
            if (!v.empty()) values.emplace_back(key, v);  // an empty text is ignored
        };
        for (const char* key : kFullKeys) set(key);
        for (const char* key : kShortEncodedKeys) set(key);
        for (const char* key : kOptionalKeys) {
            if (rng() % 2) set(key);
        }
        if (rng() % 2) set("c3_aid");
        if (rng() % 2) set("token");
        // The last value the cache kept.
        auto value = [&](const std::string& key) {
            std::string v;
            for (const auto& kv : values) {
                if (kv.first == key) v = kv.second;
            }
            return v;
        };
        auto pair = [&](const std::string& key) {
            if (key == "screen" || key == "dpi") return std::make_pair(key, std::string("(0,0)"));
            if (key == "ver") return std::make_pair(key, std::string("1"));
            return std::make_pair(key, value(key));
        };

        Pairs full, shortForm;
        for (const char* key : kFullKeys) {
            full.push_back(pair(key));
            if (std::string(key) == "zquid" && !value("c3_aid").empty()) full.push_back(pair("c3_aid"));
        }
        for (const char* key : kOptionalKeys) {
            if (!value(key).empty()) full.push_back(pair(key));
        }
        for (const char* key : {"sesid", "token"}) {
            if (!value(key).empty()) full.push_back(pair(key));
        }
        for (const char* key : kShortEncodedKeys) {
            shortForm.push_back(pair(key));
            if (std::string(key) == "zquid" && !value("c3_aid").empty()) shortForm.push_back(pair("c3_aid"));
        }
        queries.push_back(Url(1, 0));
        expected.push_back(full);
        queries.push_back(Url(1, 1));
        expected.push_back(shortForm);
    }

    std::vector<Pairs> got = ParseQsl(queries);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t q = 0; q < got.size(); ++q) {
        SCOPED_TRACE(queries[q]);
        ASSERT_EQ(got[q].size(), expected[q].size());
        for (size_t i = 0; i < got[q].size(); ++i) {
            const auto& want = expected[q][i];
            EXPECT_EQ(got[q][i].first, want.first);
            if (want.first != "zquid" || want.second.empty()) {
                EXPECT_EQ(got[q][i].second, want.second) << want.first;
                continue;
            }
            CVString back;
            ASSERT_TRUE(_tavmo_vi::decrypt(back, CVString(got[q][i].second.c_str()),
                                           _tavmo_vi::CVStartupDefaults::GetKeyString(_tavmo_vi::VSK_SERVICE_KEY)));
            EXPECT_EQ(Utf8(back), want.second);
        }
    }
}

TEST_F(PhoneInfo, AZquidTheCipherRefusesFailsTheCallAndLeavesTheOutput) {
    CVString bad("x");
    bad.SetAt(0, 0xD800);  // a lone surrogate cannot be enciphered
    cache->SetKey(CVString("zquid"), bad);
    CVString out("kept");
    EXPECT_EQ(cache->GetPhoneInfoUrl(out, 1, 0, 0), 0);
    EXPECT_EQ(Utf8(out), "kept");
    Set("zquid", "fine");
    EXPECT_EQ(cache->GetPhoneInfoUrl(out, 1, 0, 0), 1);
}

TEST_F(PhoneInfo, BundleFormCarriesTheParametersAsTextsWithoutTokenOrCipher) {
    Set("mb", "M b");
    Set("zquid", "z q");
    Set("token", "secret");
    Set("c3_aid", "c/3");
    cache->SetKey(CVString("dpi_x"), 3);
    CVBundle full;
    full.SetInt(CVString("other"), 9);
    ASSERT_EQ(cache->GetPhoneInfoBundle(full, 1, 0), 1);
    CVArray<CVString> keys;
    full.GetKeys(keys);
    std::string order;
    for (int i = 0; i < keys.GetSize(); ++i) order += Utf8(keys[i]) + ",";
    EXPECT_EQ(order,
              "other,screen,dpi,ver,abtest,ai_mode,sub_ai_mode,op_activity,sesid,mb,os,sv,net,cpu,glr,glv,resid,"
              "channel,oem,cuid,rolde,co,cpu_abi,phonebrand,patchver,isart,zid,zquid,ndid,gid,c3_aid,ctm,");
    EXPECT_EQ(Utf8(full.GetStringOr(CVString("mb"))), "M%20b");
    EXPECT_EQ(Utf8(full.GetStringOr(CVString("zquid"))), "z%20q");
    EXPECT_EQ(Utf8(full.GetStringOr(CVString("dpi"))), "(3,0)") << "computed parts are never encoded";
    EXPECT_EQ(Utf8(full.GetStringOr(CVString("c3_aid"))), "c%2F3");
    EXPECT_TRUE(IsTime(Utf8(full.GetStringOr(CVString("ctm")))));
    EXPECT_EQ(full.GetInt(CVString("other")), 9);

    CVBundle shortForm;
    ASSERT_EQ(cache->GetPhoneInfoBundle(shortForm, 0, 1), 1);
    EXPECT_FALSE(shortForm.ContainsKey(CVString("mb")));
    EXPECT_FALSE(shortForm.ContainsKey(CVString("screen")));
    EXPECT_FALSE(shortForm.ContainsKey(CVString("glr")));
    EXPECT_FALSE(shortForm.ContainsKey(CVString("token")));
    EXPECT_EQ(Utf8(shortForm.GetStringOr(CVString("zquid"))), "z q");
    EXPECT_EQ(shortForm.GetSize(), 25);
}

TEST_F(PhoneInfo, SummaryDecodesWithPythonsBase64AndMd5) {
    std::mt19937 rng(7);
    struct Case {
        int withLocation;
        int x, y;
    } cases[] = {{1, -3, 7}, {0, 5, 5}, {1, 2147483647, -2147483647 - 1}};
    std::string input;
    for (const Case& c : cases) {
        std::string mb = RandomValue(rng) + "m", os = RandomValue(rng), sv = "", cuid = RandomValue(rng);
        Renew();
        Set("mb", mb);
        Set("os", os);
        Set("cuid", cuid);
        CVString out;
        ASSERT_EQ(cache->GetSataInfo(out, c.withLocation, CVPoint(c.x, c.y)), 1);
        std::string loc = c.withLocation ? std::to_string(c.x) + "," + std::to_string(c.y) : "";
        input += Utf8(out) + "\n" + mb + "\n" + os + "\n" + sv + "\n" + cuid + "\n" + loc + "\n";
    }
    std::istringstream texts(Python("summary", input));
    std::string text;
    for (const Case& c : cases) {
        ASSERT_TRUE(std::getline(texts, text));
        if (c.x == -3) {
            EXPECT_NE(text.find("|loc=%28-3%2C7%29"), std::string::npos) << text;
        }
        if (!c.withLocation) {
            EXPECT_EQ(text.find("loc"), std::string::npos) << text;
        }
    }
}

TEST(PhoneInfoScramble, CharacterReplaceIsItsOwnInverse) {
    CVString out("kept");
    EXPECT_EQ(CVCommonMemCacheEngine::CharacterReplace(CVString(), out), 1);
    EXPECT_EQ(Utf8(out), "kept");
    EXPECT_EQ(CVCommonMemCacheEngine::CharacterReplace(CVString("0123456789aZ+/=-\xc3\xa9"), out), 1);
    EXPECT_EQ(Utf8(out), "5678901234Az+/=-\xc3\xa9");

    std::mt19937 rng(11);
    std::uniform_int_distribution<int> unit(1, 0xFFFF);
    CVString text;
    for (int i = 0; i < 1000; ++i) {
        int u = (i % 3) ? 0x20 + unit(rng) % 0x5F : unit(rng);  // mostly ASCII
        text += static_cast<unsigned short>(u);
    }
    CVString once, twice;
    CVCommonMemCacheEngine::CharacterReplace(text, once);
    CVCommonMemCacheEngine::CharacterReplace(once, twice);
    EXPECT_NE(once, text);
    EXPECT_EQ(twice, text);
}

TEST(PhoneInfoScramble, Md5AndBase64EncodeRefusesEmptyText) {
    CVString out("kept");
    EXPECT_EQ(Md5AndBase64Encode(CVString(), out), 0);
    EXPECT_EQ(Utf8(out), "kept");
    ASSERT_EQ(Md5AndBase64Encode(CVString("abc"), out), 1);
    // base64("abc") and md5("abc") = 900150983cd24fb0d6963f7d28e17f72, characters 11 to 20.
    EXPECT_EQ(Utf8(out), "YWJjd24fb0d696");
}
