// Guide points of a 10 km walking route with 500 guide informations: Build,
// then per position (10,000 along the route) the first unpassed point within
// 100 m and the point after it, beside a std::vector of the same records
// scanned linearly. Counter "allocs" counts CVMem blocks left live and
// operator new calls per query after the first pass (points without images
// copy without allocating).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "../tests/support/walkroute/route_builder.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_guidepoint.h"
#include "vi/vos/VMem.h"

#include "support/counting_new.h"

using namespace walk_navi;

namespace {

const _RG_GP_Kind_t kKinds = RG_GP_Cross | RG_GP_Start | RG_GP_Dest | RG_GP_Construction | RG_GP_CrossFront;
const int kSteps = 500;
const double kStepLen = 20.0;  // 500 x 20 m = 10 km

CRoute* MakeRoute() {
    walkroute::RouteBuilder b;
    b.AddLeg();
    for (int s = 0; s < kSteps; ++s) {
        b.AddStep(s % 2 ? 3 : 6);
        double y0 = s * kStepLen, y1 = y0 + kStepLen;
        b.AddLink({{0, y0}, {0, y1}})->m_length = kStepLen;
        CGuideInfo* g = b.AddGuide(kGuideManeuver, 0);
        g->m_addDist = y0;
        g->m_guide.guideType = s + 1 == kSteps ? 3 : 1;
    }
    return b.Finish();
}

struct Fixture {
    Fixture() : route(MakeRoute()) {
        gps.SetConfig(&config);
        gps.Build(&gpConfig, route, RG_GP_RemoveMode_Limit);
        _RG_GP_Kind_t k = kKinds;
        CRGGuidePoint gp;
        int r = gps.GetFirstGuidePoint(&k, gp);
        while (r == 1 || r == 6) {
            records.push_back(*gp.GetGPInfo());
            _Route_GuideID_t id{};
            gp.GetID(id);
            r = gps.GetNextGuidePoint(&k, id, gp);
        }
    }
    ~Fixture() { NDelete(route); }
    CRoute* route;
    CRGConfig config;
    _RG_GP_Config_t gpConfig{kSteps + 10, kKinds};
    CRGGuidePoints gps;
    std::vector<_RG_GP_Info_t> records;
};

void BM_Build_Ours(benchmark::State& state) {
    CRoute* route = MakeRoute();
    CRGConfig config;
    _RG_GP_Config_t cfg{kSteps + 10, kKinds};
    for (auto _ : state) {
        CRGGuidePoints gps;
        gps.SetConfig(&config);
        benchmark::DoNotOptimize(gps.Build(&cfg, route, RG_GP_RemoveMode_Limit));
    }
    NDelete(route);
}
BENCHMARK(BM_Build_Ours)->Unit(benchmark::kMicrosecond);

void BM_Build_Peer(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        std::vector<_RG_GP_Info_t> copy;
        for (const auto& r : f.records) copy.push_back(r);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_Build_Peer)->Unit(benchmark::kMicrosecond);

void BM_Queries_Ours(benchmark::State& state) {
    Fixture f;
    _RG_GP_Kind_t k = kKinds;
    CRGGuidePoint gp, next;
    long allocs = 0, queries = 0;
    bool warm = false;
    for (auto _ : state) {
        long news = g_news.load(), live = _tavmo_vi::CVMem::LiveBlocks();
        for (int i = 0; i < 10000; ++i) {
            f.gps.SetVehicleAddDist(i);
            if (f.gps.GetFirstUnpassedGuidePointByDist(100, gp) == 1) {
                _Route_GuideID_t id{};
                gp.GetID(id);
                benchmark::DoNotOptimize(f.gps.GetNextGuidePoint(&k, id, next));
            }
        }
        if (warm) allocs += (g_news.load() - news) + (_tavmo_vi::CVMem::LiveBlocks() - live);
        warm = true;
        queries += 10000;
    }
    state.counters["points"] = static_cast<double>(f.records.size());
    state.counters["allocs"] = queries ? static_cast<double>(allocs) / queries : 0;
}
BENCHMARK(BM_Queries_Ours)->Unit(benchmark::kMillisecond);

void BM_Queries_Peer(benchmark::State& state) {
    Fixture f;
    const std::vector<_RG_GP_Info_t>& v = f.records;
    _RG_GP_Info_t gp{}, next{};
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            size_t at = v.size();
            for (size_t j = 0; j < v.size(); ++j) {
                if (v[j].addDist < i + 100) {
                    gp = v[j];
                    at = j;
                    break;
                }
            }
            benchmark::DoNotOptimize(gp);
            if (at == v.size()) continue;
            for (size_t j = 0; j < v.size(); ++j) {
                if (v[j].id.legIdx == gp.id.legIdx && v[j].id.stepIdx == gp.id.stepIdx &&
                    v[j].id.guideIdx == gp.id.guideIdx) {
                    for (size_t n = j + 1; n < v.size(); ++n) {
                        if (v[n].kind & kKinds) {
                            next = v[n];
                            break;
                        }
                    }
                    break;
                }
            }
            benchmark::DoNotOptimize(next);
        }
    }
}
BENCHMARK(BM_Queries_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
