// Linear scans that the collision control's indexed answers must equal: the
// ordered mask list, the all-segments route test and route score, the
// recursive form of the line simplification, and the simplification and
// corner rounding as first built (every point measured in full; corners
// rounded by inserting into the list).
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

// The simplification measuring every point it visits in full.
template <class P, class OutA, class PtA>
void RecursSmoothMeasured(std::vector<int, OutA>& out, int first, int last, const std::vector<P, PtA>& points,
                         double tolerance) {
    using _tavmo_framework::SpatialUtils::FastInvSqrt;
    using _tavmo_framework::SpatialUtils::detail::ChordDistance;
    struct Range {
        int first, last;
    };
    std::vector<Range, VSTLAllocator<Range>> stack;
    stack.push_back(Range{first, last});
    while (!stack.empty()) {
        const Range r = stack.back();
        stack.pop_back();
        const int n = r.last - r.first;
        if (n < 2) continue;
        int s = 1;
        if (n > 999) s = static_cast<int>(1.0f / FastInvSqrt(static_cast<float>(n)));
        if (s <= 0) {
            out.push_back(r.first);
            continue;
        }
        const P& a = points[r.first];
        const P& b = points[r.last - 1];
        float f = 0.0f;
        int g = r.first;
        bool split = false;
        for (int k = 0; k < s && !split; ++k) {
            for (int h = r.first + k; h < r.last; h += s) {
                const float d = ChordDistance(a, b, points[h]);
                if (d > f) {
                    f = d;
                    g = h;
                }
            }
            if (s > 1) {
                const int lo = g - s > r.first ? g - s : r.first;
                const int hi = g + s < r.last - 1 ? g + s : r.last - 1;
                for (int h = lo; h <= hi; ++h) {
                    const float d = ChordDistance(a, b, points[h]);
                    if (d > f) {
                        f = d;
                        g = h;
                    }
                }
            }
            // An end point never splits (it would not shrink the range).
            if (f > tolerance && g > r.first && g < r.last - 1) split = true;
        }
        if (split) {
            stack.push_back(Range{g, r.last});
            stack.push_back(Range{r.first, g + 1});
        } else {
            out.push_back(r.first);
        }
    }
}

// The corner rounding inserting its arc ends into the list (the arcs
// themselves as the library draws them).
template <class P, class I, class PA, class IA>
void SmoothBezierInserting(std::vector<P, PA>& points, std::vector<I, IA>& indices, double r) {
    using _tavmo_framework::SpatialUtils::detail::Blend;
    using _tavmo_framework::SpatialUtils::detail::Dist;
    using _tavmo_framework::SpatialUtils::detail::Dot;
    using _tavmo_framework::SpatialUtils::detail::Midpoint;
    if (points.size() < 3 || points.size() != indices.size()) return;
    std::vector<P, PA> o;
    std::vector<I, IA> oi;
    o.reserve(points.size() * 2);
    oi.reserve(points.size() * 2);
    size_t c = 1;
    while (c + 1 < points.size()) {
        const P a = points[c - 1], b = points[c], d = points[c + 1];
        const I ia = indices[c - 1], ib = indices[c], id = indices[c + 1];
        const double lab = Dist(a, b), ldb = Dist(b, d);
        if (lab >= 1e-6 && ldb >= 1e-6 && Dot(a, b, b, d) / (lab * ldb) > 0.866) {
            o.push_back(a);
            oi.push_back(ia);
            ++c;
            continue;
        }
        P a2 = a;
        bool inserted = false;
        if (lab > 1.5 * r) {
            o.push_back(a);
            oi.push_back(ia);
            const double w = r / lab;
            a2 = w >= 0.5 ? Midpoint(a, b) : Blend(a, b, static_cast<float>(w));
            points.insert(points.begin() + static_cast<long>(c), a2);
            indices.insert(indices.begin() + static_cast<long>(c), ib);
            ++c;  // b
            inserted = true;
        }
        const double dd = ldb > 0.0 ? r / ldb : 1.0;
        const P d2 = dd >= 0.5 ? Midpoint(b, d) : Blend(d, b, static_cast<float>(dd));
        points.insert(points.begin() + static_cast<long>(c) + 1, d2);
        indices.insert(indices.begin() + static_cast<long>(c) + 1, id);

        _tavmo_framework::SpatialUtils::detail::AppendArc(o, oi, a2, b, d2, inserted ? ib : ia, ib, id, r);
        // Next corner: D', D and the point after D.
        c += 2;
    }
    const size_t n = points.size();
    o.push_back(points[n - 2]);
    oi.push_back(indices[n - 2]);
    o.push_back(points[n - 1]);
    oi.push_back(indices[n - 1]);
    points.swap(o);
    indices.swap(oi);
}

// The bend densifying with every length measured where it is used.
template <class P, class I, class PA, class IA>
void SmoothCardinalMeasured(std::vector<P, PA>& points, std::vector<I, IA>& indices, double r) {
    namespace detail = _tavmo_framework::SpatialUtils::detail;
    using T = decltype(points[0].x);
    const size_t n = points.size();
    if (n <= 2 || n != indices.size()) return;
    std::vector<P, PA> o;
    std::vector<I, IA> oi;
    o.reserve(n * 2);
    oi.reserve(n * 2);
    o.push_back(points[0]);
    oi.push_back(indices[0]);
    auto st = [](double v) { return static_cast<double>(detail::StoreCoord<T>(v)); };
    for (size_t k = 0; k + 1 < n; ++k) {
        const P a = points[k], b = points[k + 1];
        const double len = detail::Dist(a, b);
        if (len < 1e-6) continue;
        int steps = static_cast<int>(len / r + 1.5);
        if (steps > 9) steps = 10;
        if (steps <= 2) {
            o.push_back(b);
            oi.push_back(indices[k + 1]);
            continue;
        }
        P pp = detail::Mirror(a, b);
        if (k > 0) {
            const P e = points[k - 1];
            const double lae = detail::Dist(e, a);
            if (!(lae < 1e-6 || detail::Cosine(a, b, e, a) <= 0.5)) {
                pp = 1.2 * len < lae ? detail::Blend(e, a, static_cast<float>(len / lae)) : e;
            }
        }
        P pn = detail::Mirror(b, a);
        if (k + 2 < n) {
            const P g = points[k + 2];
            const double lgb = detail::Dist(b, g);
            if (lgb >= 1e-6 && detail::Cosine(b, g, a, b) > 0.5)
                pn = 1.2 * len < lgb ? detail::Blend(g, b, static_cast<float>(len / lgb)) : g;
        }
        if (detail::Cosine(pp, a, a, b) > 0.99 && detail::Dist(b, pn) >= 1e-6 && detail::Cosine(b, pn, a, b) > 0.99) {
            o.push_back(b);
            oi.push_back(indices[k + 1]);
            continue;
        }
        const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y,
                     dz = static_cast<double>(b.z) - a.z;
        const double m0[3] = {st(0.4 * (static_cast<double>(b.x) - pp.x)), st(0.4 * (static_cast<double>(b.y) - pp.y)),
                              st(0.4 * (static_cast<double>(b.z) - pp.z))};
        const double m1[3] = {st(0.4 * (static_cast<double>(pn.x) - a.x)), st(0.4 * (static_cast<double>(pn.y) - a.y)),
                              st(0.4 * (static_cast<double>(pn.z) - a.z))};
        const double d[3] = {dx, dy, dz};
        double c3[3], c2[3];
        for (int j = 0; j < 3; ++j) {
            c3[j] = st(-2.0 * d[j]) + m0[j] + m1[j];
            c2[j] = st(3.0 * d[j]) - st(2.0 * m0[j]) - m1[j];
        }
        for (int i = 1; i <= steps - 1; ++i) {
            const double u = static_cast<double>(i) / (steps - 1);
            const double base[3] = {static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(a.z)};
            double v[3];
            for (int j = 0; j < 3; ++j)
                v[j] = base[j] + st(c3[j] * u * u * u) + st(c2[j] * u * u) + st(m0[j] * u);
            P q = a;
            q.x = static_cast<T>(v[0]);
            q.y = static_cast<T>(v[1]);
            q.z = static_cast<T>(v[2]);
            o.push_back(q);
            oi.push_back(indices[k + 1]);
        }
    }
    points.swap(o);
    indices.swap(oi);
}

}  // namespace collision_oracle
