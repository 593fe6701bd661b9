#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/map/basemap/vmap/overlay/OverlayLineStrips.h"

using namespace _tavmo_framework;

namespace {

_VPointF3 F(float x, float y) { return _VPointF3{x, y, 0.f}; }

void ExpectVertex(const _VPointF3& v, float x, float y, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-5) << what;
    EXPECT_NEAR(v.y, y, 1e-5) << what;
}

struct Lists {
    VertexArray pos;
    FloatArray tex;
    IndexArray idx;
};

TEST(OverlayLineLists, RepeatingListOfOneSegment) {
    Lists l;
    _VPointF3 pts[2] = {F(0, 0), F(10, 0)};
    CreatePolyLineTextrueRepeatListS2F(l.pos, l.tex, l.idx, pts, 2, 3.f, 2.f, 1);
    ASSERT_EQ(l.pos.GetSize(), 5);
    const float xy[10] = {0, 0, 0, -1, 0, 1, 10, -1, 10, 1};
    for (int i = 0; i < 5; ++i) ExpectVertex(l.pos[i], xy[2 * i], xy[2 * i + 1], "position");
    const float uv[10] = {0, 0, 0, 0, 1, 0, 0, 5, 1, 5};
    ASSERT_EQ(l.tex.GetSize(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(l.tex[i], uv[i]) << i;
    const unsigned short idx[6] = {2, 1, 3, 2, 3, 4};
    ASSERT_EQ(l.idx.GetSize(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(l.idx[i], idx[i]) << i;

    // Without useWidth v is in repeat lengths; the integer form gives the same.
    Lists r, s;
    CreatePolyLineTextrueRepeatListS2F(r.pos, r.tex, r.idx, pts, 2, 4.f, 2.f, 0);
    EXPECT_EQ(r.tex[9], 2.5f);
    _VPoint3 ipts[2] = {{0, 0, 0}, {10, 0, 0}};
    CreatePolyLineTextrueRepeatListS2(s.pos, s.tex, s.idx, ipts, 2, 4.f, 2.f, 0);
    ASSERT_EQ(s.tex.GetSize(), r.tex.GetSize());
    for (int i = 0; i < s.tex.GetSize(); ++i) EXPECT_EQ(s.tex[i], r.tex[i]);
}

TEST(OverlayLineLists, SecondCallKeepsTheOriginAndStartsItsOwnRun) {
    Lists l;
    _VPointF3 a[2] = {F(100, 100), F(110, 100)};
    _VPointF3 b[3] = {F(200, 100), F(210, 100), F(210, 110)};
    CreatePolyLineTextrueRepeatListS2F(l.pos, l.tex, l.idx, a, 2, 1.f, 2.f, 1);
    const int before = l.pos.GetSize();
    const int idxBefore = l.idx.GetSize();
    CreatePolyLineTextrueRepeatListS2F(l.pos, l.tex, l.idx, b, 3, 1.f, 2.f, 1);
    ExpectVertex(l.pos[0], 100, 100, "origin kept");
    ExpectVertex(l.pos[before], 100, -1, "relative to the first call's origin");
    // A three-point line: start pair, two pairs at the middle point, end pair.
    EXPECT_EQ(l.pos.GetSize() - before, 8);
    // The first triangle of the second call joins its own first two pairs.
    EXPECT_EQ(l.idx[idxBefore], before + 1);
    EXPECT_EQ(l.idx[idxBefore + 1], before + 0);
    EXPECT_EQ(l.idx[idxBefore + 2], before + 2);
    for (int i = 0; i < l.idx.GetSize(); ++i) EXPECT_GT(l.idx[i], 0) << i;

    Lists three;
    CreatePolyLineTextrueRepeatListS2F(three.pos, three.tex, three.idx, b, 3, 1.f, 2.f, 1);
    EXPECT_EQ(three.pos.GetSize(), 9);
}

TEST(OverlayLineLists, FixedRowsAndBadInput) {
    Lists l;
    _VPointF3 pts[4] = {F(0, 0), F(10, 0), F(10, 10), F(20, 10)};
    CreatePolyLineCropFixedListF(l.pos, l.tex, l.idx, pts, 4, 2.f);
    // v of each pair after the origin: 0.5, (0, 0.1) per inner point, 0.
    const float v[6] = {0.5f, 0, 0.1f, 0, 0.1f, 0};
    ASSERT_EQ(l.tex.GetSize(), 2 + 4 * 6);
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(l.tex[2 + 4 * p + 1], v[p]) << p;
        EXPECT_EQ(l.tex[2 + 4 * p + 3], v[p]) << p;
    }

    // Null points, one point, a zero divisor, or a list past 65,535 vertices:
    // the arrays stay as they were.
    Lists bad;
    CreatePolyLineTextrueRepeatListS2F(bad.pos, bad.tex, bad.idx, nullptr, 2, 1.f, 2.f, 1);
    CreatePolyLineTextrueRepeatListS2F(bad.pos, bad.tex, bad.idx, pts, 1, 1.f, 2.f, 1);
    CreatePolyLineTextrueRepeatListS2F(bad.pos, bad.tex, bad.idx, pts, 4, 0.f, 2.f, 0);
    CreatePolyLineCropFixedListF(bad.pos, bad.tex, bad.idx, nullptr, 4, 2.f);
    EXPECT_EQ(bad.pos.GetSize(), 0);
    EXPECT_EQ(bad.tex.GetSize(), 0);
    std::vector<_VPointF3> many(20000);
    for (int i = 0; i < 20000; ++i) many[i] = F(static_cast<float>(i % 2), static_cast<float>(i));
    Lists big = l;
    CreatePolyLineTextrueRepeatListS2F(big.pos, big.tex, big.idx, many.data(), 20000, 1.f, 2.f, 1);
    EXPECT_EQ(big.pos.GetSize(), l.pos.GetSize());
    EXPECT_EQ(big.tex.GetSize(), l.tex.GetSize());
    EXPECT_EQ(big.idx.GetSize(), l.idx.GetSize());
}

TEST(OverlayLineStrip, MitresTurnsUpToARightAngleAndSplitsSharperOnes) {
    struct Case {
        const char* name;
        std::vector<_VPointF3> pts;
        int closed;
        int vertices;
    } cases[] = {
        {"straight", {F(0, 0), F(10, 0), F(20, 0)}, 0, 6},
        {"right angle", {F(0, 0), F(10, 0), F(10, 10)}, 0, 8},
        {"slightly flatter", {F(0, 0), F(10, 0), F(10.2f, 10)}, 0, 6},
        {"closed", {F(0, 0), F(10, 0), F(20, 0)}, 1, 8},
        {"two points", {F(0, 0), F(10, 0)}, 1, 4},
    };
    for (const Case& c : cases) {
        VertexArray out;
        ZGLCreatePolyLineCropFixedList2(out, c.pts.data(), static_cast<unsigned>(c.pts.size()), 2.f,
                                        c.closed, 0);
        ASSERT_EQ(out.GetSize(), c.vertices) << c.name;
    }

    VertexArray straight;
    _VPointF3 s[3] = {F(0, 0), F(10, 0), F(20, 0)};
    ZGLCreatePolyLineCropFixedList2(straight, s, 3, 2.f, 0, 0);
    ExpectVertex(straight[2], 10, -1, "mitred pair keeps q - n first");
    ExpectVertex(straight[3], 10, 1, "then q + n");

    VertexArray flatter;
    _VPointF3 f[3] = {F(0, 0), F(10, 0), F(10.2f, 10)};
    ZGLCreatePolyLineCropFixedList2(flatter, f, 3, 2.f, 0, 0);
    float half = std::hypot(flatter[2].x - 10.f, flatter[2].y);
    EXPECT_NEAR(half, std::sqrt(2.f), 0.02f);

    VertexArray closed;
    ZGLCreatePolyLineCropFixedList2(closed, s, 3, 2.f, 1, 0);
    ExpectVertex(closed[6], closed[0].x, closed[0].y, "first again");
    ExpectVertex(closed[7], closed[1].x, closed[1].y, "second again");

    // A closed hexagon: with joinEnds the first point is a mitred corner
    // too (its pair sits h / sin 60 from it), without it a plain end pair.
    std::vector<_VPointF3> hex;
    for (int i = 0; i < 6; ++i)
        hex.push_back(F(10 * std::cos(i * 1.0471976f), 10 * std::sin(i * 1.0471976f)));
    VertexArray joined, open;
    ZGLCreatePolyLineCropFixedList2(joined, hex.data(), 6, 2.f, 1, 1);
    ZGLCreatePolyLineCropFixedList2(open, hex.data(), 6, 2.f, 1, 0);
    EXPECT_EQ(joined.GetSize(), 6 * 2 + 2);
    EXPECT_EQ(open.GetSize(), 6 * 2 + 2);
    EXPECT_NEAR(std::hypot(joined[0].x - 10, joined[0].y), 1 / std::sin(1.0471976f), 1e-4);
    EXPECT_NEAR(std::hypot(open[0].x - 10, open[0].y), 1.f, 1e-4);
    EXPECT_NEAR(std::hypot(joined[11].x - hex[5].x, joined[11].y - hex[5].y),
                1 / std::sin(1.0471976f), 1e-4);

    VertexArray none;
    ZGLCreatePolyLineCropFixedList2(none, nullptr, 3, 2.f, 0, 0);
    ZGLCreatePolyLineCropFixedList2(none, s, 1, 2.f, 0, 0);
    EXPECT_EQ(none.GetSize(), 0);
}

TEST(OverlayLineStrip, RoundHatSweepsTheHalfDiscAwayFromB) {
    VertexArray out;
    CreateRoundHatPoints(out, F(5, 5), F(5, 9), 4.f);
    ASSERT_GE(out.GetSize(), 2 * 180);
    ASSERT_LE(out.GetSize(), 2 * 181);
    ASSERT_EQ(out.GetSize() % 2, 0);
    // Starts just short of pi (to the left), alternates rim and centre, and
    // stays on the side away from b (below a).
    EXPECT_NEAR(out[0].x, -2.f, 1e-3);
    for (int i = 0; i < out.GetSize(); i += 2) {
        EXPECT_NEAR(std::hypot(out[i].x, out[i].y), 2.f, 1e-5) << i;
        EXPECT_LE(out[i].y, 1e-3f) << i;
        ExpectVertex(out[i + 1], 0, 0, "centre");
    }
}

}  // namespace
