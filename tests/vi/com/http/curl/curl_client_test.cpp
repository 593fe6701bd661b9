#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "curl_recorder.h"
#include "vi/vos/VNaviLog.h"
#include "vi/vos/vsi/VDNSCache.h"
#include "support/vitest/held_http_server.h"
#include "support/vitest/loopback_server.h"
#include "support/vitest/wait.h"

namespace {

using curltest::Event;
using curltest::Recorder;
using vitest::held::HttpReply;
using vitest::held::HttpRequest;
using vitest::held::HttpServer;
namespace vn = _tavmo_vi::vi_navi;

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

std::string Gzip(const std::string& in) {
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, in.size()) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// A ready client with a recorder attached.
struct Client {
    vn::CVHttpClient http;
    Recorder rec;
    Client() {
        http.Init(1, 1);
        http.AttachHttpEventObserver(&rec);
    }
    bool Get(const std::string& url, unsigned int id = 1) {
        CVString u(url.c_str());
        return http.RequestGet(u, id) == 1;
    }
    bool Post(const std::string& url, unsigned int id = 1) {
        CVString u(url.c_str());
        return http.RequestPost(u, id) == 1;
    }
};

TEST(CurlHttpClient, GetDeliversPiecesThenCompletes) {
    const std::string body = Pattern(300000);
    HttpServer server([&](const HttpRequest& r) {
        if (r.Header("Accept-Encoding") == "gzip") {
            HttpReply reply = HttpReply::Text(Gzip(body));
            reply.headers = "Content-Encoding: gzip\r\n";
            return reply;
        }
        return HttpReply::Text(body);
    });
    std::map<int, int> stats;
    std::mutex statsMu;
    vn::CStatistic::pAddStatisticVIntCB = [&](vn::_Navi_CoreStatistic_ID_Type id, const int& v) {
        std::lock_guard<std::mutex> lk(statsMu);
        stats[id] += v;
    };

    Client plain;
    ASSERT_TRUE(plain.Get(server.Url("/plain")));
    ASSERT_TRUE(plain.rec.WaitEnds());
    std::vector<Event> pieces = plain.rec.Of(1002);
    ASSERT_FALSE(pieces.empty());
    for (const Event& e : pieces) EXPECT_LE(e.len, 102400u);
    EXPECT_EQ(plain.rec.Body(), body);
    Event end = plain.rec.End();
    EXPECT_EQ(end.code, 1003u);
    EXPECT_EQ(end.data, 0);
    EXPECT_EQ(end.len, 0u);
    EXPECT_EQ(plain.rec.Events().back().code, 1003u);
    EXPECT_EQ(plain.http.GetResStatus(), 200);

    Client zipped;
    zipped.http.SetUseGzip(1);
    ASSERT_TRUE(zipped.Get(server.Url("/zipped"), 7));
    ASSERT_TRUE(zipped.rec.WaitEnds());
    EXPECT_TRUE(zipped.rec.Of(1002).empty());
    end = zipped.rec.End();
    EXPECT_EQ(end.code, 1003u);
    EXPECT_EQ(end.bytes, body);
    EXPECT_EQ(end.reqId, 7u);

    // Statistics may arrive just after the ending event: wait up to 5 s.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> lk(statsMu);
            if (stats[17] >= 2 && stats[18] >= 2) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard<std::mutex> lk(statsMu);
        EXPECT_EQ(stats[17], 2);
        EXPECT_EQ(stats[18], 2);
    }
    vn::CStatistic::pAddStatisticVIntCB = nullptr;
}

// Replies that end a request, and the event each gives.
TEST(CurlHttpClient, RepliesMapToEndingEvents) {
    struct Case {
        const char* name;
        HttpReply reply;
        unsigned int code;
        intptr_t detail;
    };
    HttpReply silent;
    silent.silent = true;
    HttpReply empty = HttpReply::Text("");
    HttpReply noContent = HttpReply::Text("", 204);
    noContent.contentLength = false;
    HttpReply badGzip = HttpReply::Text("\x1f\x8b\x08\x00garbage that does not inflate");
    HttpReply closed;
    closed.close = true;
    const Case cases[] = {
        {"silent", silent, 1011, 0},
        {"empty 200", empty, 1003, 0},
        {"204", noContent, 1003, 0},
        {"bad gzip", badGzip, 1004, 0},
        {"closed before reply", closed, 1004, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server([&](const HttpRequest&) { return c.reply; });
        Client client;
        client.http.SetTransferTimeOut(300);
        client.http.SetUseGzip(std::string(c.name) == "bad gzip");
        ASSERT_TRUE(client.Get(server.Url("/x")));
        ASSERT_TRUE(client.rec.WaitEnds());
        Event end = client.rec.End();
        EXPECT_EQ(end.code, c.code);
        EXPECT_EQ(end.data, c.detail);
        EXPECT_EQ(end.len, 0u);
        EXPECT_TRUE(client.rec.Of(1002).empty());
        EXPECT_EQ(client.rec.Events().size(), 1u) << "one ending event only";
    }
}

TEST(CurlHttpClient, ClosedPortAndUninitialisedClientFail) {
    int port;
    {
        HttpServer gone([](const HttpRequest&) { return HttpReply::Text("x"); });
        port = gone.port();
    }
    Client client;
    ASSERT_TRUE(client.Get("http://127.0.0.1:" + std::to_string(port) + "/"));
    ASSERT_TRUE(client.rec.WaitEnds());
    EXPECT_EQ(client.rec.End().code, 1004u);

    HttpServer server([](const HttpRequest&) { return HttpReply::Text("x"); });
    vn::CVHttpClient raw;
    Recorder rec;
    raw.AttachHttpEventObserver(&rec);
    CVString url(server.Url("/").c_str());
    ASSERT_EQ(raw.RequestGet(url, 3), 1);
    ASSERT_TRUE(rec.WaitEnds());
    EXPECT_EQ(rec.End().code, 1004u);
    EXPECT_EQ(rec.End().data, 3);
    EXPECT_EQ(server.RequestCount(), 0u);

    CVString none;
    EXPECT_EQ(raw.RequestGet(none, 4), 0);
}

TEST(CurlHttpClient, HeadersGoOutAsGivenAndLineBreaksFail) {
    HttpServer server([](const HttpRequest&) { return HttpReply::Text("ok"); });
    Client client;
    CVString type("Content-Type"), json("application/json"), path("X-Path"), slash("a/b c");
    client.http.AddRequestHeader(type, json);
    client.http.AddRequestHeader(path, slash);
    ASSERT_TRUE(client.Get(server.Url("/h")));
    ASSERT_TRUE(client.rec.WaitEnds());
    EXPECT_EQ(client.rec.End().code, 1003u);
    ASSERT_EQ(server.RequestCount(), 1u);
    HttpRequest got = server.requests()[0];
    EXPECT_EQ(got.Header("Content-Type"), "application/json");
    EXPECT_EQ(got.Header("X-Path"), "a/b c");
    EXPECT_EQ(got.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(got.Header("User-Agent"), "rurazuzira");

    for (const char* bad : {"v\r\nX-Injected: 1", "v\nX", "v\rX"}) {
        SCOPED_TRACE(bad);
        HttpServer quiet([](const HttpRequest&) { return HttpReply::Text("ok"); });
        Client c;
        CVString name("X-Bad"), value(bad);
        c.http.AddRequestHeader(name, value);
        ASSERT_TRUE(c.Get(quiet.Url("/")));
        ASSERT_TRUE(c.rec.WaitEnds());
        EXPECT_EQ(c.rec.End().code, 1004u);
        EXPECT_EQ(c.rec.End().data, 6);
        EXPECT_EQ(quiet.accepts(), 0);
    }
}

TEST(CurlHttpClient, PostSendsParametersOrAForm) {
    HttpServer server([](const HttpRequest&) { return HttpReply::Text("ok"); });
    Client client;
    CVString a("a"), one("1"), b("b"), two("x y");
    client.http.AddPostParam(a, one);
    client.http.AddPostParam(b, two);
    ASSERT_TRUE(client.Post(server.Url("/form")));
    ASSERT_TRUE(client.rec.WaitEnds());
    EXPECT_EQ(client.rec.End().code, 1003u);
    ASSERT_EQ(server.RequestCount(), 1u);
    HttpRequest got = server.requests()[0];
    EXPECT_EQ(got.method, "POST");
    EXPECT_TRUE(got.body == "a=1&b=x y" || got.body == "b=x y&a=1") << got.body;

    std::string file = std::filesystem::temp_directory_path() / ("curl_part_" + std::to_string(getpid()));
    std::ofstream(file) << "file-content";
    CVString f("upload"), fp(file.c_str()), ft("text/plain"), bin("blob");
    unsigned char bytes[] = {'B', 0, 'C'};
    client.rec.Clear();
    client.http.AddPostFile(f, fp, ft);
    client.http.AddPostBinData(bin, bytes, 3);
    ASSERT_TRUE(client.Post(server.Url("/multi"), 2));
    ASSERT_TRUE(client.rec.WaitEnds());
    EXPECT_EQ(client.rec.End().code, 1003u);
    ASSERT_EQ(server.RequestCount(), 2u);
    got = server.requests()[1];
    EXPECT_NE(got.Header("Content-Type").find("multipart/form-data"), std::string::npos);
    size_t pa = got.body.find("name=\"a\"");
    size_t pu = got.body.find("name=\"upload\"");
    size_t pb = got.body.find("name=\"blob\"");
    EXPECT_NE(pa, std::string::npos);
    EXPECT_NE(pu, std::string::npos);
    EXPECT_NE(pb, std::string::npos);
    EXPECT_LT(pa, pu);
    EXPECT_LT(pu, pb);
    EXPECT_NE(got.body.find("file-content"), std::string::npos);
    EXPECT_NE(got.body.find(std::string("B\0C", 3)), std::string::npos);
    std::filesystem::remove(file);
}

TEST(CurlHttpClient, TlsPeersAreVerified) {
    vitest::TestPki pki;
    vn::CVHttpClient::SetCAFile(CVString(pki.CaFile().c_str()));
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret";
    {
        vitest::LoopbackServer server(vitest::LoopbackServer::kReply, &pki.Localhost());
        server.SetReply(reply);
        Client client;
        ASSERT_TRUE(client.Get("https://localhost:" + std::to_string(server.port()) + "/"));
        ASSERT_TRUE(client.rec.WaitEnds());
        EXPECT_EQ(client.rec.End().code, 1003u);
        EXPECT_EQ(client.rec.Body(), "secret");
        EXPECT_EQ(server.sni(), "localhost");
    }
    {
        vitest::LoopbackServer server(vitest::LoopbackServer::kReply, &pki.Untrusted());
        server.SetReply(reply);
        Client client;
        ASSERT_TRUE(client.Get("https://localhost:" + std::to_string(server.port()) + "/"));
        ASSERT_TRUE(client.rec.WaitEnds());
        EXPECT_EQ(client.rec.End().code, 1004u);
        EXPECT_TRUE(client.rec.Of(1002).empty());
    }
    vn::CVHttpClient::SetCAFile(CVString());
}

TEST(CurlHttpClient, FileModeWritesTheBodyAndReportsProgress) {
    const std::string first = Pattern(90000);
    const std::string second = "short body";
    std::atomic<int> n{0};
    HttpServer server([&](const HttpRequest&) {
        if (n++ == 0) {
            HttpReply r = HttpReply::Text(first);
            r.chunks = 5;
            r.chunkDelayMs = 550;
            return r;
        }
        return HttpReply::Text(second);
    });
    std::string path = std::filesystem::temp_directory_path() / ("curl_file_" + std::to_string(getpid()));
    Client client;
    client.http.SetFileName(CVString(path.c_str()));
    ASSERT_TRUE(client.Get(server.Url("/file")));
    ASSERT_TRUE(client.rec.WaitEnds());
    Event end = client.rec.End();
    EXPECT_EQ(end.code, 1003u);
    EXPECT_EQ(end.data, 0);
    EXPECT_EQ(end.len, first.size());
    std::vector<Event> progress = client.rec.Of(1002);
    EXPECT_FALSE(progress.empty());
    for (size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].data, 0);
        EXPECT_GT(progress[i].len, 0u);
        if (i > 0) {
            EXPECT_GE(progress[i].atMs - progress[i - 1].atMs, 950);
        }
    }
    std::stringstream got;
    got << std::ifstream(path).rdbuf();
    EXPECT_EQ(got.str(), first);

    client.rec.Clear();
    ASSERT_TRUE(client.Get(server.Url("/file"), 2));
    ASSERT_TRUE(client.rec.WaitEnds());
    EXPECT_EQ(client.rec.End().code, 1003u);
    std::stringstream again;
    again << std::ifstream(path).rdbuf();
    EXPECT_EQ(again.str(), second);
    std::filesystem::remove(path);
}

TEST(CurlHttpClient, ANewRequestStopsTheRunningOne) {
    HttpServer server([](const HttpRequest& r) {
        if (r.path == "/slow") {
            HttpReply reply = HttpReply::Text(Pattern(4000));
            reply.chunks = 4;
            reply.chunkDelayMs = 400;
            return reply;
        }
        return HttpReply::Text("second");
    });
    Client client;
    ASSERT_TRUE(client.Get(server.Url("/slow"), 1));
    ASSERT_TRUE(vitest::WaitFor([&] { return !client.rec.Of(1002).empty(); }));
    ASSERT_TRUE(client.Get(server.Url("/fast"), 2));
    ASSERT_TRUE(client.rec.WaitEnds(2));
    std::vector<Event> ends;
    for (const Event& e : client.rec.Events()) {
        if (curltest::IsEnd(e.code)) ends.push_back(e);
    }
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].code, 1010u);
    EXPECT_EQ(ends[0].data, 1);
    EXPECT_EQ(ends[0].reqId, 1u);
    EXPECT_GT(ends[0].len, 0u);
    EXPECT_NE(ends[0].thread, std::this_thread::get_id());
    EXPECT_EQ(ends[1].code, 1003u);
    EXPECT_EQ(ends[1].reqId, 2u);
}

TEST(CurlHttpClient, StopRaisesOnTheCallersThreadOnce) {
    HttpServer server([](const HttpRequest&) {
        HttpReply r;
        r.hold = true;
        return r;
    });
    Client client;
    ASSERT_TRUE(client.Get(server.Url("/held"), 5));
    ASSERT_TRUE(vitest::WaitFor([&] { return server.Held() == 1; }));
    client.http.StopRequest();
    std::vector<Event> events = client.rec.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, 1010u);
    EXPECT_EQ(events[0].data, 0);
    EXPECT_EQ(events[0].thread, std::this_thread::get_id());
    ASSERT_TRUE(vitest::WaitFor([&] { return !client.http.IsBusy(); }));
    server.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(client.rec.Events().size(), 1u);
}

TEST(CurlHttpClient, DetachingOneObserverLeavesTheOther) {
    HttpServer server([](const HttpRequest&) { return HttpReply::Text("hello"); });
    Client client;
    Recorder second;
    client.http.AttachHttpEventObserver(&second);
    EXPECT_EQ(client.http.AttachHttpEventObserver(&second), 0);
    EXPECT_EQ(client.http.DetachHttpEventObserver(&client.rec), 1);
    EXPECT_EQ(client.http.DetachHttpEventObserver(&client.rec), 0);
    ASSERT_TRUE(client.Get(server.Url("/")));
    ASSERT_TRUE(second.WaitEnds());
    EXPECT_EQ(second.Body(), "hello");
    EXPECT_TRUE(client.rec.Events().empty());
}

TEST(CurlHttpClient, CachedAddressIsTriedFirstThenTheHostName) {
    HttpServer server([](const HttpRequest&) { return HttpReply::Text("via cache"); });
    _tavmo_vi::CVDNSCache* cache = _tavmo_vi::CVDNSCache::Instance();
    ASSERT_NE(cache, nullptr);
    vn::CVHttpClient::SetClientToIpExChange(1);
    struct Case {
        const char* host;
        const char* cached;
        size_t accepts;
    };
    // An unresolvable name reaches the server only through the cache; a
    // cached address where nothing listens falls back to the host name.
    const Case cases[] = {{"curl-only-cached.invalid", "127.0.0.1", 1}, {"localhost", "::1", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        CVArray<CVString> v4;
        v4.Add(CVString(c.cached));
        ASSERT_EQ(cache->SetHostToIP(CVString(c.host), &v4, nullptr, 0), 1);
        size_t before = server.RequestCount();
        Client client;
        ASSERT_TRUE(client.Get(std::string("http://") + c.host + ":" + std::to_string(server.port()) + "/x"));
        ASSERT_TRUE(client.rec.WaitEnds());
        EXPECT_EQ(client.rec.End().code, 1003u);
        EXPECT_EQ(client.rec.Body(), "via cache");
        ASSERT_EQ(server.RequestCount(), before + c.accepts);
        EXPECT_EQ(server.requests().back().Header("Host"), std::string(c.host) + ":" + std::to_string(server.port()));
        EXPECT_EQ(client.rec.Events().size(), 2u);
    }
    vn::CVHttpClient::SetClientToIpExChange(0);
}

}  // namespace

namespace {

TEST(CurlHttpClient, RedirectsAreFollowedWithinLimits) {
    HttpServer server([](const HttpRequest& r) {
        HttpReply reply;
        reply.status = 302;
        if (r.path == "/from") {
            reply.headers = "Location: /to\r\n";
        } else if (r.path == "/to") {
            return HttpReply::Text("landed");
        } else {
            reply.headers = "Location: /loop\r\n";  // forever
        }
        return reply;
    });
    Client followed;
    ASSERT_TRUE(followed.Get(server.Url("/from")));
    ASSERT_TRUE(followed.rec.WaitEnds());
    EXPECT_EQ(followed.rec.End().code, 1003u);
    EXPECT_EQ(followed.rec.Body(), "landed");

    Client looping;
    ASSERT_TRUE(looping.Get(server.Url("/loop")));
    ASSERT_TRUE(looping.rec.WaitEnds());
    EXPECT_EQ(looping.rec.End().code, 1004u);
    EXPECT_LE(server.RequestCount(), 2u + 11u);
}

TEST(CurlHttpClient, RequestsWorkAfterTheDnsCacheIsReplaced) {
    HttpServer server([](const HttpRequest&) { return HttpReply::Text("again"); });
    Client client;
    client.http.SetRequestType(200);
    for (unsigned int id : {1u, 2u}) {
        SCOPED_TRACE(id);
        client.rec.Clear();
        ASSERT_TRUE(client.Get("http://localhost:" + std::to_string(server.port()) + "/", id));
        ASSERT_TRUE(client.rec.WaitEnds());
        EXPECT_EQ(client.rec.End().code, 1003u);
        EXPECT_EQ(client.rec.Body(), "again");
        client.http.ResetDNSCache();
    }
}

// A gzip reply is held until it ends; its last event reaches observers
// without the data lock, so an observer may wait for a thread reading the client.
TEST(CurlHttpClient, TheEndingEventComesWithoutTheDataLockHeld) {
    const std::string body = Pattern(50000);
    HttpServer server([&](const HttpRequest&) {
        HttpReply reply = HttpReply::Text(Gzip(body));
        reply.headers = "Content-Encoding: gzip\r\n";
        return reply;
    });
    struct ReadsOnAnotherThread : vn::CVHttpEventObserver {
        vn::CVHttpClient* client = nullptr;
        std::atomic<int> ends{0}, blocked{0};
        int Update(void*, unsigned int event, void*, unsigned int, _tavmo_vi::vi_map::tag_MessageExtParam&) override {
            if (event != 1003) return 0;
            std::atomic<bool> done{false};
            std::thread reader([&] {
                unsigned char b[8];
                client->ReadData(b, 8);
                done.store(true);
            });
            if (!vitest::WaitFor([&] { return done.load(); }, 10000)) ++blocked;
            reader.join();
            ++ends;
            return 0;
        }
    };
    Client client;
    ReadsOnAnotherThread reads;
    reads.client = &client.http;
    client.http.AttachHttpEventObserver(&reads);
    client.http.SetUseGzip(1);
    ASSERT_TRUE(client.Get(server.Url("/zipped")));
    ASSERT_TRUE(client.rec.WaitEnds(1, 30000));
    ASSERT_TRUE(vitest::WaitFor([&] { return reads.ends.load() > 0; }, 30000));
    EXPECT_EQ(client.rec.End().bytes, body);
    EXPECT_EQ(reads.ends.load(), 1);
    EXPECT_EQ(reads.blocked.load(), 0) << "a reader waited for the lock held over the event";
    client.http.DetachHttpEventObserver(&reads);
}

}  // namespace
