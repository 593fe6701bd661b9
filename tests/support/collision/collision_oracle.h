// Linear scans that the collision control's indexed answers must equal: the
// ordered mask list, the all-segments route test and route score, and the
// recursive form of the line simplification.
#pragma once

#include <algorithm>
#include <tuple>
#include <vector>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/CollisionControlImpl.h"
#include "app/map/basemap/navi/SpatialUtils.h"

namespace collision_oracle {

using _tavmo_framework::BoxesMeet;
using _tavmo_framework::CollisionControl;

// Masks as one ordered list of (id, priority, owner, rect).
class MaskList {
public:
    int Check(const CVRect& rect, int priority, int sameOnly) const {
        for (const auto& m : masks) {
            const int p = std::get<1>(m);
            if ((p == priority || (p < priority && !sameOnly)) && std::get<3>(m).IsIntersect(rect)) return 0;
        }
        return 1;
    }
    int Mask(const CVRect& screen, const CVRect& rect, int owner, int priority, int sameOnly, int id) {
        if (!rect.IsIntersect(screen) || !Check(rect, priority, sameOnly)) return 0;
        masks.emplace_back(id, priority, owner, rect);
        return id;
    }
    std::vector<std::tuple<int, int, int, CVRect>> masks;
};

// The route test over every segment of the screen level, in order.
inline int RouteScan(const _tavmo_framework::ScreenLevel& level, const CVRect& rect, int routeIndex) {
    CVRect r = rect;
    r.NormalizeRect();
    r.InflateRect(16, 16);
    for (size_t m = 0; m < level.shapes.size(); ++m) {
        if (routeIndex != -1 && static_cast<int>(m) != routeIndex) continue;
        const auto& pts = level.shapes[m];
        for (size_t i = 1; i < pts.size(); ++i) {
            if (!level.projected[m][i - 1] || !level.projected[m][i]) continue;
            if (BoxesMeet(level.bounds[m][i], r) && r.LineInRect(pts[i - 1], pts[i])) return 1;
        }
    }
    return 0;
}

// The candidate order by a score over every segment.
inline std::vector<int> OrderScan(const _tavmo_framework::ScreenLevel& level, const CVRect* rects, int count,
                                  int routeIndex) {
    std::vector<std::pair<int, int>> scored;
    for (int i = 0; i < count; ++i) {
        int score = 0;
        for (size_t m = 0; m < level.shapes.size(); ++m) {
            if (routeIndex != -1 && static_cast<int>(m) != routeIndex) continue;
            const auto& pts = level.shapes[m];
            for (size_t j = pts.size(); j-- > 1;) {
                if (!level.projected[m][j - 1] || !level.projected[m][j]) continue;
                score += CollisionControl::Impl::CalcInBoundLength(rects[i], pts[j - 1], pts[j]);
            }
        }
        scored.emplace_back(score, i);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; });
    std::vector<int> out;
    for (auto& s : scored) out.push_back(s.second);
    return out;
}

// The simplification in its recursive form.
template <class P, class A>
void RecursSmoothReference(std::vector<int>& out, int first, int last, const std::vector<P, A>& points, double tol) {
    using _tavmo_framework::SpatialUtils::FastInvSqrt;
    using _tavmo_framework::SpatialUtils::detail::ChordDistance;
    if (last - first < 2) return;
    int s = 1;
    if (last - first > 999) s = static_cast<int>(1.0f / FastInvSqrt(static_cast<float>(last - first)));
    if (s <= 0) {
        out.push_back(first);
        return;
    }
    float f = 0.0f;
    int g = first;
    for (int k = 0; k < s; ++k) {
        for (int h = first + k; h < last; h += s) {
            const float d = ChordDistance(points[first], points[last - 1], points[h]);
            if (d > f) {
                f = d;
                g = h;
            }
        }
        if (s > 1) {
            for (int h = std::max(first, g - s); h <= std::min(last - 1, g + s); ++h) {
                const float d = ChordDistance(points[first], points[last - 1], points[h]);
                if (d > f) {
                    f = d;
                    g = h;
                }
            }
        }
        if (f > tol) {
            RecursSmoothReference(out, first, g + 1, points, tol);
            RecursSmoothReference(out, g, last, points, tol);
            return;
        }
    }
    out.push_back(first);
}

}  // namespace collision_oracle
