// The screen reservation table of label placement. Each accepted label
// reserves its rectangles (in mask space) under a key, a priority, an owner
// and a style id until Clear; a stronger newcomer pushes weaker reservations
// out and their owners hear of it through PkDefeat.
// Reserved rectangles are listed in each 128-px cell of a uniform grid they
// cover, so a newcomer is judged against the reservations near it only; the
// answers are those of a walk over every reservation.
// Threads: one layout pass at a time on one thread (Results included); only
// the style lists are locked, as the map controller may set them from
// another thread.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

#include "app/map/basemap/common/NaviRouteOverlap.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

class CBaseLayer;
class CMapPoiOwner;

namespace _tavmo_vi {
class RenderCamera;
}
namespace _tavmo_framework {
class CollisionControl;
}

// One reservation.
struct sMaskResult {
    CMapPoiOwner* owner = nullptr;
    CVString key;
    unsigned int priority = 0;
    int margin = 0;
    unsigned short rectCount = 0;
    CVRect rect;  // the first rectangle
    std::vector<CVRect, _tavmo_vi::VSTLAllocator<CVRect>> rects;  // all of them when rectCount > 1
    const CVRect* Rects() const { return rectCount > 1 ? rects.data() : &rect; }
};

class CLableMasker {
public:
    enum : unsigned {
        MASK_STRICT = 1,  // refuse on any overlap
        MASK_SKIP_NO_MARGIN = 2,
        MASK_FORCE = 4,
        MASK_NO_MARGIN = 8,
        MASK_SAME_OWNER = 16,
    };

    CLableMasker();
    ~CLableMasker();
    CLableMasker(const CLableMasker&) = delete;
    CLableMasker& operator=(const CLableMasker&) = delete;

    // 1 when the label was accepted and reserved, 0 when refused.
    int Emplace(const CVString& key, const CVArray<CVRect>& rects, unsigned priority, int margin, CMapPoiOwner* owner,
                unsigned flags, unsigned styleId) {
        return Place(&key, rects.GetData(), rects.GetSize(), priority, margin, owner, flags, styleId);
    }
    int Emplace(const CVString& key, const CVRect& rect, unsigned priority, int margin, CMapPoiOwner* owner,
                unsigned flags, unsigned styleId) {
        return Place(&key, &rect, 1, priority, margin, owner, flags, styleId);
    }
    // 1 when Emplace of rect would accept the label now; changes nothing.
    int Admits(const CVRect& rect, unsigned priority, int margin, CMapPoiOwner* owner, unsigned flags,
               unsigned styleId) {
        return Place(nullptr, &rect, 1, priority, margin, owner, flags, styleId);
    }
    void Clear();

    void SetNaviRoutes(const NaviRouteOverlap::Routes& routes, const NaviRouteOverlap::Ids& ids, float width);
    void BuildNaviRoutesGrid(const CMapStatus& status, std::shared_ptr<_tavmo_vi::RenderCamera> camera);
    void SetSceneStylelistImpl(const CVArray<unsigned int>& hidden, const CVArray<unsigned int>& exclusive);
    void Print() {}

    // Reservations, highest priority first, newer first among equals.
    const std::vector<sMaskResult*, _tavmo_vi::VSTLAllocator<sMaskResult*>>& Results() const;
    NaviRouteOverlap& RouteGrid() { return m_routeGrid; }
    // The reservation the last accepted Emplace made while it stands, else null.
    const sMaskResult* LastAdded() const { return m_last; }

    unsigned int m_nOffset = 0;
    float m_fFactor = 1.0f;
    CBaseLayer* m_pLayer = nullptr;
    CMapStatus m_mapStatus;

private:
    // A rectangle with ordered sides (left < right, ylo < yhi when not empty).
    struct Box {
        int left, ylo, right, yhi;
        bool Empty() const { return !(left < right && ylo < yhi); }
        bool Meets(const Box& o) const { return left < o.right && ylo < o.yhi && right > o.left && yhi > o.ylo; }
    };
    // A reserved rectangle listed in a cell, with what the rules read of its
    // reservation, in 32 bytes (the per-label budget at 20,000 labels).
    struct Entry {
        enum : unsigned int { kNoMargin = 0x80000000u, kSlot = 0x7FFFFFFFu };
        Box box;
        unsigned int priority;
        unsigned int tag;  // the slot, with kNoMargin when reserved without a margin
        CMapPoiOwner* owner;
        unsigned int Slot() const { return tag & kSlot; }
        bool NoMargin() const { return (tag & kNoMargin) != 0; }
    };
    // Cells x0..x1 by y0..y1 of the grid.
    struct Span {
        int x0, y0, x1, y1;
    };
    template <class T>
    using List = std::vector<T, _tavmo_vi::VSTLAllocator<T>>;

    static Box BoxOf(const CVRect& r, int grow);
    static Span SpanOf(const Box& b);
    // Style filter, overlaps and the route test, then the reservation under
    // key; 1 when accepted. Without a key it only answers.
    int Place(const CVString* key, const CVRect* rects, int count, unsigned priority, int margin, CMapPoiOwner* owner,
              unsigned flags, unsigned styleId);
    // False when the reservation of e, met by a candidate, refuses the
    // newcomer; true when it lets it pass (marked for eviction when weaker).
    bool Judge(const Entry& e, unsigned priority, CMapPoiOwner* owner, unsigned flags);
    // Calls visit(cell index) for each cell of the span s.
    template <class Visit>
    void EachCell(const Span& s, Visit&& visit);
    bool StyleAllowed(unsigned styleId);
    bool OnRoute(const CVRect* rects, int count, unsigned styleId);
    int Reserve(const CVString& key, const CVRect* rects, int count, unsigned priority, int margin, CMapPoiOwner* owner,
                unsigned flags);
    void Evict(unsigned int slot);

    // Reservations made since Clear (the first m_count), evicted ones marked
    // in m_dead; Clear keeps the records for the next frame (the budget).
    std::deque<sMaskResult, _tavmo_vi::VSTLAllocator<sMaskResult>> m_store;
    size_t m_count = 0;
    List<char> m_dead;
    // The cells of 128 px over mask space (beyond the grid, its border's),
    // each listing its entries highest priority first (the same budget).
    List<List<Entry>> m_cells;
    List<int> m_used;  // cells filled since Clear
    // Reservations the newcomer being judged would evict (see Judge).
    List<unsigned int> m_marked;
    mutable List<sMaskResult*> m_results;
    sMaskResult* m_last = nullptr;
    NaviRouteOverlap m_routeGrid;
    // Whether either style list holds an id (read without the lock).
    std::atomic<bool> m_styleFilter{false};
    CVArray<unsigned int> m_hiddenStyles;
    CVArray<unsigned int> m_exclusiveStyles;
    // Leaf lock over the two style lists.
    CVMutex m_styleLock;
};
