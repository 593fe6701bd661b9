#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include "vi/com/util/kdtree/VKDTree.h"

using namespace _tavmo_vi;

namespace {

// Owns a tree built from a copy of the points.
struct Tree {
    KDTreeNode_t* root = nullptr;
    explicit Tree(std::vector<_VPoint> points) {
        root = static_cast<KDTreeNode_t*>(std::calloc(1, sizeof(KDTreeNode_t)));
        BuildKDTree(points.data(), static_cast<unsigned>(points.size()), &root);
    }
    ~Tree() { FreeKDTree(root); }
    int Search(_VPoint target, _VPoint& nearest, unsigned& distance) {
        distance = 0xFFFFFFFFu;
        return SearchKDTree(root, target, nearest, distance);
    }
};

// floor(sqrt(dx^2 + dy^2)) by bisection over exact 128-bit squares.
unsigned long long ExactDistance(const _VPoint& a, const _VPoint& b) {
    __int128 dx = static_cast<__int128>(a.x) - b.x, dy = static_cast<__int128>(a.y) - b.y;
    unsigned __int128 sq = static_cast<unsigned __int128>(dx * dx + dy * dy);
    unsigned long long lo = 0, hi = 1ull << 33;
    while (lo < hi) {
        unsigned long long mid = lo + (hi - lo + 1) / 2;
        if (static_cast<unsigned __int128>(mid) * mid <= sq) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

// Searches every target and checks the answer against the exact nearest.
void ExpectNearestIsExact(const std::vector<_VPoint>& points, const std::vector<_VPoint>& targets) {
    Tree tree(points);
    for (const _VPoint& target : targets) {
        unsigned long long best = ~0ull;
        bool present = false;
        for (const _VPoint& p : points) {
            best = std::min(best, ExactDistance(p, target));
            present = present || (p.x == target.x && p.y == target.y);
        }
        _VPoint nearest{};
        unsigned distance = 0;
        int exact = tree.Search(target, nearest, distance);
        ASSERT_EQ(distance, best) << target.x << "," << target.y;
        ASSERT_EQ(ExactDistance(nearest, target), best) << target.x << "," << target.y;
        ASSERT_EQ(exact, present ? 1 : 0) << target.x << "," << target.y;
        ASSERT_TRUE(!present || (nearest.x == target.x && nearest.y == target.y));
    }
}

}  // namespace

TEST(KDTree, NearestOnAnIntegerGridIsTheExactNearest) {
    std::vector<_VPoint> points, targets;
    for (int x = 0; x < 16; ++x) {
        for (int y = 0; y < 40; ++y) {
            if ((x * 7 + y * 3) % 5 != 0) points.push_back({x, y});
        }
    }
    for (int x = -3; x < 19; ++x) {
        for (int y = -3; y < 43; ++y) targets.push_back({x, y});
    }
    ExpectNearestIsExact(points, targets);
}

TEST(KDTree, NearestOverWideCoordinatesIsTheExactNearest) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> wide(INT_MIN, INT_MAX);
    std::vector<_VPoint> points(1000), targets(1000);
    for (_VPoint& p : points) p = {wide(rng), wide(rng)};
    for (size_t i = 0; i < targets.size(); ++i) {
        targets[i] = i % 5 == 0 ? points[i] : _VPoint{wide(rng), wide(rng)};
        if (i % 7 == 0) targets[i] = {points[i].x, points[i].y + 2};  // two apart on one axis
    }
    ExpectNearestIsExact(points, targets);
}

TEST(KDTree, NearestMatchesBruteForceOverRandomPoints) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> coord(-2000000, 2000000);
    std::vector<_VPoint> points(5000);
    for (_VPoint& p : points) p = {coord(rng), coord(rng)};
    // A few duplicates and points on a common line.
    for (int i = 0; i < 50; ++i) points[i] = points[i + 100];
    for (int i = 200; i < 260; ++i) points[i].x = 12345;
    Tree tree(points);

    std::uniform_int_distribution<int> query(-2200000, 2200000);
    for (int q = 0; q < 10000; ++q) {
        _VPoint target = q % 10 == 0 ? points[static_cast<size_t>(q) % points.size()] : _VPoint{query(rng), query(rng)};
        unsigned best = 0xFFFFFFFFu;
        for (const _VPoint& p : points) best = std::min(best, Distance(p, target));

        _VPoint nearest{};
        unsigned distance = 0;
        int exact = tree.Search(target, nearest, distance);
        ASSERT_EQ(distance, best) << "query " << q;
        ASSERT_EQ(Distance(nearest, target), best) << "query " << q;
        ASSERT_EQ(exact, best == 0 && nearest.x == target.x && nearest.y == target.y ? 1 : 0) << "query " << q;
    }
}

TEST(KDTree, SinglePointTreeAnswersThatPoint) {
    Tree tree({{100, -50}});
    _VPoint nearest{};
    unsigned distance = 0;
    EXPECT_EQ(tree.Search({400, 350}, nearest, distance), 0);
    EXPECT_EQ(nearest.x, 100);
    EXPECT_EQ(nearest.y, -50);
    EXPECT_EQ(distance, 500u);
    EXPECT_EQ(tree.Search({100, -50}, nearest, distance), 1);
    EXPECT_EQ(distance, 0u);
}

TEST(KDTree, TwoPointsPutTheSecondInTheRootWithOnlyALeftChild) {
    Tree tree({{10, 0}, {0, 1}});
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->axis, 0);  // x spread 25 > y spread 0.25
    EXPECT_EQ(tree.root->point.x, 10);
    ASSERT_NE(tree.root->left, nullptr);
    EXPECT_EQ(tree.root->left->point.x, 0);
    EXPECT_EQ(tree.root->right, nullptr);
}

TEST(KDTree, NullTreeAndEmptyBuildChangeNothing) {
    _VPoint target{1, 2}, nearest{7, 7};
    unsigned distance = 42;
    EXPECT_EQ(SearchKDTree(nullptr, target, nearest, distance), 0);
    EXPECT_EQ(distance, 42u);
    EXPECT_EQ(nearest.x, 7);

    KDTreeNode_t* root = static_cast<KDTreeNode_t*>(std::calloc(1, sizeof(KDTreeNode_t)));
    _VPoint p{5, 5};
    BuildKDTree(&p, 0, &root);
    EXPECT_EQ(root->left, nullptr);
    EXPECT_EQ(root->point.x, 0);
    BuildKDTree(&p, 1, nullptr);
    FreeKDTree(root);
    FreeKDTree(nullptr);
}

TEST(KDTree, DistanceIsEuclideanExactlyTruncated) {
    struct Case {
        _VPoint a, b;
        unsigned expected;
    } cases[] = {
        {{0, 0}, {3, 4}, 5u},
        {{0, 0}, {1, 1}, 1u},  // 1.414...
        {{9, 32}, {9, 30}, 2u},
        {{0, 0}, {0, 0}, 0u},
        {{-2000000000, 0}, {2000000000, 0}, 4000000000u},
        {{0, 0}, {46341, 0}, 46341u},
        {{0, 0}, {65535, 65535}, 92680u},  // 92680.02...
        {{INT_MIN, 0}, {INT_MAX, 0}, 0xFFFFFFFFu},
        {{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, 0xFFFFFFFFu},  // beyond the range
        {{0, 0}, {1999999999, 1}, 1999999999u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Distance(c.a, c.b), c.expected) << c.b.x << "," << c.b.y;
        EXPECT_EQ(Distance(c.b, c.a), c.expected);
    }
    for (int d = 1; d < 5000; ++d) ASSERT_EQ(Distance({7, d}, {7, 0}), static_cast<unsigned>(d));
}
