// GETs from one in-process loopback server serving from memory, through the
// map-side client and through libcurl's easy interface, in the same run:
// 100 MB with Content-Length (plain and TLS, one socket), the same as a
// three-socket ranged GET, and gzip replies of 1 and 10 MB (decoded), the
// 1 MB one also over a kept-alive connection.
// Counters: peak_rss_growth_MiB is the growth of the process's peak resident
// set during the benchmark's GETs (the peak is reset before them).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>
#include <fstream>

#include "support/vitest/http_server.h"
#include "support/vitest/proc_status.h"
#include "vi/com/http/VHttpClient.h"

using _tavmo_vi::CVString;
using _tavmo_vi::vi_map::CVHttpClient;
using _tavmo_vi::vi_map::CVHttpEventObserver;
using _tavmo_vi::vi_map::tag_MessageExtParam;

namespace {

constexpr size_t kBig = 100u * 1000 * 1000;

struct Fixture {
    vitest::TestPki pki;
    std::shared_ptr<const std::string> big = std::make_shared<const std::string>(vitest::PatternBytes(kBig, 11));
    std::string text1, text10, gz1, gz10;
    vitest::HttpServer plain;
    vitest::HttpServer tls{&pki.Localhost()};

    Fixture() {
        std::string line;
        for (int i = 0; text10.size() < 10u * 1000 * 1000; ++i)
            text10 += "record " + std::to_string(i) + " value " + std::to_string(i * 7919 % 100003) + "\n";
        text1 = text10.substr(0, 1000 * 1000);
        gz1 = vitest::GzipOf(text1);
        gz10 = vitest::GzipOf(text10);
        for (vitest::HttpServer* s : {&plain, &tls}) {
            s->Route("/big", [this](const vitest::HttpRequest& q) { return vitest::RangeReply(q, big); });
            s->Route("/gz1", [this](const vitest::HttpRequest&) {
                return vitest::MakeReply(200, gz1, "Content-Encoding: gzip\r\n");
            });
            s->Route("/gz10", [this](const vitest::HttpRequest&) {
                return vitest::MakeReply(200, gz10, "Content-Encoding: gzip\r\n");
            });
        }
        CVHttpClient::SetCAFile(pki.CaFile().c_str());
        CVHttpClient::StartSocketProc();
        CVHttpClient::ReqRunningEnable();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

using vitest::ReadStatusKb;
using vitest::ResetPeak;

class Sink : public CVHttpEventObserver {
public:
    int Update(void*, unsigned int event, void* data, unsigned int len, const tag_MessageExtParam&) override {
        if (event == 1002) bytes_ += len;
        if (event == 1003 && data) bytes_ += len;  // a decoded body
        if (_tavmo_vi::vi_map::IsHttpEventTerminal(event)) {
            std::lock_guard<std::mutex> lk(mu_);
            last_ = event;
            done_ = true;
            cv_.notify_all();
        }
        return 0;
    }
    // Waits for the end of the request; its code.
    unsigned Wait() {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait(lk, [&] { return done_; });
        done_ = false;
        return last_;
    }
    size_t bytes_ = 0;

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    unsigned last_ = 0;
};

void RunOurs(benchmark::State& state, const std::string& url, int sockets, int gzip, int keepAlive = 0) {
    CVHttpClient client;
    client.Init(sockets, 204800);
    client.SetUseGzip(gzip);
    client.SetKeepAlive(keepAlive);
    Sink sink;
    client.AttachHttpEventObserver(&sink);
    CVString u(url.c_str());
    long base = ResetPeak();
    size_t total = 0;
    for (auto _ : state) {
        sink.bytes_ = 0;
        client.RequestGet(u, 1, 1, 1);
        if (sink.Wait() != 1003) state.SkipWithError("request failed");
        total += sink.bytes_;
    }
    state.counters["peak_rss_growth_MiB"] = (ReadStatusKb("VmHWM:") - base) / 1024.0;
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

size_t Discard(char*, size_t size, size_t n, void* user) {
    *static_cast<size_t*>(user) += size * n;
    return size * n;
}

void RunCurl(benchmark::State& state, const std::string& url, bool gzip) {
    CURL* h = curl_easy_init();
    size_t got = 0;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &got);
    curl_easy_setopt(h, CURLOPT_CAINFO, F().pki.CaFile().c_str());
    if (gzip) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    long base = ResetPeak();
    size_t total = 0;
    for (auto _ : state) {
        got = 0;
        if (curl_easy_perform(h) != CURLE_OK) state.SkipWithError("curl failed");
        total += got;
    }
    curl_easy_cleanup(h);
    state.counters["peak_rss_growth_MiB"] = (ReadStatusKb("VmHWM:") - base) / 1024.0;
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

void BM_HttpGet100M_Ours(benchmark::State& s) { RunOurs(s, F().plain.Url("/big"), 1, 0); }
void BM_HttpGet100M_Peer(benchmark::State& s) { RunCurl(s, F().plain.Url("/big"), false); }
void BM_HttpsGet100M_Ours(benchmark::State& s) { RunOurs(s, F().tls.Url("/big", "localhost"), 1, 0); }
void BM_HttpsGet100M_Peer(benchmark::State& s) { RunCurl(s, F().tls.Url("/big", "localhost"), false); }
// The peer of the ranged GET is curl's single plain GET of the same bytes;
// the three sockets keep their connections alive between chunks.
void BM_HttpRangedGet100M_Ours(benchmark::State& s) { RunOurs(s, F().plain.Url("/big"), 3, 0, 1); }
void BM_HttpRangedGet100M_Peer(benchmark::State& s) { RunCurl(s, F().plain.Url("/big"), false); }
void BM_HttpGzipGet_Ours(benchmark::State& s) {
    RunOurs(s, F().plain.Url(s.range(0) == 1 ? "/gz1" : "/gz10"), 1, 1);
}
void BM_HttpGzipGet_Peer(benchmark::State& s) { RunCurl(s, F().plain.Url(s.range(0) == 1 ? "/gz1" : "/gz10"), true); }
// The same 1 MB reply with our connection kept alive between requests, as
// curl keeps its own: the difference to the row above is the new connection.
void BM_HttpGzipGetKeepAlive_Ours(benchmark::State& s) { RunOurs(s, F().plain.Url("/gz1"), 1, 1, 1); }
void BM_HttpGzipGetKeepAlive_Peer(benchmark::State& s) { RunCurl(s, F().plain.Url("/gz1"), true); }

BENCHMARK(BM_HttpGet100M_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttpGet100M_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttpsGet100M_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttpsGet100M_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttpRangedGet100M_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttpRangedGet100M_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttpGzipGet_Ours)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttpGzipGet_Peer)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttpGzipGetKeepAlive_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttpGzipGetKeepAlive_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
