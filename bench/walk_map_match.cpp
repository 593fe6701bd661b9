// Route matching per fix on a serpentine walking route (1 km rows 250 m
// apart, links of 50 m with 2-12 points) against a brute force that scores
// every link of the route the same way. The fixes follow the route at
// 1.4 m/s, 1 Hz, with Gaussian noise of 10 m (seeded). Before timing, every
// fix's best link and foot point are checked to agree (counter "mismatch").
// Allocations after the first 100 fixes (operator new calls and CVMem blocks
// left live) are counted per fix: steady matching allocates nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "../tests/support/walkroute/serpentine.h"
#include "app/walk/guidance/map_match/walk_routematch.h"
#include "vi/vos/VMem.h"

#include "support/counting_new.h"

using namespace walk_navi;

namespace {

using walkroute::BruteForce;
using walkroute::IndexOf;
using Setup = walkroute::Serpentine;

bool SameLink(const _Route_ShapeID_t& a, const _Route_ShapeID_t& b) {
    return a.legIdx == b.legIdx && a.stepIdx == b.stepIdx && a.linkIdx == b.linkIdx;
}

void Percentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
}

void BM_WalkMatch_Ours(benchmark::State& state) {
    Setup s(static_cast<int>(state.range(0)));
    CMMConfig cfg;
    CRouteMatch check, scorer;
    check.Init(&cfg);
    check.SetRoute(s.route);
    scorer.Init(&cfg);
    scorer.SetRoute(s.route);
    int mismatch = 0;
    CVArray<_MM_MatchLink_Info_t> set;
    for (const auto& fix : s.fixes) {
        _MM_MatchLink_Info_t want = BruteForce(scorer, s.links, IndexOf(s.links, check.PrevMatch().shapeId), fix);
        _MM_MatchLink_Info_t got{};
        check.GetMatchLinkSet(fix, cfg.m_searchRadius, set);
        CRouteMatch::GetOptimalMatchLink(set, got);
        if (!SameLink(got.shapeId, want.shapeId) || std::memcmp(&got.foot, &want.foot, sizeof got.foot) != 0) {
            ++mismatch;
        }
        _Match_Pos_t pos{};
        check.FetchMatchResult(fix, pos);
    }
    std::vector<double> us;
    us.reserve(s.fixes.size() * 2);
    long news = 0, blocks = 0, counted = 0;
    for (auto _ : state) {
        CRouteMatch rm;
        rm.Init(&cfg);
        rm.SetRoute(s.route);
        for (size_t i = 0; i < s.fixes.size(); ++i) {
            const long news0 = g_news.load(std::memory_order_relaxed);
            const long blocks0 = _tavmo_vi::CVMem::LiveBlocks();
            auto t0 = std::chrono::steady_clock::now();
            _Match_Pos_t pos{};
            benchmark::DoNotOptimize(rm.FetchMatchResult(s.fixes[i], pos));
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
            if (i < 100) continue;  // the reused candidate lists grow first
            news += g_news.load(std::memory_order_relaxed) - news0;
            blocks += _tavmo_vi::CVMem::LiveBlocks() - blocks0;
            ++counted;
        }
    }
    state.counters["fixes"] = static_cast<double>(s.fixes.size());
    state.counters["mismatch"] = mismatch;
    state.counters["allocs_per_fix"] = counted ? static_cast<double>(news + blocks) / counted : 0.0;
    Percentiles(state, us);
}

void BM_WalkMatch_Peer(benchmark::State& state) {
    Setup s(static_cast<int>(state.range(0)));
    CMMConfig cfg;
    CRouteMatch scorer;
    scorer.Init(&cfg);
    scorer.SetRoute(s.route);
    std::vector<double> us;
    for (auto _ : state) {
        for (const auto& fix : s.fixes) {
            auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(BruteForce(scorer, s.links, 0, fix));
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    state.counters["fixes"] = static_cast<double>(s.fixes.size());
    Percentiles(state, us);
}

}  // namespace

BENCHMARK(BM_WalkMatch_Ours)->Arg(1)->Arg(20)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkMatch_Peer)->Arg(1)->Arg(20)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);
