#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/vitest/http_recorder.h"
#include "support/vitest/http_server.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"

using namespace _tavmo_vi;
using vi_map::CVHttpClient;
using vi_map::CVHttpEventObserver;
using vi_map::tag_MessageExtParam;

namespace {

using Event = vitest::HttpEvent;
using Recorder = vitest::HttpRecorder;

vitest::TestPki& Pki() {
    static vitest::TestPki pki;
    return pki;
}

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CVHttpClient::SetCAFile(Pki().CaFile().c_str());
        CVHttpClient::StartSocketProc();
        CVHttpClient::ReqRunningEnable();
    }

    // A client with n sockets and the recorder attached.
    std::unique_ptr<CVHttpClient> Client(int sockets, Recorder& rec) {
        auto c = std::make_unique<CVHttpClient>();
        EXPECT_EQ(c->Init(sockets, 204800), 1);
        CVHttpClient::StartSocketProc();
        c->AttachHttpEventObserver(&rec);
        return c;
    }

    static void Get(CVHttpClient& c, const std::string& url, unsigned id = 7) {
        CVString u(url.c_str());
        ASSERT_EQ(c.RequestGet(u, id, 1, 1), 1);
    }
};

TEST_F(HttpClientTest, OneSocketStreamsBodyInBoundedPiecesThenCompletesOnce) {
    const bool firstRequestOfProcess = vi_map::g_bNetConnectedNotified.load() == 0;
    auto body = std::make_shared<std::string>(vitest::PatternBytes(1 << 20));
    vitest::HttpServer server;
    server.Route("/len", [&](const vitest::HttpRequest&) { return vitest::MakeReply(200, *body); });
    server.Route("/chunked", [&](const vitest::HttpRequest&) { return vitest::MakeReply(200, *body, "", true); });
    server.Route("/close", [&](const vitest::HttpRequest&) {
        vitest::HttpReply r;
        r.head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        r.body = body;
        r.close = true;
        return r;
    });
    bool first = true;
    for (const char* path : {"/len", "/chunked", "/close"}) {
        SCOPED_TRACE(path);
        Recorder rec;
        auto c = Client(1, rec);
        Get(*c, server.Url(path));
        ASSERT_TRUE(rec.WaitEnds());
        std::vector<unsigned> codes = rec.Codes();
        if (first && firstRequestOfProcess) {
            ASSERT_FALSE(codes.empty());
            EXPECT_EQ(codes.front(), 1100u);
            EXPECT_EQ(rec.Count(1100), 1);
            EXPECT_EQ(rec.Events().front().ext.requestId, 0u);
        } else {
            EXPECT_EQ(rec.Count(1100), 0);
        }
        first = false;
        codes.erase(std::remove(codes.begin(), codes.end(), 1100u), codes.end());
        ASSERT_GE(codes.size(), 4u);
        EXPECT_EQ(codes[0], 1000u);
        EXPECT_EQ(codes[1], 1001u);
        EXPECT_EQ(codes.back(), 1003u);
        EXPECT_EQ(rec.Count(1003), 1);
        for (const Event& e : rec.Events()) {
            if (e.code == 1002) {
                EXPECT_LE(e.len, 102400u);
            }
            if (e.code != 1100) {
                EXPECT_EQ(e.ext.requestId, 7u);
            }
        }
        EXPECT_TRUE(rec.Body() == *body);
        EXPECT_EQ(c->GetResStatus(), 200);
        CVBundle log = c->GetHttpLog();
        EXPECT_EQ(log.GetInt(CVString("ver")), 1);
        EXPECT_EQ(log.GetInt(CVString("scnt")), 1);
        const CVBundle* progress = log.GetBundle(CVString("progress"));
        ASSERT_NE(progress, nullptr);
        EXPECT_TRUE(progress->ContainsKey(CVString("conoktm")));
        EXPECT_TRUE(progress->ContainsKey(CVString("resdatactm")));
    }
}

// An independent peer: Python's own HTTP server on a temporary directory.
TEST_F(HttpClientTest, FileFromPythonHttpServerArrivesByteExact) {
    char dir[] = "/tmp/vitest-httpXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string body = vitest::PatternBytes(1 << 20, 9);
    std::ofstream(std::string(dir) + "/file.bin", std::ios::binary) << body;
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    close(probe);
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::string p = std::to_string(port);
        execlp("python3", "python3", "-m", "http.server", p.c_str(), "--bind", "127.0.0.1", "--directory", dir,
               static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    bool up = vitest::WaitFor(
        [&] {
            int s = socket(AF_INET, SOCK_STREAM, 0);
            bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
            close(s);
            return ok;
        },
        10000);
    if (up) {
        Recorder rec;
        auto c = Client(1, rec);
        Get(*c, "http://127.0.0.1:" + std::to_string(port) + "/file.bin");
        EXPECT_TRUE(rec.WaitEnds());
        EXPECT_EQ(rec.LastCode(), 1003u);
        EXPECT_TRUE(rec.Body() == body);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::remove((std::string(dir) + "/file.bin").c_str());
    rmdir(dir);
    ASSERT_TRUE(up);
}

TEST_F(HttpClientTest, SilentServerIsRetriedThenFailsWithCountCode) {
    struct Case {
        int detailed;
        unsigned expected;
    };
    for (Case k : {Case{0, 1011u}, Case{1, 1014u}}) {
        SCOPED_TRACE(k.detailed);
        vitest::HttpServer server;
        server.Route("/hang", [](const vitest::HttpRequest&) {
            vitest::HttpReply r;
            r.silent = true;
            return r;
        });
        Recorder rec;
        auto c = Client(1, rec);
        c->SetTimeOut(300);
        c->SetNeedDetailErrMSG(k.detailed);
        Get(*c, server.Url("/hang"));
        ASSERT_TRUE(rec.WaitEnds());
        EXPECT_EQ(rec.LastCode(), k.expected);
        EXPECT_EQ(rec.Ends(), 1);
        // The server thread may record the last accept after the client gave up.
        EXPECT_TRUE(vitest::WaitFor([&] { return server.accepts() == 3; }, 20000)) << server.accepts();
        EXPECT_EQ(c->GetHttpLog().GetInt(CVString("repeatcnt")), 3);
    }
}

TEST_F(HttpClientTest, ClosedPortFailsAfterTheRetryWindow) {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    close(probe);
    Recorder rec;
    auto c = Client(1, rec);
    c->SetMaxReadFailedTime(300);
    Get(*c, "http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_TRUE(rec.WaitEnds());
    EXPECT_EQ(rec.LastCode(), 1004u);
    EXPECT_EQ(rec.Ends(), 1);
    EXPECT_EQ(rec.Count(1000), 0);
}

TEST_F(HttpClientTest, ObserversAreOfferedEventsInOrderUntilOneHandlesIt) {
    vitest::HttpServer server;
    server.Route("/a", [](const vitest::HttpRequest&) { return vitest::MakeReply(200, "hello"); });
    Recorder first(0), handler(1), hidden(0);
    auto c = Client(1, first);
    EXPECT_EQ(c->AttachHttpEventObserver(&first), 0);  // already attached
    EXPECT_EQ(c->AttachHttpEventObserver(nullptr), 0);
    c->AttachHttpEventObserver(&handler);
    c->AttachHttpEventObserver(&hidden);
    Get(*c, server.Url("/a"));
    ASSERT_TRUE(first.WaitEnds());
    EXPECT_EQ(first.Body(), "hello");
    EXPECT_EQ(handler.Codes(), first.Codes());
    EXPECT_TRUE(hidden.Codes().empty());

    EXPECT_EQ(c->DetachHttpEventObserver(&hidden), 1);
    EXPECT_EQ(c->DetachHttpEventObserver(&hidden), 0);
    EXPECT_EQ(c->DetachHttpEventObserver(nullptr), 1);
    Get(*c, server.Url("/a"));
    vitest::WaitFor([&] { return !c->IsBusy(); }, 5000);
    EXPECT_EQ(first.Ends(), 1);
}

TEST_F(HttpClientTest, CancelMidDownloadEndsEveryEventOfTheRequest) {
    auto body = std::make_shared<std::string>(vitest::PatternBytes(8 << 20));
    vitest::HttpServer server;
    server.Route("/big", [&](const vitest::HttpRequest&) { return vitest::MakeReply(200, *body); });
    Recorder rec;
    auto c = Client(1, rec);
    std::atomic<size_t> atCancel{0};
    rec.OnEvent([&](unsigned code, CVHttpClient* client) {
        if (code == 1002 && atCancel.load() == 0) {
            client->CancelRequest();
            atCancel.store(rec.Events().size());
        }
    });
    Get(*c, server.Url("/big"));
    ASSERT_TRUE(vitest::WaitFor([&] { return atCancel.load() != 0; }));
    ASSERT_TRUE(vitest::WaitFor([&] { return !c->IsBusy(); }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(rec.Events().size(), atCancel.load());
    EXPECT_EQ(rec.Count(1010), 0);

    // The client carries the next request as usual.
    rec.OnEvent(nullptr);
    server.Route("/small", [](const vitest::HttpRequest&) { return vitest::MakeReply(200, "next"); });
    Get(*c, server.Url("/small"));
    ASSERT_TRUE(rec.WaitEnds());
    EXPECT_EQ(rec.LastCode(), 1003u);
}

// A ranged server answering chunks out of order: later chunks first.
vitest::HttpReply OutOfOrder(const vitest::HttpRequest& q, std::shared_ptr<const std::string> whole) {
    vitest::HttpReply r = vitest::RangeReply(q, whole);
    long long a, b;
    if (q.Range(a, b)) r.delayMs = static_cast<int>((a / 204800) % 2 == 1 ? 120 : 0);
    return r;
}

TEST_F(HttpClientTest, RangedGetOverThreeSocketsDeliversInByteOrder) {
    auto body = std::make_shared<const std::string>(vitest::PatternBytes((1 << 20) + 1234, 3));
    vitest::HttpServer server;
    server.Route("/file", [&](const vitest::HttpRequest& q) { return OutOfOrder(q, body); });
    Recorder rec;
    auto c = Client(3, rec);
    Get(*c, server.Url("/file"));
    ASSERT_TRUE(rec.WaitEnds());
    EXPECT_EQ(rec.LastCode(), 1003u);
    EXPECT_EQ(rec.Count(1003), 1);
    EXPECT_TRUE(rec.Body() == *body);
    for (const Event& e : rec.Events()) {
        if (e.code == 1002) {
            EXPECT_LE(e.len, 102400u);
        }
    }
    EXPECT_EQ(c->GetResStatus(), 206);
    EXPECT_EQ(c->GetResContentTotalSize(), static_cast<int64_t>(body->size()));
    std::set<int> conns;
    for (const auto& q : server.requests()) conns.insert(q.connection);
    EXPECT_GE(conns.size(), 2u);  // chunks went over several connections
}

// With the range-in-URL switch a GET names its range in the query too; the
// route matches on the path, so every request reaches the file.
TEST_F(HttpClientTest, RangeInUrlSwitchCopiesTheRangeIntoTheQuery) {
    auto body = std::make_shared<const std::string>(vitest::PatternBytes(300000, 5));
    struct {
        int sockets;
        int on;
        const char* path;
        const char* header;  // the Range header asked for ("" none)
        const char* want;    // the start of the first request's target
    } const cases[] = {
        {1, 1, "/file", "bytes=5-", "/file?Range=bytes%3D5-"},
        {1, 1, "/file?a=1", "bytes=5-", "/file?a=1&Range=bytes%3D5-"},
        {3, 1, "/file?a=1", "", "/file?a=1&Range=bytes%3D0-204799"},
        {1, 0, "/file?a=1", "bytes=5-", "/file?a=1"},
        {1, 1, "/file?a=1", "", "/file?a=1"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.path) + " " + k.header + " " + std::to_string(k.sockets));
        vitest::HttpServer server;
        server.Route("/file", [&](const vitest::HttpRequest& q) { return vitest::RangeReply(q, body); });
        Recorder rec;
        auto c = Client(k.sockets, rec);
        c->SetSupportRange(k.sockets > 1 ? 1 : 0, 204800);
        c->m_bRangeInUrl = k.on;
        if (*k.header) {
            CVString name("Range"), value(k.header);
            c->AddRequestHeader(name, value);
        }
        Get(*c, server.Url(k.path));
        ASSERT_TRUE(rec.WaitEnds());
        const auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].target, k.want);
    }
}

TEST_F(HttpClientTest, RangedGetRejectsServersThatIgnoreOrMoveRanges) {
    auto body = std::make_shared<const std::string>(vitest::PatternBytes(700000, 4));
    struct Case {
        const char* name;
        std::function<vitest::HttpReply(const vitest::HttpRequest&)> reply;
        unsigned expected;
        const char* asked = "";  // the caller's "Range" ("" none)
    };
    // A 200 to a range from byte 0 is the whole body (the nginx suite); one
    // to a range from a later byte is not the bytes asked for.
    std::vector<Case> cases = {
        {"range from a later byte ignored", [&](const vitest::HttpRequest&) { return vitest::MakeReply(200, *body); },
         1008u, "bytes=1000-"},
        {"second chunk starts early",
         [&](const vitest::HttpRequest& q) {
             long long a, b;
             q.Range(a, b);
             if (a > 0) {
                 std::string fake = q.head;
                 fake.replace(fake.find("bytes=") + 6, std::to_string(a).size(), std::to_string(a - 10));
                 vitest::HttpRequest moved = q;
                 moved.headers["range"] = "bytes=" + std::to_string(a - 10) + "-" + std::to_string(b - 10);
                 return vitest::RangeReply(moved, body);
             }
             return vitest::RangeReply(q, body);
         },
         1006u},
        {"chunk larger than asked",
         [&](const vitest::HttpRequest& q) {
             long long a, b;
             q.Range(a, b);
             vitest::HttpRequest grown = q;
             grown.headers["range"] = "bytes=" + std::to_string(a) + "-" + std::to_string(b + 1000);
             return vitest::RangeReply(grown, body);
         },
         1006u},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        vitest::HttpServer server;
        server.Route("/file", k.reply);
        Recorder rec;
        auto c = Client(3, rec);
        if (*k.asked) {
            CVString name("Range"), value(k.asked);
            c->AddRequestHeader(name, value);
        }
        Get(*c, server.Url("/file"));
        ASSERT_TRUE(rec.WaitEnds());
        EXPECT_EQ(rec.Codes().back(), k.expected);
        EXPECT_EQ(rec.Count(k.expected), 1);
        EXPECT_EQ(rec.Count(1003), 0);
        EXPECT_TRUE(vitest::WaitFor([&] { return !c->IsBusy(); }, 20000));
    }
}

// The first chunk's "Content-Range" total sizes the plan: a total past the
// limit ends the request at once (no chunk planned, nothing delivered).
TEST_F(HttpClientTest, RangedGetRefusesATotalPastTheLimit) {
    const int64_t kDefaultLimit = CVHttpClient::GetMaxRangeTotal();
    struct Restore {
        int64_t limit;
        ~Restore() { CVHttpClient::SetMaxRangeTotal(limit); }
    } restore{kDefaultLimit};
    auto body = std::make_shared<const std::string>(vitest::PatternBytes(614400, 6));
    struct Case {
        const char* name;
        const char* claimedTotal;  // null: the true size
        int64_t limit;
        unsigned expected;
    };
    const Case cases[] = {
        {"eighteen-digit total", "999999999999999999", kDefaultLimit, 1007u},
        {"one byte past a lowered limit", nullptr, 614399, 1007u},
        {"exactly the limit", nullptr, 614400, 1003u},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        vitest::HttpServer server;
        server.Route("/file", [&](const vitest::HttpRequest& q) {
            vitest::HttpReply r = vitest::RangeReply(q, body);
            if (k.claimedTotal) {
                size_t slash = r.head.find('/', r.head.find("Content-Range"));
                r.head.replace(slash + 1, r.head.find("\r\n", slash) - slash - 1, k.claimedTotal);
            }
            return r;
        });
        CVHttpClient::SetMaxRangeTotal(k.limit);
        Recorder rec;
        auto c = Client(3, rec);
        Get(*c, server.Url("/file"));
        ASSERT_TRUE(rec.WaitEnds());
        EXPECT_EQ(rec.LastCode(), k.expected);
        EXPECT_EQ(rec.Ends(), 1);
        if (k.expected == 1003u) {
            EXPECT_TRUE(rec.Body() == *body);
        } else {
            EXPECT_EQ(rec.Count(1002), 0);
            EXPECT_EQ(server.requests().size(), 1u);  // no chunk after the first
        }
        EXPECT_TRUE(vitest::WaitFor([&] { return !c->IsBusy(); }, 20000));
    }
}

TEST_F(HttpClientTest, MultiSocketGetOutsideRangedModeIsCapped) {
    auto body = std::make_shared<const std::string>(vitest::PatternBytes(300000, 5));
    vitest::HttpServer server;
    server.Route("/f", [&](const vitest::HttpRequest&) { return vitest::MakeReply(200, *body); });
    struct Case {
        int64_t cap;
        unsigned expected;
    };
    for (Case k : {Case{1 << 20, 1003u}, Case{100000, 1007u}}) {
        SCOPED_TRACE(k.cap);
        CVHttpClient::SetMaxBodyBytes(k.cap);
        Recorder rec;
        auto c = Client(3, rec);
        c->SetSupportRange(0, 204800);
        Get(*c, server.Url("/f"));
        ASSERT_TRUE(rec.WaitEnds());
        CVHttpClient::SetMaxBodyBytes(64LL << 20);
        EXPECT_EQ(rec.LastCode(), k.expected);
        if (k.expected == 1003u) {
            EXPECT_EQ(rec.Count(1002), 1);  // the whole body at the end
            EXPECT_TRUE(rec.Body() == *body);
        }
    }
}

// One client's replies one after the other, larger and smaller than the one
// before, with and without a length, past the size a client keeps its
// receive buffer for: each arrives whole and alone.
TEST_F(HttpClientTest, RepliesInTurnOnOneClientEachArriveWhole) {
    struct Case {
        size_t size;
        bool chunked;
    };
    const Case cases[] = {{300000, false}, {1000, false},           {0, false},  {350000, false},
                          {250000, true},  {(5u << 20) + 3, false}, {200, true}, {300001, false}};
    vitest::HttpServer server;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const std::string body = vitest::PatternBytes(cases[i].size, static_cast<unsigned>(i + 3));
        const bool chunked = cases[i].chunked;
        server.Route("/r" + std::to_string(i),
                     [body, chunked](const vitest::HttpRequest&) { return vitest::MakeReply(200, body, "", chunked); });
    }
    Recorder first;
    auto c = Client(3, first);
    c->SetSupportRange(0, 204800);
    c->SetKeepAlive(1);
    c->DetachHttpEventObserver(&first);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(i);
        Recorder rec;
        c->AttachHttpEventObserver(&rec);
        Get(*c, server.Url("/r" + std::to_string(i)), static_cast<unsigned>(i + 1));
        ASSERT_TRUE(rec.WaitEnds());
        c->DetachHttpEventObserver(&rec);
        EXPECT_EQ(rec.LastCode(), 1003u);
        EXPECT_TRUE(rec.Body() == vitest::PatternBytes(cases[i].size, static_cast<unsigned>(i + 3)))
            << rec.Body().size() << " bytes";
    }
}

// gzip bytes made by Python's gzip module.
std::string PythonGzip(const std::string& data) {
    char in[] = "/tmp/vitest-gzXXXXXX";
    int fd = mkstemp(in);
    if (fd < 0) return {};
    if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) return {};
    close(fd);
    std::string out = std::string(in) + ".gz";
    std::string cmd = "python3 -c \"import gzip,sys; open(sys.argv[2],'wb').write(gzip.compress(open(sys.argv[1],'rb')."
                      "read()))\" " +
                      std::string(in) + " " + out;
    int rc = system(cmd.c_str());
    std::ifstream f(out, std::ios::binary);
    std::string gz((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::remove(in);
    std::remove(out.c_str());
    return rc == 0 ? gz : std::string();
}

TEST_F(HttpClientTest, GzipReplyDeliversEncodedPiecesAndDecodedBody) {
    std::string plain;
    for (int i = 0; i < 40000; ++i) plain += "line " + std::to_string(i * 7919 % 1000) + " of the reply\n";
    std::string gz = PythonGzip(plain);
    ASSERT_FALSE(gz.empty());
    std::string bad = gz;
    bad[bad.size() - 6] ^= 0x5a;  // a CRC byte
    vitest::HttpServer server;
    server.Route("/gz", [&](const vitest::HttpRequest& q) {
        EXPECT_EQ(q.Header("accept-encoding"), "gzip");
        return vitest::MakeReply(200, gz, "Content-Encoding: gzip\r\n");
    });
    server.Route("/bad", [&](const vitest::HttpRequest&) {
        return vitest::MakeReply(200, bad, "Content-Encoding: gzip\r\n", true);
    });
    {
        Recorder rec;
        auto c = Client(1, rec);
        c->SetUseGzip(1);
        Get(*c, server.Url("/gz"));
        ASSERT_TRUE(rec.WaitEnds());
        EXPECT_EQ(rec.LastCode(), 1003u);
        EXPECT_TRUE(rec.Body() == gz);
        EXPECT_TRUE(rec.Events().back().data == plain);
        EXPECT_EQ(c->IsHttpResponseUseGzip(), 1);
    }
    {
        Recorder rec;
        auto c = Client(1, rec);
        c->SetUseGzip(1);
        Get(*c, server.Url("/bad"));
        ASSERT_TRUE(rec.WaitEnds());
        EXPECT_EQ(rec.LastCode(), 1006u);
        EXPECT_EQ(rec.Count(1003), 0);
    }
}

TEST_F(HttpClientTest, GzipBombIsRefusedAtTheCap) {
    std::string gz = vitest::GzipOf(std::string(8 << 20, 'z'));
    vitest::HttpServer server;
    server.Route("/bomb", [&](const vitest::HttpRequest&) {
        return vitest::MakeReply(200, gz, "Content-Encoding: gzip\r\n");
    });
    CVHttpClient::SetMaxBodyBytes(1 << 20);
    Recorder rec;
    auto c = Client(1, rec);
    Get(*c, server.Url("/bomb"));
    ASSERT_TRUE(rec.WaitEnds());
    CVHttpClient::SetMaxBodyBytes(64LL << 20);
    EXPECT_EQ(rec.LastCode(), 1006u);
    EXPECT_EQ(rec.Count(1003), 0);
}

TEST_F(HttpClientTest, RedirectsAreHandedToObservers) {
    vitest::HttpServer server;
    server.Route("/err", [](const vitest::HttpRequest&) {
        return vitest::MakeReply(302, "", "Location: http://error.example.test/x\r\n");
    });
    server.Route("/moved", [](const vitest::HttpRequest&) {
        return vitest::MakeReply(302, "", "Location: http://127.0.0.1:1/next\r\n");
    });
    server.Route("/nolocation", [](const vitest::HttpRequest&) { return vitest::MakeReply(302, "x"); });
    struct Case {
        const char* path;
        unsigned expected;
    };
    for (Case k : {Case{"/err", 1006u}, Case{"/moved", 1120u}, Case{"/nolocation", 1003u}}) {
        SCOPED_TRACE(k.path);
        Recorder rec;
        auto c = Client(1, rec);
        Get(*c, server.Url(k.path));
        ASSERT_TRUE(rec.WaitEnds());
        EXPECT_EQ(rec.LastCode(), k.expected);
        EXPECT_EQ(rec.Ends(), 1);
        CVString next;
        c->GetLastReq(1, next);
        EXPECT_EQ(next.Compare(CVString(k.expected == 1120u ? "http://127.0.0.1:1/next" : "")), 0);
    }
}

TEST_F(HttpClientTest, GatewayPageIsRequestedAgainAtMostThreeTimes) {
    const std::string page =
        "<?xml version=\"1.0\"?><wml><card id=\"c\"><onevent type=\"onenterforward\">"
        "<go href=\"http://gw.example/next\"/></onevent></card></wml>";
    vitest::HttpServer server;
    server.Route("/p", [&](const vitest::HttpRequest& q) {
        EXPECT_FALSE(q.Header("x-online-host").empty());
        return vitest::MakeReply(200, page, "Content_Type: text/vnd.wap.wml\r\n");
    });
    CVString proxy("operator-proxy");
    Recorder rec;
    auto c = Client(1, rec);
    CVHttpClient::SetProxyName(proxy);
    rec.OnEvent([](unsigned code, CVHttpClient* client) {
        if (code == 1120) client->RepeatLastReq(1, 0);
    });
    Get(*c, server.Url("/p"));
    bool done = rec.WaitEnds(4);
    CVString none;
    CVHttpClient::SetProxyName(none);
    ASSERT_TRUE(done);
    std::vector<unsigned> ends;
    for (unsigned code : rec.Codes())
        if (vi_map::IsHttpEventTerminal(code)) ends.push_back(code);
    EXPECT_EQ(ends, (std::vector<unsigned>{1120u, 1120u, 1120u, 1006u}));
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(HttpClientTest, TlsIsVerifiedAndNeverDowngraded) {
    vitest::HttpServer good(&Pki().Localhost());
    good.Route("/s", [](const vitest::HttpRequest&) { return vitest::MakeReply(200, "secret body"); });
    vitest::HttpServer untrusted(&Pki().Untrusted());
    untrusted.Route("/s", [](const vitest::HttpRequest&) { return vitest::MakeReply(200, "must not arrive"); });
    {
        Recorder rec;
        auto c = Client(1, rec);
        CVHttpClient::SetHTTPSEnable(0);
        Get(*c, good.Url("/s", "localhost"));
        ASSERT_TRUE(rec.WaitEnds());
        CVHttpClient::SetHTTPSEnable(1);
        EXPECT_EQ(rec.LastCode(), 1003u);
        EXPECT_EQ(rec.Body(), "secret body");
        EXPECT_EQ(good.sni(), "localhost");
    }
    for (int detailed : {0, 1}) {
        Recorder rec;
        auto c = Client(1, rec);
        c->SetMaxReadFailedTime(200);
        c->SetNeedDetailErrMSG(detailed);
        Get(*c, untrusted.Url("/s", "localhost"));
        ASSERT_TRUE(rec.WaitEnds());
        EXPECT_EQ(rec.LastCode(), detailed ? 1018u : 1004u);
        EXPECT_EQ(rec.Count(1002), 0);
    }
    EXPECT_TRUE(untrusted.requests().empty());
}

TEST_F(HttpClientTest, AuthHeaderGoesBackOnlyToTheOriginThatSetIt) {
    vitest::HttpServer a, b;
    a.Route("/login", [](const vitest::HttpRequest&) { return vitest::MakeReply(200, "ok", "Auth: token-of-a\r\n"); });
    a.Route("/again", [](const vitest::HttpRequest&) { return vitest::MakeReply(200, "ok"); });
    b.Route("/other", [](const vitest::HttpRequest&) { return vitest::MakeReply(200, "ok"); });
    Recorder rec;
    auto c = Client(1, rec);
    for (const std::string& url : {a.Url("/login"), a.Url("/again"), b.Url("/other")}) {
        int before = rec.Ends();
        Get(*c, url);
        ASSERT_TRUE(rec.WaitEnds(before + 1));
    }
    auto ra = a.requests();
    ASSERT_EQ(ra.size(), 2u);
    EXPECT_EQ(ra[0].Header("auth"), "");
    EXPECT_EQ(ra[1].Header("auth"), "token-of-a");
    auto rb = b.requests();
    ASSERT_EQ(rb.size(), 1u);
    EXPECT_EQ(rb[0].head.find("token-of-a"), std::string::npos);
}

TEST_F(HttpClientTest, PostSendsFieldsAndPartsAndCountsOnlyItsOwnUpload) {
    vitest::HttpServer server;
    server.Route("/up", [](const vitest::HttpRequest&) { return vitest::MakeReply(200, "stored"); });
    Recorder rec;
    auto c = Client(3, rec);
    CVString field("city"), value("Zurich"), part("blob");
    unsigned char bytes[] = {1, 2, 3, 0, 255};
    c->AddPostParam(field, value);
    c->AddPostBinData(part, bytes, sizeof(bytes));
    CVString url(server.Url("/up").c_str());
    ASSERT_EQ(c->RequestPost(url, 3, 1), 1);
    ASSERT_TRUE(rec.WaitEnds());
    EXPECT_EQ(rec.LastCode(), 1003u);
    EXPECT_EQ(rec.Body(), "stored");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_NE(reqs[0].body.find("Zurich"), std::string::npos);
    EXPECT_NE(reqs[0].body.find(std::string(reinterpret_cast<char*>(bytes), sizeof(bytes))), std::string::npos);
    int up = c->GetHttpLog().GetInt(CVString("upsize"));
    EXPECT_EQ(static_cast<size_t>(up), reqs[0].head.size() + reqs[0].body.size());
}

TEST(HttpClientStatics, SettingsAndUrlHelpers) {
    CVHttpClient c;
    EXPECT_EQ(c.GetUrlSign().GetLength(), 0);  // no request yet

    struct CloudCase {
        const char* json;
        int result;
        int handled;
        int proxyType;
    };
    const CloudCase cloud[] = {
        {"{\"type\":\"acc\",\"content\":{\"enable\":0}}", 1, 1, 0},
        {"{\"type\":\"acc\",\"content\":{\"enable\":1,\"type\":\"cdn\"}}", 1, 1, 1},
        {"{\"type\":\"acc\",\"content\":{\"type\":\"light\"}}", 1, 1, 2},
        {"{\"type\":\"acc\",\"content\":{\"type\":\"other\"}}", 0, 1, 2},
        {"{\"type\":\"acc\"}", 1, 1, 2},
        {"{\"type\":\"other\"}", 0, 0, 2},
        {"not json", 0, 0, 2},
    };
    for (const CloudCase& k : cloud) {
        SCOPED_TRACE(k.json);
        CVString json(k.json);
        int handled = 0;
        EXPECT_EQ(CVHttpClient::CloudUpdate(json, handled), k.result);
        EXPECT_EQ(handled, k.handled);
        EXPECT_EQ(CVHttpClient::GetProxyType(), k.proxyType);
    }
    CVHttpClient::SetProxyType(2);

    EXPECT_EQ(c.Init(0, 204800), 0);
    EXPECT_EQ(c.Init(1, 0), 0);
    EXPECT_EQ(c.Init(1, 204800), 1);
    EXPECT_EQ(c.Init(1, 204800), 0);
    CVString empty;
    EXPECT_EQ(c.RequestGet(empty, 1, 1, 1), 0);
    EXPECT_EQ(c.RepeatLastReq(0, 0), 1);
    CVString out("unchanged");
    c.GetLastReq(0, out);
    EXPECT_EQ(out.Compare(CVString("unchanged")), 0);
    unsigned char buf[8];
    EXPECT_EQ(c.ReadData(buf, 8), 0);
    EXPECT_EQ(c.SetMMProxyType(1), 0);  // proxy off
    EXPECT_EQ(c.UnInit(), 1);
    EXPECT_EQ(c.UnInit(), 0);

    int sent = -1, received = -1;
    CVHttpClient::GetFlaxLength(sent, received);
    CVHttpClient::GetFlaxLength(sent, received);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(received, 0);
}


// An observer whose Update waits at a gate, announcing each call.
class GatedObserver : public CVHttpEventObserver {
public:
    int Update(void*, unsigned int, void*, unsigned int, const tag_MessageExtParam&) override {
        std::unique_lock<std::mutex> lk(mu_);
        ++calls_;
        cv_.notify_all();
        cv_.wait(lk, [this] { return open_; });
        return 0;
    }
    void Close() {
        std::lock_guard<std::mutex> lk(mu_);
        open_ = false;
    }
    void Open() {
        std::lock_guard<std::mutex> lk(mu_);
        open_ = true;
        cv_.notify_all();
    }
    bool WaitCalls(int n) {
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, std::chrono::seconds(5), [&] { return calls_ >= n; });
    }
    int Calls() {
        std::lock_guard<std::mutex> lk(mu_);
        return calls_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = true;
    int calls_ = 0;
};

// Delivers one data event on its own thread, as the socket thread does.
std::thread DeliverData(CVHttpClient& c) {
    return std::thread([&c] {
        char byte = 'x';
        c.EventNotify(vi_map::EN_HTTP_GET, 1002, 0, 1, &byte, 1);
    });
}

// Runs op on a thread of its own; true when it returned within ms.
bool FinishesWithin(int ms, std::thread& t, std::function<void()> op) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    t = std::thread([op, done] {
        op();
        done->store(true);
    });
    return vitest::WaitFor([&] { return done->load(); }, ms);
}

// The host holds its own lock while it attaches and detaches observers; the
// socket thread's Update waits for that lock. Neither may wait for the other.
TEST(HttpClientObservers, AttachAndDetachNeverWaitForAnUpdateOfAnotherObserver) {
    CVHttpClient c;
    Recorder other, third;
    std::mutex hostLock;
    struct TakesHostLock : CVHttpEventObserver {
        std::mutex* lock;
        std::atomic<bool> entered{false};
        int Update(void*, unsigned int, void*, unsigned int, const tag_MessageExtParam&) override {
            entered.store(true);
            std::lock_guard<std::mutex> lk(*lock);
            return 0;
        }
    } host;
    host.lock = &hostLock;
    c.AttachHttpEventObserver(&host);
    c.AttachHttpEventObserver(&third);
    std::unique_lock<std::mutex> held(hostLock);
    std::thread socket = DeliverData(c);
    ASSERT_TRUE(vitest::WaitFor([&] { return host.entered.load(); }, 20000));
    std::thread op;
    const bool finished = FinishesWithin(3000, op, [&] {
        c.AttachHttpEventObserver(&other);
        c.DetachHttpEventObserver(&other);
        c.DetachHttpEventObserver(&third);
    });
    held.unlock();  // ends the wait either way, so the threads can be joined
    op.join();
    socket.join();
    EXPECT_TRUE(finished) << "attach/detach waited for an Update blocked on the caller's lock";
    EXPECT_TRUE(third.Codes().empty());  // detached before its turn came
}

// A detach returns only once a call to that observer on another thread has
// returned, and the observer is never called again; an observer may detach
// itself from its own Update.
TEST(HttpClientObservers, DetachWaitsForTheRunningCallThenNoMoreCalls) {
    CVHttpClient c;
    GatedObserver gated;
    c.AttachHttpEventObserver(&gated);
    gated.Close();
    std::thread socket = DeliverData(c);
    ASSERT_TRUE(gated.WaitCalls(1));
    std::atomic<bool> detached{false};
    std::thread detach([&] {
        EXPECT_EQ(c.DetachHttpEventObserver(&gated), 1);
        detached.store(true);
    });
    vitest::WaitFor([] { return false; }, 100);
    EXPECT_FALSE(detached.load());  // its Update still runs
    gated.Open();
    detach.join();
    socket.join();
    std::thread again = DeliverData(c);
    again.join();
    EXPECT_EQ(gated.Calls(), 1);

    struct SelfDetach : CVHttpEventObserver {
        int calls = 0;
        int Update(void* client, unsigned int, void*, unsigned int, const tag_MessageExtParam&) override {
            ++calls;
            static_cast<CVHttpClient*>(client)->DetachHttpEventObserver(this);
            return 0;
        }
    } self;
    c.AttachHttpEventObserver(&self);
    std::thread first = DeliverData(c);
    first.join();
    std::thread second = DeliverData(c);
    second.join();
    EXPECT_EQ(self.calls, 1);
}

// The last events of a reply reach observers without the client's data lock
// held: an observer that waits for another thread reading the client (or
// cancelling it) must not wait for ever. A read at an offset copies no more
// than it is asked for.
TEST_F(HttpClientTest, EndingEventsComeWithoutTheDataLockHeld) {
    std::string plain;
    for (int i = 0; i < 4000; ++i) plain += "row " + std::to_string(i) + "\n";
    const std::string gz = PythonGzip(plain);
    ASSERT_FALSE(gz.empty());
    vitest::HttpServer server;
    server.Route("/plain", [&](const vitest::HttpRequest&) { return vitest::MakeReply(200, plain); });
    server.Route("/gz", [&](const vitest::HttpRequest&) {
        return vitest::MakeReply(200, gz, "Content-Encoding: gzip\r\n");
    });
    struct ReadsOnAnotherThread : CVHttpEventObserver {
        CVHttpClient* client = nullptr;
        std::atomic<bool> triedData{false}, ended{false};
        std::atomic<int> blocked{0}, overran{0};
        int Update(void*, unsigned int event, void*, unsigned int, const tag_MessageExtParam&) override {
            if (event != 1003 && (event != 1002 || triedData.exchange(true))) return 0;
            std::thread reader;
            if (!FinishesWithin(10000, reader, [this] {
                    // Copies without taking the bytes, at most the 8 asked for.
                    unsigned char b[8];
                    if (client->ReadData(b, 8, 0) > 8) ++overran;
                }))
                ++blocked;
            reader.join();
            if (event == 1003) ended.store(true);
            return 0;
        }
    };
    for (const char* path : {"/plain", "/gz"}) {
        SCOPED_TRACE(path);
        Recorder rec;
        ReadsOnAnotherThread reads;
        auto c = Client(1, rec);
        reads.client = c.get();
        c->AttachHttpEventObserver(&reads);
        c->SetUseGzip(std::string(path) == "/gz" ? 1 : 0);
        Get(*c, server.Url(path));
        ASSERT_TRUE(rec.WaitEnds());
        ASSERT_TRUE(vitest::WaitFor([&] { return reads.ended.load(); }, 30000)) << "last event " << rec.LastCode();
        EXPECT_EQ(rec.LastCode(), 1003u);
        EXPECT_EQ(reads.blocked.load(), 0) << "a reader waited for the lock held over an event";
        EXPECT_EQ(reads.overran.load(), 0);
        EXPECT_TRUE(rec.Events().back().data == (std::string(path) == "/gz" ? plain : std::string()));
        c->DetachHttpEventObserver(&reads);
    }
}

}  // namespace
