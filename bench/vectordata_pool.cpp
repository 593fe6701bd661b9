// Geo-object pools: creating and destroying 10,000 objects of a 96-byte class
// through its pool, against the same class through plain new/delete (glibc
// malloc) and, for shared ownership, against std::make_shared. The argument
// is the number of live objects per cycle: 10,000, and 256, which a pool
// keeps on its free list (a larger burst is given back past the low mark).
// bytes_per_obj is the heap growth (mallinfo2) with 10,000 objects alive,
// slabs and headers included, over 10,000. mallinfo2 sees only the main
// thread's arena, so both figures are taken there, before any benchmark runs.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoObj.h"
#include "app/map/basemap/vectordata/ZVDBMemoryPool.h"

using namespace _tavmo_framework;

namespace {

class PlainArc : public CZVDBGeoObj {
public:
    uint32_t points[16] = {};
};
static_assert(sizeof(PlainArc) == 96, "a 96-byte object");

class PooledArc : public PlainArc {
    ZVDB_POOLED_CLASS(PooledArc)
};
static_assert(sizeof(PooledArc) == 96, "a 96-byte object");

// A pooled class of its own, so its pool starts empty when measured.
class MeasuredArc : public PlainArc {
    ZVDB_POOLED_CLASS(MeasuredArc)
};

// Heap bytes per live object of T with 10,000 alive.
template <class T>
double LiveBytes() {
    const size_t n = 10000;
    std::vector<T*> objs(n);
    const size_t before = mallinfo2().uordblks;
    for (auto& o : objs) o = new T();
    const size_t after = mallinfo2().uordblks;
    for (auto* o : objs) delete o;
    return static_cast<double>(after - before) / static_cast<double>(n);
}

const double g_ourBytes = LiveBytes<MeasuredArc>();
const double g_peerBytes = LiveBytes<PlainArc>();

template <class T>
void Cycle(benchmark::State& state) {
    std::vector<T*> objs(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        for (auto& o : objs) o = new T();
        benchmark::DoNotOptimize(objs.data());
        for (auto* o : objs) delete o;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ObjCycle_Ours(benchmark::State& state) {
    Cycle<PooledArc>(state);
    state.counters["bytes_per_obj"] = benchmark::Counter(g_ourBytes, benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_ObjCycle_Ours)->Arg(256)->Arg(10000)->Threads(1)->Threads(4)->UseRealTime();

void BM_ObjCycle_Peer(benchmark::State& state) {
    Cycle<PlainArc>(state);
    state.counters["bytes_per_obj"] = benchmark::Counter(g_peerBytes, benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_ObjCycle_Peer)->Arg(256)->Arg(10000)->Threads(1)->Threads(4)->UseRealTime();

void BM_ObjShared_Ours(benchmark::State& state) {
    std::vector<std::shared_ptr<CZVDBGeoObj>> objs(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        for (auto& o : objs) o.reset(new PooledArc());
        benchmark::DoNotOptimize(objs.data());
        for (auto& o : objs) o.reset();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ObjShared_Ours)->Arg(256)->Arg(10000)->Threads(1)->Threads(4)->UseRealTime();

void BM_ObjShared_Peer(benchmark::State& state) {
    std::vector<std::shared_ptr<CZVDBGeoObj>> objs(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        for (auto& o : objs) o = std::make_shared<PlainArc>();
        benchmark::DoNotOptimize(objs.data());
        for (auto& o : objs) o.reset();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ObjShared_Peer)->Arg(256)->Arg(10000)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
