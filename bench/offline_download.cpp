// A 50 MB city package from the local data service: the offline download
// client (pooled client, ranged request, streamed into "_seg" and finished
// into "_svc") beside libcurl fetching the same URL into a file. Counters:
// the peak resident growth of a download (KiB) and the progress messages
// (65289/8) one download posts at intervals 0 and 500 ms.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/offline/ZVMDOfflineNet.h"
#include "app/comserver/VComServer.h"
#include "support/vitest/data_service.h"
#include "support/vitest/proc_status.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/storage/temp_dir.h"

using namespace _tavmo_framework;
using _tavmo_vi::vi_map::CVHttpClient;
using _tavmo_vi::vi_map::CVMsg;

namespace {

constexpr int kPackage = 50 * 1000 * 1000;
constexpr int kCity = 131;

class Eights : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    int Update(void*, unsigned int id, unsigned int code, int) override {
        if (id == CZVMDOfflineNet::kMsgData && code == 8) count.fetch_add(1);
        return 0;
    }
    std::atomic<int> count{0};
};

// The service, the data root and the configuration, made once.
struct World {
    World() {
        root = temp.path() + "/";
        for (const char* d : {"service/", "cfg/", "style/", "idr/", "vmp/", "vmp/h/", "tmp/"})
            mkdir((root + d).c_str(), 0755);
        std::mt19937 rng(7);
        std::string body(kPackage, '\0');
        for (char& c : body) c = static_cast<char>(rng() & 0xFF);
        WriteFileBytes(root + "service/" + std::to_string(kCity) + ".dat", body);
        const char* src = std::getenv("VI_SOURCE_DIR");
        std::string script = std::string(src ? src : ".") + "/tools/dataservice/dataservice.py";
        vitest::StartServiceChild({"python3", script, "--packages", root + "service/", "--log", "/dev/null"}, "",
                                  pid, port);
        host = "http://127.0.0.1:" + std::to_string(port);
        CVComServer::InitComServer();
        CVHttpClient::StartSocketProc();
        CVHttpClient::ReqRunningEnable();
        CVMsg::GlobalInit();
        CVMsg::AttachAllMsgsObserver(&eights);
        CZVDBServiceHosts::Set(kOfflinePackageHost, CVString(host.c_str()));
        CVString c((root + "cfg/").c_str()), s((root + "style/").c_str()), i((root + "idr/").c_str()),
            v((root + "vmp/h/").c_str()), t((root + "tmp/").c_str());
        cfg.Init(c, s, i, v, t);
        CZVDCUserdatRecord r;
        r.local.cityId = kCity;
        r.local.packageName = CVString("bj");
        r.local.currentVersion = 5;
        r.server.version = 5;
        r.local.size = kPackage;
        r.local.patchSize = kPackage;
        r.local.state = 2;
        CVMutexLock lk(cfg.m_userdat.mutex);
        cfg.m_userdat.Add(r);
    }
    ~World() { vitest::StopServiceChild(pid); }

    std::string Url() const {
        return host + "/" + std::to_string(kCity) + ".dat.5-5?qt=vCity&c=131&v=5&serv=5&fv=4000&dt=0";
    }

    ::TempDir temp;
    std::string root, host;
    pid_t pid = -1;
    int port = 0;
    CZVDEDataCfg cfg;
    Eights eights;
};

World& TheWorld() {
    static World* w = new World();
    return *w;
}

int State(World& w) {
    CVMutexLock lk(w.cfg.m_userdat.mutex);
    CZVDCUserdatRecord* r = w.cfg.m_userdat.GetAt(CVString("bj"));
    return r ? r->local.state : -1;
}

// One download through the client; false when it did not finish.
bool Download(World& w, CZVMDOfflineNet& net) {
    std::remove((w.root + "vmp/bj.dat_svc").c_str());
    std::remove((w.root + "vmp/bj.dat_seg").c_str());
    CZVDCUserdatRecord copy;
    {
        CVMutexLock lk(w.cfg.m_userdat.mutex);
        CZVDCUserdatRecord* r = w.cfg.m_userdat.GetAt(CVString("bj"));
        r->local.state = 2;
        r->local.currentSize = 0;
        r->local.ratio = 0;
        copy = *r;
    }
    net.AddMisson(&copy, 0);
    net.Request();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (State(w) != 10 && State(w) != 6 && State(w) != 7) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return State(w) == 10;
}

void BM_OfflinePackage50MB_Ours(benchmark::State& state) {
    World& w = TheWorld();
    CZVMDOfflineNet net;
    net.Init(CVString((w.root + "vmp/").c_str()), &w.cfg, nullptr, nullptr, nullptr, nullptr);
    net.OnUsrcityMsgInterval(static_cast<int>(state.range(0)));
    long growth = 0;
    int eights = 0;
    for (auto _ : state) {
        w.eights.count.store(0);
        const long rss = vitest::ResetPeak();
        if (!Download(w, net)) state.SkipWithError("download failed");
        growth = std::max(growth, vitest::ReadStatusKb("VmHWM:") - rss);
        // Posted messages reach the bus a moment later.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        eights = w.eights.count.load();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackage);
    state.counters["rss_growth_kib"] = static_cast<double>(growth);
    state.counters["messages_8"] = eights;
}

size_t ToFile(char* data, size_t size, size_t n, void* file) {
    return std::fwrite(data, size, n, static_cast<FILE*>(file)) * size;
}

void BM_OfflinePackage50MB_Peer(benchmark::State& state) {
    World& w = TheWorld();
    const std::string url = w.Url();
    const std::string out = w.root + "vmp/curl.dat";
    CURL* easy = curl_easy_init();
    for (auto _ : state) {
        FILE* f = std::fopen(out.c_str(), "wb");
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ToFile);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, f);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_RANGE, "0-");
        const CURLcode rc = curl_easy_perform(easy);
        const long size = f ? std::ftell(f) : 0;
        if (f) std::fclose(f);
        if (rc != CURLE_OK || size != kPackage) state.SkipWithError("transfer failed");
    }
    curl_easy_cleanup(easy);
    std::remove(out.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackage);
}

BENCHMARK(BM_OfflinePackage50MB_Ours)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OfflinePackage50MB_Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
