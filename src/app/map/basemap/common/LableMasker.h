// The screen reservation table of label placement. Each accepted label
// reserves its rectangles (in mask space) under a key, a priority, an owner
// and a style id until Clear; a stronger newcomer pushes weaker reservations
// out and their owners hear of it through PkDefeat.
// Each reserved rectangle sits in the 128-px cells it covers besides the list
// sorted by priority (highest first); answers equal those of a walk over the
// list.
// Threads: one layout pass at a time on one thread; only the style lists
// are locked, as the map controller may set them from another thread.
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
    unsigned int stamp = 0;    // last query that met it
    bool evicted = false;      // pushed out; freed by Clear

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
    // 1 when Emplace of rect would accept the label now; reserves and
    // evicts nothing.
    int Admits(const CVRect& rect, unsigned priority, int margin, CMapPoiOwner* owner, unsigned flags,
               unsigned styleId);
    void Clear();

    void SetNaviRoutes(const NaviRouteOverlap::Routes& routes, const NaviRouteOverlap::Ids& ids, float width);
    void BuildNaviRoutesGrid(const CMapStatus& status, std::shared_ptr<_tavmo_vi::RenderCamera> camera);
    void SetSceneStylelistImpl(const CVArray<unsigned int>& hidden, const CVArray<unsigned int>& exclusive);
    void Print() {}

    // Reservations, highest priority first.
    const std::vector<sMaskResult*, _tavmo_vi::VSTLAllocator<sMaskResult*>>& Results() const { return m_results; }
    NaviRouteOverlap& RouteGrid() { return m_routeGrid; }
    // The reservation the last accepted Emplace made while it stands, else null.
    const sMaskResult* LastAdded() const { return m_last; }

    unsigned int m_nOffset = 0;
    float m_fFactor = 1.0f;
    CBaseLayer* m_pLayer = nullptr;
    CMapStatus m_mapStatus;

private:
    using CellList = std::vector<sMaskResult*, _tavmo_vi::VSTLAllocator<sMaskResult*>>;
    // A reserved rectangle in a cell; y runs from ylo to yhi, x from left to
    // right as given; an empty one is stored as one that meets nothing.
    // Entries of evicted reservations are dropped when met.
    struct Entry {
        int left, ylo, right, yhi;
        sMaskResult* m;
    };
    using EntryList = std::vector<Entry, _tavmo_vi::VSTLAllocator<Entry>>;
    // The newcomer's side of the overlap rules.
    struct Rules {
        CMapPoiOwner* owner;
        unsigned int priority;
        unsigned int flags;
    };

    // The judgement of Place: false when the label is refused; m_evict then
    // lists the reservations it would push out.
    bool Judged(const CVRect* rects, int count, const CVArray<CVRect>* array, unsigned priority, int margin,
                CMapPoiOwner* owner, unsigned flags, unsigned styleId);
    int Place(const CVString& key, const CVRect* rects, int count, const CVArray<CVRect>* array, unsigned priority,
              int margin, CMapPoiOwner* owner, unsigned flags, unsigned styleId);
    static Entry EntryOf(const CVRect& r, sMaskResult* m);
    // The entry kept in the cells for r.
    static Entry Stored(const CVRect& r, sMaskResult* m);
    // Overlap of a stored entry and a candidate that is not empty.
    static bool Meets(const Entry& e, const Entry& c);
    // CVRect::IsIntersect on entries.
    static bool Overlap(const Entry& a, const Entry& b);
    // Under the style lock; asked only while a style list holds an id.
    bool StyleAllowed(unsigned styleId);
    bool OnRoute(const CVArray<CVRect>& rects, unsigned styleId);
    // False when an overlap with m refuses the newcomer; else m may be marked
    // for eviction.
    bool Judge(const Rules& rules, sMaskResult* m);
    // False when an entry of list that meets c refuses the newcomer.
    bool Scan(const Rules& rules, EntryList& list, const Entry& c);
    // Adds the entries of m to its cells; answers how many.
    size_t Index(sMaskResult* m);
    // Entries m has in the cells.
    static size_t EntryCount(const sMaskResult* m);
    // Drops the entries of evicted reservations from every cell.
    void Sweep();
    // A reservation with room for count rectangles; null without memory.
    sMaskResult* Take(int count);
    void Recycle(sMaskResult* m);

    CellList m_results;
    CellList m_evicted;  // still named by cell entries
    CellList m_spare;    // cleared reservations kept for the next frames
    NaviRouteOverlap m_routeGrid;
    // Cells of 128 px over mask space; rectangles beyond fold onto the border.
    std::vector<EntryList, _tavmo_vi::VSTLAllocator<EntryList>> m_cells;
    EntryList m_wide;  // rectangles over too many cells
    std::vector<int, _tavmo_vi::VSTLAllocator<int>> m_used;  // cells filled since Clear
    size_t m_liveEntries = 0;
    size_t m_deadEntries = 0;  // entries of evicted reservations still in cells
    unsigned int m_stamp = 0;
    sMaskResult* m_last = nullptr;
    // Scratch of Place, kept to spare allocations.
    CellList m_evict;
    std::vector<Entry, _tavmo_vi::VSTLAllocator<Entry>> m_cand;
    // Whether either style list holds an id (read without the lock).
    std::atomic<bool> m_styleFilter{false};
    CVArray<unsigned int> m_hiddenStyles;
    CVArray<unsigned int> m_exclusiveStyles;
    // Leaf lock over the two style lists.
    CVMutex m_styleLock;
};
