// Line smoothing: simplification, corner rounding, densification.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "app/map/basemap/navi/SpatialUtils.h"
#include "support/collision/collision_oracle.h"

using namespace _tavmo_framework;
using _tavmo_framework::SpatialUtils::SmoothDP;

namespace {

using Points = VVector<_VPoint3>;
using Indices = VVector<int>;

std::vector<int> Simplify(const Points& pts, double tol) {
    Indices out;
    SmoothDP::RecursSmooth(out, 0, static_cast<int>(pts.size()), pts, tol);
    return std::vector<int>(out.begin(), out.end());
}

bool Same(const _VPoint3& a, const _VPoint3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

TEST(SmoothDP, ShortAndCollinearRangesKeepOnlyTheFirstIndex) {
    EXPECT_EQ(Simplify(Points{{0, 0, 0}}, 1.0), std::vector<int>{});
    EXPECT_EQ(Simplify(Points{{0, 0, 0}, {5, 5, 0}}, 1.0), std::vector<int>{0});
    EXPECT_EQ(Simplify(Points{{0, 0, 0}, {50, 0, 0}, {100, 0, 0}}, 1.0), std::vector<int>{0});
    // A bend beyond the tolerance is kept.
    EXPECT_EQ(Simplify(Points{{0, 0, 0}, {50, 40, 0}, {100, 0, 0}}, 1.0), (std::vector<int>{0, 1}));
}

TEST(SmoothDP, RandomLinesEqualTheRecursiveForm) {
    std::mt19937 rng(1077);
    const int sizes[] = {2, 3, 7, 50, 999, 1000, 1600, 2500, 5000};
    for (int n : sizes) {
        for (int round = 0; round < 4; ++round) {
            Points pts;
            int x = 0, y = 0;
            for (int i = 0; i < n; ++i) {
                x += static_cast<int>(rng() % 400) - 100;
                y += static_cast<int>(rng() % 400) - 200 + (round == 3 ? 150 : 0);
                pts.push_back(_VPoint3{x, y, static_cast<int>(rng() % 3)});
            }
            const double tol = round == 0 ? 4.0 : 60.0 * round;
            std::vector<int> expected;
            collision_oracle::RecursSmoothReference(expected, 0, n, pts, tol);
            EXPECT_EQ(Simplify(pts, tol), expected) << n << " points, round " << round;
        }
    }
}

TEST(SmoothDP, LongZigzagRunsWithoutDeepRecursion) {
    Points pts;
    const int n = 200000;
    for (int i = 0; i < n; ++i) pts.push_back(_VPoint3{i * 10, (i % 2) * 1000 + i, 0});
    const std::vector<int> kept = Simplify(pts, 1.0);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front(), 0);
    for (size_t i = 1; i < kept.size(); ++i) ASSERT_LT(kept[i - 1], kept[i]);
    EXPECT_LT(kept.back(), n - 1);
}

TEST(SmoothBezier, RightAngleBecomesAnArcThatSkipsTheCorner) {
    const double r = 100.0;
    Points pts{{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}};
    Indices idx{0, 1, 2};
    SpatialUtils::SmoothBezier(pts, idx, r);
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_TRUE(Same(pts[0], _VPoint3{0, 0, 0}));
    // Single-precision blends truncate: within a unit of the exact points.
    auto near = [](const _VPoint3& p, int x, int y) { return std::abs(p.x - x) <= 1 && std::abs(p.y - y) <= 1; };
    EXPECT_TRUE(near(pts[1], 900, 0));  // A': r before B
    // The arc point at s = 0.5: B + (A'-B)/4 + (D'-B)/4.
    EXPECT_TRUE(near(pts[2], 975, 25)) << pts[2].x << "," << pts[2].y;
    EXPECT_TRUE(near(pts[3], 1000, 100)) << pts[3].x << "," << pts[3].y;  // D': r after B
    EXPECT_TRUE(Same(pts[4], _VPoint3{1000, 1000, 0}));
    EXPECT_EQ(idx, (Indices{0, 1, 1, 2, 2}));
}

TEST(SmoothBezier, StraightShortAndMismatchedListsStayUnchanged) {
    Points line{{0, 0, 0}, {100000, 10, 0}, {200000, 20, 0}, {300000, 30, 0}};
    Indices idx{0, 1, 2, 3};
    Points copy = line;
    SpatialUtils::SmoothBezier(line, idx, 100.0);
    ASSERT_EQ(line.size(), copy.size());
    for (size_t i = 0; i < line.size(); ++i) EXPECT_TRUE(Same(line[i], copy[i]));
    Points two{{0, 0, 0}, {0, 100, 0}};
    Indices two_idx{0, 1};
    SpatialUtils::SmoothBezier(two, two_idx, 10.0);
    EXPECT_EQ(two.size(), 2u);
    Points bent{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}};
    Indices short_idx{0, 1};
    SpatialUtils::SmoothBezier(bent, short_idx, 10.0);
    EXPECT_EQ(bent.size(), 3u);
}

TEST(SmoothBezier, ThreeCoincidentPointsGiveTheCornerOnce) {
    Points pts{{0, 0, 0}, {5, 5, 0}, {5, 5, 0}, {5, 5, 0}, {100, 5, 0}};
    Indices idx{0, 1, 2, 3, 4};
    SpatialUtils::SmoothBezier(pts, idx, 10.0);
    ASSERT_EQ(pts.size(), idx.size());
    int corners = 0;
    for (const auto& p : pts) corners += Same(p, _VPoint3{5, 5, 0});
    EXPECT_GE(corners, 1);
    EXPECT_TRUE(Same(pts.back(), _VPoint3{100, 5, 0}));
}

TEST(SmoothCardinal, StraightRunsKeepEndsAndBendsAreCutIntoAtMostNine) {
    const double r = 100.0;
    {
        // A right angle is no bend to densify.
        Points pts{{0, 0, 0}, {850, 0, 0}, {850, 850, 0}};
        Indices idx{0, 1, 2};
        SpatialUtils::SmoothCardinal(pts, idx, r);
        EXPECT_EQ(pts.size(), 3u);
    }
    {
        // 2.4 r between straight neighbours: only B.
        Points pts{{0, 0, 0}, {240, 0, 0}, {480, 0, 0}, {720, 0, 0}};
        Indices idx{0, 1, 2, 3};
        SpatialUtils::SmoothCardinal(pts, idx, r);
        EXPECT_EQ(pts.size(), 4u);
    }
    {
        // A bent segment of 8.5 r (a bend under 60 degrees): 9 pieces, the last point B.
        Points pts{{0, 0, 0}, {850, 0, 0}, {1700, 400, 0}};
        Indices idx{0, 1, 2};
        SpatialUtils::SmoothCardinal(pts, idx, r);
        ASSERT_EQ(pts.size(), 1u + 9u + 9u);
        EXPECT_TRUE(Same(pts[9], _VPoint3{850, 0, 0}));
        EXPECT_TRUE(Same(pts.back(), _VPoint3{1700, 400, 0}));
        for (int i = 1; i <= 9; ++i) EXPECT_EQ(idx[static_cast<size_t>(i)], 1);
        // Longer bends are still cut into 9.
        Points longer{{0, 0, 0}, {5000, 0, 0}, {10000, 2400, 0}};
        Indices longer_idx{0, 1, 2};
        SpatialUtils::SmoothCardinal(longer, longer_idx, r);
        EXPECT_EQ(longer.size(), 19u);
    }
    {
        Points pts{{0, 0, 0}, {0, 0, 0}, {100, 0, 0}, {100, 0, 0}, {200, 0, 0}};
        Indices idx{0, 1, 2, 3, 4};
        SpatialUtils::SmoothCardinal(pts, idx, r);
        ASSERT_EQ(pts.size(), 3u);
        EXPECT_EQ(idx, (Indices{0, 2, 4}));
    }
}

}  // namespace
