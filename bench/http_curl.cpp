// The curl client beside a bare libcurl transfer of the same 100 MB reply
// from the same loopback server; and the cost of adding one request to the
// flow-statistics tally as the tally grows.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <unistd.h>

#include "support/vitest/held_http_server.h"
#include "vi/com/http/VCurlHttpClient.h"
#include "vi/com/http/VHttpFlowStatics.h"

namespace {

namespace vn = _tavmo_vi::vi_navi;
constexpr size_t kBody = 100u << 20;

vitest::held::HttpServer& Server() {
    static auto body = std::make_shared<std::string>(kBody, 'b');
    static vitest::held::HttpServer* server = new vitest::held::HttpServer([](const vitest::held::HttpRequest&) {
        vitest::held::HttpReply r;
        r.body = body;
        return r;
    });
    return *server;
}

// Counts body bytes until the request ends.
class Counter : public vn::CVHttpEventObserver {
public:
    int Update(void*, unsigned int event, void*, unsigned int len, _tavmo_vi::vi_map::tag_MessageExtParam&) override {
        std::lock_guard<std::mutex> lk(mu_);
        if (event == 1002) {
            bytes_ += len;
        } else {
            ended_ = event;
            cv_.notify_all();
        }
        return 0;
    }
    size_t Wait() {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait(lk, [&] { return ended_ != 0; });
        size_t n = bytes_;
        bytes_ = 0;
        ended_ = 0;
        return n;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    size_t bytes_ = 0;
    unsigned int ended_ = 0;
};

void BM_Get100MB_Ours(benchmark::State& state) {
    CVString url(Server().Url("/big").c_str());
    vn::CVHttpClient client;
    Counter counter;
    client.Init(1, 1);
    client.AttachHttpEventObserver(&counter);
    for (auto _ : state) {
        client.RequestGet(url, 1);
        if (counter.Wait() != kBody) state.SkipWithError("short body");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBody));
}

size_t CountBytes(char*, size_t size, size_t n, void* total) {
    *static_cast<size_t*>(total) += size * n;
    return size * n;
}

void BM_Get100MB_Peer(benchmark::State& state) {
    std::string url = Server().Url("/big");
    CURL* easy = curl_easy_init();
    for (auto _ : state) {
        size_t total = 0;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CountBytes);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &total);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        if (curl_easy_perform(easy) != CURLE_OK || total != kBody) state.SkipWithError("transfer failed");
    }
    curl_easy_cleanup(easy);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBody));
}

BENCHMARK(BM_Get100MB_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Get100MB_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

// One request added to a tally of state.range(0) entries (read, merge, write).
void BM_FlowRecord(benchmark::State& state) {
    std::string dir = std::filesystem::temp_directory_path() / ("bench_flow_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    vn::CVHttpFlowStatics::SetStorageDir(CVString(dir.c_str()));
    vn::CVHttpFlowStatics* stats = vn::CVHttpFlowStatics::GetIntance();
    CVArray<vn::_Request_DataSize_t> table;
    for (int64_t i = 0; i < state.range(0); ++i) {
        vn::_Request_DataSize_t e;
        e.time = 1700000000;
        e.key = CVString(("https://h.example/api/v1/item" + std::to_string(i) + "?q=1").c_str());
        e.total = 10;
        e.body = 8;
        table.Add(e);
    }
    stats->WriteNetWorkStaticsDataItem(table);
    vn::_Request_DataSize_t rec = table[static_cast<int>(state.range(0) / 2)];
    for (auto _ : state) {
        if (!stats->RecordNetWorkStaticData(rec)) state.SkipWithError("not written");
    }
    state.SetItemsProcessed(state.iterations());
    stats->ClearOldRecordData();
    stats->Release();
    vn::CVHttpFlowStatics::SetStorageDir(CVString());
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_FlowRecord)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
