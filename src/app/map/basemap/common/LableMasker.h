// The screen reservation table of label placement. Each accepted label
// reserves its rectangles (in mask space) under a key, a priority, an owner
// and a style id until Clear; a stronger newcomer pushes weaker reservations
// out and their owners hear of it through PkDefeat.
// Each reserved rectangle sits in the 128-px cells it covers together with
// what the overlap rules read of its reservation (priority, and whether it
// has an owner and a margin), so a judgement stays in the cell arrays, four
// entries at a time; only a newcomer that its own owner's entries refuse
// reads their owners. Answers equal those of a walk over the list sorted by
// priority (highest first, newer first among equals).
// Threads: one layout pass at a time on one thread (Results included, which
// orders the list on demand); only the style lists are locked, as the map
// controller may set them from another thread.
#pragma once

#include <atomic>
#include <climits>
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
    CVRect rect;              // the rectangle when rectCount is 1
    CVRect* rects = nullptr;  // the masker's storage when rectCount > 1, until Clear
    const CVRect* Rects() const { return rectCount > 1 ? rects : &rect; }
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

    // What Emplace judges of a label besides its rectangles, priority and
    // style (its margin, owner and flags), worked out once for the many
    // labels of a layout that share it.
    class Kind {
    public:
        Kind() : Kind(1, nullptr, 0) {}
        Kind(int margin, CMapPoiOwner* owner, unsigned flags);

    private:
        friend class CLableMasker;
        int m_margin;
        CMapPoiOwner* m_owner;
        unsigned m_flags;
        int m_grow;  // of a candidate over its rectangle
        // Per lane of four entries, all ones or zeros: tag bits of entries
        // that pass unjudged; every entry met refuses; entries met refuse
        // unless weaker and owned.
        int32_t m_skip[4];
        int32_t m_strict[4];
        int32_t m_normal[4];
    };

    CLableMasker();
    ~CLableMasker();
    CLableMasker(const CLableMasker&) = delete;
    CLableMasker& operator=(const CLableMasker&) = delete;

    // 1 when the label was accepted and reserved, 0 when refused.
    int Emplace(const CVString& key, const CVArray<CVRect>& rects, unsigned priority, int margin, CMapPoiOwner* owner,
                unsigned flags, unsigned styleId);
    int Emplace(const CVString& key, const CVRect& rect, unsigned priority, int margin, CMapPoiOwner* owner,
                unsigned flags, unsigned styleId);
    int Emplace(const CVString& key, const CVRect& rect, unsigned priority, const Kind& kind, unsigned styleId);
    // 1 when Emplace of rect would accept the label now; reserves and
    // evicts nothing.
    int Admits(const CVRect& rect, unsigned priority, int margin, CMapPoiOwner* owner, unsigned flags,
               unsigned styleId);
    // Where (a cell's group of four entries) a standing entry meets rect and
    // refuses it under these rules, so that Admits answers 0; the place at
    // hint (one this answered before) is looked at first. -1 when no cell
    // entry refuses (a wide entry, a route or the style may still).
    int RefusingEntry(const CVRect& rect, unsigned priority, int margin, CMapPoiOwner* owner, unsigned flags,
                      int hint);
    // For a label with a margin and no flags (its owner then matters not):
    // a rectangle of a standing reservation that meets rect and refuses the
    // label, so that Admits answers 0, named by its place among the
    // rectangles reserved since Clear. The one hint names (an answer of this
    // layout or the last: it may be another reservation's now) is looked at
    // first, then the others of its reservation, then the cells as
    // RefusingEntry looks at them. -1 when none of them refuses.
    int RefusingRect(const CVRect& rect, unsigned priority, int hint);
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
    // A rectangle in the cells: x0 and y0 its lower corner, nx1 and ny1 the
    // bitwise complements of its upper one, so that it meets a candidate
    // when each number is below the candidate's key (right, yhi, ~left,
    // ~ylo). An empty one is stored as one that meets nothing.
    struct Box {
        int x0, y0, nx1, ny1;
    };
    static constexpr Box kNever{INT_MAX, INT_MAX, INT_MAX, INT_MAX};
    // Four entries of a cell: their boxes, and their reservations'
    // priorities and tags (TagOf).
    struct Group {
        Box box[4];
        unsigned int priority[4];
        unsigned int tag[4];
    };
    // The entries of a cell in no order, by fours, the last four padded with
    // boxes that meet nothing and tags that name no slot; groups past them
    // stay allocated and padded. An eviction drops its entries.
    struct Cell {
        std::vector<Group, _tavmo_vi::VSTLAllocator<Group>> groups;
        size_t size = 0;
        size_t room = 0;      // entries the groups hold: four a group
        bool listed = false;  // in m_used
        size_t Size() const { return size; }
        // Groups holding entries.
        size_t Groups() const { return (size + 3) / 4; }
        static void Pad(Group& g);
        void Add(const Box& b, unsigned int priority, unsigned int tag);
        // A padded group more.
        void Grow();
        void Remove(size_t i);
        // Bit 4(g - from) + i set when entry i of group g (from <= g < to,
        // at most 16 groups) carries slot's tag.
        uint64_t Matches(unsigned int slot, size_t from, size_t to) const;
        // Removes every entry with slot's tag.
        void RemoveAll(unsigned int slot);
        void Clear();
    };
    // Cells a rectangle covers, x0..x1 by y0..y1.
    struct Span {
        int x0, y0, x1, y1;
        int Cells() const { return (x1 - x0 + 1) * (y1 - y0 + 1); }
    };
    using CellList = std::vector<sMaskResult*, _tavmo_vi::VSTLAllocator<sMaskResult*>>;
    // The newcomer's side of the overlap rules.
    struct Rules {
        CMapPoiOwner* owner;
        unsigned int priority;
        unsigned int flags;
    };
    using StateList = std::vector<unsigned int, _tavmo_vi::VSTLAllocator<unsigned int>>;

    // Style filter, overlaps and the route test, then Reserve under key; 1
    // when accepted. Without a key it only answers.
    // kind, when given, stands for margin, owner and flags.
    int Place(const CVString* key, const CVRect* rects, int count, unsigned priority, int margin, CMapPoiOwner* owner,
              unsigned flags, const Kind* kind, unsigned styleId);
    // False when the label's rectangles lie on a navigation route (forced
    // labels never do).
    bool OffRoute(const CVRect* rects, int count, unsigned flags, unsigned styleId);
    // For a label that passed: its reservation and the evictions it makes.
    int Reserve(const CVString& key, const CVRect* rects, int count, unsigned priority, int margin, CMapPoiOwner* owner,
                unsigned flags);
    static Box Stored(const CVRect& r);
    // Stored(r) and SpanOf(r).
    static void StoredAndSpan(const CVRect& r, Box& b, Span& s);
    static bool Meets(const Box& b, const Box& key);
    // Cells of the closed rectangle from x0 to x1 and y0 to y1 (x0 <= x1,
    // y0 <= y1); cells beyond the grid fold onto its border, so two
    // rectangles that meet always share a cell.
    static Span SpanOf(int x0, int y0, int x1, int y1);
    static Span SpanOf(const CVRect& r);
    // The newcomer's rules as lanes of four entries, with the candidate.
    struct Lanes;
    // An entry's tag: slot, kNoMargin with a margin of 0, kNoOwner without
    // an owner.
    static unsigned int TagOf(unsigned int slot, const sMaskResult& m);
    // The owner of the reservation an entry's tag names (null for a forced
    // one).
    const CMapPoiOwner* OwnerOf(unsigned int tag) const;
    // Under the style lock; asked only while a style list holds an id.
    bool StyleAllowed(unsigned styleId);
    bool OnRoute(const CVRect* rects, int count, unsigned styleId);
    // OnRoute's test against the layer's routes (control has some).
    bool OnControlRoute(_tavmo_framework::CollisionControl& control, const CVRect* rects, int count,
                        unsigned styleId);
    // Adds slot to the marks of the newcomer.
    void Mark(unsigned int slot);
    // False when an overlap with a reservation (its priority, tag and owner)
    // refuses the newcomer; else it may be marked for eviction.
    bool Judge(const Rules& rules, unsigned int priority, unsigned int tag, const CMapPoiOwner* owner);
    // Growth of a candidate for margin and flags (4 px with a margin).
    static int MarginGrow(int margin, unsigned flags);
    // The candidate box of r grown by grow and its cells; false when empty.
    static bool CandidateOf(const CVRect& r, int grow, Box& probe, Span& sp);
    static bool ProbeOf(const CVRect& r, int grow, Box& probe);
    static Span SpanOfProbe(const Box& probe);
    // The rules of a newcomer as lanes (kind's own when given), key unset.
    static Lanes LanesOf(unsigned priority, CMapPoiOwner* owner, unsigned flags, const Kind* kind);
    static void SetKey(Lanes& lanes, const Box& probe);
    // One group of four entries against the newcomer (SSE builds).
    struct GroupTest;
    GroupTest TestGroup(const Lanes& lanes, const Group& group);
    // False when an entry of cell that meets the candidate refuses the
    // newcomer; entries it may evict are marked. kSameOwner when entries of
    // the newcomer's owner refuse.
    template <bool kSameOwner>
    bool Scan(const Lanes& lanes, const Cell& cell);
    // Whether an entry of group meets the candidate and refuses the newcomer
    // by Scan's rules (its own owner's entries aside).
    bool Refuses(const Lanes& lanes, const Group& group);
    // Whether an entry of cell meets the candidate, entries that pass
    // unjudged aside.
    bool Met(const Lanes& lanes, const Cell& cell);
    // True when no entry meets the union of the candidates of rects (grown by
    // grow), entries that pass unjudged aside: then none meets a candidate
    // and Place's scans refuse and mark nothing. Sets lanes' key.
    bool Unmet(Lanes& lanes, const CVRect* rects, int count, int grow);
    // Scan over the wide list and the cells of sp.
    template <bool kSameOwner>
    bool ScanCells(const Lanes& lanes, const Span& sp);
    // Whether the reservation of the rectangle at index of m_reserved stands
    // and refuses a label of priority without flags where they meet.
    bool ReservedRefuses(size_t index, unsigned priority) const;
    // RefusingRect past the rectangle at hint: the others of its
    // reservation, then the cells (RefusingInCells).
    int RefusingNear(const CVRect& rect, unsigned priority, int hint);
    int RefusingInCells(const Box& probe, unsigned priority);
    // RefusingEntry; kNoFlags when flags is 0.
    template <bool kNoFlags>
    int Refusing(const CVRect& rect, unsigned priority, int margin, CMapPoiOwner* owner, unsigned flags, int hint);
    // Scan over every standing reservation, for a candidate over many cells.
    bool ScanAll(const Rules& rules, const Box& key);
    // Calls f(cell, index) on each cell of sp until one answers false; false
    // then.
    template <class F>
    bool ForCells(const Span& sp, F&& f);
    // Adds the entries of the reservation in slot to its cells.
    void Index(unsigned int slot);
    // Adds an entry for b to the wide list or to each cell of s (more than
    // one).
    void IndexSpan(const Box& b, const Span& s, unsigned int priority, unsigned int tag);
    // Adds an entry to the cell at index.
    void AddTo(int index, const Box& b, unsigned int priority, unsigned int tag);
    // Marks the reservation in slot evicted and drops its entries.
    void Evict(unsigned int slot);
    // A new acceptance's stamp; marks of earlier ones never equal it.
    void NextStamp();
    // A reservation with room for count rectangles; null without memory.
    sMaskResult* Take(int count);
    // Room for count (> 1) rectangles until Clear; null without memory.
    CVRect* RectRoom(int count);

    // Reservations by slot, in the order they were made since Clear; evicted
    // ones stay until Clear.
    CellList m_slots;
    // Per slot: kDead once evicted, else the stamp of the last acceptance
    // that judged its eviction.
    StateList m_state;
    // Every rectangle reserved since Clear, in order (a reservation's side
    // by side): what RefusingRect reads of it.
    struct Reserved {
        Box box;
        unsigned int priority;
        unsigned int tag;
        uint64_t unused = 0;  // to 32 bytes: an index is a shift away
    };
    static_assert(sizeof(Reserved) == 32, "a power of two");
    std::vector<Reserved, _tavmo_vi::VSTLAllocator<Reserved>> m_reserved;
    // Results() in order, built on demand.
    mutable CellList m_results;
    mutable std::vector<uint64_t, _tavmo_vi::VSTLAllocator<uint64_t>> m_order;
    mutable bool m_ordered = true;
    CellList m_spare;  // cleared reservations kept for the next frames
    // Rectangles of reservations with more than one: blocks filled in turn,
    // kept across frames.
    struct RectBlock {
        CVRect* rects;
        size_t size;
    };
    std::vector<RectBlock, _tavmo_vi::VSTLAllocator<RectBlock>> m_rectBlocks;
    size_t m_rectBlock = 0;  // block being filled
    size_t m_rectUsed = 0;   // rectangles taken from it
    NaviRouteOverlap m_routeGrid;
    // Cells of 128 px over mask space; rectangles beyond fold onto the border.
    std::vector<Cell, _tavmo_vi::VSTLAllocator<Cell>> m_cells;
    Cell m_wide;                                             // rectangles over too many cells
    std::vector<int, _tavmo_vi::VSTLAllocator<int>> m_used;  // cells filled since Clear
    unsigned int m_stamp = 0;
    sMaskResult* m_last = nullptr;
    // Scratch of Place, kept to spare allocations: tags of the entries marked
    // for eviction (the first m_marked).
    StateList m_evict;
    size_t m_marked = 0;
    // Whether either style list holds an id (read without the lock).
    std::atomic<bool> m_styleFilter{false};
    CVArray<unsigned int> m_hiddenStyles;
    CVArray<unsigned int> m_exclusiveStyles;
    // Leaf lock over the two style lists.
    CVMutex m_styleLock;
};
