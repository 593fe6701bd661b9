#include <gtest/gtest.h>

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

}  // namespace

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

TEST(KDTree, DistanceIsEuclideanTruncated) {
    EXPECT_EQ(Distance({0, 0}, {3, 4}), 5u);
    EXPECT_EQ(Distance({0, 0}, {1, 1}), 1u);  // 1.414...
    EXPECT_EQ(Distance({-2000000000, 0}, {2000000000, 0}), 4000000000u);
}
