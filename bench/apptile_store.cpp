// The app tile download store beside its peers, on one loopback server.
//
// Budget: 400 PNG tiles of 256 x 256 through the store's 20 keep-alive
// clients (stored in the file store, one message each) at no less than 0.7x
// the throughput of libcurl's multi interface with 20 connections into
// memory; a stored tile's Query (decode and RGB565) at no less than 0.9x
// libpng's simplified read plus a scalar RGB565 conversion. The download runs
// with both flush policies: at most once a second (as shipped) and after
// every stored tile (for comparison); items/s are stores per second.
//
// The budget's peer keeps the bodies in memory, while our row also writes
// each tile to the file store (one commit of the waiting replies at a time,
// each with its syncs) and waits for its message. Download400IntoStore
// gives the peer the same work: libcurl's bodies go to a writer thread that
// stores the waiting ones in one batch of a store of the same kind and posts
// one message per tile; our row there is the same run as Download400.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <png.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/base/common/VBaseServices.h"
#include "app/base/datastorage/GridFileCacheBatch.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/apptile/ZVDSTDataTMP.h"
#include "app/map/basemap/vmap/apptile/ZVDSTID.h"
#include "support/png_bytes.h"
#include "support/vitest/http_server.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/storage/temp_dir.h"

using namespace _tavmo_framework;

namespace {

constexpr int kTiles = 400;

// A 256 x 256 RGBA tile with some texture, as PNG bytes (libpng's writer).
std::string MakeTilePng() {
    std::vector<unsigned char> rgba(256 * 256 * 4);
    for (int i = 0; i < 256 * 256; ++i) {
        const int x = i % 256, y = i / 256;
        rgba[static_cast<size_t>(i) * 4] = static_cast<unsigned char>(x * 3 + y);
        rgba[static_cast<size_t>(i) * 4 + 1] = static_cast<unsigned char>((x ^ y) * 5);
        rgba[static_cast<size_t>(i) * 4 + 2] = static_cast<unsigned char>(y * 7);
        rgba[static_cast<size_t>(i) * 4 + 3] = 255;
    }
    return benchsupport::PngOfRgba(rgba, 256, 256);
}

const std::string& TilePng() {
    static const std::string png = MakeTilePng();
    return png;
}

std::string TilePath(int i) { return "/t/18/" + std::to_string(i % 20) + "/" + std::to_string(i / 20) + ".png"; }

vitest::HttpServer& Server() {
    static vitest::HttpServer* server = [] {
        auto* s = new vitest::HttpServer();
        // Head and body in one write: a reply in two small writes waits for
        // the peer's delayed acknowledgement on loopback.
        const std::string whole =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(TilePng().size()) + "\r\n\r\n" + TilePng();
        for (int i = 0; i < kTiles; ++i) {
            s->Route(TilePath(i), [whole](const vitest::HttpRequest&) {
                vitest::HttpReply r;
                r.head = whole;
                return r;
            });
        }
        return s;
    }();
    return *server;
}

// Counts the store's tile messages.
class StoredCounter : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    int Update(void*, unsigned int id, unsigned int a1, int) override {
        if (id != CZVDSTDataTMP::kMsgData || a1 != CZVDSTDataTMP::kMsgDataArg) return 0;
        std::lock_guard<std::mutex> lk(m_lock);
        ++m_count;
        m_changed.notify_all();
        return 0;
    }
    void WaitFor(int n) {
        std::unique_lock<std::mutex> lk(m_lock);
        m_changed.wait_for(lk, std::chrono::seconds(60), [&] { return m_count >= n; });
        m_count = 0;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count = 0;
};

void StartRuntime() {
    static bool started = [] {
        CVComServer::InitComServer();
        RegisterBaseServices();
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
        _tavmo_vi::vi_map::CVMsg::GlobalInit();
        return true;
    }();
    (void)started;
}

std::vector<CZVDBID> TileIds() {
    std::vector<CZVDBID> ids;
    for (int i = 0; i < kTiles; ++i) {
        CVRect rect((i % 20) * 256, (i / 20) * 256 + 256, (i % 20) * 256 + 256, (i / 20) * 256);
        CVArray<CZVDBID> one;
        CZVDSTID_Query(18, &rect, one, 0);
        ids.push_back(one[0]);
    }
    return ids;
}

void RunOurs(benchmark::State& state, int flushMs) {
    StartRuntime();
    Server();
    TempDir dir;
    CZVDSTCache cache;
    cache.Init(1);
    CZVDSTDataTMP store;
    const std::string url = Server().Url("/t/{z}/{x}/{y}.png");
    if (!store.Init(CVString((dir.path() + "/tmp").c_str()), CVString(url.c_str()), &cache, 2, 2000, 64 << 20)) {
        state.SkipWithError("init");
        return;
    }
    store.SetFlushInterval(flushMs);
    StoredCounter counter;
    _tavmo_vi::vi_map::CVMsg::AttachAllMsgsObserver(&counter);
    std::vector<CZVDBID> ids = TileIds();
    for (auto _ : state) {
        // The queue holds 80: feed it as the clients take tiles.
        size_t next = 0;
        while (next < ids.size()) {
            if (store.GetQueueLength() < 40) {
                std::vector<CZVDBID*> batch;
                for (; next < ids.size() && batch.size() < 40; ++next) batch.push_back(&ids[next]);
                store.Request(batch.data(), static_cast<int>(batch.size()));
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        counter.WaitFor(kTiles);
        state.PauseTiming();
        store.OnTemporyClean();
        state.ResumeTiming();
    }
    _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(&counter);
    store.Release();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTiles);
}

void BM_Download400_Ours(benchmark::State& state) { RunOurs(state, CZVDSTDataTMP::kFlushIntervalMs); }
void BM_Download400FlushEach_Ours(benchmark::State& state) { RunOurs(state, 0); }

size_t CurlToMemory(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// The peer's writer: bodies handed over are stored, all waiting ones in one
// batch of the file store, then one message per stored tile.
class PeerWriter {
public:
    explicit PeerWriter(CZVDSTDataTMP* store) : m_store(store), m_thread([this] { Run(); }) {}
    ~PeerWriter() {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    void Hand(const CZVDBID& id, std::string&& body) {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_waiting.push_back({id, std::move(body)});
        }
        m_changed.notify_all();
    }

private:
    struct Body {
        CZVDBID id;
        std::string bytes;
    };
    void Run() {
        std::unique_lock<std::mutex> lk(m_lock);
        while (!m_stop || !m_waiting.empty()) {
            m_changed.wait(lk, [&] { return m_stop || !m_waiting.empty(); });
            std::deque<Body> batch;
            batch.swap(m_waiting);
            lk.unlock();
            std::vector<int> stored;
            {
                CGridFileBatch commit;
                for (const Body& b : batch)
                    stored.push_back(m_store->KeepReply(b.id, m_store->GetGeneration(), b.bytes.data(),
                                                        static_cast<unsigned>(b.bytes.size())));
            }
            for (int ok : stored) {
                if (ok)
                    _tavmo_vi::vi_map::CVMsg::PostMessage(CZVDSTDataTMP::kMsgData, CZVDSTDataTMP::kMsgDataArg, 0,
                                                          nullptr);
            }
            lk.lock();
        }
    }

    CZVDSTDataTMP* m_store;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Body> m_waiting;
    bool m_stop = false;
    std::thread m_thread;
};

// libcurl multi with 20 connections; each body goes to memory, or with a
// store given, to the writer (and the run ends when every tile's message came).
void RunPeer(benchmark::State& state, bool intoStore) {
    Server();
    std::unique_ptr<TempDir> dir;
    std::unique_ptr<CZVDSTCache> cache;
    std::unique_ptr<CZVDSTDataTMP> store;
    std::unique_ptr<PeerWriter> writer;
    StoredCounter counter;
    std::vector<CZVDBID> ids;
    if (intoStore) {
        StartRuntime();
        dir.reset(new TempDir());
        cache.reset(new CZVDSTCache());
        cache->Init(1);
        store.reset(new CZVDSTDataTMP());
        // Its own clients stay idle: nothing is queued.
        if (!store->Init(CVString((dir->path() + "/tmp").c_str()), CVString(Server().Url("/t/{z}/{x}/{y}.png").c_str()),
                         cache.get(), 2, 2000, 64 << 20)) {
            state.SkipWithError("init");
            return;
        }
        writer.reset(new PeerWriter(store.get()));
        ids = TileIds();
        _tavmo_vi::vi_map::CVMsg::AttachAllMsgsObserver(&counter);
    }
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 20L);
    std::vector<CURL*> easy(20);
    std::vector<std::string> bodies(20);
    for (CURL*& e : easy) e = curl_easy_init();
    std::vector<std::string> urls;
    for (int i = 0; i < kTiles; ++i) urls.push_back(Server().Url(TilePath(i)));
    std::vector<int> tileOf(20);
    for (auto _ : state) {
        int next = 0, done = 0;
        auto start = [&](int slot) {
            bodies[static_cast<size_t>(slot)].clear();
            tileOf[static_cast<size_t>(slot)] = next;
            CURL* e = easy[static_cast<size_t>(slot)];
            curl_easy_setopt(e, CURLOPT_URL, urls[static_cast<size_t>(next++)].c_str());
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlToMemory);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &bodies[static_cast<size_t>(slot)]);
            curl_easy_setopt(e, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<intptr_t>(slot)));
            curl_multi_add_handle(multi, e);
        };
        for (int s = 0; s < 20; ++s) start(s);
        while (done < kTiles) {
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                if (m->msg != CURLMSG_DONE) continue;
                void* priv = nullptr;
                curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &priv);
                curl_multi_remove_handle(multi, m->easy_handle);
                ++done;
                const auto slot = static_cast<size_t>(reinterpret_cast<intptr_t>(priv));
                if (writer) writer->Hand(ids[static_cast<size_t>(tileOf[slot])], std::move(bodies[slot]));
                if (next < kTiles) start(static_cast<int>(slot));
            }
            if (done < kTiles) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
        if (writer) counter.WaitFor(kTiles);
        benchmark::DoNotOptimize(bodies[0].size());
        if (store) {
            state.PauseTiming();
            store->OnTemporyClean();
            state.ResumeTiming();
        }
    }
    for (CURL* e : easy) curl_easy_cleanup(e);
    curl_multi_cleanup(multi);
    if (store) {
        _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(&counter);
        writer.reset();
        store->Release();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTiles);
}

void BM_Download400_Peer(benchmark::State& state) { RunPeer(state, false); }
void BM_Download400FlushEach_Peer(benchmark::State& state) { RunPeer(state, false); }
void BM_Download400IntoStore_Ours(benchmark::State& state) { RunOurs(state, CZVDSTDataTMP::kFlushIntervalMs); }
void BM_Download400IntoStore_Peer(benchmark::State& state) { RunPeer(state, true); }

// ---------------------------------------------------------------- decode

void BM_QueryRgb565_Ours(benchmark::State& state) {
    StartRuntime();
    TempDir dir;
    CZVDSTCache cache;
    cache.Init(1);
    CZVDSTDataTMP store;
    if (!store.Init(CVString((dir.path() + "/tmp").c_str()), CVString("https://tiles.example/{z}/{x}/{y}.png"),
                    &cache, 2, 0, 0)) {
        state.SkipWithError("init");
        return;
    }
    const CZVDBID id = TileIds()[0];
    store.KeepReply(id, store.GetGeneration(), TilePng().data(), static_cast<unsigned>(TilePng().size()));
    for (auto _ : state) {
        CZVDBEntiy* e = store.Query(&id);
        if (!e) {
            state.SkipWithError("no entity");
            break;
        }
        _tavmo_vi::VDelete(e);
    }
    store.Release();
}

void BM_QueryRgb565_Peer(benchmark::State& state) {
    const std::string& png = TilePng();
    std::vector<unsigned char> rgba(256 * 256 * 4);
    std::vector<uint16_t> out(256 * 256);
    for (auto _ : state) {
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, png.data(), png.size());
        image.format = PNG_FORMAT_RGBA;
        png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr);
        for (size_t i = 0; i < out.size(); ++i) {
            const unsigned char* p = &rgba[i * 4];
            out[i] = static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
        }
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(BM_Download400_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download400_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download400IntoStore_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download400IntoStore_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download400FlushEach_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download400FlushEach_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QueryRgb565_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryRgb565_Peer)->Unit(benchmark::kMicrosecond);
