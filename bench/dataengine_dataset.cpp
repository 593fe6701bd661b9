// The map dataset's cache hits: CZVMDDataset::Query over a 216-tile working
// set beside CZVMDCache::Query alone on the same ids (the dataset adds its
// key reduction, its lock and the entity check). One and four threads; the
// dataset is shared by the threads, the bare cache is one per thread (it has
// no lock of its own). Real time: items_per_second is the total throughput.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/map/basemap/dataengine/common/ZVMDCache.h"
#include "app/map/basemap/dataengine/query/ZVMDDataset.h"
#include "app/comserver/VComServer.h"

using namespace _tavmo_framework;

namespace {

// The engine's id (the interface header also declares a global one).
using _tavmo_framework::CZVDBID;

constexpr int kTiles = 216;

CZVDBID Tile(int i) {
    CZVDBID id;
    id.m_cIdClass = 4;
    id.m_cLevelGroup = 0;
    id.m_cDataLevel = 19;
    id.m_cReqLevel = 18;
    id.m_nBlock1 = 32896 + i / 64;
    id.m_nBlock2 = (i / 8) % 8;
    id.m_nBlock3 = i % 8;
    id.m_rcBound = CVRect(i * 256, 256, i * 256 + 256, 0);
    return id;
}

std::vector<CZVDBID> Ids() {
    std::vector<CZVDBID> out;
    for (int i = 0; i < kTiles; ++i) out.push_back(Tile(i));
    return out;
}

// Hits in a fixed pseudo-random order, a different start per thread.
std::vector<int> Order(int seed) {
    std::vector<int> out;
    uint32_t x = 12345u + static_cast<uint32_t>(seed) * 7919u;
    for (int i = 0; i < 4096; ++i) {
        x = x * 1103515245u + 12345u;
        out.push_back(static_cast<int>((x >> 8) % kTiles));
    }
    return out;
}

// The dataset (not initialised: only its cache is used), filled once.
CZVMDDataset& Shared() {
    static CZVMDDataset* dataset = [] {
        CVComServer::InitComServer();
        CZVMDDataset* d = new CZVMDDataset();
        d->Cache().Init(kTiles, 0);
        for (const CZVDBID& id : Ids()) {
            CZVDBID key;
            CZVMDDataset::CacheKey(id, key);
            d->Cache().Push(key, std::make_shared<CZVDBEntiy>());
        }
        return d;
    }();
    return *dataset;
}

void BM_DatasetQueryHit_Ours(benchmark::State& state) {
    CZVMDDataset& dataset = Shared();
    const std::vector<CZVDBID> ids = Ids();
    const std::vector<int> order = Order(state.thread_index());
    size_t k = 0;
    for (auto _ : state) {
        std::shared_ptr<CZVDBEntiy> hit = dataset.Query(&ids[static_cast<size_t>(order[k++ & 4095])],
                                                        kDescribeVectorMap, 1);
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DatasetQueryHit_Peer(benchmark::State& state) {
    CZVMDCache cache;
    cache.Init(kTiles, 0);
    std::vector<CZVDBID> ids = Ids();
    for (CZVDBID& id : ids) cache.Push(id, std::make_shared<CZVDBEntiy>());
    const std::vector<int> order = Order(state.thread_index());
    size_t k = 0;
    for (auto _ : state) {
        std::shared_ptr<CZVDBBase> hit = cache.Query(ids[static_cast<size_t>(order[k++ & 4095])]);
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_DatasetQueryHit_Ours)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_DatasetQueryHit_Peer)->Threads(1)->Threads(4)->UseRealTime();

BENCHMARK_MAIN();
