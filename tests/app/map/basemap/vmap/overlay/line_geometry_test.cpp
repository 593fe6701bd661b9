#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/map/basemap/vmap/overlay/OverlayLineGeometry.h"

using namespace _tavmo_framework;

namespace {

_VDPoint3 P(double x, double y) { return _VDPoint3{x, y, 0.0}; }

void ExpectPoint(const _VDPoint3& p, double x, double y, const char* what) {
    EXPECT_NEAR(p.x, x, 1e-6) << what;
    EXPECT_NEAR(p.y, y, 1e-6) << what;
}

// Quad and record of one segment, origin (0, 0).
struct Quad {
    PointArray corners;
    SegmentArray records;
    Quad(_VDPoint3 s, _VDPoint3 e, double width) {
        _VDPoint3 pts[2] = {s, e};
        CreatePolyLineVertexList(corners, records, P(0, 0), pts, 2, width);
    }
};

TEST(OverlayLineQuads, SegmentQuadAndRecordFollowTheSegment) {
    Quad q(P(0, 0), P(10, 0), 2);
    ASSERT_EQ(q.corners.GetSize(), 4);
    ExpectPoint(q.corners[0], 0, -1, "corner 0");
    ExpectPoint(q.corners[1], 0, 1, "corner 1");
    ExpectPoint(q.corners[2], 10, -1, "corner 2");
    ExpectPoint(q.corners[3], 10, 1, "corner 3");
    ASSERT_EQ(q.records.GetSize(), 1);
    const _RectTpye& r = q.records[0];
    EXPECT_EQ(r.horizontal, 1);
    EXPECT_EQ(r.lengthClass, 2);
    EXPECT_EQ(r.width, 2.0);
    ExpectPoint(r.start, 0, 0, "start");
    ExpectPoint(r.end, 10, 0, "end");
    EXPECT_EQ(r.length, 10.0);
    EXPECT_EQ(r.halfWidth, 1.0);

    // A half width under one unit truncates the offset to (0, 0).
    EXPECT_EQ(Quad(P(0, 0), P(10, 0), 1).records[0].horizontal, 0);
    // Shorter than the half width: a disc.
    EXPECT_EQ(Quad(P(0, 0), P(0.5, 0), 2).records[0].lengthClass, 0);
    EXPECT_EQ(Quad(P(0, 0), P(1, 0), 2).records[0].lengthClass, 1);

    // Nothing for a null list or a single point; a zero-length segment is a
    // finite point-sized quad.
    PointArray corners;
    SegmentArray records;
    _VDPoint3 one[1] = {P(3, 4)};
    CreatePolyLineVertexList(corners, records, P(0, 0), nullptr, 2, 2);
    CreatePolyLineVertexList(corners, records, P(0, 0), one, 1, 2);
    EXPECT_EQ(corners.GetSize(), 0);
    EXPECT_EQ(records.GetSize(), 0);
    Quad zero(P(3, 4), P(3, 4), 2);
    for (int i = 0; i < 4; ++i) ExpectPoint(zero.corners[i], 3, 4, "zero-length corner");
}

TEST(OverlayLineQuads, ContainmentTestsTheQuadOrTheDiscOfAShortSegment) {
    Quad longSeg(P(0, 0), P(10, 0), 2);
    struct Case {
        _VDPoint3 p;
        bool inside;
    } cases[] = {{P(5, 0.5), true}, {P(5, 1.0), true}, {P(5, 1.5), false}, {P(11, 0), false},
                 {P(-0.5, 0), false}, {P(10, -1), true}};
    for (const Case& c : cases)
        EXPECT_EQ(isRectangularIncludePt(longSeg.corners, longSeg.records[0], c.p, P(0, 0), P(0, 0)),
                  c.inside)
            << c.p.x << "," << c.p.y;

    // A segment shorter than its half width: the circle around c through b.
    Quad shortSeg(P(0, 0), P(0.5, 0), 2);
    const _RectTpye& r = shortSeg.records[0];
    EXPECT_TRUE(isRectangularIncludePt(shortSeg.corners, r, P(0.9, 0.3), P(1, 0), P(0, 0)));
    EXPECT_FALSE(isRectangularIncludePt(shortSeg.corners, r, P(0, 1.2), P(1, 0), P(0, 0)));
    // Anything but four corners is outside.
    PointArray three;
    three.Add(P(0, 0));
    three.Add(P(1, 0));
    three.Add(P(0, 1));
    EXPECT_FALSE(isRectangularIncludePt(three, longSeg.records[0], P(0.1, 0.1), P(0, 0), P(0, 0)));
}

TEST(OverlayLineQuads, EdgesOfConsecutiveQuadsCrossAtTheInnerCorner) {
    Quad a(P(0, 0), P(10, 0), 2);
    Quad b(P(10, 0), P(10, 10), 2);
    ExpectPoint(b.corners[0], 11, 0, "B corner 0");
    ExpectPoint(b.corners[3], 9, 10, "B corner 3");
    _RectJoinData join{};
    join.texOffset = 7;
    FindPofRectAandRectB(2, 0, a.corners, b.corners, join);
    ExpectPoint(join.crossPoint, 9, 1, "crossing");
    EXPECT_EQ(join.crossPoint.z, 0.0);
    EXPECT_EQ(join.cornerA, 3);
    EXPECT_EQ(join.cornerB, 1);
    EXPECT_EQ(join.crossValid, 1);
    EXPECT_EQ(join.texOffset, 7.0);  // not touched

    // Corners other than 2/3 and 0/1 leave the record as it was.
    _RectJoinData before = join;
    FindPofRectAandRectB(1, 0, a.corners, b.corners, join);
    FindPofRectAandRectB(2, 2, a.corners, b.corners, join);
    EXPECT_EQ(join.cornerA, before.cornerA);
    EXPECT_EQ(join.crossPoint.x, before.crossPoint.x);

    // Parallel edges: a non-finite crossing, refused.
    Quad c(P(10, 0), P(20, 0), 2);
    FindPofRectAandRectB(2, 0, a.corners, c.corners, join);
    EXPECT_EQ(join.crossValid, 0);
}

TEST(OverlayLineMeasures, QuadrantsRectanglesAndDistances) {
    struct Case {
        double angle;
        int quadrant;
    } cases[] = {{0.0, 4}, {1.5707963705062866, 1}, {3.1415927410125732, 2},
                 {-3.1415927410125732, 3}, {-1.5707963705062866, 3}, {4.0, 1}, {-4.0, 1},
                 {2.0, 2}, {-0.5, 4}, {0.5, 1}};
    for (const Case& c : cases) EXPECT_EQ(GetVertorInQuadrant(c.angle), c.quadrant) << c.angle;

    _VRect a{0, 10, 10, 0}, touching{10, 10, 20, 0}, overlapping{9, 10, 20, 0}, above{0, 20, 10, 10};
    EXPECT_EQ(IsIntersect(&a, nullptr), 0);
    EXPECT_EQ(IsIntersect(nullptr, &a), 0);
    EXPECT_EQ(IsIntersect(&a, &touching), 0);
    EXPECT_EQ(IsIntersect(&a, &above), 0);
    EXPECT_EQ(IsIntersect(&a, &overlapping), 1);

    EXPECT_DOUBLE_EQ(GetPointToVectorDistance(P(3, 4), P(0, 0), P(0, 0)), 5.0);
    EXPECT_DOUBLE_EQ(GetPointToVectorDistance(P(5, 3), P(0, 0), P(10, 0)), 3.0);
    EXPECT_DOUBLE_EQ(GetPointToVectorDistance(P(13, 4), P(0, 0), P(10, 0)), 5.0);
    EXPECT_GT(GetCross(P(0, 0), P(1, 0), P(0, 1)), 0.0);
    ExpectPoint(GetOppositeSidePt(P(1, 1), P(2, 3), P(10, 10)), 9, 8, "opposite side");
    ExpectPoint(GetSymmetryP(P(1, 1), P(3, 2)), -1, 0, "mirror");
    EXPECT_TRUE(isVaildLenP(P(0, 0), P(4, 0), 2));
    EXPECT_FALSE(isVaildLenP(P(0, 0), P(4.01, 0), 2));
    EXPECT_EQ(isVaildIntersectionP(P(0, 0), P(1, 0), P(0, 0), P(0, 1),
                                   _VDPoint3{NAN, 0, 0}),
              0);

    EXPECT_EQ(CreateVertexIndexs(0).GetSize(), 0);
    ShortIndexArray two = CreateVertexIndexs(2);
    ASSERT_EQ(two.GetSize(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(two[i], i);
    EXPECT_EQ(CreateVertexIndexs(30000).GetSize(), 0);  // would not fit 16 bits
}

TEST(OverlayLineMeasures, TextureTriplesFollowTheirFlag) {
    struct Case {
        const char* name;
        TexCoordArray& (*make)(TexCoordArray&, float, int, float);
        int flag;
        float expect[6];
    } cases[] = {
        {"right, flag", GetRectMainBodyRectRightTextrueCoor, 1, {0, 3, 1, 3, 0.5f, 2}},
        {"right, no flag", GetRectMainBodyRectRightTextrueCoor, 0, {1, 3, 0, 3, 0.5f, 2}},
        {"left, flag", GetRectMainBodyRectLeftTextrueCoor, 1, {0.5f, 2, 1, 3, 0, 3}},
        {"left, no flag", GetRectMainBodyRectLeftTextrueCoor, 0, {0.5f, 2, 0, 3, 1, 3}},
        {"join right", GetRectJoinRightTextrueCoor, 1, {1, 2, 1, 3, 0.5f, 2}},
        {"join left", GetRecJointLeftTextrueCoor, 0, {0, 2, 0, 3, 0.5f, 2}},
    };
    for (const Case& c : cases) {
        TexCoordArray out;
        c.make(out, 2.f, c.flag, 3.f);
        ASSERT_EQ(out.GetSize(), 6) << c.name;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], c.expect[i]) << c.name << " " << i;
    }
    TexCoordArray body, capRow;
    GetMainBodyRectTextrueCoor(body, 2.f, 3.f);
    GetRectCapTextrueCoor(capRow, 4.f);
    float b[6] = {1, 2, 0, 2, 0, 3}, c[6] = {0, 4, 1, 4, 0.5f, 4};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(body[i], b[i]);
        EXPECT_EQ(capRow[i], c[i]);
    }
}

TEST(OverlayLineArcs, ArcsCrossZeroTheShortWayAndHalfCirclesHave181Points) {
    const double s = 0.017453293005625408;
    PointArray arc = GetRadiusPoints(2.0, 0.1, -0.1, P(5, 5));
    ASSERT_EQ(arc.GetSize(), 14);
    double first = 6.2831854820251465 - 0.1 - s;
    ExpectPoint(arc[0], 5 + 2 * std::cos(first), 5 + 2 * std::sin(first), "first arc point");
    for (int i = 0; i < arc.GetSize(); ++i)
        EXPECT_NEAR(GetLineLen(arc[i], P(5, 5)), 2.0, 1e-12);

    // Along +x, the start cap runs from straight up over -x to straight down.
    Quad q(P(0, 0), P(10, 0), 4);
    PointArray half = GreateTextureSemicirclePoints(q.records[0], P(0, 0), 1);
    ASSERT_EQ(half.GetSize(), 181);
    ExpectPoint(half[0], 0, 2, "top");
    EXPECT_NEAR(half[90].x, -2, 1e-6);
    EXPECT_NEAR(half[180].y, -2, 1e-6);
    // Any direction, either end: 181 points.
    for (double deg : {0.0, 37.0, 90.0, 180.0, 271.0}) {
        double t = deg * 3.141592653589793 / 180;
        Quad d(P(0, 0), P(10 * std::cos(t), 10 * std::sin(t)), 3);
        EXPECT_EQ(GreateTextureSemicirclePoints(d.records[0], P(0, 0), 0).GetSize(), 181) << deg;
        EXPECT_EQ(GreateTextureSemicirclePoints(d.records[0], P(0, 0), 1).GetSize(), 181) << deg;
    }

    PointArray fan = CreateTriangleRadiusPts(arc, P(5, 5));
    EXPECT_EQ(fan.GetSize(), 3 * 13);
    ExpectPoint(fan[2], 5, 5, "fan centre");
    PointArray lone;
    lone.Add(P(1, 1));
    EXPECT_EQ(CreateTriangleRadiusPts(lone, P(0, 0)).GetSize(), 0);
}

TEST(OverlayLineDashes, EachQuadNumbersItsOwnCornersAndTexVRunsOn) {
    PointArray corners;
    TexCoordArray tex;
    ShortIndexArray idx;
    double texV = 0;
    _VDPoint3 first[2] = {P(0, 0), P(10, 0)}, second[2] = {P(10, 0), P(10, 5)};
    CreateDashPolyLineVertexList(corners, tex, idx, P(0, 0), first, 2, 4.0, 2.0, 0, texV);
    CreateDashPolyLineVertexList(corners, tex, idx, P(0, 0), second, 2, 4.0, 2.0, 0, texV);
    EXPECT_EQ(corners.GetSize(), 8);
    ASSERT_EQ(tex.GetSize(), 16);
    ASSERT_EQ(idx.GetSize(), 12);
    const unsigned short pattern[6] = {1, 0, 2, 1, 2, 3};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(idx[i], pattern[i % 6]);
    EXPECT_DOUBLE_EQ(texV, 10.0 / 4 + 5.0 / 4);
    EXPECT_EQ(tex[5], 2.5f);   // end of the first quad
    EXPECT_EQ(tex[9], 2.5f);   // start of the second
    EXPECT_EQ(tex[13], 3.75f);

    // In line widths with useWidth; a zero divisor builds nothing.
    texV = 0;
    CreateDashPolyLineVertexList(corners, tex, idx, P(0, 0), first, 2, 4.0, 2.0, 1, texV);
    EXPECT_DOUBLE_EQ(texV, 5.0);
    CreateDashPolyLineVertexList(corners, tex, idx, P(0, 0), first, 2, 0.0, 2.0, 0, texV);
    CreateDashPolyLineVertexList(corners, tex, idx, P(0, 0), nullptr, 2, 4.0, 2.0, 0, texV);
    EXPECT_EQ(corners.GetSize(), 12);
    EXPECT_DOUBLE_EQ(texV, 5.0);
}

TEST(OverlayLineSmoothing, SimplifiesInHundredthsOrLeavesTheList) {
    PointArray pts;
    for (double x : {0.0, 1.234567, 2.5, 3.0}) pts.Add(_VDPoint3{x, 0.5 * x, 9.0});
    pts.Add(_VDPoint3{3.0, 7.019, 9.0});
    SmoothPoints(pts, 10);
    ASSERT_EQ(pts.GetSize(), 3);  // the straight run collapses to its ends
    ExpectPoint(pts[0], 0, 0, "first");
    ExpectPoint(pts[1], 3.0, 1.5, "corner");
    ExpectPoint(pts[2], 3.0, 7.01, "last, cut to hundredths");
    EXPECT_EQ(pts[2].z, 0.0);

    // A single point: the simplification keeps one, the list stays.
    PointArray one;
    one.Add(_VDPoint3{1.23456, 2.0, 5.0});
    SmoothPoints(one, 10);
    ASSERT_EQ(one.GetSize(), 1);
    EXPECT_EQ(one[0].x, 1.23456);
    // Points whose hundredths do not fit 32 bits stay as given.
    PointArray far;
    far.Add(_VDPoint3{0, 0, 1});
    far.Add(_VDPoint3{30000000, 0, 1});
    far.Add(_VDPoint3{30000000, 30000000, 1});
    SmoothPoints(far, 10);
    ASSERT_EQ(far.GetSize(), 3);
    EXPECT_EQ(far[1].x, 30000000.0);
    EXPECT_EQ(far[1].z, 1.0);
}

// Texture row of the cap and join builders.
TexCoordArray Row(float u0, float v0, float u1, float v1, float u2, float v2) {
    TexCoordArray row;
    for (float f : {u0, v0, u1, v1, u2, v2}) row.Add(f);
    return row;
}

TEST(OverlayLineCapsAndJoins, RoundCapsOnlyAndMitersFallBackToBevels) {
    Quad q(P(0, 0), P(10, 0), 2);
    TexCoordArray row = Row(0, 0, 1, 0, 0.5f, 0);
    for (unsigned capType : {0u, 2u, 7u}) {
        PointArray pts;
        TexCoordArray tex;
        unsigned count = 0;
        TextureLineCapDealWithCap(q.corners[0], q.records[0], count, pts, tex, capType, row, 2.0, 1);
        EXPECT_EQ(count, 0u) << capType;
        EXPECT_EQ(pts.GetSize(), 0) << capType;
        EXPECT_EQ(tex.GetSize(), 0) << capType;
    }
    PointArray pts;
    TexCoordArray tex;
    unsigned count = 0;
    TextureLineCapDealWithCap(q.corners[0], q.records[0], count, pts, tex, 1, row, 2.0, 1);
    EXPECT_EQ(count, 180u);
    EXPECT_EQ(pts.GetSize(), 540);
    EXPECT_EQ(tex.GetSize(), 1080);
    // The start cap's v falls below the row's v away from the start line.
    float minV = 0;
    for (int i = 1; i < tex.GetSize(); i += 2) minV = std::fmin(minV, tex[i]);
    EXPECT_NEAR(minV, -0.5f, 1e-6);

    // Miter point farther than 2 radius from the joint: the bevel triangle.
    _RectJoinData join{};
    join.midPoint = P(10, 1.4);
    PointArray jp;
    TexCoordArray jt;
    unsigned jc = 0;
    DealWithLineJoin(P(10, 1), join, P(10, 0), jc, jp, jt, 1, 1.0, P(10, 2.5),
                     Row(1, 5, 1, 4, 0.5f, 5), 2.0, 0, q.records[0]);
    ASSERT_EQ(jp.GetSize(), 3);
    ExpectPoint(jp[1], 10, 1.4, "bevel corner");
    EXPECT_EQ(jc, 1u);
    // Within 2 radius the miter point is used and its distance stored.
    DealWithLineJoin(P(10, 1), join, P(10, 0), jc, jp, jt, 1, 1.0, P(10, 1.9),
                     Row(1, 5, 1, 4, 0.5f, 5), 2.0, 0, q.records[0]);
    ExpectPoint(jp[4], 10, 1.9, "miter corner");
    EXPECT_NEAR(join.texOffset, 0.45, 1e-12);
    // The joint's start half reads the stored offset back.
    DealWithLineJoin(P(10, 1), join, P(10, 0), jc, jp, jt, 1, 1.0, P(10, 1.9),
                     Row(1, 5, 1, 6, 0.5f, 5), 2.0, 1, q.records[0]);
    // (row[0], row[1]), (row[2], row[1] - offset), (row[4], row[5])
    EXPECT_NEAR(jt[jt.GetSize() - 3], 5 - 0.45, 1e-6);
    // Unknown join types add nothing.
    DealWithLineJoin(P(10, 1), join, P(10, 0), jc, jp, jt, 3, 1.0, P(10, 1.9),
                     Row(1, 5, 1, 6, 0.5f, 5), 2.0, 1, q.records[0]);
    EXPECT_EQ(jc, 3u);
}

}  // namespace
