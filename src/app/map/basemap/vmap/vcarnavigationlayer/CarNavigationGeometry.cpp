// Route geometry of the car navigation layer: per level key, each route's
// styled ranges merged, thinned, smoothed and turned into vertex pairs with
// normals, corner fans, distances and per-vertex boxes (run loop).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "app/map/basemap/navi/SpatialUtils.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

constexpr double kShapeDivisor = 100.0;
constexpr float kShortestSegment = 0.01f;
constexpr float kJoinCos = 0.9396926f;
constexpr float kStepCos = 0.9659258f, kStepSin = 0.258819f;
constexpr double kReserveFactor = 2.2;
constexpr double kShrinkFactor = 1.2;

struct RouteDeleter {
    void operator()(RouteData* r) const { VDelete(r); }
};

inline int ClampToInt(float v) {
    if (!(v > static_cast<float>(INT_MIN))) return std::isnan(v) ? 0 : INT_MIN;
    if (!(v < static_cast<float>(INT_MAX))) return INT_MAX;
    return static_cast<int>(v);
}

// Whether no range but the last is shorter along the route than
// mergeLength, told without the per-point lengths: a range's route length
// is at least the straight distance between its ends; the margin covers
// the fast root's underestimate (under 2e-6) and the rounding of the
// summed lengths (bounded through their sum of |dx| + |dy| + |dz|).
bool NoRangeMerges(const VVector<_VPoint3>& shape, const VVector<RouteSegmentStyle>& styles, double mergeLength) {
    const size_t n = shape.size();
    // In integers: each point's term is under 2^34, the sum over up to
    // 2^28 points fits.
    if (n > (size_t{1} << 28)) return false;
    // The smallest margin of a chord over the merge length, before any
    // rounding allowance.
    double margin = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k + 1 < styles.size(); ++k) {
        const _VPoint3& a = shape[static_cast<size_t>(styles[k].start)];
        const _VPoint3& b = shape[static_cast<size_t>(styles[k].end)];
        const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y,
                     dz = static_cast<double>(b.z) - a.z;
        const double m = std::sqrt(dx * dx + dy * dy + dz * dz) * (1.0 - 1e-5) - mergeLength;
        if (!(m > 0.0)) return false;
        margin = m < margin ? m : margin;
    }
    const double perPoint = 1e-15 * static_cast<double>(n);
    // Every step spans under 2^32 per coordinate: when even that allowance
    // fits the margin, the summed steps need not be measured.
    constexpr double kWidestStep = 3.0 * 4294967296.0;
    if (perPoint * kWidestStep * static_cast<double>(n) < margin) return true;
    auto span = [](int a, int b) {
        const int64_t d = static_cast<int64_t>(b) - a;
        return d < 0 ? -d : d;
    };
    int64_t manhattan = 0;
    for (size_t i = 1; i < n; ++i) {
        const _VPoint3& a = shape[i - 1];
        const _VPoint3& b = shape[i];
        manhattan += span(a.x, b.x) + span(a.y, b.y) + span(a.z, b.z);
    }
    return perPoint * static_cast<double>(manhattan) < margin;
}

inline CVRect Box(const _VPointF3& a, const _VPointF3& b) {
    return CVRect(ClampToInt(std::min(a.x, b.x)), ClampToInt(std::min(a.y, b.y)), ClampToInt(std::max(a.x, b.x)),
                  ClampToInt(std::max(a.y, b.y)));
}

template <class T>
using Unset = std::vector<T, VDefaultInitAllocator<VSTLAllocator<T>>>;

template <class V>
void ShrinkToSize(V& v) {
    V(v.begin(), v.end(), v.get_allocator()).swap(v);
}

}  // namespace

void CZCarNavigationLayer::CalculateMRoute(int levelKey, _VPointF3 origin) {
    if (m_originShapes.size() != m_originStyles.size()) return;
    m_buildCount.fetch_add(1, std::memory_order_acq_rel);
    RouteList routes;
    routes.reserve(m_originShapes.size());
    for (size_t i = 0; i < m_originShapes.size(); ++i) {
        static const VVector<int> kNoIndices;
        const VVector<int>& indices = i < m_originIndices.size() ? m_originIndices[i] : kNoIndices;
        std::shared_ptr<RouteData> route = CalculateRoute(levelKey, origin, m_originShapes[i], indices, m_originStyles[i]);
        if (!route) continue;  // out of memory: the route is left out of this key
        if (i < m_originNodes.size()) {
            route->nodes.reserve(m_originNodes[i].size());
            for (const RouteNodeStyle& n : m_originNodes[i]) {
                RouteNodeStyle rel = n;
                rel.position = _VPointF3{n.position.x - origin.x, n.position.y - origin.y, n.position.z - origin.z};
                route->nodes.push_back(rel);
            }
        }
        routes.push_back(std::move(route));
    }
    CVMutexLock cache(m_cacheMutex);
    m_routesCache[levelKey] = std::move(routes);
}

std::shared_ptr<RouteData> CZCarNavigationLayer::CalculateRoute(int level, _VPointF3 origin, const VVector<_VPoint3>& shape,
                                                                const VVector<int>& indices,
                                                                const VVector<RouteSegmentStyle>& ranges) {
    RouteData* raw = VNew<RouteData>(1, __FILE__, __LINE__);
    if (!raw) return nullptr;
    std::shared_ptr<RouteData> route(raw, RouteDeleter(), VSTLAllocator<RouteData>());
    route->origin = origin;
    const int n = static_cast<int>(shape.size());
    if (n < 2 || indices.size() != shape.size()) return route;

    VVector<RouteSegmentStyle> styles;
    for (const RouteSegmentStyle& s : ranges)
        if (s.start >= 0 && s.start < s.end && s.end < n) styles.push_back(s);
    if (styles.empty()) return route;

    const double scale = std::pow(2.0, 18.0 - level);

    // Merge short ranges: each run shorter than the merge length joins the
    // first later range that makes it long enough (or the last range).
    const double mergeLength = 400.0 * scale;
    if (!NoRangeMerges(shape, styles, mergeLength)) {
        // Filled in place right after sizing (no zeroing).
        Unset<double> length(static_cast<size_t>(n));
        double along = 0.0;
        length[0] = 0.0;
        for (int i = 1; i < n; ++i) {
            const _VPoint3& a = shape[static_cast<size_t>(i - 1)];
            const _VPoint3& b = shape[static_cast<size_t>(i)];
            along += SpatialUtils::FastLength(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y,
                                              static_cast<double>(b.z) - a.z);
            length[static_cast<size_t>(i)] = along;
        }
        for (size_t k = 0; k + 1 < styles.size(); ++k) {
            size_t j = k;
            while (j + 1 < styles.size() && length[static_cast<size_t>(styles[j].end)] -
                                                    length[static_cast<size_t>(styles[k].start)] <
                                                mergeLength)
                ++j;
            if (j > k) {
                styles[j].start = styles[k].start;
                styles.erase(styles.begin() + static_cast<long>(k), styles.begin() + static_cast<long>(j));
            }
        }
    }

    VVector<_VPointF3> points;
    VVector<std::pair<int, int>> payloads;
    Unset<_VPointF3> part;
    VVector<int> kept;
    for (size_t r = 0; r < styles.size(); ++r) {
        const RouteSegmentStyle& s = styles[r];
        const int count = s.end - s.start + 1;
        part.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const _VPoint3& p = shape[static_cast<size_t>(s.start + i)];
            // (A flat route's z of 0 needs no division.)
            const double z = p.z == 0 ? 0.0 : p.z / kShapeDivisor;
            _VPointF3& q = part[static_cast<size_t>(i)];
            q.x = static_cast<float>(p.x / kShapeDivisor - origin.x);
            q.y = static_cast<float>(p.y / kShapeDivisor - origin.y);
            q.z = static_cast<float>(z - origin.z);
        }
        kept.clear();
        SpatialUtils::SmoothDP::RecursSmooth(kept, 0, count, part, 4.0 * scale);
        kept.push_back(count - 1);
        for (size_t k = (r == 0 ? 0 : 1); k < kept.size(); ++k) {
            const int at = kept[k];
            points.push_back(part[static_cast<size_t>(at)]);
            payloads.emplace_back(indices[static_cast<size_t>(s.start + at)], s.style);
        }
    }
    SpatialUtils::SmoothBezier(points, payloads, 16.0 * scale);
    SpatialUtils::SmoothCardinal(points, payloads, 16.0 * scale);
    EmitVertices(*route, points, payloads);
    return route;
}

void CZCarNavigationLayer::EmitVertices(RouteData& route, const VVector<_VPointF3>& points,
                                        const VVector<std::pair<int, int>>& payloads) {
    const size_t m = std::min(points.size(), payloads.size());
    const size_t reserve = static_cast<size_t>(static_cast<double>(m) * kReserveFactor);
    route.shapes.reserve(reserve);
    route.shapeIndices.reserve(reserve);
    route.normals.reserve(reserve);
    route.styles.reserve(reserve);
    route.distances.reserve(reserve);
    auto emit = [&route](const _VPointF3& p, int index, const _VPointF3& normal, int style, double d) {
        route.shapes.push_back(p);
        route.shapeIndices.push_back(index);
        route.normals.push_back(normal);
        route.styles.push_back(style);
        route.distances.push_back(static_cast<float>(d));
    };
    // Each segment's length and normal first (segment i ends at point i), in
    // a short loop whose steps overlap: inside the long emitting loop each
    // segment's root and divisions waited for the segment before.
    Unset<float> lengths(m);
    Unset<_VPointF3> normals(m);
    for (size_t i = 1; i < m; ++i) {
        const _VPointF3& p = points[i - 1];
        const _VPointF3& q = points[i];
        const float len = SpatialUtils::FastLength(static_cast<double>(q.x) - p.x, static_cast<double>(q.y) - p.y);
        lengths[i] = len;
        if (len >= kShortestSegment) normals[i] = _VPointF3{-(q.y - p.y) / len, (q.x - p.x) / len, 0.0f};
    }
    double d = 0.0;
    for (size_t i = 1; i < m; ++i) {
        const _VPointF3& p = points[i - 1];
        const _VPointF3& q = points[i];
        const float len = lengths[i];
        if (!(len >= kShortestSegment)) continue;
        const _VPointF3 normal = normals[i];
        if (!route.normals.empty()) {
            _VPointF3 r = route.normals.back();
            const float sign = r.x * normal.y - r.y * normal.x > 0.0f ? 1.0f : -1.0f;
            // At most a half turn of 15-degree steps: a bounded fan.
            for (int step = 0; step < 12 && r.x * normal.x + r.y * normal.y < kJoinCos; ++step) {
                r = _VPointF3{kStepCos * r.x - sign * kStepSin * r.y, kStepCos * r.y + sign * kStepSin * r.x, 0.0f};
                emit(route.shapes.back(), route.shapeIndices.back(), r, route.styles.back(), d);
            }
        }
        emit(p, payloads[i - 1].first, normal, payloads[i - 1].second, d);
        d += len;
        emit(q, payloads[i].first, normal, payloads[i].second, d);
    }
    if (static_cast<double>(route.shapes.capacity()) > kShrinkFactor * static_cast<double>(route.shapes.size())) {
        ShrinkToSize(route.shapes);
        ShrinkToSize(route.shapeIndices);
        ShrinkToSize(route.normals);
        ShrinkToSize(route.styles);
        ShrinkToSize(route.distances);
    }
    const size_t v = route.shapes.size();
    if (v == 0) return;
    route.segmentRects.reserve(v);
    route.segmentRects.push_back(Box(route.shapes[0], route.shapes[0]));
    for (size_t k = 1; k < v; ++k) route.segmentRects.push_back(Box(route.shapes[k - 1], route.shapes[k]));
}
