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

[[gnu::always_inline]] inline int Clamp(long long v) {
    const long long c = (v - kGridOrigin) >> kCellShift;
    return static_cast<int>(std::min<long long>(std::max<long long>(c, 0), kGridCells - 1));
}

// Slot tags of cell entries.
constexpr unsigned int kNoMargin = 0x80000000u;
constexpr unsigned int kSlotMask = 0x7FFFFFFFu;
// Slot state of an evicted reservation.
constexpr unsigned int kDead = 0x80000000u;

struct Span {
    int x0, y0, x1, y1;
    int Cells() const { return (x1 - x0 + 1) * (y1 - y0 + 1); }
};

// Cells of the closed rectangle from x0 to x1 and y0 to y1 (x0 <= x1,
// y0 <= y1); cells beyond the grid fold onto its border, so two rectangles
// that meet always share a cell.
[[gnu::always_inline]] inline Span CellSpan(int x0, int y0, int x1, int y1) {
    return Span{Clamp(x0), Clamp(y0), Clamp(x1), Clamp(y1)};
}

[[gnu::always_inline]] inline Span CellSpan(const CVRect& r) {
    return CellSpan(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                    std::max(r.top, r.bottom));
}

int CellIndex(int x, int y) { return y * kGridCells + x; }

bool Holds(const CVArray<unsigned int>& list, unsigned int id) {
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i] == id) return true;
    return false;
}

template <class List>
void Drop(List& list, size_t i) {
    list[i] = list.back();
    list.pop_back();
}

}  // namespace

sMaskResult::~sMaskResult() {
    if (rectCount > 1) VDelete(rects);
}

CLableMasker::CLableMasker() : m_cells(kGridCells * kGridCells) { m_styleLock.Create(nullptr); }

CLableMasker::~CLableMasker() {
    Clear();
    for (sMaskResult* m : m_spare) VDelete(m);
}

int CLableMasker::Emplace(const CVString& key, const CVRect& rect, unsigned priority, int margin,
                          CMapPoiOwner* owner, unsigned flags, unsigned styleId) {
    return Place(key, &rect, 1, nullptr, priority, margin, owner, flags, styleId);
}

int CLableMasker::Emplace(const CVString& key, const CVArray<CVRect>& rects, unsigned priority, int margin,
                          CMapPoiOwner* owner, unsigned flags, unsigned styleId) {
    return Place(key, rects.GetData(), rects.GetSize(), &rects, priority, margin, owner, flags, styleId);
}

bool CLableMasker::StyleAllowed(unsigned styleId) {
    CVMutexLock l(m_styleLock);
    if (m_exclusiveStyles.GetSize() > 0 && !Holds(m_exclusiveStyles, styleId)) return false;
    return !Holds(m_hiddenStyles, styleId);
}

bool CLableMasker::OnRoute(const CVArray<CVRect>& rects, unsigned styleId) {
    if (m_routeGrid.IsOverlappedRoute(styleId, rects)) return true;
    if (!m_pLayer) return false;
    _tavmo_framework::CollisionControl* control = m_pLayer->GetCollisionControl();
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    if (!control || !engine) return false;
    for (int i = 0; i < rects.GetSize(); ++i)
        if (control->IntersectingWithRoute(m_mapStatus, rects[i], static_cast<int>(styleId), engine)) return true;
    return false;
}

[[gnu::always_inline]] inline bool CLableMasker::Meets(const Entry& e, const Entry& c) {
    return static_cast<bool>(static_cast<int>(e.left < c.right) & static_cast<int>(c.left < e.right) &
                             static_cast<int>(e.ylo < c.yhi) & static_cast<int>(c.ylo < e.yhi));
}

inline CLableMasker::Entry CLableMasker::Stored(const CVRect& r, const Entry& info) {
    Entry e = info;
    e.left = r.left;
    e.ylo = std::min(r.top, r.bottom);
    e.right = r.right;
    e.yhi = std::max(r.top, r.bottom);
    if (!(e.left < e.right && e.ylo < e.yhi)) {
        e.left = e.ylo = INT_MAX;
        e.right = e.yhi = INT_MIN;
    }
    return e;
}

inline CLableMasker::Entry CLableMasker::Info(const sMaskResult* m, unsigned int slot) {
    return Entry{0, 0, 0, 0, m->priority, slot | (m->margin == 0 ? kNoMargin : 0u), m->owner};
}

[[gnu::always_inline]] inline bool CLableMasker::Judge(const Rules& rules, const Entry& e, unsigned int slot) {
    if ((rules.flags & MASK_SKIP_NO_MARGIN) && (e.tag & kNoMargin)) return true;
    if ((rules.flags & MASK_SAME_OWNER) && rules.owner && e.owner == rules.owner) return false;
    if (rules.flags & MASK_STRICT) return false;
    if (rules.flags & MASK_FORCE) {
        if (e.priority >= rules.priority) return true;
    } else if (!e.owner || e.priority >= rules.priority) {
        return false;
    }
    unsigned int& state = m_state[slot];
    if (state != m_stamp) {
        state = m_stamp;
        m_evict.push_back(slot);
    }
    return true;
}

[[gnu::always_inline]] inline bool CLableMasker::Scan(const Rules& rules, const EntryList& list, const Entry& c) {
    const Entry* it = list.data();
    const Entry* const end = it + list.size();
    // Entries as strong as a forced newcomer only stand beside it: skipped.
    if (rules.skipStrong)
        it = std::partition_point(it, end, [&rules](const Entry& e) { return e.priority >= rules.priority; });
    for (; it != end; ++it)
        if (Meets(*it, c) && !Judge(rules, *it, it->tag & kSlotMask)) return false;
    return true;
}

bool CLableMasker::ScanAll(const Rules& rules, const Entry& c) {
    for (size_t slot = 0; slot < m_slots.size(); ++slot) {
        if (m_state[slot] & kDead) continue;
        const sMaskResult* m = m_slots[slot];
        const Entry info = Info(m, static_cast<unsigned int>(slot));
        const CVRect* r = m->Rects();
        for (int j = 0; j < m->rectCount; ++j) {
            if (!Meets(Stored(r[j], info), c)) continue;
            if (!Judge(rules, info, static_cast<unsigned int>(slot))) return false;
            break;
        }
    }
    return true;
}

int CLableMasker::Place(const CVString& key, const CVRect* rects, int count, const CVArray<CVRect>* array,
                        unsigned priority, int margin, CMapPoiOwner* owner, unsigned flags, unsigned styleId) {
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
    const int grow = (margin != 0 && !(flags & MASK_NO_MARGIN)) ? 4 : 0;
    const bool strict = (flags & MASK_STRICT) || ((flags & MASK_SAME_OWNER) && owner);
    const Rules rules{owner, priority, flags, (flags & MASK_FORCE) && !strict};
    NextStamp();
    m_evict.clear();
    for (int i = 0; i < count; ++i) {
        const CVRect& r = rects[i];
        // CVRect::InflateRect on an entry.
        const Entry c{r.left - grow, std::min(r.top, r.bottom) - grow, r.right + grow,
                      std::max(r.top, r.bottom) + grow, 0, 0, nullptr};
        // An empty candidate meets nothing.
        if (!(c.left < c.right && c.ylo < c.yhi)) continue;
        const Span sp = CellSpan(c.left, c.ylo, c.right, c.yhi);
        if (sp.Cells() > kMaxCells) {
            if (!ScanAll(rules, c)) return 0;
            continue;
        }
        if (!m_wide.empty() && !Scan(rules, m_wide, c)) return 0;
        for (int y = sp.y0; y <= sp.y1; ++y)
            for (int x = sp.x0; x <= sp.x1; ++x)
                if (!Scan(rules, m_cells[static_cast<size_t>(CellIndex(x, y))], c)) return 0;
    }

    if (!(flags & MASK_FORCE) && (m_pLayer || m_routeGrid.Cells().GetSize() > 0)) {
        CVArray<CVRect> single;
        if (!array) {
            if (single.Add(rects[0]) < 0) return 0;
            array = &single;
        }
        if (OnRoute(*array, styleId)) return 0;
    }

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
    for (unsigned int marked : m_evict) {
        sMaskResult* m = m_slots[marked];
        if (!m->owner || m->owner->PkDefeat(this, m->key, static_cast<int>(m->priority)) != 0) Evict(marked);
    }
    Index(slot);
    m_last = added;
    m_ordered = false;
    return 1;
}

void CLableMasker::Evict(unsigned int slot) {
    m_state[slot] = kDead;
    const sMaskResult* m = m_slots[slot];
    if (m == m_last) m_last = nullptr;
    // Its entries leave the cells (one per rectangle and cell).
    const unsigned int priority = m->priority;
    auto drop = [slot, priority](EntryList& list) {
        auto it = std::partition_point(list.begin(), list.end(),
                                       [priority](const Entry& e) { return e.priority > priority; });
        while (it != list.end() && (it->tag & kSlotMask) != slot) ++it;
        if (it != list.end()) list.erase(it);
    };
    const CVRect* r = m->Rects();
    for (int i = 0; i < m->rectCount; ++i) {
        const Span s = CellSpan(r[i]);
        if (s.Cells() > kMaxCells) {
            drop(m_wide);
            continue;
        }
        for (int y = s.y0; y <= s.y1; ++y)
            for (int x = s.x0; x <= s.x1; ++x) drop(m_cells[static_cast<size_t>(CellIndex(x, y))]);
    }
}

void CLableMasker::NextStamp() {
    if (++m_stamp < kDead) return;
    // Wrapped: no mark of an earlier query may equal a new stamp.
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

void CLableMasker::Index(unsigned int slot) {
    const sMaskResult* m = m_slots[slot];
    const Entry info = Info(m, slot);
    const CVRect* r = m->Rects();
    for (int i = 0; i < m->rectCount; ++i) {
        const Entry e = Stored(r[i], info);
        const Span s = CellSpan(r[i]);
        if (s.Cells() > kMaxCells) {
            m_wide.insert(std::partition_point(m_wide.begin(), m_wide.end(),
                                               [&e](const Entry& x) { return x.priority >= e.priority; }),
                          e);
            continue;
        }
        for (int y = s.y0; y <= s.y1; ++y)
            for (int x = s.x0; x <= s.x1; ++x) {
                const int index = CellIndex(x, y);
                EntryList& cell = m_cells[static_cast<size_t>(index)];
                if (cell.empty()) m_used.push_back(index);
                cell.insert(std::partition_point(cell.begin(), cell.end(),
                                                 [&e](const Entry& x) { return x.priority >= e.priority; }),
                            e);
            }
    }
}

sMaskResult* CLableMasker::Take(int count) {
    CVRect* block = nullptr;
    if (count > 1) {
        block = VNew<CVRect>(count, __FILE__, __LINE__);
        if (!block) return nullptr;
    }
    sMaskResult* m = nullptr;
    if (!m_spare.empty()) {
        m = m_spare.back();
        m_spare.pop_back();
    } else {
        m = VNEW(sMaskResult);
        if (!m) {
            if (block) VDelete(block);
            return nullptr;
        }
    }
    m->rects = block;
    m->rectCount = static_cast<unsigned short>(count);
    return m;
}

void CLableMasker::Recycle(sMaskResult* m) {
    if (m_spare.size() >= kMaxSpare) {
        VDelete(m);
        return;
    }
    if (m->rectCount > 1) VDelete(m->rects);
    m->rects = nullptr;
    m->rectCount = 0;
    m->owner = nullptr;
    m_spare.push_back(m);
}

void CLableMasker::Clear() {
    for (sMaskResult* m : m_slots) Recycle(m);
    m_slots.clear();
    m_state.clear();
    m_results.clear();
    m_ordered = true;
    m_last = nullptr;
    for (int index : m_used) m_cells[static_cast<size_t>(index)].clear();
    m_used.clear();
    m_wide.clear();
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
