// The online search engine with the real HTTP engine and parameter cache
// against the local data service's search route (tools/dataservice): the
// request line and form the service logged, checked with python's HMAC;
// framed, JSON, 302 and 404 replies; the cache; an engine released with a
// reply still on its way.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "app/comserver/VComServer.h"
#include "app/map/protocol/reply_frame.h"
#include "app/map/searchengine/SearchEngine.h"
#include "../search_fixture.h"
#include "support/vitest/command.h"
#include "support/vitest/data_service.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VUrlUtility.h"
#include "vi/vos/VUtf8.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVMem;
using _tavmo_vi::CVUrlUtility;
using _tavmo_vi::VUtf8;
using searchtest::Posted;

namespace {

const char kServedKey[] = "served-search-key";

struct Logged {
    std::string method, path, query, body;
    int status = 0;
};

class ServedSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CVComServer::InitComServer();
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
        _tavmo_vi::vi_map::CVMsg::GlobalInit();
        s_dir = "/tmp/served_search_" + std::to_string(getpid());
        vitest::CommandOutput("rm -rf '" + s_dir + "' && mkdir -p '" + s_dir + "'");
        const char* src = std::getenv("VI_SOURCE_DIR");
        vitest::StartServiceChild({"python3", std::string(src ? src : "") + "/tools/dataservice/dataservice.py",
                                   "--packages", s_dir + "/", "--log", s_dir + "/service.log"},
                                  "", s_pid, s_port);
        // The voice pairs and an account in the real parameter cache.
        void* p = nullptr;
        if (IVCommonMemCacheFactory::CreateInstance(CVString(kCommonMemCacheInterfaceId), &p) == V_S_OK && p) {
            s_params = static_cast<IVCommonMemCacheInterface*>(p);
            CVBundle voice;
            voice.SetString(CVString("vk"), CVString("vv"));
            s_params->SetKey(CVString("voice_pkginfo"), voice);
            s_params->SetKey(CVString("cuid"), CVString("SERVEDCUID"));
        }
    }
    static void TearDownTestSuite() {
        if (s_params) s_params->Release();
        s_params = nullptr;
        vitest::StopServiceChild(s_pid);
        vitest::CommandOutput("rm -rf '" + s_dir + "'");
    }
    void SetUp() override {
        ASSERT_GT(s_port, 0);
        ASSERT_NE(s_params, nullptr);
        CVUrlUtility::SetSignKey(kServedKey);
        Switch("reset=1");
        m_skip = Log().size();
        _tavmo_vi::vi_map::CVMsg::AttachAllMsgsObserver(&m_bus);
        m_engine = NewEngine();
        ASSERT_NE(m_engine, nullptr);
    }
    void TearDown() override {
        if (m_engine) m_engine->Release();
        _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(&m_bus);
        CVUrlUtility::SetSignKey(nullptr);
    }
    static CSearchEngine* NewEngine() {
        void* out = nullptr;
        if (IVSearchEngineFactory::CreateInstance(CVString("tavmo_map_search_engine_control"), &out) != V_S_OK)
            return nullptr;
        auto* e = static_cast<CSearchEngine*>(static_cast<CSearchEngineInterface*>(out));
        if (e->Init(2) != 1) {
            e->Release();
            return nullptr;
        }
        return e;
    }
    static std::string Base() { return "http://127.0.0.1:" + std::to_string(s_port); }
    static void Switch(const std::string& query) {
        vitest::CommandOutput("curl -s --max-time 10 '" + Base() + "/ctl?" + query + "'");
    }
    // The service's log lines of search requests (path ending "/s").
    static std::vector<Logged> Log() {
        std::ifstream in(s_dir + "/service.log");
        std::vector<Logged> out;
        std::string line;
        while (std::getline(in, line)) {
            cJSON* j = cJSON_Parse(line.c_str());
            if (!j) continue;
            auto text = [&](const char* k) {
                const char* v = cJSON_GetStringValue(cJSON_GetObjectItem(j, k));
                return std::string(v ? v : "");
            };
            Logged l{text("method"), text("path"), text("query"), text("body"),
                     cJSON_GetObjectItem(j, "status") ? cJSON_GetObjectItem(j, "status")->valueint : 0};
            cJSON_Delete(j);
            if (l.path.size() >= 2 && l.path.compare(l.path.size() - 2, 2, "/s") == 0) out.push_back(l);
        }
        return out;
    }
    // Search lines logged since SetUp, once there are at least n.
    std::vector<Logged> Since(size_t n) {
        std::vector<Logged> got;
        vitest::WaitFor([&] {
            got = Log();
            return got.size() >= m_skip + n;
        });
        return std::vector<Logged>(got.begin() + static_cast<long>(std::min(m_skip, got.size())), got.end());
    }
    // python's HMAC-SHA-256 of text under the key: "ok" when it is sign.
    static std::string PythonSignCheck(const std::string& text, const std::string& sign) {
        const std::string data = s_dir + "/sign.txt", script = s_dir + "/sign.py";
        std::ofstream(data, std::ios::binary) << text << '\n' << sign;
        std::ofstream(script) << "import hmac, hashlib, sys\n"
                                 "t, s = open(sys.argv[1], 'rb').read().split(b'\\n')\n"
                                 "want = hmac.new(sys.argv[2].encode(), t, hashlib.sha256).hexdigest().encode()\n"
                                 "print('ok' if want == s else 'bad')\n";
        return vitest::CommandOutput("python3 '" + script + "' '" + data + "' '" + kServedKey + "'");
    }
    CVBundle Request(const char* qt, const char* method = nullptr, int businessId = -1) {
        CVBundle req, uri, ext;
        req.SetString(CVString("domain"), CVString((Base() + "/s").c_str()));
        uri.SetString(CVString("qt"), CVString(qt));
        req.SetBundle(CVString("uri_param"), uri);
        if (method) ext.SetString(CVString("method"), CVString(method));
        if (businessId >= 0) ext.SetInt(CVString("businessid"), businessId);
        req.SetBundle(CVString("ext_param"), ext);
        return req;
    }
    static void SetExt(CVBundle& req, const char* key, int value) {
        CVBundle ext = *req.GetBundle(CVString("ext_param"));
        ext.SetInt(CVString(key), value);
        req.SetBundle(CVString("ext_param"), ext);
    }
    static void SetExt(CVBundle& req, const char* key, bool value) {
        CVBundle ext = *req.GetBundle(CVString("ext_param"));
        ext.SetBool(CVString(key), value);
        req.SetBundle(CVString("ext_param"), ext);
    }

    static std::string s_dir;
    static pid_t s_pid;
    static int s_port;
    static IVCommonMemCacheInterface* s_params;
    size_t m_skip = 0;
    searchtest::SearchBus m_bus;
    CSearchEngine* m_engine = nullptr;
};

std::string ServedSearch::s_dir;
pid_t ServedSearch::s_pid = -1;
int ServedSearch::s_port = 0;
IVCommonMemCacheInterface* ServedSearch::s_params = nullptr;

TEST_F(ServedSearch, GetIsSignedAsPythonChecksItThenAnsweredFromTheCache) {
    Switch("search_type=7");
    int id = 0;
    ASSERT_EQ(m_engine->Request(Request("x"), id), V_S_OK);
    Posted m{};
    ASSERT_TRUE(m_bus.For(id, m));
    EXPECT_EQ(m.msg, 2008u);
    EXPECT_EQ(m.first, 7u);
    EXPECT_EQ(m.second, 0);

    // "?" + voice pairs + "&qt=x" + common parameters + "&sign=" + HMAC.
    std::vector<Logged> log = Since(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    const std::string& q = log[0].query;
    ASSERT_EQ(q.compare(0, 11, "vk=vv&qt=x&"), 0) << q;
    EXPECT_NE(q.find("cuid=SERVEDCUID"), std::string::npos) << q;
    const size_t sign = q.rfind("&sign=");
    ASSERT_NE(sign, std::string::npos) << q;
    EXPECT_EQ(PythonSignCheck(q.substr(0, sign), q.substr(sign + 6)), "ok\n");

    // The reframed payload of the served frame.
    void* buf = nullptr;
    int len = 0;
    ASSERT_EQ(m_engine->GetResult(id, &buf, len, EN_EXPECT_DATA_PROTOBUF), V_S_OK);
    _tavmo_vi::ReplyFrameView view;
    EXPECT_TRUE(_tavmo_vi::ReadReplyFrame(buf, len, view));
    const std::string bytes(static_cast<const char*>(buf), static_cast<size_t>(len));
    EXPECT_NE(bytes.find("payload:vk=vv&qt=x&"), std::string::npos);
    CVMem::Deallocate(buf);

    // The same request again sends nothing: the next one sent is another.
    int again = 0;
    ASSERT_EQ(m_engine->Request(Request("x"), again), V_S_OK);
    EXPECT_EQ(again, id);
    vitest::WaitFor([&] { return m_bus.CountFor(id) >= 2; });
    EXPECT_EQ(m_bus.CountFor(id), 2);
    int other = 0;
    ASSERT_EQ(m_engine->Request(Request("other"), other), V_S_OK);
    ASSERT_TRUE(m_bus.For(other, m));
    log = Since(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].query.compare(0, 15, "vk=vv&qt=other&"), 0) << log[1].query;
}

TEST_F(ServedSearch, PostFormGoesInTheBodyIsSignedAndIsNeverCached) {
    CVBundle req = Request("y", "post");
    CVBundle form;
    form.SetString(CVString("wd"), CVString("a b&c"));
    req.SetBundle(CVString("query_param"), form);
    SetExt(req, "type", 11);
    for (int round = 0; round < 2; ++round) {
        int id = 0;
        ASSERT_EQ(m_engine->Request(req, id), V_S_OK);
        Posted m{};
        ASSERT_TRUE(m_bus.For(id, m));
        EXPECT_EQ(m.second, 0);
    }
    std::vector<Logged> log = Since(2);
    ASSERT_EQ(log.size(), 2u) << "a POST is never answered from the cache";
    for (const Logged& l : log) {
        EXPECT_EQ(l.method, "POST");
        EXPECT_EQ(l.query.find("wd="), std::string::npos) << l.query;
        EXPECT_EQ(l.body, "wd=a%20b%26c");
        // The signing string holds the form after the request's own pairs.
        const std::string head = "vk=vv&qt=y";
        ASSERT_EQ(l.query.compare(0, head.size(), head), 0) << l.query;
        const size_t sign = l.query.rfind("&sign=");
        ASSERT_NE(sign, std::string::npos);
        const std::string signing = head + "&" + l.body + l.query.substr(head.size(), sign - head.size());
        EXPECT_EQ(PythonSignCheck(signing, l.query.substr(sign + 6)), "ok\n");
    }
}

TEST_F(ServedSearch, RedirectAndUncachedGetsAreReadOnce) {
    // A type-508 request answered by 302: a bundle with the address.
    Switch("search=2");
    CVBundle req = Request("long");
    SetExt(req, "type", 508);
    SetExt(req, "b_cache", false);
    int id = 0;
    ASSERT_EQ(m_engine->Request(req, id), V_S_OK);
    Posted m{};
    ASSERT_TRUE(m_bus.For(id, m));
    EXPECT_EQ(m.first, 508u);
    EXPECT_EQ(m.second, 0);
    CVBundle result;
    ASSERT_EQ(m_engine->GetResult(id, result), V_S_OK);
    const CVString* url = result.GetString(CVString("url"));
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(VUtf8(*url), "https://search.invalid/next");

    // "b_cache" false: sent again, each reply read once.
    Switch("reset=1");
    CVBundle plain = Request("nocache");
    SetExt(plain, "b_cache", false);
    for (int round = 0; round < 2; ++round) {
        int n = 0;
        ASSERT_EQ(m_engine->Request(plain, n), V_S_OK);
        ASSERT_TRUE(m_bus.For(n, m));
        void* buf = nullptr;
        int len = 0;
        ASSERT_EQ(m_engine->GetResult(n, &buf, len, EN_EXPECT_DATA_PROTOBUF), V_S_OK);
        CVMem::Deallocate(buf);
        EXPECT_EQ(m_engine->GetResult(n, &buf, len, EN_EXPECT_DATA_PROTOBUF), V_E_FAIL);
    }
    EXPECT_EQ(Since(3).size(), 3u);
}

TEST_F(ServedSearch, FailuresOfTheServiceCarryTheirNumbers) {
    const struct {
        const char* switches;
        int businessId;
        unsigned int first;
        int second;
    } cases[] = {
        {"search=1", 15, static_cast<unsigned int>(-1), 215001030},  // a JSON body on a pb request
        {"search_type=9&search_error=-3", 15, 9u, 115090003},        // the Result's error
        {"search=3", 15, static_cast<unsigned int>(-1), 215001021},  // 404
        {"search=1", 0, static_cast<unsigned int>(-1), 3},
        {"search_type=9&search_error=-3", 0, 9u, -3},
        {"search=3", 0, static_cast<unsigned int>(-1), 1060},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.switches) + " id " + std::to_string(c.businessId));
        Switch(std::string("reset=1&") + c.switches);
        int id = 0;
        ASSERT_EQ(m_engine->Request(Request(("fail" + std::to_string(++n)).c_str(), nullptr, c.businessId), id),
                  V_S_OK);
        Posted m{};
        ASSERT_TRUE(m_bus.For(id, m));
        EXPECT_EQ(m.first, c.first);
        EXPECT_EQ(m.second, c.second);
        void* buf = nullptr;
        int len = 0;
        EXPECT_EQ(m_engine->GetResult(id, &buf, len, EN_EXPECT_DATA_PROTOBUF), V_E_FAIL);
    }
}

// Released while the service holds its reply: the reply finds no
// engine (no message, no use of freed memory under the sanitizers), and a
// new engine's request goes on as usual.
TEST_F(ServedSearch, AnEngineReleasedWithAReplyInFlightGetsNoCallback) {
    Switch("search_hold_ms=300");
    int id = 0;
    ASSERT_EQ(m_engine->Request(Request("inflight"), id), V_S_OK);
    ASSERT_EQ(Since(1).size(), 1u) << "the service holds the request";
    m_engine->Release();
    m_engine = nullptr;
    ASSERT_EQ(Since(2).size(), 2u) << "the held reply went out";
    Switch("reset=1");
    m_engine = NewEngine();
    ASSERT_NE(m_engine, nullptr);
    int next = 0;
    ASSERT_EQ(m_engine->Request(Request("after"), next), V_S_OK);
    Posted m{};
    ASSERT_TRUE(m_bus.For(next, m));
    EXPECT_EQ(m.second, 0);
    if (next != id) {
        EXPECT_EQ(m_bus.CountFor(id), 0);
    }
}

}  // namespace
