// The online store fetching 100 tilegen tiles from the local data service,
// from Request until every unit is stored and 65289 is posted, beside a bare
// libcurl transfer of the same URL into memory from the same service.
// Counters: the reply's bytes and the resident memory grown over the run.
// Online100TilesFetch splits the figure: the store's pooled client alone
// (its options: ranges of 102400 bytes, scheduled) fetching the same URL into
// memory, beside the same libcurl transfer. Online100TilesFetched times the
// store from Request until its reply is complete (2082 with the client's
// end), the storing that goes on after it left out.
// The store's client asks for a reply in ranges of 102400 bytes: the first
// alone, the rest once the first's headers name the total, each on a socket
// of its own. Online100TilesRanged pairs the store with libcurl fetching the
// same ranges the same way; Online100TilesChecked adds to that fetch the
// check every unit must pass before it is stored (the store's own check:
// decipher and inflate, here on the fetching thread as the store's worker
// does it), the least work a client can do here.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/base/common/VBaseServices.h"
#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/dataengine/common/ZVMDID.h"
#include "app/map/basemap/dataengine/query/ZVMDBinaryPackage.h"
#include "app/map/basemap/dataengine/query/ZVMDDataTMP.h"
#include "app/comserver/VComServer.h"
#include "support/resident.h"
#include "support/vitest/data_service.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VStartupDefaults.h"

namespace {

using namespace _tavmo_framework;
using _tavmo_vi::vi_map::CVHttpClient;
using _tavmo_vi::vi_map::CVMsg;

constexpr const char* kKey = "bench-key";

using benchsupport::ResidentBytes;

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
        // The service makes a reply once and keeps it: made here, outside
        // every timed run, whichever benchmark comes first.
        replyBytes = ok ? Fetch(url) : 0;
        ok = ok && replyBytes > 4;
    }
    static size_t Append(char* data, size_t size, size_t n, void* out) {
        static_cast<std::string*>(out)->append(data, size * n);
        return size * n;
    }
    static size_t Fetch(const std::string& url) {
        std::string body;
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        const bool fetched = curl_easy_perform(easy) == CURLE_OK;
        curl_easy_cleanup(easy);
        return fetched ? body.size() : 0;
    }
    ~Fixture() {
        service.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir, url;
    size_t replyBytes = 0;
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

// Wakes the benchmark on every 65289 (11, 1) and every 2082 of a complete
// reply.
class Stored : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    ~Stored() override { CVMsg::DetachAllMsgsObserver(this); }
    int Update(void*, unsigned int id, unsigned int a1, int) override {
        const bool stored = id == CZVMDDataTMP::kMsgData && a1 == CZVMDDataTMP::kMsgDataStored;
        const bool complete = id == CZVMDDataTMP::kMsgRequest && a1 == _tavmo_vi::vi_map::HTTP_EVENT_COMPLETE;
        if (stored || complete) {
            std::lock_guard<std::mutex> lk(mu);
            ++(stored ? posts : completes);
            cv.notify_all();
        }
        return 0;
    }
    // Waits for a post after `seen`; false after 30 s.
    bool WaitPast(int& seen) { return Wait(posts, seen); }
    bool WaitComplete(int& seen) { return Wait(completes, seen); }
    bool Wait(const int& count, int& seen) {
        std::unique_lock<std::mutex> lk(mu);
        const bool got = cv.wait_for(lk, std::chrono::seconds(30), [&] { return count > seen; });
        seen = count;
        return got;
    }
    std::mutex mu;
    std::condition_variable cv;
    int posts = 0;
    int completes = 0;
};

size_t Append(char* data, size_t size, size_t n, void* out) { return Fixture::Append(data, size, n, out); }

size_t ReplyBytes() { return F().replyBytes; }

// fetchedOnly: the timing stops when the reply is complete.
void OnlineLoop(benchmark::State& state, bool fetchedOnly) {
    if (!F().ok) return state.SkipWithError("no data service");
    Stored stored;
    CVMsg::AttachMsgObserver(CZVMDDataTMP::kMsgData, &stored);
    CVMsg::AttachMsgObserver(CZVMDDataTMP::kMsgRequest, &stored);
    CZVDBBuffer buffer;
    CZVMDDataTMP store;
    store.SetOnline(1);
    if (!store.Init(CVString((F().dir + "/store/").c_str()), CVString(), &F().version, &buffer, 10, 2000, 64 << 20))
        return state.SkipWithError("store not ready");
    std::vector<CZVDBID> ids = F().ids;
    std::vector<CZVDBID*> p;
    for (CZVDBID& id : ids) p.push_back(&id);
    const long before = ResidentBytes();
    int seen = 0, completes = 0;
    for (auto _ : state) {
        auto ctx = std::make_shared<CZVDBReqContext>();
        store.Request(ctx, p.data(), static_cast<int>(p.size()));
        // The reply's last entry is ids[0]: stored last.
        if (fetchedOnly) {
            if (!stored.WaitComplete(completes)) return state.SkipWithError("reply not complete");
            state.PauseTiming();
        }
        do {
            if (!stored.WaitPast(seen)) return state.SkipWithError("units not stored");
        } while (!store.IsExisted(&ids[0]));
        if (!fetchedOnly) state.PauseTiming();
        // Stored anew next time.
        int zero = 0;
        store.OnCommand(CZVMDDataTMP::kCmdClean, &zero, nullptr);
        state.ResumeTiming();
    }
    state.counters["reply_bytes"] = static_cast<double>(ReplyBytes());
    state.counters["rss_growth_bytes"] = static_cast<double>(ResidentBytes() - before);
    CVMsg::DetachAllMsgsObserver(&stored);
}

void BM_Online100Tiles_Ours(benchmark::State& state) { OnlineLoop(state, false); }
void BM_Online100TilesFetched_Ours(benchmark::State& state) { OnlineLoop(state, true); }

// libcurl fetching the store's URL into memory over one kept connection.
void CurlLoop(benchmark::State& state) {
    if (!F().ok) return state.SkipWithError("no data service");
    CURL* easy = curl_easy_init();
    for (auto _ : state) {
        std::string body;
        curl_easy_setopt(easy, CURLOPT_URL, F().url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        if (curl_easy_perform(easy) != CURLE_OK || body.size() != ReplyBytes()) state.SkipWithError("transfer failed");
    }
    curl_easy_cleanup(easy);
    state.counters["reply_bytes"] = static_cast<double>(ReplyBytes());
}

void BM_Online100Tiles_Peer(benchmark::State& state) { CurlLoop(state); }

// The body of one request of the client, whole at its end.
class Body : public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    int Update(void*, unsigned int event, void* data, unsigned int len,
               const _tavmo_vi::vi_map::tag_MessageExtParam& ext) override {
        std::lock_guard<std::mutex> lk(mu);
        if (ext.requestId != reqId) return 1;
        if (event == _tavmo_vi::vi_map::HTTP_EVENT_DATA && data) body.append(static_cast<const char*>(data), len);
        if (_tavmo_vi::vi_map::IsHttpEventTerminal(event)) {
            ok = event == _tavmo_vi::vi_map::HTTP_EVENT_COMPLETE;
            done = true;
            cv.notify_all();
        }
        return 1;
    }
    void Arm(unsigned id) {
        std::lock_guard<std::mutex> lk(mu);
        reqId = id;
        body.clear();
        done = ok = false;
    }
    // The body's size once the request ended well; 0 otherwise or after 30 s.
    size_t Wait() {
        std::unique_lock<std::mutex> lk(mu);
        if (!cv.wait_for(lk, std::chrono::seconds(30), [&] { return done; }) || !ok) return 0;
        return body.size();
    }
    std::mutex mu;
    std::condition_variable cv;
    std::string body;
    unsigned reqId = 0;
    bool done = false, ok = false;
};

void BM_Online100TilesFetch_Ours(benchmark::State& state) {
    if (!F().ok) return state.SkipWithError("no data service");
    void* p = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kHttpClientPoolClassId), CVString(kHttpClientPoolInterfaceId), &p) !=
            _tavmo_vi::V_S_OK ||
        !p) {
        CVComServer::ComRegist(CVString(kHttpClientPoolClassId), &IVHttpClientPoolFactory::CreateInstance);
        if (CVComServer::ComCreateInstance(CVString(kHttpClientPoolClassId), CVString(kHttpClientPoolInterfaceId),
                                           &p) != _tavmo_vi::V_S_OK)
            p = nullptr;
    }
    auto* pool = static_cast<IVHttpClientPoolInterface*>(p);
    CVHttpClient* client = pool ? pool->GetHttpClient() : nullptr;
    if (!client) {
        if (pool) pool->Release();
        return state.SkipWithError("no pooled client");
    }
    client->SetKeepAlive(1);
    client->SetRequestType(14);
    client->SetTimeOut(10000);
    client->SetSupportRange(1, 102400);
    client->SetUseGzip(0);
    Body body;
    client->AttachHttpEventObserver(&body);
    const size_t expected = ReplyBytes();
    unsigned id = 1000;
    for (auto _ : state) {
        CVString url(F().url.c_str());
        body.Arm(++id);
        client->CancelRequest();
        if (!client->RequestGet(url, id, 1, 1) || body.Wait() != expected) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    client->DetachHttpEventObserver(&body);
    client->CancelRequest();
    pool->ReleaseHttpClient(client);
    pool->Release();
    state.counters["reply_bytes"] = static_cast<double>(expected);
}

// The same transfer, beside the client alone and the store to its reply's end.
void BM_Online100TilesFetch_Peer(benchmark::State& state) { CurlLoop(state); }
void BM_Online100TilesFetched_Peer(benchmark::State& state) { CurlLoop(state); }

// libcurl fetching a URL in the store's ranges, its handles and connections
// kept between fetches.
class RangedCurl {
public:
    static constexpr long long kRange = 102400;
    static constexpr size_t kMaxParts = 64;

    RangedCurl() : m_multi(curl_multi_init()) { m_parts.reserve(kMaxParts); }
    ~RangedCurl() {
        for (CURL* e : m_easy) curl_easy_cleanup(e);
        curl_multi_cleanup(m_multi);
    }
    RangedCurl(const RangedCurl&) = delete;
    RangedCurl& operator=(const RangedCurl&) = delete;

    // The whole body; false when a range failed or the parts do not add up.
    bool Fetch(const std::string& url, std::string& body) {
        m_parts.clear();
        m_parts.emplace_back();
        Start(url, 0, 0, kRange - 1);
        bool planned = false, ok = true;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
                ok = false;
                break;
            }
            const long long total = m_parts[0].total;
            if (!planned && total > 0) {
                planned = true;
                // Bounded before it sizes anything.
                if (total > kRange * static_cast<long long>(kMaxParts)) {
                    ok = false;
                    break;
                }
                for (long long from = kRange; from < total; from += kRange) {
                    m_parts.emplace_back();
                    Start(url, m_parts.size() - 1, from, std::min(from + kRange, total) - 1);
                }
                continue;
            }
            if (running == 0) break;
            curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(m_multi, &left)) {
            if (m->msg == CURLMSG_DONE && m->data.result != CURLE_OK) ok = false;
        }
        body.clear();
        for (size_t i = 0; i < m_parts.size(); ++i) {
            curl_multi_remove_handle(m_multi, m_easy[i]);
            body += m_parts[i].bytes;
        }
        return ok && planned && static_cast<long long>(body.size()) == m_parts[0].total;
    }

private:
    struct Part {
        std::string bytes;
        long long total = -1;  // of "Content-Range: bytes a-b/total"
    };
    static size_t Header(char* data, size_t size, size_t n, void* out) {
        const std::string line(data, size * n);
        const size_t slash = line.rfind('/');
        if (line.size() > 14 && strncasecmp(line.c_str(), "content-range:", 14) == 0 && slash != std::string::npos)
            static_cast<Part*>(out)->total = std::atoll(line.c_str() + slash + 1);
        return size * n;
    }
    void Start(const std::string& url, size_t i, long long from, long long to) {
        while (m_easy.size() <= i) m_easy.push_back(curl_easy_init());
        CURL* e = m_easy[i];
        const std::string range = std::to_string(from) + "-" + std::to_string(to);
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Append);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &m_parts[i].bytes);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Header);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &m_parts[i]);
        curl_multi_add_handle(m_multi, e);
    }

    CURLM* m_multi;
    std::vector<CURL*> m_easy;
    std::vector<Part> m_parts;
};

// Every unit of a reply to the fixture's ids passes the store's check.
bool UnitsSound(const std::string& body) {
    CZVMDBinaryPackage package;
    // The order the store asks in: the last id first.
    std::vector<CZVDBID> order(F().ids.rbegin(), F().ids.rend());
    package.SetRequest(order.data(), static_cast<int>(order.size()));
    package.Read(body.data(), static_cast<unsigned>(body.size()), &F().version);
    const unsigned format = static_cast<unsigned>(g_FormatVersion.load());
    std::vector<char> scratch;
    int sound = 0;
    for (int k = 0; k < package.GetCompleteCount(); ++k) {
        unsigned length = 0;
        const char* unit = package.GetUnit(k, length);
        if (unit && CZVMDDataTMP::CheckUnit(unit, length, format, scratch)) ++sound;
    }
    return sound == static_cast<int>(order.size());
}

void RangedLoop(benchmark::State& state, bool checked) {
    if (!F().ok) return state.SkipWithError("no data service");
    RangedCurl curl;
    std::string body;
    for (auto _ : state) {
        if (!curl.Fetch(F().url, body) || body.size() != ReplyBytes() || (checked && !UnitsSound(body))) {
            state.SkipWithError(checked ? "fetch or check failed" : "transfer failed");
            break;
        }
    }
    state.counters["reply_bytes"] = static_cast<double>(ReplyBytes());
}

void BM_Online100TilesRanged_Ours(benchmark::State& state) { OnlineLoop(state, false); }
void BM_Online100TilesRanged_Peer(benchmark::State& state) { RangedLoop(state, false); }
void BM_Online100TilesChecked_Ours(benchmark::State& state) { OnlineLoop(state, false); }
void BM_Online100TilesChecked_Peer(benchmark::State& state) { RangedLoop(state, true); }

BENCHMARK(BM_Online100Tiles_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Online100Tiles_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Online100TilesFetch_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Online100TilesFetch_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Online100TilesFetched_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Online100TilesFetched_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Online100TilesRanged_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Online100TilesRanged_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Online100TilesChecked_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Online100TilesChecked_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
