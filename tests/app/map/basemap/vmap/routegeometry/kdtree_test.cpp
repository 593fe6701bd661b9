// KdTree: the split of a small tree, nearest and k-nearest searches against
// brute force, degenerate and empty trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "app/map/basemap/vmap/routegeometry/KdTree.h"

using _tavmo_framework::KdTree;
using _tavmo_framework::NearestNode;

namespace {

float SquaredDistance(const _VPoint3& a, const _VPoint3& b) {
    const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y), dz = static_cast<float>(a.z - b.z);
    return dx * dx + dy * dy + dz * dz;
}

TEST(KdTree, ThreePointsOnALineSplitAtTheMiddleOne) {
    const std::vector<_VPoint3> points = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
    KdTree tree;
    ASSERT_EQ(1, tree.BuildTree(3, points, _VPoint3{0, 0, 0}));
    ASSERT_EQ(1, tree.Root());
    EXPECT_EQ(0, tree.SplitDimension(1));
    EXPECT_EQ(-1, tree.Parent(1));
    EXPECT_EQ(0, tree.Left(1));
    EXPECT_EQ(2, tree.Right(1));
    NearestNode n;
    ASSERT_EQ(1, tree.FindNearest(_VPoint3{14, 1, 0}, n));
    EXPECT_EQ(1, n.index);
    EXPECT_EQ(17.0f, n.distanceSquared);
    // The integer query appends exactly one result whatever the count.
    std::vector<NearestNode> out(2);
    ASSERT_EQ(1, tree.FindKNearests(_VPoint3{14, 1, 0}, 5, out));
    ASSERT_EQ(3u, out.size());
    EXPECT_EQ(1, out[2].index);
}

TEST(KdTree, FarNegativeCoordinatesStillSplitAtTheLargestOneNotAboveTheMean) {
    // Every coordinate of the front part lies below -9999999.
    const std::vector<_VPoint3> points = {{-20000000, 0, 0}, {-20000010, 0, 0}, {-19999990, 0, 0}};
    KdTree tree;
    ASSERT_EQ(1, tree.BuildTree(3, points, _VPoint3{0, 0, 0}));
    EXPECT_EQ(-20000000.0f, tree.Coord(0, tree.Root()));
    // The front part [1, 0] gives its largest, point 0, moved to its end.
    int list[3] = {1, 0, 2};
    ASSERT_EQ(1, tree.ChooseMiddleNode(list, 3, 0, -20000000.0f));
    EXPECT_EQ(0, list[1]);
    EXPECT_EQ(1, list[0]);
}

TEST(KdTree, KNearestDoesNotPruneWhileItHoldsFewerThanK) {
    // Root x = 10 (left 0), its right child x = 20 (right 30). From x = 12
    // the node at 20 is popped first with one candidate, its own distance 8
    // equal to its plane's: the point at 30 must still be searched.
    KdTree tree(3, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}});
    ASSERT_EQ(1, tree.Root());
    ASSERT_EQ(2, tree.Right(1));
    const float q[3] = {12, 0, 0};
    std::vector<NearestNode> k;
    ASSERT_EQ(1, tree.FindKNearests(q, 4, k));
    std::vector<float> got;
    for (const NearestNode& e : k) got.push_back(e.distanceSquared);
    std::sort(got.begin(), got.end());
    EXPECT_EQ((std::vector<float>{4.0f, 64.0f, 144.0f, 324.0f}), got);
}

TEST(KdTree, SmallTreesFindTheirKNearestLikeBruteForce) {
    // Many small trees: a search that prunes while it holds fewer than k
    // candidates misses neighbours in some of them.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> coord(0, 40);
    for (int t = 0; t < 300; ++t) {
        std::vector<_VPoint3> points(12);
        for (_VPoint3& p : points) p = _VPoint3{coord(rng), coord(rng), 0};
        KdTree tree;
        tree.Seed(static_cast<uint32_t>(t + 1));
        ASSERT_EQ(1, tree.BuildTree(2, points, _VPoint3{0, 0, 0}));
        for (int q = 0; q < 10; ++q) {
            const float f[2] = {static_cast<float>(coord(rng)), static_cast<float>(coord(rng))};
            const _VPoint3 query{static_cast<int>(f[0]), static_cast<int>(f[1]), 0};
            std::vector<float> want;
            for (const _VPoint3& p : points) want.push_back(SquaredDistance(query, p));
            std::sort(want.begin(), want.end());
            std::vector<NearestNode> k;
            ASSERT_EQ(1, tree.FindKNearests(f, 4, k));
            std::vector<float> got;
            for (const NearestNode& e : k) got.push_back(e.distanceSquared);
            std::sort(got.begin(), got.end());
            for (int i = 0; i < 4; ++i) ASSERT_EQ(want[static_cast<size_t>(i)], got[static_cast<size_t>(i)]) << t << " " << q;
        }
    }
}

TEST(KdTree, TheOriginIsTakenFromPointsAndQueries) {
    const std::vector<_VPoint3> points = {{1000, 2000, 0}, {1010, 2000, 0}, {1020, 2000, 0}};
    KdTree tree;
    ASSERT_EQ(1, tree.BuildTree(3, points, _VPoint3{1000, 2000, 0}));
    EXPECT_EQ(20.0f, tree.Coord(0, 2));
    NearestNode n;
    ASSERT_EQ(1, tree.FindNearest(_VPoint3{1019, 2001, 0}, n));
    EXPECT_EQ(2, n.index);
    EXPECT_EQ(2.0f, n.distanceSquared);
}

TEST(KdTree, NearestAndFiveNearestAgreeWithBruteForce) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(-50000, 50000);
    std::vector<_VPoint3> points(10000);
    for (_VPoint3& p : points) p = _VPoint3{coord(rng), coord(rng), coord(rng) / 100};
    KdTree tree;
    tree.Seed(3);
    ASSERT_EQ(1, tree.BuildTree(3, points, _VPoint3{0, 0, 0}));
    std::vector<float> all(points.size());
    for (int q = 0; q < 1000; ++q) {
        const _VPoint3 query{coord(rng), coord(rng), coord(rng) / 100};
        for (size_t i = 0; i < points.size(); ++i) all[i] = SquaredDistance(query, points[i]);
        std::vector<float> sorted = all;
        std::partial_sort(sorted.begin(), sorted.begin() + 5, sorted.end());
        NearestNode n;
        ASSERT_EQ(1, tree.FindNearest(query, n));
        ASSERT_GE(n.index, 0);
        EXPECT_EQ(sorted[0], all[static_cast<size_t>(n.index)]) << q;
        EXPECT_EQ(sorted[0], n.distanceSquared) << q;
        const float f[3] = {static_cast<float>(query.x), static_cast<float>(query.y), static_cast<float>(query.z)};
        std::vector<NearestNode> k;
        ASSERT_EQ(1, tree.FindKNearests(f, 5, k));
        ASSERT_EQ(5u, k.size());
        std::vector<float> got;
        for (const NearestNode& e : k) {
            ASSERT_GE(e.index, 0);
            EXPECT_EQ(all[static_cast<size_t>(e.index)], e.distanceSquared);
            got.push_back(e.distanceSquared);
        }
        std::sort(got.begin(), got.end());
        for (int i = 0; i < 5; ++i) EXPECT_EQ(sorted[static_cast<size_t>(i)], got[static_cast<size_t>(i)]) << q;
    }
}

TEST(KdTree, EqualPointsAnswerThatPoint) {
    const std::vector<_VPoint3> points(50, _VPoint3{5, 6, 7});
    KdTree tree(3, points);
    ASSERT_GE(tree.Root(), 0);
    // Every variance is 0: the last dimension splits.
    EXPECT_EQ(2, tree.SplitDimension(tree.Root()));
    NearestNode n;
    ASSERT_EQ(1, tree.FindNearest(_VPoint3{0, 0, 0}, n));
    EXPECT_EQ(25.0f + 36.0f + 49.0f, n.distanceSquared);
    const float q[3] = {5, 6, 8};
    std::vector<NearestNode> k;
    ASSERT_EQ(1, tree.FindKNearests(q, 4, k));
    for (const NearestNode& e : k) EXPECT_EQ(1.0f, e.distanceSquared);
}

TEST(KdTree, FewerPointsThanKLeaveEmptySlots) {
    KdTree tree(3, {{0, 0, 0}, {10, 0, 0}});
    const float q[3] = {1, 0, 0};
    std::vector<NearestNode> k;
    ASSERT_EQ(1, tree.FindKNearests(q, 3, k));
    ASSERT_EQ(3u, k.size());
    EXPECT_EQ(0, k[0].index);
    EXPECT_EQ(1.0f, k[0].distanceSquared);
    EXPECT_NEAR(1.0f, k[0].distance, 0.01f);
    EXPECT_EQ(1, k[1].index);
    EXPECT_EQ(-1, k[2].index);
    EXPECT_EQ(-1.0f, k[2].distanceSquared);
    EXPECT_EQ(-1.0f, k[2].distance);
    EXPECT_EQ(0, tree.FindKNearests(q, 0, k));
}

TEST(KdTree, AnEmptyTreeAnswersNothing) {
    KdTree none;
    NearestNode n;
    n.index = 42;
    EXPECT_EQ(0, none.FindNearest(_VPoint3{1, 2, 3}, n));
    EXPECT_EQ(42, n.index);
    std::vector<NearestNode> out;
    EXPECT_EQ(0, none.FindKNearests(_VPoint3{1, 2, 3}, 1, out));
    const float q[3] = {0, 0, 0};
    EXPECT_EQ(0, none.FindKNearests(q, 2, out));
    EXPECT_TRUE(out.empty());
    // No points, or no dimension: nothing is built.
    KdTree t;
    EXPECT_EQ(0, t.BuildTree(3, {}, _VPoint3{0, 0, 0}));
    EXPECT_EQ(0, t.BuildTree(0, {{1, 1, 1}}, _VPoint3{0, 0, 0}));
    EXPECT_EQ(-1, t.Root());
    EXPECT_EQ(0, t.FindNearest(_VPoint3{1, 2, 3}, n));
}

}  // namespace
