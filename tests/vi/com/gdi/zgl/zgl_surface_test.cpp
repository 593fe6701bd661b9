// Surface triangulators, walls, shading and the polyline clipper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;

namespace {

using Ring = std::vector<_VPointF3>;

struct Tri {
    double ax, ay, bx, by, cx, cy;
    int ia, ib, ic;
    double Area2() const { return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax); }
};

double RingArea(const Ring& r) {
    double a = 0;
    for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
        a += (static_cast<double>(r[j].x) - r[i].x) * (static_cast<double>(r[j].y) + r[i].y);
    return a / 2;  // positive when counter-clockwise
}

bool InRing(const Ring& r, double x, double y) {
    bool in = false;
    for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
        if ((r[i].y > y) != (r[j].y > y) &&
            x < (r[j].x - r[i].x) * (y - r[i].y) / (static_cast<double>(r[j].y) - r[i].y) + r[i].x)
            in = !in;
    }
    return in;
}

bool InTri(const Tri& t, double x, double y) {
    auto s = [](double ax, double ay, double bx, double by, double px, double py) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    return s(t.ax, t.ay, t.bx, t.by, x, y) > 0 && s(t.bx, t.by, t.cx, t.cy, x, y) > 0 &&
           s(t.cx, t.cy, t.ax, t.ay, x, y) > 0;
}

template <class V, class I>
std::vector<Tri> Tris(const V& v, const I& idx, int firstIndex, int base) {
    std::vector<Tri> out;
    for (int k = firstIndex; k + 2 < static_cast<int>(idx.size()); k += 3) {
        int a = idx[k] + base, b = idx[k + 1] + base, c = idx[k + 2] + base;
        out.push_back(Tri{v[a].x, v[a].y, v[b].x, v[b].y, v[c].x, v[c].y, a, b, c});
    }
    return out;
}

std::vector<Tri> Tris(const VertexArray& v, const IndexArray& i) {
    struct View {
        const IndexArray& a;
        size_t size() const { return static_cast<size_t>(a.GetSize()); }
        int operator[](int k) const { return a[k]; }
    } view{i};
    return Tris(v, view, 0, 0);
}

// Triangles cover the region (even-odd over rings) exactly once at a jittered grid.
void CheckCoverage(const std::vector<Tri>& tris, const std::vector<Ring>& rings, int grid,
                   const std::string& what) {
    double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
    for (auto& r : rings)
        for (auto& p : r) {
            minX = std::min<double>(minX, p.x);
            maxX = std::max<double>(maxX, p.x);
            minY = std::min<double>(minY, p.y);
            maxY = std::max<double>(maxY, p.y);
        }
    double area = 0, want = 0;
    for (auto& t : tris) {
        ASSERT_GT(t.Area2(), 0) << what << ": clockwise or empty triangle";
        area += t.Area2() / 2;
    }
    for (auto& r : rings) want += std::fabs(RingArea(r)) * (&r == &rings[0] ? 1 : -1);
    EXPECT_NEAR(area, want, 1e-6 * want) << what;
    for (int gy = 0; gy < grid; ++gy) {
        for (int gx = 0; gx < grid; ++gx) {
            double x = minX + (maxX - minX) * (gx + 0.5 + 0.1234567 * std::sin(gx * 7.1 + gy)) / grid;
            double y = minY + (maxY - minY) * (gy + 0.5 + 0.0987654 * std::cos(gy * 3.3 + gx)) / grid;
            int inside = 0;
            for (auto& r : rings) inside ^= InRing(r, x, y) ? 1 : 0;
            int covered = 0;
            for (auto& t : tris) covered += InTri(t, x, y);
            ASSERT_EQ(covered, inside) << what << " at " << x << "," << y;
        }
    }
}

// Rectilinear footprint with notches and collinear runs, rotated, optionally closed.
Ring Building(std::mt19937& rng, int columns) {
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
    std::uniform_real_distribution<double> ang(0, 6.283), off(100, 900);
    double a = ang(rng), ox = off(rng), oy = off(rng);
    bool cw = rng() % 2;
    Ring r;
    for (auto& p : pts) {
        double x = p.first * 3, y = p.second * 3;
        r.push_back(_VPointF3{static_cast<float>(ox + x * std::cos(a) - y * std::sin(a)),
                              static_cast<float>(oy + x * std::sin(a) + y * std::cos(a)), 12.f});
    }
    if (cw) std::reverse(r.begin(), r.end());
    return r;
}

// Star-shaped lake with a ragged shore.
Ring Lake(std::mt19937& rng, int n, double cx, double cy, double radius) {
    std::uniform_real_distribution<double> noise(0.85, 1.0);
    Ring r;
    for (int i = 0; i < n; ++i) {
        double a = 6.283185307179586 * i / n;
        double rad = radius * (0.7 + 0.2 * std::sin(5 * a) + 0.1 * std::cos(17 * a)) * noise(rng);
        r.push_back(_VPointF3{static_cast<float>(cx + rad * std::cos(a)),
                              static_cast<float>(cy + rad * std::sin(a)), 0.f});
    }
    return r;
}

// --- Ear clipping and the Delaunay builder -------------------------------------

TEST(Surfaces, GoldenCases) {
    _VPointF3 closedTri[3] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 0}};
    _VPointF3 square[4] = {{0, 0, 5}, {10, 0, 6}, {10, 10, 7}, {0, 10, 8}};
    VertexArray v;
    IndexArray i;
    ZGLCreatePolySurfaceListF(v, i, closedTri, 3, 0, 1.f);
    ZGLCreatePolySurfaceListCDT(v, i, closedTri, 3, 0, 1.f);
    EXPECT_EQ(v.GetSize(), 0);
    ZGLCreatePolySurfaceListF(v, i, square, 4, 0, 1.f);
    ASSERT_EQ(v.GetSize(), 4);
    EXPECT_EQ(i.GetSize(), 6);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(v[k].z, 5.f);

    struct Scale {
        float scale;
        float z;
    } scales[] = {{1.0000005f, 5.f}, {2.f, 10.f}, {0.f, 5.f}, {-1.f, 5.f}};
    for (auto& s : scales) {
        VertexArray sv;
        IndexArray si;
        ZGLCreatePolySurfaceListF(sv, si, square, 4, 0, s.scale);
        ASSERT_EQ(sv.GetSize(), 4);
        EXPECT_NEAR(sv[2].z, s.z, 1e-6) << s.scale;
    }
    _VPoint3 low[4] = {{0, 0, 9}, {10, 0, 9}, {10, 10, 9}, {0, 10, 9}};
    _VPointF3 lowF[4] = {{0, 0, 9.9f}, {10, 0, 9.9f}, {10, 10, 9.9f}, {0, 10, 9.9f}};
    _VPointF3 at10[4] = {{0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}};
    VertexArray mv;
    IndexArray mi;
    ZGLCreatePolySurfaceListF(mv, mi, lowF, 4, 10, 1.f);
    ZGLCreatePolySurfaceListLong(mv, mi, low, 4, 10, 1.f);
    ZGLCreatePolySurfaceListCDT(mv, mi, lowF, 4, 10, 1.f);
    EXPECT_EQ(mv.GetSize(), 0);
    ZGLCreatePolySurfaceListF(mv, mi, at10, 4, 10, 1.f);
    EXPECT_EQ(mv.GetSize(), 4);
    // The Delaunay builder keeps each point's own height.
    VertexArray cv;
    IndexArray ci;
    ZGLCreatePolySurfaceListCDT(cv, ci, square, 4, 0, 1.f);
    ASSERT_EQ(cv.GetSize(), 4);
    EXPECT_FLOAT_EQ(cv[3].z, 8.f);
    EXPECT_EQ(ci.GetSize(), 6);
}

// Every ring edge is a triangle edge; no interior edge fails the empty-circle test.
void CheckDelaunay(const VertexArray& v, const IndexArray& idx, const Ring& ring) {
    std::vector<Tri> tris = Tris(v, idx);
    // Repeated points count as one: an edge may use either copy.
    std::vector<int> canon(ring.size());
    for (size_t i = 0; i < ring.size(); ++i) {
        canon[i] = static_cast<int>(i);
        for (size_t j = 0; j < i; ++j)
            if (ring[j].x == ring[i].x && ring[j].y == ring[i].y) {
                canon[i] = static_cast<int>(j);
                break;
            }
    }
    for (auto& t : tris) {
        t.ia = canon[t.ia];
        t.ib = canon[t.ib];
        t.ic = canon[t.ic];
    }
    std::vector<std::pair<long long, int>> edges;
    auto key = [](int a, int b) { return (static_cast<long long>(std::min(a, b)) << 32) | std::max(a, b); };
    for (size_t t = 0; t < tris.size(); ++t) {
        int c[3] = {tris[t].ia, tris[t].ib, tris[t].ic};
        for (int k = 0; k < 3; ++k) edges.push_back({key(c[k], c[(k + 1) % 3]), static_cast<int>(t)});
    }
    std::sort(edges.begin(), edges.end());
    size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) {
        size_t j = (i + 1) % n;
        if (ring[i].x == ring[j].x && ring[i].y == ring[j].y) continue;
        long long k = key(canon[i], canon[j]);
        auto it = std::lower_bound(edges.begin(), edges.end(), std::make_pair(k, -1));
        ASSERT_TRUE(it != edges.end() && it->first == k) << "ring edge " << i << " lost";
    }
    for (size_t e = 0; e + 1 < edges.size(); ++e) {
        if (edges[e].first != edges[e + 1].first) continue;
        const Tri& t = tris[edges[e].second];
        const Tri& u = tris[edges[e + 1].second];
        int a = static_cast<int>(edges[e].first >> 32), b = static_cast<int>(edges[e].first & 0xffffffff);
        int d = u.ia != a && u.ia != b ? u.ia : (u.ib != a && u.ib != b ? u.ib : u.ic);
        double adx = t.ax - v[d].x, ady = t.ay - v[d].y, bdx = t.bx - v[d].x, bdy = t.by - v[d].y;
        double cdx = t.cx - v[d].x, cdy = t.cy - v[d].y;
        double ad = adx * adx + ady * ady, bd = bdx * bdx + bdy * bdy, cd = cdx * cdx + cdy * cdy;
        double det = adx * (bdy * cd - bd * cdy) - ady * (bdx * cd - bd * cdx) + ad * (bdx * cdy - bdy * cdx);
        double scale = std::sqrt(ad * bd * cd) * (std::sqrt(ad) + std::sqrt(bd) + std::sqrt(cd));
        ASSERT_LE(det, 1e-9 * scale) << "edge " << a << "-" << b << " is not locally Delaunay";
    }
}

TEST(Surfaces, RealWorldRingsTriangulateExactly) {
    std::mt19937 rng(20261214);
    for (int round = 0; round < 30; ++round) {
        Ring r = Building(rng, 1 + round * 3);
        // Collinear runs: midpoints on some edges.
        Ring withMid;
        for (size_t k = 0; k < r.size(); ++k) {
            withMid.push_back(r[k]);
            if (k % 3 == 0) {
                const _VPointF3& n = r[(k + 1) % r.size()];
                withMid.push_back(_VPointF3{(r[k].x + n.x) / 2, (r[k].y + n.y) / 2, r[k].z});
            }
        }
        withMid.push_back(withMid[0]);  // repeated closing point
        std::string what = "building " + std::to_string(round);
        Ring ring(withMid.begin(), withMid.end() - 1);

        VertexArray v;
        IndexArray i;
        ZGLCreatePolySurfaceListF(v, i, withMid.data(), static_cast<unsigned>(withMid.size()), 0, 1.f);
        ASSERT_EQ(v.GetSize(), static_cast<int>(ring.size())) << what;
        CheckCoverage(Tris(v, i), {ring}, 40, what);

        VertexArray dv;
        IndexArray di;
        ZGLCreatePolySurfaceListCDT(dv, di, withMid.data(), static_cast<unsigned>(withMid.size()), 0, 1.f);
        ASSERT_EQ(dv.GetSize(), static_cast<int>(ring.size())) << what;
        for (int k = 0; k < dv.GetSize(); ++k) ASSERT_EQ(dv[k].x, ring[k].x);
        CheckCoverage(Tris(dv, di), {ring}, 40, what + " (Delaunay)");
        CheckDelaunay(dv, di, ring);
    }
    for (int n : {1000, 2500, 5000}) {
        Ring lake = Lake(rng, n, 512, 512, 400);
        if (n == 2500) std::reverse(lake.begin(), lake.end());
        std::string what = "lake " + std::to_string(n);
        VertexArray v;
        IndexArray i;
        ZGLCreatePolySurfaceListF(v, i, lake.data(), n, 0, 1.f);
        ASSERT_EQ(i.GetSize(), 3 * (n - 2)) << what;
        CheckCoverage(Tris(v, i), {lake}, 25, what);
        VertexArray dv;
        IndexArray di;
        long before = CVMem::LiveBlocks();
        ZGLCreatePolySurfaceListCDT(dv, di, lake.data(), n, 0, 1.f);  // beyond the shared scratch
        ASSERT_EQ(di.GetSize(), 3 * (n - 2)) << what;
        CheckCoverage(Tris(dv, di), {lake}, 25, what + " (Delaunay)");
        CheckDelaunay(dv, di, lake);
        dv.RemoveAll();
        di.RemoveAll();
        EXPECT_EQ(CVMem::LiveBlocks(), before) << "scratch freed";
    }
}

TEST(Surfaces, IntegerRingsAndListLimit) {
    _VPoint3 sq[5] = {{0, 0, 3}, {0, 10, 3}, {10, 10, 3}, {10, 0, 3}, {0, 0, 3}};  // clockwise, closed
    VertexArray v;
    IndexArray i;
    ZGLCreatePolySurfaceListLong(v, i, sq, 5, 0, 1.f);
    ASSERT_EQ(v.GetSize(), 4);
    CheckCoverage(Tris(v, i), {Ring(v.GetData(), v.GetData() + 4)}, 10, "integer square");
    // A list near the limit refuses a ring that would pass 65535 entries.
    VertexArray full;
    full.SetSize(65533);
    IndexArray fi;
    _VPointF3 f[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    ZGLCreatePolySurfaceListF(full, fi, f, 4, 0, 1.f);
    EXPECT_EQ(full.GetSize(), 65533);
    EXPECT_EQ(fi.GetSize(), 0);
}

// --- Rings with holes ------------------------------------------------------------

Ring Square(double x0, double y0, double x1, double y1, bool ccw) {
    Ring r{{float(x0), float(y0), 0}, {float(x1), float(y0), 0}, {float(x1), float(y1), 0}, {float(x0), float(y1), 0}};
    if (!ccw) std::reverse(r.begin(), r.end());
    return r;
}

int Coverage(const std::vector<_VPointF3>& v, const std::vector<unsigned short>& idx, double x, double y) {
    int n = 0;
    for (auto& t : Tris(v, idx, 0, 0)) n += InTri(t, x, y);
    return n;
}

void Tess(std::vector<_VPointF3>& v, std::vector<unsigned short>& idx, const std::vector<Ring>& rings,
          WindingRule rule) {
    std::vector<const _VPointF3*> ptrs;
    std::vector<unsigned> counts;
    for (auto& r : rings) {
        ptrs.push_back(r.data());
        counts.push_back(static_cast<unsigned>(r.size()));
    }
    ZGLCreatePolySurfaceWithHole(v, idx, ptrs, counts, rule);
}

TEST(SurfaceWithHoles, ExactlyOneWinding) {
    for (bool holeCcw : {false, true}) {
        std::vector<_VPointF3> v;
        std::vector<unsigned short> idx;
        Tess(v, idx, {Square(0, 0, 10, 10, true), Square(3, 3, 7, 7, holeCcw)}, kWindingExactlyOne);
        EXPECT_EQ(Coverage(v, idx, 5.1, 5.2), 0) << "hole, ccw " << holeCcw;
        EXPECT_EQ(Coverage(v, idx, 1.1, 1.2), 1);
        for (auto& t : Tris(v, idx, 0, 0)) EXPECT_GT(t.Area2(), 0);
    }
    std::vector<_VPointF3> v;
    std::vector<unsigned short> idx;
    Tess(v, idx, {Square(0, 0, 10, 10, true), Square(5, 5, 15, 15, true)}, kWindingExactlyOne);
    EXPECT_EQ(Coverage(v, idx, 7.1, 7.2), 0) << "overlap of two";
    EXPECT_EQ(Coverage(v, idx, 2.1, 2.2), 1);
    EXPECT_EQ(Coverage(v, idx, 12.1, 12.2), 1);
    // Documented difference from "exactly one": a triple overlap is filled (odd).
    std::vector<_VPointF3> v3;
    std::vector<unsigned short> i3;
    Tess(v3, i3, {Square(0, 0, 10, 10, true), Square(5, 0, 15, 10, true), Square(2, 5, 12, 15, true)},
         kWindingExactlyOne);
    EXPECT_EQ(Coverage(v3, i3, 7.1, 7.2), 1) << "triple overlap";
    EXPECT_EQ(Coverage(v3, i3, 7.1, 2.2), 0) << "double overlap";
}

TEST(SurfaceWithHoles, RulesAndCourtyards) {
    // Non-zero fills a same-direction inner ring, odd leaves it empty.
    std::vector<_VPointF3> v;
    std::vector<unsigned short> idx;
    Tess(v, idx, {Square(0, 0, 10, 10, true), Square(3, 3, 7, 7, true)}, kWindingNonZero);
    EXPECT_EQ(Coverage(v, idx, 5.1, 5.2), 1);
    v.clear();
    idx.clear();
    Tess(v, idx, {Square(0, 0, 10, 10, true), Square(3, 3, 7, 7, true)}, kWindingAbsGeqTwo);
    EXPECT_EQ(Coverage(v, idx, 5.1, 5.2), 1);
    EXPECT_EQ(Coverage(v, idx, 1.1, 1.2), 0);
    // Mismatched ring lists append nothing.
    std::vector<const _VPointF3*> two{nullptr, nullptr};
    std::vector<unsigned> one{4};
    std::vector<_VPointF3> e;
    std::vector<unsigned short> ei;
    ZGLCreatePolySurfaceWithHole(e, ei, two, one, kWindingExactlyOne);
    EXPECT_TRUE(e.empty());

    std::mt19937 rng(7);
    for (int round = 0; round < 6; ++round) {
        std::vector<Ring> rings{Lake(rng, 300, 512, 512, 400)};
        int holes = 1 + round % 3;
        for (int h = 0; h < holes; ++h)
            rings.push_back(Lake(rng, 40, 420 + 90 * h, 500, 30));
        if (round % 2) std::reverse(rings[1].begin(), rings[1].end());
        std::vector<_VPointF3> cv;
        std::vector<unsigned short> ci;
        Tess(cv, ci, rings, kWindingExactlyOne);
        CheckCoverage(Tris(cv, ci, 0, 0), rings, 30, "courtyard " + std::to_string(round));
    }
}

// --- Walls --------------------------------------------------------------------------

TEST(Walls, EdgesTileBordersAndAttributes) {
    _VPointF3 sq[4] = {{100, 100, 30}, {200, 100, 30}, {200, 200, 30}, {100, 200, 30}};
    _VPointF3 tile[4] = {{0, 0, 30}, {1024, 0, 30}, {1024, 1024, 30}, {0, 1024, 30}};
    VertexArray v;
    ColorArray c;
    ZGLCreatePolyHouseSideListF(v, c, sq, 4, 0xFF808080u, 0, 1.f, 1);
    EXPECT_EQ(v.GetSize(), 24);
    EXPECT_EQ(c.GetSize(), 24);
    EXPECT_FLOAT_EQ(v[0].z, 0.f);
    EXPECT_FLOAT_EQ(v[2].z, 30.f);
    struct Case {
        int kind;  // 0 shade, 1 blend, 2 texture
        int skip;
        int walls;
    } cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {0, 0, 3}, {2, 0, 3}, {1, 0, 4}};
    for (auto& cs : cases) {
        VertexArray tv;
        ColorArray tc;
        TexArray tt;
        if (cs.kind == 0) ZGLCreatePolyHouseSideListF(tv, tc, tile, 4, 0xFFFFFFFFu, 0, 1.f, cs.skip);
        if (cs.kind == 1) ZGLCreatePolyHouseSideListFWithBlending(tv, tc, tile, 4, 0xFFFFFFFFu, 0, 1.f, cs.skip);
        if (cs.kind == 2) ZGLCreatePolyHouseSideListFWithTexture(tv, tt, tile, 4, 0, 1.f, cs.skip);
        EXPECT_EQ(tv.GetSize(), 6 * cs.walls) << cs.kind << " skip " << cs.skip;
    }
    // Height scale and minimum height.
    VertexArray hv;
    ColorArray hc;
    ZGLCreatePolyHouseSideListF(hv, hc, sq, 4, 0, 0, 2.f, 1);
    EXPECT_FLOAT_EQ(hv[2].z, 60.f);
    ZGLCreatePolyHouseSideListF(hv, hc, sq, 4, 0, 31, 1.f, 1);
    EXPECT_EQ(hv.GetSize(), 24);
}

TEST(Walls, ShadingBlendingAndTexture) {
    _VPointF3 a{0, 0, 0}, b{10, 0, 0};
    unsigned lit = CalculateLightColor(0x7FC8C8C8u, a, b, 0.85f);
    EXPECT_EQ(lit, 0x7FC3C3C3u);  // 200 -> 195, alpha kept
    _VPointS3 sa{0, 0, 0}, sb{0, 10, 0};  // along +y: |cos 60| = 0.5
    EXPECT_NEAR(static_cast<int>(CalculateLightColor(0xFF0000C8u, sa, sb, 0.85f) & 0xFFu), 185, 1);

    _VPointF3 ring[4] = {{0, 0, 30}, {20, 0, 30}, {20, 20, 30}, {0, 20, 30}};
    VertexArray v;
    ColorArray c;
    ZGLCreatePolyHouseSideListFWithBlending(v, c, ring, 4, 0x0064FF00u, 0, 1.f, 0);
    ASSERT_EQ(c.GetSize(), 24);
    // Edge along +x: s = 173, grey 121; channels 0, 255, 100 -> 0, 254, 94; alpha 255.
    EXPECT_EQ(c[0], 0xFF5EFE00u);
    // Edge at 30 degrees: the brightest grey; 255 stays 255, 0 stays 0.
    _VPointF3 lit30[3] = {{0, 0, 30}, {866.0254f, 500, 30}, {0, 1000, 30}};
    VertexArray bv;
    ColorArray bc;
    ZGLCreatePolyHouseSideListFWithBlending(bv, bc, lit30, 3, 0x00FF00FFu, 0, 1.f, 0);
    ASSERT_EQ(bc.GetSize(), 18);
    EXPECT_EQ(bc[0], 0xFFFF00FFu);

    VertexArray tv;
    TexArray tt;
    ZGLCreatePolyHouseSideListFWithTexture(tv, tt, ring, 4, 0, 1.f, 0);
    ASSERT_EQ(tt.GetSize(), 18);  // the closing wall on x = 0 is a tile border
    EXPECT_FLOAT_EQ(tt[1].x, 2.f);  // edge of 20: (20.5 / 9) -> 2
    EXPECT_FLOAT_EQ(tt[3].y, 3.f);  // top of 30: (30.5 / 9) -> 3
    EXPECT_FLOAT_EQ(tt[0].x, 0.f);
}

// --- Clipper ---------------------------------------------------------------------------

TEST(Clipper, VisiblePiecesAndMarkers) {
    _VRect rect{0, 0, 100, 100};
    struct Case {
        const char* name;
        std::vector<_VPoint> src;
        std::vector<_VPoint> want;
    } cases[] = {
        {"enters from the left", {{-10, 5}, {10, 5}}, {{0, 5}, {10, 5}}},
        {"inside", {{1, 1}, {50, 50}, {99, 1}}, {{1, 1}, {50, 50}, {50, 50}, {99, 1}}},
        {"visible, invisible, visible",
         {{10, 10}, {20, 10}, {200, 10}, {200, 20}, {20, 20}},
         {{10, 10}, {20, 10}, {20, 10}, {100, 10}, {-1, -1}, {100, 20}, {20, 20}}},
        {"invisible first, no leading marker",
         {{-10, -10}, {-5, -20}, {-5, 10}, {10, 10}, {20, 20}},
         {{0, 10}, {10, 10}, {10, 10}, {20, 20}}},
        {"visible, two invisible, visible: one marker",
         {{50, 50}, {150, 50}, {150, 60}, {160, 70}, {50, 70}},
         {{50, 50}, {100, 50}, {-1, -1}, {100, 70}, {50, 70}}},
        {"crosses both sides", {{-50, 50}, {150, 50}}, {{0, 50}, {100, 50}}},
        {"diagonal corner cut", {{-10, 50}, {50, -10}}, {{0, 40}, {40, 0}}},
        {"wholly outside", {{-10, -10}, {-20, -5}, {-30, -30}}, {}},
    };
    for (auto& c : cases) {
        std::vector<_VPoint> src = c.src, dst(2 * (src.size() - 1) + 1, _VPoint{7, 7});
        int n = GDIClipPolylineSubpixel(rect, src.data(), dst.data(), static_cast<int>(src.size()));
        ASSERT_EQ(n, static_cast<int>(c.want.size())) << c.name;
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(dst[k].x, c.want[k].x) << c.name << " " << k;
            EXPECT_EQ(dst[k].y, c.want[k].y) << c.name << " " << k;
        }
        EXPECT_EQ(src[0].x, c.src[0].x * 256) << c.name << ": source left scaled";
    }
    // Visible, invisible, visible: A, B, marker, P, Q.
    std::vector<_VPoint> s3{{50, 50}, {150, 50}, {150, 60}, {50, 60}};
    std::vector<_VPoint> d3(6);
    ASSERT_EQ(GDIClipPolylineSubpixel(rect, s3.data(), d3.data(), 4), 5);
    EXPECT_EQ(d3[2].x, -1);
    EXPECT_EQ(d3[2].y, -1);
    EXPECT_EQ(d3[3].x, 100);
    EXPECT_EQ(d3[3].y, 60);
}

TEST(Clipper, RefusesBadInput) {
    _VRect rect{0, 0, 100, 100};
    _VPoint src[2] = {{-40000, 5}, {10, 5}};
    _VPoint dst[2] = {{7, 7}, {7, 7}};
    EXPECT_EQ(GDIClipPolylineSubpixel(rect, src, dst, 2), 0);
    EXPECT_EQ(src[0].x, -40000);
    EXPECT_EQ(src[1].x, 10);
    EXPECT_EQ(dst[0].x, 7);
    _VRect huge{0, 0, 40000, 100};
    _VPoint ok[2] = {{1, 1}, {2, 2}};
    EXPECT_EQ(GDIClipPolylineSubpixel(huge, ok, dst, 2), 0);
    EXPECT_EQ(ok[1].x, 2);
    EXPECT_EQ(GDIClipPolylineSubpixel(rect, nullptr, dst, 2), 0);
    EXPECT_EQ(GDIClipPolylineSubpixel(rect, ok, nullptr, 2), 0);
    EXPECT_EQ(GDIClipPolylineSubpixel(rect, ok, dst, 0), 0);
    EXPECT_EQ(GDIClipPolylineSubpixel(rect, ok, dst, 1), 0);
    EXPECT_EQ(ok[0].x, 256);  // a single point is still scaled
}

}  // namespace
