// Geometry builders on the same seeded rings each side:
// - ear-clipped surfaces (ours) beside Mesa's GLU tessellator triangulating the
//   same single ring (peer), on building footprints and on lakes;
// - the constrained Delaunay builder, reported beside ear clipping (no peer);
// - the texture-length strip builder on a 10,000-point route (vertices/s).
// Counter "heap_allocs" is the operator-new calls per call on our side. The
// caller's two arrays are emptied (freed) before each call, so their growth
// makes two CVMem blocks, each recorded by one node in CVMem's block table:
// heap_allocs 2 means the builder itself allocated nothing (the Delaunay
// builder adds its own scratch block once a ring passes the shared 128 KiB).
#include <GL/glu.h>
#include <benchmark/benchmark.h>

// operator new below is malloc-backed, so free is the matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "vi/com/gdi/zgl/ZGLLine.h"

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;

namespace {
std::atomic<long> g_news{0};
}

void* operator new(size_t n) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using Ring = std::vector<_VPointF3>;

// Rectilinear footprint with notches, a few collinear points, rotated.
Ring Building(int points, unsigned seed) {
    std::mt19937 rng(seed);
    int columns = std::max(1, (points - 2) / 2);
    std::uniform_int_distribution<int> h(2, 6), w(1, 4);
    std::vector<double> xs{0}, hs;
    for (int i = 0; i < columns; ++i) {
        xs.push_back(xs.back() + w(rng));
        hs.push_back(h(rng));
    }
    std::vector<std::pair<double, double>> pts{{0, 0}, {xs.back(), 0}};
    for (int i = columns - 1; i >= 0; --i) {
        pts.push_back({xs[i + 1], hs[i]});
        pts.push_back({xs[i], hs[i]});
    }
    double a = 0.37;
    Ring r;
    for (auto& p : pts) {
        double x = p.first * 3, y = p.second * 3;
        _VPointF3 q{static_cast<float>(300 + x * std::cos(a) - y * std::sin(a)),
                    static_cast<float>(300 + x * std::sin(a) + y * std::cos(a)), 10.f};
        if (r.empty() || r.back().x != q.x || r.back().y != q.y) r.push_back(q);
    }
    return r;
}

Ring Lake(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(0.85, 1.0);
    Ring r;
    for (int i = 0; i < n; ++i) {
        double a = 6.283185307179586 * i / n;
        double rad = 400 * (0.7 + 0.2 * std::sin(5 * a) + 0.1 * std::cos(17 * a)) * noise(rng);
        r.push_back(_VPointF3{static_cast<float>(512 + rad * std::cos(a)),
                              static_cast<float>(512 + rad * std::sin(a)), 0.f});
    }
    return r;
}

void RunOurs(benchmark::State& state, const Ring& ring, bool delaunay) {
    VertexArray v;
    IndexArray idx;
    long news = 0;
    for (auto _ : state) {
        v.SetSize(0);
        idx.SetSize(0);
        long before = g_news.load();
        if (delaunay)
            ZGLCreatePolySurfaceListCDT(v, idx, const_cast<_VPointF3*>(ring.data()),
                                        static_cast<unsigned>(ring.size()), 0, 1.f);
        else
            ZGLCreatePolySurfaceListF(v, idx, const_cast<_VPointF3*>(ring.data()),
                                      static_cast<unsigned>(ring.size()), 0, 1.f);
        news += g_news.load() - before;
        benchmark::DoNotOptimize(idx.GetData());
    }
    if (idx.GetSize() != 3 * (static_cast<int>(ring.size()) - 2)) state.SkipWithError("bad triangulation");
    state.counters["heap_allocs"] = benchmark::Counter(static_cast<double>(news), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ring.size()));
}

struct GluOut {
    std::vector<int> corners;
};
void GluBegin(GLenum, void*) {}
void GluEdge(GLboolean, void*) {}
void GluVertex(void* v, void* poly) {
    static_cast<GluOut*>(poly)->corners.push_back(static_cast<int>(reinterpret_cast<intptr_t>(v)));
}

void RunGlu(benchmark::State& state, const Ring& ring) {
    std::vector<GLdouble> coords;
    for (auto& p : ring) {
        coords.push_back(p.x);
        coords.push_back(p.y);
        coords.push_back(0);
    }
    GluOut out;
    GLUtesselator* tess = gluNewTess();
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<void (*)()>(&GluBegin));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<void (*)()>(&GluEdge));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<void (*)()>(&GluVertex));
    gluTessNormal(tess, 0, 0, 1);
    for (auto _ : state) {
        out.corners.clear();
        gluTessBeginPolygon(tess, &out);
        gluTessBeginContour(tess);
        for (size_t i = 0; i < ring.size(); ++i)
            gluTessVertex(tess, &coords[3 * i], reinterpret_cast<void*>(static_cast<intptr_t>(i)));
        gluTessEndContour(tess);
        gluTessEndPolygon(tess);
        benchmark::DoNotOptimize(out.corners.data());
    }
    gluDeleteTess(tess);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ring.size()));
}

void BM_EarClipBuilding_Ours(benchmark::State& state) {
    RunOurs(state, Building(static_cast<int>(state.range(0)), 11), false);
}
void BM_EarClipBuilding_Peer(benchmark::State& state) {
    RunGlu(state, Building(static_cast<int>(state.range(0)), 11));
}
void BM_EarClipLake_Ours(benchmark::State& state) {
    RunOurs(state, Lake(static_cast<int>(state.range(0)), 5), false);
}
void BM_EarClipLake_Peer(benchmark::State& state) {
    RunGlu(state, Lake(static_cast<int>(state.range(0)), 5));
}
void BM_DelaunayBuilding(benchmark::State& state) {
    RunOurs(state, Building(static_cast<int>(state.range(0)), 11), true);
}
void BM_DelaunayLake(benchmark::State& state) {
    RunOurs(state, Lake(static_cast<int>(state.range(0)), 5), true);
}

BENCHMARK(BM_EarClipBuilding_Ours)->Arg(12)->Arg(60)->Arg(200);
BENCHMARK(BM_EarClipBuilding_Peer)->Arg(12)->Arg(60)->Arg(200);
BENCHMARK(BM_EarClipLake_Ours)->Arg(1000)->Arg(5000);
BENCHMARK(BM_EarClipLake_Peer)->Arg(1000)->Arg(5000);
BENCHMARK(BM_DelaunayBuilding)->Arg(12)->Arg(60)->Arg(200);
BENCHMARK(BM_DelaunayLake)->Arg(1000)->Arg(5000);

void BM_StripRoute(benchmark::State& state) {
    std::vector<_VPoint3> route(static_cast<size_t>(state.range(0)));
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> step(-20, 40);
    int x = 0, y = 0;
    for (auto& p : route) {
        x += step(rng);
        y += step(rng);
        p = _VPoint3{x, y, 0};
    }
    VertexArray v;
    FloatArray t;
    IndexArray idx;
    int64_t vertices = 0;
    for (auto _ : state) {
        v.SetSize(0);
        t.SetSize(0);
        idx.SetSize(0);
        CreatePolyLineTextrueFixedListS(v, t, idx, route.data(), static_cast<unsigned>(route.size()), 64.f, 4.f);
        vertices += v.GetSize();
    }
    if (v.GetSize() == 0) state.SkipWithError("nothing built");
    state.SetItemsProcessed(vertices);
}
BENCHMARK(BM_StripRoute)->Arg(10000);

}  // namespace
