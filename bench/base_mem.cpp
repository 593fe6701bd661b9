// The base library's allocation paths beside the standard ones they stand
// on: CVMem allocate+free of small blocks against malloc/free (one thread
// and eight threads), and CVArray appends against std::vector.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "vi/vos/VMem.h"
#include "vi/vos/VTempl.h"

namespace {

constexpr int kBatch = 64;

// Sizes of 16 to 256 bytes in a fixed mix.
struct Sizes {
    size_t at[kBatch];
    Sizes() {
        uint32_t s = 7;
        for (size_t& n : at) {
            s = s * 1103515245u + 12345u;
            n = 16 + (s >> 8) % 241;
        }
    }
};
const Sizes kSizes;

// Each iteration allocates a batch of blocks, touches each, then frees them.
template <class Alloc, class Free>
void AllocFree(benchmark::State& state, Alloc alloc, Free free) {
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            blocks[i] = alloc(kSizes.at[i]);
            static_cast<char*>(blocks[i])[0] = static_cast<char>(i);
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i) free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_MemAllocFree_Ours(benchmark::State& state) {
    AllocFree(
        state, [](size_t n) { return CVMem::Allocate(n, __FILE__, __LINE__); },
        [](void* p) { CVMem::Deallocate(p); });
}
BENCHMARK(BM_MemAllocFree_Ours)->Threads(1)->Threads(8)->UseRealTime();

void BM_MemAllocFree_Peer(benchmark::State& state) {
    AllocFree(
        state, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}
BENCHMARK(BM_MemAllocFree_Peer)->Threads(1)->Threads(8)->UseRealTime();

// Appends n ints one by one to a new list, then drops it.
void BM_ArrayGrowth_Ours(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CVArray<int, int> list;
        for (int i = 0; i < n; ++i) list.Add(i);
        benchmark::DoNotOptimize(list.GetData());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayGrowth_Ours)->Arg(2)->Arg(16)->Arg(1000)->Arg(10000);

void BM_ArrayGrowth_Peer(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<int> list;
        for (int i = 0; i < n; ++i) list.push_back(i);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayGrowth_Peer)->Arg(2)->Arg(16)->Arg(1000)->Arg(10000);

}  // namespace
