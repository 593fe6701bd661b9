// The online search engine against a recording HTTP engine and parameter
// cache registered ahead of the real ones: URLs and python's HMAC, cache
// answers, POST forms, failure numbers, refused hosts, the delegate's end.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/protocol/reply_frame.h"
#include "app/map/searchengine/SearchEngine.h"
#include "search_fixture.h"
#include "support/mapfakes/search_services.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VUrlUtility.h"
#include "vi/vos/VUtf8.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVMem;
using _tavmo_vi::CVUrlUtility;
using _tavmo_vi::VUtf8;

namespace {

const char kSignKey[] = "engine-test-key";

using mapfakes::RecordingHttp;
using mapfakes::RecordingParams;

RecordingHttp g_http;
RecordingParams g_params;

VHRESULT MakeHttp(const CVString&, void** out) {
    *out = &g_http;
    return V_S_OK;
}
VHRESULT MakeParams(const CVString&, void** out) {
    *out = &g_params;
    return V_S_OK;
}

using searchtest::Posted;

std::string Python(const std::string& script, const std::string& input) {
    const std::string path = "/tmp/search_engine_test_" + std::to_string(getpid()) + ".py";
    FILE* f = fopen(path.c_str(), "w");
    fputs(script.c_str(), f);
    fclose(f);
    const std::string command = "echo '" + input + "' | python3 " + path;
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
        pclose(pipe);
    }
    remove(path.c_str());
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string Hex(const std::string& s) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::string PythonHmac(const std::string& text, const std::string& key = kSignKey) {
    return Python("import sys, hmac, hashlib\nk, t = sys.stdin.read().split()\n"
                  "print(hmac.new(bytes.fromhex(k), bytes.fromhex(t), hashlib.sha256).hexdigest())\n",
                  Hex(key) + " " + Hex(text));
}

// bytes XOR the keystream SHA-256(key + block number, 4 bytes big-endian), by python.
std::string PythonPbs(const std::string& bytes, const std::string& key) {
    const std::string hex =
        Python("import sys, hashlib\nk, d = (bytes.fromhex(x) for x in sys.stdin.read().split())\n"
               "s = b''.join(hashlib.sha256(k + n.to_bytes(4, 'big')).digest() for n in range(len(d) // 32 + 1))\n"
               "print(bytes(a ^ b for a, b in zip(d, s)).hex())\n",
               Hex(key) + " " + Hex(bytes));
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

namespace wire {

std::string Varint(uint64_t v) {
    std::string out;
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    return out + static_cast<char>(v);
}
std::string VarintField(uint32_t field, uint64_t v) { return Varint(uint64_t(field) << 3) + Varint(v); }
std::string LenField(uint32_t field, const std::string& bytes) {
    return Varint((uint64_t(field) << 3) | 2) + Varint(bytes.size()) + bytes;
}

}  // namespace wire

std::string ResultBytes(int type, int error) {
    return wire::VarintField(1, static_cast<uint64_t>(type)) +
           wire::VarintField(2, (static_cast<uint64_t>(static_cast<uint32_t>(error)) << 1 & 0xFFFFFFFFu) ^
                                    static_cast<uint64_t>(static_cast<uint32_t>(error >> 31)));
}

// A framed reply with a Result part and one part "A".
std::string Framed(int type, int error) {
    const std::string result = ResultBytes(type, error), a = "abc";
    std::string payload = result + a, head;
    char text[33];
    _tavmo_vi::ReplyDigestText(payload.data(), static_cast<int>(payload.size()), text);
    head += wire::LenField(1, text);
    int64_t offset = 0;
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"Result", result}, {"A", a}}) {
        head += wire::LenField(3, wire::VarintField(1, static_cast<uint64_t>(offset)) +
                                      wire::VarintField(2, bytes.size()) + wire::LenField(3, name));
        offset += static_cast<int64_t>(bytes.size());
    }
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(head.size() >> (24 - 8 * i));
    return out + head + payload;
}

CVBundle MakeRequest(const char* domain, const char* qt, int businessId = -1, const char* method = nullptr) {
    CVBundle req, uri, ext;
    req.SetString(CVString("domain"), CVString(domain));
    uri.SetString(CVString("qt"), CVString(qt));
    req.SetBundle(CVString("uri_param"), uri);
    if (businessId >= 0) ext.SetInt(CVString("businessid"), businessId);
    if (method) ext.SetString(CVString("method"), CVString(method));
    if (businessId >= 0 || method) req.SetBundle(CVString("ext_param"), ext);
    return req;
}

class SearchEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString(kHttpEngineClassId), MakeHttp);
        CVComServer::ComRegist(CVString(kCommonMemCacheClassId), MakeParams);
        _tavmo_vi::vi_map::CVMsg::GlobalInit();
    }
    void SetUp() override {
        CVUrlUtility::SetSignKey(kSignKey);
        g_http.sent.clear();
        _tavmo_vi::vi_map::CVMsg::AttachAllMsgsObserver(&m_bus);
        void* out = nullptr;
        ASSERT_EQ(IVSearchEngineFactory::CreateInstance(CVString("tavmo_map_search_engine_control"), &out), V_S_OK);
        m_engine = static_cast<CSearchEngine*>(static_cast<CSearchEngineInterface*>(out));
        ASSERT_EQ(m_engine->Init(2), 1);
    }
    void TearDown() override {
        if (m_engine) m_engine->Release();
        _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(&m_bus);
        CVUrlUtility::SetSignKey(nullptr);
    }
    void Reply(int id, unsigned int event, const std::string& body, int resultCode = 0) {
        CHttpReqProtocol r = g_http.sent.back();
        std::string copy = body;
        if (!copy.empty()) r.SetReqResult(&copy[0], static_cast<int>(copy.size()));
        r.m_nResultCode = resultCode;
        g_http.delegate->Update(event, r, id);
    }
    CSearchEngine* m_engine = nullptr;
    searchtest::SearchBus m_bus;
};

TEST_F(SearchEngineTest, SignedGetIsAnsweredOnceThenFromTheCache) {
    CVLogCapture::Clear();
    int id = 0;
    ASSERT_EQ(m_engine->Request(MakeRequest("http://127.0.0.1:9/s", "x"), id), V_S_OK);
    ASSERT_EQ(g_http.sent.size(), 1u);
    const std::string url = VUtf8(g_http.sent[0].m_strUrl);
    const std::string head = "http://127.0.0.1:9/s?vk=vv&qt=x&cuid=COMMONCUID&ctm=1&sign=";
    ASSERT_EQ(url.substr(0, head.size()), head);
    EXPECT_EQ(url.substr(head.size()), PythonHmac("vk=vv&qt=x&cuid=COMMONCUID&ctm=1"));
    EXPECT_EQ(g_http.sent[0].m_nReqType, 1);
    EXPECT_TRUE(CVLogCapture::Contains("127.0.0.1/s qt=x"));
    for (const char* secret : {"sign=", "tk=", "COMMONCUID", "ctm="}) EXPECT_FALSE(CVLogCapture::Contains(secret)) << secret;

    Reply(id, HTTP_CB_DONE, Framed(7, 0));
    Posted p = m_bus.Nth(1);
    EXPECT_EQ(p.msg, 2008u);
    EXPECT_EQ(p.first, 7u);
    EXPECT_EQ(p.second, 0);
    EXPECT_EQ(p.id, id);

    void* buf = nullptr;
    int len = 0;
    ASSERT_EQ(m_engine->GetResult(id, &buf, len, EN_EXPECT_DATA_PROTOBUF), V_S_OK);
    _tavmo_vi::ReplyFrameView view;
    EXPECT_TRUE(_tavmo_vi::ReadReplyFrame(static_cast<const char*>(buf), len, view));
    EXPECT_NE(std::string(static_cast<const char*>(buf), static_cast<size_t>(len)).find("abc"), std::string::npos);
    CVMem::Deallocate(buf);

    int again = 0;
    ASSERT_EQ(m_engine->Request(MakeRequest("http://127.0.0.1:9/s", "x"), again), V_S_OK);
    EXPECT_EQ(g_http.sent.size(), 1u);
    EXPECT_EQ(again, id);
    p = m_bus.Nth(2);
    EXPECT_EQ(p.msg, 2008u);
    EXPECT_EQ(p.first, 7u);
    EXPECT_EQ(p.id, id);

    // Another account's identical request goes out.
    g_params.cuid = CVString("ACCOUNT2");
    int other = 0;
    ASSERT_EQ(m_engine->Request(MakeRequest("http://127.0.0.1:9/s", "x"), other), V_S_OK);
    g_params.cuid = CVString("ACCOUNT1");
    EXPECT_EQ(g_http.sent.size(), 2u);
    EXPECT_NE(other, id);
}

TEST_F(SearchEngineTest, PostFormIsSignedButNotInTheUrlAndNeverCached) {
    CVBundle req = MakeRequest("https://search.example.test/p", "y", -1, "post");
    CVBundle form;
    form.SetString(CVString("wd"), CVString("a b&c"));
    req.SetBundle(CVString("query_param"), form);
    int id = 0;
    ASSERT_EQ(m_engine->Request(req, id), V_S_OK);
    ASSERT_EQ(g_http.sent.size(), 1u);
    const std::string url = VUtf8(g_http.sent[0].m_strUrl);
    EXPECT_EQ(url.find("wd="), std::string::npos);
    EXPECT_EQ(g_http.sent[0].m_nReqType, 2);
    CVString value;
    ASSERT_TRUE(g_http.sent[0].m_mapPostParam.Lookup(CVString("wd"), value));
    EXPECT_EQ(VUtf8(value), "a%20b%26c") << "encoded: the client sends fields as they are";
    const size_t sign = url.find("&sign=");
    ASSERT_NE(sign, std::string::npos);
    EXPECT_EQ(url.substr(sign + 6), PythonHmac("vk=vv&qt=y&wd=a%20b%26c&cuid=COMMONCUID&ctm=1"));

    Reply(id, HTTP_CB_DONE, Framed(3, 0));
    m_bus.Nth(1);
    int second = 0;
    ASSERT_EQ(m_engine->Request(req, second), V_S_OK);
    EXPECT_EQ(g_http.sent.size(), 2u);
    void* buf = nullptr;
    int len = 0;
    ASSERT_EQ(m_engine->GetResult(id, &buf, len, EN_EXPECT_DATA_PROTOBUF), V_S_OK);
    CVMem::Deallocate(buf);
    EXPECT_EQ(m_engine->GetResult(id, &buf, len, EN_EXPECT_DATA_PROTOBUF), V_E_FAIL);
}

TEST_F(SearchEngineTest, LongUrlRedirectGivesABundleWithTheAddress) {
    CVBundle req = MakeRequest("http://127.0.0.1:9/s", "long");
    CVBundle ext;
    ext.SetInt(CVString("type"), 508);
    ext.SetString(CVString("data_format"), CVString("json"));
    ext.SetBool(CVString("b_cache"), false);
    req.SetBundle(CVString("ext_param"), ext);
    int id = 0;
    ASSERT_EQ(m_engine->Request(req, id), V_S_OK);
    CHttpReqProtocol r = g_http.sent.back();
    r.SetRelocationURL(CVString("https://short.example.test/abc"));
    g_http.delegate->Update(HTTP_CB_RELOCATED, r, id);
    const Posted p = m_bus.Nth(1);
    EXPECT_EQ(p.msg, 2000u);
    EXPECT_EQ(p.first, 508u);
    CVBundle result;
    ASSERT_EQ(m_engine->GetResult(id, result), V_S_OK);
    const CVString* url = result.GetString(CVString("url"));
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(VUtf8(*url), "https://short.example.test/abc");
    EXPECT_EQ(m_engine->GetResult(id, result), V_E_FAIL);
}

TEST_F(SearchEngineTest, FailuresCarryPlainCodesOrErrorNumbers) {
    struct Case {
        const char* name;
        int businessId;
        unsigned int event;
        std::string body;
        int resultCode;
        unsigned int first;
        int second;
    } cases[] = {
        {"bad frame, id 15", 15, HTTP_CB_DONE, "not a frame", 0, static_cast<unsigned int>(-1), 215001030},
        {"service error, id 15", 15, HTTP_CB_DONE, Framed(9, -3), 0, 9u, 115090003},
        {"404, id 15", 15, HTTP_CB_FAILED, "", 1021, static_cast<unsigned int>(-1), 215001021},
        {"bad frame, id 0", 0, HTTP_CB_DONE, "not a frame", 0, static_cast<unsigned int>(-1), 3},
        {"service error, id 0", 0, HTTP_CB_DONE, Framed(9, -3), 0, 9u, -3},
        {"404, id 0", 0, HTTP_CB_FAILED, "", 1021, static_cast<unsigned int>(-1), 1060},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int id = 0;
        ASSERT_EQ(m_engine->Request(MakeRequest("http://127.0.0.1:9/s", c.name, c.businessId), id), V_S_OK);
        Reply(id, c.event, c.body, c.resultCode);
        const Posted p = m_bus.Nth(++n);
        EXPECT_EQ(p.first, c.first);
        EXPECT_EQ(p.second, c.second);
        EXPECT_EQ(p.id, id);
        void* buf = nullptr;
        int len = 0;
        EXPECT_EQ(m_engine->GetResult(id, &buf, len, EN_EXPECT_DATA_PROTOBUF), V_E_FAIL);
    }
    EXPECT_EQ(CSearchEngine::GenerateErrorNO(12000000, 15, 1), 112000000);
    EXPECT_EQ(CSearchEngine::GenerateErrorNO(5, 15, 0), -1);
}

TEST_F(SearchEngineTest, RefusedHostsAndMissingKeySendNothing) {
    struct Case {
        const char* domain;
        const char* key;
    } cases[] = {
        {"https://other.invalid/", nullptr},
        {"http://example.invalid/", kSignKey},
        {"ftp://127.0.0.1/", kSignKey},
        {"http://user@127.0.0.1.example.invalid/", kSignKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        CVUrlUtility::SetSignKey(c.key);
        int id = 0;
        EXPECT_EQ(m_engine->Request(MakeRequest(c.domain, "x"), id), V_E_FAIL);
        EXPECT_EQ(id, 0);
    }
    EXPECT_TRUE(g_http.sent.empty());
    CVUrlUtility::SetSignKey(kSignKey);
    CVLogCapture::Clear();
    int id = 0;
    ASSERT_EQ(m_engine->Request(MakeRequest("http://127.0.0.1:9/s", "a\nE/forged: line"), id), V_S_OK);
    EXPECT_FALSE(CVLogCapture::Contains("\n"));
}

// Parameters never break out of their place: odd names, and separators in
// values that go unencoded, are refused; encoded values may hold anything.
// A POST form field goes out as its encoded (or, unencoded, plain) value.
TEST_F(SearchEngineTest, ParametersThatWouldChangeTheQueryAreRefused) {
    const struct {
        const char* key;
        const char* value;
        bool encode;
        bool sent;
        const char* posted;
    } cases[] = {
        {"wd", "a b&c#d?e", true, true, "a%20b%26c%23d%3Fe"},
        {"wd", "a%20b", false, true, "a%20b"},
        {"wd", "a&sign=x", false, false, ""},
        {"wd", "a#b", false, false, ""},
        {"wd", "a\nb", false, false, ""},
        {"w&d", "x", true, false, ""},
        {"w=d", "x", true, false, ""},
        {"", "x", true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        for (const char* method : {"get", "post"}) {
            CVBundle req = MakeRequest("http://127.0.0.1:9/s", "q"), params, ext;
            params.SetString(CVString(c.key), CVString(c.value));
            const bool post = std::string(method) == "post";
            if (!post) params.SetString(CVString("qt"), CVString("q"));
            req.SetBundle(CVString(post ? "query_param" : "uri_param"), params);
            ext.SetBool(CVString("b_encode"), c.encode);
            ext.SetBool(CVString("b_cache"), false);
            if (post) ext.SetString(CVString("method"), CVString("post"));
            req.SetBundle(CVString("ext_param"), ext);
            const size_t before = g_http.sent.size();
            int id = 0;
            EXPECT_EQ(m_engine->Request(req, id) == V_S_OK, c.sent) << method;
            EXPECT_EQ(g_http.sent.size() - before, c.sent ? 1u : 0u) << method;
            CVString field;
            if (post && c.sent) {
                ASSERT_TRUE(g_http.sent.back().m_mapPostParam.Lookup(CVString(c.key), field)) << c.key;
                EXPECT_EQ(VUtf8(field), c.posted);
            }
        }
    }
}

// "b_signnew": the token is python's HMAC of the signing string under the
// token key, after the signature; without a token key nothing is sent.
TEST_F(SearchEngineTest, TokenRequestsCarryTheTokenOrAreRefused) {
    CVBundle req = MakeRequest("http://127.0.0.1:9/s", "tok");
    CVBundle ext;
    ext.SetBool(CVString("b_signnew"), true);
    req.SetBundle(CVString("ext_param"), ext);
    int id = 0;
    EXPECT_EQ(m_engine->Request(req, id), V_E_FAIL);
    EXPECT_TRUE(g_http.sent.empty());
    ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_URL_TOKEN_KEY, "token-key"));
    CVLogCapture::Clear();
    ASSERT_EQ(m_engine->Request(req, id), V_S_OK);
    _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_URL_TOKEN_KEY);
    ASSERT_EQ(g_http.sent.size(), 1u);
    const std::string url = VUtf8(g_http.sent[0].m_strUrl);
    const std::string signing = "vk=vv&qt=tok&cuid=COMMONCUID&ctm=1";
    EXPECT_NE(url.find("&sign=" + PythonHmac(signing) + "&tk="), std::string::npos) << url;
    EXPECT_EQ(url.substr(url.rfind("&tk=") + 4), PythonHmac(signing, "token-key"));
    EXPECT_FALSE(CVLogCapture::Contains("tk="));
}

// "qt" zq2 adds "pbs": the reply, enciphered as python does under the pbs
// key, is deciphered before its check; a request without "pbs" is taken as
// it comes, and without the key the enciphered reply is a bad frame.
TEST_F(SearchEngineTest, EncipheredRepliesAreDecipheredUnderThePbsKey) {
    const std::string frame = Framed(7, 0);
    const struct {
        const char* qt;
        const char* key;  // null: none set
        bool enciphered;
        unsigned int first;
        int second;
    } cases[] = {
        {"zq2", "pbs-key", true, 7u, 0},
        {"plain", "pbs-key", false, 7u, 0},
        {"zq2", nullptr, false, 7u, 0},
        {"zq2", nullptr, true, static_cast<unsigned int>(-1), 3},
    };
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.qt) + (c.key ? " key" : " no key") + (c.enciphered ? " enciphered" : ""));
        if (c.key) {
            ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_SEARCH_PBS_KEY, c.key));
        }
        CVBundle req = MakeRequest("http://127.0.0.1:9/s", c.qt), ext;
        ext.SetBool(CVString("b_cache"), false);  // each case sent
        req.SetBundle(CVString("ext_param"), ext);
        int id = 0;
        ASSERT_EQ(m_engine->Request(req, id), V_S_OK);
        ASSERT_EQ(g_http.sent.size(), n + 1);
        EXPECT_EQ(VUtf8(g_http.sent.back().m_strUrl).find("pbs=1.0") != std::string::npos,
                  std::string(c.qt) == "zq2");
        Reply(id, HTTP_CB_DONE, c.enciphered ? PythonPbs(frame, c.key ? c.key : "pbs-key") : frame);
        const Posted p = m_bus.Nth(++n);
        _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_SEARCH_PBS_KEY);
        EXPECT_EQ(p.first, c.first);
        EXPECT_EQ(p.second, c.second);
        void* buf = nullptr;
        int len = 0;
        if (c.second != 0) continue;
        ASSERT_EQ(m_engine->GetResult(id, &buf, len, EN_EXPECT_DATA_PROTOBUF), V_S_OK);
        EXPECT_NE(std::string(static_cast<const char*>(buf), static_cast<size_t>(len)).find("abc"), std::string::npos);
        CVMem::Deallocate(buf);
    }
}

// The bundle form hands "path" and "pathd" on (empty when absent).
TEST_F(SearchEngineTest, BundleInitHandsOnBothPaths) {
    CVBundle config;
    config.SetString(CVString("path"), CVString("/data/search/"));
    config.SetString(CVString("pathd"), CVString("/data/download/"));
    ASSERT_EQ(m_engine->Init(config), 1);
    CVString path, pathd;
    CVUrlUtility::GetPath(path, pathd);
    EXPECT_EQ(VUtf8(path), "/data/search/");
    EXPECT_EQ(VUtf8(pathd), "/data/download/");
    CVBundle bare;
    ASSERT_EQ(m_engine->Init(bare), 1);
    CVUrlUtility::GetPath(path, pathd);
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_TRUE(pathd.IsEmpty());
}

TEST_F(SearchEngineTest, SecondInitKeepsServicesAndDestructionDropsTheDelegate) {
    const long before = CVMem::LiveBlocks();
    EXPECT_EQ(m_engine->Init(5), 1);
    EXPECT_EQ(CVMem::LiveBlocks(), before);
    int id = 0;
    ASSERT_EQ(m_engine->Request(MakeRequest("http://127.0.0.1:9/s", "inflight"), id), V_S_OK);
    ASSERT_EQ(g_http.delegate, static_cast<Delegate*>(m_engine));
    m_engine->Release();
    m_engine = nullptr;
    EXPECT_EQ(g_http.delegate, nullptr);
}

}  // namespace
