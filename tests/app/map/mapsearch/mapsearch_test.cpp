// The map search facade: offline requests refused without a transfer, id
// routing, the cache count of the bundle form, and the signing salt that
// RequestData hands on (checked against python's HMAC).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/comserver/VComServer.h"
#include "app/map/mapsearch/MapSearchEngine.h"
#include "support/mapfakes/search_services.h"
#include "vi/vos/VUrlUtility.h"
#include "vi/vos/VUtf8.h"

using namespace _tavmo_framework;

namespace {

const char kFacadeKey[] = "facade-test-key";

mapfakes::RecordingHttp g_facadeHttp;
mapfakes::RecordingParams g_facadeParams;

VHRESULT FacadeHttp(const CVString&, void** out) {
    *out = &g_facadeHttp;
    return V_S_OK;
}
VHRESULT FacadeParams(const CVString&, void** out) {
    *out = &g_facadeParams;
    return V_S_OK;
}

std::string FacadeHmac(const std::string& text) {
    std::string hex;
    for (unsigned char c : std::string(kFacadeKey) + " " + text) {
        char b[3];
        snprintf(b, sizeof b, "%02x", c);
        hex += c == ' ' ? std::string(" ") : std::string(b);
    }
    const std::string cmd = "echo '" + hex +
                            "' | python3 -c 'import sys,hmac,hashlib; k,t=sys.stdin.read().split(); "
                            "print(hmac.new(bytes.fromhex(k),bytes.fromhex(t),hashlib.sha256).hexdigest())'";
    std::string out;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        char buf[128];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class MapSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString(kHttpEngineClassId), FacadeHttp);
        CVComServer::ComRegist(CVString(kCommonMemCacheClassId), FacadeParams);
    }
    void SetUp() override {
        _tavmo_vi::CVUrlUtility::SetSignKey(kFacadeKey);
        g_facadeHttp.sent.clear();
        void* out = nullptr;
        ASSERT_EQ(IMapSearchFactory::CreateInstance(CVString("tavmo_map_mapsearch_engine_control"), &out), V_S_OK);
        m_facade = static_cast<CMapSearchEngine*>(static_cast<IMapSearchInterface*>(out));
    }
    void TearDown() override {
        _tavmo_vi::CVUrlUtility::SetSelfSalt(0, 0);
        _tavmo_vi::CVUrlUtility::SetSignKey(nullptr);
        m_facade->Release();
    }
    CMapSearchEngine* m_facade = nullptr;
};

CVBundle FacadeRequest() {
    CVBundle req, uri;
    req.SetString(CVString("domain"), CVString("http://127.0.0.1:9/s"));
    uri.SetString(CVString("qt"), CVString("x"));
    req.SetBundle(CVString("uri_param"), uri);
    return req;
}

TEST_F(MapSearchTest, OfflineRequestsAndNonOnlineIdsAnswerZero) {
    CVBundle config;
    ASSERT_EQ(m_facade->Init(config), 1);
    EXPECT_EQ(m_facade->GetCacheCount(), 100);
    CVBundle req = FacadeRequest();
    req.SetBool(CVString("OFFLINE_SEARCH"), true);
    int id = 77;
    EXPECT_EQ(m_facade->Request(req, id), 0);
    EXPECT_EQ(id, 77);
    EXPECT_TRUE(g_facadeHttp.sent.empty());
    for (int bad : {0, -1}) {
        void* buf = nullptr;
        int len = 0;
        CVBundle result;
        EXPECT_EQ(m_facade->GetResult(bad, &buf, len, 1), 0);
        EXPECT_EQ(m_facade->GetResult(bad, result), 0);
        EXPECT_EQ(m_facade->CancelRequest(bad), 0);
    }
    EXPECT_EQ(m_facade->ClearCache(), 1);
    EXPECT_EQ(m_facade->OnOffSearchEngine(CVString("poi"), 1), 1);
}

// The online engine's cache holds as many answered GETs as the bundle's
// "cachecnt" says (100 without it): after limit + 1 distinct answered
// requests, asking all of them again sends exactly one (the one evicted).
TEST_F(MapSearchTest, TheOnlineCacheHoldsTheConfiguredCountOfReplies) {
    const struct {
        bool given;
        int limit;
    } cases[] = {{false, 100}, {true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        void* out = nullptr;
        ASSERT_EQ(IMapSearchFactory::CreateInstance(CVString("tavmo_map_mapsearch_engine_control"), &out), V_S_OK);
        auto* facade = static_cast<CMapSearchEngine*>(static_cast<IMapSearchInterface*>(out));
        CVBundle config;
        if (c.given) config.SetInt(CVString("cachecnt"), c.limit);
        ASSERT_EQ(facade->Init(config), 1);
        EXPECT_EQ(facade->GetCacheCount(), c.limit);
        auto request = [](int n) {
            CVBundle req = FacadeRequest(), uri, ext;
            uri.SetString(CVString("qt"), CVString(("q" + std::to_string(n)).c_str()));
            req.SetBundle(CVString("uri_param"), uri);
            ext.SetString(CVString("data_format"), CVString("json"));
            req.SetBundle(CVString("ext_param"), ext);
            return req;
        };
        g_facadeHttp.sent.clear();
        for (int n = 0; n <= c.limit; ++n) {
            int id = 0;
            ASSERT_EQ(facade->Request(request(n), id), 1);
            CHttpReqProtocol r = g_facadeHttp.sent.back();
            char body[] = "{}";
            r.SetReqResult(body, 2);
            ASSERT_NE(g_facadeHttp.delegate, nullptr);
            g_facadeHttp.delegate->Update(HTTP_CB_DONE, r, id);
        }
        const size_t sent = g_facadeHttp.sent.size();
        for (int n = 0; n <= c.limit; ++n) {
            int id = 0;
            ASSERT_EQ(facade->Request(request(n), id), 1);
        }
        EXPECT_EQ(g_facadeHttp.sent.size() - sent, 1u);
        facade->Release();
    }
}

// The start-up's registration: the facade's class id makes facades for
// its interface id; a second registration leaves the first.
TEST_F(MapSearchTest, StartUpRegistersTheFacadeUnderItsClassId) {
    EXPECT_EQ(RegisterSearchServices(), 1);
    EXPECT_EQ(RegisterSearchServices(), 0);
    void* out = nullptr;
    EXPECT_NE(CVComServer::ComCreateInstance(CVString(kMapSearchClassId), CVString("other"), &out), V_S_OK);
    ASSERT_EQ(CVComServer::ComCreateInstance(CVString("tavmo_map_mapsearch_engine_0"),
                                             CVString("tavmo_map_mapsearch_engine_control"), &out),
              V_S_OK);
    auto* facade = static_cast<IMapSearchInterface*>(out);
    ASSERT_EQ(facade->Init(CVString(""), 2), 1);
    int id = 0;
    EXPECT_EQ(facade->Request(FacadeRequest(), id), 1);
    facade->Release();
}

TEST_F(MapSearchTest, ForwardsWithoutInitAnswerZeroAndRequestsGoOnline) {
    int id = 0;
    EXPECT_EQ(m_facade->Request(FacadeRequest(), id), 0);
    ASSERT_EQ(m_facade->Init(CVString("/data/offline/"), 3), 1);
    EXPECT_EQ(m_facade->GetCacheCount(), 3);
    EXPECT_EQ(_tavmo_vi::VUtf8(m_facade->GetPath()), "/data/offline/");
    ASSERT_EQ(m_facade->Request(FacadeRequest(), id), 1);
    EXPECT_EQ(g_facadeHttp.sent.size(), 1u);
    EXPECT_EQ(m_facade->CancelRequest(id), 1);
}

TEST_F(MapSearchTest, RequestDataSaltsTheNextSignature) {
    ASSERT_EQ(m_facade->Init(CVString(""), 2), 1);
    unsigned char message[] = {0x08, 7, 0x10, 9};  // M{1: 7, 2: 9}
    ASSERT_EQ(m_facade->RequestData(message, sizeof message), 1);
    int id = 0;
    ASSERT_EQ(m_facade->Request(FacadeRequest(), id), 1);
    const std::string url = _tavmo_vi::VUtf8(g_facadeHttp.sent.back().m_strUrl);
    const size_t sign = url.find("&sign=");
    ASSERT_NE(sign, std::string::npos);
    EXPECT_EQ(url.substr(sign + 6), FacadeHmac("vk=vv&qt=x&cuid=COMMONCUID&ctm=1:7:9"));
    unsigned char broken[] = {0x08};
    EXPECT_EQ(m_facade->RequestData(broken, sizeof broken), 0);
}

}  // namespace
