#include "app/map/basemap/navi/CollisionControl.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/map/basemap/navi/CollisionControlImpl.h"

namespace _tavmo_framework {

namespace {

int TruncToInt(float v) {
    if (!(v > static_cast<float>(INT_MIN))) return INT_MIN;
    if (v >= static_cast<float>(INT_MAX)) return INT_MAX;
    return static_cast<int>(v);
}

}  // namespace

CVRect PolygonBound(const _VPointF2* points, unsigned int count) {
    float l = 2147483647.0f, t = 2147483647.0f, r = -2147483648.0f, b = -2147483648.0f;
    for (unsigned int i = 0; i < count; ++i) {
        l = std::min(l, points[i].x);
        t = std::min(t, points[i].y);
        r = std::max(r, points[i].x);
        b = std::max(b, points[i].y);
    }
    return CVRect(TruncToInt(l), TruncToInt(t), TruncToInt(r), TruncToInt(b));
}

bool BoxesMeet(const CVRect& a, const CVRect& b) {
    const int alo = std::min(a.top, a.bottom), ahi = std::max(a.top, a.bottom);
    const int blo = std::min(b.top, b.bottom), bhi = std::max(b.top, b.bottom);
    return std::max(std::min(a.left, a.right), std::min(b.left, b.right)) <=
               std::min(std::max(a.left, a.right), std::max(b.left, b.right)) &&
           std::max(alo, blo) <= std::min(ahi, bhi);
}

// ---------------------------------------------------------------- Impl

std::atomic<int> CollisionControl::Impl::ID{0};

CollisionControl::Impl::Impl() {
    m_lock.Create(nullptr, 0);
    m_pRouteShapeCache = VNew<RouteShapeCache>(1, __FILE__, __LINE__);
}

CollisionControl::Impl::~Impl() { VDelete(m_pRouteShapeCache); }

int CollisionControl::Impl::GenerateID() {
    int cur = ID.load(std::memory_order_relaxed);
    for (;;) {
        // 32-bit wrap; 0 never names a mask.
        int next = static_cast<int>(static_cast<unsigned int>(cur) + 1u);
        if (next == 0) next = 1;
        if (ID.compare_exchange_weak(cur, next, std::memory_order_relaxed)) return next;
    }
}

int CollisionControl::Impl::CheckMask(const CVRect& rect, int priority, int sameOnly) {
    TakeRequestedRelease();
    return m_masks.Check(rect, priority, sameOnly);
}

int CollisionControl::Impl::ForceMask(const CVRect& rect, int owner, int priority) {
    TakeRequestedRelease();
    const int id = GenerateID();
    m_masks.Append(MaskEntry{id, priority, owner, rect});
    return id;
}

int CollisionControl::Impl::CheckMasks(const CVRect* rects, int count, int priority, int sameOnly) {
    TakeRequestedRelease();
    for (int i = 0; i < count; ++i)
        if (!m_masks.Check(rects[i], priority, sameOnly)) return 0;
    return 1;
}

int CollisionControl::Impl::ForceMasks(const CVRect* rects, int count, int owner, int priority) {
    TakeRequestedRelease();
    int id = 0;
    for (int i = 0; i < count; ++i) {
        id = GenerateID();
        m_masks.Append(MaskEntry{id, priority, owner, rects[i]});
    }
    return id;
}

int CollisionControl::Impl::Mask(const CMapStatus& status, const CVRect& rect, int owner, int priority,
                                 int sameOnly) {
    if (!CVRect::IsIntersect(&rect, &status.screenRect)) return 0;
    TakeRequestedRelease();
    if (!m_masks.Check(rect, priority, sameOnly)) return 0;
    const int id = GenerateID();
    m_masks.Append(MaskEntry{id, priority, owner, rect});
    return id;
}

void CollisionControl::Impl::Remove(int id) {
    TakeRequestedRelease();
    m_masks.RemoveFirstId(id);
}

void CollisionControl::Impl::Clear(int owner) {
    TakeRequestedRelease();
    m_masks.RemoveOwner(owner);
}

void CollisionControl::Impl::Release(int owner) {
    TakeRequestedRelease();
    ReleaseNow(owner);
}

void CollisionControl::Impl::ReleaseNow(int owner) {
    m_releasedOwner = owner;
    m_masks.RemoveOwnersFrom(owner);
}

void CollisionControl::Impl::RequestRelease(int owner) {
    int cur = m_requestedRelease.load(std::memory_order_relaxed);
    while (owner < cur && !m_requestedRelease.compare_exchange_weak(cur, owner, std::memory_order_acq_rel)) {
    }
}

int CollisionControl::Impl::NeedUpdate(int owner) {
    TakeRequestedRelease();
    return m_releasedOwner < owner ? 1 : 0;
}

VVector<CVRect> CollisionControl::Impl::GetMaskRects(int owner) {
    VVector<CVRect> out;
    TakeRequestedRelease();
    m_masks.Rects(out, false, owner);
    return out;
}

VVector<CVRect> CollisionControl::Impl::GetCollisionRects() {
    VVector<CVRect> out;
    TakeRequestedRelease();
    m_masks.Rects(out, true, 0);
    return out;
}

void CollisionControl::Impl::SetShowRect(const CVRect& rect) { m_showRect = rect; }

CVRect CollisionControl::Impl::GetShowRect() { return m_showRect; }

int CollisionControl::Impl::AllInDisplayBound(const CVRect& rect, const CMapStatus& status) {
    CVRect bound = GetShowRect();
    if (bound.Width() == 0 || bound.Height() == 0) bound = status.screenRect;
    return rect.left >= bound.left && rect.right <= bound.right && rect.top >= bound.top &&
                   rect.bottom <= bound.bottom
               ? 1
               : 0;
}

void CollisionControl::Impl::SetUIViewBounds(const VVector<UIViewType>& types, const VVector<CVRect>& rects) {
    std::shared_ptr<const VVector<std::pair<UIViewType, CVRect>>> views;
    if (types.size() == rects.size()) {
        auto made = std::allocate_shared<VVector<std::pair<UIViewType, CVRect>>>(
            VSTLAllocator<VVector<std::pair<UIViewType, CVRect>>>());
        for (size_t i = 0; i < types.size(); ++i) made->emplace_back(types[i], rects[i]);
        views = std::move(made);
    }
    {
        CVMutexLock l(m_lock);
        m_uiViews.swap(views);
    }
    // The old list goes here, outside the lock.
}

VVector<CVRect> CollisionControl::Impl::GetUIViewBounds() {
    VVector<CVRect> out;
    CVMutexLock l(m_lock);
    if (m_uiViews)
        for (const auto& v : *m_uiViews) out.push_back(v.second);
    return out;
}

int CollisionControl::Impl::IntersectingWithUIViews(const CVRect& rect) {
    std::shared_ptr<const VVector<std::pair<UIViewType, CVRect>>> views;
    {
        CVMutexLock l(m_lock);
        views = m_uiViews;
    }
    if (!views) return 0;
    for (const auto& v : *views)
        if (CVRect::IsIntersect(&v.second, &rect)) return 1;
    return 0;
}

void CollisionControl::Impl::SetMapElement(MapEleObjectType type, unsigned long long id) {
    CVMutexLock l(m_lock);
    auto next = std::allocate_shared<VVector<MapElementID>>(VSTLAllocator<VVector<MapElementID>>());
    if (m_mapElements) *next = *m_mapElements;
    auto it = std::find_if(next->begin(), next->end(), [type](const MapElementID& e) { return e.type == type; });
    if (it == next->end()) {
        MapElementID e;
        e.type = type;
        e.ids.push_back(id);
        next->push_back(std::move(e));
    } else if (std::find(it->ids.begin(), it->ids.end(), id) == it->ids.end()) {
        it->ids.push_back(id);
    } else if (m_mapElements) {
        return;
    }
    m_mapElements = std::move(next);
}

void CollisionControl::Impl::ClearMapElement(MapEleObjectType type, unsigned long long id) {
    CVMutexLock l(m_lock);
    if (!m_mapElements) return;
    auto next = std::allocate_shared<VVector<MapElementID>>(VSTLAllocator<VVector<MapElementID>>(), *m_mapElements);
    for (MapElementID& e : *next) {
        if (e.type != type) continue;
        auto pos = std::find(e.ids.begin(), e.ids.end(), id);
        if (pos == e.ids.end()) return;
        e.ids.erase(pos);
        m_mapElements = std::move(next);
        return;
    }
}

int CollisionControl::Impl::IntersectingWithMapElement(MapEleObjectType type, unsigned long long id) {
    std::shared_ptr<const VVector<MapElementID>> elements;
    {
        CVMutexLock l(m_lock);
        elements = m_mapElements;
    }
    if (!elements) return 0;
    for (const MapElementID& e : *elements)
        if (e.type == type) return std::find(e.ids.begin(), e.ids.end(), id) != e.ids.end() ? 1 : 0;
    return 0;
}

void CollisionControl::Impl::SetCar(_VPoint position, _VSize size) {
    CVMutexLock l(m_lock);
    m_carPos = position;
    m_carSize = size;
}

void CollisionControl::Impl::SetGuideArrowShape(const VVector<_VPoint3>& shape) {
    VVector<_VPoint3> copy(shape);
    CVMutexLock l(m_lock);
    m_guideArrow.swap(copy);
}

void CollisionControl::Impl::SetMRouteShape(std::shared_ptr<const RouteShapes> routes) {
    if (m_pRouteShapeCache) m_pRouteShapeCache->SetMRouteShape(std::move(routes));
}

// ---------------------------------------------------------------- facade

CollisionControl::CollisionControl() : m_pImpl(VNew<Impl>(1, __FILE__, __LINE__)) {}

CollisionControl::~CollisionControl() { VDelete(m_pImpl); }

int CollisionControl::CheckMask(CMapStatus&, CVRect rect, int, int priority, int sameOnly) {
    return m_pImpl ? m_pImpl->CheckMask(rect, priority, sameOnly) : 0;
}

int CollisionControl::CheckMask(CMapStatus& status, const _VPointF2* points, int count, int owner, int priority,
                                int sameOnly) {
    if (!m_pImpl || !points || count <= 0) return 0;
    return CheckMask(status, PolygonBound(points, static_cast<unsigned int>(count)), owner, priority, sameOnly);
}

int CollisionControl::ForceMask(CVRect rect, int owner, int priority) {
    return m_pImpl ? m_pImpl->ForceMask(rect, owner, priority) : 0;
}

int CollisionControl::ForceMask(const _VPointF2* points, int count, int owner, int priority) {
    if (!m_pImpl || !points || count <= 0) return 0;
    return ForceMask(PolygonBound(points, static_cast<unsigned int>(count)), owner, priority);
}

int CollisionControl::CheckMasks(CMapStatus&, const CVRect* rects, int count, int, int priority, int sameOnly) {
    if (!m_pImpl || (!rects && count > 0)) return 0;
    return m_pImpl->CheckMasks(rects, count, priority, sameOnly);
}

int CollisionControl::ForceMasks(const CVRect* rects, int count, int owner, int priority) {
    if (!m_pImpl || !rects) return 0;
    return m_pImpl->ForceMasks(rects, count, owner, priority);
}

int CollisionControl::Mask(CMapStatus& status, CVRect rect, int owner, int priority, int sameOnly) {
    return m_pImpl ? m_pImpl->Mask(status, rect, owner, priority, sameOnly) : 0;
}

int CollisionControl::Mask(CMapStatus& status, const _VPointF2* points, int count, int owner, int priority,
                           int sameOnly) {
    if (!m_pImpl || !points || count <= 0) return 0;
    return Mask(status, PolygonBound(points, static_cast<unsigned int>(count)), owner, priority, sameOnly);
}

void CollisionControl::Remove(int maskId) {
    if (m_pImpl) m_pImpl->Remove(maskId);
}

void CollisionControl::Clear(int owner) {
    if (m_pImpl) m_pImpl->Clear(owner);
}

void CollisionControl::Release(int owner) {
    if (m_pImpl) m_pImpl->Release(owner);
}

void CollisionControl::RequestRelease(int owner) {
    if (m_pImpl) m_pImpl->RequestRelease(owner);
}

int CollisionControl::NeedUpdate(int owner) { return m_pImpl ? m_pImpl->NeedUpdate(owner) : 0; }

VVector<CVRect> CollisionControl::GetMaskRects(int owner) {
    return m_pImpl ? m_pImpl->GetMaskRects(owner) : VVector<CVRect>();
}

VVector<CVRect> CollisionControl::GetCollisionRects() {
    return m_pImpl ? m_pImpl->GetCollisionRects() : VVector<CVRect>();
}

void CollisionControl::SetShowRect(const CVRect& rect) {
    if (m_pImpl) m_pImpl->SetShowRect(rect);
}

CVRect CollisionControl::GetShowRect() { return m_pImpl ? m_pImpl->GetShowRect() : CVRect(); }

int CollisionControl::AllInDisplayBound(const CVRect& rect, const CMapStatus& status) {
    return m_pImpl ? m_pImpl->AllInDisplayBound(rect, status) : 0;
}

int CollisionControl::AllInDisplayBound(const _VPointF2* points, unsigned int count, const CMapStatus& status) {
    if (!m_pImpl || !points || count == 0) return 0;
    return m_pImpl->AllInDisplayBound(PolygonBound(points, count), status);
}

void CollisionControl::SetUIViewBounds(const VVector<UIViewType>& types, const VVector<CVRect>& rects) {
    if (m_pImpl) m_pImpl->SetUIViewBounds(types, rects);
}

VVector<CVRect> CollisionControl::GetUIViewBounds() {
    return m_pImpl ? m_pImpl->GetUIViewBounds() : VVector<CVRect>();
}

int CollisionControl::IntersectingWithUIViews(const CVRect& rect) {
    return m_pImpl ? m_pImpl->IntersectingWithUIViews(rect) : 0;
}

int CollisionControl::IntersectingWithUIViews(const _VPointF2* points, int count) {
    if (!m_pImpl || !points || count <= 0) return 0;
    return m_pImpl->IntersectingWithUIViews(PolygonBound(points, static_cast<unsigned int>(count)));
}

void CollisionControl::SetMapElement(MapEleObjectType type, const unsigned long long& id) {
    if (m_pImpl) m_pImpl->SetMapElement(type, id);
}

void CollisionControl::ClearMapElement(MapEleObjectType type, const unsigned long long& id) {
    if (m_pImpl) m_pImpl->ClearMapElement(type, id);
}

int CollisionControl::IntersectingWithMapElement(MapEleObjectType type, const unsigned long long& id) {
    return m_pImpl ? m_pImpl->IntersectingWithMapElement(type, id) : 0;
}

void CollisionControl::SetCar(_VPoint position, _VSize size) {
    if (m_pImpl) m_pImpl->SetCar(position, size);
}

void CollisionControl::SetGuideArrowShape(const VVector<_VPoint3>& shape) {
    if (m_pImpl) m_pImpl->SetGuideArrowShape(shape);
}

void CollisionControl::SetMRouteShape(std::shared_ptr<const RouteShapes> routes) {
    if (m_pImpl) m_pImpl->SetMRouteShape(std::move(routes));
}

bool CollisionControl::HasRoutes() const {
    return m_pImpl && m_pImpl->GetRouteShapeCache() && !m_pImpl->GetRouteShapeCache()->Empty();
}

int CollisionControl::IntersectingWithRoute(CMapStatus& status, const CVRect& rect,
                                            std::shared_ptr<_tavmo_vi::RenderEngine> engine) {
    return m_pImpl ? m_pImpl->IntersectingWithRoute(status, rect, engine, -1) : 0;
}

int CollisionControl::IntersectingWithRoute(CMapStatus& status, const _VPointF2* points, int count,
                                            std::shared_ptr<_tavmo_vi::RenderEngine> engine) {
    if (!m_pImpl || !points || count <= 0) return 0;
    return m_pImpl->IntersectingWithRoute(status, PolygonBound(points, static_cast<unsigned int>(count)), engine, -1);
}

int CollisionControl::IntersectingWithRoute(CMapStatus& status, const CVRect& rect, int code,
                                            std::shared_ptr<_tavmo_vi::RenderEngine> engine) {
    return m_pImpl ? m_pImpl->IntersectingWithRoute(status, rect, code, engine) : 0;
}

int CollisionControl::IntersectingWithSingleRoute(CMapStatus& status, const CVRect& rect,
                                                  std::shared_ptr<_tavmo_vi::RenderEngine> engine, int routeIndex) {
    return m_pImpl ? m_pImpl->IntersectingWithRoute(status, rect, engine, routeIndex) : 0;
}

int CollisionControl::IntersectingWithSingleRoute(CMapStatus& status, const _VPointF2* points, int count,
                                                  std::shared_ptr<_tavmo_vi::RenderEngine> engine, int routeIndex) {
    if (!m_pImpl || !points || count <= 0) return 0;
    return m_pImpl->IntersectingWithRoute(status, PolygonBound(points, static_cast<unsigned int>(count)), engine,
                                          routeIndex);
}

int CollisionControl::AnyIntersectingWithSingleRoute(CMapStatus& status, const CVRect* rects, int count,
                                                     const std::shared_ptr<_tavmo_vi::RenderEngine>& engine,
                                                     int routeIndex) {
    if (!m_pImpl || !rects || count <= 0) return 0;
    return m_pImpl->IntersectingWithRoute(status, rects, count, engine, routeIndex);
}

int CollisionControl::IntersectingWithGuideArrow(CMapStatus& status, CVRect rect,
                                                 std::shared_ptr<_tavmo_vi::RenderEngine> engine) {
    return m_pImpl ? m_pImpl->IntersectingWithGuideArrow(status, rect, engine) : 0;
}

int CollisionControl::IntersectingWithGuideArrow(CMapStatus& status, const _VPointF2* points, int count,
                                                 std::shared_ptr<_tavmo_vi::RenderEngine> engine) {
    if (!m_pImpl || !points || count <= 0) return 0;
    return m_pImpl->IntersectingWithGuideArrow(status, PolygonBound(points, static_cast<unsigned int>(count)), engine);
}

int CollisionControl::IntersectingWithCar(CMapStatus& status, CVRect rect,
                                          std::shared_ptr<_tavmo_vi::RenderEngine> engine) {
    return m_pImpl ? m_pImpl->IntersectingWithCar(status, rect, engine) : 0;
}

int CollisionControl::IntersectingWithCar(CMapStatus& status, const _VPointF2* points, int count,
                                          std::shared_ptr<_tavmo_vi::RenderEngine> engine) {
    if (!m_pImpl || !points || count <= 0) return 0;
    return m_pImpl->IntersectingWithCar(status, PolygonBound(points, static_cast<unsigned int>(count)), engine);
}

VVector<int> CollisionControl::ArrangeCheckMaskOrder(CMapStatus& status, const CVRect* rects, int count,
                                                     std::shared_ptr<_tavmo_vi::RenderEngine> engine,
                                                     int routeIndex) {
    if (!m_pImpl || !rects || count <= 0) return VVector<int>();
    return m_pImpl->ArrangeCheckMaskOrder(status, rects, count, engine, routeIndex);
}

VVector<int> CollisionControl::ArrangeCheckMaskOrder(CMapStatus& status, const CVRect* rects, int count,
                                                     std::shared_ptr<_tavmo_vi::RenderEngine> engine) {
    return ArrangeCheckMaskOrder(status, rects, count, std::move(engine), -1);
}

}  // namespace _tavmo_framework
