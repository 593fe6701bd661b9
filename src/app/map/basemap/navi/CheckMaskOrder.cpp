// Ordering of candidate label rectangles by how much route they cover.
#include <algorithm>
#include <tuple>

#include "app/map/basemap/navi/CollisionControlImpl.h"
#include "app/map/basemap/navi/SpatialUtils.h"

namespace _tavmo_framework {

namespace {
// A segment that gives a length lies within this many pixels of the
// rectangle (the clipped ends are truncated).
constexpr int kClipSlack = 4;

int Lerp(int from, int to, float m) {
    return static_cast<int>(static_cast<float>(to) * m + static_cast<float>(from) * (1.0f - m));
}

// Moves the ends of a-b (a the lower on the axis) onto [lo, hi] of that axis;
// the other coordinate follows along the segment.
void ClipAxis(_VPoint& a, _VPoint& b, int lo, int hi, int _VPoint::*axis) {
    if (a.*axis == b.*axis) return;
    if (lo > a.*axis) {
        const float m = static_cast<float>(lo - a.*axis) / static_cast<float>(b.*axis - a.*axis);
        a = _VPoint{Lerp(a.x, b.x, m), Lerp(a.y, b.y, m)};
    }
    if (a.*axis != b.*axis && hi < b.*axis) {
        const float m = static_cast<float>(b.*axis - hi) / static_cast<float>(b.*axis - a.*axis);
        b = _VPoint{Lerp(b.x, a.x, m), Lerp(b.y, a.y, m)};
    }
}
}  // namespace

int CollisionControl::Impl::CalcInBoundLength(const CVRect& rect, _VPoint p, _VPoint q) {
    // x first (the end with the smaller x, p on a tie), then y.
    _VPoint a = q.x < p.x ? q : p;
    _VPoint b = q.x < p.x ? p : q;
    if (rect.right <= a.x || rect.left >= b.x) return 0;
    ClipAxis(a, b, rect.left, rect.right, &_VPoint::x);
    _VPoint lo = b.y < a.y ? b : a;
    _VPoint hi = b.y < a.y ? a : b;
    if (rect.bottom <= lo.y || rect.top >= hi.y) return 0;
    ClipAxis(lo, hi, rect.top, rect.bottom, &_VPoint::y);
    return static_cast<int>(SpatialUtils::FastLength(static_cast<double>(hi.x) - lo.x, static_cast<double>(hi.y) - lo.y));
}

VVector<int> CollisionControl::Impl::ArrangeCheckMaskOrder(CMapStatus& status, const CVRect* rects, int count,
                                                           const std::shared_ptr<_tavmo_vi::RenderEngine>& engine,
                                                           int routeIndex) {
    VVector<int> order;
    if (!rects || count <= 0) return order;
    order.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) order.push_back(i);
    if (count < 2 || !engine || !m_pRouteShapeCache) return order;
    std::shared_ptr<const ScreenLevel> level = m_pRouteShapeCache->GetScreenLevel(status, engine);
    if (!level) return order;

    VVector<std::tuple<int, CVRect, int>> scored;
    scored.reserve(static_cast<size_t>(count));
    VVector<SegmentRef> candidates;
    for (int i = 0; i < count; ++i) {
        CVRect query = rects[i];
        query.NormalizeRect();
        query.InflateRect(kClipSlack, kClipSlack);
        level->grid.Candidates(query, candidates);
        int score = 0;
        for (const SegmentRef& s : candidates) {
            if (routeIndex != -1 && s.route != routeIndex) continue;
            const ScreenRoute& pts = level->shapes[s.route];
            if (pts.size() < 2) continue;
            score += CalcInBoundLength(rects[i], pts[s.index - 1], pts[s.index]);
        }
        scored.emplace_back(score, rects[i], i);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const std::tuple<int, CVRect, int>& a,
                                                      const std::tuple<int, CVRect, int>& b) {
        return std::get<0>(a) < std::get<0>(b);
    });
    for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = std::get<2>(scored[static_cast<size_t>(i)]);
    return order;
}

}  // namespace _tavmo_framework
