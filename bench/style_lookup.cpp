// The style component's GetResParam, the lookup every draw object makes.
// A theme of 2,000 records (400 each of line, surface, icon, font and 3D
// surface) over 20 levels of 1,000 style ids, in mode_1/map.sty of a root
// made here; 10,000 random (style id, level, kind) queries of scene 0.
// - Lookup on 1, 2, 4 and 8 threads: ours through the component (its
//   initialisation check, the manager's read lock, the theme's scene), the
//   peer the same answers in a std::unordered_map under a std::shared_mutex
//   taken shared per lookup. Targets: 1 thread at most 2x the peer; 4
//   threads at least 3x our 1-thread rate; no allocation per call.
// - Reload: 4 threads look up while a fifth marks scene 0 for reload every
//   100 ms (what a pack merge ends with); the next check takes it offline
//   and the next lookup loads it again. Reports p99 per lookup (target at
//   most 50 us) and the first lookup of a cold scene (its load). The row
//   leaves the scene loaded and unmarked, as it found it.
// - Lookup in a grace: the lookup rows on 1 and 4 threads right after a
//   reload has retired the scene (it is destroyed 3 s later), beside the same
//   peer: a retired scene waiting must not slow lookups down.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/style/VStyle.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "style_scene_data.h"

namespace {

constexpr int kQueries = 10000;
using stylebench::KindOf;

struct Query {
    uint32_t style;
    uint32_t level;
    EMAPDISSTYLE kind;
};

uint64_t KeyOf(const Query& q) {
    return (static_cast<uint64_t>(q.style) << 32) | (static_cast<uint64_t>(q.level) << 8) | static_cast<uint64_t>(q.kind);
}

struct Fixture {
    std::string root;
    std::vector<Query> queries;
    CVStyle* style = nullptr;
    std::unordered_map<uint64_t, void*> peer;
    std::shared_mutex peerLock;
    int expectedHits = 0;  // non-null answers over one pass of queries

    Fixture() {
        std::mt19937 rng(7);
        stylebench::Levels levels;
        const std::string bytes = stylebench::SceneBytes(rng, levels);

        char tmpl[] = "/tmp/vi_bench_stylelookup_XXXXXX";
        const char* dir = mkdtemp(tmpl);
        root = std::string(dir ? dir : "/tmp") + "/";
        mkdir((root + "mode_1").c_str(), 0755);
        mkdir((root + "indoor").c_str(), 0755);
        std::ofstream(root + "mode_1/map.sty", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // An empty resource pack: theme 1's map scene needs one.
        const std::string head = "{\"ua\":1,\"files\":[]}";
        std::string pack = "RS";
        for (uint32_t v : {1u, 300u, static_cast<uint32_t>(head.size())})
            for (int b = 0; b < 4; ++b) pack.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
        pack += std::string(32, '0') + head;
        std::ofstream(root + "mode_1/map.rs", std::ios::binary).write(pack.data(), static_cast<std::streamsize>(pack.size()));
        for (int i = 0; i < kQueries; ++i) {
            queries.push_back({static_cast<uint32_t>(rng() % stylebench::kStyles),
                               1 + static_cast<uint32_t>(rng() % stylebench::kLevels),
                               KindOf(rng())});
        }

        _tavmo_vi::vi_map::CVMsg::GlobalInit();
        void* out = nullptr;
        if (IVStyleFactory::CreateInstance(CVString(CVStyle::kInterfaceId), &out) != V_S_OK) return;
        style = static_cast<CVStyle*>(static_cast<IVStyleInterface*>(out));
        style->InitResParam(CVString(root.c_str()), CVString((root + "indoor/").c_str()), 2, 0, 1.0f);
        CVStyleManager::Manager()->GetTaskQueue().WaitAllTaskFinish();
        for (const Query& q : queries) peer[KeyOf(q)] = style->GetResParam(q.style, q.level, q.kind, Scene0());
        for (const Query& q : queries) expectedHits += peer[KeyOf(q)] != nullptr;
    }
    // Takes the marked scene offline and loads it again.
    void Settle() {
        style->CheckStyleInit();
        benchmark::DoNotOptimize(style->GetResParam(queries[0].style, queries[0].level, queries[0].kind, Scene0()));
    }
    static EMAPSCENE Scene0() { return static_cast<EMAPSCENE>(0); }
};

Fixture& Data() {
    static Fixture f;
    return f;
}

void OurLookups(benchmark::State& state, Fixture& f) {
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const Query& q : f.queries) hits += f.style->GetResParam(q.style, q.level, q.kind, Fixture::Scene0()) != nullptr;
        benchmark::DoNotOptimize(hits);
    }
    if (state.thread_index() == 0 && state.threads() == 1) {
        if (stylebench::Allocates([&f] {
                for (const Query& q : f.queries)
                    benchmark::DoNotOptimize(f.style->GetResParam(q.style, q.level, q.kind, Fixture::Scene0()));
            }))
            state.SkipWithError("a lookup allocated");
    }
    if (hits != f.expectedHits) state.SkipWithError("lookups answered other records");
    state.counters["hits"] = hits;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
}

void PeerLookups(benchmark::State& state, Fixture& f) {
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const Query& q : f.queries) {
            std::shared_lock<std::shared_mutex> lock(f.peerLock);
            auto it = f.peer.find(KeyOf(q));
            hits += it != f.peer.end() && it->second;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
}

bool Ready(benchmark::State& state, Fixture& f) {
    if (f.style && f.style->IsStyleInited()) return true;
    state.SkipWithError("style did not initialise");
    return false;
}

void BM_StyleComponentLookup_Ours(benchmark::State& state) {
    Fixture& f = Data();
    if (Ready(state, f)) OurLookups(state, f);
}

void BM_StyleComponentLookup_Peer(benchmark::State& state) { PeerLookups(state, Data()); }

// Before the threads start, scene 0 is marked, taken offline (retired for
// the grace) and loaded again.
void BM_StyleComponentLookupInGrace_Ours(benchmark::State& state) {
    Fixture& f = Data();
    if (!Ready(state, f)) return;
    if (state.thread_index() == 0) {
        f.style->UpdateMapStyle(1);
        f.Settle();
    }
    OurLookups(state, f);
}

void BM_StyleComponentLookupInGrace_Peer(benchmark::State& state) { PeerLookups(state, Data()); }

// Four readers and a reload mark every 100 ms; one run of about a second.
void BM_StyleComponentReload(benchmark::State& state) {
    Fixture& f = Data();
    if (!f.style) {
        state.SkipWithError("style did not initialise");
        return;
    }
    std::vector<double> p99s;
    std::vector<double> cold;
    for (auto _ : state) {
        // The first lookup of a cold scene.
        f.style->UpdateMapStyle(1);
        f.style->CheckStyleInit();
        const auto c0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.style->GetResParam(f.queries[0].style, f.queries[0].level, f.queries[0].kind,
                                                      Fixture::Scene0()));
        cold.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - c0).count());

        std::atomic<bool> stop{false};
        std::thread marker([&] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (stop.load()) break;
                f.style->UpdateMapStyle(1);
            }
        });
        std::vector<std::vector<double>> times(4);
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back([&, t] {
                size_t i = static_cast<size_t>(t) * 997;
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
                while (std::chrono::steady_clock::now() < end) {
                    const Query& q = f.queries[i++ % f.queries.size()];
                    const auto t0 = std::chrono::steady_clock::now();
                    benchmark::DoNotOptimize(f.style->GetResParam(q.style, q.level, q.kind, Fixture::Scene0()));
                    times[static_cast<size_t>(t)].push_back(
                        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
                }
            });
        }
        for (std::thread& r : readers) r.join();
        stop.store(true);
        marker.join();
        f.Settle();
        std::vector<double> all;
        for (const auto& v : times) all.insert(all.end(), v.begin(), v.end());
        std::sort(all.begin(), all.end());
        p99s.push_back(all.empty() ? 0.0 : all[all.size() * 99 / 100]);
    }
    std::sort(p99s.begin(), p99s.end());
    std::sort(cold.begin(), cold.end());
    state.counters["p99_us"] = p99s.empty() ? 0.0 : p99s.back();
    state.counters["cold_first_lookup_us"] = cold.empty() ? 0.0 : cold[cold.size() / 2];
}

}  // namespace

BENCHMARK(BM_StyleComponentLookup_Ours)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_StyleComponentLookup_Peer)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_StyleComponentLookupInGrace_Ours)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_StyleComponentLookupInGrace_Peer)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_StyleComponentReload)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
