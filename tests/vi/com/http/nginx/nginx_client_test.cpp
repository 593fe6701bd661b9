// The engine's HTTP client against nginx, a web server nobody here wrote:
// bodies byte for byte against the files it serves (plain, chunked, gzip,
// ranged over three sockets), redirects of every kind repeated to their
// target, a missing file, keep-alive and TLS names.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nginx_server.h"
#include "support/vitest/http_recorder.h"
#include "support/vitest/http_server.h"
#include "vi/com/http/VHttpClient.h"

using namespace _tavmo_vi;
using vi_map::CVHttpClient;

namespace {

using Recorder = vitest::HttpRecorder;

constexpr int kWaitMs = 60000;
const char* const kRedirectCodes[] = {"301", "302", "303", "307", "308"};

vitest::TestPki& NginxPki() {
    static vitest::TestPki pki;
    return pki;
}

// The fields of one access-log line (see NginxServer::Log).
struct LogLine {
    std::string connection, requests, method, uri, status, encoding, range;
};

LogLine Parse(const std::string& line) {
    std::istringstream in(line);
    LogLine l;
    in >> l.connection >> l.requests >> l.method >> l.uri >> l.status >> l.encoding >> l.range;
    return l;
}

// nginx writes a line once it has sent the reply, which may be after the
// client has it all: the lines from `from` on, once there are n of them.
std::vector<LogLine> LogFrom(const vitest::NginxServer& server, size_t from, size_t n) {
    vitest::WaitFor([&] { return server.Log().size() >= from + n; }, kWaitMs);
    const std::vector<std::string> lines = server.Log();
    std::vector<LogLine> out;
    for (size_t i = from; i < lines.size(); ++i) out.push_back(Parse(lines[i]));
    return out;
}

std::string Text(const char* s) { return std::string("\"") + s + "\""; }

class NginxHttpClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_program = vitest::NginxServer::Find();
        if (s_program.empty()) return;
        s_server = new vitest::NginxServer();
        const std::string www = s_server->Www();
        for (int i = 0; i < 60000; ++i) s_text += "line " + std::to_string(i * 7919 % 100000) + " of the text file\n";
        s_blob = vitest::PatternBytes((4 << 20) + 12345, 11);
        std::ofstream(www + "/text.txt", std::ios::binary) << s_text;
        std::ofstream(www + "/blob.bin", std::ios::binary) << s_blob;
        // gzip on for both kinds; sub_filter takes the length away, so
        // replies are chunked; redirects with absolute and relative targets.
        std::string locations = "    location /gz/ { alias " + www +
                                "/; gzip on; gzip_types text/plain application/octet-stream; gzip_min_length 0; }\n"
                                "    location /chunked/ { alias " +
                                www + "/; sub_filter_types *; sub_filter '@@never@@' ''; }\n";
        for (const char* code : kRedirectCodes) {
            locations += "    location = /r/" + std::string(code) + "/abs { return " + code +
                         " http://127.0.0.1:@PORT@/text.txt; }\n";
            locations += "    location = /r/" + std::string(code) + "/rel { absolute_redirect off; return " + code +
                         (std::string(code) < "304" ? " /text.txt; }\n" : " ../../text.txt; }\n");
        }
        s_up = s_server->Start(s_program, NginxPki().Localhost(), NginxPki().OtherTest(), locations);
        CVHttpClient::SetCAFile(NginxPki().CaFile().c_str());
        CVHttpClient::StartSocketProc();
        CVHttpClient::ReqRunningEnable();
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override {
        if (s_program.empty())
            GTEST_SKIP() << "nginx is not installed (scripts/install-deps.sh installs nginx-light): the client's suite "
                            "against a real web server is skipped";
        ASSERT_TRUE(s_up) << "nginx did not start: " << s_server->ErrorLog();
    }

    // A client with n sockets and the recorder attached.
    static std::unique_ptr<CVHttpClient> Client(int sockets, Recorder& rec) {
        auto c = std::make_unique<CVHttpClient>();
        EXPECT_EQ(c->Init(sockets, 204800), 1);
        c->AttachHttpEventObserver(&rec);
        return c;
    }

    static void Get(CVHttpClient& c, const std::string& url) {
        CVString u(url.c_str());
        ASSERT_EQ(c.RequestGet(u, 7, 1, 1), 1);
    }

    static std::string Ascii(const CVString& s) {
        std::string out;
        for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
        return out;
    }

    static std::string Header(CVHttpClient& c, const char* name) {
        CVString n(name), v;
        return c.GetResHeader(n, v) ? Ascii(v) : std::string();
    }

    static inline std::string s_program;
    static inline vitest::NginxServer* s_server = nullptr;
    static inline bool s_up = false;
    static inline std::string s_text, s_blob;
};

TEST_F(NginxHttpClient, PlainChunkedAndGzipBodiesArriveByteForByte) {
    struct Case {
        const char* path;
        int gzip;                 // the client asks for gzip
        const std::string* file;  // what the body must be
        const char* framing;      // the reply's "Transfer-Encoding" ("" none)
    } const cases[] = {
        {"/text.txt", 0, &s_text, ""},
        {"/blob.bin", 0, &s_blob, ""},
        {"/chunked/blob.bin", 0, &s_blob, "chunked"},
        {"/gz/text.txt", 1, &s_text, "chunked"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        Recorder rec;
        auto c = Client(1, rec);
        c->SetUseGzip(k.gzip);
        Get(*c, s_server->Url(k.path));
        ASSERT_TRUE(rec.WaitEnds(1, kWaitMs));
        EXPECT_EQ(rec.EndCodes(), std::vector<unsigned>{1003u});
        EXPECT_EQ(c->GetResStatus(), 200);
        EXPECT_EQ(Header(*c, "transfer-encoding"), k.framing);
        if (k.gzip) {
            EXPECT_EQ(c->IsHttpResponseUseGzip(), 1);
            EXPECT_LT(rec.Body().size(), k.file->size() / 4);  // the pieces were the encoded bytes
            EXPECT_TRUE(rec.Events().back().data == *k.file);
        } else {
            EXPECT_EQ(c->IsHttpResponseUseGzip(), 0);
            EXPECT_TRUE(rec.Body() == *k.file);
        }
    }
}

TEST_F(NginxHttpClient, KeepAliveClientAsksTwiceOverOneConnection) {
    Recorder rec;
    auto c = Client(1, rec);
    c->SetKeepAlive(1);
    const size_t from = s_server->Log().size();
    for (const char* path : {"/text.txt", "/blob.bin"}) {
        const int before = rec.Ends();
        Get(*c, s_server->Url(path));
        ASSERT_TRUE(rec.WaitEnds(before + 1, kWaitMs));
    }
    EXPECT_EQ(rec.EndCodes(), (std::vector<unsigned>{1003u, 1003u}));
    const auto log = LogFrom(*s_server, from, 2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].connection, log[0].connection);
    EXPECT_EQ(std::stoi(log[1].requests), std::stoi(log[0].requests) + 1);
}

// Chunks ask for the identity body, so a server with gzip on still honours
// the ranges; a server that cannot (its reply has no length) answers 200 with
// the whole body, which is taken as such.
TEST_F(NginxHttpClient, RangedGetOverThreeSocketsArrivesByteForByte) {
    struct Case {
        const char* path;
        int gzip;
        int status;
    } const cases[] = {
        {"/blob.bin", 0, 206},
        {"/gz/blob.bin", 1, 206},
        {"/chunked/blob.bin", 1, 200},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        Recorder rec;
        auto c = Client(3, rec);
        c->SetUseGzip(k.gzip);
        const size_t from = s_server->Log().size();
        Get(*c, s_server->Url(k.path));
        ASSERT_TRUE(rec.WaitEnds(1, kWaitMs));
        EXPECT_EQ(rec.EndCodes(), std::vector<unsigned>{1003u});
        EXPECT_TRUE(rec.Body() == s_blob) << rec.Body().size() << " bytes";
        for (const vitest::HttpEvent& e : rec.Events())
            if (e.code == 1002) {
                EXPECT_LE(e.len, 102400u);
            }
        EXPECT_EQ(c->GetResStatus(), k.status);
        EXPECT_EQ(c->GetResContentTotalSize(), static_cast<int64_t>(s_blob.size()));
        const size_t chunks = k.status == 206 ? (s_blob.size() + 204799) / 204800 : 1;
        const auto log = LogFrom(*s_server, from, chunks);
        EXPECT_EQ(log.size(), chunks);
        std::set<std::string> connections;
        for (const LogLine& l : log) {
            EXPECT_EQ(l.uri, k.path);
            EXPECT_EQ(l.status, std::to_string(k.status));
            EXPECT_EQ(l.encoding, Text("identity"));
            EXPECT_EQ(l.range.compare(0, 7, "\"bytes="), 0) << l.range;
            connections.insert(l.connection);
        }
        if (k.status == 206) {
            EXPECT_GE(connections.size(), 2u);  // chunks went over several sockets
        }
    }
}

// Every redirect status hands its target to the observers; an observer that
// repeats the request reaches the file, with a GET after a 303 and the same
// method after the others, on one socket and on three (ranged).
TEST_F(NginxHttpClient, RedirectsOfEveryKindAreRepeatedToTheirTarget) {
    const std::string target = s_server->Url("/text.txt");
    struct Case {
        std::string path;
        bool post;
        const char* method;  // of the repeat
        int status;          // of the repeat
        int sockets = 1;
    };
    std::vector<Case> cases;
    for (const char* code : kRedirectCodes)
        for (const char* kind : {"abs", "rel"})
            cases.push_back({"/r/" + std::string(code) + "/" + kind, false, "GET", 200});
    cases.push_back({"/r/303/abs", true, "GET", 200});
    cases.push_back({"/r/307/rel", true, "POST", 405});  // nginx refuses a POST to a file
    cases.push_back({"/r/308/abs", true, "POST", 405});
    cases.push_back({"/r/301/rel", false, "GET", 206, 3});
    cases.push_back({"/r/307/abs", false, "GET", 206, 3});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path + (k.post ? " POST on " : " GET on ") + std::to_string(k.sockets));
        Recorder rec;
        auto c = Client(k.sockets, rec);
        std::string named;
        rec.OnEvent([&named](unsigned code, CVHttpClient* client) {
            if (code != 1120) return;
            CVString next;
            client->GetLastReq(1, next);
            named = Ascii(next);
            client->RepeatLastReq(1, 0);
        });
        const size_t from = s_server->Log().size();
        CVString url(s_server->Url(k.path).c_str());
        if (k.post) {
            CVString name("a"), value("1");
            c->AddPostParam(name, value);
            ASSERT_EQ(c->RequestPost(url, 7, 1), 1);
        } else {
            ASSERT_EQ(c->RequestGet(url, 7, 1, 1), 1);
        }
        ASSERT_TRUE(rec.WaitEnds(2, kWaitMs)) << ::testing::PrintToString(rec.Codes());
        EXPECT_EQ(rec.EndCodes(), (std::vector<unsigned>{1120u, 1003u}));
        EXPECT_EQ(named, target);
        EXPECT_EQ(c->GetResStatus(), k.status);
        if (k.status != 405) {
            EXPECT_TRUE(rec.Body().size() >= s_text.size() &&
                        rec.Body().compare(rec.Body().size() - s_text.size(), s_text.size(), s_text) == 0);
        }
        const auto log = LogFrom(*s_server, from, 2);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0].uri, k.path);
        for (size_t i = 1; i < log.size(); ++i) {
            EXPECT_EQ(log[i].uri, "/text.txt");
            EXPECT_EQ(log[i].method, k.method);
        }
    }
}

// A redirect's target is its own request's: a later request that is not
// redirected names none.
TEST_F(NginxHttpClient, RedirectTargetDoesNotOutliveItsRequest) {
    Recorder rec;
    auto c = Client(1, rec);
    Get(*c, s_server->Url("/r/302/abs"));
    ASSERT_TRUE(rec.WaitEnds(1, kWaitMs));
    CVString next;
    c->GetLastReq(1, next);
    EXPECT_EQ(Ascii(next), s_server->Url("/text.txt"));
    Get(*c, s_server->Url("/missing.txt"));
    ASSERT_TRUE(rec.WaitEnds(2, kWaitMs));
    EXPECT_EQ(rec.EndCodes(), (std::vector<unsigned>{1120u, 1003u}));
    EXPECT_EQ(c->GetResStatus(), 404);
    next = CVString("unchanged");
    c->GetLastReq(1, next);
    EXPECT_EQ(Ascii(next), "");
}

TEST_F(NginxHttpClient, MissingFileEndsAlikeOnOneAndThreeSockets) {
    std::vector<std::vector<unsigned>> ends;
    for (int sockets : {1, 3}) {
        SCOPED_TRACE(sockets);
        Recorder rec;
        auto c = Client(sockets, rec);
        Get(*c, s_server->Url("/missing.txt"));
        ASSERT_TRUE(rec.WaitEnds(1, kWaitMs));
        EXPECT_EQ(c->GetResStatus(), 404);
        EXPECT_EQ(rec.Count(1001), 1);
        ends.push_back(rec.EndCodes());
    }
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0], std::vector<unsigned>{1003u});
    EXPECT_EQ(ends[1], ends[0]);
}

TEST_F(NginxHttpClient, TlsReachesOnlyTheServerOfTheNameAsked) {
    {
        Recorder rec;
        auto c = Client(1, rec);
        Get(*c, "https://localhost:" + std::to_string(s_server->TlsPort()) + "/text.txt");
        ASSERT_TRUE(rec.WaitEnds(1, kWaitMs));
        EXPECT_EQ(rec.EndCodes(), std::vector<unsigned>{1003u});
        EXPECT_TRUE(rec.Body() == s_text);
    }
    // The other server's certificate names "other.test": refused before any request.
    for (int detailed : {0, 1}) {
        SCOPED_TRACE(detailed);
        Recorder rec;
        auto c = Client(1, rec);
        c->SetMaxReadFailedTime(200);
        c->SetNeedDetailErrMSG(detailed);
        Get(*c, "https://localhost:" + std::to_string(s_server->WrongNamePort()) + "/text.txt");
        ASSERT_TRUE(rec.WaitEnds(1, kWaitMs));
        EXPECT_EQ(rec.EndCodes(), std::vector<unsigned>{detailed ? 1018u : 1004u});
        EXPECT_EQ(rec.Count(1001), 0);
        EXPECT_EQ(rec.Count(1002), 0);
    }
    EXPECT_TRUE(s_server->WrongNameLog().empty());
}

}  // namespace
