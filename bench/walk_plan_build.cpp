// A 60 km walk plan of 2,000 steps: our decode and route build (ours)
// beside libprotobuf's generated parser of the engine's walkplan.proto
// alone (peer), on the same bytes. Counters: links built and CVMem blocks
// the built route holds per link.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "app/map/protocol/walk_plan_message.h"
#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VMem.h"
#include "peer/walkplan.pb.h"  // libprotobuf's generated classes (bench build tree)

using namespace walk_navi;

namespace {

const std::string& PlanBytes() {
    static const std::string bytes = [] {
        std::ifstream in(WALK_PLAN_FILE, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

int CountLinks(const CRoute& route) {
    int n = 0;
    for (int l = 0; l < route.GetLegSize(); ++l)
        for (int s = 0; s < route[l]->GetStepSize(); ++s) n += route[l]->GetStep(static_cast<unsigned>(s))->GetLinkCount();
    return n;
}

void BM_WalkPlanBuild_Ours(benchmark::State& state) {
    std::string bytes = PlanBytes();
    int links = 0;
    long held = 0;
    for (auto _ : state) {
        _WalkPlan plan;
        memset(&plan, 0, sizeof(plan));
        if (!_tavmo_vi::nanopb_decode_walk_plan(&bytes[0], static_cast<int>(bytes.size()), &plan)) {
            state.SkipWithError("decode failed");
            break;
        }
        CRouteFactoryOnline factory;
        CRoute* route = NNew<CRoute>(1, __FILE__, __LINE__);
        long before = _tavmo_vi::CVMem::LiveBlocks();
        if (factory.GenerateRoute(plan, *route, 0, 0) != 0) {
            state.SkipWithError("build failed");
            NDelete(route);
            _tavmo_vi::nanopb_release_walk_plan(&plan);
            break;
        }
        factory.RouteBuild(route);
        held = _tavmo_vi::CVMem::LiveBlocks() - before;
        links = CountLinks(*route);
        benchmark::DoNotOptimize(route->GetLength());
        NDelete(route);
        _tavmo_vi::nanopb_release_walk_plan(&plan);
    }
    state.counters["links"] = links;
    state.counters["blocks_per_link"] = links ? static_cast<double>(held) / links : 0.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_WalkPlanBuild_Ours)->Unit(benchmark::kMillisecond);

void BM_WalkPlanBuild_Peer(benchmark::State& state) {
    const std::string& bytes = PlanBytes();
    for (auto _ : state) {
        peer::WalkPlan plan;
        if (!plan.ParseFromString(bytes)) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(plan.routes_size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_WalkPlanBuild_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
