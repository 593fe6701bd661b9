// The route shape cache and the shape tests (routes, guide arrow, car).
#include <algorithm>
#include <climits>
#include <cmath>

#include "app/map/basemap/navi/CollisionControlImpl.h"
#include "app/map/basemap/navi/SpatialUtils.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/vsi/VMonitor.h"

using _tavmo_vi::RenderEngine;

namespace _tavmo_framework {

namespace {

template <class T, class... A>
std::shared_ptr<T> MakeShared(A&&... args) {
    return std::allocate_shared<T>(VSTLAllocator<T>(), std::forward<A>(args)...);
}

int TruncToInt(double v) {
    if (!(v > static_cast<double>(INT_MIN))) return INT_MIN;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(v);
}

template <class Points>
RectRoute AdjacentBoxes(const Points& pts) {
    RectRoute boxes;
    boxes.reserve(pts.size());
    for (size_t j = 0; j < pts.size(); ++j) {
        const auto& p = pts[j];
        const auto& q = j == 0 ? pts[0] : pts[j - 1];
        boxes.push_back(CVRect(std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)));
    }
    return boxes;
}

bool Near(double a, double b, double eps) { return std::fabs(a - b) <= eps; }

float DpiOf(const std::shared_ptr<RenderEngine>& engine) {
    std::shared_ptr<_tavmo_vi::RenderCamera> cam = engine ? engine->m_camera : nullptr;
    return cam ? cam->getDpiScale() : 1.0f;
}

bool ExemptOnRoute(int mode, int code) {
    if (mode == 1) {
        switch (code) {
            case 220: case 894: case 896: case 71200: case 71201: case 71202: case 71463: case -1:
                return true;
            default:
                break;
        }
        const int base = code & ~256;
        return base >= 71204 && base <= 71204 + 2;
    }
    if (mode == 2 || mode == 5) {
        switch (code) {
            case 220: case 538: case 539: case 894: case 896: case 60030: case -1:
                return true;
            default:
                return false;
        }
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- cache

CollisionControl::Impl::RouteShapeCache::RouteShapeCache() {
    m_lock.Create("CollisionControl::Impl::RouteShapeCache", 0);
}

int CollisionControl::Impl::RouteShapeCache::ZoomKey(float level) {
    const double r = level >= 0 ? std::floor(level + 0.5) : std::ceil(level - 0.5);
    return static_cast<int>(std::min(20.0, std::max(4.0, r)));
}

bool CollisionControl::Impl::RouteShapeCache::SameScreenStatus(const CMapStatus& a, const CMapStatus& b) {
    if (!Near(a.centerX, b.centerX, 1e-7) || !Near(a.centerY, b.centerY, 1e-7)) return false;
    if (!Near(a.level, b.level, 1e-6) || !Near(a.rotation, b.rotation, 1e-6) ||
        !Near(a.overlooking, b.overlooking, 1e-6))
        return false;
    if (a.screenRect != b.screenRect) return false;
    for (int i = 0; i < 4; ++i)
        if (a.geoBound[i] != b.geoBound[i]) return false;
    if (!Near(a.xOffset, b.xOffset, 1e-7) || !Near(a.yOffset, b.yOffset, 1e-7)) return false;
    if (a.bfpp != b.bfpp || a.siAngle != b.siAngle || a.isBirdEye != b.isBirdEye || a.ssExt != b.ssExt) return false;
    if (!Near(a.roadOffsetX, b.roadOffsetX, 1e-7) || !Near(a.roadOffsetY, b.roadOffsetY, 1e-7)) return false;
    // These shape the camera too.
    if (!Near(a.screenOffsetX, b.screenOffsetX, 1e-7) || !Near(a.screenOffsetY, b.screenOffsetY, 1e-7)) return false;
    return a.GetPanoId().Compare(b.GetPanoId()) == 0;
}

void CollisionControl::Impl::RouteShapeCache::SetMRouteShape(std::shared_ptr<const RouteShapes> routes) {
    std::shared_ptr<const RouteShapes> oldRoutes, oldSmoothed, oldApprox;
    std::shared_ptr<const RectShapes> oldBoxes;
    std::shared_ptr<const ScreenLevel> oldScreen;
    const bool empty = !routes || std::all_of(routes->begin(), routes->end(),
                                              [](const RouteShape& r) { return r.empty(); });
    CVMutexLock l(m_lock);
    oldRoutes = std::move(m_routes);
    m_routes = std::move(routes);
    ++m_generation;
    m_empty.store(empty, std::memory_order_release);
    m_smoothKey = 0;
    oldSmoothed = std::move(m_smoothed);
    oldBoxes = std::move(m_pointBoxes);
    oldApprox = std::move(m_approximate);
    oldScreen = std::move(m_screen);
    m_viewRegion = CVRect();
    m_hasScreenStatus = false;
    m_smoothed = nullptr;
    m_pointBoxes = nullptr;
    m_approximate = nullptr;
    m_screen = nullptr;
}

std::shared_ptr<const RouteShapes> CollisionControl::Impl::RouteShapeCache::GetMSmoothedShapes(CMapStatus& status) {
    const int key = ZoomKey(status.level);
    std::shared_ptr<const RouteShapes> routes;
    unsigned long long generation = 0;
    {
        CVMutexLock l(m_lock);
        if (key == m_smoothKey && m_smoothed) return m_smoothed;
        routes = m_routes;
        generation = m_generation;
    }
    m_smoothedBuilds.fetch_add(1);
    const float tol = static_cast<float>(4.0 * std::pow(2.0, 18 - key));
    const float r = static_cast<float>(1600.0 * std::pow(2.0, 18 - key));
    auto smoothed = MakeShared<RouteShapes>();
    auto boxes = MakeShared<RectShapes>();
    if (routes) {
        smoothed->reserve(routes->size());
        boxes->reserve(routes->size());
        for (const RouteShape& route : *routes) {
            RouteShape pts;
            if (!route.empty()) {
                VVector<int> keep;
                SpatialUtils::SmoothDP::RecursSmooth(keep, 0, static_cast<int>(route.size()), route, tol);
                keep.push_back(static_cast<int>(route.size()) - 1);
                pts.reserve(keep.size());
                for (int i : keep) pts.push_back(route[i]);
                SpatialUtils::SmoothBezier(pts, keep, r);
                SpatialUtils::SmoothCardinal(pts, keep, r);
            }
            boxes->push_back(AdjacentBoxes(pts));
            smoothed->push_back(std::move(pts));
        }
    }
    std::shared_ptr<const RouteShapes> oldApprox;
    std::shared_ptr<const ScreenLevel> oldScreen;
    CVMutexLock l(m_lock);
    if (generation != m_generation) return smoothed;  // the routes changed meanwhile
    m_smoothKey = key;
    m_smoothed = smoothed;
    m_pointBoxes = boxes;
    m_viewRegion = CVRect();
    oldApprox = std::move(m_approximate);
    oldScreen = std::move(m_screen);
    m_approximate = nullptr;
    m_screen = nullptr;
    m_hasScreenStatus = false;
    return smoothed;
}

std::shared_ptr<const RouteShapes> CollisionControl::Impl::RouteShapeCache::GetMApproximateShapes(
    CMapStatus& status) {
    GetMSmoothedShapes(status);
    long long minX = LLONG_MAX, minY = LLONG_MAX, maxX = LLONG_MIN, maxY = LLONG_MIN;
    for (const CVPoint& p : status.geoBound) {
        minX = std::min(minX, p.x * 100LL);
        minY = std::min(minY, p.y * 100LL);
        maxX = std::max(maxX, p.x * 100LL);
        maxY = std::max(maxY, p.y * 100LL);
    }
    auto clampInt = [](long long v) { return static_cast<int>(std::min<long long>(INT_MAX, std::max<long long>(INT_MIN, v))); };
    const CVRect view(clampInt(minX), clampInt(minY), clampInt(maxX), clampInt(maxY));
    std::shared_ptr<const RouteShapes> smoothed;
    std::shared_ptr<const RectShapes> boxes;
    unsigned long long generation = 0;
    {
        CVMutexLock l(m_lock);
        if (m_approximate && m_viewRegion.PtInRect(view.left, view.top) && m_viewRegion.PtInRect(view.right, view.bottom))
            return m_approximate;
        smoothed = m_smoothed;
        boxes = m_pointBoxes;
        generation = m_generation;
    }
    // Without a smoothed level the routes changed since it was made: what
    // is built now is handed out, not kept.
    const bool keep = smoothed != nullptr;
    m_approximateBuilds.fetch_add(1);
    const long long gx = static_cast<long long>(0.1 * (maxX - minX)), gy = static_cast<long long>(0.1 * (maxY - minY));
    const CVRect region(clampInt(minX - gx), clampInt(minY - gy), clampInt(maxX + gx), clampInt(maxY + gy));
    auto approx = MakeShared<RouteShapes>();
    if (smoothed && boxes && smoothed->size() == boxes->size()) {
        approx->resize(smoothed->size());
        for (size_t m = 0; m < smoothed->size(); ++m) {
            const RouteShape& pts = (*smoothed)[m];
            const RectRoute& b = (*boxes)[m];
            const size_t n = pts.size();
            if (n == 0 || n != b.size()) continue;
            size_t f = 0;
            while (f + 1 < n && !BoxesMeet(b[f + 1], region)) ++f;
            size_t last = n - 1;
            while (last > f && !BoxesMeet(b[last], region)) --last;
            if (f == last) continue;
            (*approx)[m].assign(pts.begin() + static_cast<long>(f), pts.begin() + static_cast<long>(last) + 1);
        }
    }
    std::shared_ptr<const ScreenLevel> oldScreen;
    CVMutexLock l(m_lock);
    if (!keep || generation != m_generation) return approx;
    m_viewRegion = region;
    m_approximate = approx;
    oldScreen = std::move(m_screen);
    m_screen = nullptr;
    m_hasScreenStatus = false;
    return approx;
}

std::shared_ptr<const ScreenLevel> CollisionControl::Impl::RouteShapeCache::GetScreenLevel(
    CMapStatus& status, const std::shared_ptr<RenderEngine>& engine) {
    std::shared_ptr<const RouteShapes> approx = GetMApproximateShapes(status);
    unsigned long long generation = 0;
    // An approximate level no longer kept may be of routes set before.
    bool keep = false;
    {
        CVMutexLock l(m_lock);
        if (m_screen && m_hasScreenStatus && SameScreenStatus(status, m_screenStatus)) return m_screen;
        keep = m_approximate != nullptr;
        approx = keep ? m_approximate : approx;
        generation = m_generation;
    }
    m_screenBuilds.fetch_add(1);
    auto level = MakeShared<ScreenLevel>();
    CoordinateTranslator translator(status, engine);
    level->shapes.resize(approx ? approx->size() : 0);
    level->projected.resize(level->shapes.size());
    level->bounds.resize(level->shapes.size());
    for (size_t m = 0; m < level->shapes.size(); ++m) {
        const RouteShape& pts = (*approx)[m];
        ScreenRoute& out = level->shapes[m];
        VVector<char>& ok = level->projected[m];
        out.reserve(pts.size());
        ok.reserve(pts.size());
        for (const _VPoint3& p : pts) {
            _VPointF2 s{0.0f, 0.0f};
            // A point that does not project breaks its line.
            const int done = translator.WorldX100ToScreen(s, p);
            out.push_back(done ? _VPoint{TruncToInt(s.x), TruncToInt(s.y)} : _VPoint{0, 0});
            ok.push_back(done ? 1 : 0);
        }
        level->bounds[m] = AdjacentBoxes(out);
    }
    level->grid.Build(status.screenRect, level->shapes, level->projected);
    std::shared_ptr<const ScreenLevel> old;
    CVMutexLock l(m_lock);
    if (!keep || generation != m_generation) return level;
    m_screenStatus = status;
    m_hasScreenStatus = true;
    old = std::move(m_screen);
    m_screen = level;
    return level;
}

std::shared_ptr<const ScreenShapes> CollisionControl::Impl::RouteShapeCache::GetMScreenShapes(
    CMapStatus& status, const std::shared_ptr<RenderEngine>& engine) {
    std::shared_ptr<const ScreenLevel> level = GetScreenLevel(status, engine);
    return std::shared_ptr<const ScreenShapes>(level, &level->shapes);
}

std::shared_ptr<const RectShapes> CollisionControl::Impl::RouteShapeCache::GetMScreenAdjacentBounds(
    CMapStatus& status, const std::shared_ptr<RenderEngine>& engine) {
    std::shared_ptr<const ScreenLevel> level = GetScreenLevel(status, engine);
    return std::shared_ptr<const RectShapes>(level, &level->bounds);
}

// ---------------------------------------------------------------- tests

int CollisionControl::Impl::IntersectingWithRoute(CMapStatus& status, const CVRect& rect,
                                                  const std::shared_ptr<RenderEngine>& engine, int routeIndex) {
    return IntersectingWithRoute(status, &rect, 1, engine, routeIndex);
}

int CollisionControl::Impl::IntersectingWithRoute(CMapStatus& status, const CVRect* rects, int count,
                                                  const std::shared_ptr<RenderEngine>& engine, int routeIndex) {
    if (!engine || !m_pRouteShapeCache || m_pRouteShapeCache->Empty() || count <= 0) return 0;
    std::shared_ptr<const ScreenLevel> level = m_pRouteShapeCache->GetScreenLevel(status, engine);
    if (!level || level->shapes.empty() || level->shapes.size() != level->bounds.size()) return 0;
    for (int i = 0; i < count; ++i) {
        CVRect grown = rects[i];
        grown.NormalizeRect();
        grown.InflateRect(16, 16);
        const bool hit = level->grid.Any(grown, [&](const SegmentRef& s) {
            if (routeIndex != -1 && s.route != routeIndex) return false;
            const ScreenRoute& pts = level->shapes[s.route];
            return BoxesMeet(level->bounds[s.route][s.index], grown) &&
                   grown.LineInRect(pts[s.index - 1], pts[s.index]);
        });
        if (!hit) continue;
        const CVRect& screen = status.screenRect;
        if (grown.Height() > screen.Height() / 2 && grown.Width() > screen.Width() / 2) {
            _tavmo_vi::CVMonitor::AddLog(static_cast<_tavmo_vi::CVMonitor::EMONITORPRIORITY>(6), "LabelMask",
                                         "CollisionControl:rect TopLeft(%d, %d), bottomRight(%d,%d)", grown.left,
                                         grown.top, grown.right, grown.bottom);
        }
        return 1;
    }
    return 0;
}

int CollisionControl::Impl::IntersectingWithRoute(CMapStatus& status, const CVRect& rect, int code,
                                                  const std::shared_ptr<RenderEngine>& engine) {
    if (ExemptOnRoute(status.naviStatus.naviState(), code)) return 0;
    return IntersectingWithRoute(status, rect, engine, -1);
}

int CollisionControl::Impl::IntersectingWithGuideArrowApprox(CMapStatus& status, const CVRect& rect,
                                                             const std::shared_ptr<RenderEngine>& engine) {
    if (!engine) return 0;
    int minX, minY, maxX, maxY;
    {
        CVMutexLock l(m_lock);
        if (m_guideArrow.size() < 2) return 0;
        minX = maxX = m_guideArrow[0].x;
        minY = maxY = m_guideArrow[0].y;
        for (const _VPoint3& p : m_guideArrow) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
    const float w = 16.0f * DpiOf(engine);
    CoordinateTranslator translator(status, engine);
    const _VPointF3 corners[4] = {{static_cast<float>(minX), static_cast<float>(minY), 0.0f},
                                  {static_cast<float>(maxX), static_cast<float>(minY), 0.0f},
                                  {static_cast<float>(maxX), static_cast<float>(maxY), 0.0f},
                                  {static_cast<float>(minX), static_cast<float>(maxY), 0.0f}};
    // The box spans the corners that project; none: no collision.
    double l = 0, t = 0, r = 0, b = 0;
    bool any = false;
    for (const _VPointF3& c : corners) {
        _VPointF2 s{0.0f, 0.0f};
        if (!translator.WorldToScreen(s, c)) continue;
        if (!any) {
            l = r = s.x;
            t = b = s.y;
            any = true;
        }
        l = std::min<double>(l, s.x);
        r = std::max<double>(r, s.x);
        t = std::min<double>(t, s.y);
        b = std::max<double>(b, s.y);
    }
    if (!any) return 0;
    CVRect box(TruncToInt(l), TruncToInt(t), TruncToInt(r), TruncToInt(b));
    const int grow = static_cast<int>(4.0f * w);
    box.InflateRect(grow, grow);
    return CVRect::IsIntersect(&box, &rect) ? 1 : 0;
}

int CollisionControl::Impl::IntersectingWithGuideArrow(CMapStatus& status, const CVRect& rect,
                                                       const std::shared_ptr<RenderEngine>& engine) {
    if (!IntersectingWithGuideArrowApprox(status, rect, engine)) return 0;
    const float w = 16.0f * DpiOf(engine);
    CVRect grown = rect;
    grown.InflateRect(static_cast<int>(w), static_cast<int>(w));
    // Projected points; a run starts after a point that does not project.
    struct ScreenPt {
        _VPoint p;
        bool runStart;
    };
    VVector<ScreenPt> pts;
    {
        CoordinateTranslator translator(status, engine);
        CVMutexLock l(m_lock);
        if (m_guideArrow.size() < 2) return 0;
        bool broken = true;
        for (const _VPoint3& a : m_guideArrow) {
            _VPointF2 s{0.0f, 0.0f};
            const _VPointF3 in{static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z)};
            if (!translator.WorldToScreen(s, in)) {
                broken = true;
                continue;
            }
            const _VPoint p{TruncToInt(s.x), TruncToInt(s.y)};
            if (!broken && pts.back().p.x == p.x && pts.back().p.y == p.y) continue;
            pts.push_back(ScreenPt{p, broken});
            broken = false;
        }
    }
    if (pts.size() < 2) return 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const _VPoint prev = pts[i].runStart ? pts[i].p : pts[i - 1].p;
        if (i == 0 && grown.PtInRect(pts[0].p)) return 1;
        if (grown.LineInRect(prev, pts[i].p)) return 1;
    }
    // The head: a square of half-size 2w centred 2w beyond the last point.
    const ScreenPt& last = pts.back();
    if (last.runStart) return 0;
    const _VPoint a = pts[pts.size() - 2].p, b = last.p;
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    const float len = SpatialUtils::FastLength(dx, dy);
    const int tipX = TruncToInt(b.x + dx / len * 2.0 * w), tipY = TruncToInt(b.y + dy / len * 2.0 * w);
    CVRect head(tipX, tipY, tipX, tipY);
    const int half = static_cast<int>(2.0f * w);
    head.InflateRect(half, half);
    return CVRect::IsIntersect(&rect, &head) ? 1 : 0;
}

int CollisionControl::Impl::IntersectingWithCar(CMapStatus& status, const CVRect& rect,
                                                const std::shared_ptr<RenderEngine>& engine) {
    if (!engine) return 0;
    _VPoint pos;
    _VSize size;
    {
        CVMutexLock l(m_lock);
        pos = m_carPos;
        size = m_carSize;
    }
    CoordinateTranslator translator(status, engine);
    _VPointF2 s{0.0f, 0.0f};
    if (!translator.WorldToScreen(s, _VPointF3{static_cast<float>(pos.x), static_cast<float>(pos.y), 0.0f})) return 0;
    const float dpi = DpiOf(engine);
    const float hw = static_cast<float>(size.width / 2) * dpi, hh = static_cast<float>(size.height / 2) * dpi;
    const CVRect car(TruncToInt(s.x - hw), TruncToInt(s.y - hh), TruncToInt(s.x + hw), TruncToInt(s.y + hh));
    return CVRect::IsIntersect(&rect, &car) ? 1 : 0;
}

}  // namespace _tavmo_framework
