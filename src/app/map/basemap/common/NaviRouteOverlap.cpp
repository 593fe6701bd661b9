#include "app/map/basemap/common/NaviRouteOverlap.h"

#include <polyclipping/clipper.hpp>

#include <cmath>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/navi/CollisionControlImpl.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

namespace {

// Samples past this many in one segment are dropped.
constexpr int kMaxSamplesPerSegment = 1000;

}  // namespace

NaviRouteOverlap::~NaviRouteOverlap() { Release(); }

void NaviRouteOverlap::ReleaseLocked() {
    for (int i = 0; i < m_routes.GetSize(); ++i)
        if (m_routes[i]) VDelete(m_routes[i]);
    m_routes.RemoveAll();
    m_ids.RemoveAll();
}

void NaviRouteOverlap::Release() {
    CVMutexLock l(m_routeLock);
    ReleaseLocked();
}

void NaviRouteOverlap::SetNaviRoutes(const Routes& routes, const Ids& ids, float width) {
    Routes old;
    if (!std::isfinite(width) || width < 0.0f || width > kMaxWidth) {
        // Refused: the routes kept stay; the given arrays are still ours to free.
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "navigation routes with width %g refused",
                              static_cast<double>(width));
        old.Copy(routes);
    } else {
        CVMutexLock l(m_routeLock);
        old.Copy(m_routes);
        m_routes.RemoveAll();
        m_ids.RemoveAll();
        m_routes.Copy(routes);
        m_ids.Copy(ids);
        m_dirty = 1;
        m_width = width;
    }
    // The old arrays are freed outside the lock.
    for (int i = 0; i < old.GetSize(); ++i)
        if (old[i]) VDelete(old[i]);
}

void NaviRouteOverlap::Sample(const _VPointF2* p, int count, float step, CVArray<_VPointF2>& out) {
    if (count <= 0) return;
    if (count == 1) {
        out.Add(p[0]);
        return;
    }
    float acc = 0.0f, offset = 0.0f;
    for (int i = 0; i + 1 < count; ++i) {
        const float dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y;
        const float sq = dx * dx + dy * dy;
        const float len = static_cast<float>(std::sqrt(static_cast<double>(sq)));
        acc += len;
        if (acc > step && len > 0.01f) {
            int n = 0;
            do {
                out.Add(_VPointF2{p[i].x + dx * offset / len, p[i].y + dy * offset / len});
                acc -= step;
                offset += step;
            } while (acc > step && ++n < kMaxSamplesPerSegment);
        }
        offset = std::fabs(step - acc);
    }
    out.Add(p[count - 1]);
}

void NaviRouteOverlap::BuildGrid(const CMapStatus& status, std::shared_ptr<_tavmo_vi::RenderCamera> camera,
                                 CLableMasker* masker) {
    using _tavmo_framework::CollisionControl;
    int dirty;
    {
        CVMutexLock l(m_routeLock);
        dirty = m_dirty;
    }
    if (&status == &m_lastStatus && !dirty) return;
    if (!dirty && m_hasLastStatus &&
        CollisionControl::Impl::RouteShapeCache::SameScreenStatus(status, m_lastStatus))
        return;
    m_cells.RemoveAll();

    ClipperLib::Paths paths;
    float width = 0.0f;
    {
        CVMutexLock l(m_routeLock);
        if (m_routes.GetSize() == 0) return;
        for (int r = 0; r < m_routes.GetSize(); ++r) {
            const Route* route = m_routes[r];
            if (!route || route->GetSize() == 0) continue;
            const int n = route->GetSize();
            // Chunks share their joint point so no segment is lost.
            for (int start = 0; start + 1 < n || (start == 0 && n == 1); start += kChunk - 1) {
                const int end = std::min(n, start + kChunk);
                ClipperLib::Path path;
                path.reserve(static_cast<size_t>(end - start));
                for (int i = start; i < end; ++i)
                    path.emplace_back(static_cast<ClipperLib::cInt>((*route)[i].x),
                                      static_cast<ClipperLib::cInt>((*route)[i].y));
                paths.push_back(std::move(path));
                if (end == n) break;
            }
        }
        m_gridIds.Copy(m_ids);
        m_dirty = 0;
        width = m_width;
    }

    if (!paths.empty() && camera) {
        ++m_clipRuns;
        m_clipPaths = static_cast<int>(paths.size());
        ClipperLib::Paths region(1);
        for (int i = 0; i < 4; ++i) region[0].emplace_back(status.geoBound[i].x, status.geoBound[i].y);
        const float step = std::max(32.0f, std::fabs(width));
        const float half = width / 2.0f;
        const int shift = static_cast<int>((masker ? masker->m_nOffset : 0u) / 2u);
        const float cx = static_cast<float>(status.centerX), cy = static_cast<float>(status.centerY);
        CVArray<_VPointF2> screen, samples;
        for (const ClipperLib::Path& path : paths) {
            ClipperLib::Clipper clipper;
            clipper.AddPath(path, ClipperLib::ptSubject, false);
            clipper.AddPaths(region, ClipperLib::ptClip, true);
            ClipperLib::PolyTree tree;
            clipper.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
            ClipperLib::Paths lines;
            ClipperLib::PolyTreeToPaths(tree, lines);
            for (const ClipperLib::Path& line : lines) {
                screen.RemoveAll();
                for (const ClipperLib::IntPoint& pt : line) {
                    float sx = 0.0f, sy = 0.0f;
                    // A point that does not project is left out.
                    if (!camera->world2Screen(static_cast<float>(pt.X) - cx, static_cast<float>(pt.Y) - cy, 0.0f,
                                              sx, sy))
                        continue;
                    screen.Add(_VPointF2{sx, sy});
                }
                samples.RemoveAll();
                Sample(screen.GetData(), screen.GetSize(), step, samples);
                for (int i = 0; i < samples.GetSize(); ++i) {
                    const _VPointF2& s = samples[i];
                    // A point projected beyond whole pixels is left out.
                    if (!(std::fabs(s.x) < kMaxScreenCoordinate && std::fabs(s.y) < kMaxScreenCoordinate)) continue;
                    CVRect cell(static_cast<int>(std::floor(s.x - half)), static_cast<int>(std::floor(s.y - half)),
                                static_cast<int>(std::ceil(s.x + half)), static_cast<int>(std::ceil(s.y + half)));
                    cell.OffsetRect(shift, shift);
                    m_cells.Add(cell);
                }
            }
        }
    }
    m_lastStatus = status;
    m_hasLastStatus = true;
}

int NaviRouteOverlap::IsOverlappedRoute(unsigned int id, const CVRect* rects, int count) const {
    if (m_cells.GetSize() == 0) return 0;
    for (int i = 0; i < m_gridIds.GetSize(); ++i)
        if (m_gridIds[i] == id) return 0;
    for (int c = 0; c < m_cells.GetSize(); ++c)
        for (int i = 0; i < count; ++i)
            if (CVRect::IsIntersect(&m_cells[c], &rects[i])) return 1;
    return 0;
}
