// Frames of a draw benchmark over the counting engine: frame runs once
// untimed (what a first frame makes, such as a batch's arrays or an index
// buffer, is made once, not per frame), then once per iteration, with the
// heap allocations (allocations(): the program's count so far) and the draw
// calls per frame as the counters "allocs" and "draws".
#pragma once

#include <benchmark/benchmark.h>

#include "counting_render.h"

namespace benchsupport {

template <class Allocations, class Frame>
void CountedFrames(benchmark::State& state, const Counts& counts, Allocations allocations, Frame frame) {
    frame();
    long allocs = 0;
    long draws = 0;
    for (auto _ : state) {
        const long before = allocations();
        const long drawsBefore = counts.draws;
        frame();
        draws += counts.draws - drawsBefore;
        allocs += allocations() - before;
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    state.counters["draws"] = benchmark::Counter(static_cast<double>(draws), benchmark::Counter::kAvgIterations);
}

}  // namespace benchsupport
