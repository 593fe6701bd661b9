// Smart scale levels: GetScaleLevel in a loaded cell of 50 entries whose
// position only the last entry holds (every entry is tested), beside a plain
// loop of roaring_bitmap_contains over the same 50 bitmaps; and the p99 of
// single calls (budget: at most 1.5x the peer, p99 under 5 us).
#include <benchmark/benchmark.h>
#include <roaring/roaring.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/smartlevel/SmartLevelManager.h"
#include "support/smartlevel/table_file.h"

using namespace _tavmo_framework;

namespace {

constexpr int kEntries = 50, kPairs = 400, kX = 777, kY = 555;

std::vector<smartlevel::Entry> Entries() {
    std::vector<smartlevel::Entry> out;
    for (int e = 0; e < kEntries; ++e) {
        smartlevel::Entry entry;
        entry.level = 3 + e % 18;
        entry.divisor = 10;
        // Pairs of the cell's squares, the probe's only in the last entry.
        for (int p = 0; p < kPairs; ++p) entry.pairs.push_back({(p * 7 + e) % 100, (p * 13 + e * 3) % 100});
        entry.pairs.erase(std::remove(entry.pairs.begin(), entry.pairs.end(), std::make_pair(kX / 10, kY / 10)),
                          entry.pairs.end());
        if (e == kEntries - 1) entry.pairs.push_back({kX / 10, kY / 10});
        out.push_back(entry);
    }
    return out;
}

SmartLevelManager* Loaded() {
    static SmartLevelManager* manager = [] {
        CVComServer::InitComServer();
        char tmpl[] = "/tmp/smartlevel_bench_XXXXXX";
        const std::string dir = std::string(mkdtemp(tmpl)) + "/smartLevel/";
        SmartLevelManager* m = SmartLevelManager::GetInstance();
        m->init(CVString(dir.c_str()), 1000, 1);
        std::ofstream(dir + "X_0Y_0.rs_svc", std::ios::binary) << smartlevel::Table(Entries());
        return m;
    }();
    return manager;
}

void BM_SmartLevelLookup_Ours(benchmark::State& state) {
    SmartLevelManager* m = Loaded();
    if (m->GetScaleLevel(kX, kY) != Entries().back().level) state.SkipWithError("table not loaded");
    for (auto _ : state) benchmark::DoNotOptimize(m->GetScaleLevel(kX, kY));
}

void BM_SmartLevelLookup_Peer(benchmark::State& state) {
    std::vector<roaring_bitmap_t*> bitmaps;
    for (const smartlevel::Entry& e : Entries()) {
        roaring_bitmap_t* r = roaring_bitmap_create();
        for (const auto& p : e.pairs) {
            const auto a = static_cast<unsigned long long>(p.first), b = static_cast<unsigned long long>(p.second);
            roaring_bitmap_add(r, static_cast<uint32_t>(_tavmo_vi::get_pairing_number(a, b)));
        }
        bitmaps.push_back(r);
    }
    for (auto _ : state) {
        int level = -1;
        const uint32_t key = static_cast<uint32_t>(_tavmo_vi::get_pairing_number(kX / 10, kY / 10));
        for (size_t i = 0; i < bitmaps.size() && level < 0; ++i)
            if (roaring_bitmap_contains(bitmaps[i], key)) level = static_cast<int>(i);
        benchmark::DoNotOptimize(level);
    }
    for (roaring_bitmap_t* r : bitmaps) roaring_bitmap_free(r);
}

// Single calls timed one by one: the 99th percentile in microseconds.
void BM_SmartLevelLookupP99(benchmark::State& state) {
    SmartLevelManager* m = Loaded();
    std::vector<double> us;
    us.reserve(10000);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(m->GetScaleLevel(kX, kY));
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    state.counters["p99_us"] = us.empty() ? 0.0 : us[us.size() * 99 / 100];
}

}  // namespace

BENCHMARK(BM_SmartLevelLookup_Ours);
BENCHMARK(BM_SmartLevelLookup_Peer);
BENCHMARK(BM_SmartLevelLookupP99);

