// The screen reservation table of label placement. Each accepted label
// reserves its rectangles (in mask space) under a key, a priority, an owner
// and a style id until Clear; a stronger newcomer pushes weaker reservations
// out and their owners hear of it through PkDefeat.
// Each reserved rectangle sits in the 128-px cells it covers together with
// what the overlap rules read of its reservation (priority, owner, margin),
// so a judgement stays in the cell arrays; answers equal those of a walk over
// the list sorted by priority (highest first, newer first among equals).
// Threads: one layout pass at a time on one thread (Results included, which
// orders the list on demand); only the style lists are locked, as the map
// controller may set them from another thread.
#pragma once

#include <atomic>
#include <cstdint>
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

// One reservation.
struct sMaskResult {
    CMapPoiOwner* owner = nullptr;
    CVString key;
    unsigned int priority = 0;
    int margin = 0;
    unsigned short rectCount = 0;
    CVRect rect;               // the rectangle when rectCount is 1
    CVRect* rects = nullptr;   // VNew block when rectCount > 1

    ~sMaskResult();
    const CVRect* Rects() const { return rectCount > 1 ? rects : &rect; }
};

class CLableMasker {
public:
    enum : unsigned {
        MASK_STRICT = 1,        // refuse on any overlap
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
    int Emplace(const CVString& key, const CVArray<CVRect>& rects, unsigned priority, int margin,
                CMapPoiOwner* owner, unsigned flags, unsigned styleId);
    int Emplace(const CVString& key, const CVRect& rect, unsigned priority, int margin, CMapPoiOwner* owner,
                unsigned flags, unsigned styleId);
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
    using CellList = std::vector<sMaskResult*, _tavmo_vi::VSTLAllocator<sMaskResult*>>;
    // A reserved rectangle in a cell and what the overlap rules read of its
    // reservation; y runs from ylo to yhi, x from left to right as given; an
    // empty one is stored as one that meets nothing. A cell's entries run by
    // priority, highest first; an eviction drops its entries.
    struct Entry {
        int left, ylo, right, yhi;
        unsigned int priority;
        unsigned int tag;     // slot, with kNoMargin when the margin is 0
        CMapPoiOwner* owner;  // null for a forced reservation
    };
    using EntryList = std::vector<Entry, _tavmo_vi::VSTLAllocator<Entry>>;
    // The newcomer's side of the overlap rules.
    struct Rules {
        CMapPoiOwner* owner;
        unsigned int priority;
        unsigned int flags;
        bool skipStrong;  // forced: entries of its priority or above judge nothing
    };
    using StateList = std::vector<unsigned int, _tavmo_vi::VSTLAllocator<unsigned int>>;

    int Place(const CVString& key, const CVRect* rects, int count, const CVArray<CVRect>* array, unsigned priority,
              int margin, CMapPoiOwner* owner, unsigned flags, unsigned styleId);
    // The entry kept in the cells for r of the reservation info describes.
    static Entry Stored(const CVRect& r, const Entry& info);
    static Entry Info(const sMaskResult* m, unsigned int slot);
    // Overlap of a stored entry and a candidate that is not empty.
    static bool Meets(const Entry& e, const Entry& c);
    // Under the style lock; asked only while a style list holds an id.
    bool StyleAllowed(unsigned styleId);
    bool OnRoute(const CVArray<CVRect>& rects, unsigned styleId);
    // False when an overlap with the reservation of e (in slot) refuses the
    // newcomer; else it may be marked for eviction.
    bool Judge(const Rules& rules, const Entry& e, unsigned int slot);
    // False when an entry of list that meets c refuses the newcomer.
    bool Scan(const Rules& rules, const EntryList& list, const Entry& c);
    // Scan over every standing reservation, for a candidate over many cells.
    bool ScanAll(const Rules& rules, const Entry& c);
    // Adds the entries of the reservation in slot to its cells.
    void Index(unsigned int slot);
    // Marks the reservation in slot evicted and drops its entries.
    void Evict(unsigned int slot);
    // A new query's stamp; marks of earlier queries never equal it.
    void NextStamp();
    // A reservation with room for count rectangles; null without memory.
    sMaskResult* Take(int count);
    void Recycle(sMaskResult* m);

    // Reservations by slot, in the order they were made since Clear; evicted
    // ones stay until Clear.
    CellList m_slots;
    // Per slot: kDead once evicted, else the stamp of the last query that
    // marked it for eviction.
    StateList m_state;
    // Results() in order, built on demand.
    mutable CellList m_results;
    mutable std::vector<uint64_t, _tavmo_vi::VSTLAllocator<uint64_t>> m_order;
    mutable bool m_ordered = true;
    CellList m_spare;  // cleared reservations kept for the next frames
    NaviRouteOverlap m_routeGrid;
    // Cells of 128 px over mask space; rectangles beyond fold onto the border.
    std::vector<EntryList, _tavmo_vi::VSTLAllocator<EntryList>> m_cells;
    EntryList m_wide;  // rectangles over too many cells
    std::vector<int, _tavmo_vi::VSTLAllocator<int>> m_used;  // cells filled since Clear
    unsigned int m_stamp = 0;
    sMaskResult* m_last = nullptr;
    // Scratch of Place, kept to spare allocations: slots marked for eviction.
    StateList m_evict;
    // Whether either style list holds an id (read without the lock).
    std::atomic<bool> m_styleFilter{false};
    CVArray<unsigned int> m_hiddenStyles;
    CVArray<unsigned int> m_exclusiveStyles;
    // Leaf lock over the two style lists.
    CVMutex m_styleLock;
};
