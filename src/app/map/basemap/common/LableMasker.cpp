#include "app/map/basemap/common/LableMasker.h"

#include <algorithm>
#include <climits>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "vi/vos/VLog.h"

namespace {

constexpr int kCellShift = 7;  // 128-px cells
constexpr int kGridOrigin = -1024;
constexpr int kGridCells = 32;  // per side: -1024 .. 3071 px
// Freed reservations kept for the next frames.
constexpr size_t kMaxSpare = 4096;
// A rectangle over more cells than this is kept in the wide list.
constexpr int kMaxCells = 64;
// Sides (in px) below this span at most 7 cells: 49, not too many.
constexpr unsigned kFewCellsSide = 6 * (1u << kCellShift);
static_assert(7 * 7 <= kMaxCells, "few cells");
// Rectangles per storage block, and blocks kept across frames.
constexpr size_t kRectBlock = 1024;
constexpr size_t kMaxRectBlocks = 16;

// Tags of cell entries: the slot, a bit for a margin of 0 and one for a
// reservation without owner. Padding carries kSlotMask, which names no slot.
constexpr unsigned int kNoMargin = 0x80000000u;
constexpr unsigned int kNoOwner = 0x40000000u;
constexpr unsigned int kSlotMask = 0x3FFFFFFFu;
// Slot state of an evicted reservation.
constexpr unsigned int kDead = 0x80000000u;

constexpr int kGridEnd = kGridOrigin + (kGridCells << kCellShift) - 1;
// The grid's side in px is 1 << kGridShift.
constexpr int kGridShift = kCellShift + 5;
static_assert(kGridCells << kCellShift == 1 << kGridShift, "the grid's side");

// The cell column (or row) of a coordinate; beyond the grid, the border's.
[[gnu::always_inline]] inline int Clamp(int v) {
    return (std::min(std::max(v, kGridOrigin), kGridEnd) - kGridOrigin) >> kCellShift;
}

int CellIndex(int x, int y) { return y * kGridCells + x; }

bool Holds(const CVArray<unsigned int>& list, unsigned int id) {
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i] == id) return true;
    return false;
}

}  // namespace

CLableMasker::Kind::Kind(int margin, CMapPoiOwner* owner, unsigned flags)
    : m_margin(margin), m_owner(owner), m_flags(flags) {
    m_grow = 4 * (static_cast<int>(margin != 0) & static_cast<int>((flags & MASK_NO_MARGIN) == 0));
    for (int i = 0; i < 4; ++i) {
        m_skip[i] = (flags & MASK_SKIP_NO_MARGIN) ? static_cast<int32_t>(kNoMargin) : 0;
        m_strict[i] = (flags & MASK_STRICT) ? -1 : 0;
        m_normal[i] = (flags & MASK_FORCE) ? 0 : -1;
    }
}

CLableMasker::CLableMasker() : m_cells(kGridCells * kGridCells) { m_styleLock.Create(nullptr); }

CLableMasker::~CLableMasker() {
    Clear();
    for (sMaskResult* m : m_spare) VDelete(m);
    for (const RectBlock& b : m_rectBlocks) VDelete(b.rects);
}

bool CLableMasker::StyleAllowed(unsigned styleId) {
    CVMutexLock l(m_styleLock);
    if (m_exclusiveStyles.GetSize() > 0 && !Holds(m_exclusiveStyles, styleId)) return false;
    return !Holds(m_hiddenStyles, styleId);
}

bool CLableMasker::OnRoute(const CVRect* rects, int count, unsigned styleId) {
    if (m_routeGrid.IsOverlappedRoute(styleId, rects, count)) return true;
    if (!m_pLayer) return false;
    _tavmo_framework::CollisionControl* control = m_pLayer->GetCollisionControl();
    // Without routes every test below answers 0; the engine is not fetched.
    if (!control || !control->HasRoutes()) return false;
    return OnControlRoute(*control, rects, count, styleId);
}

[[gnu::noinline]] bool CLableMasker::OnControlRoute(_tavmo_framework::CollisionControl& control, const CVRect* rects,
                                                    int count, unsigned styleId) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    if (!engine) return false;
    for (int i = 0; i < count; ++i)
        if (control.IntersectingWithRoute(m_mapStatus, rects[i], static_cast<int>(styleId), engine)) return true;
    return false;
}

inline CLableMasker::Box CLableMasker::Stored(const CVRect& r) {
    const int ylo = std::min(r.top, r.bottom), yhi = std::max(r.top, r.bottom);
    if (!(r.left < r.right && ylo < yhi)) return kNever;
    return Box{r.left, ylo, ~r.right, ~yhi};
}

[[gnu::always_inline]] inline void CLableMasker::StoredAndSpan(const CVRect& r, Box& b, Span& s) {
    b = Stored(r);
    s = SpanOf(r);
}

inline bool CLableMasker::Meets(const Box& b, const Box& key) {
    return b.x0 < key.x0 && b.y0 < key.y0 && b.nx1 < key.nx1 && b.ny1 < key.ny1;
}

[[gnu::always_inline]] inline void CLableMasker::Cell::Pad(Group& g) {
    for (size_t i = 0; i < 4; ++i) {
        g.box[i] = kNever;
        g.tag[i] = kSlotMask;
    }
}

void CLableMasker::Cell::Grow() {
    groups.emplace_back();
    Pad(groups.back());
    room = 4 * groups.size();
}

[[gnu::always_inline]] inline void CLableMasker::Cell::Add(const Box& b, unsigned int priority, unsigned int tag) {
    const size_t n = size;
    // Groups past the entries stay padded, so one is new only when the cell
    // grows beyond what it held before.
    if (n == room) Grow();
    Group& g = groups[n / 4];
    g.box[n % 4] = b;
    g.priority[n % 4] = priority;
    g.tag[n % 4] = tag;
    size = n + 1;
}

void CLableMasker::Cell::Remove(size_t i) {
    const size_t last = size - 1;
    Group& to = groups[i / 4];
    Group& from = groups[last / 4];
    to.box[i % 4] = from.box[last % 4];
    to.priority[i % 4] = from.priority[last % 4];
    to.tag[i % 4] = from.tag[last % 4];
    from.box[last % 4] = kNever;
    from.tag[last % 4] = kSlotMask;
    size = last;
}

uint64_t CLableMasker::Cell::Matches(unsigned int slot, size_t from, size_t to) const {
    uint64_t found = 0;
    for (size_t g = from; g < to; ++g)
        for (size_t i = 0; i < 4; ++i)
            found |= uint64_t{(groups[g].tag[i] & kSlotMask) == slot} << (4 * (g - from) + i);
    return found;
}

void CLableMasker::Cell::RemoveAll(unsigned int slot) {
    // Highest index first, so the entry moved into a hole is never one still
    // to be removed.
    const size_t count = Groups();
    for (size_t base = count / 16 * 16;; base -= 16) {
        for (uint64_t found = Matches(slot, base, std::min(count, base + 16)); found;) {
            const int bit = 63 - __builtin_clzll(found);
            found &= ~(uint64_t{1} << bit);
            Remove(4 * base + static_cast<size_t>(bit));
        }
        if (base == 0) break;
    }
}

void CLableMasker::Cell::Clear() {
    for (size_t g = 0; g < Groups(); ++g) Pad(groups[g]);
    size = 0;
    listed = false;
}

[[gnu::always_inline]] inline void CLableMasker::Mark(unsigned int slot) {
    if (m_marked == m_evict.size())
        m_evict.push_back(slot);
    else
        m_evict[m_marked] = slot;
    ++m_marked;
}

namespace {

// An entry kept without a margin passes a candidate that skips those, unjudged.
[[gnu::always_inline]] inline bool PassesUnjudged(unsigned int flags, unsigned int tag) {
    return (flags & CLableMasker::MASK_SKIP_NO_MARGIN) && (tag & kNoMargin);
}

}  // namespace

[[gnu::always_inline]] inline bool CLableMasker::Judge(const Rules& rules, unsigned int priority, unsigned int tag,
                                                       const CMapPoiOwner* owner) {
    if (PassesUnjudged(rules.flags, tag)) return true;
    if ((rules.flags & MASK_SAME_OWNER) && rules.owner && owner == rules.owner) return false;
    if (rules.flags & MASK_STRICT) return false;
    if (rules.flags & MASK_FORCE) {
        if (priority >= rules.priority) return true;
    } else if (!owner || priority >= rules.priority) {
        return false;
    }
    // Marked once per entry met; repeats are dropped on acceptance.
    Mark(tag & kSlotMask);
    return true;
}

[[gnu::always_inline]] inline CLableMasker::Span CLableMasker::SpanOf(int x0, int y0, int x1, int y1) {
    return Span{Clamp(x0), Clamp(y0), Clamp(x1), Clamp(y1)};
}

[[gnu::always_inline]] inline CLableMasker::Span CLableMasker::SpanOf(const CVRect& r) {
    return SpanOf(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                  std::max(r.top, r.bottom));
}

[[gnu::always_inline]] inline const CMapPoiOwner* CLableMasker::OwnerOf(unsigned int tag) const {
    return m_slots[tag & kSlotMask]->owner;
}

inline unsigned int CLableMasker::TagOf(unsigned int slot, const sMaskResult& m) {
    return slot | (m.margin == 0 ? kNoMargin : 0u) | (m.owner ? 0u : kNoOwner);
}

struct CLableMasker::Lanes {
    Box key;
    Rules rules;
};

template <bool kSameOwner>
[[gnu::always_inline]] inline bool CLableMasker::Scan(const Lanes& lanes, const Cell& cell) {
    const size_t count = cell.Groups();
    const Group* const groups = cell.groups.data();
    // Room for every entry of the cell to be marked.
    if (m_evict.size() < m_marked + 4 * count) m_evict.resize(2 * (m_marked + 4 * count));
    unsigned int* const out = m_evict.data();
    size_t n = m_marked;
    (void)out;
    (void)n;
    for (size_t gi = 0; gi < count; ++gi)
        for (size_t i = 0; i < 4; ++i) {
            const Group& g = groups[gi];
            if (Meets(g.box[i], lanes.key) && !Judge(lanes.rules, g.priority[i], g.tag[i], OwnerOf(g.tag[i])))
                return false;
        }
    return true;
}

[[gnu::always_inline]] inline bool CLableMasker::Refuses(const Lanes& lanes, const Group& g) {
    for (size_t i = 0; i < 4; ++i)
        if (Meets(g.box[i], lanes.key) && !Judge(lanes.rules, g.priority[i], g.tag[i], OwnerOf(g.tag[i]))) return true;
    return false;
}

[[gnu::always_inline]] inline bool CLableMasker::Met(const Lanes& lanes, const Cell& cell) {
    const size_t count = cell.Groups();
    for (size_t gi = 0; gi < count; ++gi) {
        const Group& g = cell.groups[gi];
        for (size_t i = 0; i < 4; ++i)
            if (Meets(g.box[i], lanes.key) && !PassesUnjudged(lanes.rules.flags, g.tag[i]))
                return true;
    }
    return false;
}

bool CLableMasker::Unmet(Lanes& lanes, const CVRect* rects, int count, int grow) {
    // The least and greatest of each side over rects: the union of the
    // candidates lies within them grown, empty candidates or not.
    int left, top, right, bottom;
    left = right = rects[0].left;
    top = bottom = rects[0].top;
    for (int i = 0; i < count; ++i) {
        const CVRect& r = rects[i];
        left = std::min(left, r.left);
        right = std::max(right, r.right);
        top = std::min(top, std::min(r.top, r.bottom));
        bottom = std::max(bottom, std::max(r.top, r.bottom));
    }
    // Sides as ProbeOf grows them; a union that is not a box is left to the
    // scans.
    left -= grow;
    top -= grow;
    right += grow;
    bottom += grow;
    if (left >= right) return false;
    const Box all{right, bottom, ~left, ~top};
    const Span sp = SpanOfProbe(all);
    if (sp.Cells() > kMaxCells) return false;
    SetKey(lanes, all);
    if (m_wide.Size() > 0 && Met(lanes, m_wide)) return false;
    return ForCells(sp, [&](const Cell& cell, int) { return !Met(lanes, cell); });
}

template <bool kSameOwner>
[[gnu::always_inline]] inline bool CLableMasker::ScanCells(const Lanes& lanes, const Span& sp) {
    if (m_wide.Size() > 0 && !Scan<kSameOwner>(lanes, m_wide)) return false;
    if (sp.x0 == sp.x1 && sp.y0 == sp.y1) return Scan<kSameOwner>(lanes, m_cells[CellIndex(sp.x0, sp.y0)]);
    return ForCells(sp, [&](const Cell& cell, int) { return Scan<kSameOwner>(lanes, cell); });
}

bool CLableMasker::ScanAll(const Rules& rules, const Box& key) {
    for (size_t slot = 0; slot < m_slots.size(); ++slot) {
        if (m_state[slot] & kDead) continue;
        const sMaskResult* m = m_slots[slot];
        const CVRect* r = m->Rects();
        for (int j = 0; j < m->rectCount; ++j) {
            if (!Meets(Stored(r[j]), key)) continue;
            if (!Judge(rules, m->priority, TagOf(static_cast<unsigned int>(slot), *m), m->owner)) return false;
            break;
        }
    }
    return true;
}

bool CLableMasker::OffRoute(const CVRect* rects, int count, unsigned flags, unsigned styleId) {
    if ((flags & MASK_FORCE) || (!m_pLayer && m_routeGrid.Cells().GetSize() == 0)) return true;
    return !OnRoute(rects, count, styleId);
}

[[gnu::always_inline]] inline int CLableMasker::MarginGrow(int margin, unsigned flags) {
    return 4 * (static_cast<int>(margin != 0) & static_cast<int>((flags & MASK_NO_MARGIN) == 0));
}

[[gnu::always_inline]] inline bool CLableMasker::ProbeOf(const CVRect& r, int grow, Box& probe) {
    // CVRect::InflateRect, y from ylo to yhi.
    const int left = r.left - grow, right = r.right + grow;
    const int ylo = std::min(r.top, r.bottom) - grow, yhi = std::max(r.top, r.bottom) + grow;
    if (!(left < right && ylo < yhi)) return false;
    probe = Box{right, yhi, ~left, ~ylo};
    return true;
}

[[gnu::always_inline]] inline CLableMasker::Span CLableMasker::SpanOfProbe(const Box& probe) {
    return SpanOf(~probe.nx1, ~probe.ny1, probe.x0, probe.y0);
}

[[gnu::always_inline]] inline bool CLableMasker::CandidateOf(const CVRect& r, int grow, Box& probe, Span& sp) {
    if (!ProbeOf(r, grow, probe)) return false;
    sp = SpanOfProbe(probe);
    return true;
}

[[gnu::always_inline]] inline CLableMasker::Lanes CLableMasker::LanesOf(unsigned priority, CMapPoiOwner* owner,
                                                                      unsigned flags, const Kind* kind) {
    (void)kind;
    return Lanes{Box{}, Rules{owner, priority, flags}};
}

[[gnu::always_inline]] inline void CLableMasker::SetKey(Lanes& lanes, const Box& probe) {
    lanes.key = probe;
}

[[gnu::always_inline]] inline int CLableMasker::Place(const CVString* key, const CVRect* rects, int count,
                                                      unsigned priority, int margin, CMapPoiOwner* owner,
                                                      unsigned flags, const Kind* kind, unsigned styleId) {
    if (kind != nullptr) {
        margin = kind->m_margin;
        owner = kind->m_owner;
        flags = kind->m_flags;
    }
    if (m_styleFilter.load(std::memory_order_acquire) && !StyleAllowed(styleId)) return 0;
    if (count > 0xFFFF) {
        CVLog::Log(kLogError, "label masker: %d rectangles for one label", count);
        return 0;
    }
    if (m_slots.size() >= kSlotMask) {
        CVLog::Log(kLogError, "label masker: no slot for another reservation");
        return 0;
    }

    // Every overlap of a candidate (a rectangle, 4 px larger with a margin) is
    // judged; any refusal ends the call (refusal and the evicted set do not
    // depend on the order of the reservations met).
    const int grow = kind != nullptr ? kind->m_grow : MarginGrow(margin, flags);
    const Rules rules{owner, priority, flags};
    Lanes lanes = LanesOf(priority, owner, flags, kind);
    const bool sameOwner = (flags & MASK_SAME_OWNER) && owner;
    m_marked = 0;
    // A road name's many boxes mostly meet nothing: one look over the cells
    // of their union then stands for a scan per box.
    const bool unmet = count > 1 && Unmet(lanes, rects, count, grow);
    for (int i = 0; i < count && !unmet; ++i) {
        Box probe;
        Span sp;
        // An empty candidate meets nothing.
        if (!CandidateOf(rects[i], grow, probe, sp)) continue;
        if (sp.Cells() > kMaxCells) {
            if (!ScanAll(rules, probe)) return 0;
            continue;
        }
        SetKey(lanes, probe);
        if (!(sameOwner ? ScanCells<true>(lanes, sp) : ScanCells<false>(lanes, sp))) return 0;
    }
    if (!OffRoute(rects, count, flags, styleId)) return 0;
    return key ? Reserve(*key, rects, count, priority, margin, owner, flags) : 1;
}

int CLableMasker::Emplace(const CVString& key, const CVRect& rect, unsigned priority, int margin,
                          CMapPoiOwner* owner, unsigned flags, unsigned styleId) {
    return Place(&key, &rect, 1, priority, margin, owner, flags, nullptr, styleId);
}

int CLableMasker::Emplace(const CVString& key, const CVRect& rect, unsigned priority, const Kind& kind,
                          unsigned styleId) {
    return Place(&key, &rect, 1, priority, 0, nullptr, 0, &kind, styleId);
}

int CLableMasker::Admits(const CVRect& rect, unsigned priority, int margin, CMapPoiOwner* owner, unsigned flags,
                         unsigned styleId) {
    return Place(nullptr, &rect, 1, priority, margin, owner, flags, nullptr, styleId);
}

int CLableMasker::RefusingEntry(const CVRect& rect, unsigned priority, int margin, CMapPoiOwner* owner,
                                unsigned flags, int hint) {
    // Point labels mostly ask without flags: their rules are then constants.
    return flags == 0 ? Refusing<true>(rect, priority, margin, owner, 0, hint)
                      : Refusing<false>(rect, priority, margin, owner, flags, hint);
}

template <bool kNoFlags>
[[gnu::always_inline]] inline int CLableMasker::Refusing(const CVRect& rect, unsigned priority, int margin,
                                                         CMapPoiOwner* owner, unsigned flags, int hint) {
    if (kNoFlags) flags = 0;
    // The candidate and rules as Place makes them.
    Box probe;
    Span sp;
    if (!CandidateOf(rect, MarginGrow(margin, flags), probe, sp) || sp.Cells() > kMaxCells) return -1;
    Lanes lanes = LanesOf(priority, owner, flags, nullptr);
    SetKey(lanes, probe);
    // A place is cell << 16 | group. An entry that meets the candidate is
    // listed in a cell of the candidate's span as well, so a refusal met in
    // any cell is one Place meets.
    constexpr int kGroupBits = 16;
    int found = -1;
    constexpr size_t kCells = kGridCells * kGridCells;  // m_cells' size
    const size_t cell = hint >= 0 ? static_cast<size_t>(hint >> kGroupBits) : kCells;
    const size_t group = hint >= 0 ? static_cast<size_t>(hint & ((1 << kGroupBits) - 1)) : 0;
    if (cell < kCells && group < m_cells[cell].Groups() && Refuses(lanes, m_cells[cell].groups[group])) {
        found = hint;
    } else {
        ForCells(sp, [&](const Cell& c, int index) {
            const size_t groups = std::min(c.Groups(), size_t{1} << kGroupBits);
            for (size_t g = 0; g < groups; ++g) {
                if (!Refuses(lanes, c.groups[g])) continue;
                found = (index << kGroupBits) | static_cast<int>(g);
                return false;
            }
            return true;
        });
    }
    m_marked = 0;
    return found;
}

[[gnu::always_inline]] inline bool CLableMasker::ReservedRefuses(size_t index, unsigned priority) const {
    const Reserved& e = m_reserved[index];
    // Judge without flags: an entry met refuses unless weaker and owned.
    return !(m_state[e.tag & kSlotMask] & kDead) && ((e.tag & kNoOwner) != 0 || e.priority >= priority);
}

int CLableMasker::RefusingRect(const CVRect& rect, unsigned priority, int hint) {
    // The candidate as Place makes it for a margin without flags.
    Box probe;
    if (!ProbeOf(rect, MarginGrow(1, 0), probe)) return -1;
    // The rectangle that refused the label last time most often still does,
    // wherever its entries sit in the cells now.
    const auto at = static_cast<size_t>(hint);
    if (hint >= 0 && at < m_reserved.size() && Meets(m_reserved[at].box, probe) && ReservedRefuses(at, priority))
        return hint;
    return RefusingNear(rect, priority, hint);
}

[[gnu::noinline]] int CLableMasker::RefusingNear(const CVRect& rect, unsigned priority, int hint) {
    Box probe;
    ProbeOf(rect, MarginGrow(1, 0), probe);  // not empty: RefusingRect looked
    // Another rectangle of the same reservation (a road name's glyphs).
    const auto at = static_cast<size_t>(hint);
    if (hint >= 0 && at < m_reserved.size() && ReservedRefuses(at, priority)) {
        const unsigned int slot = m_reserved[at].tag & kSlotMask;
        for (size_t i = at + 1; i < m_reserved.size() && (m_reserved[i].tag & kSlotMask) == slot; ++i)
            if (Meets(m_reserved[i].box, probe)) return static_cast<int>(i);
        for (size_t i = at; i-- > 0 && (m_reserved[i].tag & kSlotMask) == slot;)
            if (Meets(m_reserved[i].box, probe)) return static_cast<int>(i);
    }
    return RefusingInCells(probe, priority);
}

int CLableMasker::RefusingInCells(const Box& probe, unsigned priority) {
    // As Refusing looks.
    const bool few = static_cast<unsigned>(probe.x0) - static_cast<unsigned>(~probe.nx1) < kFewCellsSide &&
                     static_cast<unsigned>(probe.y0) - static_cast<unsigned>(~probe.ny1) < kFewCellsSide;
    const Span sp = SpanOfProbe(probe);
    if (!few && sp.Cells() > kMaxCells) return -1;
    Lanes lanes = LanesOf(priority, nullptr, 0, nullptr);
    SetKey(lanes, probe);
    unsigned int found = kSlotMask;
    ForCells(sp, [&](const Cell& c, int) {
        const size_t groups = c.Groups();
        for (size_t g = 0; g < groups; ++g) {
            const Group& group = c.groups[g];
            for (size_t i = 0; i < 4; ++i) {
                if (!Meets(group.box[i], lanes.key) ||
                    Judge(lanes.rules, group.priority[i], group.tag[i], OwnerOf(group.tag[i])))
                    continue;
                found = group.tag[i] & kSlotMask;
                return false;
            }
        }
        return true;
    });
    m_marked = 0;
    if (found == kSlotMask) return -1;
    // The rectangle of the slot's that met: its rectangles lie side by side
    // in slot order.
    auto it = std::lower_bound(m_reserved.begin(), m_reserved.end(), found,
                               [](const Reserved& r, unsigned int slot) { return (r.tag & kSlotMask) < slot; });
    const auto first = static_cast<size_t>(it - m_reserved.begin());
    for (size_t i = first; i < m_reserved.size() && (m_reserved[i].tag & kSlotMask) == found; ++i)
        if (Meets(m_reserved[i].box, probe)) return static_cast<int>(std::min<size_t>(i, INT_MAX));
    return static_cast<int>(std::min<size_t>(first, INT_MAX));
}

int CLableMasker::Emplace(const CVString& key, const CVArray<CVRect>& rects, unsigned priority, int margin,
                          CMapPoiOwner* owner, unsigned flags, unsigned styleId) {
    return Place(&key, rects.GetData(), rects.GetSize(), priority, margin, owner, flags, nullptr, styleId);
}

int CLableMasker::Reserve(const CVString& key, const CVRect* rects, int count, unsigned priority, int margin,
                          CMapPoiOwner* owner, unsigned flags) {
    sMaskResult* added = Take(count);
    if (!added) {
        CVLog::Log(kLogError, "label masker: no memory for a reservation");
        return 0;
    }
    added->owner = (flags & MASK_FORCE) ? nullptr : owner;
    added->key = key;
    added->priority = priority;
    added->margin = margin;
    if (count == 1)
        added->rect = rects[0];
    else if (count > 1)
        std::copy(rects, rects + count, added->rects);
    const auto slot = static_cast<unsigned int>(m_slots.size());
    m_slots.push_back(added);
    m_state.push_back(0);

    // Owners that decline keep their reservation; PkDefeat may not re-enter
    // this masker, so the marked slots stay valid.
    NextStamp();
    for (size_t i = 0; i < m_marked; ++i) {
        const unsigned int marked = m_evict[i] & kSlotMask;
        unsigned int& state = m_state[marked];
        if (state == m_stamp || (state & kDead)) continue;
        state = m_stamp;
        sMaskResult* m = m_slots[marked];
        if (!m->owner || m->owner->PkDefeat(this, m->key, static_cast<int>(m->priority)) != 0) Evict(marked);
    }
    Index(slot);
    m_last = added;
    m_ordered = false;
    return 1;
}

template <class F>
[[gnu::always_inline]] inline bool CLableMasker::ForCells(const Span& sp, F&& f) {
    // One loop over the span's cells, row by row.
    const int width = sp.x1 - sp.x0 + 1;
    const int cells = sp.Cells();
    int row = CellIndex(sp.x0, sp.y0);
    int x = 0;
    for (int k = 0; k < cells; ++k) {
        if (!f(m_cells[static_cast<size_t>(row + x)], row + x)) return false;
        // All ones at the end of a row, as a mask rather than a branch.
        const int wrap = -static_cast<int>(++x == width);
        row += wrap & kGridCells;
        x &= ~wrap;
    }
    return true;
}

void CLableMasker::Evict(unsigned int slot) {
    m_state[slot] = kDead;
    const sMaskResult* m = m_slots[slot];
    if (m == m_last) m_last = nullptr;
    // Its entries leave the wide list and each cell its other rectangles
    // span together.
    Span all{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    bool wide = false;
    const CVRect* r = m->Rects();
    for (int i = 0; i < m->rectCount; ++i) {
        const Span s = SpanOf(r[i]);
        if (s.Cells() > kMaxCells) {
            wide = true;
            continue;
        }
        all = Span{std::min(all.x0, s.x0), std::min(all.y0, s.y0), std::max(all.x1, s.x1), std::max(all.y1, s.y1)};
    }
    if (wide) m_wide.RemoveAll(slot);
    if (all.x0 <= all.x1) ForCells(all, [slot](Cell& cell, int) {
        cell.RemoveAll(slot);
        return true;
    });
}

void CLableMasker::NextStamp() {
    if (++m_stamp < kDead) return;
    // Wrapped: no mark of an earlier acceptance may equal a new stamp.
    for (unsigned int& s : m_state)
        if (!(s & kDead)) s = 0;
    m_stamp = 1;
}

const std::vector<sMaskResult*, _tavmo_vi::VSTLAllocator<sMaskResult*>>& CLableMasker::Results() const {
    if (m_ordered) return m_results;
    // Priority first, then the newer (the higher slot) first.
    m_order.clear();
    for (size_t slot = 0; slot < m_slots.size(); ++slot)
        if (!(m_state[slot] & kDead)) m_order.push_back((uint64_t{m_slots[slot]->priority} << 32) | slot);
    std::sort(m_order.begin(), m_order.end(), [](uint64_t a, uint64_t b) { return a > b; });
    m_results.clear();
    for (uint64_t k : m_order) m_results.push_back(m_slots[static_cast<size_t>(k & 0xFFFFFFFFu)]);
    m_ordered = true;
    return m_results;
}

[[gnu::always_inline]] inline void CLableMasker::AddTo(int index, const Box& b, unsigned int priority,
                                                       unsigned int tag) {
    Cell& cell = m_cells[static_cast<size_t>(index)];
    if (!cell.listed) {
        cell.listed = true;
        m_used.push_back(index);
    }
    cell.Add(b, priority, tag);
}

void CLableMasker::Index(unsigned int slot) {
    const sMaskResult* m = m_slots[slot];
    const unsigned int tag = TagOf(slot, *m);
    const unsigned int priority = m->priority;
    const CVRect* r = m->Rects();
    const int count = m->rectCount;
    for (int i = 0; i < count; ++i) {
        Box b;
        Span s;
        StoredAndSpan(r[i], b, s);
        m_reserved.push_back(Reserved{b, priority, tag});
        // Most rectangles (a glyph's, a mark's) lie in one cell, and most
        // others in two side by side (in ForCells' order).
        const int across = s.x1 - s.x0, down = s.y1 - s.y0;
        if ((across | down) == 0) {
            AddTo(CellIndex(s.x0, s.y0), b, priority, tag);
        } else if (across + down == 1) {
            AddTo(CellIndex(s.x0, s.y0), b, priority, tag);
            AddTo(CellIndex(s.x1, s.y1), b, priority, tag);
        } else {
            IndexSpan(b, s, priority, tag);
        }
    }
}

[[gnu::noinline]] void CLableMasker::IndexSpan(const Box& b, const Span& s, unsigned int priority, unsigned int tag) {
    if (s.Cells() > kMaxCells) {
        m_wide.Add(b, priority, tag);
        return;
    }
    // Row by row, as ForCells goes.
    for (int y = s.y0; y <= s.y1; ++y)
        for (int x = s.x0; x <= s.x1; ++x) AddTo(CellIndex(x, y), b, priority, tag);
}

CVRect* CLableMasker::RectRoom(int count) {
    const auto n = static_cast<size_t>(count);
    while (m_rectBlock < m_rectBlocks.size()) {
        RectBlock& b = m_rectBlocks[m_rectBlock];
        if (b.size - m_rectUsed >= n) {
            CVRect* room = b.rects + m_rectUsed;
            m_rectUsed += n;
            return room;
        }
        ++m_rectBlock;
        m_rectUsed = 0;
    }
    const size_t size = std::max(n, kRectBlock);
    CVRect* rects = VNew<CVRect>(static_cast<int>(size), __FILE__, __LINE__);
    if (!rects) return nullptr;
    m_rectBlocks.push_back(RectBlock{rects, size});
    m_rectBlock = m_rectBlocks.size() - 1;
    m_rectUsed = n;
    return rects;
}

sMaskResult* CLableMasker::Take(int count) {
    CVRect* room = nullptr;
    if (count > 1) {
        room = RectRoom(count);
        if (!room) return nullptr;
    }
    sMaskResult* m = nullptr;
    if (!m_spare.empty()) {
        m = m_spare.back();
        m_spare.pop_back();
    } else {
        m = VNEW(sMaskResult);
        if (!m) return nullptr;
    }
    m->rects = room;
    m->rectCount = static_cast<unsigned short>(count);
    return m;
}

void CLableMasker::Clear() {
    // Last slot first: Take hands them out again in slot order, so a
    // reservation's key most often goes to one of the same label (a layout
    // reserves in the order of the one before), whose room it has.
    for (auto it = m_slots.rbegin(); it != m_slots.rend(); ++it) {
        sMaskResult* m = *it;
        if (m_spare.size() >= kMaxSpare) {
            VDelete(m);
            continue;
        }
        m->rects = nullptr;
        m->rectCount = 0;
        m->owner = nullptr;
        m_spare.push_back(m);
    }
    m_slots.clear();
    m_state.clear();
    m_reserved.clear();
    m_results.clear();
    m_ordered = true;
    m_last = nullptr;
    for (int index : m_used) m_cells[static_cast<size_t>(index)].Clear();
    m_used.clear();
    m_wide.Clear();
    // Blocks beyond the first few (a crowded frame's) are freed.
    while (m_rectBlocks.size() > kMaxRectBlocks) {
        VDelete(m_rectBlocks.back().rects);
        m_rectBlocks.pop_back();
    }
    m_rectBlock = 0;
    m_rectUsed = 0;
}

void CLableMasker::SetNaviRoutes(const NaviRouteOverlap::Routes& routes, const NaviRouteOverlap::Ids& ids,
                                 float width) {
    m_routeGrid.SetNaviRoutes(routes, ids, width);
}

void CLableMasker::BuildNaviRoutesGrid(const CMapStatus& status, std::shared_ptr<_tavmo_vi::RenderCamera> camera) {
    m_routeGrid.BuildGrid(status, std::move(camera), this);
}

void CLableMasker::SetSceneStylelistImpl(const CVArray<unsigned int>& hidden, const CVArray<unsigned int>& exclusive) {
    CVMutexLock l(m_styleLock);
    m_hiddenStyles.Copy(hidden);
    m_exclusiveStyles.Copy(exclusive);
    m_styleFilter.store(m_hiddenStyles.GetSize() > 0 || m_exclusiveStyles.GetSize() > 0, std::memory_order_release);
}
