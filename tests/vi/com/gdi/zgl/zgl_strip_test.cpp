// Strip builders, capped colour lines and chevron marks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vi/com/gdi/zgl/ZGLLine.h"

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;

namespace {

struct Out {
    VertexArray v;
    FloatArray t;
    IndexArray i;
};

std::vector<float> VOf(const Out& o) {
    std::vector<float> vs;
    for (int k = 1; k < o.t.GetSize(); k += 2) vs.push_back(o.t[k]);
    return vs;
}

// v of each pair (every other vertex), skipping an origin record at 0.
std::vector<float> PairV(const Out& o, int first) {
    std::vector<float> vs;
    for (int k = first; k < o.v.GetSize(); k += 2) vs.push_back(o.t[2 * k + 1]);
    return vs;
}

std::vector<int> Idx(const Out& o) {
    std::vector<int> r;
    for (int k = 0; k < o.i.GetSize(); ++k) r.push_back(o.i[k]);
    return r;
}

TEST(StripBuilders, TwoPointsGiveTwoPairs) {
    _VPointF3 pf[2] = {{0, 0, 3}, {10, 0, 3}};
    Out crop;
    ZGLCreatePolyLineCropListF(crop.v, crop.t, crop.i, pf, 2, 0, 2.f);
    ASSERT_EQ(crop.v.GetSize(), 4);
    EXPECT_EQ(crop.t.GetSize(), 8);
    EXPECT_EQ(Idx(crop), (std::vector<int>{1, 0, 2, 1, 2, 3}));
    EXPECT_EQ(VOf(crop), (std::vector<float>{0.1f, 0.1f, 0.f, 0.f}));
    EXPECT_FLOAT_EQ(crop.v[0].y, -1.f);  // P - n first
    EXPECT_FLOAT_EQ(crop.v[1].y, 1.f);
    EXPECT_FLOAT_EQ(crop.v[2].x, 10.f);
    EXPECT_FLOAT_EQ(crop.v[3].z, 3.f);

    _VPoint3 pi[2] = {{100, 200, 7}, {110, 200, 7}};
    Out fixed;
    ZGLCreatePolyLineCropFixedList(fixed.v, fixed.t, fixed.i, pi, 2, 0, 2.f, 0);
    ASSERT_EQ(fixed.v.GetSize(), 5);  // origin record + two pairs
    EXPECT_FLOAT_EQ(fixed.v[0].x, 100.f);
    EXPECT_FLOAT_EQ(fixed.v[0].z, 7.f);
    EXPECT_FLOAT_EQ(fixed.t[0], 0.f);
    EXPECT_FLOAT_EQ(fixed.t[1], 0.f);
    EXPECT_EQ(PairV(fixed, 1), (std::vector<float>{0.5f, 0.f}));
    EXPECT_EQ(Idx(fixed), (std::vector<int>{2, 1, 3, 2, 3, 4}));
    EXPECT_FLOAT_EQ(fixed.v[3].x, 10.f);  // origin-relative
    EXPECT_FLOAT_EQ(fixed.v[3].z, 7.f);   // own height

    // A second call keeps vertex 0 as the origin and counts indices from the list start.
    ZGLCreatePolyLineCropFixedList(fixed.v, fixed.t, fixed.i, pi, 2, 0, 2.f, 0);
    ASSERT_EQ(fixed.v.GetSize(), 9);
    EXPECT_FLOAT_EQ(fixed.v[5].x, 0.f);
    EXPECT_EQ(fixed.i[6], 6);
}

TEST(StripBuilders, CornerJoins) {
    struct Case {
        const char* name;
        _VPointF3 pts[3];
        int vertices;
    } cases[] = {
        {"right angle is a miter", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, 6},
        {"straight is a miter", {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, 6},
        {"sharper than 90 splits", {{0, 0, 0}, {10, 0, 0}, {0, 1, 0}}, 8},
        {"repeated point splits", {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}}, 8},
    };
    for (auto& c : cases) {
        Out o;
        ZGLCreatePolyLineCropListF(o.v, o.t, o.i, c.pts, 3, 0, 2.f);
        EXPECT_EQ(o.v.GetSize(), c.vertices) << c.name;
        EXPECT_EQ(o.i.GetSize(), (c.vertices / 2 - 1) * 6) << c.name;
    }
    Out o;
    ZGLCreatePolyLineCropListF(o.v, o.t, o.i, cases[0].pts, 3, 0, 2.f);
    // Outer corner vertex first, at sqrt(2) * w from the corner.
    EXPECT_NEAR(o.v[2].x, 11.f, 1e-4);
    EXPECT_NEAR(o.v[2].y, -1.f, 1e-4);
    EXPECT_NEAR(o.v[3].x, 9.f, 1e-4);
    EXPECT_NEAR(o.v[3].y, 1.f, 1e-4);
    EXPECT_EQ(VOf(o), (std::vector<float>{0.1f, 0.1f, 0.f, 0.f, 0.1f, 0.1f}));

    Out r;
    ZGLCreatePolyLineCropListF(r.v, r.t, r.i, cases[3].pts, 3, 0, 2.f);
    // The second pair at the repeated point collapses onto it.
    EXPECT_FLOAT_EQ(r.v[4].x, 10.f);
    EXPECT_FLOAT_EQ(r.v[4].y, 0.f);
    EXPECT_FLOAT_EQ(r.v[5].y, 0.f);
}

TEST(StripBuilders, CapsOnFixedLists) {
    _VPoint3 pi[2] = {{0, 0, 0}, {10, 0, 0}};
    Out o;
    ZGLCreatePolyLineCropFixedList(o.v, o.t, o.i, pi, 2, 0, 2.f, 1);
    ASSERT_EQ(o.v.GetSize(), 11);
    EXPECT_EQ(PairV(o, 1), (std::vector<float>{1.f, 0.5f, 0.f, 0.5f, 1.f}));
    EXPECT_FLOAT_EQ(o.v[1].x, -1.f);  // start cap one half width back
    EXPECT_FLOAT_EQ(o.v[9].x, 11.f);  // end cap one half width on
    EXPECT_EQ(Idx(o), (std::vector<int>{2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6, 8, 7, 9, 8, 9, 10}));

    _VPointF3 pf[3] = {{0, 0, 5}, {10, 0, 6}, {20, 0, 7}};
    Out f;
    ZGLCreatePolyLineCropFixedListFF(f.v, f.t, f.i, pf, 3, 0, 2.f, 1);
    // cap, first (0.5), interior (k 1: 0), last (k 2 even: 0.5), cap; no repeat
    EXPECT_EQ(PairV(f, 1), (std::vector<float>{1.f, 0.5f, 0.f, 0.5f, 1.f}));
    EXPECT_FLOAT_EQ(f.v[5].z, 1.f);  // height relative to the origin
}

TEST(StripBuilders, TextureLengthRestartsAbove80) {
    _VPoint3 pts[4] = {{0, 0, 0}, {80, 0, 0}, {80, 10, 0}, {80, 20, 0}};
    Out o;
    CreatePolyLineTextrueFixedListS(o.v, o.t, o.i, pts, 4, 1.f, 1.f);
    EXPECT_EQ(PairV(o, 1), (std::vector<float>{0.f, 80.f, 80.f, 90.f, 0.f, 10.f}));
    _VPointF3 pf[4] = {{0, 0, 0}, {80, 0, 0}, {80, 10, 0}, {80, 20, 0}};
    Out f;
    CreatePolyLineTextrueFixedListF(f.v, f.t, f.i, pf, 4, 10.f, 1.f);
    EXPECT_EQ(PairV(f, 1), (std::vector<float>{0.f, 8.f, 8.f, 9.f, 9.f, 10.f}));
    EXPECT_EQ(f.i.GetSize(), 5 * 6);
}

TEST(StripBuilders, RepeatMovesPointsToWholeRepeats) {
    _VPoint3 pts[3] = {{0, 0, 0}, {25, 0, 0}, {25, 30, 0}};
    Out o;
    CreatePolyLineTextrueRepeatListS(o.v, o.t, o.i, pts, 3, 10.f, 1.f);
    EXPECT_EQ(pts[1].x, 20);
    EXPECT_EQ(pts[1].y, 0);
    EXPECT_EQ(pts[2].x, 24);
    EXPECT_EQ(pts[2].y, 29);
    std::vector<float> v = PairV(o, 1);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[1], 2.f, 1e-5);
    EXPECT_NEAR(v[3], 5.f, 1e-4);

    _VPoint3 whole[2] = {{0, 0, 0}, {30, 0, 0}};
    Out w;
    CreatePolyLineTextrueRepeatListS(w.v, w.t, w.i, whole, 2, 10.f, 1.f);
    EXPECT_EQ(whole[1].x, 30);
    EXPECT_FLOAT_EQ(PairV(w, 1)[1], 3.f);
}

// x extents of each strip piece of a dashed horizontal line.
std::vector<std::pair<float, float>> Pieces(const Out& o) {
    std::vector<std::pair<float, float>> r;
    for (int k = 0; k + 3 < o.v.GetSize(); k += 4) r.push_back({o.v[k].x, o.v[k + 2].x});
    return r;
}

TEST(StripBuilders, DashRunsComeFromBitChanges) {
    _VPointS3 pts[2] = {{0, 0, 0}, {10, 0, 0}};
    Out a, b, single;
    ZGLCreatePolyLineStyleList(a.v, a.t, a.i, pts, 2, 0, 3, 4, 1.f);
    ZGLCreatePolyLineStyleList(b.v, b.t, b.i, pts, 2, 0, 12, 4, 1.f);
    auto pa = Pieces(a);
    ASSERT_EQ(pa.size(), 3u);
    const float want[3][2] = {{0, 2}, {4, 6}, {8, 10}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(pa[k].first, want[k][0], 1e-4);
        EXPECT_NEAR(pa[k].second, want[k][1], 1e-4);
    }
    EXPECT_EQ(Pieces(b), pa);
    // Pattern length below 2: one drawn run of one width, no gaps.
    _VPointS3 four[2] = {{0, 0, 0}, {4, 0, 0}};
    ZGLCreatePolyLineStyleList(single.v, single.t, single.i, four, 2, 0, 0, 1, 1.f);
    auto ps = Pieces(single);
    ASSERT_EQ(ps.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(ps[k].first, k, 1e-4);
}

TEST(StripBuilders, AccumulatedLengths) {
    _VPoint3 pts[3] = {{0, 0, 0}, {3, 4, 0}, {3, 10, 0}};
    FloatArray len;
    CreatePolyLineAccumulateLength(5.f, pts, 3, len);
    std::vector<float> got(len.GetData(), len.GetData() + len.GetSize());
    EXPECT_EQ(got, (std::vector<float>{5, 5, 5, 10, 10, 10, 10, 16, 16}));
}

TEST(StripBuilders, BadInputLeavesArraysUnchanged) {
    std::vector<_VPoint3> route(40000);
    for (int k = 0; k < 40000; ++k) route[k] = _VPoint3{k * 3, (k % 7) * 5, 0};
    Out o;
    _VPoint3 seed[2] = {{0, 0, 0}, {5, 0, 0}};
    CreatePolyLineTextrueFixedListS(o.v, o.t, o.i, seed, 2, 1.f, 1.f);
    const int nv = o.v.GetSize(), nt = o.t.GetSize(), ni = o.i.GetSize();
    CreatePolyLineTextrueFixedListS(o.v, o.t, o.i, route.data(), 40000, 1.f, 1.f);
    CreatePolyLineTextrueFixedListS(o.v, o.t, o.i, nullptr, 5, 1.f, 1.f);
    CreatePolyLineTextrueFixedListS(o.v, o.t, o.i, route.data(), 1, 1.f, 1.f);
    ZGLCreatePolyLineCropFixedList(o.v, o.t, o.i, route.data(), 1, 0, 1.f, 1);
    EXPECT_EQ(o.v.GetSize(), nv);
    EXPECT_EQ(o.t.GetSize(), nt);
    EXPECT_EQ(o.i.GetSize(), ni);

    // Growth failure leaves every array as it was too.
    Out e;
    CVMem::SetFailAfter(2);
    _VPoint3 two[2] = {{0, 0, 0}, {5, 0, 0}};
    CreatePolyLineTextrueFixedListS(e.v, e.t, e.i, two, 2, 1.f, 1.f);
    CVMem::SetFailAfter(0);
    EXPECT_EQ(e.v.GetSize(), 0);
    EXPECT_EQ(e.t.GetSize(), 0);
    EXPECT_EQ(e.i.GetSize(), 0);

    // A route of 10,000 points fits; indices stay inside the list.
    Out big;
    CreatePolyLineTextrueFixedListS(big.v, big.t, big.i, route.data(), 10000, 1.f, 1.f);
    ASSERT_GT(big.v.GetSize(), 0);
    EXPECT_EQ(big.t.GetSize(), 2 * big.v.GetSize());
    for (int k = 0; k < big.i.GetSize(); ++k) ASSERT_LT(big.i[k], big.v.GetSize());
}

// --- Capped colour lines ----------------------------------------------------

double SegDist(float px, float py, float ax, float ay, float bx, float by) {
    double dx = bx - ax, dy = by - ay;
    double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

TEST(CappedLines, CountsAndFadingRim) {
    const unsigned color = 0x80112233u;
    _VPointS3 two[2] = {{0, 0, 0}, {100, 0, 0}};
    _VPointS3 three[3] = {{0, 0, 0}, {100, 0, 0}, {100, 50, 0}};
    struct Case {
        _VPointS3* pts;
        unsigned n;
        int line, halo;
    } cases[] = {{two, 2, 84, 60}, {three, 3, 141, 102}};
    for (auto& c : cases) {
        VertexArray v;
        ColorArray col;
        ZGLCreatePolyLineRoundList(v, col, c.pts, c.n, color, 10.f, 2.f);
        EXPECT_EQ(v.GetSize(), c.line);
        EXPECT_EQ(col.GetSize(), c.line);
        VertexArray hv;
        ColorArray hc;
        ZGLCreatePolyLineRoundHaloList(hv, hc, c.pts, c.n, color, 10.f, 14.f, 2.f);
        EXPECT_EQ(hv.GetSize(), c.halo);
    }
    // Two points: transparent vertices on the outer outline (radius 5), opaque ones inside (radius 3).
    VertexArray v;
    ColorArray col;
    ZGLCreatePolyLineRoundList(v, col, two, 2, color, 10.f, 2.f);
    for (int k = 0; k < v.GetSize(); ++k) {
        double d = SegDist(v[k].x, v[k].y, 0, 0, 100, 0);
        if (col[k] == (color & 0xFFFFFFu)) {
            EXPECT_NEAR(d, 5.0, 0.05) << k;
        } else {
            ASSERT_EQ(col[k], color) << k;
            EXPECT_LE(d, 3.0 + 1e-3) << k;
        }
    }
}

TEST(CappedLines, FixedListKeepsColoursInStep) {
    _VPoint3 pts[2] = {{1000, 2000, 5}, {1100, 2000, 5}};
    VertexArray v;
    ColorArray col;
    ZGLCreatePolyLineRoundFixedList(v, col, pts, 2, 0xFF0000FFu, 10.f, 2.f);
    ASSERT_EQ(v.GetSize(), 85);
    EXPECT_EQ(col.GetSize(), 85);
    EXPECT_FLOAT_EQ(v[0].x, 1000.f);
    EXPECT_FLOAT_EQ(v[0].z, 0.f);
    for (int k = 1; k < v.GetSize(); ++k) {
        ASSERT_LT(std::fabs(v[k].y), 6.f);
        ASSERT_FLOAT_EQ(v[k].z, 5.f);
    }
    // Zero-length segment: caps around the point, normal (0, 1).
    _VPointS3 same[2] = {{10, 10, 0}, {10, 10, 0}};
    VertexArray z;
    ColorArray zc;
    ZGLCreatePolyLineRoundList(z, zc, same, 2, 0xFFFFFFFFu, 10.f, 2.f);
    ASSERT_EQ(z.GetSize(), 84);
    EXPECT_NEAR(z[0].x, 10.f, 1e-3);  // X0 = E - r n
    EXPECT_NEAR(z[0].y, 7.f, 1e-3);
}

// --- Chevrons -----------------------------------------------------------------

TEST(Chevrons, SpacingAndCarryOver) {
    struct Case {
        int len;
        int marks;
    } cases[] = {{100, 3}, {110, 4}, {92, 3}, {15, 0}};
    for (auto& c : cases) {
        VertexArray v;
        FloatArray t;
        IndexArray i;
        NormalArray n;
        _VPoint3 pts[2] = {{0, 0, 0}, {c.len, 0, 0}};
        _VDPoint3 cur{0, 0, 2}, last{0, 0, 0};
        CreatePolyLineVertexRepeatListS(v, t, i, n, pts, 2, 30.f, 4.f, cur, last);
        EXPECT_EQ(v.GetSize(), 1 + 24 * c.marks) << c.len;
        EXPECT_EQ(i.GetSize(), 60 * c.marks) << c.len;
        EXPECT_EQ(n.GetSize(), v.GetSize());
        EXPECT_EQ(t.GetSize(), 2 * v.GetSize());
        if (c.marks == 0) {
            EXPECT_DOUBLE_EQ(last.x, 0.0) << "length carries over";
        }
    }
    // A segment of 100 is shortened to 90: the next one is measured from there.
    VertexArray v;
    FloatArray t;
    IndexArray i;
    NormalArray n;
    _VPoint3 pts[3] = {{0, 0, 0}, {100, 0, 0}, {130, 0, 0}};
    _VDPoint3 cur{0, 0, 0}, last{0, 0, 0};
    CreatePolyLineVertexRepeatListS(v, t, i, n, pts, 3, 30.f, 4.f, cur, last);
    EXPECT_NEAR(last.x, 120.0, 1e-9);
    EXPECT_EQ(v.GetSize(), 1 + 24 * 4);  // 3 marks to 90, then 40 cut to 30: 1 mark
    // Mark vertices: top then bottom (0.04 lower), then both again; outward side normals.
    EXPECT_FLOAT_EQ(v[1].z - v[7].z, 0.04f);
    EXPECT_FLOAT_EQ(n[1].x, 0.f);
    EXPECT_FLOAT_EQ(n[13].x, 0.f);   // V0 -> V2 runs along +x: normal (0, -1)
    EXPECT_FLOAT_EQ(n[13].y, -1.f);
    for (int k = 0; k < i.GetSize(); ++k) ASSERT_LT(i[k], v.GetSize());
}

TEST(Chevrons, HandleMultiVertexLaysMarksFromStartToEnd) {
    VertexArray v;
    FloatArray t;
    IndexArray i;
    NormalArray n;
    _VDPoint3 s{10, 0, 0}, e{40, 0, 3};
    _VPointF3 o{10, 0, 1};
    handleMultiVertex(v, t, i, n, 0, &e, &s, o, 0.f, 1.f);
    EXPECT_EQ(v.GetSize(), 0);
    handleMultiVertex(v, t, i, n, 3, &e, &s, o, 0.f, 1.f);
    ASSERT_EQ(v.GetSize(), 72);
    EXPECT_FLOAT_EQ(v[24].x, 10.f);  // second mark starts one step on
    EXPECT_FLOAT_EQ(v[5].x, 0.55f * 10.f);  // tip
    EXPECT_FLOAT_EQ(v[0].z, 2.f);
    EXPECT_FLOAT_EQ(t[2 * 4], 1.f);
    EXPECT_EQ(i[60], 24 + 4);
}

}  // namespace
