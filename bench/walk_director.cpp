// The guidance director along a 10 km walking route with 500 guide points
// and 50 traffic facilities: one pass is a guidance start and then, per fix
// (1.4 m apart, as a walker at 1.4 m/s with a fix a second), SetMapMatchResult,
// PopupCurEvents and every event popped and freed. The peer walks the same
// guide-point records once per fix (a linear scan for the next point ahead),
// the least any guidance must do per fix. Counters: "p99_us" the 99th
// percentile of one fix, "fix_us" the mean of one fix (the pass less the
// guidance start), "allocs" heap allocations per fix and "pass_allocs" per
// pass with its guidance start (malloc, calloc and realloc calls: CVMem
// blocks, operator new and container growth; -1 where a sanitizer owns the
// allocator).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "../tests/support/walkroute/route_builder.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_director.h"
#include "vi/vos/VMem.h"

#include "support/counting_malloc.h"

using namespace walk_navi;

namespace {

const int kSteps = 500;
const double kStepLen = 20.0;  // 500 x 20 m = 10 km
const int kFacilities = 50;
const double kFixGap = 1.4;  // metres

CRoute* MakeRoute() {
    walkroute::RouteBuilder b;
    b.AddLeg();
    for (int s = 0; s < kSteps; ++s) {
        b.AddStep(s % 2 ? 3 : 6);
        double y0 = s * kStepLen, y1 = y0 + kStepLen;
        CRPLink* link = b.AddLink({{0, y0}, {0, y1}});
        link->m_length = kStepLen;
        link->m_name = CVString(s % 2 ? "Rue A" : "Rue B");
    }
    CRoute* route = b.Finish();
    for (int f = 0; f < kFacilities; ++f) {
        unsigned at = static_cast<unsigned>((f + 1) * kSteps * kStepLen / (kFacilities + 1));
        route->BuildNeedShowIconTrafficFacilities(static_cast<_RP_Walk_Kind_Enum>(1), _NE_Pos_t{0, at * 1.0}, at);
    }
    return route;
}

_Match_Result_t MatchAt(const CRoute& route, int v) {
    _Match_Result_t m{};
    m.status = 4;
    m.pos.routeDistance = static_cast<unsigned>(v);
    _Route_LinkID_t link{};
    route.GetLinkIDByAddDist(static_cast<unsigned>(v), link);
    m.pos.shapeId = _Route_ShapeID_t{0, 0, link.legIdx, link.stepIdx, link.linkIdx, 0, 0};
    return m;
}

std::vector<_Match_Result_t> Fixes(const CRoute& route) {
    std::vector<_Match_Result_t> out;
    for (double v = 0; v < kSteps * kStepLen; v += kFixGap) out.push_back(MatchAt(route, static_cast<int>(v)));
    return out;
}

double Mean(const std::vector<double>& us) {
    double sum = 0;
    for (double u : us) sum += u;
    return us.empty() ? 0 : sum / static_cast<double>(us.size());
}

double P99(std::vector<double>& us) {
    if (us.empty()) return 0;
    std::sort(us.begin(), us.end());
    return us[static_cast<size_t>(us.size() * 0.99)];
}

// Both rows start on a 64-byte boundary: the bound's scan loop is a few
// instructions, and where a build happened to place it across a line its
// time grew by 40 % with the same code.
__attribute__((aligned(64))) void BM_DirectorPass_Ours(benchmark::State& state) {
    CRoute* route = MakeRoute();
    std::vector<_Match_Result_t> fixes = Fixes(*route);
    CRGConfig config;
    std::vector<double> us;
    us.reserve(fixes.size());
    long events = 0;
    long perFix = 0;
    long perPass = 0;
    for (auto _ : state) {
        const long start = g_mallocs.load();
        CRouteGuideDirector d;
        d.Init(&config, NE_SoundMode_Text);
        d.SetRouteResult(route);
        d.SetNaviStatus(NE_GuideStatus_Real, NE_GuideSubStatus_Start);
        us.clear();
        const long before = g_mallocs.load();
        for (const _Match_Result_t& m : fixes) {
            auto t0 = std::chrono::steady_clock::now();
            d.SetMapMatchResult(&m);
            CRGEvents* list = nullptr;
            d.PopupCurEvents(&list);
            while (CRGEvent* e = list->PopEvent()) {
                ++events;
                NDelete(e);
            }
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        perFix += g_mallocs.load() - before;
        perPass += g_mallocs.load() - start;
    }
    state.counters["fix_us"] = Mean(us);
    state.counters["p99_us"] = P99(us);
    state.counters["events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
    const double passes = static_cast<double>(state.iterations());
    state.counters["allocs"] =
        CountsMallocs() ? static_cast<double>(perFix) / (passes * static_cast<double>(fixes.size())) : -1;
    state.counters["pass_allocs"] = CountsMallocs() ? static_cast<double>(perPass) / passes : -1;
    NDelete(route);
}
BENCHMARK(BM_DirectorPass_Ours)->Unit(benchmark::kMillisecond);

__attribute__((aligned(64))) void BM_DirectorPass_Peer(benchmark::State& state) {
    CRoute* route = MakeRoute();
    std::vector<_Match_Result_t> fixes = Fixes(*route);
    CRGConfig config;
    CRGGuidePoints gps;
    gps.SetConfig(&config);
    _RG_GP_Config_t cfg{kSteps + 10, RG_GP_Cross | RG_GP_Dest | RG_GP_Construction | RG_GP_CrossFront};
    gps.Build(&cfg, route, RG_GP_RemoveMode_Limit);
    std::vector<_RG_GP_Info_t> records;
    _RG_GP_Kind_t k = cfg.kinds;
    CRGGuidePoint gp;
    int r = gps.GetFirstGuidePoint(&k, gp);
    while (r == 1 || r == 6) {
        records.push_back(*gp.GetGPInfo());
        if (r == 6) break;
        _Route_GuideID_t id{};
        gp.GetID(id);
        r = gps.GetNextGuidePoint(&k, id, gp);
    }
    std::vector<double> us;
    us.reserve(fixes.size());
    for (auto _ : state) {
        us.clear();
        for (const _Match_Result_t& m : fixes) {
            auto t0 = std::chrono::steady_clock::now();
            int ahead = -1;
            for (size_t i = 0; i < records.size(); ++i) {
                if (records[i].addDist >= static_cast<int>(m.pos.routeDistance)) {
                    ahead = static_cast<int>(i);
                    break;
                }
            }
            benchmark::DoNotOptimize(ahead);
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    state.counters["fix_us"] = Mean(us);
    state.counters["p99_us"] = P99(us);
    state.counters["points"] = static_cast<double>(records.size());
    NDelete(route);
}
BENCHMARK(BM_DirectorPass_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
