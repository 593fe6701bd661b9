#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/base/httpengine/VHttpEngine.h"
#include "app/comserver/VComServer.h"
#include "support/vitest/held_http_server.h"
#include "support/vitest/http_server.h"
#include "support/vitest/text.h"
#include "support/vitest/wait.h"

using namespace _tavmo_framework;
using _tavmo_vi::vi_map::CVHttpClient;

namespace {

struct Call {
    unsigned code;
    int result;
    int id;
    int tag;
    std::string body;
    std::string relocation;
};

class Recorder : public Delegate {
public:
    int Update(unsigned int code, CHttpReqProtocol& record, int requestId) override {
        Call c{code, record.m_nResultCode, requestId, record.m_nReqTag, {}, {}};
        char* data = nullptr;
        int len = 0;
        record.GetReqResult(data, len);
        if (data && len > 0) c.body.assign(data, static_cast<size_t>(len));
        CVString url;
        if (record.GetRelocationURL(url)) c.relocation = vitest::Utf8(url);
        std::lock_guard<std::mutex> lk(mu_);
        calls_.push_back(c);
        return 0;
    }
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> lk(mu_);
        return calls_;
    }
    int Count(unsigned code) {
        int n = 0;
        for (const Call& c : Calls()) n += c.code == code;
        return n;
    }
    // Waits for a 1060, 1061 or 1063.
    bool WaitEnd(int ms = 10000) {
        return vitest::WaitFor([&] { return Count(1060) + Count(1061) + Count(1063) > 0; }, ms);
    }
    Call Last() {
        auto v = Calls();
        return v.empty() ? Call{0, 0, 0, 0, {}, {}} : v.back();
    }

private:
    std::mutex mu_;
    std::vector<Call> calls_;
};

class HttpEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CVComServer::InitComServer();
        CVHttpClient::StartSocketProc();
        CVHttpClient::ReqRunningEnable();
    }
    void SetUp() override {
        engine_ = NewEngine();
        ASSERT_NE(engine_, nullptr);
        engine_->SetHttpCallback(&rec_);
    }
    void TearDown() override {
        if (engine_) engine_->Release();
    }
    static CHttpEngine* NewEngine() {
        void* out = nullptr;
        if (IVHttpEngineFactory::CreateInstance(CVString(kHttpEngineInterfaceId), &out) != 0) return nullptr;
        return static_cast<CHttpEngine*>(static_cast<IVHttpEngineInterface*>(out));
    }
    static int Lent() { return CVHttpClientPool::GetInstance()->GetLentCount(); }
    static CHttpReqProtocol Get(const std::string& url) {
        CHttpReqProtocol r;
        r.m_strUrl = CVString(url.c_str());
        r.m_nReqType = 1;
        r.m_bUseGzip = 0;
        r.m_bUseMMProxy = 0;
        r.m_bSupportRange = 0;
        r.m_nReqTag = 15;
        return r;
    }
    CHttpEngine* engine_ = nullptr;
    Recorder rec_;
};

vitest::held::HttpReply ThreePieces(const std::string& body) {
    vitest::held::HttpReply r = vitest::held::HttpReply::Text(body);
    r.chunks = 3;
    r.chunkDelayMs = 60;
    return r;
}

TEST_F(HttpEngineTest, BodyInThreeWritesGivesOneResultAndEveryClientComesBack) {
    const std::string body = vitest::PatternBytes(30000);
    vitest::held::HttpServer server([&](const vitest::held::HttpRequest&) { return ThreePieces(body); });
    const int before = Lent();
    CHttpReqProtocol r = Get(server.Url("/three"));
    int id = 0;
    ASSERT_EQ(engine_->Request(r, id), 1);
    EXPECT_GT(id, 0);
    ASSERT_TRUE(rec_.WaitEnd());
    auto calls = rec_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, 1063u);
    EXPECT_EQ(calls[0].result, 0);
    EXPECT_EQ(calls[0].id, id);
    EXPECT_EQ(calls[0].tag, 15);
    EXPECT_TRUE(calls[0].body == body);
    EXPECT_TRUE(vitest::WaitFor([&] { return Lent() == before; }));
    EXPECT_EQ(engine_->GetJobCount(), 0);
}

TEST_F(HttpEngineTest, StreamingHandsOverEveryPieceThenTheLast) {
    const std::string body = vitest::PatternBytes(9000, 3);
    vitest::held::HttpServer server([&](const vitest::held::HttpRequest&) { return ThreePieces(body); });
    CHttpReqProtocol r = Get(server.Url("/stream"));
    r.m_nReqType = 2;  // a POST streams on one socket
    r.m_bStreamResult = 1;
    int id = 0;
    ASSERT_EQ(engine_->Request(r, id), 1);
    ASSERT_TRUE(rec_.WaitEnd());
    std::string joined;
    for (const Call& c : rec_.Calls()) {
        if (c.code == 1062) {
            EXPECT_EQ(c.result, 1062);
            joined += c.body;
        }
    }
    EXPECT_EQ(rec_.Count(1062), 3);
    EXPECT_EQ(rec_.Count(1063), 1);
    EXPECT_EQ(rec_.Last().code, 1063u);
    EXPECT_TRUE(rec_.Last().body.empty());
    EXPECT_TRUE(joined == body);
}

TEST_F(HttpEngineTest, FailuresEndWithTheirCodes) {
    vitest::HttpServer server;
    server.Route("/missing", [](const vitest::HttpRequest&) { return vitest::MakeReply(404, "gone"); });
    const int before = Lent();
    {
        CHttpReqProtocol r = Get(server.Url("/missing"));
        int id = 0;
        ASSERT_EQ(engine_->Request(r, id), 1);
        ASSERT_TRUE(rec_.WaitEnd());
        EXPECT_EQ(rec_.Last().code, 1060u);
        EXPECT_EQ(rec_.Last().result, 1021);
        EXPECT_TRUE(rec_.Last().body.empty());
    }
    Recorder refused;
    engine_->SetHttpCallback(&refused);
    engine_->RemoveHttpCallback(&rec_);
    {
        CHttpReqProtocol r = Get("http://127.0.0.1:1/refused");
        int id = 0;
        ASSERT_EQ(engine_->Request(r, id), 1);
        ASSERT_TRUE(refused.WaitEnd());
        Call c = refused.Last();
        EXPECT_EQ(c.code, 1061u);
        const std::vector<int> netCodes = {1004, 1005, 1006, 1007, 1008, 1011, 1015, 1018};
        EXPECT_NE(std::find(netCodes.begin(), netCodes.end(), c.result), netCodes.end()) << c.result;
    }
    EXPECT_TRUE(vitest::WaitFor([&] { return Lent() == before; }));
}

TEST_F(HttpEngineTest, RedirectsFollowedOnlyToSafeTargets) {
    vitest::HttpServer server;
    const std::string next = server.Url("/next");
    server.Route("/moved", [&](const vitest::HttpRequest&) {
        return vitest::MakeReply(302, "", "Location: " + next + "\r\n");
    });
    server.Route("/next", [](const vitest::HttpRequest&) { return vitest::MakeReply(200, "arrived"); });
    server.Route("/away", [](const vitest::HttpRequest&) {
        return vitest::MakeReply(302, "", "Location: http://plain.example.test/x\r\n");
    });
    server.Route("/named", [](const vitest::HttpRequest&) {
        return vitest::MakeReply(302, "", "Location: http://127.example.test/x\r\n");
    });
    const std::string loop = server.Url("/loop");
    server.Route("/loop", [&](const vitest::HttpRequest&) {
        return vitest::MakeReply(302, "", "Location: " + loop + "\r\n");
    });

    struct Case {
        const char* path;
        unsigned code;
        int result;
        const char* body;
    };
    for (Case k : {Case{"/moved", 1063u, 0, "arrived"}, Case{"/away", 1060u, 1120, ""},
                   Case{"/named", 1060u, 1120, ""}, Case{"/loop", 1060u, 1120, ""}}) {
        SCOPED_TRACE(k.path);
        Recorder rec;
        CHttpEngine* e = NewEngine();
        e->SetHttpCallback(&rec);
        CHttpReqProtocol r = Get(server.Url(k.path));
        int id = 0;
        ASSERT_EQ(e->Request(r, id), 1);
        ASSERT_TRUE(rec.WaitEnd());
        ASSERT_EQ(rec.Calls().size(), 1u);
        EXPECT_EQ(rec.Last().code, k.code);
        EXPECT_EQ(rec.Last().result, k.result);
        EXPECT_EQ(rec.Last().body, k.body);
        e->Release();
    }
    int loops = 0;
    for (const auto& q : server.requests()) loops += q.target == "/loop";
    EXPECT_EQ(loops, 1 + CHttpEngine::kMaxRedirects);

    // Reported instead of followed: the job stays until cancelled.
    CHttpReqProtocol r = Get(server.Url("/moved"));
    r.m_bNotifyRelocation = 1;
    int id = 0;
    ASSERT_EQ(engine_->Request(r, id), 1);
    ASSERT_TRUE(vitest::WaitFor([&] { return rec_.Count(1064) == 1; }));
    EXPECT_EQ(rec_.Last().result, 1120);
    EXPECT_EQ(rec_.Last().relocation, next);
    EXPECT_EQ(engine_->GetJobCount(), 1);
    EXPECT_EQ(engine_->CancelRequest(id), 1);
    EXPECT_EQ(engine_->GetJobCount(), 0);
}

TEST_F(HttpEngineTest, RedirectFromHttpsToHttpsIsFollowedOverVerifiedTls) {
    static vitest::TestPki pki;
    CVHttpClient::SetCAFile(pki.CaFile().c_str());
    vitest::HttpServer from(&pki.Localhost());
    vitest::HttpServer to(&pki.Localhost());
    const std::string next = to.Url("/next", "localhost");
    from.Route("/moved", [&](const vitest::HttpRequest&) {
        return vitest::MakeReply(302, "", "Location: " + next + "\r\n");
    });
    to.Route("/next", [](const vitest::HttpRequest&) { return vitest::MakeReply(200, "arrived over tls"); });

    CHttpReqProtocol r = Get(from.Url("/moved", "localhost"));
    int id = 0;
    ASSERT_EQ(engine_->Request(r, id), 1);
    ASSERT_TRUE(rec_.WaitEnd());
    ASSERT_EQ(rec_.Calls().size(), 1u);
    EXPECT_EQ(rec_.Last().code, 1063u);
    EXPECT_EQ(rec_.Last().body, "arrived over tls");
    EXPECT_EQ(from.requests().size(), 1u);
    ASSERT_EQ(to.requests().size(), 1u);
    EXPECT_EQ(to.requests()[0].target, "/next");
    EXPECT_EQ(to.sni(), "localhost");
    EXPECT_EQ(engine_->GetJobCount(), 0);
}

TEST_F(HttpEngineTest, IdsRunAcrossEnginesAndCancelAnswersWhatItRemoved) {
    vitest::held::HttpServer server([](const vitest::held::HttpRequest&) {
        vitest::held::HttpReply r;
        r.silent = true;
        return r;
    });
    CHttpEngine* other = NewEngine();
    const int before = Lent();
    int ids[4] = {};
    for (int i = 0; i < 4; ++i) {
        CHttpReqProtocol r = Get(server.Url("/held"));
        ASSERT_EQ((i % 2 ? other : engine_)->Request(r, ids[i]), 1);
    }
    for (int i = 1; i < 4; ++i) EXPECT_EQ(ids[i], ids[0] + i);

    CHttpReqProtocol bad = Get(server.Url("/held"));
    bad.m_nReqType = 3;
    int none = 0;
    EXPECT_EQ(engine_->Request(bad, none), 0);
    EXPECT_EQ(Lent(), before + 4);

    EXPECT_EQ(engine_->CancelRequest(-1), 1);
    EXPECT_EQ(engine_->CancelRequest(-1), 0);
    EXPECT_EQ(other->CancelRequest(ids[0]), 0);  // not its job
    CVArray<int, int&> mine;
    mine.Add(ids[1]);
    mine.Add(ids[3]);
    EXPECT_EQ(other->CancelRequest(mine), 1);
    EXPECT_EQ(other->GetJobCount(), 0);
    EXPECT_EQ(Lent(), before);
    other->Release();
    EXPECT_EQ(rec_.Calls().size(), 0u);
}

TEST_F(HttpEngineTest, FinishedRequestCannotBeCancelled) {
    vitest::HttpServer server;
    server.Route("/ok", [](const vitest::HttpRequest&) { return vitest::MakeReply(200, "ok"); });
    CHttpReqProtocol r = Get(server.Url("/ok"));
    int id = 0;
    ASSERT_EQ(engine_->Request(r, id), 1);
    ASSERT_TRUE(rec_.WaitEnd());
    EXPECT_EQ(engine_->CancelRequest(id), 0);

    // Already finished when its last callback runs.
    class CancelInCallback : public Delegate {
    public:
        explicit CancelInCallback(CHttpEngine* e) : engine(e) {}
        int Update(unsigned int code, CHttpReqProtocol&, int requestId) override {
            if (code == 1063) answer = engine->CancelRequest(requestId);
            return 0;
        }
        CHttpEngine* engine;
        std::atomic<int> answer{-1};
    } canceller(engine_);
    engine_->SetHttpCallback(&canceller);
    ASSERT_EQ(engine_->Request(r, id), 1);
    ASSERT_TRUE(vitest::WaitFor([&] { return canceller.answer.load() != -1; }));
    EXPECT_EQ(canceller.answer.load(), 0);
    engine_->RemoveHttpCallback(&canceller);
}

class PostTest : public HttpEngineTest {
protected:
    void SetUp() override {
        HttpEngineTest::SetUp();
        mkdir("post_files", 0755);
        mkdir("post_files/sub", 0755);
        std::ofstream("post_files/sub/part.bin", std::ios::binary) << "FILE-BYTES";
    }
    void TearDown() override {
        std::remove("post_files/sub/part.bin");
        HttpEngineTest::TearDown();
    }
    CHttpReqProtocol Post(const std::string& url) {
        CHttpReqProtocol r = Get(url);
        r.m_nReqType = 2;
        r.m_mapPostParam.SetAt(CVString("city"), CVString("131"));
        r.m_mapCustomParam.SetAt(CVString("X-Caller"), CVString("tiles"));
        return r;
    }
};

TEST_F(PostTest, SendsFieldsHeadersAndTheFilePart) {
    vitest::HttpServer server;
    server.Route("/up", [](const vitest::HttpRequest&) { return vitest::MakeReply(200, "stored"); });
    CHttpReqProtocol r = Post(server.Url("/up"));
    r.m_strName = CVString("upload");
    r.m_strPath = CVString("post_files\\sub\\part.bin");
    int id = 0;
    ASSERT_EQ(engine_->Request(r, id), 1);
    ASSERT_TRUE(rec_.WaitEnd());
    EXPECT_EQ(rec_.Last().code, 1063u);
    EXPECT_EQ(rec_.Last().body, "stored");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].Header("x-caller"), "tiles");
    EXPECT_NE(reqs[0].body.find("131"), std::string::npos);
    EXPECT_NE(reqs[0].body.find("\"city\""), std::string::npos);
    EXPECT_NE(reqs[0].body.find("\"upload\""), std::string::npos);
    EXPECT_NE(reqs[0].body.find("FILE-BYTES"), std::string::npos);
}

TEST_F(PostTest, RefusesMissingFilesAndLineBreaksBeforeSending) {
    vitest::HttpServer server;
    server.Route("/up", [](const vitest::HttpRequest&) { return vitest::MakeReply(200, "stored"); });
    const int before = Lent();
    struct Case {
        const char* what;
        const char* name;
        const char* path;
        const char* header;
    };
    for (Case k : {Case{"missing file", "upload", "post_files/sub/none.bin", "v"},
                   Case{"name without path", "upload", "", "v"},
                   Case{"header with CR LF", "", "", "v\r\nX-Injected: 1"},
                   Case{"header with LF", "", "", "v\nX: 1"}}) {
        SCOPED_TRACE(k.what);
        CHttpReqProtocol r = Post(server.Url("/up"));
        r.m_strName = CVString(k.name);
        r.m_strPath = CVString(k.path);
        r.m_mapCustomParam.SetAt(CVString("customparam"), CVString(k.header));
        int id = 0;
        EXPECT_EQ(engine_->Request(r, id), 0);
        EXPECT_EQ(id, 0);
    }
    EXPECT_EQ(Lent(), before);
    EXPECT_EQ(server.accepts(), 0);
    EXPECT_EQ(rec_.Calls().size(), 0u);
}

TEST(HttpEngineRecord, BundleFormAndDeepCopies) {
    CVBundle b;
    b.SetString(CVString("url"), CVString("http://h/x"));
    b.SetInt(CVString("reqtype"), 2);
    b.SetString(CVString("strpath"), CVString("a\\b.txt"));
    CVBundle post;
    post.SetString(CVString("k"), CVString("v"));
    post.SetInt(CVString("n"), 3);  // not a string: left out
    b.SetBundle(CVString("postparam"), post);
    b.SetBool(CVString("bkeepalive"), true);
    b.SetInt(CVString("reqtimeout"), 0);
    CHttpReqProtocol r;
    EXPECT_EQ(CHttpEngine::Bundle2ReqProtocol(b, r), 1);
    EXPECT_EQ(r.m_nReqType, 2);
    EXPECT_EQ(r.m_nTimeOut, 10000);
    EXPECT_EQ(r.m_bKeepAlive, 1);
    EXPECT_EQ(r.m_bUseGzip, 0);  // missing reads as false
    EXPECT_EQ(r.m_mapPostParam.GetCount(), 1);
    EXPECT_EQ(vitest::Utf8(r.m_strName), "a\\b.txt");
    EXPECT_EQ(CHttpEngine::CheckParams(r), 1);
    EXPECT_EQ(vitest::Utf8(r.m_strPath), "a/b.txt");
    EXPECT_EQ(vitest::Utf8(r.m_strName), "a\\b.txt");

    char bytes[] = "body";
    ASSERT_EQ(r.SetReqResult(bytes, 4), 1);
    CHttpReqProtocol copy(r);
    char* a = nullptr;
    char* c = nullptr;
    int la = 0, lc = 0;
    r.GetReqResult(a, la);
    copy.GetReqResult(c, lc);
    EXPECT_NE(a, c);
    EXPECT_EQ(std::string(c, static_cast<size_t>(lc)), "body");
    CVString v;
    EXPECT_TRUE(copy.m_mapPostParam.Lookup(CVString("k"), v));
    copy.Reset();
    EXPECT_EQ(copy.m_mapPostParam.GetCount(), 0);
    EXPECT_EQ(copy.m_bUseGzip, 1);
    CVString url("keep");
    EXPECT_EQ(copy.GetRelocationURL(url), 0);
    EXPECT_EQ(vitest::Utf8(url), "keep");
}

TEST(HttpEngineBuffer, GrowsGeometricallyAndCopiesWhatIsUsed) {
    CHttpEngineBuffer buf;
    EXPECT_EQ(buf.Reserved(0, 1024), nullptr);
    unsigned int grows = 0, last = 0;
    for (int i = 0; i < 1000; ++i) {
        char* w = buf.Reserved(2048, 1024);
        ASSERT_NE(w, nullptr);
        std::memset(w, i & 0xff, 2048);
        buf.Commit(2048);
        if (buf.GetSize() != last) ++grows, last = buf.GetSize();
    }
    EXPECT_EQ(buf.GetUsed(), 2048u * 1000);
    EXPECT_LT(grows, 20u);
    CHttpEngineBuffer copy(buf);
    ASSERT_EQ(copy.GetUsed(), buf.GetUsed());
    EXPECT_EQ(std::memcmp(copy.GetData(), buf.GetData(), buf.GetUsed()), 0);
    EXPECT_NE(buf.Allocate(16), nullptr);
    EXPECT_EQ(buf.GetUsed(), 0u);
}

// A delegate that notes calls arriving after its removal returned.
class Watch : public Delegate {
public:
    int Update(unsigned int, CHttpReqProtocol&, int) override {
        ++calls;
        if (removed.load()) ++late;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return 0;
    }
    std::atomic<int> calls{0};
    std::atomic<int> late{0};
    std::atomic<bool> removed{false};
};

TEST_F(HttpEngineTest, DelegatesAreCalledOnceAndNeverAfterRemoval) {
    const std::string body = vitest::PatternBytes(400000, 5);
    vitest::held::HttpServer server([&](const vitest::held::HttpRequest&) {
        vitest::held::HttpReply r = vitest::held::HttpReply::Text(body);
        r.chunks = 40;
        r.chunkDelayMs = 5;
        return r;
    });
    Watch twice;
    engine_->SetHttpCallback(&twice);
    engine_->SetHttpCallback(&twice);
    Watch gone;
    engine_->SetHttpCallback(&gone);
    CHttpReqProtocol r = Get(server.Url("/long"));
    r.m_nReqType = 2;
    r.m_bStreamResult = 1;
    int id = 0;
    ASSERT_EQ(engine_->Request(r, id), 1);
    ASSERT_TRUE(vitest::WaitFor([&] { return gone.calls.load() >= 2; }));
    EXPECT_EQ(engine_->RemoveHttpCallback(&gone), 1);
    gone.removed = true;
    ASSERT_TRUE(rec_.WaitEnd());
    EXPECT_EQ(gone.late.load(), 0);
    EXPECT_EQ(twice.calls.load(), static_cast<int>(rec_.Calls().size()));
    EXPECT_EQ(engine_->RemoveHttpCallback(&gone), 0);
}

}  // namespace
