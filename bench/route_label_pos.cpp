// Route label candidate positions: three routes of 2,000 host points each
// (1,200 hundredths apart, so every segment gains one interpolated
// candidate) read once per position version, then 1,000 candidates asked
// for at one level (the cursor runs through the route and starts again).
// Rows (argument: the level):
//   BM_RoutePos_Ours/L   UpdateLabelPos of a new version and 1,000
//                        GetLabelPos at level L (thinned and sorted once)
//   BM_RoutePos_Peer/L   1,000 calls that each densify, thin and sort the
//                        route again and hand out the cursor's candidate
//                        (the same candidates, checked before timing)
//   BM_RoutePosBound     replies at the bounds: "route_cnt" 10^6 (no route
//                        read) and one 2·10^9-unit stretch (cut at 4,096
//                        candidates); counter candidates
// Budget: ours at least 20x faster than the peer at every level (a
// reply's positions and a frame's label placement stay well under 1 ms);
// the bound replies under 5 ms together.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/map/basemap/vmap/vcarlabellayer/CarLabelLayer.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteLabel.h"
#include "vi/vos/VMem.h"

namespace {

constexpr int kRoutes = 3;
constexpr int kPoints = 2000;
constexpr int kCalls = 1000;
constexpr long long kX0 = 100000000, kY0 = 50000000;

CVArray<double> RoutePoints(int r) {
    CVArray<double> a;
    for (int i = 0; i < kPoints; ++i) {
        a.Add(static_cast<double>(kX0 + 1200LL * i));
        a.Add(static_cast<double>(kY0 + 20000LL * r + (i % 7) * 100));
        a.Add(0.0);
        a.Add(i % 4 == 0 ? 0.0 : (i % 4) * 1.0e6);
        a.Add(static_cast<double>(i % 5 == 0 ? 1 << r : 0));
    }
    return a;
}

CVBundle Item(int version) {
    CVBundle b;
    b.SetInt(CVString("pos_ver"), version);
    b.SetInt(CVString("route_cnt"), kRoutes);
    b.SetInt(CVString("curRouteIdx"), 0);
    b.SetInt(CVString("highlightIdx"), 1);
    for (int r = 0; r < kRoutes; ++r) {
        char key[32];
        std::snprintf(key, sizeof(key), "postions_%d", r);
        b.SetDoubleArray(CVString(key), RoutePoints(r));
        CVArray<double> segs;
        segs.Add(0.0);
        segs.Add(kPoints - 1.0);
        std::snprintf(key, sizeof(key), "segs_%d", r);
        b.SetDoubleArray(CVString(key), segs);
    }
    return b;
}

// A view over every point.
CMapStatus View() {
    CMapStatus s;
    const int l = static_cast<int>(kX0 / 100) - 100, r = static_cast<int>(kX0 / 100) + 40000;
    const int b = static_cast<int>(kY0 / 100) - 100, t = static_cast<int>(kY0 / 100) + 2000;
    s.geoBound[0] = CVPoint(l, b);
    s.geoBound[1] = CVPoint(l, t);
    s.geoBound[2] = CVPoint(r, t);
    s.geoBound[3] = CVPoint(r, b);
    return s;
}

std::vector<_VPoint3> Polygon(const CMapStatus& s) {
    std::vector<_VPoint3> p;
    for (const CVPoint& c : s.geoBound) p.push_back(_VPoint3{c.x, c.y, 0});
    return p;
}

struct Fixture {
    Fixture() : layer(VNew<CarLabelLayer>(1, __FILE__, __LINE__)) { layer->AddRef(); }
    ~Fixture() { layer->Release(); }
    CarLabelLayer* layer;
};

// The peer: everything again on every call, then the cursor-th candidate
// passing the same rules (route 0, highlight 1, no fast route).
class NaivePositions {
public:
    explicit NaivePositions(CBaseLayer& layer) : m_ctx(layer), m_items{Item(1), Item(2)} {}
    int Get(const CMapStatus& status, int level, _VPoint3& out) {
        m_ctx.Update(m_items[++m_reads % 2]);
        const int gap = m_ctx.LevelGap(level), weight = m_ctx.LevelWeight(level);
        RouteLabelContext::LabelPosCache all;
        for (const auto& seg : m_ctx.PositionInfo().at(0)) RouteLabelContext::SmoothLabelPos(seg, gap, all);
        std::stable_sort(all.candidates.begin(), all.candidates.end(), [](const auto& a, const auto& b) {
            return a.routeMask != b.routeMask ? a.routeMask < b.routeMask : a.weight > b.weight;
        });
        const auto& shape = m_ctx.RouteShapes()[0];
        const CVRect view = carlabel::ViewBound(status);
        for (size_t i = m_cursor; i < all.candidates.size(); ++i) {
            const auto& c = all.candidates[i];
            if ((c.routeMask >> 1) & 1u) continue;
            if (static_cast<int8_t>(c.routeMask) > 0) continue;
            if (c.weight > 0.0f && c.weight < static_cast<float>(weight)) continue;
            const _VPoint3& p = shape[static_cast<size_t>(c.shapeIndex)];
            if (!view.PtInRect(p.x / 100, p.y / 100)) continue;
            out = _VPoint3{p.x / 100 * 100, p.y / 100 * 100, 0};
            m_cursor = i + 1;
            return 1;
        }
        m_cursor = 0;
        return 0;
    }

private:
    RouteLabelContext m_ctx;
    CVBundle m_items[2];
    int m_reads = 0;
    size_t m_cursor = 0;
};

void BM_RoutePos_Ours(benchmark::State& state) {
    Fixture f;
    RouteLabelContext ctx(*f.layer);
    const int level = static_cast<int>(state.range(0));
    const CMapStatus s = View();
    const std::vector<_VPoint3> poly = Polygon(s);
    CVBundle items[2] = {Item(1), Item(2)};
    // The same candidates as the peer (the rectangular view is its own polygon).
    {
        ctx.Update(items[0]);
        NaivePositions peer(*f.layer);
        int handed = 0;
        for (int i = 0; i < 5000; ++i) {
            _VPoint3 a{0, 0, 0}, b{0, 0, 0};
            const int ra = ctx.GetLabelPos(s, poly, level, 0, -1, a);
            const int rb = peer.Get(s, level, b);
            handed += ra;
            if (ra != rb || a.x != b.x || a.y != b.y || (i == 4999 && handed < 1000)) {
                state.SkipWithError("ours and the peer differ");
                return;
            }
        }
    }
    int v = 0;
    for (auto _ : state) {
        ctx.Update(items[++v % 2]);
        _VPoint3 at{0, 0, 0};
        int got = 0;
        for (int i = 0; i < kCalls; ++i) got += ctx.GetLabelPos(s, poly, level, 0, -1, at);
        benchmark::DoNotOptimize(got);
    }
}

void BM_RoutePos_Peer(benchmark::State& state) {
    Fixture f;
    const int level = static_cast<int>(state.range(0));
    const CMapStatus s = View();
    NaivePositions peer(*f.layer);
    for (auto _ : state) {
        _VPoint3 at{0, 0, 0};
        int got = 0;
        for (int i = 0; i < kCalls; ++i) got += peer.Get(s, level, at);
        benchmark::DoNotOptimize(got);
    }
}

void BM_RoutePosBound(benchmark::State& state) {
    Fixture f;
    RouteLabelContext ctx(*f.layer);
    CVBundle many, longest;
    many.SetInt(CVString("route_cnt"), 1000000);
    CVArray<double> pts, segs;
    for (double v : {-1.0e9, 5.0e7, 0.0, 0.0, 0.0, 1.0e9, 5.0e7, 0.0, 0.0, 0.0}) pts.Add(v);
    segs.Add(0.0);
    segs.Add(1.0);
    longest.SetInt(CVString("route_cnt"), 1);
    longest.SetDoubleArray(CVString("postions_0"), pts);
    longest.SetDoubleArray(CVString("segs_0"), segs);
    int v = 0;
    size_t candidates = 0;
    for (auto _ : state) {
        many.SetInt(CVString("pos_ver"), ++v);
        ctx.UpdateLabelPos(many);
        longest.SetInt(CVString("pos_ver"), ++v);
        ctx.UpdateLabelPos(longest);
        candidates = ctx.RouteShapes().empty() ? 0 : ctx.RouteShapes()[0].size();
    }
    state.counters["candidates"] = static_cast<double>(candidates);
}

}  // namespace

BENCHMARK(BM_RoutePosBound)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoutePos_Ours)->Arg(9)->Arg(15)->Arg(21)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoutePos_Peer)->Arg(9)->Arg(15)->Arg(21)->Unit(benchmark::kMillisecond);
