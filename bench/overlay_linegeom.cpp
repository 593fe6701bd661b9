// Overlay line geometry. Rows:
//   BM_LineVertex_Ours / _Peer   CalculateLineVertexPts over every segment of
//                                a zigzag polyline of 1,000 or 10,000 points
//                                (first argument), join 0-2 (second), round
//                                caps, beside two triangles a segment copied
//                                from the same quads; counter "ns_per_seg"
//   BM_RepeatList_Ours / _Peer   CreatePolyLineTextrueRepeatListS2F on 10,000
//                                points beside the tile lines'
//                                CreatePolyLineTextrueRepeatListS on the same
//                                points
// Budgets: per-segment time at 10,000 points within 1.2x of that at 1,000;
// bevel joins within 4x of the two-triangle copy; the repeating list at most
// 1.2x the tile lines' builder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "app/map/basemap/vmap/overlay/OverlayLineStrips.h"
#include "app/map/basemap/vmap/overlay/OverlayLineVertexBuilder.h"

using namespace _tavmo_framework;

namespace {

// A zigzag with turns of alternating sign, some sharp enough to cut.
std::vector<_VDPoint3> Zigzag(int n) {
    std::vector<_VDPoint3> pts(n);
    for (int i = 0; i < n; ++i)
        pts[i] = _VDPoint3{i * 12.0, (i % 2) * 9.0 + (i % 7) * 1.5, 0.0};
    return pts;
}

struct Quads {
    PointArray corners;
    SegmentArray records;
    explicit Quads(const std::vector<_VDPoint3>& pts) {
        for (size_t i = 0; i + 1 < pts.size(); ++i)
            CreatePolyLineVertexList(corners, records, _VDPoint3{0, 0, 0}, &pts[i], 2, 6.0);
    }
};

void BM_LineVertex_Ours(benchmark::State& state) {
    Quads q(Zigzag(static_cast<int>(state.range(0))));
    const unsigned segs = static_cast<unsigned>(q.records.GetSize());
    const unsigned join = static_cast<unsigned>(state.range(1));
    PointArray v;
    ShortIndexArray idx;
    TexCoordArray tex;
    size_t made = 0;
    for (auto _ : state) {
        _RectJoinData cur{}, prev{};
        double texV = 0;
        for (unsigned s = 0; s < segs; ++s) {
            v.RemoveAll();
            idx.RemoveAll();
            tex.RemoveAll();
            for (int k = 0; k < 4; ++k) v.Add(q.corners[static_cast<int>(4 * s) + k]);
            CalculateLineVertexPts(static_cast<int>(s), segs, q.corners.GetData(), q.records, v, idx,
                                   tex, cur, prev, 6.f, texV, join, 1);
            prev = cur;
            made += static_cast<size_t>(v.GetSize());
        }
    }
    benchmark::DoNotOptimize(made);
    state.counters["ns_per_seg"] = benchmark::Counter(
        static_cast<double>(segs) * state.iterations(),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LineVertex_Peer(benchmark::State& state) {
    Quads q(Zigzag(static_cast<int>(state.range(0))));
    const int segs = q.records.GetSize();
    PointArray v;
    ShortIndexArray idx;
    TexCoordArray tex;
    size_t made = 0;
    const int order[6] = {1, 0, 2, 1, 2, 3};
    const float u[6] = {1, 0, 0, 1, 0, 1};
    for (auto _ : state) {
        double texV = 0;
        for (int s = 0; s < segs; ++s) {
            v.RemoveAll();
            idx.RemoveAll();
            tex.RemoveAll();
            double vEnd = texV + q.records[s].length / 6.0;
            for (int k = 0; k < 6; ++k) {
                v.Add(q.corners[4 * s + order[k]]);
                tex.Add(u[k]);
                tex.Add(static_cast<float>(order[k] < 2 ? texV : vEnd));
                idx.Add(static_cast<unsigned short>(k));
            }
            texV = vEnd;
            made += static_cast<size_t>(v.GetSize());
        }
    }
    benchmark::DoNotOptimize(made);
    state.counters["ns_per_seg"] = benchmark::Counter(
        static_cast<double>(segs) * state.iterations(),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

constexpr int kListPoints = 10000;

std::vector<_VPoint3> IntLine() {
    std::vector<_VPoint3> pts(kListPoints);
    for (int i = 0; i < kListPoints; ++i) pts[i] = _VPoint3{i * 40, (i % 2) * 25, 0};
    return pts;
}

void BM_RepeatList_Ours(benchmark::State& state) {
    std::vector<_VPoint3> ints = IntLine();
    std::vector<_VPointF3> pts(ints.size());
    for (size_t i = 0; i < ints.size(); ++i)
        pts[i] = _VPointF3{static_cast<float>(ints[i].x), static_cast<float>(ints[i].y), 0.f};
    for (auto _ : state) {
        VertexArray pos;
        FloatArray tex;
        IndexArray idx;
        CreatePolyLineTextrueRepeatListS2F(pos, tex, idx, pts.data(), kListPoints, 8.f, 6.f, 0);
        benchmark::DoNotOptimize(pos.GetSize());
    }
}

void BM_RepeatList_Peer(benchmark::State& state) {
    const std::vector<_VPoint3> ints = IntLine();
    std::vector<_VPoint3> pts;
    for (auto _ : state) {
        pts = ints;  // the tile lines' builder moves points in place
        VertexArray pos;
        FloatArray tex;
        IndexArray idx;
        _tavmo_vi::vi_map::CreatePolyLineTextrueRepeatListS(pos, tex, idx, pts.data(), kListPoints,
                                                            8.f, 3.f);
        benchmark::DoNotOptimize(pos.GetSize());
    }
}

}  // namespace

BENCHMARK(BM_LineVertex_Ours)->ArgsProduct({{1000, 10000}, {0, 1, 2}});
BENCHMARK(BM_LineVertex_Peer)->ArgsProduct({{1000, 10000}, {0, 1, 2}});
BENCHMARK(BM_RepeatList_Ours);
BENCHMARK(BM_RepeatList_Peer);
