// KdTree: a k-d tree over points of any number of float coordinates, built
// from integer three-dimensional points taken relative to an integer origin,
// with a nearest-point and a k-nearest-points search. Exported; nothing in
// the engine builds one.
//
// Units: those of the points (coordinates are point minus origin as floats).
// Threads: one thread at a time per tree (a search narrows and restores the
// tree's own bounds); distinct trees are independent.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

struct NearestNode {
    int index = -1;
    float distanceSquared = -1.0f;
    // The fast length of distanceSquared, -1 where not computed.
    float distance = -1.0f;
};

class KdTree {
public:
    KdTree();
    explicit KdTree(int dimension);
    KdTree(int dimension, const std::vector<_VPoint3>& points);
    ~KdTree();
    KdTree(const KdTree&) = delete;
    KdTree& operator=(const KdTree&) = delete;

    void Clear();
    // Clear, then the counts; every array allocated zeroed when both are positive. 1.
    int Init(int dimension, int pointCount);
    // 1 when built; 0 (tree empty) without points, dimensions or memory.
    int BuildTree(int dimension, const std::vector<_VPoint3>& points, const _VPoint3& origin);
    // The shuffle's generator (tests make builds repeatable).
    void Seed(uint32_t seed) { m_random.seed(seed); }

    // Appends the nearest point of an integer query; 0 (nothing appended)
    // for an empty tree. count does not change the number of results.
    int FindKNearests(const _VPoint3& query, int count, std::vector<NearestNode>& out);
    // The k nearest points of a query of dimension floats, written from the
    // front of out (resized to k; slots beyond the points found hold
    // (-1, -1, -1)); 0 for k below 1 or an empty tree.
    int FindKNearests(const float* query, int k, std::vector<NearestNode>& out);
    // The nearest point; 0 for an empty tree (out untouched).
    int FindNearest(const _VPoint3& query, NearestNode& out);

    int Dimension() const { return m_dimension; }
    int PointCount() const { return m_pointCount; }
    int Root() const { return m_root; }
    float Coord(int d, int i) const {
        return m_coords[static_cast<size_t>(i) * static_cast<size_t>(m_dimension) + static_cast<size_t>(d)];
    }
    int SplitDimension(int i) const { return m_split[static_cast<size_t>(i)]; }
    int Parent(int i) const { return m_parent[static_cast<size_t>(i)]; }
    int Left(int i) const { return m_left[static_cast<size_t>(i)]; }
    int Right(int i) const { return m_right[static_cast<size_t>(i)]; }

    // The build steps (exposed for tests).
    int BuildTree(int* indices, int count, int parent);
    int ChooseSplitDimension(const int* indices, int count, float& mean) const;
    int ChooseMiddleNode(int* indices, int count, int dimension, float mean) const;
    float ComputeDistance(const float* query, int index) const;

private:
    void FindNearests(const float* query, NearestNode& best, int node);
    // Squared distance from query to the box of the bounds.
    float BoxDistance(const float* query) const;

    float& At(int d, int i) {
        return m_coords[static_cast<size_t>(i) * static_cast<size_t>(m_dimension) + static_cast<size_t>(d)];
    }

    // Point-major: the coordinates of point i at i x dimension ... (one cache line a point).
    std::vector<float> m_coords;
    std::vector<int> m_split, m_parent, m_left, m_right;
    // Per dimension the lowest and the highest coordinate.
    std::vector<float> m_low, m_high;
    int m_dimension = 0;
    int m_pointCount = 0;
    int m_root = -1;
    _VPoint3 m_origin{0, 0, 0};
    std::minstd_rand m_random;
};

}  // namespace _tavmo_framework
