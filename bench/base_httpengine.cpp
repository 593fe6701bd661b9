// The HTTP engine collecting a 10 MB reply sent in 2 KB pieces beside
// libcurl writing the same reply from the same loopback server into a
// std::string (each also reporting its peak resident growth as a multiple
// of the body, "peak_x_body"); and monitor begin/end pairs from 8 threads beside a
// mutex-guarded std::unordered_map update of the same records (also from
// one thread: the cost of a pair without contention).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "app/base/httpengine/VHttpEngine.h"
#include "app/base/monitor/VMonitorEngine.h"
#include "app/comserver/VComServer.h"
#include "support/vitest/held_http_server.h"

using namespace _tavmo_framework;

namespace {

constexpr size_t kBody = 10u << 20;
constexpr size_t kPiece = 2048;

vitest::held::HttpServer& Server() {
    static auto body = std::make_shared<std::string>(kBody, 'b');
    static vitest::held::HttpServer* server = new vitest::held::HttpServer([](const vitest::held::HttpRequest&) {
        vitest::held::HttpReply r;
        r.body = body;
        r.chunks = static_cast<int>(kBody / kPiece);
        return r;
    });
    return *server;
}

class Waiter : public Delegate {
public:
    int Update(unsigned int code, CHttpReqProtocol& record, int) override {
        if (code == 1062 || code == 1064) return 0;
        char* data = nullptr;
        int len = 0;
        record.GetReqResult(data, len);
        std::lock_guard<std::mutex> lk(mu_);
        bytes_ = code == 1063 ? static_cast<size_t>(len) : 0;
        done_ = true;
        cv_.notify_all();
        return 0;
    }
    size_t Wait() {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait(lk, [&] { return done_; });
        done_ = false;
        return bytes_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    size_t bytes_ = 0;
    bool done_ = false;
};

// Peak resident growth of one transfer: the kernel's peak mark is reset to
// the current resident size first (clear_refs 5), then read after.
class PeakGrowth {
public:
    PeakGrowth() {
        // A fixed threshold keeps every large block in its own mapping, given
        // back when freed: each run starts from the same resident size.
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    }
    void Start() {
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        base_ = StatusKb("VmRSS:");
    }
    // Bytes the peak rose above the resident size at Start.
    double Stop() const {
        const long peak = StatusKb("VmHWM:");
        return peak > base_ ? double(peak - base_) * 1024.0 : 0.0;
    }

private:
    static long StatusKb(const char* field) {
        long kb = -1;
        if (FILE* f = std::fopen("/proc/self/status", "r")) {
            char line[256];
            const size_t n = std::strlen(field);
            while (std::fgets(line, sizeof line, f)) {
                if (std::strncmp(line, field, n) == 0) {
                    kb = std::atol(line + n);
                    break;
                }
            }
            std::fclose(f);
        }
        return kb;
    }
    long base_ = 0;
};

// Largest peak growth over the runs, as a multiple of the body.
void Measured(benchmark::State& state, double most) { state.counters["peak_x_body"] = most / double(kBody); }

void BM_Reply10MB_Ours(benchmark::State& state) {
    CVComServer::InitComServer();
    _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
    _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
    void* out = nullptr;
    if (IVHttpEngineFactory::CreateInstance(CVString(kHttpEngineInterfaceId), &out) != 0) {
        state.SkipWithError("no engine");
        return;
    }
    auto* engine = static_cast<IVHttpEngineInterface*>(out);
    Waiter waiter;
    engine->SetHttpCallback(&waiter);
    CHttpReqProtocol r;
    r.m_strUrl = CVString(Server().Url("/big").c_str());
    r.m_nReqType = 2;  // one socket, streamed pieces
    r.m_bUseGzip = 0;
    PeakGrowth peak;
    double most = 0;
    for (auto _ : state) {
        state.PauseTiming();
        peak.Start();
        state.ResumeTiming();
        int id = 0;
        if (!engine->Request(r, id) || waiter.Wait() != kBody) state.SkipWithError("short body");
        state.PauseTiming();
        most = std::max(most, peak.Stop());
        state.ResumeTiming();
    }
    Measured(state, most);
    engine->Release();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBody));
}

size_t Append(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

void BM_Reply10MB_Peer(benchmark::State& state) {
    std::string url = Server().Url("/big");
    CURL* easy = curl_easy_init();
    PeakGrowth peak;
    double most = 0;
    for (auto _ : state) {
        state.PauseTiming();
        peak.Start();
        state.ResumeTiming();
        std::string body;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        if (curl_easy_perform(easy) != CURLE_OK || body.size() != kBody) state.SkipWithError("transfer failed");
        state.PauseTiming();
        most = std::max(most, peak.Stop());
        state.ResumeTiming();
    }
    Measured(state, most);
    curl_easy_cleanup(easy);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBody));
}

BENCHMARK(BM_Reply10MB_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reply10MB_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

class NullLog : public IVLogInterface {
public:
    int AddLog(_ELogType, _ELogLevel, long long, const CVString&, const CVString&, const CVBundle*, int) override {
        return 1;
    }
};

IVMonitorInterface* Monitor() {
    static NullLog log;
    static IVMonitorInterface* monitor = [] {
        CVComServer::InitComServer();
        void* out = nullptr;
        IVMonitorFactory::CreateInstance(CVString(kMonitorInterfaceId), &out);
        auto* m = static_cast<IVMonitorInterface*>(out);
        if (m) m->Init(static_cast<IVLogInterface*>(&log));
        return m;
    }();
    return monitor;
}

void BM_MonitorPairs_Ours(benchmark::State& state) {
    if (!Monitor()) {
        state.SkipWithError("no monitor");
        return;
    }
    const unsigned long run = static_cast<unsigned long>(state.thread_index());
    long long t = 0;
    for (auto _ : state) {
        _tavmo_vi::__LogMonitorBegin(_tavmo_vi::LOG_MONITOR_OFFLINE, _tavmo_vi::MONITOR_TYPE_SPAN, t, 1, run);
        _tavmo_vi::__LogMonitorEnd(_tavmo_vi::LOG_MONITOR_OFFLINE, _tavmo_vi::MONITOR_TYPE_SPAN, t + 5, 4, run, 1ul,
                                   0ul, 131ul);
        ++t;
    }
    state.SetItemsProcessed(state.iterations());
}

struct PeerRecord {
    long long start = 0;
    unsigned long values[8] = {};
    int open = 0;
};
std::mutex g_peerLock;
std::unordered_map<unsigned short, PeerRecord> g_peer;

void BM_MonitorPairs_Peer(benchmark::State& state) {
    const unsigned long run = static_cast<unsigned long>(state.thread_index());
    long long t = 0;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lk(g_peerLock);
            PeerRecord& r = g_peer[220 << 3];
            r = PeerRecord();
            r.values[0] = run;
            r.start = t;
            r.open = 1;
        }
        long long tm = 0;
        {
            std::lock_guard<std::mutex> lk(g_peerLock);
            PeerRecord& r = g_peer[220 << 3];
            if (r.open && r.values[0] == run) {
                r.open = 0;
                tm = t + 5 - r.start;
            }
        }
        benchmark::DoNotOptimize(tm);
        ++t;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MonitorPairs_Ours)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_MonitorPairs_Peer)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
