// Data-service URLs: base addresses of both domains, the request rows, the
// canonical parameter form and signatures (checked against python's quote
// and hmac), and the arguments and hosts the builder refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/comserver/VComServer.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VStartupDefaults.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVStartupDefaults;
using _tavmo_vi::vi_map::CVHttpClient;

namespace {

std::string U8(const CVString& s) {
    int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(size_t(n) + 1, '\0');
    CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(size_t(n));
    return out;
}

std::string Hex(const std::string& s) {
    static const char k[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += k[c >> 4];
        out += k[c & 15];
    }
    return out;
}

// Runs python3 -c script over input lines (one per line on stdin).
std::vector<std::string> Python(const std::string& script, const std::vector<std::string>& lines) {
    std::string in = testing::TempDir() + std::to_string(getpid()) + "_url_test_in.txt";
    std::string py = testing::TempDir() + std::to_string(getpid()) + "_url_test.py";
    {
        std::ofstream f(in);
        for (auto const& l : lines) f << l << "\n";
        std::ofstream(py) << script;
    }
    std::vector<std::string> out;
    FILE* f = popen(("python3 " + py + " < " + in).c_str(), "r");
    if (!f) return out;
    char buf[65536];
    while (std::fgets(buf, sizeof buf, f)) {
        std::string l = buf;
        if (!l.empty() && l.back() == '\n') l.pop_back();
        out.push_back(l);
    }
    pclose(f);
    return out;
}

// "&ctm=" and its value replaced by "&ctm=*".
std::string MaskCtm(std::string s) {
    size_t at = s.find("&ctm=");
    if (at == std::string::npos) return s;
    size_t end = s.find('&', at + 5);
    return s.substr(0, at + 5) + "*" + (end == std::string::npos ? "" : s.substr(end));
}

const char* const kHosts[kEndpointCount] = {
    "https://client.test",  "https://newdomain.test", "https://vector.test",  "https://files.test",
    "https://traffic.test", "https://street.test",    "https://osearch.test", "https://opack.test:8443",
    "https://indoor.test",  "https://isearch.test",
};

class UrlTest : public testing::Test {
protected:
    void SetUp() override {
        CVComServer::InitComServer();
        for (int i = 0; i < kEndpointCount; ++i) ASSERT_TRUE(CZVDBServiceHosts::Set(EZVDBEndpoint(i), CVString(kHosts[i])));
        CVHttpClient::SetNewDomainEnable(1);
        CZVDCPhone::SetScreenType(1);
        g_FormatVersion = 4000;
        CVStartupDefaults::ResetKey(_tavmo_vi::VSK_URL_SIGN_KEY);
    }
    void TearDown() override {
        for (int i = 0; i < kEndpointCount; ++i) CZVDBServiceHosts::Set(EZVDBEndpoint(i), CVString());
        CVStartupDefaults::ResetKey(_tavmo_vi::VSK_URL_SIGN_KEY);
        CVHttpClient::SetNewDomainEnable(1);
        CVComServer::UnitComServer();
    }
    // The parameter cache's own text for the builder's selectors.
    static std::string Common() {
        void* p = nullptr;
        if (IVCommonMemCacheFactory::CreateInstance(CVString(kCommonMemCacheInterfaceId), &p) != V_S_OK || !p) return "";
        auto* cache = static_cast<IVCommonMemCacheInterface*>(p);
        CVString text;
        cache->GetPhoneInfoUrl(text, 1, 0, 0);
        cache->Release();
        return U8(text);
    }
};

TEST_F(UrlTest, MapBlockUnitCarriesFormatAndCommonParameters) {
    std::string const common = Common();
    ASSERT_NE(common.find("&ctm="), std::string::npos);
    {
        CZVDBUrl b;
        CVString url;
        ASSERT_EQ(b.GetMapBlockUnit(url, CVString("1,2"), CVString("7,7"), 1), 1);
        EXPECT_EQ(MaskCtm(U8(url)),
                  MaskCtm("https://newdomain.test/pic/newvector/grid_vc/?qt=vUnit&c=1,2&v=7,7&scene_type=1&fv=4000" +
                          common));
        CVString empty;
        EXPECT_EQ(b.GetMapBlockUnit(empty, CVString("1,2"), CVString(), 1), 0);
    }
    CVHttpClient::SetNewDomainEnable(0);
    g_FormatVersion = 2000;
    CZVDBUrl old;
    CVString url;
    ASSERT_EQ(old.GetMapBlockUnit(url, CVString("1,2"), CVString("7,7"), 0), 1);
    EXPECT_EQ(U8(url).rfind("https://vector.test/grid_vc/?qt=vUnit&c=1,2&v=7,7&scene_type=0&fv=2000&", 0), 0u)
        << U8(url);
}

struct Row {
    const char* name;
    int (*build)(CZVDBUrl&, CVString&);
    int result;
    const char* prefix;  // the URL up to the common parameters
};

TEST_F(UrlTest, RequestRows) {
    Row const rows[] = {
        {"satellite level capped, low density", [](CZVDBUrl& b, CVString& u) { return b.GetDomUnits(u, 21, CVString("5,6")); }, 1,
         "https://vector.test/starpic/?type=rawsate&qt=getgrids&l=19&c=5,6"},
        {"satellite tile keys column_row", [](CZVDBUrl& b, CVString& u) { return b.GetDomUnits(u, 20, CVString("-3_7,12_-40")); }, 1,
         "https://vector.test/starpic/?type=rawsate&qt=getgrids&l=19&c=-3_7,12_-40"},
        {"satellite keys with other text refused", [](CZVDBUrl& b, CVString& u) { return b.GetDomUnits(u, 20, CVString("1_2&x=3")); }, 0, ""},
        {"satellite negative level passes", [](CZVDBUrl& b, CVString& u) { return b.GetDomUnits(u, -3, CVString()); }, 1,
         "https://vector.test/starpic/?type=rawsate&qt=getgrids&l=-3"},
        {"heat map capped at 17, uid encoded", [](CZVDBUrl& b, CVString& u) {
             return b.GetHemUnits(u, 18, CVString("1,2"), 3, CVString("u 1&x")); }, 1,
         "https://client.test/heatmap/client?qt=heatmap&l=17&type=3&c=1,2&uid=u%201%26x"},
        {"heat map tile keys column_row", [](CZVDBUrl& b, CVString& u) {
             return b.GetHemUnits(u, 17, CVString("12_34,-1_5"), 2, CVString()); }, 1,
         "https://client.test/heatmap/client?qt=heatmap&l=17&type=2&c=12_34,-1_5"},
        {"traffic event city -1", [](CZVDBUrl& b, CVString& u) { return b.GetItsEvent(u, -1, CVString()); }, 0, ""},
        {"traffic event city 0", [](CZVDBUrl& b, CVString& u) { return b.GetItsEvent(u, 0, CVString("12:00")); }, 1,
         "https://newdomain.test/its/its/its.php?qt=etra&c=0&time=12%3A00"},
        {"offline package path", [](CZVDBUrl& b, CVString& u) {
             return b.GetMapOffPackage(u, CVString("131"), CVString("5"), CVString("2"), kOfflineDataZip); }, 1,
         "https://opack.test:8443/131.dat.5-2?qt=vCity&c=131&v=5&serv=2&fv=4000&dt=1"},
        {"offline package city ../x", [](CZVDBUrl& b, CVString& u) {
             return b.GetMapOffPackage(u, CVString("../x"), CVString("5"), CVString("2"), kOfflineDataDat); }, 0, ""},
        {"street view follows the host", [](CZVDBUrl& b, CVString& u) { return b.GetFileStreetCfgVersion(u); }, 1,
         "https://street.test?qt=ver"},
        {"street bounds", [](CZVDBUrl& b, CVString& u) { return b.GetStreetByBoundUrl(u, 1, 2, 3, 4); }, 1,
         "https://street.test?qt=qmdata&bx=1&by=2&tx=3&ty=4&action=2"},
        {"street pdata walk", [](CZVDBUrl& b, CVString& u) {
             CVString uid, types;
             return b.GetSSDUnits(u, 3, CVString(), CVString("s1"), 2, 1, uid, types); }, 1,
         "https://street.test?qt=pdata&z=3&sid=s1&udt=2&fnc=walk"},
        {"map style name encoded", [](CZVDBUrl& b, CVString& u) {
             return b.GetFileCommon(4, u, CVString("day map.sty"), CVString("3"), CVString()); }, 1,
         "https://files.test/vecdata/?qt=vSty&c=day%20map.sty&v=3&fv=300"},
        {"indoor style ignores a", [](CZVDBUrl& b, CVString& u) {
             return b.GetFileCommon(33, u, CVString("x"), CVString("3"), CVString("9")); }, 1,
         "https://indoor.test/indoorinside/?qt=vFile&c=idrstyle&v=3&serv=9&fv=200"},
        {"ids with a smuggled parameter", [](CZVDBUrl& b, CVString& u) {
             return b.GetMapBlockUnit(u, CVString("1,2&fv=9"), CVString("7"), 1); }, 0, ""},
        {"traffic tiles", [](CZVDBUrl& b, CVString& u) {
             return b.GetItsBacks(u, CVString("1"), CVString("2"), CVString("3")); }, 1,
         "https://newdomain.test/pic/newvector/grid_ext/?qt=vtra&c=1&statusv=3&roadv=2"},
        {"offline traffic city", [](CZVDBUrl& b, CVString& u) { return b.GetItsOfflineCity(u, CVString("131")); }, 1,
         "https://newdomain.test/its/its/its.php?qt=otra&c=131"},
        {"topic with a caller prefix keeps it", [](CZVDBUrl& b, CVString& u) {
             u = CVString("P");
             return b.GetTopicBlockUnit(u, CVString("1"), CVString("2"), 7, CVString(), CVString("a b")); }, 1,
         "P&topicid=7&c=1&v=2&feature=a%20b&fv=4000"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        CZVDBUrl b;
        CVString url;
        ASSERT_EQ(r.build(b, url), r.result);
        if (r.result) {
            std::string got = U8(url);
            EXPECT_EQ(got.rfind(std::string(r.prefix) + "&", 0), 0u) << got;
        }
    }
    for (int type : {0, 2}) {
        CZVDCPhone::SetScreenType(type);
        CZVDBUrl dense;
        CVString url;
        ASSERT_EQ(dense.GetDomUnits(url, 10, CVString()), 1);
        EXPECT_EQ(U8(url).rfind("https://vector.test/starpic/?type=rawsateH&qt=getgrids&l=10&", 0), 0u);
    }
    CZVDCPhone::SetScreenType(1);

    CVString untouched("keep");
    CZVDBUrl b;
    EXPECT_EQ(b.GetFileCommon(5, untouched, CVString("a"), CVString("1"), CVString("2")), 0);
    EXPECT_EQ(U8(untouched), "keep");
}

TEST_F(UrlTest, WithoutParameterCacheUrlsEndAfterTheirOwnParameters) {
    CVComServer::UnitComServer();
    CZVDBUrl b;
    CVString url;
    ASSERT_EQ(b.GetMapBlockUnit(url, CVString("1"), CVString("2"), 0), 1);
    EXPECT_EQ(U8(url), "https://newdomain.test/pic/newvector/grid_vc/?qt=vUnit&c=1&v=2&scene_type=0&fv=4000");
}

TEST_F(UrlTest, HostsAreSettingsAndBadOnesAreRefused) {
    struct HostCase {
        const char* value;
        bool ok;
    } const cases[] = {
        {"https://a.example.test", true}, {"https://a.test:443", true}, {"http://127.0.0.1:8080", true},
        {"http://localhost", true},       {"http://[::1]:9", true},    {"http://example.test", false},
        {"https://a.test/", false},       {"https://a.test/x", false}, {"ftp://a.test", false},
        {"https://a.test:0", false},      {"https://a.test:70000", false}, {"https://", false},
        {"https://a b.test", false},      {"https://u@a.test", false},
        {"http://127.0.0.2:8080", true},  {"http://[0::1]", true},     {"http://127.example.org", false},
        {"http://[::2]", false},          {"http://localhost.test", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        CZVDBServiceHosts::Set(kVectorFileHost, CVString());
        EXPECT_EQ(CZVDBServiceHosts::Set(kVectorFileHost, CVString(c.value)), c.ok);
        EXPECT_EQ(U8(CZVDBServiceHosts::Get(kVectorFileHost)), c.ok ? c.value : "");
    }
    CZVDBServiceHosts::Set(kVectorFileHost, CVString());
    CZVDBUrl b;
    CVString url;
    EXPECT_EQ(b.GetFileCityIdx(url, CVString("1")), 0);
}

TEST(SortAndEncodeParamTest, SortsByKeyAndEncodesValues) {
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {
        {"qt=a b&l=1&type=x&c=y&z", "c=y&l=1&qt=a%20b&type=x"},
        {"", ""},
        {"k=v/1", "k=v%2F1"},
        {"b=1&a=2&b=0", "a=2&b=1&b=0"},
    };
    for (auto const& c : cases) {
        CVString in(c.in), out;
        CZVDBUrl::SortAndEncodeParam(in, out);
        EXPECT_EQ(U8(out), c.out) << c.in;
    }
}

TEST(SortAndEncodeParamTest, ValuesEncodeAsPythonQuote) {
    std::mt19937 rng(7);
    std::vector<std::string> values, hex;
    for (int i = 0; i < 200; ++i) {
        std::u16string units;
        int n = int(rng() % 12) + 1;
        for (int j = 0; j < n; ++j) {
            unsigned pick = rng() % 4;
            char16_t c = pick == 0 ? char16_t(0x20 + rng() % 0x5F)
                         : pick == 1 ? char16_t(0xA0 + rng() % 0x700)
                         : pick == 2 ? char16_t(0x4E00 + rng() % 0x1000)
                                     : char16_t("&=%+/?# ~-_."[rng() % 12]);
            units += c;
        }
        CVString s(reinterpret_cast<const unsigned short*>(units.c_str()));
        values.push_back(U8(s));
        hex.push_back(Hex(U8(s)));
    }
    auto expected = Python(
        "import sys\nfrom urllib.parse import quote\n"
        "for l in sys.stdin:\n    print(quote(bytes.fromhex(l.strip()).decode('utf-8'), safe=''))\n",
        hex);
    ASSERT_EQ(expected.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        CVString in = CVCMMap::Utf8ToUnicode(("k=" + values[i]).c_str());
        // A value holding "&" or "=" splits: compare the single-pair ones.
        if (values[i].find_first_of("&=") != std::string::npos) continue;
        CVString out;
        CZVDBUrl::SortAndEncodeParam(in, out);
        EXPECT_EQ(U8(out), "k=" + expected[i]);
    }
}

TEST_F(UrlTest, SignedRequestsNeedTheKeyAndMatchHmac) {
    CZVDBUrl b;
    CVString url;
    EXPECT_EQ(b.GetBarLatestVersion(url, CVString()), 0);
    EXPECT_EQ(b.GetFileCityIdxS(url, CVString()), 0);

    const char kKey[] = "test-sign-key";
    ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_URL_SIGN_KEY, kKey));
    CZVDBUrl s;
    ASSERT_EQ(s.GetBarLatestVersion(url, CVString()), 1);
    std::string got = U8(url);
    std::string const head = "https://newdomain.test/client/phpui2/?qt=bar&action=getVersion&pversion=2&rp_format=json";
    ASSERT_EQ(got.rfind(head, 0), 0u) << got;
    size_t sign = got.rfind("&sign=");
    ASSERT_NE(sign, std::string::npos);
    std::string signedText = got.substr(std::string("https://newdomain.test/client/phpui2/?").size(),
                                        sign - std::string("https://newdomain.test/client/phpui2/?").size());
    auto mac = Python(
        "import sys, hmac, hashlib\n"
        "for l in sys.stdin:\n    k, t = l.split()\n"
        "    print(hmac.new(bytes.fromhex(k), bytes.fromhex(t), hashlib.sha256).hexdigest())\n",
        {Hex(kKey) + " " + Hex(signedText)});
    ASSERT_EQ(mac.size(), 1u);
    EXPECT_EQ(got.substr(sign + 6), mac[0]);
}

TEST_F(UrlTest, FootMarkTicketIsSignedNeverSent) {
    CZVDBUrl b;
    CVMapStringToString params(10);
    params.SetAt(CVString("zquss"), CVString("TICKET"));
    params.SetAt(CVString("x"), CVString("1"));
    CVString url;
    EXPECT_EQ(b.GetFootMarkBlockUnit(url, params), 0);  // no key
    CVString v;
    EXPECT_FALSE(params.Lookup(CVString("zquss"), v));

    ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_URL_SIGN_KEY, "k"));
    params.SetAt(CVString("zquss"), CVString("TICKET"));
    CZVDBUrl s;
    CVString signedUrl;
    ASSERT_EQ(s.GetFootMarkBlockUnit(signedUrl, params), 1);
    std::string got = U8(signedUrl);
    EXPECT_EQ(got.rfind("https://newdomain.test/client/minemap/tile/track_get/?x=1&", 0), 0u) << got;
    EXPECT_EQ(got.find("TICKET"), std::string::npos);
    EXPECT_NE(got.find("&sign="), std::string::npos);
}

}  // namespace

namespace {

std::string Hmac(const std::string& key, const std::string& text) {
    auto mac = Python(
        "import sys, hmac, hashlib\n"
        "for l in sys.stdin:\n    k, t = l.split()\n"
        "    print(hmac.new(bytes.fromhex(k), bytes.fromhex(t), hashlib.sha256).hexdigest())\n",
        {Hex(key) + " " + Hex(text)});
    return mac.empty() ? "" : mac[0];
}

TEST_F(UrlTest, PostedVersionCheckSignsFieldsItLeavesOut) {
    ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_URL_SIGN_KEY, "vk"));
    CZVDBUrl b;
    CVString url("stale");
    ASSERT_EQ(b.GetOfflineDataLatestVersion(url, CVString(), CVString("3"), CVString("4"), CVString(), 1), 1);
    std::string got = U8(url);
    std::string const base = "https://newdomain.test/client/phpui2/?";
    ASSERT_EQ(got.rfind(base + "action=check&rp_format=pb&qt=vVer&data_post=1&fv=4000&offsfv=1&p=map", 0), 0u) << got;
    for (const char* key : {"&c=", "&v=", "&offsv="}) EXPECT_EQ(got.find(key), std::string::npos) << key;
    size_t sign = got.rfind("&sign=");
    std::string tail = got.substr(base.size() + std::string("action=check&rp_format=pb&qt=vVer&data_post=1").size(),
                                  sign - base.size() - std::string("action=check&rp_format=pb&qt=vVer&data_post=1").size());
    std::string signedText = "action=check&rp_format=pb&qt=vVer&data_post=1&c=&v=3&offsv=4" + tail;
    EXPECT_EQ(got.substr(sign + 6), Hmac("vk", signedText));

    CVString bad;
    EXPECT_EQ(b.GetOfflineDataLatestVersion(bad, CVString("../x"), CVString(), CVString(), CVString(), 0), 0);
}

TEST_F(UrlTest, FootprintTilesSignSortedParametersAndCallerText) {
    ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_URL_SIGN_KEY, "mk"));
    CZVDBUrl b;
    CVString url, extra("SECRET");
    ASSERT_EQ(b.GetMistUnits(url, 21, CVString("1,2"), extra, 3), 1);
    std::string got = U8(url);
    std::string const head = "https://newdomain.test/client/footmap/image.php?qt=footmap&l=19&type=3&c=1,2";
    ASSERT_EQ(got.rfind(head, 0), 0u) << got;
    EXPECT_EQ(got.find("SECRET"), std::string::npos);
    size_t sign = got.rfind("&sign=");
    std::string common = got.substr(head.size(), sign - head.size());
    EXPECT_EQ(got.substr(sign + 6), Hmac("mk", "c=1%2C2&l=19&qt=footmap&type=3" + common + "SECRET"));
}

}  // namespace
