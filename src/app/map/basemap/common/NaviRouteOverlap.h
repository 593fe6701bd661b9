// Screen cells along the visible part of the navigation routes, so that a
// label can be kept off them with plain rectangle tests.
// Threads: SetNaviRoutes from any thread; BuildGrid and IsOverlappedRoute on
// the layout thread. The route lock guards routes, ids, width and dirty;
// cells, grid ids and the last status belong to the layout thread.
#pragma once

#include <memory>

#include "app/map/basemap/vmap/MapStatus.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_vi {
class RenderCamera;
}

class CLableMasker;

class NaviRouteOverlap {
public:
    using Route = CVArray<_VPointF3>;
    using Routes = CVArray<Route*>;
    using Ids = CVArray<unsigned int>;

    // Routes longer than this are clipped in chunks.
    static constexpr int kChunk = 10000;

    NaviRouteOverlap() { m_routeLock.Create(nullptr); }
    ~NaviRouteOverlap();
    NaviRouteOverlap(const NaviRouteOverlap&) = delete;
    NaviRouteOverlap& operator=(const NaviRouteOverlap&) = delete;

    // Widths of routes in pixels above this are refused.
    static constexpr float kMaxWidth = 4096.0f;
    // Sample points farther out on the screen (either way) make no cell.
    static constexpr float kMaxScreenCoordinate = 1e8f;

    // Takes ownership of the arrays routes points to (each a VNew block of one).
    // A width that is not a number, infinite, negative or above kMaxWidth is
    // refused: the routes set before stay, the given arrays are freed.
    void SetNaviRoutes(const Routes& routes, const Ids& ids, float width);
    void Release();
    void BuildGrid(const CMapStatus& status, std::shared_ptr<_tavmo_vi::RenderCamera> camera, CLableMasker* masker);
    int IsOverlappedRoute(unsigned int id, const CVArray<CVRect>& rects) const {
        return IsOverlappedRoute(id, rects.GetData(), rects.GetSize());
    }
    int IsOverlappedRoute(unsigned int id, const CVRect* rects, int count) const;

    const CVArray<CVRect>& Cells() const { return m_cells; }
    // Rebuilds that reached the clipping step.
    int ClipRuns() const { return m_clipRuns; }
    // Clipping paths of the last rebuild.
    int ClipPaths() const { return m_clipPaths; }

    // Sample points of a screen polyline every step pixels.
    static void Sample(const _VPointF2* points, int count, float step, CVArray<_VPointF2>& out);

private:
    void ReleaseLocked();

    Routes m_routes;
    Ids m_ids;
    Ids m_gridIds;
    float m_width = 0.0f;
    int m_dirty = 0;
    CMapStatus m_lastStatus;
    bool m_hasLastStatus = false;
    CVArray<CVRect> m_cells;
    int m_clipRuns = 0;
    int m_clipPaths = 0;
    // Leaf lock: nothing else is taken under it.
    CVMutex m_routeLock;
};
