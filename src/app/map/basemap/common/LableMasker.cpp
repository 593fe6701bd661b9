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

struct Span {
    int x0, y0, x1, y1;
    int Cells() const { return (x1 - x0 + 1) * (y1 - y0 + 1); }
};

// Cells of the closed rectangle; cells beyond the grid fold onto its border,
// so two rectangles that meet always share a cell.
[[gnu::always_inline]] inline Span CellSpan(const CVRect& r) {
    const long long l = std::min(r.left, r.right), rr = std::max(r.left, r.right);
    const long long t = std::min(r.top, r.bottom), b = std::max(r.top, r.bottom);
    return Span{Clamp(l), Clamp(t), Clamp(rr), Clamp(b)};
}

[[gnu::always_inline]] inline bool Wide(const CVRect& r) { return CellSpan(r).Cells() > kMaxCells; }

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

[[gnu::always_inline]] inline bool CLableMasker::Overlap(const Entry& a, const Entry& b) {
    return static_cast<int>(std::max(a.left, b.left) < std::min(a.right, b.right)) &
           static_cast<int>(std::max(a.ylo, b.ylo) < std::min(a.yhi, b.yhi));
}

[[gnu::always_inline]] inline bool CLableMasker::Meets(const Entry& e, const Entry& c) {
    return static_cast<bool>(static_cast<int>(e.left < c.right) & static_cast<int>(c.left < e.right) &
                             static_cast<int>(e.ylo < c.yhi) & static_cast<int>(c.ylo < e.yhi));
}

inline CLableMasker::Entry CLableMasker::Stored(const CVRect& r, sMaskResult* m) {
    const Entry e = EntryOf(r, m);
    if (e.left < e.right && e.ylo < e.yhi) return e;
    return Entry{INT_MAX, INT_MAX, INT_MIN, INT_MIN, m};
}

inline CLableMasker::Entry CLableMasker::EntryOf(const CVRect& r, sMaskResult* m) {
    return Entry{r.left, std::min(r.top, r.bottom), r.right, std::max(r.top, r.bottom), m};
}

[[gnu::always_inline]] inline bool CLableMasker::Judge(const Rules& rules, sMaskResult* m) {
    if ((rules.flags & MASK_SKIP_NO_MARGIN) && m->margin == 0) return true;
    if ((rules.flags & MASK_SAME_OWNER) && rules.owner && m->owner == rules.owner) return false;
    if (rules.flags & MASK_STRICT) return false;
    if (rules.flags & MASK_FORCE) {
        if (m->priority >= rules.priority) return true;
    } else if (!m->owner || m->priority >= rules.priority) {
        return false;
    }
    if (m->stamp != m_stamp) {
        m->stamp = m_stamp;
        m_evict.push_back(m);
    }
    return true;
}

[[gnu::always_inline]] inline bool CLableMasker::Scan(const Rules& rules, EntryList& list, const Entry& c) {
    Entry* it = list.data();
    Entry* end = it + list.size();
    bool passed = true;
    while (it != end) {
        if (!Meets(*it, c)) {
            ++it;
        } else if (it->m->evicted) {
            *it = *--end;
            --m_deadEntries;
        } else if (Judge(rules, it->m)) {
            ++it;
        } else {
            passed = false;
            break;
        }
    }
    if (end != list.data() + list.size()) list.resize(static_cast<size_t>(end - list.data()));
    return passed;
}

[[gnu::always_inline]] inline bool CLableMasker::Judged(const CVRect* rects, int count, const CVArray<CVRect>* array, unsigned priority, int margin,
                          CMapPoiOwner* owner, unsigned flags, unsigned styleId) {
    if (m_styleFilter.load(std::memory_order_acquire) && !StyleAllowed(styleId)) return false;
    if (count > 0xFFFF) {
        CVLog::Log(kLogError, "label masker: %d rectangles for one label", count);
        return false;
    }

    // The candidates: the rectangles, 4 px larger with a margin.
    const int grow = (margin != 0 && !(flags & MASK_NO_MARGIN)) ? 4 : 0;
    // The scratch only grows; the first count entries are this call's.
    if (m_cand.size() < static_cast<size_t>(count)) m_cand.resize(static_cast<size_t>(count));
    const Entry* const cand = m_cand.data();
    const Entry* const candEnd = cand + count;
    bool all = false;
    for (int i = 0; i < count; ++i) {
        const CVRect& r = rects[i];
        // CVRect::InflateRect on an entry.
        const Entry e{r.left - grow, std::min(r.top, r.bottom) - grow, r.right + grow,
                      std::max(r.top, r.bottom) + grow, nullptr};
        m_cand[static_cast<size_t>(i)] = e;
        all = all || Wide(CVRect(e.left, e.ylo, e.right, e.yhi));
    }

    // Every overlap is judged; any refusal ends the call (refusal does not
    // depend on the order of the reservations met).
    const Rules rules{owner, priority, flags};
    ++m_stamp;
    m_evict.clear();
    if (all) {
        // A candidate over too many cells: the whole list.
        for (sMaskResult* m : m_results) {
            const CVRect* stored = m->Rects();
            for (int j = 0; j < m->rectCount; ++j) {
                const Entry s = EntryOf(stored[j], m);
                for (const Entry* c = cand; c != candEnd; ++c)
                    if (Overlap(s, *c) && !Judge(rules, m)) return false;
            }
        }
    } else {
        for (const Entry* p = cand; p != candEnd; ++p) {
            const Entry& c = *p;
            // An empty candidate meets nothing.
            if (!(c.left < c.right && c.ylo < c.yhi)) continue;
            if (!m_wide.empty() && !Scan(rules, m_wide, c)) return false;
            const Span sp = CellSpan(CVRect(c.left, c.ylo, c.right, c.yhi));
            for (int y = sp.y0; y <= sp.y1; ++y)
                for (int x = sp.x0; x <= sp.x1; ++x)
                    if (!Scan(rules, m_cells[static_cast<size_t>(CellIndex(x, y))], c)) return false;
        }
    }

    if (!(flags & MASK_FORCE) && (m_pLayer || m_routeGrid.Cells().GetSize() > 0)) {
        CVArray<CVRect> single;
        if (!array) {
            if (single.Add(rects[0]) < 0) return false;
            array = &single;
        }
        if (OnRoute(*array, styleId)) return false;
    }
    return true;
}

int CLableMasker::Admits(const CVRect& rect, unsigned priority, int margin, CMapPoiOwner* owner, unsigned flags,
                         unsigned styleId) {
    return Judged(&rect, 1, nullptr, priority, margin, owner, flags, styleId) ? 1 : 0;
}

int CLableMasker::Place(const CVString& key, const CVRect* rects, int count, const CVArray<CVRect>* array,
                        unsigned priority, int margin, CMapPoiOwner* owner, unsigned flags, unsigned styleId) {
    if (!Judged(rects, count, array, priority, margin, owner, flags, styleId)) return 0;
    sMaskResult* added = Take(count);
    if (!added) {
        CVLog::Log(kLogError, "label masker: no memory for a reservation");
        return 0;
    }
    added->owner = (flags & MASK_FORCE) ? nullptr : owner;
    added->key = key;
    added->priority = priority;
    added->margin = margin;
    added->stamp = 0;
    added->evicted = false;
    if (count == 1)
        added->rect = rects[0];
    else if (count > 1)
        std::copy(rects, rects + count, added->rects);

    // Owners that decline keep their reservation.
    CellList& evict = m_evict;
    size_t kept = 0;
    for (sMaskResult* m : evict)
        if (!m->owner || m->owner->PkDefeat(this, m->key, static_cast<int>(m->priority)) != 0) evict[kept++] = m;
    evict.resize(kept);
    if (!evict.empty()) {
        for (sMaskResult* m : evict) m->evicted = true;
        m_results.erase(std::remove_if(m_results.begin(), m_results.end(),
                                       [](const sMaskResult* m) { return m->evicted; }),
                        m_results.end());
        for (sMaskResult* m : evict) {
            if (m == m_last) m_last = nullptr;
            m_evicted.push_back(m);
            const size_t n = EntryCount(m);
            m_liveEntries -= n;
            m_deadEntries += n;
        }
        // Entries left by evictions are dropped when met; once they outnumber
        // the live ones every cell is swept.
        if (m_deadEntries > m_liveEntries) Sweep();
    }

    auto at = std::lower_bound(m_results.begin(), m_results.end(), priority,
                               [](const sMaskResult* m, unsigned p) { return m->priority > p; });
    m_results.insert(at, added);
    m_liveEntries += Index(added);
    m_last = added;
    return 1;
}

size_t CLableMasker::Index(sMaskResult* m) {
    const CVRect* r = m->Rects();
    size_t added = 0;
    for (int i = 0; i < m->rectCount; ++i) {
        const Entry e = Stored(r[i], m);
        const Span s = CellSpan(r[i]);
        ++added;
        if (s.Cells() > kMaxCells) {
            m_wide.push_back(e);
            continue;
        }
        added += static_cast<size_t>(s.Cells()) - 1;
        for (int y = s.y0; y <= s.y1; ++y)
            for (int x = s.x0; x <= s.x1; ++x) {
                const int index = CellIndex(x, y);
                EntryList& cell = m_cells[static_cast<size_t>(index)];
                if (cell.empty()) m_used.push_back(index);
                cell.push_back(e);
            }
    }
    return added;
}

size_t CLableMasker::EntryCount(const sMaskResult* m) {
    const CVRect* r = m->Rects();
    size_t n = 0;
    for (int i = 0; i < m->rectCount; ++i) {
        const int cells = CellSpan(r[i]).Cells();
        n += cells > kMaxCells ? 1 : static_cast<size_t>(cells);
    }
    return n;
}

void CLableMasker::Sweep() {
    auto sweep = [](EntryList& list) {
        list.erase(std::remove_if(list.begin(), list.end(), [](const Entry& e) { return e.m->evicted; }), list.end());
    };
    for (int index : m_used) sweep(m_cells[static_cast<size_t>(index)]);
    sweep(m_wide);
    m_deadEntries = 0;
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
    for (sMaskResult* m : m_results) Recycle(m);
    m_results.clear();
    for (sMaskResult* m : m_evicted) Recycle(m);
    m_evicted.clear();
    m_last = nullptr;
    for (int index : m_used) m_cells[static_cast<size_t>(index)].clear();
    m_used.clear();
    m_wide.clear();
    m_liveEntries = 0;
    m_deadEntries = 0;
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
