// The base-map tile layer's loader half.
// - LoadView: LoadMapData of a 40-tile view of dense tilegen tiles (each
//   tile read from its unit by the data engine and built) on the
//   scheduler's two workers, beside the same reads and builds one after the
//   other on the calling thread (the peer) and shared by two plain threads
//   (what the machine gives two threads). Counters: tiles/s, the peak of
//   CVMem's live blocks during the load, and the process CPU time and page
//   faults per view.
// - PoolLookup: GetGridDataFromPool of 40 view ids in a pool of 80 beside a
//   std::unordered_map keyed on the six parts of the tile order.
#include <benchmark/benchmark.h>

#include <atomic>
#include <sys/resource.h>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "support/gridharness/grid_harness.h"
#include "support/vitest/wait.h"

namespace {

using namespace gridharness;
constexpr int kViewTiles = 40;

std::string UnitBytes() {
    std::ifstream in(std::string(BASEMAP_GRID_DIR) + "/dense.bin", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Answers every tile with the dense unit, read anew (the engine's decode).
class UnitEngine : public IVMapDataengineInterface {
public:
    UnitEngine() : m_unit(UnitBytes()) {}
    bool ok() const { return !m_unit.empty(); }
    CZVDBEntiySet* GetBacks(EZVDEQueryType, CZVDBID* ids, int count, CVBundle*) override {
        CZVDBEntiySet* set = VNew<CZVDBEntiySet>(1, __FILE__, __LINE__);
        _tavmo_framework::CZVMDPBContex* ctx = VNEW(_tavmo_framework::CZVMDPBContex);
        for (int i = 0; set && ctx && i < count; ++i) {
            CZVDBEntiy* e = VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
            if (!e) break;
            e->Read(*ctx, m_unit.data(), static_cast<unsigned>(m_unit.size()), 4000, 0);
            e->SetID(ids[i]);
            if (!set->Add(e)) VDelete(e);
        }
        VDelete(ctx);
        long live = CVMem::LiveBlocks();
        long peak = m_peak.load();
        while (live > peak && !m_peak.compare_exchange_weak(peak, live)) {
        }
        return set;
    }
    std::atomic<long> m_peak{0};

private:
    std::string m_unit;
};

double ProcCpu() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}
long PageFaults() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt + u.ru_majflt;
}
// Process CPU time and page faults per view since cpu0 and faults0.
void ReportCpu(benchmark::State& state, double cpu0, long faults0) {
    const double views = static_cast<double>(state.iterations());
    state.counters["proc_cpu_ms"] = (ProcCpu() - cpu0) * 1000.0 / views;
    state.counters["faults"] = static_cast<double>(PageFaults() - faults0) / views;
}
void ReportLoad(benchmark::State& state, long peakBlocks) {
    state.counters["tiles/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kViewTiles, benchmark::Counter::kIsRate);
    state.counters["peak_blocks"] = static_cast<double>(peakBlocks);
}

// Loads views into fresh layers with view(engine, layer) and reports.
template <class View>
void LoadViews(benchmark::State& state, View view) {
    UnitEngine engine;
    if (!engine.ok()) return state.SkipWithError("no dense unit");
    const long base = CVMem::LiveBlocks();
    const double cpu0 = ProcCpu();
    const long faults0 = PageFaults();
    for (auto _ : state) {
        TestGridLayer layer;
        layer.m_poolCapacity = kViewTiles;
        view(engine, layer);
    }
    ReportLoad(state, engine.m_peak.load() - base);
    ReportCpu(state, cpu0, faults0);
}

void BM_LoadView_Ours(benchmark::State& state) {
    _tavmo_framework::g_bGridFirstLoad.store(false);
    LoadViews(state, [&](UnitEngine& engine, TestGridLayer& layer) {
        layer.SetDataEngine(static_cast<IVMapDataengineInterface*>(&engine));
        CGridData data;
        for (int n = 0; n < kViewTiles; ++n) {
            CZVDBID id = TileId(n);
            data.m_arrMissingIds.Add(id);
        }
        layer.LoadMapData(&data, 4);
        if (!vitest::WaitFor([&] { return layer.PoolCount() >= kViewTiles; }, 60000))
            state.SkipWithError("tiles missing");
        layer.CancelTask();
        data.Release();
    });
}
BENCHMARK(BM_LoadView_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// One tile read and built the way a load task does it, on the calling thread.
void BuildTile(UnitEngine& engine, TestGridLayer& layer, int n) {
    CZVDBID id = TileId(n);
    CZVDBEntiySet* set = engine.GetBacks(static_cast<EZVDEQueryType>(1), &id, 1, nullptr);
    CGridData carrier;
    carrier.m_pOwnerLayer = &layer;
    carrier.AddData(set, static_cast<EMAPSTYLEMODE>(0), 0, &layer);
    carrier.Release();
    VDelete(set);
}

void BM_LoadView_Peer(benchmark::State& state) {
    LoadViews(state, [](UnitEngine& engine, TestGridLayer& layer) {
        for (int n = 0; n < kViewTiles; ++n) BuildTile(engine, layer, n);
    });
}
BENCHMARK(BM_LoadView_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

// What two threads give on this machine: the peer's builds shared by two
// plain threads started for each view, each taking the next tile from one
// counter (no queue, no task objects, no groups).
void BM_LoadView_RawTwoThreads(benchmark::State& state) {
    LoadViews(state, [](UnitEngine& engine, TestGridLayer& layer) {
        std::atomic<int> next{0};
        auto run = [&] {
            for (int n = next.fetch_add(1); n < kViewTiles; n = next.fetch_add(1)) BuildTile(engine, layer, n);
        };
        std::thread a(run), b(run);
        a.join();
        b.join();
    });
}
BENCHMARK(BM_LoadView_RawTwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The six parts of the tile order as one key.
struct SixParts {
    int req, view, left, bottom, key, kind;
    bool operator==(const SixParts& o) const {
        return req == o.req && view == o.view && left == o.left && bottom == o.bottom && key == o.key &&
               kind == o.kind;
    }
    static SixParts Of(const CZVDBID& id) {
        return {id.m_cReqLevel, id.m_cViewLevel, id.m_rcBound.left, id.m_rcBound.bottom,
                static_cast<int>(id.m_nKeyFlag), id.m_nIdKind};
    }
};
struct SixHash {
    size_t operator()(const SixParts& p) const {
        size_t h = 1469598103934665603ull;
        for (int v : {p.req, p.view, p.left, p.bottom, p.key, p.kind}) h = (h ^ static_cast<size_t>(v)) * 1099511628211ull;
        return h;
    }
};

// A pool of 80 tiles; the view asks for every other one of them.
struct PoolWorld {
    PoolWorld() {
        layer.m_poolCapacity = 2 * kViewTiles;
        for (int n = 0; n < 2 * kViewTiles; ++n) {
            GridDrawLayerMan* man = VNew<GridDrawLayerMan>(1, __FILE__, __LINE__);
            man->m_id = TileId(n);
            layer.AddGridDataToPool(man);
            man->DecreaseRef();
            map.emplace(SixParts::Of(man->m_id), man);
        }
        for (int n = 0; n < kViewTiles; ++n) view.push_back(TileId(2 * n + 1));
    }
    TestGridLayer layer;
    std::unordered_map<SixParts, GridDrawLayerMan*, SixHash> map;
    std::vector<CZVDBID> view;
};

void BM_PoolLookup_Ours(benchmark::State& state) {
    PoolWorld w;
    CGridData data;
    for (auto _ : state) {
        for (CZVDBID& id : w.view) data.m_arrMissingIds.Add(id);
        w.layer.GetGridDataFromPool(&data, 0);
        benchmark::DoNotOptimize(data.m_arrTiles.GetSize());
        data.Release();
    }
}
BENCHMARK(BM_PoolLookup_Ours)->Unit(benchmark::kMicrosecond);

void BM_PoolLookup_Peer(benchmark::State& state) {
    PoolWorld w;
    CGridData data;
    for (auto _ : state) {
        for (CZVDBID& id : w.view) data.m_arrMissingIds.Add(id);
        for (int i = 0; i < data.m_arrMissingIds.GetSize();) {
            auto it = w.map.find(SixParts::Of(data.m_arrMissingIds[i]));
            if (it == w.map.end()) {
                ++i;
                continue;
            }
            it->second->IncreaseRef();
            data.AttachData(it->second, i, 0, 1);
        }
        benchmark::DoNotOptimize(data.m_arrTiles.GetSize());
        data.Release();
    }
}
BENCHMARK(BM_PoolLookup_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
