#include "app/map/basemap/vmap/routegeometry/KdTree.h"

#include <algorithm>
#include <limits>
#include <new>

#include "app/map/basemap/navi/SpatialUtils.h"

namespace _tavmo_framework {

KdTree::KdTree() = default;

KdTree::KdTree(int dimension) : m_dimension(dimension > 0 ? dimension : 0) {}

KdTree::KdTree(int dimension, const std::vector<_VPoint3>& points) { BuildTree(dimension, points, _VPoint3{0, 0, 0}); }

KdTree::~KdTree() { Clear(); }

void KdTree::Clear() {
    m_coords.clear();
    m_split.clear();
    m_parent.clear();
    m_left.clear();
    m_right.clear();
    m_low.clear();
    m_high.clear();
    m_dimension = 0;
    m_pointCount = 0;
    m_root = -1;
}

int KdTree::Init(int dimension, int pointCount) {
    Clear();
    m_dimension = dimension;
    m_pointCount = pointCount;
    if (dimension < 1 || pointCount < 1) return 1;
    try {
        const size_t n = static_cast<size_t>(pointCount);
        m_coords.assign(n * static_cast<size_t>(dimension), 0.0f);
        m_split.assign(n, 0);
        m_parent.assign(n, -1);
        m_left.assign(n, -1);
        m_right.assign(n, -1);
        m_low.assign(static_cast<size_t>(dimension), std::numeric_limits<float>::max());
        m_high.assign(static_cast<size_t>(dimension), std::numeric_limits<float>::lowest());
    } catch (const std::bad_alloc&) {
        Clear();
    }
    return 1;
}

int KdTree::BuildTree(int dimension, const std::vector<_VPoint3>& points, const _VPoint3& origin) {
    if (points.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return 0;
    Init(dimension, static_cast<int>(points.size()));
    m_origin = origin;
    if (m_coords.empty()) {
        Clear();
        return 0;
    }
    const int n = m_pointCount;
    for (int i = 0; i < n; ++i) {
        const _VPoint3& p = points[static_cast<size_t>(i)];
        const long long c[3] = {static_cast<long long>(p.x) - origin.x, static_cast<long long>(p.y) - origin.y,
                                static_cast<long long>(p.z) - origin.z};
        for (int d = 0; d < m_dimension; ++d) {
            const float v = d < 3 ? static_cast<float>(c[d]) : 0.0f;
            At(d, i) = v;
            m_low[static_cast<size_t>(d)] = std::min(m_low[static_cast<size_t>(d)], v);
            m_high[static_cast<size_t>(d)] = std::max(m_high[static_cast<size_t>(d)], v);
        }
    }
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    for (int p = 1; p < n; ++p) {
        const int q = static_cast<int>(m_random() % static_cast<uint32_t>(p + 1));
        if (q != p) std::swap(order[static_cast<size_t>(p)], order[static_cast<size_t>(q)]);
    }
    m_root = BuildTree(order.data(), n, -1);
    if (m_root < 0) {
        Clear();
        return 0;
    }
    return 1;
}

int KdTree::BuildTree(int* indices, int count, int parent) {
    if (count < 1) return -1;
    if (count == 1) {
        const size_t i = static_cast<size_t>(indices[0]);
        m_split[i] = 0;
        m_parent[i] = parent;
        m_left[i] = m_right[i] = -1;
        return indices[0];
    }
    float mean = 0.0f;
    const int s = ChooseSplitDimension(indices, count, mean);
    if (s < 0 || s >= m_dimension) return -1;
    const int m = ChooseMiddleNode(indices, count, s, mean);
    if (m < 0) return -1;
    const int node = indices[m];
    const size_t v = static_cast<size_t>(node);
    m_split[v] = s;
    m_parent[v] = parent;
    m_left[v] = m > 0 ? BuildTree(indices, m, node) : -1;
    m_right[v] = m < count - 1 ? BuildTree(indices + m + 1, count - m - 1, node) : -1;
    return node;
}

int KdTree::ChooseSplitDimension(const int* indices, int count, float& mean) const {
    if (count < 1 || m_dimension < 1) return -1;
    // One pass over the points for the sums of every dimension.
    constexpr int kInline = 8;
    double inlineSums[2 * kInline] = {0.0};
    std::vector<double> heapSums;
    double* sums = inlineSums;
    if (m_dimension > kInline) {
        heapSums.assign(static_cast<size_t>(2 * m_dimension), 0.0);
        sums = heapSums.data();
    }
    double* squares = sums + (m_dimension > kInline ? m_dimension : kInline);
    const float* coords = m_coords.data();
    if (m_dimension == 3) {
        // The usual case unrolled (one point a cache line).
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, q0 = 0.0, q1 = 0.0, q2 = 0.0;
        for (int k = 0; k < count; ++k) {
            const float* p = coords + static_cast<size_t>(indices[k]) * 3;
            const double x = p[0], y = p[1], z = p[2];
            s0 += x, s1 += y, s2 += z;
            q0 += x * x, q1 += y * y, q2 += z * z;
        }
        sums[0] = s0, sums[1] = s1, sums[2] = s2;
        squares[0] = q0, squares[1] = q1, squares[2] = q2;
    } else {
        for (int k = 0; k < count; ++k) {
            const float* p = coords + static_cast<size_t>(indices[k]) * static_cast<size_t>(m_dimension);
            for (int d = 0; d < m_dimension; ++d) {
                const double x = p[d];
                sums[d] += x;
                squares[d] += x * x;
            }
        }
    }
    int best = -1;
    double bestVariance = 0.0, bestMean = 0.0;
    for (int d = 0; d < m_dimension; ++d) {
        const double mu = sums[d] / count;
        const double variance = squares[d] / count - mu * mu;
        if (best < 0 || variance > bestVariance || bestVariance == 0.0) {
            best = d;
            bestVariance = variance;
            bestMean = mu;
        }
    }
    mean = static_cast<float>(bestMean);
    return best;
}

int KdTree::ChooseMiddleNode(int* indices, int count, int dimension, float mean) const {
    if (count < 1 || dimension < 0 || dimension >= m_dimension) return -1;
    const float* c = m_coords.data() + dimension;
    const size_t stride = static_cast<size_t>(m_dimension);
    // Partition without branches: [0, front) not above the mean, the rest above.
    int front = 0;
    for (int k = 0; k < count; ++k) {
        const int i = indices[k];
        const int le = c[static_cast<size_t>(i) * stride] <= mean ? 1 : 0;
        indices[k] = indices[front];
        indices[front] = i;
        front += le;
    }
    if (front == 0) front = 1;  // rounding of the float mean: keep one point in front
    // The largest coordinate of the front part, the first of equal values.
    int largest = 0;
    float top = c[static_cast<size_t>(indices[0]) * stride];
    for (int k = 1; k < front; ++k) {
        const float v = c[static_cast<size_t>(indices[k]) * stride];
        if (v > top) top = v, largest = k;
    }
    std::swap(indices[largest], indices[front - 1]);
    return front - 1;
}

float KdTree::ComputeDistance(const float* query, int index) const {
    float sum = 0.0f;
    for (int d = 0; d < m_dimension; ++d) {
        const float g = query[d] - Coord(d, index);
        sum += g * g;
    }
    return sum;
}

float KdTree::BoxDistance(const float* query) const {
    float sum = 0.0f;
    for (int d = 0; d < m_dimension; ++d) {
        const size_t i = static_cast<size_t>(d);
        float g = 0.0f;
        if (query[d] < m_low[i]) g = m_low[i] - query[d];
        else if (query[d] > m_high[i]) g = query[d] - m_high[i];
        sum += g * g;
    }
    return sum;
}

void KdTree::FindNearests(const float* query, NearestNode& best, int node) {
    const size_t v = static_cast<size_t>(node);
    const int s = m_split[v];
    const size_t si = static_cast<size_t>(s);
    const float a = Coord(s, node);
    const bool leftNear = query[s] - a <= 0.0f;
    const int nearChild = leftNear ? m_left[v] : m_right[v];
    const int farChild = leftNear ? m_right[v] : m_left[v];
    if (nearChild >= 0) {
        float& bound = leftNear ? m_high[si] : m_low[si];
        const float kept = bound;
        bound = a;
        FindNearests(query, best, nearChild);
        bound = kept;
    }
    const float d2 = ComputeDistance(query, node);
    if (d2 < best.distanceSquared) {
        best.index = node;
        best.distanceSquared = d2;
    }
    if (farChild >= 0) {
        float& bound = leftNear ? m_low[si] : m_high[si];
        const float kept = bound;
        bound = a;
        if (best.distanceSquared > BoxDistance(query)) FindNearests(query, best, farChild);
        bound = kept;
    }
}

int KdTree::FindKNearests(const _VPoint3& query, int, std::vector<NearestNode>& out) {
    if (m_dimension < 1 || m_root < 0) return 0;
    std::vector<float> q(static_cast<size_t>(m_dimension), 0.0f);
    const long long c[3] = {static_cast<long long>(query.x) - m_origin.x, static_cast<long long>(query.y) - m_origin.y,
                            static_cast<long long>(query.z) - m_origin.z};
    for (int d = 0; d < m_dimension && d < 3; ++d) q[static_cast<size_t>(d)] = static_cast<float>(c[d]);
    NearestNode best;
    best.index = m_root;
    best.distanceSquared = ComputeDistance(q.data(), m_root);
    best.distance = -1.0f;
    FindNearests(q.data(), best, m_root);
    out.push_back(best);
    return 1;
}

int KdTree::FindNearest(const _VPoint3& query, NearestNode& out) {
    std::vector<NearestNode> found;
    const int r = FindKNearests(query, 1, found);
    if (found.size() == 1) out = found[0];
    return r;
}

int KdTree::FindKNearests(const float* query, int k, std::vector<NearestNode>& out) {
    if (k < 1 || m_root < 0 || !query) return 0;
    out.resize(static_cast<size_t>(k));
    std::vector<NearestNode> held;
    held.reserve(static_cast<size_t>(std::min(k, m_pointCount)));
    std::vector<int> stack;
    auto descend = [&](int v) {
        while (v >= 0) {
            stack.push_back(v);
            const size_t i = static_cast<size_t>(v);
            const int s = m_split[i];
            v = Coord(s, v) >= query[s] ? m_left[i] : m_right[i];
        }
    };
    // The held candidate farthest away (by squared distance).
    auto farthest = [&]() {
        size_t f = 0;
        for (size_t i = 1; i < held.size(); ++i)
            if (held[i].distanceSquared > held[f].distanceSquared) f = i;
        return f;
    };
    descend(m_root);
    while (!stack.empty()) {
        const int v = stack.back();
        stack.pop_back();
        const float d2 = ComputeDistance(query, v);
        const NearestNode candidate{v, d2, SpatialUtils::FastRoot(d2)};
        if (static_cast<int>(held.size()) < k) {
            held.push_back(candidate);
        } else {
            const size_t f = farthest();
            if (d2 < held[f].distanceSquared) held[f] = candidate;
        }
        const size_t i = static_cast<size_t>(v);
        if (m_left[i] < 0 && m_right[i] < 0) continue;
        const int s = m_split[i];
        const float g = query[s] - Coord(s, v);
        // Nothing is pruned while fewer than k are held; then the far side
        // is searched when the split plane is nearer than the farthest held.
        const bool full = static_cast<int>(held.size()) >= k;
        const float limit = full ? held[farthest()].distanceSquared : std::numeric_limits<float>::max();
        if (g > 0.0f) {
            if (m_left[i] >= 0 && (!full || limit > g * g)) descend(m_left[i]);
        } else {
            if (m_right[i] >= 0 && (!full || limit > g * g)) descend(m_right[i]);
        }
    }
    std::sort(held.begin(), held.end(),
              [](const NearestNode& a, const NearestNode& b) { return a.distanceSquared < b.distanceSquared; });
    for (size_t i = 0; i < held.size(); ++i) out[i] = held[i];
    return 1;
}

}  // namespace _tavmo_framework
