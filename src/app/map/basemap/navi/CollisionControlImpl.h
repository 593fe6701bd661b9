// (internal) The implementation behind CollisionControl: masks, display
// bound, UI views, map elements, car and guide arrow, and the route shape
// cache with its three levels (smoothed per zoom key, cut to a view region,
// projected per map status).
//
// Lock order: m_lock and the cache's m_lock are never held together, and no
// call out is made under either.
#pragma once

#include <atomic>
#include <memory>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/ScreenCellGrid.h"
#include "vi/vos/VLock.h"

namespace _tavmo_framework {

class CollisionControl::Impl {
public:
    class RouteShapeCache;

    Impl();
    ~Impl();

    static int GenerateID();

    int CheckMask(const CVRect& rect, int priority, int sameOnly);
    int ForceMask(const CVRect& rect, int owner, int priority);
    int CheckMasks(const CVRect* rects, int count, int priority, int sameOnly);
    int ForceMasks(const CVRect* rects, int count, int owner, int priority);
    int Mask(const CMapStatus& status, const CVRect& rect, int owner, int priority, int sameOnly);
    void Remove(int id);
    void Clear(int owner);
    void Release(int owner);
    void RequestRelease(int owner);
    int NeedUpdate(int owner);
    VVector<CVRect> GetMaskRects(int owner);
    VVector<CVRect> GetCollisionRects();

    void SetShowRect(const CVRect& rect);
    CVRect GetShowRect();
    int AllInDisplayBound(const CVRect& rect, const CMapStatus& status);

    void SetUIViewBounds(const VVector<UIViewType>& types, const VVector<CVRect>& rects);
    VVector<CVRect> GetUIViewBounds();
    int IntersectingWithUIViews(const CVRect& rect);

    void SetMapElement(MapEleObjectType type, unsigned long long id);
    void ClearMapElement(MapEleObjectType type, unsigned long long id);
    int IntersectingWithMapElement(MapEleObjectType type, unsigned long long id);

    void SetCar(_VPoint position, _VSize size);
    void SetGuideArrowShape(const VVector<_VPoint3>& shape);
    void SetMRouteShape(std::shared_ptr<const RouteShapes> routes);

    int IntersectingWithRoute(CMapStatus& status, const CVRect& rect,
                              const std::shared_ptr<_tavmo_vi::RenderEngine>& engine, int routeIndex);
    int IntersectingWithRoute(CMapStatus& status, const CVRect* rects, int count,
                              const std::shared_ptr<_tavmo_vi::RenderEngine>& engine, int routeIndex);
    int IntersectingWithRoute(CMapStatus& status, const CVRect& rect, int code,
                              const std::shared_ptr<_tavmo_vi::RenderEngine>& engine);
    int IntersectingWithGuideArrowApprox(CMapStatus& status, const CVRect& rect,
                                         const std::shared_ptr<_tavmo_vi::RenderEngine>& engine);
    int IntersectingWithGuideArrow(CMapStatus& status, const CVRect& rect,
                                   const std::shared_ptr<_tavmo_vi::RenderEngine>& engine);
    int IntersectingWithCar(CMapStatus& status, const CVRect& rect,
                            const std::shared_ptr<_tavmo_vi::RenderEngine>& engine);
    VVector<int> ArrangeCheckMaskOrder(CMapStatus& status, const CVRect* rects, int count,
                                       const std::shared_ptr<_tavmo_vi::RenderEngine>& engine, int routeIndex);

    // Pixels of the segment p-q inside the rectangle.
    static int CalcInBoundLength(const CVRect& rect, _VPoint p, _VPoint q);

    RouteShapeCache* GetRouteShapeCache() const { return m_pRouteShapeCache; }

private:
    static std::atomic<int> ID;

    // Applies a release asked for from another thread.
    void TakeRequestedRelease() {
        if (m_requestedRelease.load(std::memory_order_acquire) == kNoRelease) return;
        const int owner = m_requestedRelease.exchange(kNoRelease, std::memory_order_acq_rel);
        if (owner != kNoRelease) ReleaseNow(owner);
    }
    void ReleaseNow(int owner);

    static constexpr int kNoRelease = 0x7FFFFFFF;

    // The masks, the show rectangle and the released owner: one thread at a
    // time (the layers' mask thread). Other threads ask for a release through
    // m_requestedRelease, the smallest owner asked for.
    MaskTable m_masks;
    CVRect m_showRect;
    int m_releasedOwner = 0;
    std::atomic<int> m_requestedRelease{kNoRelease};

    // Guards the guide arrow, the car and the UI view and map element pointers.
    CVMutex m_lock;
    VVector<_VPoint3> m_guideArrow;
    _VPoint m_carPos{0, 0};
    _VSize m_carSize{0, 0};
    std::shared_ptr<const VVector<std::pair<UIViewType, CVRect>>> m_uiViews;
    // Replaced whole on every change, so readers keep a snapshot.
    std::shared_ptr<const VVector<MapElementID>> m_mapElements;

    RouteShapeCache* m_pRouteShapeCache = nullptr;
};

// The screen level of the cache: projected routes, per-segment boxes, which
// points projected, and the segment grid. Immutable once stored.
struct ScreenLevel {
    ScreenShapes shapes;
    RectShapes bounds;
    ProjectedFlags projected;
    SegmentGrid grid;
};

class CollisionControl::Impl::RouteShapeCache {
public:
    RouteShapeCache();

    void SetMRouteShape(std::shared_ptr<const RouteShapes> routes);
    std::shared_ptr<const RouteShapes> GetMSmoothedShapes(CMapStatus& status);
    std::shared_ptr<const RouteShapes> GetMApproximateShapes(CMapStatus& status);
    std::shared_ptr<const ScreenShapes> GetMScreenShapes(CMapStatus& status,
                                                         const std::shared_ptr<_tavmo_vi::RenderEngine>& engine);
    std::shared_ptr<const RectShapes> GetMScreenAdjacentBounds(
        CMapStatus& status, const std::shared_ptr<_tavmo_vi::RenderEngine>& engine);
    // The whole screen level (null without an engine).
    std::shared_ptr<const ScreenLevel> GetScreenLevel(CMapStatus& status,
                                                      const std::shared_ptr<_tavmo_vi::RenderEngine>& engine);

    // Whether the routes set last hold no point at all (nothing can meet
    // them). Any thread.
    bool Empty() const { return m_empty.load(std::memory_order_acquire); }

    // Counts of level builds, for tests.
    int SmoothedBuilds() const { return m_smoothedBuilds.load(); }
    int ApproximateBuilds() const { return m_approximateBuilds.load(); }
    int ScreenBuilds() const { return m_screenBuilds.load(); }

    // 1 when the two statuses project alike.
    static bool SameScreenStatus(const CMapStatus& a, const CMapStatus& b);
    // Zoom key of a level: rounded half away from zero, clamped to 4..20.
    static int ZoomKey(float level);

private:
    // Guards every field below.
    CVMutex m_lock;
    std::shared_ptr<const RouteShapes> m_routes;
    // Counts route changes: a level built outside the lock is kept only
    // when the routes it was built from are still the ones set.
    unsigned long long m_generation = 0;
    int m_smoothKey = 0;
    std::shared_ptr<const RouteShapes> m_smoothed;
    std::shared_ptr<const RectShapes> m_pointBoxes;
    CVRect m_viewRegion;
    std::shared_ptr<const RouteShapes> m_approximate;
    bool m_hasScreenStatus = false;
    CMapStatus m_screenStatus;
    std::shared_ptr<const ScreenLevel> m_screen;
    std::atomic<int> m_smoothedBuilds{0};
    std::atomic<int> m_approximateBuilds{0};
    std::atomic<int> m_screenBuilds{0};
    std::atomic<bool> m_empty{true};  // written under m_lock
};

// Whether two rectangles share any point, edges included (boxes of
// horizontal or vertical segments have no area but still meet).
bool BoxesMeet(const CVRect& a, const CVRect& b);

}  // namespace _tavmo_framework
