// The isolation walls' geometry without GL: ribbons with their joins and
// caps, arcs, repeated points, walls and tops.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/map/basemap/drawobj/IsolationLineDrawObj.h"

namespace {

using Ribbon = CIsolationLineDrawObj::Ribbon;
template <typename T>
using List = CIsolationLineDrawObj::VertexList<T>;
constexpr float kPi = 3.14159265f;

std::vector<_VPointF3> Line(std::initializer_list<std::pair<float, float>> xy) {
    std::vector<_VPointF3> out;
    for (const auto& p : xy) out.push_back(_VPointF3{p.first, p.second, 0.0f});
    return out;
}

// Every value finite and every index below the vertex count.
void ExpectSound(const Ribbon& r) {
    ASSERT_EQ(r.positions.size(), r.texCoords.size());
    for (const _VPointF3& p : r.positions) {
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
    for (const _VPointF2& t : r.texCoords) ASSERT_TRUE(std::isfinite(t.x) && std::isfinite(t.y));
    for (const _VPointF3& p : r.outline) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    ASSERT_EQ(0u, r.indices.size() % 3);
    for (uint32_t i : r.indices) ASSERT_LT(i, r.positions.size());
}

TEST(IsolationRibbon, CapsMakeAStadiumOfElevenArcPointsEachEnd) {
    struct Case {
        int flags;
        size_t outline;
    };
    for (const Case& c : {Case{6, 26}, Case{2, 15}, Case{4, 15}, Case{0, 4}}) {
        Ribbon r;
        CIsolationLineDrawObj::GenerateRibbonPoints(Line({{0, 0}, {100, 0}}), c.flags, 5.0f, 16.0f, 16.0f, r);
        EXPECT_EQ(c.outline, r.outline.size()) << "flags " << c.flags;
        ExpectSound(r);
        // Every outline point lies at the width from the line's segment.
        for (const _VPointF3& p : r.outline) {
            const float dx = p.x < 0 ? p.x : p.x > 100 ? p.x - 100 : 0.0f;
            EXPECT_NEAR(5.0f, std::hypot(dx, p.y), 1e-3f) << "flags " << c.flags;
        }
    }
}

TEST(IsolationRibbon, ArcJoinsTakeTheTurnItself) {
    struct Case {
        float from, to;
        size_t points;
        const char* why;
    };
    const float d170 = 170.0f * kPi / 180.0f;
    const Case cases[] = {
        {d170, -d170, 0, "20 degrees across the wrap"},
        {-d170, d170, 0, "20 degrees across the wrap, clockwise"},
        {0.0f, 0.5f, 0, "below one radian"},
        {0.0f, 1.5f, 3, "between one and two radians"},
        {0.25f, -2.25f, 7, "two and a half radians"},
        {0.0f, kPi, 11, "a half turn"},
    };
    for (const Case& c : cases) {
        std::vector<_VPointF3> out;
        CIsolationLineDrawObj::GenerateArcPoints(out, 1.0f, 2.0f, 3.0f, 4.0f, 0, c.from, c.to);
        EXPECT_EQ(c.points, out.size()) << c.why;
        for (const _VPointF3& p : out) {
            EXPECT_NEAR(4.0f, std::hypot(p.x - 1.0f, p.y - 2.0f), 1e-4f) << c.why;
            EXPECT_EQ(3.0f, p.z);
        }
    }
    std::vector<_VPointF3> out;
    CIsolationLineDrawObj::GenerateArcPoints(out, 0, 0, 0, 1, 0, std::numeric_limits<float>::quiet_NaN(), 1.0f);
    EXPECT_TRUE(out.empty());
}

TEST(IsolationRibbon, ACornerPutsItsArcOnTheOuterSide) {
    // A left turn of 1.5 rad: inner miter point, two offset points and 3 arc
    // points between the 2 start and 2 end points.
    const float t = 1.5f;
    Ribbon left;
    CIsolationLineDrawObj::GenerateRibbonPoints(Line({{0, 0}, {50, 0}, {50 + 50 * std::cos(t), 50 * std::sin(t)}}), 0,
                                                4.0f, 16.0f, 16.0f, left);
    ExpectSound(left);
    EXPECT_EQ(2u + 6u + 2u, left.positions.size());
    // The arc points are on the right (y below 0 near the corner).
    for (size_t i = 4; i < 7; ++i) EXPECT_LT(left.positions[i].y, 0.5f) << i;
    Ribbon right;
    CIsolationLineDrawObj::GenerateRibbonPoints(Line({{0, 0}, {50, 0}, {50 + 50 * std::cos(t), -50 * std::sin(t)}}), 0,
                                                4.0f, 16.0f, 16.0f, right);
    ExpectSound(right);
    EXPECT_EQ(left.positions.size(), right.positions.size());
    for (size_t i = 4; i < 7; ++i) EXPECT_GT(right.positions[i].y, -0.5f) << i;
    // A slight turn gets only the two offset points.
    Ribbon slight;
    CIsolationLineDrawObj::GenerateRibbonPoints(Line({{0, 0}, {50, 0}, {100, 10}}), 0, 4.0f, 16.0f, 16.0f, slight);
    EXPECT_EQ(2u + 3u + 2u, slight.positions.size());
}

TEST(IsolationRibbon, HairpinsAndHalfTurnsStayFinite) {
    const std::vector<std::vector<_VPointF3>> lines = {
        Line({{0, 0}, {100, 0}, {0, 0}}),             // half turn
        Line({{0, 0}, {100, 0}, {0, 0.001f}}),        // hairpin
        Line({{0, 0}, {100, 0}, {100, 0}, {0, 0}}),   // repeated point, then back
        Line({{0, 0}, {0, 0}}),                        // one place twice
        Line({{0, 0}, {10, 0}, {0, 0}, {10, 0}}),     // back and forth
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        for (int flags : {0, 6}) {
            Ribbon r;
            CIsolationLineDrawObj::GenerateRibbonPoints(lines[i], flags, 3.0f, 16.0f, 16.0f, r);
            SCOPED_TRACE(i);
            ExpectSound(r);
            EXPECT_FALSE(r.outline.empty());
        }
    }
}

TEST(IsolationRibbon, BadInputGivesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<_VPointF3> points;
        float width;
        const char* why;
    };
    const Case cases[] = {
        {Line({{0, 0}}), 3.0f, "one point"},
        {Line({{0, 0}, {1, 0}}), 0.0f, "width 0"},
        {Line({{0, 0}, {1, 0}}), -2.0f, "negative width"},
        {Line({{0, 0}, {1, 0}}), nan, "width NaN"},
        {Line({{0, 0}, {nan, 0}}), 3.0f, "NaN point"},
        {Line({{0, 0}, {inf, 0}}), 3.0f, "infinite point"},
        {Line({{0, 0}, {3e38f, 0}}), 3.0f, "huge point"},
        {{_VPointF3{0, 0, 0}, _VPointF3{1, 0, nan}}, 3.0f, "NaN height"},
    };
    for (const Case& c : cases) {
        Ribbon r;
        CIsolationLineDrawObj::GenerateRibbonPoints(c.points, 6, c.width, 16.0f, 16.0f, r);
        EXPECT_TRUE(r.outline.empty() && r.positions.empty() && r.indices.empty()) << c.why;
    }
}

TEST(IsolationRibbon, RepeatedPointsWithinATenThousandthCollapse) {
    std::vector<_VPointF3> points = {{0, 0, 0}, {0.00005f, -0.00009f, 7}, {1, 0, 0}, {1, 0.0002f, 0}, {1, 0.00025f, 0}};
    CIsolationLineDrawObj::DeleteRepeatPonits(points);
    ASSERT_EQ(3u, points.size());
    EXPECT_EQ(0.0f, points[0].x);
    EXPECT_EQ(1.0f, points[1].x);
    EXPECT_FLOAT_EQ(0.0002f, points[2].y);
}

TEST(IsolationRibbon, ASixtyFourTexelTextureRepeatsEveryEightUnits) {
    // Texture sizes are texels / 8: 64 texels -> 8 units.
    Ribbon r;
    CIsolationLineDrawObj::GenerateRibbonPoints(Line({{0, 0}, {24, 0}}), 0, 4.0f, 8.0f, 8.0f, r);
    ASSERT_EQ(4u, r.texCoords.size());
    float maxU = 0, maxV = 0;
    for (const _VPointF2& t : r.texCoords) {
        maxU = std::max(maxU, t.x);
        maxV = std::max(maxV, t.y);
    }
    EXPECT_FLOAT_EQ(24.0f / 8.0f, maxV) << "along";
    EXPECT_FLOAT_EQ(8.0f / 8.0f, maxU) << "across the 8-unit ribbon";
    // Caps: the start's coordinates fall from 1, the end's rise to 1.
    CIsolationLineDrawObj::GenerateRibbonPoints(Line({{0, 0}, {24, 0}}), 6, 4.0f, 8.0f, 8.0f, r);
    ASSERT_EQ(26u, r.texCoords.size());
    EXPECT_FLOAT_EQ(1.0f, r.texCoords[0].x);
    EXPECT_GT(r.texCoords[1].x, r.texCoords[2].x);
    EXPECT_FLOAT_EQ(0.0f, r.texCoords[12].x);
}

TEST(IsolationWallGeometry, SidesCloseTheOutlineAndTopsAreLifted) {
    const List<_VPointF3> outline = {{0, 0, 1}, {10, 0, 1}, {10, 5, 1}, {0, 5, 1}};
    List<_VPointF3> positions = {{9, 9, 9}};
    List<uint32_t> indices;
    List<_VPointF2> tex;
    CIsolationLineDrawObj::GenerateSidePoints(positions, indices, outline, tex, 20.0f, 16.0f, 16.0f);
    ASSERT_EQ(1u + 2u * 5u, positions.size());
    ASSERT_EQ(4u * 6u, indices.size());
    EXPECT_EQ(1u, indices.front());
    for (uint32_t i : indices) EXPECT_LT(i, positions.size());
    EXPECT_EQ(21.0f, positions[1].z);
    EXPECT_EQ(1.0f, positions[2].z);
    EXPECT_FLOAT_EQ(30.0f / 16.0f, tex.back().y) << "the closed outline's length";
    EXPECT_FLOAT_EQ(20.0f / 16.0f, tex[1].x) << "up the wall";

    List<_VPointF3> none;
    List<uint32_t> noIndices;
    CIsolationLineDrawObj::GenerateSidePoints(none, noIndices, outline, tex, 0.00005f, 16.0f, 16.0f);
    EXPECT_TRUE(none.empty() && noIndices.empty()) << "no walls below 1e-4";

    List<_VPointF3> tops = {{0, 0, 0}, {0, 0, 0}};
    List<uint32_t> topIndices;
    CIsolationLineDrawObj::GenerateTopPoints(tops, topIndices, outline, {0, 1, 2, 0, 2, 3}, 7.0f);
    ASSERT_EQ(6u, tops.size());
    EXPECT_EQ(8.0f, tops[2].z);
    EXPECT_EQ((List<uint32_t>{2, 3, 4, 2, 4, 5}), topIndices);
}

}  // namespace
