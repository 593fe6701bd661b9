// The car extension data's plain line build: Smooth (tolerance 15 units, the
// value at level 18) and its strip builder over a wavy line of 20,000
// points, beside the drawing layer's TrangleLine strip of the same points.
// Both report points per millisecond. Budget: ours at most 1.5x the peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/map/basemap/drawobj/ShapeAlgorithm.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionData.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionLine.h"

using namespace _tavmo_framework;

namespace {

constexpr int kPoints = 20000;

// Points 10 units apart along x, a 40-unit wave every 300 and a sharp step
// every 1,000 points.
CComplexPt3D Line() {
    CComplexPt3D l;
    l.SetType(2);
    CVArray<_VPoint3> part;
    for (int i = 0; i < kPoints; ++i)
        part.Add(_VPoint3{500000 + i * 10, 300000 + static_cast<int>(40 * std::sin(i * 0.21)) + (i / 1000 % 2) * 60, 0});
    l.AddPart(part);
    return l;
}

std::vector<_VPointF3> Floats(const CComplexPt3D& l) {
    std::vector<_VPointF3> out;
    const CVArray<_VPoint3>& p = *l.GetPart(0);
    for (int i = 0; i < p.GetSize(); ++i)
        out.push_back({static_cast<float>(p[i].x), static_cast<float>(p[i].y), 0.0f});
    return out;
}

void Rate(benchmark::State& state) {
    state.counters["points_per_ms"] =
        benchmark::Counter(static_cast<double>(kPoints) * state.iterations() / 1000.0, benchmark::Counter::kIsRate);
}

void BM_CarExtMesh_Ours(benchmark::State& state) {
    const CComplexPt3D line = Line();
    CCarExtensionData data;
    for (auto _ : state) {
        std::vector<_VPointF3> pts = Smooth(line, 15.0f);
        CarExtLineRange r;
        // Pieces as the data builds them: each within one range.
        for (size_t start = 0; start + 1 < pts.size();) {
            const size_t end = std::min(pts.size(), start + CCarExtensionData::kPiecePoints);
            if (r.vertices.GetSize() > 0 && r.vertices.GetSize() + 4 * static_cast<int>(end - start) + 1 > 65535)
                r = CarExtLineRange();
            data.ZGLCreatePolyLineCropFixedList(r.vertices, r.texCoords, r.indices, &pts[start],
                                                static_cast<unsigned>(end - start), 0, 6.0f, 0);
            start = end - 1;
        }
        benchmark::DoNotOptimize(r.indices.GetData());
    }
    Rate(state);
}
BENCHMARK(BM_CarExtMesh_Ours)->Unit(benchmark::kMillisecond);

void BM_CarExtMesh_Peer(benchmark::State& state) {
    const std::vector<_VPointF3> pts = Floats(Line());
    std::vector<_VPointF4> vertices;
    std::vector<_VPointF3> normals;
    for (auto _ : state) {
        vertices.clear();
        normals.clear();
        CShapeAlgorithm::TrangleLine(pts.data(), static_cast<unsigned>(pts.size()), vertices, normals, 0, 0);
        benchmark::DoNotOptimize(vertices.data());
    }
    Rate(state);
}
BENCHMARK(BM_CarExtMesh_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
