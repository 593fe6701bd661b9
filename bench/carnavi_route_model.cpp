// Car navigation route model: a reply of one route of 5,000 to 100,000
// points taken by ParseMRouteData (origin lists, key 20) and one more level
// key built by CalculateMRoute, beside a naive build of the same geometry in
// the same run (exhaustive Douglas-Peucker, std::sqrt lengths). Budget: at
// least 3x the naive build at 100,000 points. BM_RouteCache17Keys builds
// keys 4 to 20 and reports the bytes the cache holds per vertex byte
// ("bytes_per_vertex_byte", budget 1.3).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/navi/SpatialUtils.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr double kCx = 1000000.0, kCy = 500000.0;

// A road-like route of n points (hundredths of a world unit): legs of 20 to
// 80 points, each turning by up to 60 degrees, points 2 to 6 units apart
// with a little lateral noise; style runs of run points (the traffic
// states of a route).
CVBundle RouteReply(int n, int version, int run = 5000) {
    std::mt19937 rng(static_cast<unsigned>(n));
    std::uniform_real_distribution<double> turn(-1.05, 1.05), step(2.0, 6.0), noise(-0.3, 0.3);
    CVArray<double> shape, index, style, node;
    double x = kCx, y = kCy, heading = 0.0;
    int leg = 0;
    for (int i = 0; i < n; ++i) {
        if (leg-- <= 0) {
            heading += turn(rng);
            leg = 20 + static_cast<int>(rng() % 60);
        }
        const double s = step(rng), side = noise(rng);
        x += s * std::cos(heading) - side * std::sin(heading);
        y += s * std::sin(heading) + side * std::cos(heading);
        shape.Add(std::floor(x * 100.0));
        shape.Add(std::floor(y * 100.0));
        shape.Add(0.0);
        index.Add(i);
    }
    for (int start = 0; start + 1 < n; start += run) {
        const int end = start + run < n ? start + run : n - 1;
        style.Add(start);
        style.Add(end);
        style.Add(static_cast<double>(600 + (start / run) % 4));
    }
    node.Add(kCx);
    node.Add(kCy);
    node.Add(0);
    node.Add(1);
    CVBundle b;
    b.SetInt(CVString("version"), version);
    b.SetInt(CVString("count"), 1);
    b.SetDoubleArray(CVString("shape_0"), shape);
    b.SetDoubleArray(CVString("index_0"), index);
    b.SetDoubleArray(CVString("style_0"), style);
    b.SetDoubleArray(CVString("node_0"), node);
    return b;
}

CMapStatus Status() {
    CMapStatus s;
    s.level = 15.0f;
    s.centerX = kCx;
    s.centerY = kCy;
    return s;
}

// ---- the naive peer ----

struct PeerRoute {
    std::vector<_VPointF3> shapes, normals;
    std::vector<int> indices, styles;
    std::vector<float> distances;
};

double SqrtDist(const _VPointF3& a, const _VPointF3& b) {
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y,
                 dz = static_cast<double>(b.z) - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double ChordDist(const _VPointF3& a, const _VPointF3& b, const _VPointF3& p) {
    const double ex = static_cast<double>(b.x) - a.x, ey = static_cast<double>(b.y) - a.y,
                 ez = static_cast<double>(b.z) - a.z;
    const double ll = ex * ex + ey * ey + ez * ez;
    if (ll < 1e-12) return SqrtDist(a, p);
    const double t = ((p.x - a.x) * ex + (p.y - a.y) * ey + (p.z - a.z) * ez) / ll;
    if (t < 0.0) return SqrtDist(a, p);
    if (t > 1.0) return SqrtDist(b, p);
    const _VPointF3 f{static_cast<float>(a.x + t * ex), static_cast<float>(a.y + t * ey), static_cast<float>(a.z + t * ez)};
    return SqrtDist(f, p);
}

// Every point of every range tested.
void ExhaustiveDP(std::vector<int>& out, int first, int last, const std::vector<_VPointF3>& pts, double tol) {
    if (last - first < 2) return;
    double worst = 0.0;
    int at = first;
    for (int i = first + 1; i < last - 1; ++i) {
        const double d = ChordDist(pts[first], pts[last - 1], pts[i]);
        if (d > worst) {
            worst = d;
            at = i;
        }
    }
    if (worst > tol) {
        ExhaustiveDP(out, first, at + 1, pts, tol);
        ExhaustiveDP(out, at, last, pts, tol);
    } else {
        out.push_back(first);
    }
}

PeerRoute PeerBuild(int level, const std::vector<_VPoint3>& shape, const std::vector<int>& indices,
                    std::vector<RouteSegmentStyle> ranges) {
    PeerRoute r;
    const int n = static_cast<int>(shape.size());
    std::vector<double> len(static_cast<size_t>(n), 0.0);
    for (int i = 1; i < n; ++i) {
        const double dx = shape[i].x - static_cast<double>(shape[i - 1].x), dy = shape[i].y - static_cast<double>(shape[i - 1].y);
        len[static_cast<size_t>(i)] = len[static_cast<size_t>(i - 1)] + std::sqrt(dx * dx + dy * dy);
    }
    const double scale = std::pow(2.0, 18.0 - level);
    for (size_t k = 0; k + 1 < ranges.size(); ++k) {
        size_t j = k;
        while (j + 1 < ranges.size() && len[static_cast<size_t>(ranges[j].end)] - len[static_cast<size_t>(ranges[k].start)] < 400.0 * scale) ++j;
        if (j > k) {
            ranges[j].start = ranges[k].start;
            ranges.erase(ranges.begin() + static_cast<long>(k), ranges.begin() + static_cast<long>(j));
        }
    }
    std::vector<_VPointF3> points;
    std::vector<std::pair<int, int>> payloads;
    for (size_t g = 0; g < ranges.size(); ++g) {
        std::vector<_VPointF3> part;
        for (int i = ranges[g].start; i <= ranges[g].end; ++i)
            part.push_back(_VPointF3{static_cast<float>(shape[i].x / 100.0 - kCx), static_cast<float>(shape[i].y / 100.0 - kCy), 0.0f});
        std::vector<int> kept;
        ExhaustiveDP(kept, 0, static_cast<int>(part.size()), part, 4.0 * scale);
        kept.push_back(static_cast<int>(part.size()) - 1);
        for (size_t k = g == 0 ? 0 : 1; k < kept.size(); ++k) {
            points.push_back(part[static_cast<size_t>(kept[k])]);
            payloads.emplace_back(indices[static_cast<size_t>(ranges[g].start + kept[k])], ranges[g].style);
        }
    }
    SpatialUtils::SmoothBezier(points, payloads, 16.0 * scale);
    SpatialUtils::SmoothCardinal(points, payloads, 16.0 * scale);
    double d = 0.0;
    for (size_t i = 1; i < points.size(); ++i) {
        const _VPointF3 &p = points[i - 1], &q = points[i];
        const double l = std::sqrt(static_cast<double>(q.x - p.x) * (q.x - p.x) + static_cast<double>(q.y - p.y) * (q.y - p.y));
        if (l < 0.01) continue;
        _VPointF3 nrm{static_cast<float>(-(q.y - p.y) / l), static_cast<float>((q.x - p.x) / l), 0.0f};
        if (!r.normals.empty()) {
            _VPointF3 rn = r.normals.back();
            const float sign = rn.x * nrm.y - rn.y * nrm.x > 0 ? 1.0f : -1.0f;
            for (int s = 0; s < 12 && rn.x * nrm.x + rn.y * nrm.y < 0.9396926f; ++s) {
                rn = _VPointF3{0.9659258f * rn.x - sign * 0.258819f * rn.y, 0.9659258f * rn.y + sign * 0.258819f * rn.x, 0};
                r.shapes.push_back(r.shapes.back());
                r.indices.push_back(r.indices.back());
                r.styles.push_back(r.styles.back());
                r.normals.push_back(rn);
                r.distances.push_back(static_cast<float>(d));
            }
        }
        r.shapes.push_back(p);
        r.indices.push_back(payloads[i - 1].first);
        r.styles.push_back(payloads[i - 1].second);
        r.normals.push_back(nrm);
        r.distances.push_back(static_cast<float>(d));
        d += l;
        r.shapes.push_back(q);
        r.indices.push_back(payloads[i].first);
        r.styles.push_back(payloads[i].second);
        r.normals.push_back(nrm);
        r.distances.push_back(static_cast<float>(d));
    }
    return r;
}

void BM_RouteModel_Ours(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int run = static_cast<int>(state.range(1));
    CVBundle replies[2] = {RouteReply(n, 1, run), RouteReply(n, 2, run)};
    auto* layer = VNew<CZCarNavigationLayer>(1, __FILE__, __LINE__);
    layer->AddRef();
    CMapStatus status = Status();
    size_t vertices = 0;
    int v = 0;
    for (auto _ : state) {
        layer->ParseMRouteData(status, replies[v ^= 1]);
        layer->CalculateMRoute(15, _VPointF3{static_cast<float>(kCx), static_cast<float>(kCy), 0.0f});
        vertices = layer->CachedRoutes(15)[0]->shapes.size();
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["vertices_15"] = static_cast<double>(vertices);
    layer->Release();
}

void BM_RouteModel_Peer(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const CVBundle reply = RouteReply(n, 1, static_cast<int>(state.range(1)));
    size_t vertices = 0;
    for (auto _ : state) {
        const CVArray<double>& s = *reply.GetDoubleArray(CVString("shape_0"));
        const CVArray<double>& ix = *reply.GetDoubleArray(CVString("index_0"));
        const CVArray<double>& st = *reply.GetDoubleArray(CVString("style_0"));
        std::vector<_VPoint3> shape;
        std::vector<int> indices;
        std::vector<RouteSegmentStyle> ranges;
        for (int i = 0; i + 2 < s.GetSize(); i += 3)
            shape.push_back(_VPoint3{static_cast<int>(s[i]), static_cast<int>(s[i + 1]), static_cast<int>(s[i + 2])});
        for (int i = 0; i < ix.GetSize(); ++i) indices.push_back(static_cast<int>(ix[i]));
        for (int i = 0; i + 2 < st.GetSize(); i += 3)
            ranges.push_back(RouteSegmentStyle{static_cast<int>(st[i]), static_cast<int>(st[i + 1]), static_cast<int>(st[i + 2])});
        PeerRoute k20 = PeerBuild(20, shape, indices, ranges);
        PeerRoute k15 = PeerBuild(15, shape, indices, ranges);
        vertices = k15.shapes.size();
        benchmark::DoNotOptimize(k20.shapes.data());
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["vertices_15"] = static_cast<double>(vertices);
}

void BM_RouteCache17Keys(benchmark::State& state) {
    const CVBundle reply = RouteReply(static_cast<int>(state.range(0)), 1);
    double ratio = 0.0;
    for (auto _ : state) {
        auto* layer = VNew<CZCarNavigationLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        CMapStatus status = Status();
        CVBundle copy = reply;
        layer->ParseMRouteData(status, copy);
        const long long before = CVMem::LiveBytes();
        for (int key = 4; key < 20; ++key)
            layer->CalculateMRoute(key, _VPointF3{static_cast<float>(kCx), static_cast<float>(kCy), 0.0f});
        const long long after = CVMem::LiveBytes();
        double vertexBytes = 0.0, heldBytes = 0.0;
        for (int key = 4; key <= 20; ++key) {
            for (const auto& r : layer->CachedRoutes(key)) {
                const double per = sizeof(_VPointF3) * 2 + sizeof(int) * 2 + sizeof(float) + sizeof(CVRect);
                vertexBytes += per * static_cast<double>(r->shapes.size());
                heldBytes += sizeof(_VPointF3) * static_cast<double>(r->shapes.capacity() + r->normals.capacity()) +
                             sizeof(int) * static_cast<double>(r->shapeIndices.capacity() + r->styles.capacity()) +
                             sizeof(float) * static_cast<double>(r->distances.capacity()) +
                             sizeof(CVRect) * static_cast<double>(r->segmentRects.capacity()) + sizeof(RouteData);
            }
        }
        // Live bytes where the allocator counts them (keys 4-19 built here
        // plus key 20's share), else the arrays' capacities.
        if (before >= 0 && after >= before) {
            double k20 = 0.0;
            for (const auto& r : layer->CachedRoutes(20))
                k20 += (sizeof(_VPointF3) * 2 + sizeof(int) * 2 + sizeof(float) + sizeof(CVRect)) *
                       static_cast<double>(r->shapes.capacity());
            heldBytes = static_cast<double>(after - before) + k20;
        }
        ratio = vertexBytes > 0.0 ? heldBytes / vertexBytes : 0.0;
        layer->Release();
    }
    state.counters["bytes_per_vertex_byte"] = ratio;
}

}  // namespace

// Arguments: points, points per style run (5,000; 500 shows runs too
// short for the sampled thinning, where both build alike).
#define CARNAVI_ROUTE_ARGS ->Args({5000, 5000})->Args({20000, 5000})->Args({100000, 5000})->Args({100000, 500})
BENCHMARK(BM_RouteModel_Ours) CARNAVI_ROUTE_ARGS->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RouteModel_Peer) CARNAVI_ROUTE_ARGS->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RouteCache17Keys)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
