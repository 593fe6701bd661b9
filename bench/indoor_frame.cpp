// The indoor layer's frame composition alone (GetDrawObjs) over 40 tiles in
// view: 20 of the focused building (floors B1 and F1 to F10), 20 of four
// other buildings (tests/app/map/basemap/vmap/indoor/frame_scene.h), a view
// at rest, beside a naive pass over the same objects that clears each one's
// options and re-adds one. Budgets: a frame's median within 0.3 ms, within
// 2x the naive pass, and no allocation in a frame of a view at rest. Rows:
//   BM_Frame_18Tilted        level 18, overlooking -40: the focused building
//                            raised (a shell a storey), the others' shells
//   BM_Frame_19Underground   level 19 on B1: the underground mask
//   BM_Naive                 one option per object, the objects listed
// Counters: objects a frame hands over; heap allocations a frame (when the
// program counts them: not under a sanitizer).
#include <benchmark/benchmark.h>

#include "app/map/basemap/vmap/indoor/IndoorSurfaceDrawObj.h"
#include "app/map/basemap/vmap/indoor/frame_scene.h"
#include "support/counting_malloc.h"

using namespace indoorframe;

namespace {

void Compose(benchmark::State& state, const char* floor, float level, float overlooking) {
    FrameScene scene(floor);
    CVArray<CDrawObj*, CDrawObj*> out;
    for (int i = 0; i < 5; ++i) scene.Frame(out, level, overlooking);
    int objects = 0;
    const long mallocs = g_mallocs.load();
    for (auto _ : state) {
        objects = scene.Frame(out, level, overlooking);
        benchmark::DoNotOptimize(out.GetData());
    }
    state.counters["objects"] = objects;
    if (CountsMallocs())
        state.counters["allocs"] =
            static_cast<double>(g_mallocs.load() - mallocs) / static_cast<double>(state.iterations());
}

void BM_Frame_18Tilted(benchmark::State& state) { Compose(state, "F1", 18.0f, -40.0f); }
BENCHMARK(BM_Frame_18Tilted)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Frame_19Underground(benchmark::State& state) { Compose(state, "B1", 19.0f, 0.0f); }
BENCHMARK(BM_Frame_19Underground)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The plainest composition of the same tiles: every object's options
// cleared, one plain option added, the object listed.
void BM_Naive(benchmark::State& state) {
    FrameScene scene("F1");
    CVArray<CDrawObj*, CDrawObj*> out;
    scene.Frame(out, 18.0f, -40.0f);
    CGridIndoorData* data = scene.Shown();
    IndoorDrawSurfaceOptions option;
    option.drawSurfaces = 1;
    option.drawBorders = 1;
    for (auto _ : state) {
        out.RemoveAt(0, out.GetSize());
        CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& tiles = data->GetData();
        for (int t = 0; t < tiles.GetSize(); ++t) {
            GridDrawLayerMan* c = tiles[t];
            for (int i = 0; c && i < c->m_arrDrawObjs.GetSize(); ++i) {
                auto* obj = static_cast<CIndoorDrawObj*>(c->m_arrDrawObjs[i]);
                obj->ClearDrawOption();
                obj->AddDrawOption(&option);
                out.Add(obj);
            }
        }
        benchmark::DoNotOptimize(out.GetData());
    }
    state.counters["objects"] = out.GetSize();
}
BENCHMARK(BM_Naive)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
