// The online store fetching 100 tilegen tiles from the local data service,
// from Request until every unit is stored and 65289 is posted, beside a bare
// libcurl transfer of the same URL into memory from the same service.
// Counters: the reply's bytes and the resident memory grown over the run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/base/common/VBaseServices.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/dataengine/common/ZVMDID.h"
#include "app/map/basemap/dataengine/query/ZVMDDataTMP.h"
#include "app/map/basemap/vmap/comserver/VComServer.h"
#include "support/vitest/data_service.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VStartupDefaults.h"

namespace {

using namespace _tavmo_framework;
using _tavmo_vi::vi_map::CVHttpClient;
using _tavmo_vi::vi_map::CVMsg;

constexpr const char* kKey = "bench-key";

long ResidentBytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * sysconf(_SC_PAGESIZE);
}

// 100 tiles of level 18 (10 x 10) with their units, and the service over them.
struct Fixture {
    Fixture() {
        dir = std::filesystem::temp_directory_path() / ("bench_online_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir + "/store");
        const std::string cmd = "python3 '" + std::string(VI_SOURCE_TREE) +
                                "/tests/app/map/basemap/dataengine/query/make_units.py' '" + dir +
                                "' --level 18 --rect 0,5000,5000,0 > /dev/null";
        ok = std::system(cmd.c_str()) == 0;
        _tavmo_vi::CVRect rect(0, 5000, 5000, 0);
        _tavmo_vi::CVArray<CZVDBID> found;
        CZVMDID_Query(18, &rect, found, 0, 0, 0, nullptr, 0, 0);
        for (int i = 0; i < found.GetSize() && i < 100; ++i) ids.push_back(found[i]);
        ok = ok && ids.size() == 100;
        service = std::make_unique<vitest::DataService>(dir, std::vector<std::string>{"--key", kKey}, VI_SOURCE_TREE);
        ok = ok && service->Port() > 0;
        _tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY, kKey);
        g_FormatVersion.store(4000);
        const CVString host(service->Host().c_str());
        CZVDBServiceHosts::Set(kVectorServiceHost, host);
        CZVDBServiceHosts::Set(kNewDomainHost, host);
        CVComServer::InitComServer();
        CVHttpClient::StartSocketProc();
        CVHttpClient::ReqRunningEnable();
        CVMsg::GlobalInit();
        version.Init(CVString((dir + "/").c_str()), CVString("/tmp/"));
        // The URL the store sends for the 100 ids, front of the pending list first.
        CVString rids, versions;
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
            CVString rid;
            it->GetMapRID(rid);
            if (!rids.IsEmpty()) {
                rids += ",";
                versions += ",";
            }
            rids += rid;
            versions += "0";
        }
        CZVDBUrl builder;
        CVString u;
        ok = ok && builder.GetMapBlockUnit(u, rids, versions, 0);
        for (int i = 0; i < u.GetLength(); ++i) url += static_cast<char>(u[i]);
    }
    ~Fixture() {
        service.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir, url;
    bool ok = false;
    std::vector<CZVDBID> ids;
    std::unique_ptr<vitest::DataService> service;
    CZVDCVersion& version = *new CZVDCVersion;  // outlives the engine's last use
};

// Destroyed at exit: the service process stops and the folder goes.
Fixture& F() {
    static Fixture f;
    return f;
}

// Wakes the benchmark on every 65289 (11, 1).
class Stored : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    ~Stored() override { CVMsg::DetachAllMsgsObserver(this); }
    int Update(void*, unsigned int id, unsigned int a1, int) override {
        if (id == CZVMDDataTMP::kMsgData && a1 == CZVMDDataTMP::kMsgDataStored) {
            std::lock_guard<std::mutex> lk(mu);
            ++posts;
            cv.notify_all();
        }
        return 0;
    }
    // Waits for a post after `seen`; false after 30 s.
    bool WaitPast(int& seen) {
        std::unique_lock<std::mutex> lk(mu);
        const bool got = cv.wait_for(lk, std::chrono::seconds(30), [&] { return posts > seen; });
        seen = posts;
        return got;
    }
    std::mutex mu;
    std::condition_variable cv;
    int posts = 0;
};

size_t Append(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

size_t ReplyBytes() {
    static size_t bytes = [] {
        std::string body;
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, F().url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        return body.size();
    }();
    return bytes;
}

void BM_Online100Tiles_Ours(benchmark::State& state) {
    if (!F().ok) return state.SkipWithError("no data service");
    Stored stored;
    CVMsg::AttachMsgObserver(CZVMDDataTMP::kMsgData, &stored);
    CZVDBBuffer buffer;
    CZVMDDataTMP store;
    store.SetOnline(1);
    if (!store.Init(CVString((F().dir + "/store/").c_str()), CVString(), &F().version, &buffer, 10, 2000, 64 << 20))
        return state.SkipWithError("store not ready");
    std::vector<CZVDBID> ids = F().ids;
    std::vector<CZVDBID*> p;
    for (CZVDBID& id : ids) p.push_back(&id);
    const long before = ResidentBytes();
    int seen = 0;
    for (auto _ : state) {
        auto ctx = std::make_shared<CZVDBReqContext>();
        store.Request(ctx, p.data(), static_cast<int>(p.size()));
        // The reply's last entry is ids[0]: stored last.
        do {
            if (!stored.WaitPast(seen)) return state.SkipWithError("units not stored");
        } while (!store.IsExisted(&ids[0]));
        state.PauseTiming();
        // Stored anew next time.
        int zero = 0;
        store.OnCommand(CZVMDDataTMP::kCmdClean, &zero, nullptr);
        state.ResumeTiming();
    }
    state.counters["reply_bytes"] = static_cast<double>(ReplyBytes());
    state.counters["rss_growth_bytes"] = static_cast<double>(ResidentBytes() - before);
    CVMsg::DetachAllMsgsObserver(&stored);
}

void BM_Online100Tiles_Peer(benchmark::State& state) {
    if (!F().ok) return state.SkipWithError("no data service");
    CURL* easy = curl_easy_init();
    for (auto _ : state) {
        std::string body;
        curl_easy_setopt(easy, CURLOPT_URL, F().url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        if (curl_easy_perform(easy) != CURLE_OK || body.size() < 4) state.SkipWithError("transfer failed");
    }
    curl_easy_cleanup(easy);
    state.counters["reply_bytes"] = static_cast<double>(ReplyBytes());
}

BENCHMARK(BM_Online100Tiles_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Online100Tiles_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
