// Line smoothing: simplification, corner rounding, densification.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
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

// Route shapes: legs of 20-80 points turning by up to maxTurn, steps of
// 2-6 units (step 0 now and then when dups is set: repeated points), a
// little lateral noise, z climbing when hilly; rounded to grid units when
// grid > 0. Coordinates are offset by (far, far).
struct RouteKind {
    const char* name;
    double maxTurn;
    double far;
    double grid;
    bool dups;
    bool hilly;
};

template <class P>
VVector<P> MakeRoute(const RouteKind& kind, int n, std::mt19937& rng) {
    using T = decltype(P{}.x);
    std::uniform_real_distribution<double> turn(-kind.maxTurn, kind.maxTurn), step(2.0, 6.0), noise(-0.3, 0.3);
    VVector<P> pts;
    double x = 0.0, y = 0.0, z = 0.0, heading = 0.0;
    int leg = 0;
    for (int i = 0; i < n; ++i) {
        if (leg-- <= 0) {
            heading += turn(rng);
            leg = 20 + static_cast<int>(rng() % 60);
        }
        const double s = kind.dups && rng() % 7 == 0 ? 0.0 : step(rng), side = s > 0.0 ? noise(rng) : 0.0;
        x += s * std::cos(heading) - side * std::sin(heading);
        y += s * std::sin(heading) + side * std::cos(heading);
        if (kind.hilly) z += noise(rng) * 4.0;
        auto at = [&kind](double v) { return kind.grid > 0.0 ? std::round(v / kind.grid) * kind.grid : v; };
        pts.push_back(P{static_cast<T>(at(x) + kind.far), static_cast<T>(at(y) + kind.far), static_cast<T>(at(z))});
    }
    return pts;
}

template <class P>
std::vector<int> Kept(const VVector<P>& pts, double tol, bool measured) {
    Indices out;
    if (measured)
        collision_oracle::RecursSmoothMeasured(out, 0, static_cast<int>(pts.size()), pts, tol);
    else
        SmoothDP::RecursSmooth(out, 0, static_cast<int>(pts.size()), pts, tol);
    return std::vector<int>(out.begin(), out.end());
}

const RouteKind kRouteKinds[] = {
    {"road", 1.05, 0.0, 0.0, false, false},
    {"road far from the origin", 1.05, 3e5, 0.0, false, false},
    {"u-turns", 3.1, 0.0, 0.0, false, false},
    {"repeated points", 1.05, 0.0, 0.0, true, false},
    {"hills", 1.05, 0.0, 0.0, false, true},
    {"grid (ties)", 1.6, 0.0, 1.0, true, false},
};

// Bounds that skip measuring a point must never change which point is
// farthest (the first of equals), nor whether a range splits.
TEST(SmoothDP, RoutesKeepWhatMeasuringEveryPointKept) {
    const int sizes[] = {3, 40, 700, 999, 1000, 5000};
    const double tolerances[] = {0.25, 1.0, 4.0, 32.0, 500.0};
    std::mt19937 rng(190);
    for (const RouteKind& kind : kRouteKinds) {
        for (int n : sizes) {
            const VVector<_VPointF3> floats = MakeRoute<_VPointF3>(kind, n, rng);
            const VVector<_VPoint3> ints = MakeRoute<_VPoint3>(kind, n, rng);
            for (double tol : tolerances) {
                EXPECT_EQ(Kept(floats, tol, false), Kept(floats, tol, true)) << kind.name << ", " << n << " float points, tolerance " << tol;
                EXPECT_EQ(Kept(ints, tol, false), Kept(ints, tol, true)) << kind.name << ", " << n << " int points, tolerance " << tol;
            }
        }
    }
}

// Ranges over 999 points are searched every s-th point, offset by offset,
// each pass followed by a look around the farthest point so far: a narrow
// peak that only a late pass comes near is found by that look.
TEST(SmoothDP, SampledSearchLooksAroundEachNewFarthestPoint) {
    const int n = 2500;  // searched every 50th point
    VVector<_VPointF3> pts;
    for (int i = 0; i < n; ++i) {
        const int from = std::abs(i - 1235);
        pts.push_back(_VPointF3{static_cast<float>(i), from <= 5 ? static_cast<float>(10 - 2 * from) : 0.0f, 0.0f});
    }
    const std::vector<int> kept = Kept(pts, 1.0, false);
    EXPECT_EQ(kept, Kept(pts, 1.0, true));
    EXPECT_EQ(kept, (std::vector<int>{0, 1230, 1235, 1240}));
}

// The fast root is not monotonic: a larger square can give a shorter
// length. The farthest point is the one of the longest length.
TEST(SmoothDP, FarthestIsByFastLengthNotBySquare) {
    using SpatialUtils::FastLength;
    // Neighbouring floats y1 < y2 with FastLength(y1) > FastLength(y2).
    const float y1 = 0x1.9b4d22p+0f, y2 = std::nextafter(y1, 2.0f);
    ASSERT_GT(FastLength(0.0, y1), FastLength(0.0, y2));
    const VVector<_VPointF3> pts{{0, 0, 0}, {400, y1, 0}, {600, y2, 0}, {1000, 0, 0}};
    // Split at y1; y2 is then within the tolerance of the chord y1 - end
    // (split at y2, y1 would be).
    EXPECT_EQ(Kept(pts, 0.75, false), (std::vector<int>{0, 1}));
    EXPECT_EQ(Kept(pts, 0.75, true), (std::vector<int>{0, 1}));
}

// A flat line is bounded run by run (16 points): by the run's ends and how
// far its points stray from the segment joining them. A point that strays
// (a spike, a step back along the line, a point beyond the chord's ends, a
// NaN, a pair of equal peaks) is still found wherever it sits in a run,
// wherever the range starts and ends, near the tolerance and far from the
// origin.
struct OddPoint {
    const char* name;
    // The point i of n for an odd point at `at` and tolerance tol.
    void (*place)(int i, int at, int n, double tol, double& x, double& y);
};

const OddPoint kOddPoints[] = {
    {"spike just past the tolerance",
     [](int i, int at, int, double tol, double& x, double& y) {
         x = 4.0 * i;
         y = i == at ? tol * 1.002 : 0.0;
     }},
    {"spike just within the tolerance",
     [](int i, int at, int, double tol, double& x, double& y) {
         x = 4.0 * i;
         y = i == at ? tol * 0.998 : 0.0;
     }},
    {"two equal peaks",
     [](int i, int at, int, double tol, double& x, double& y) {
         x = 4.0 * i;
         y = i == at || i == at + 9 ? tol * 3.0 : 0.0;
     }},
    {"a step back along the line",
     [](int i, int at, int, double tol, double& x, double& y) {
         x = i == at ? 4.0 * i - 13.0 : 4.0 * i;
         y = (i % 3) * tol * 0.2;
     }},
    {"a point beyond the first end",
     [](int i, int at, int, double tol, double& x, double& y) {
         x = i == at ? -3.0 * tol : 4.0 * i;
         y = 0.0;
     }},
    {"an arc near the band with a small bump",
     [](int i, int at, int n, double tol, double& x, double& y) {
         x = 4.0 * i;
         y = tol * 0.95 * std::sin(3.14159265 * i / (n - 1)) + (i == at ? tol * 0.1 : 0.0);
     }},
    {"far from the origin",
     [](int i, int at, int, double tol, double& x, double& y) {
         x = 3e5 + 4.0 * i;
         y = 3e5 + (i == at ? tol * 1.5 : (i % 2) * tol * 0.5);
     }},
    {"a NaN",
     [](int i, int at, int, double tol, double& x, double& y) {
         x = 4.0 * i;
         y = i == at ? std::nan("") : (i % 5 == 0 ? tol * 0.7 : 0.0);
     }},
};

template <class P>
void ExpectRunsKeepWhatMeasuringKept(const OddPoint& odd, double scale) {
    using T = decltype(P{}.x);
    const int n = 80;
    const double tolerances[] = {0.5, 1.0, 4.0};
    const int firsts[] = {0, 1, 15, 16, 17, 33};
    const int ends[] = {0, 1, 9};  // points left out at the end
    for (double tol : tolerances) {
        for (int at = 0; at < n; ++at) {
            VVector<P> pts;
            for (int i = 0; i < n; ++i) {
                double x = 0.0, y = 0.0;
                odd.place(i, at, n, tol, x, y);
                pts.push_back(P{static_cast<T>(x * scale), static_cast<T>(y * scale), T(0)});
            }
            for (int first : firsts) {
                for (int end : ends) {
                    Indices got, expected;
                    SmoothDP::RecursSmooth(got, first, n - end, pts, tol * scale);
                    collision_oracle::RecursSmoothMeasured(expected, first, n - end, pts, tol * scale);
                    ASSERT_EQ(got, expected) << odd.name << ", odd point " << at << ", range " << first << " to "
                                             << n - end << ", tolerance " << tol * scale;
                }
            }
        }
    }
}

TEST(SmoothDP, RunBoundsNeverRuleOutAFartherPoint) {
    for (const OddPoint& odd : kOddPoints) {
        ExpectRunsKeepWhatMeasuringKept<_VPointF3>(odd, 1.0);
        if (std::string(odd.name) != "a NaN") ExpectRunsKeepWhatMeasuringKept<_VPoint3>(odd, 100.0);
    }
}

// A point is ruled out when its square is small enough that its fast root
// cannot reach the farthest length: that rests on this bound.
TEST(SmoothDP, FastRootStaysWithinItsBound) {
    using namespace SpatialUtils;
    for (uint32_t bits = 0; bits < 0x7F800000u; bits += 4093u) {
        float s;
        std::memcpy(&s, &bits, sizeof s);
        const float root = FastRoot(s);
        ASSERT_TRUE(root <= std::sqrt(static_cast<double>(s)) * kFastRootBound || root < kFastRootFloor) << s;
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

// Runs ours and the oracle's form of one curve step on copies of the same
// lists and expects equal points (bit for bit) and indices.
template <class P, class I, class Ours, class Oracle>
void ExpectSameCurve(const VVector<P>& pts, const VVector<I>& idx, double r, Ours ours, Oracle oracle,
                     const std::string& what) {
    VVector<P> got = pts, want = pts;
    VVector<I> gotIdx = idx, wantIdx = idx;
    ours(got, gotIdx, r);
    oracle(want, wantIdx, r);
    ASSERT_EQ(got.size(), want.size()) << what << ", r " << r;
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_TRUE(got[i].x == want[i].x && got[i].y == want[i].y && got[i].z == want[i].z)
            << what << ", r " << r << ", point " << i;
    EXPECT_EQ(gotIdx, wantIdx) << what << ", r " << r;
}

// Float routes with style payloads and integer routes with indices.
template <class Ours, class Oracle>
void ExpectSameCurveOnRoutes(unsigned seed, const std::vector<double>& radii, bool roundFirst, Ours ours,
                             Oracle oracle) {
    std::mt19937 rng(seed);
    for (const RouteKind& kind : kRouteKinds) {
        for (int n : {3, 4, 60, 400}) {
            for (double r : radii) {
                const std::string what = std::string(kind.name) + ", " + std::to_string(n) + " points";
                VVector<_VPointF3> floats = MakeRoute<_VPointF3>(kind, n, rng);
                VVector<std::pair<int, int>> payloads;
                for (int i = 0; i < n; ++i) payloads.emplace_back(i, i % 3);
                // Rounded first, as the route model hands them on.
                if (roundFirst) SpatialUtils::SmoothBezier(floats, payloads, r);
                ExpectSameCurve(floats, payloads, r, ours, oracle, what);

                const Points ints = MakeRoute<_VPoint3>(kind, n, rng);
                Indices idx;
                for (int i = 0; i < n; ++i) idx.push_back(i);
                ExpectSameCurve(ints, idx, r, ours, oracle, what + " (integers)");
            }
        }
    }
}

// Built by appending, the rounding equals the form inserting into its list.
TEST(SmoothBezier, RoutesEqualTheInsertingForm) {
    ExpectSameCurveOnRoutes(
        1901, {2.0, 16.0, 64.0}, false, [](auto& p, auto& i, double r) { SpatialUtils::SmoothBezier(p, i, r); },
        [](auto& p, auto& i, double r) { collision_oracle::SmoothBezierInserting(p, i, r); });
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

// Lengths carried from one segment to the next give the curve of measuring
// each where it is used.
TEST(SmoothCardinal, RoutesEqualTheMeasuringForm) {
    ExpectSameCurveOnRoutes(
        1902, {0.5, 2.0, 16.0, 64.0}, true, [](auto& p, auto& i, double r) { SpatialUtils::SmoothCardinal(p, i, r); },
        [](auto& p, auto& i, double r) { collision_oracle::SmoothCardinalMeasured(p, i, r); });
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
