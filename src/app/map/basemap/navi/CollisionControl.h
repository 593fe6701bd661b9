// CollisionControl: the screen-space reservation service of one map view for
// the labels and icons of the navigation layers. Layers reserve rectangles
// (masks) under their owner id and a priority, test rectangles against the
// masks, the display bound, the host's UI views and typed map elements, and
// against the planned routes, the guide arrow and the car on screen.
//
// Masks sit in a grid of 64-px cells; route screen segments likewise, per map
// status. Answers equal those of an ordered scan over all masks or segments.
//
// Units: screen rectangles in integer pixels; route shapes in hundredths of a
// world unit; guide arrow and car position in whole world units; car size in
// density-independent pixels.
// Threads: the masks, the show rectangle and the released owner belong to
// one thread at a time (the layers' mask thread); RequestRelease, the UI
// views, map elements, car, guide arrow, routes and every shape test may be
// used from any thread.
// Owner ids are ordered: Release(owner) drops the masks of that owner and of
// every larger owner, whose layers then see NeedUpdate answer 1.
#pragma once

#include <memory>
#include <vector>

#include "app/map/basemap/navi/NaviShapes.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_vi {
class RenderEngine;
}

namespace _tavmo_framework {

// Kinds of typed map elements; cameras are registered under 1.
enum MapEleObjectType : int {
    MAP_ELE_NONE = 0,
    MAP_ELE_CAMERA = 1,
};

// Kinds of UI views laid over the map; no test looks at it.
enum UIViewType : int {
    UI_VIEW_NONE = 0,
};

struct MapElementID {
    MapEleObjectType type = MAP_ELE_NONE;
    std::vector<unsigned long long, VSTLAllocator<unsigned long long>> ids;  // no duplicates, insertion order
};

class CollisionControl {
public:
    class Impl;

    CollisionControl();
    ~CollisionControl();
    CollisionControl(const CollisionControl&) = delete;
    CollisionControl& operator=(const CollisionControl&) = delete;

    // Masks. Smaller priorities are stronger; a mask blocks a test of the
    // same priority, and of a weaker one unless sameOnly is set.
    int CheckMask(CMapStatus& status, CVRect rect, int owner, int priority, int sameOnly);
    int CheckMask(CMapStatus& status, const _VPointF2* points, int count, int owner, int priority, int sameOnly);
    // Appends a mask without a test; its new id.
    int ForceMask(CVRect rect, int owner, int priority);
    int ForceMask(const _VPointF2* points, int count, int owner, int priority);
    // A run of rectangles at once, as one call per rectangle in order would:
    // CheckMasks answers 1 when each is free; ForceMasks appends each, the id
    // of the last (0 for none).
    int CheckMasks(CMapStatus& status, const CVRect* rects, int count, int owner, int priority, int sameOnly);
    int ForceMasks(const CVRect* rects, int count, int owner, int priority);
    // Tests and reserves; the new id, or 0 when refused or off screen.
    int Mask(CMapStatus& status, CVRect rect, int owner, int priority, int sameOnly);
    int Mask(CMapStatus& status, const _VPointF2* points, int count, int owner, int priority, int sameOnly);
    void Remove(int maskId);
    void Clear(int owner);
    void Release(int owner);
    // Release(owner) from a thread other than the masks' one: applied
    // before the next mask operation (the smallest owner asked wins).
    void RequestRelease(int owner);
    int NeedUpdate(int owner);
    VVector<CVRect> GetMaskRects(int owner);
    VVector<CVRect> GetCollisionRects();

    void SetShowRect(const CVRect& rect);
    CVRect GetShowRect();
    int AllInDisplayBound(const CVRect& rect, const CMapStatus& status);
    int AllInDisplayBound(const _VPointF2* points, unsigned int count, const CMapStatus& status);

    void SetUIViewBounds(const VVector<UIViewType>& types, const VVector<CVRect>& rects);
    VVector<CVRect> GetUIViewBounds();
    int IntersectingWithUIViews(const CVRect& rect);
    int IntersectingWithUIViews(const _VPointF2* points, int count);

    void SetMapElement(MapEleObjectType type, const unsigned long long& id);
    void ClearMapElement(MapEleObjectType type, const unsigned long long& id);
    int IntersectingWithMapElement(MapEleObjectType type, const unsigned long long& id);

    void SetCar(_VPoint position, _VSize size);
    void SetGuideArrowShape(const VVector<_VPoint3>& shape);
    void SetMRouteShape(std::shared_ptr<const RouteShapes> routes);
    // False while no route has a point: every route test then answers 0.
    bool HasRoutes() const;

    // Shape tests: 1 when the rectangle touches, 0 when free or without engine.
    int IntersectingWithRoute(CMapStatus& status, const CVRect& rect, std::shared_ptr<_tavmo_vi::RenderEngine> engine);
    int IntersectingWithRoute(CMapStatus& status, const _VPointF2* points, int count,
                              std::shared_ptr<_tavmo_vi::RenderEngine> engine);
    // Some kinds of labels may lie on a route, by the status's navigation mode.
    int IntersectingWithRoute(CMapStatus& status, const CVRect& rect, int code,
                              std::shared_ptr<_tavmo_vi::RenderEngine> engine);
    // One route, or all for routeIndex -1.
    int IntersectingWithSingleRoute(CMapStatus& status, const CVRect& rect,
                                    std::shared_ptr<_tavmo_vi::RenderEngine> engine, int routeIndex);
    int IntersectingWithSingleRoute(CMapStatus& status, const _VPointF2* points, int count,
                                    std::shared_ptr<_tavmo_vi::RenderEngine> engine, int routeIndex);
    // 1 when any of the rectangles touches the route (one screen level for all).
    int AnyIntersectingWithSingleRoute(CMapStatus& status, const CVRect* rects, int count,
                                       const std::shared_ptr<_tavmo_vi::RenderEngine>& engine, int routeIndex);
    int IntersectingWithGuideArrow(CMapStatus& status, CVRect rect, std::shared_ptr<_tavmo_vi::RenderEngine> engine);
    int IntersectingWithGuideArrow(CMapStatus& status, const _VPointF2* points, int count,
                                   std::shared_ptr<_tavmo_vi::RenderEngine> engine);
    int IntersectingWithCar(CMapStatus& status, CVRect rect, std::shared_ptr<_tavmo_vi::RenderEngine> engine);
    int IntersectingWithCar(CMapStatus& status, const _VPointF2* points, int count,
                            std::shared_ptr<_tavmo_vi::RenderEngine> engine);

    // A permutation of 0 .. count-1, the candidates covering the least of the
    // routes on screen first (stable); empty for no rectangles.
    VVector<int> ArrangeCheckMaskOrder(CMapStatus& status, const CVRect* rects, int count,
                                       std::shared_ptr<_tavmo_vi::RenderEngine> engine, int routeIndex);
    VVector<int> ArrangeCheckMaskOrder(CMapStatus& status, const CVRect* rects, int count,
                                       std::shared_ptr<_tavmo_vi::RenderEngine> engine);

    // Null only when the implementation could not be allocated.
    Impl* GetImpl() const { return m_pImpl; }

private:
    Impl* m_pImpl = nullptr;
};

// The bounding rectangle of points (coordinates truncated toward zero).
CVRect PolygonBound(const _VPointF2* points, unsigned int count);

}  // namespace _tavmo_framework
