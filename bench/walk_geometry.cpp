// The walking engine's geometry beside the same arithmetic written inline on
// doubles: the nearest segment of a 1,000-point polyline, and the
// "gcj02ll" -> "zq09mc" conversion beside a direct call of the converters it
// chains. Also the engine's zero-filling allocator beside malloc/free and
// beside calloc/free for blocks of 16 to 256 bytes. Neither geometry path may allocate: each
// program start checks that with every CVMem allocation failing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VCoord.h"

namespace {

using walk_navi::_NE_Pos_t;
using walk_navi::CGeoMath;

constexpr int kPoints = 1000;

// A winding walk around Beijing, about 10 m per piece.
std::vector<_NE_Pos_t> MakePolyline() {
    std::vector<_NE_Pos_t> pts(kPoints);
    double x = 116.39, y = 39.90, heading = 0.3;
    uint32_t s = 11;
    for (_NE_Pos_t& p : pts) {
        p = _NE_Pos_t{x, y};
        s = s * 1103515245u + 12345u;
        heading += ((s >> 8) % 200 - 100) * 0.002;
        x += std::sin(heading) * 0.0001;
        y += std::cos(heading) * 0.0001;
    }
    return pts;
}
const std::vector<_NE_Pos_t> kLine = MakePolyline();
const _NE_Pos_t kProbe{116.3945, 39.9031};

// The nearest-segment search with the same steps, inline.
double InlineNearest(const _NE_Pos_t& p, const _NE_Pos_t* pts, int n, int& seg) {
    const double k = 100000.0;
    double best = 4294967295.0;
    double px = p.x * k, py = p.y * k;
    for (int i = 0; i + 1 < n; ++i) {
        double ax = pts[i].x * k, ay = pts[i].y * k, bx = pts[i + 1].x * k, by = pts[i + 1].y * k;
        double ux = bx - ax, uy = by - ay;
        double L = std::sqrt(ux * ux + uy * uy);
        double o = std::sqrt((px - ax) * (px - ax) + (py - ay) * (py - ay));
        double d;
        if (std::fabs(L) < 1e-9) {
            d = o;
        } else {
            double r = ((px - ax) * ux + (py - ay) * uy) / L;
            if (r <= 1e-9) {
                d = o;
            } else if (r - L < -1e-9) {
                double fx = ax + ux * r / L, fy = ay + uy * r / L;
                d = std::sqrt((px - fx) * (px - fx) + (py - fy) * (py - fy));
            } else {
                d = std::sqrt((px - bx) * (px - bx) + (py - by) * (py - by));
            }
        }
        if (d < best) {
            best = d;
            seg = i;
        }
    }
    return best;
}

bool GeometryAllocatesNothing() {
    CVMem::SetFailAfter(1);
    _NE_Pos_t foot{};
    double minDist = 0, along = 0, fromVertex = 0;
    int seg = -1;
    CGeoMath::Geo_PointToPolylineDist(kProbe, kLine.data(), kPoints, foot, minDist, seg, along, fromVertex);
    double x = 0, y = 0;
    int ok = walk_navi::coordtrans("gcj02ll", "zq09mc", 116.39, 39.9, x, y);
    void* probe = CVMem::Allocate(8, __FILE__, __LINE__);  // the one failure still waits here
    CVMem::SetFailAfter(0);
    bool clean = probe == nullptr && ok == 1 && seg >= 0;
    CVMem::Deallocate(probe);
    return clean;
}

void BM_WalkPolylineDist_Ours(benchmark::State& state) {
    if (!GeometryAllocatesNothing()) state.SkipWithError("the geometry allocated");
    for (auto _ : state) {
        _NE_Pos_t foot{};
        double minDist, along, fromVertex;
        int seg = -1;
        CGeoMath::Geo_PointToPolylineDist(kProbe, kLine.data(), kPoints, foot, minDist, seg, along, fromVertex);
        benchmark::DoNotOptimize(minDist);
        benchmark::DoNotOptimize(along);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_WalkPolylineDist_Ours);

void BM_WalkPolylineDist_Peer(benchmark::State& state) {
    for (auto _ : state) {
        int seg = -1;
        double d = InlineNearest(kProbe, kLine.data(), kPoints, seg);
        // The along distance over the pieces before the winner, as ours adds it.
        double along = 0;
        for (int k = 0; k < seg; ++k) along += CGeoMath::Geo_SphereDistance(kLine[k], kLine[k + 1]);
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(along);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_WalkPolylineDist_Peer);

void BM_WalkCoordTrans_Ours(benchmark::State& state) {
    double x = 116.39, y = 39.9;
    for (auto _ : state) {
        double ox, oy;
        walk_navi::coordtrans("gcj02ll", "zq09mc", x, y, ox, oy);
        benchmark::DoNotOptimize(ox);
        benchmark::DoNotOptimize(oy);
        x += 1e-7;
    }
}
BENCHMARK(BM_WalkCoordTrans_Ours);

void BM_WalkCoordTrans_Peer(benchmark::State& state) {
    double x = 116.39, y = 39.9;
    for (auto _ : state) {
        _VDPoint zq{};
        _tavmo_vi::gcjll_to_zqll(_VDPoint{x, y}, &zq);
        _VDPoint mc = _tavmo_vi::ll2mc(zq);
        benchmark::DoNotOptimize(mc.x);
        benchmark::DoNotOptimize(mc.y);
        x += 1e-7;
    }
}
BENCHMARK(BM_WalkCoordTrans_Peer);

constexpr int kBatch = 64;

struct Sizes {
    unsigned at[kBatch];
    Sizes() {
        uint32_t s = 7;
        for (unsigned& n : at) {
            s = s * 1103515245u + 12345u;
            n = 16 + (s >> 8) % 241;
        }
    }
};
const Sizes kSizes;

void BM_WalkNMalloc_Ours(benchmark::State& state) {
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            blocks[i] = walk_navi::NMalloc(kSizes.at[i], __FILE__, __LINE__);
            static_cast<char*>(blocks[i])[1] = static_cast<char>(i);
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i) walk_navi::NFree(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_WalkNMalloc_Ours);

void BM_WalkNMalloc_Peer(benchmark::State& state) {
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            blocks[i] = std::malloc(kSizes.at[i]);
            static_cast<char*>(blocks[i])[1] = static_cast<char>(i);
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i) std::free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_WalkNMalloc_Peer);

// The same blocks beside the standard allocator's zero-filling call.
void BM_WalkZeroedAlloc_Ours(benchmark::State& state) { BM_WalkNMalloc_Ours(state); }
BENCHMARK(BM_WalkZeroedAlloc_Ours);

void BM_WalkZeroedAlloc_Peer(benchmark::State& state) {
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            blocks[i] = std::calloc(1, kSizes.at[i]);
            static_cast<char*>(blocks[i])[1] = static_cast<char>(i);
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i) std::free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_WalkZeroedAlloc_Peer);

}  // namespace
