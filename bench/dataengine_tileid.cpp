// Tile ids of a view nearest its centre first, as the map engine makes them
// (CZVMDID_QueryNearest: the grid query producing its ids in distance
// order), for a 1080 x 1920 view at every level from 3 to 22 and for a
// 500-tile view, beside a naive double loop over the same grid with
// std::sort by Manhattan distance into a plain reserved vector.
// Counters: tiles; news, operator new calls per view in the timed loop;
// blocks, CVMem blocks still held per view; cvmem_step, 1 when one more
// view after the loop took a CVMem allocation (none is expected once the
// output array has its storage).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/map/basemap/dataengine/common/ZVMDID.h"
#include "support/counting_new.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr int kHalf = 1 << 25;

struct Tile {
    int b1, b2, b3, b4;
    CVRect bound;
};

// One display pixel is 2^(18 - level) map units.
CVRect ViewAt(int level) {
    int64_t scale = level <= 18 ? (int64_t(1) << (18 - level)) : 1;
    int64_t w = std::min<int64_t>(1080 * scale, kHalf), h = std::min<int64_t>(1920 * scale, kHalf);
    int cx = 12958000 % kHalf, cy = 4825000;
    return CVRect(int(cx - w / 2), int(std::min<int64_t>(cy + h / 2, kHalf)), int(cx + w / 2),
                  int(std::max<int64_t>(cy - h / 2, -kHalf)));
}

// Tile width of the level's own row in table 4000.
int TileSize(int level) {
    // Tiles per world side for levels 3 to 22.
    static const int kTiles[] = {8,    16,   16,    64,    64,    256,   256,    1024,   1024,   1024,
                                 1024, 16384, 16384, 32768, 32768, 131072, 131072, 131072, 131072, 131072};
    return (2 * kHalf) / kTiles[level - 3];
}

void Naive(int level, CVRect const& r, std::vector<Tile>& out, CVPoint p) {
    int const w = TileSize(level);
    out.clear();
    for (int64_t y = -kHalf; y < kHalf; y += w) {
        if (y + w <= r.bottom || y >= r.top) continue;
        for (int64_t x = -kHalf; x < kHalf; x += w) {
            if (x + w <= r.left || x >= r.right) continue;
            if (out.size() >= size_t(kZVMDIDMaxIds)) break;
            int64_t dx = x + kHalf, dy = y + kHalf;
            out.push_back({int(dx / w), int(dy / w), 0, 0, CVRect(int(x), int(y + w), int(x + w), int(y))});
        }
    }
    std::sort(out.begin(), out.end(), [&p](Tile const& a, Tile const& b) {
        auto d = [&p](CVRect const& q) {
            int64_t cx = q.left + ((int64_t(q.right) - q.left) >> 1), cy = q.bottom + ((int64_t(q.top) - q.bottom) >> 1);
            return std::llabs(p.x - cx) + std::llabs(p.y - cy);
        };
        return d(a.bound) < d(b.bound);
    });
}

CVRect Case(benchmark::State& state, int& level) {
    level = int(state.range(0));
    if (level == 0) {  // 500 tiles of level 18: 20 x 25 tiles of 512 units
        level = 18;
        return CVRect(0, 25 * 512, 20 * 512, 0);
    }
    return ViewAt(level);
}

// Operator new calls and CVMem blocks per view over the timed loop.
struct AllocCount {
    long news = g_news.load();
    long blocks = _tavmo_vi::CVMem::LiveBlocks();
    void Report(benchmark::State& state) const {
        double const views = state.iterations() ? double(state.iterations()) : 1.0;
        state.counters["news"] = double(g_news.load() - news) / views;
        state.counters["blocks"] = double(_tavmo_vi::CVMem::LiveBlocks() - blocks) / views;
    }
};

void OurView(int level, CVRect& rect, CVArray<CZVDBID>& ids, CVPoint const& p) {
    CZVMDID_QueryNearest(static_cast<unsigned short>(level), &rect, ids, p, 0, 0, 0, nullptr, 0, 0);
}

void BM_TileIds_Ours(benchmark::State& state) {
    int level = 0;
    CVRect rect = Case(state, level);
    CVPoint p(rect.left + (rect.right - rect.left) / 2, rect.bottom + (rect.top - rect.bottom) / 2);
    CVArray<CZVDBID> ids;
    OurView(level, rect, ids, p);  // the output array takes its storage
    AllocCount const count;
    for (auto _ : state) {
        OurView(level, rect, ids, p);
        benchmark::DoNotOptimize(ids.GetData());
    }
    count.Report(state);
    // The next CVMem allocation fails: it is the probe's own when the view took none.
    _tavmo_vi::CVMem::SetFailAfter(1);
    OurView(level, rect, ids, p);
    void* probe = _tavmo_vi::CVMem::Allocate(1, __FILE__, __LINE__);
    _tavmo_vi::CVMem::SetFailAfter(0);
    state.counters["cvmem_step"] = probe ? 1 : 0;
    _tavmo_vi::CVMem::Deallocate(probe);
    state.counters["tiles"] = ids.GetSize();
}

void BM_TileIds_Peer(benchmark::State& state) {
    int level = 0;
    CVRect rect = Case(state, level);
    CVPoint p(rect.left + (rect.right - rect.left) / 2, rect.bottom + (rect.top - rect.bottom) / 2);
    std::vector<Tile> out;
    AllocCount const count;
    for (auto _ : state) {
        std::vector<Tile>().swap(out);
        out.reserve(kZVMDIDMaxIds);
        Naive(level, rect, out, p);
        benchmark::DoNotOptimize(out.data());
    }
    count.Report(state);
    state.counters["tiles"] = double(out.size());
}

// 0: the 500-tile view; 3..22: a phone screen at that level.
void Levels(benchmark::internal::Benchmark* b) {
    b->Arg(0);
    for (int l = 3; l <= 22; ++l) b->Arg(l);
}

BENCHMARK(BM_TileIds_Ours)->Apply(Levels);
BENCHMARK(BM_TileIds_Peer)->Apply(Levels);

}  // namespace
