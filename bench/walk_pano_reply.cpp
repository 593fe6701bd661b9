// A framed 3 MiB panorama image from one in-process loopback server: through
// the image factory (request, collect, check the digest, decode, keep the
// image) and through libcurl's easy interface fetching the same reply into
// memory, in the same run. The image's reply must pass its MD5 check, which
// alone costs more than the loopback fetch: the third row is libcurl's fetch
// plus that check of the payload, the least work a client can do here.
// Counters: peak_live_MiB is the largest growth of the live CVMem bytes over
// the steady state (the last image held) while requests run, sampled, and -1
// where the build keeps no live table; peak_rss_growth_MiB the growth of the
// process's peak resident set over the same stretch; image_MiB the image.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/map/protocol/reply_frame.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "app/walk/guidance/util/walk_service_hosts.h"
#include "app/walk/panodata/walk_panorama_data_storeroom.h"
#include "support/vitest/http_server.h"
#include "support/vitest/pano_frame.h"
#include "support/vitest/proc_status.h"
#include "support/walkroute/route_builder.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VStartupDefaults.h"

using namespace walk_navi;

namespace {

constexpr size_t kImage = 3u << 20;

struct Fixture {
    std::string image;
    std::string reply;
    vitest::HttpServer server;
    walkroute::RouteBuilder builder{7.42, 43.73};
    CRoute* route = nullptr;

    Fixture() {
        image = "\xff\xd8\xff";
        image += vitest::PatternBytes(kImage - 3, 5);
        reply = vitest::FramedPanoImage(image);
        // The newer client service (the client's default domain) and its path.
        server.Route("/client/phpui2/", [this](const vitest::HttpRequest&) { return vitest::MakeReply(200, reply); });
        CWalkServiceHosts::SetHost(CWalkServiceHosts::kNewer, server.Url("").c_str());
        _tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_URL_SIGN_KEY, "bench-key");
        builder.AddLeg();
        builder.AddStep();
        builder.AddLink({{0, 0}, {0, 200}});
        route = builder.Finish();
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

using vitest::ReadStatusKb;
using vitest::ResetPeak;

struct Done {
    std::mutex mu;
    std::condition_variable cv;
    int status = -1;
    static void CallBack(void* user, const _NE_RoutePanoData_Result_t& r) {
        Done* d = static_cast<Done*>(user);
        std::lock_guard<std::mutex> lk(d->mu);
        d->status = r.status;
        d->cv.notify_all();
    }
    int Wait() {
        std::unique_lock<std::mutex> lk(mu);
        cv.wait(lk, [&] { return status >= 0; });
        int s = status;
        status = -1;
        return s;
    }
};

void BM_PanoImage_Ours(benchmark::State& state) {
    Fixture& f = F();
    CPDConfig config;
    Done done;
    config.callback = &Done::CallBack;
    config.user = &done;
    CPanoramaImageDataFactory factory;
    factory.Init(&config);
    factory.SetRouteResult(f.route);
    unsigned key = 1000;
    if (factory.RequestPanoImageData(key++, 0, 0, 60, 512, 256, 80) != 1 || done.Wait() != 0) {
        state.SkipWithError("image request failed");
        return;
    }
    std::atomic<bool> sampling{true};
    const long long base = _tavmo_vi::CVMem::LiveBytes();
    const long rssBase = ResetPeak();
    std::atomic<long long> peak{0};
    std::thread sampler([&] {
        while (base >= 0 && sampling.load()) {  // only where the build keeps the live table
            const long long now = _tavmo_vi::CVMem::LiveBytes() - base;
            if (now > peak.load()) peak.store(now);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    size_t total = 0;
    for (auto _ : state) {
        // A new key each time: the held image is replaced.
        if (factory.RequestPanoImageData(key++ % 150, 0, 0, 60, 512, 256, 80) != 1 || done.Wait() != 0) {
            state.SkipWithError("image request failed");
            break;
        }
        total += f.reply.size();
    }
    sampling.store(false);
    sampler.join();
    factory.Uninit();
    state.counters["peak_live_MiB"] = base < 0 ? -1.0 : static_cast<double>(peak.load()) / (1 << 20);
    state.counters["peak_rss_growth_MiB"] = (ReadStatusKb("VmHWM:") - rssBase) / 1024.0;
    state.counters["image_MiB"] = static_cast<double>(kImage) / (1 << 20);
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

size_t Collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// An easy handle fetching the image's reply into got.
CURL* OpenCurl(Fixture& f, std::string& got) {
    CURL* h = curl_easy_init();
    const std::string url = f.server.Url("/client/phpui2/?qt=walkpano");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &got);
    return h;
}

void BM_PanoImage_Peer(benchmark::State& state) {
    Fixture& f = F();
    std::string got;
    CURL* h = OpenCurl(f, got);
    size_t total = 0;
    const long rssBase = ResetPeak();
    for (auto _ : state) {
        got.clear();
        got.shrink_to_fit();
        if (curl_easy_perform(h) != CURLE_OK || got.size() != f.reply.size()) {
            state.SkipWithError("curl failed");
            break;
        }
        total += got.size();
    }
    curl_easy_cleanup(h);
    state.counters["peak_rss_growth_MiB"] = (ReadStatusKb("VmHWM:") - rssBase) / 1024.0;
    state.counters["image_MiB"] = static_cast<double>(kImage) / (1 << 20);
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

// libcurl's fetch and the payload's digest check, with the digest function
// the reply parser uses.
void BM_PanoImageChecked_Peer(benchmark::State& state) {
    Fixture& f = F();
    std::string got;
    CURL* h = OpenCurl(f, got);
    size_t total = 0;
    for (auto _ : state) {
        got.clear();
        got.shrink_to_fit();
        _tavmo_vi::ReplyFrameView view;
        if (curl_easy_perform(h) != CURLE_OK ||
            !_tavmo_vi::ReadReplyFrame(got.data(), static_cast<int>(got.size()), view) ||
            !_tavmo_vi::ReplyDigestMatches(view)) {
            state.SkipWithError("fetch or check failed");
            break;
        }
        total += got.size();
    }
    curl_easy_cleanup(h);
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

// The image factory against the checked fetch: the same row name pairs them.
void BM_PanoImageChecked_Ours(benchmark::State& state) { BM_PanoImage_Ours(state); }

BENCHMARK(BM_PanoImage_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PanoImage_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PanoImageChecked_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PanoImageChecked_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
