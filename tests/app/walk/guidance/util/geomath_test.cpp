#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "support/vitest/command.h"

using namespace walk_navi;

namespace {

std::vector<std::string> RunReference(int count, int seed) {
    const char* src = std::getenv("VI_SOURCE_DIR");
    std::string root = src ? src : "../../../../../..";
    return vitest::CommandLines("python3 " + root + "/tests/app/walk/guidance/util/geomath_ref.py " +
                                std::to_string(count) + " " + std::to_string(seed));
}

// Reads numbers (hex floats or integers) from one reference line.
class Fields {
public:
    explicit Fields(const std::string& line) : m_in(line) { m_in >> m_kind; }
    const std::string& Kind() const { return m_kind; }
    double D() {
        std::string w;
        m_in >> w;
        return std::strtod(w.c_str(), nullptr);
    }
    int I() { return static_cast<int>(D()); }
    _NE_Pos_t P() {
        double x = D();
        return _NE_Pos_t{x, D()};
    }

private:
    std::istringstream m_in;
    std::string m_kind;
};

bool Near(double got, double want) { return std::fabs(got - want) <= 1e-9 * std::max(1.0, std::fabs(want)); }

#define EXPECT_NEAR9(got, want) EXPECT_PRED2(Near, got, want)

}  // namespace

TEST(GeoMathReference, AgreesWithThePythonReferenceOnTenThousandInputs) {
    const int kCount = 10000;
    std::vector<std::string> lines = RunReference(kCount, 20261215);
    ASSERT_EQ(lines.size(), 9u * kCount) << "python3 reference did not run";
    int failures = 0;
    for (const std::string& line : lines) {
        Fields f(line);
        SCOPED_TRACE(line.substr(0, 160));
        int before = ::testing::Test::HasFailure() ? 1 : 0;
        if (f.Kind() == "earth" || f.Kind() == "sphere" || f.Kind() == "vangle") {
            _NE_Pos_t a = f.P(), b = f.P();
            double want = f.D();
            double got = f.Kind() == "earth" ? CGeoMath::Geo_EarthDistance(a, b)
                         : f.Kind() == "sphere" ? CGeoMath::Geo_SphereDistance(a, b)
                                                : CGeoMath::Geo_VectorAngle(a, b);
            EXPECT_NEAR9(got, want);
            if (f.Kind() == "earth") {
                // From an end worked out once: the very same metres.
                double viaEnd = CGeoMath::Geo_EarthDistance(a, CGeoMath::Geo_EarthEnd(b));
                EXPECT_EQ(std::memcmp(&viaEnd, &got, sizeof got), 0) << viaEnd << " vs " << got;
            }
        } else if (f.Kind() == "adiff") {
            double a = f.D(), b = f.D();
            EXPECT_NEAR9(CGeoMath::Geo_AngleDiff(a, b), f.D());
        } else if (f.Kind() == "fsqrt") {
            float v = static_cast<float>(f.D());
            float want = static_cast<float>(f.D());
            float got = CGeoMath::Geo_FastSqrt(v);
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << got << " vs " << want;
        } else if (f.Kind() == "seg") {
            _NE_Pos_t p = f.P(), a = f.P(), b = f.P();
            int r = f.I();
            _NE_Pos_t foot = f.P();
            double d = f.D();
            _NE_Pos_t gotFoot{};
            double gotD = -1;
            EXPECT_EQ(CGeoMath::Geo_PointToSegmentDist(p, a, b, gotFoot, gotD), r);
            EXPECT_NEAR9(gotFoot.x, foot.x);
            EXPECT_NEAR9(gotFoot.y, foot.y);
            EXPECT_NEAR9(gotD, d);
        } else if (f.Kind() == "segpos") {
            _NE_Pos_t p = f.P(), a = f.P(), b = f.P();
            int r = f.I();
            _NE_Pos_t foot = f.P();
            double d = f.D();
            CNEPos gotFoot;
            double gotD = -1;
            EXPECT_EQ(CGeoMath::Geo_PointToSegmentDist(CNEPos(p), CNEPos(a), CNEPos(b), gotFoot, gotD), r);
            EXPECT_NEAR9(gotFoot.x(), foot.x);
            EXPECT_NEAR9(gotFoot.y(), foot.y);
            EXPECT_NEAR9(gotD, d);
        } else if (f.Kind() == "poly") {
            _NE_Pos_t p = f.P();
            int n = f.I();
            std::vector<_NE_Pos_t> pts(n);
            for (auto& q : pts) q = f.P();
            int r = f.I();
            _NE_Pos_t foot = f.P();
            double mind = f.D();
            int seg = f.I();
            double along = f.D(), fromv = f.D();
            _NE_Pos_t gotFoot{};
            double gotMin = 0, gotAlong = 0, gotFrom = 0;
            int gotSeg = -7;
            EXPECT_EQ(CGeoMath::Geo_PointToPolylineDist(p, pts.data(), n, gotFoot, gotMin, gotSeg, gotAlong, gotFrom), r);
            EXPECT_EQ(gotSeg, seg);
            EXPECT_NEAR9(gotFoot.x, foot.x);
            EXPECT_NEAR9(gotFoot.y, foot.y);
            EXPECT_NEAR9(gotMin, mind);
            EXPECT_NEAR9(gotAlong, along);
            EXPECT_NEAR9(gotFrom, fromv);
        } else if (f.Kind() == "bylen") {
            double nominal = f.D();
            int n = f.I();
            std::vector<_NE_Pos_t> pts(n);
            for (auto& q : pts) q = f.P();
            double length = f.D();
            int r = f.I();
            _NE_Pos_t pos = f.P();
            int seg = f.I();
            double before = f.D(), within = f.D();
            _NE_Pos_t gotPos{};
            int gotSeg = -7;
            double gotBefore = -1, gotWithin = -1;
            EXPECT_EQ(CGeoMath::Geo_GetPointInPolylineByLength(nominal, pts.data(), n, length, gotPos, gotSeg,
                                                               gotBefore, gotWithin),
                      r);
            EXPECT_EQ(gotSeg, seg);
            EXPECT_NEAR9(gotPos.x, pos.x);
            EXPECT_NEAR9(gotPos.y, pos.y);
            EXPECT_NEAR9(gotBefore, before);
            EXPECT_NEAR9(gotWithin, within);
        } else {
            ADD_FAILURE() << "unknown kind " << f.Kind();
        }
        if (!before && ::testing::Test::HasFailure() && ++failures > 5) break;
    }
}

TEST(GeoMath, DistancesAndAnglesOfTheRules) {
    EXPECT_NEAR(CGeoMath::Geo_EarthDistance(_NE_Pos_t{116.0, 40.0}, _NE_Pos_t{116.0, 40.001}), 111.0, 1.0);
    EXPECT_EQ(CGeoMath::Geo_EarthDistance(_NE_Pos_t{116.0, 40.0}, _NE_Pos_t{116.0, 40.0}), 0.0);
    double sphere = CGeoMath::Geo_SphereDistance(_NE_Pos_t{116.0, 40.0}, _NE_Pos_t{116.01, 40.01});
    double earth = CGeoMath::Geo_EarthDistance(_NE_Pos_t{116.0, 40.0}, _NE_Pos_t{116.01, 40.01});
    EXPECT_NEAR(sphere / earth, 0.948, 0.01);

    struct {
        _NE_Pos_t to;
        double angle;
    } vectors[] = {{{0, 0}, 0}, {{1, 0}, 90}, {{0, -1}, 180}, {{-1, 0}, 270}, {{0, 1}, 0}};
    for (const auto& c : vectors) EXPECT_NEAR(CGeoMath::Geo_VectorAngle(_NE_Pos_t{0, 0}, c.to), c.angle, 1e-9);

    struct {
        double a, b, diff;
    } diffs[] = {{10, 350, 20}, {350, 10, 20}, {0, 180, 180}, {90, 90, 0}};
    for (const auto& c : diffs) EXPECT_DOUBLE_EQ(CGeoMath::Geo_AngleDiff(c.a, c.b), c.diff);
    EXPECT_EQ(CGeoMath::Geo_AngleDiffEx(-90, 90), 180);
    EXPECT_EQ(CGeoMath::Geo_AngleDiffEx(10, 350), 20);

    double a = 360.0;
    CGeoMath::Geo_RestrictAngle360(a);
    EXPECT_EQ(a, 360.0);
    a = -30.0;
    CGeoMath::Geo_RestrictAngle360(a);
    EXPECT_EQ(a, 330.0);
    a = 270.0;
    CGeoMath::Geo_RestrictAngle180(a);
    EXPECT_EQ(a, 90.0);
    int e = 360;
    CGeoMath::Geo_RestrictAngle360Ex(e);
    EXPECT_EQ(e, 0);
    e = -1;
    CGeoMath::Geo_RestrictAngle360Ex(e);
    EXPECT_EQ(e, 359);
    e = 720 + 200;
    CGeoMath::Geo_RestrictAngle180Ex(e);
    EXPECT_EQ(e, 160);

    struct {
        int angle, dir;
    } dirs[] = {{0, 0}, {22, 0}, {23, 1}, {67, 1}, {68, 2}, {157, 3}, {158, 4}, {247, 5}, {292, 6},
                {293, 7}, {337, 7}, {338, 0}, {359, 0}, {360, 6}, {-1, 6}};
    for (const auto& c : dirs) EXPECT_EQ(CGeoMath::Geo_Angle2Direction(c.angle), c.dir) << c.angle;
}

TEST(GeoMath, PolylineSearchMatchesSegmentBySegment) {
    // The search takes distances only and works out the winner's foot at the
    // end: it must give the bits the single-segment form gives, first
    // winner on ties, over lines with repeated points and probes on vertices.
    uint32_t s = 5;
    auto next = [&s] {
        s = s * 1103515245u + 12345u;
        return static_cast<double>((s >> 8) % 2001) - 1000.0;
    };
    for (int line = 0; line < 200; ++line) {
        std::vector<_NE_Pos_t> pts(2 + line % 9);
        for (size_t i = 0; i < pts.size(); ++i) {
            if (i > 0 && line % 4 == 0 && i % 3 == 0) {
                pts[i] = pts[i - 1];  // a zero-length piece
            } else {
                pts[i] = _NE_Pos_t{116.4 + next() * 1e-5, 39.9 + next() * 1e-5};
            }
        }
        _NE_Pos_t probe = line % 5 == 0 ? pts[pts.size() / 2] : _NE_Pos_t{116.4 + next() * 1e-5, 39.9 + next() * 1e-5};
        double wantMin = 4294967295.0;
        int wantSeg = -1, wantResult = 0;
        _NE_Pos_t wantFoot{};
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
            _NE_Pos_t f{};
            double d = 0;
            int r = CGeoMath::Geo_PointToSegmentDist(probe, pts[i], pts[i + 1], f, d);
            if (d < wantMin) {
                wantMin = d;
                wantSeg = static_cast<int>(i);
                wantResult = r;
                wantFoot = f;
            }
        }
        _NE_Pos_t foot{};
        double minDist = 0, along = 0, fromVertex = 0;
        int seg = -7;
        int result = CGeoMath::Geo_PointToPolylineDist(probe, pts.data(), static_cast<int>(pts.size()), foot, minDist,
                                                       seg, along, fromVertex);
        SCOPED_TRACE(line);
        EXPECT_EQ(result, wantResult);
        EXPECT_EQ(seg, wantSeg);
        EXPECT_EQ(std::memcmp(&minDist, &wantMin, sizeof minDist), 0) << minDist << " " << wantMin;
        EXPECT_EQ(std::memcmp(&foot, &wantFoot, sizeof foot), 0);
        _NE_Pos_t exFoot{};
        double exMin = 0;
        int exSeg = -7;
        EXPECT_EQ(
            CGeoMath::Geo_PointToPolylineDistEx(probe, pts.data(), static_cast<int>(pts.size()), exFoot, exMin, exSeg),
            wantResult);
        EXPECT_EQ(exSeg, wantSeg);
        EXPECT_EQ(std::memcmp(&exFoot, &wantFoot, sizeof exFoot), 0);
    }
}

TEST(GeoMath, SegmentAndPolylineEnds) {
    _NE_Pos_t a{0, 0}, b{0.001, 0};
    _NE_Pos_t foot{};
    double d = -1;
    EXPECT_EQ(CGeoMath::Geo_PointToSegmentDist(_NE_Pos_t{-0.001, 0.0005}, a, b, foot, d), -1);
    EXPECT_EQ(foot.x, a.x);
    EXPECT_EQ(CGeoMath::Geo_PointToSegmentDist(_NE_Pos_t{0.002, 0.0005}, a, b, foot, d), 1);
    EXPECT_EQ(foot.x, b.x);
    EXPECT_NEAR(d, std::hypot(100.0, 50.0), 1e-6);
    EXPECT_EQ(CGeoMath::Geo_PointToSegmentDist(a, a, a, foot, d), 0);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(CGeoMath::Geo_PointToSegmentDist(b, a, a, foot, d), -1);
    EXPECT_NEAR(d, 100.0, 1e-9);

    // Two segments at the same distance: the first wins; the along distance
    // of a foot in the third segment counts the first two in full.
    _NE_Pos_t twin[] = {{-0.001, 0.001}, {0.001, 0.001}, {0.002, 0}, {0.001, -0.001}, {-0.001, -0.001}};
    double minDist, along, fromVertex;
    int seg = -1;
    CGeoMath::Geo_PointToPolylineDist(_NE_Pos_t{0, 0}, twin, 5, foot, minDist, seg, along, fromVertex);
    EXPECT_EQ(seg, 0);
    EXPECT_DOUBLE_EQ(minDist, 100.0);
    EXPECT_DOUBLE_EQ(foot.y, 0.001);
    _NE_Pos_t zig[] = {{0, 0}, {0.001, 0}, {0.001, 0.001}, {0.003, 0.001}};
    EXPECT_EQ(CGeoMath::Geo_PointToPolylineDist(_NE_Pos_t{0.002, 0.0015}, zig, 4, foot, minDist, seg, along, fromVertex), 0);
    EXPECT_EQ(seg, 2);
    double first2 = CGeoMath::Geo_SphereDistance(zig[0], zig[1]) + CGeoMath::Geo_SphereDistance(zig[1], zig[2]);
    EXPECT_NEAR(along, first2 + CGeoMath::Geo_SphereDistance(zig[2], foot), 1e-9);

    // Fewer than two points: only the start values are written.
    seg = 42;
    EXPECT_EQ(CGeoMath::Geo_PointToPolylineDist(a, zig, 1, foot, minDist, seg, along, fromVertex), 0);
    EXPECT_EQ(minDist, 4294967295.0);
    EXPECT_EQ(seg, 42);

    // A length equal to the total: the last point, 1 only for a larger nominal length.
    double total = CGeoMath::Geo_EarthDistance(zig[1], zig[0]) + CGeoMath::Geo_EarthDistance(zig[2], zig[1]) +
                   CGeoMath::Geo_EarthDistance(zig[3], zig[2]);
    _NE_Pos_t pos{};
    double before, within;
    EXPECT_EQ(CGeoMath::Geo_GetPointInPolylineByLength(total, zig, 4, total, pos, seg, before, within), 0);
    EXPECT_EQ(pos.x, zig[3].x);
    EXPECT_EQ(seg, 3);
    EXPECT_EQ(CGeoMath::Geo_GetPointInPolylineByLength(total + 1, zig, 4, total, pos, seg, before, within), 1);
    EXPECT_EQ(CGeoMath::Geo_GetPointInPolylineByLength(total, nullptr, 4, total, pos, seg, before, within), 0);
}

TEST(GeoMath, FacesCrossingsAndRectangles) {
    _NE_Pos_t square[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(CGeoMath::Geo_IsPointInFace(_NE_Pos_t{0.5, 0.5}, square, 4), 1);
    EXPECT_EQ(CGeoMath::Geo_IsPointInFace(_NE_Pos_t{1.5, 0.5}, square, 4), 0);
    EXPECT_EQ(CGeoMath::Geo_IsPointInFace(_NE_Pos_t{-0.5, 0.5}, square, 4), 0);
    // The ray from the centre runs exactly through the vertex (1, 0).
    _NE_Pos_t diamond[] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
    EXPECT_EQ(CGeoMath::Geo_IsPointInFace(_NE_Pos_t{0, 0}, diamond, 4), 1);
    EXPECT_EQ(CGeoMath::Geo_IsPointInFace(_NE_Pos_t{0, 0}, diamond, 0), 0);

    EXPECT_EQ(CGeoMath::Geo_TwoLineCross(_NE_Pos_t{0, 0}, _NE_Pos_t{1, 1}, _NE_Pos_t{0, 1}, _NE_Pos_t{1, 0}), 1);
    EXPECT_EQ(CGeoMath::Geo_TwoLineCross(_NE_Pos_t{0, 0}, _NE_Pos_t{1, 0}, _NE_Pos_t{1, 0}, _NE_Pos_t{2, 5}), 1);
    EXPECT_EQ(CGeoMath::Geo_TwoLineCross(_NE_Pos_t{0, 0}, _NE_Pos_t{1, 0}, _NE_Pos_t{0, 1}, _NE_Pos_t{1, 1}), 0);

    EXPECT_EQ(CGeoMath::Geo_IsRectIntersect(_NE_Rect_t{0, 1, 1, 0}, _NE_Rect_t{1, 1, 2, 0}), 1);
    EXPECT_EQ(CGeoMath::Geo_IsRectIntersect(_NE_Rect_t{0, 1, 1, 0}, _NE_Rect_t{1.5, 1, 2, 0}), 0);
    EXPECT_EQ(CGeoMath::Geo_IsPointInRectEx(_NE_Pos_Ex_t{5, 5}, _NE_Rect_Ex_t{0, 5, 5, 0}), 1);
    EXPECT_EQ(CGeoMath::Geo_IsPointInRectEx(_NE_Pos_Ex_t{6, 5}, _NE_Rect_Ex_t{0, 5, 5, 0}), 0);

    _NE_Rect_Ex_t box{0, 100000, 100000, 0};  // one degree square
    _NE_Pos_t through[] = {{-1, 0.5}, {2, 0.5}};
    _NE_Pos_t inside[] = {{0.2, 0.2}, {0.8, 0.8}};
    _NE_Pos_t outside[] = {{2, 2}, {3, 3}};
    EXPECT_EQ(CGeoMath::Geo_IsPolylineRectIntersect(through, 2, box), 1);
    EXPECT_EQ(CGeoMath::Geo_IsPolylineRectIntersect(inside, 2, box), 1);
    EXPECT_EQ(CGeoMath::Geo_IsPolylineRectIntersect(outside, 2, box), 0);
    EXPECT_EQ(CGeoMath::Geo_IsPolylineRectIntersect(outside, 0, box), 0);

    _NE_Rect_t r{1, 2, 3, 4};
    CGeoMath::Geo_GetBoundaryRect(through, 0, r);
    EXPECT_EQ(r.left, 0.0);
    EXPECT_EQ(r.top, 0.0);
    _NE_Pos_t cloud[] = {{2, -1}, {-3, 4}, {1, 1}};
    CGeoMath::Geo_GetBoundaryRect(cloud, 3, r);
    EXPECT_EQ(r.left, -3.0);
    EXPECT_EQ(r.top, 4.0);
    EXPECT_EQ(r.right, 2.0);
    EXPECT_EQ(r.bottom, -1.0);
}

namespace {

_NE_Time_t Time(int day, int hour, int minute, int second, unsigned ms) {
    _NE_Time_t t{};
    t.date[0] = 7;
    t.day = static_cast<unsigned char>(day);
    t.hour = static_cast<unsigned char>(hour);
    t.minute = static_cast<unsigned char>(minute);
    t.second = static_cast<unsigned char>(second);
    t.millisecond = ms;
    return t;
}

}  // namespace

TEST(GeoMath, TimeArithmetic) {
    unsigned ms = 99;
    CGeoMath::Geo_GetTimeDiff(Time(1, 10, 0, 0, 900), Time(1, 10, 0, 1, 100), ms);
    EXPECT_EQ(ms, 1000u);
    _NE_Time_t other = Time(1, 10, 0, 1, 100);
    other.date[2] = 1;
    CGeoMath::Geo_GetTimeDiff(Time(1, 10, 0, 0, 900), other, ms);
    EXPECT_EQ(ms, 0u);

    // Across midnight: the day moves on, the date part stays.
    _NE_Time_t t = Time(3, 23, 59, 59, 500);
    CGeoMath::Geo_AddTime(t, 1000);
    EXPECT_EQ(t.day, 4);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.millisecond, 500u);
    EXPECT_EQ(t.date[0], 7);
}

TEST(GeoMath, LinkAngleWalksTheLimitAndSkipsZeroPieces) {
    // North 0.001 degree (about 111 m), then east.
    _NE_Pos_t pts[] = {{116.0, 40.0}, {116.0, 40.0}, {116.0, 40.001}, {116.01, 40.001}};
    EXPECT_EQ(CGeoMath::Geo_GetLinkAngle(LinkAngle_Forward, 10, 10, 4, pts), 0);  // 100 m: the first piece
    int far = CGeoMath::Geo_GetLinkAngle(LinkAngle_Forward, 100, 10, 4, pts);  // 1000 m: to the end
    EXPECT_EQ(far, static_cast<int>(CGeoMath::Geo_VectorAngle(pts[0], pts[3])));
    EXPECT_EQ(CGeoMath::Geo_GetLinkAngle(LinkAngle_Backward, 10, 10, 4, pts), 90);
    EXPECT_EQ(CGeoMath::Geo_GetLinkAngle(LinkAngle_Straight, 0, 0, 4, pts), far);
    EXPECT_EQ(CGeoMath::Geo_GetLinkAngle(LinkAngle_Forward, 100, 10, 1, pts), 0);
    EXPECT_EQ(CGeoMath::Geo_GetLinkAngle(static_cast<_LinkAngleType_Enum>(7), 100, 10, 4, pts), 0);
}

TEST(GeoMath, PositionValueOperators) {
    CNEPos a(1.0, 2.0), b(1.0 + 5e-10, 2.0), c(1.0, 2.1);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != c);
    EXPECT_TRUE(a < c);
    EXPECT_FALSE(c < a);
    CNEPos sum = (a + c) / 2.0;
    EXPECT_DOUBLE_EQ(sum.y(), 2.05);
    EXPECT_NEAR((c - a).y(), 0.1, 1e-12);
    EXPECT_DOUBLE_EQ((a * 3.0).x(), 3.0);
    EXPECT_DOUBLE_EQ(CNEPos(0, 0).cross(CNEPos(1, 0), CNEPos(0, 1)), 1.0);
    EXPECT_DOUBLE_EQ(CNEPos(0, 0).dot(CNEPos(1, 2), CNEPos(3, 4)), 11.0);
    EXPECT_DOUBLE_EQ(CNEPos(0, 0).dist(CNEPos(3, 4)), 5.0);
    EXPECT_EQ(CNEPos().x(), 0.0);
}
