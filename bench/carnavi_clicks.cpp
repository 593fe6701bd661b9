// Car navigation taps and the k-d tree.
// BM_Taps_*: GetNearlyObjID on three 100,000-point routes (20 points 20
// units apart from the view's centre, then segments of 1,000 to 2,000 units) with 500 jams on the selected one, 200 taps over a 1080 x
// 1920 view at levels 12 and 18, beside the literal sampling walk of the
// same routes (tests/support/carnavi); the answers (route, kind, jam) are
// asserted equal before timing. Budget: at least 50x at level 18.
// BM_KdQuery_*: 1,000 nearest queries on 10^3 ... 10^5 points beside brute
// force (budget 20x at 10^5); BM_KdBuild_* beside a std::sort of the points
// by x (budget: the build at most 3x the sort).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "app/map/basemap/vmap/routegeometry/KdTree.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "carnavi/literal_click_walk.h"
#include "mapfakes/bare_mapbase.h"

using namespace _tavmo_framework;

namespace {

constexpr int kCx = 1000000, kCy = 500000, kW = 1080, kH = 1920;
constexpr int kPoints = 100000, kJams = 500;

class TapMap : public BareMapbase {
public:
    int GeoPointToScrpt(CVPoint p, CVPoint& out) override {
        const double s = std::pow(2.0, 18.0 - level);
        out = CVPoint(static_cast<int>((p.x - kCx) / s) + kW / 2, kH / 2 - static_cast<int>((p.y - kCy) / s));
        return 1;
    }
    CMapStatus GetMapStatus(int) override {
        const double s = std::pow(2.0, 18.0 - level);
        const int hw = static_cast<int>(kW / 2 * s), hh = static_cast<int>(kH / 2 * s);
        CMapStatus st;
        st.level = level;
        st.centerX = kCx;
        st.centerY = kCy;
        st.screenRect = CVRect(0, 0, kW, kH);
        st.geoBound[0] = CVPoint(kCx - hw, kCy - hh);
        st.geoBound[1] = CVPoint(kCx - hw, kCy + hh);
        st.geoBound[2] = CVPoint(kCx + hw, kCy + hh);
        st.geoBound[3] = CVPoint(kCx + hw, kCy - hh);
        return st;
    }
    float level = 18.0f;
};

// The host's reply (kept apart from the world, which its construction asks for).
CVBundle& Reply() {
    static CVBundle* b = new CVBundle();
    return *b;
}

int Answer(CVBundle& bundle, unsigned long, void*&) {
    bundle = Reply();
    return 1;
}

struct World {
    std::vector<std::vector<_VPoint>> shapes;
    std::vector<carnavi::LiteralJam> jams;
    CVBundle reply;
    TapMap map;
    CZCarNavigationLayer* layer = nullptr;

    World() {
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> turn(-0.4, 0.4), len(1000.0, 2000.0);
        reply.SetInt(CVString("version"), 1);
        reply.SetInt(CVString("count"), 3);
        reply.SetInt(CVString("current_route_index"), 0);
        reply.SetInt(CVString("highlight_route_index"), -1);
        reply.SetInt(CVString("route_fast_idx"), 2);
        for (int r = 0; r < 3; ++r) {
            // From near the view's centre outwards: every segment is walked.
            double x = kCx + 300.0 * r, y = kCy - 200.0 * r, heading = 0.7 * r;
            std::vector<_VPoint> shape;
            CVArray<double> s, index, style, node;
            for (int i = 0; i < kPoints; ++i) {
                shape.push_back(_VPoint{static_cast<int>(x), static_cast<int>(y)});
                s.Add(std::floor(x) * 100.0);
                s.Add(std::floor(y) * 100.0);
                s.Add(0.0);
                index.Add(i);
                heading += turn(rng);
                // The first points close together inside the view: from the
                // first visible one on, every segment is walked.
                const double l = i < 20 ? 20.0 : len(rng);
                x += l * std::cos(heading);
                y += l * std::sin(heading);
            }
            style.Add(0);
            style.Add(kPoints - 1);
            style.Add(5);
            node.Add(kCx), node.Add(kCy), node.Add(0), node.Add(1);
            CVString k;
            k.Format("shape_%d", r), reply.SetDoubleArray(k, s);
            k.Format("index_%d", r), reply.SetDoubleArray(k, index);
            k.Format("style_%d", r), reply.SetDoubleArray(k, style);
            k.Format("node_%d", r), reply.SetDoubleArray(k, node);
            shapes.push_back(shape);
        }
        CVArray<double> jam, none;
        for (int j = 0; j < kJams; ++j) {
            const carnavi::LiteralJam lj{200 * j + 3, 200 * j + 103, j + 1};
            jams.push_back(lj);
            jam.Add(lj.start), jam.Add(lj.end), jam.Add(lj.index), jam.Add(10);
        }
        reply.SetInt(CVString("jamVersion"), 1);
        reply.SetDoubleArray(CVString("jam_0"), jam);
        reply.SetDoubleArray(CVString("ugc_0"), none);
        CVArray<double> car;
        car.Add(0);
        reply.SetDoubleArray(CVString("shape_indices"), car);

        Reply() = reply;
        layer = VNew<CZCarNavigationLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->SetDataCallBackFunc(&Answer);
        CMapStatus st = map.GetMapStatus(0);
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        layer->Req(st);
        int waiting = 0;
        layer->DataControl().GetShowData(st, waiting);
        layer->SetMapControl(&map);
        layer->Show(1);
        layer->SetClickable(1);
    }
};

World& W() {
    static World* w = new World();
    return *w;
}

// The taps at a level: 200 points over the view, half of them on a route.
std::vector<CVPoint> Taps(float level) {
    std::mt19937 rng(9);
    const double s = std::pow(2.0, 18.0 - level);
    std::uniform_int_distribution<int> dx(-kW / 2, kW / 2), dy(-kH / 2, kH / 2), off(-30, 30);
    std::vector<CVPoint> taps;
    for (int i = 0; i < 200; ++i) {
        if (i % 2 == 0) {
            taps.push_back(CVPoint(kCx + static_cast<int>(dx(rng) * s), kCy + static_cast<int>(dy(rng) * s)));
            continue;
        }
        const std::vector<_VPoint>& shape = W().shapes[static_cast<size_t>(i % 3)];
        const _VPoint& p = shape[static_cast<size_t>(rng() % 3)];
        taps.push_back(CVPoint(p.x + static_cast<int>(off(rng) * s), p.y + static_cast<int>(off(rng) * s)));
    }
    return taps;
}

// (route, jam index or 0 for a route hit), route -1 for none.
std::pair<int, int> Literal(const CMapStatus& st, const CVPoint& tap) {
    long long minX = st.geoBound[0].x, maxX = minX, minY = st.geoBound[0].y, maxY = minY;
    for (const CVPoint& p : st.geoBound) {
        minX = std::min<long long>(minX, p.x), maxX = std::max<long long>(maxX, p.x);
        minY = std::min<long long>(minY, p.y), maxY = std::max<long long>(maxY, p.y);
    }
    const CVRect bound(static_cast<int>(minX), static_cast<int>(maxY), static_cast<int>(maxX), static_cast<int>(minY));
    const double bw = static_cast<double>(maxX - minX), bh = static_cast<double>(maxY - minY);
    const int hw = static_cast<int>(bw / (kW / 45.0)), hh = static_cast<int>(bh / (kH / 45.0));
    const CVRect tol(tap.x - hw, tap.y + hh, tap.x + hw, tap.y - hh);
    const int step = static_cast<int>(std::min(bh / (kH / 20.0), bw / (kW / 20.0)));
    const int jam = carnavi::LiteralJams(W().shapes[0], W().jams, 0, bound, tol, step);
    if (jam >= 0) return {0, jam};
    for (int r : {2, 1})
        if (carnavi::LiteralRoute(W().shapes[static_cast<size_t>(r)], bound, tol, step)) return {r, 0};
    return {-1, 0};
}

std::pair<int, int> Ours(const CVPoint& tap) {
    CVBundle result;
    CVPoint p = tap;
    if (!W().layer->GetNearlyObjID(result, p, 0)) return {-1, 0};
    return {result.GetInt(CVString("in")), result.GetInt(CVString("jamIndex"))};
}

void CheckEqual(float level) {
    W().map.level = level;
    const CMapStatus st = W().map.GetMapStatus(0);
    int hits = 0;
    for (const CVPoint& t : Taps(level)) {
        const std::pair<int, int> a = Ours(t), b = Literal(st, t);
        if (a != b) {
            std::fprintf(stderr, "carnavi_clicks: level %.0f tap (%d, %d): ours (%d, %d), literal (%d, %d)\n", level,
                         t.x, t.y, a.first, a.second, b.first, b.second);
            std::abort();
        }
        hits += a.first >= 0 ? 1 : 0;
    }
    if (hits == 0) {
        std::fprintf(stderr, "carnavi_clicks: no tap hits at level %.0f\n", level);
        std::abort();
    }
}

void BM_Taps_Ours(benchmark::State& state) {
    const float level = static_cast<float>(state.range(0));
    CheckEqual(level);
    const std::vector<CVPoint> taps = Taps(level);
    W().map.level = level;
    for (auto _ : state)
        for (const CVPoint& t : taps) benchmark::DoNotOptimize(Ours(t));
}

void BM_Taps_Peer(benchmark::State& state) {
    const float level = static_cast<float>(state.range(0));
    CheckEqual(level);
    const std::vector<CVPoint> taps = Taps(level);
    W().map.level = level;
    const CMapStatus st = W().map.GetMapStatus(0);
    for (auto _ : state)
        for (const CVPoint& t : taps) benchmark::DoNotOptimize(Literal(st, t));
}

BENCHMARK(BM_Taps_Ours)->Arg(12)->Arg(18)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Taps_Peer)->Arg(12)->Arg(18)->Unit(benchmark::kMillisecond);

// ---- k-d tree

std::vector<_VPoint3> Cloud(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> c(-1000000, 1000000);
    std::vector<_VPoint3> p(static_cast<size_t>(n));
    for (_VPoint3& q : p) q = _VPoint3{c(rng), c(rng), c(rng) / 100};
    return p;
}

float Sq(const _VPoint3& a, const _VPoint3& b) {
    const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y), dz = static_cast<float>(a.z - b.z);
    return dx * dx + dy * dy + dz * dz;
}

void BM_KdQuery_Ours(benchmark::State& state) {
    const std::vector<_VPoint3> points = Cloud(static_cast<int>(state.range(0)), 1);
    const std::vector<_VPoint3> queries = Cloud(1000, 2);
    KdTree tree(3, points);
    for (auto _ : state)
        for (const _VPoint3& q : queries) {
            NearestNode n;
            tree.FindNearest(q, n);
            benchmark::DoNotOptimize(n);
        }
}

void BM_KdQuery_Peer(benchmark::State& state) {
    const std::vector<_VPoint3> points = Cloud(static_cast<int>(state.range(0)), 1);
    const std::vector<_VPoint3> queries = Cloud(1000, 2);
    for (auto _ : state)
        for (const _VPoint3& q : queries) {
            float best = 3.4e38f;
            int at = -1;
            for (size_t i = 0; i < points.size(); ++i) {
                const float d = Sq(q, points[i]);
                if (d < best) best = d, at = static_cast<int>(i);
            }
            benchmark::DoNotOptimize(at);
        }
}

void BM_KdBuild_Ours(benchmark::State& state) {
    const std::vector<_VPoint3> points = Cloud(static_cast<int>(state.range(0)), 1);
    for (auto _ : state) {
        KdTree tree(3, points);
        benchmark::DoNotOptimize(tree.Root());
    }
}

void BM_KdBuild_Peer(benchmark::State& state) {
    const std::vector<_VPoint3> points = Cloud(static_cast<int>(state.range(0)), 1);
    for (auto _ : state) {
        std::vector<_VPoint3> copy = points;
        std::sort(copy.begin(), copy.end(), [](const _VPoint3& a, const _VPoint3& b) { return a.x < b.x; });
        benchmark::DoNotOptimize(copy.data());
    }
}

BENCHMARK(BM_KdQuery_Ours)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KdQuery_Peer)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KdBuild_Ours)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KdBuild_Peer)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
