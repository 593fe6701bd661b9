#include "app/map/basemap/common/LableMasker.h"

#include <algorithm>
#include <new>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "vi/vos/VLog.h"

namespace {

constexpr int kCellShift = 7;  // 128-px cells
constexpr int kGridOrigin = -1024;
constexpr int kGridCells = 32;  // per side: -1024 .. 3071 px
constexpr int kGridEnd = kGridOrigin + (kGridCells << kCellShift) - 1;
// Reservations a masker may hold (a slot number fits an int).
constexpr size_t kMaxSlots = 0x3FFFFFFF;
constexpr size_t kShortMarks = 32;  // marks of a newcomer kept in order as they come

// The cell column (or row) of a coordinate; beyond the grid, the border's.
int Clamp(int v) { return (std::min(std::max(v, kGridOrigin), kGridEnd) - kGridOrigin) >> kCellShift; }

bool Holds(const CVArray<unsigned int>& list, unsigned int id) {
    return std::find(list.GetData(), list.GetData() + list.GetSize(), id) != list.GetData() + list.GetSize();
}

}  // namespace

CLableMasker::CLableMasker() : m_cells(kGridCells * kGridCells) { m_styleLock.Create(nullptr); }

CLableMasker::~CLableMasker() { Clear(); }

inline CLableMasker::Box CLableMasker::BoxOf(const CVRect& r, int grow) {
    return Box{r.left - grow, std::min(r.top, r.bottom) - grow, r.right + grow, std::max(r.top, r.bottom) + grow};
}

inline CLableMasker::Span CLableMasker::SpanOf(const Box& b) {
    return Span{Clamp(b.left), Clamp(b.ylo), Clamp(b.right), Clamp(b.yhi)};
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
    if (!control || !control->HasRoutes()) return false;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    if (!engine) return false;
    for (int i = 0; i < count; ++i)
        if (control->IntersectingWithRoute(m_mapStatus, rects[i], static_cast<int>(styleId), engine)) return true;
    return false;
}

template <class Visit>
void CLableMasker::EachCell(const Span& s, Visit&& visit) {
    for (int y = s.y0; y <= s.y1; ++y)
        for (int x = s.x0; x <= s.x1; ++x) visit(y * kGridCells + x);
}

bool CLableMasker::Judge(const Entry& e, unsigned priority, CMapPoiOwner* owner, unsigned flags) {
    if ((flags & MASK_SKIP_NO_MARGIN) && e.NoMargin()) return true;
    if ((flags & MASK_SAME_OWNER) && owner && e.owner == owner) return false;
    if (flags & MASK_STRICT) return false;
    if (flags & MASK_FORCE) {
        if (e.priority >= priority) return true;
    } else if (!e.owner || e.priority >= priority) {
        return false;
    }
    // Ascending without repeats (the order owners hear of it) while short;
    // a longer list is sorted by Reserve (the per-label budget at 20,000).
    const unsigned int slot = e.Slot();
    auto at = m_marked.end();
    while (m_marked.size() < kShortMarks && at != m_marked.begin() && *(at - 1) > slot) --at;
    if (at == m_marked.begin() || *(at - 1) != slot) m_marked.insert(at, slot);
    return true;
}

int CLableMasker::Place(const CVString* key, const CVRect* rects, int count, unsigned priority, int margin,
                        CMapPoiOwner* owner, unsigned flags, unsigned styleId) {
    if (m_styleFilter.load(std::memory_order_acquire) && !StyleAllowed(styleId)) return 0;
    if (count > 0xFFFF) {
        CVLog::Log(kLogError, "label masker: %d rectangles for one label", count);
        return 0;
    }
    if (m_count >= kMaxSlots) {
        CVLog::Log(kLogError, "label masker: no slot for another reservation");
        return 0;
    }
    // Each candidate (a rectangle, 4 px larger with a margin) is judged
    // against every reservation it meets; any refusal ends the call. A forced
    // label that no overlap or owner refuses passes the entries of its
    // priority or above (first in a cell): it walks back over the weaker.
    const int grow = ((margin != 0) & ((flags & MASK_NO_MARGIN) == 0)) ? 4 : 0;
    const bool onlyWeaker = (flags & (MASK_FORCE | MASK_STRICT | MASK_SAME_OWNER)) == MASK_FORCE;
    m_marked.clear();
    for (int i = 0; i < count; ++i) {
        const Box c = BoxOf(rects[i], grow);
        if (c.Empty()) continue;
        const Span sp = SpanOf(c);
        for (int y = sp.y0; y <= sp.y1; ++y)
            for (int x = sp.x0; x <= sp.x1; ++x) {
                const List<Entry>& cell = m_cells[static_cast<size_t>(y * kGridCells + x)];
                if (onlyWeaker) {
                    for (auto e = cell.end(); e != cell.begin() && (e - 1)->priority < priority; --e)
                        if ((e - 1)->box.Meets(c)) Judge(*(e - 1), priority, owner, flags);
                    continue;
                }
                for (const Entry& e : cell)
                    if (e.box.Meets(c) && !Judge(e, priority, owner, flags)) return 0;
            }
    }
    if (!(flags & MASK_FORCE) && (m_pLayer || m_routeGrid.Cells().GetSize() > 0) && OnRoute(rects, count, styleId))
        return 0;
    return key ? Reserve(*key, rects, count, priority, margin, owner, flags) : 1;
}

int CLableMasker::Reserve(const CVString& key, const CVRect* rects, int count, unsigned priority, int margin,
                          CMapPoiOwner* owner, unsigned flags) {
    const auto slot = static_cast<unsigned int>(m_count);
    try {
        if (m_count == m_store.size()) m_store.emplace_back();
        m_dead.push_back(0);
        sMaskResult& r = m_store[slot];
        r.rects.assign(rects, rects + (count > 1 ? count : 0));
    } catch (const std::bad_alloc&) {
        m_dead.resize(m_count);
        CVLog::Log(kLogError, "label masker: no memory for a reservation");
        return 0;
    }
    ++m_count;
    sMaskResult* added = &m_store[slot];
    added->owner = (flags & MASK_FORCE) ? nullptr : owner;
    added->key = key;
    added->priority = priority;
    added->margin = margin;
    added->rectCount = static_cast<unsigned short>(count);
    added->rect = count > 0 ? rects[0] : CVRect();

    // Owners that decline keep theirs; PkDefeat may not re-enter this masker.
    if (!m_marked.empty()) {
        if (m_marked.size() > kShortMarks) {
            std::sort(m_marked.begin(), m_marked.end());
            m_marked.erase(std::unique(m_marked.begin(), m_marked.end()), m_marked.end());
        }
        for (unsigned int marked : m_marked) {
            sMaskResult& m = m_store[marked];
            if (!m.owner || m.owner->PkDefeat(this, m.key, static_cast<int>(m.priority)) != 0) Evict(marked);
        }
        m_marked.clear();
    }

    Entry entry{Box{}, priority, slot | (margin == 0 ? Entry::kNoMargin : 0u), added->owner};
    for (int i = 0; i < count; ++i) {
        entry.box = BoxOf(rects[i], 0);
        if (entry.box.Empty()) continue;  // meets nothing
        EachCell(SpanOf(entry.box), [&](int index) {
            List<Entry>& cell = m_cells[static_cast<size_t>(index)];
            if (cell.empty()) m_used.push_back(index);
            // After its equals: walked back to past the weaker it moves anyway.
            auto at = cell.end();
            while (at != cell.begin() && (at - 1)->priority < priority) --at;
            cell.insert(at, entry);
        });
    }
    m_last = added;
    return 1;
}

void CLableMasker::Evict(unsigned int slot) {
    m_dead[slot] = 1;
    const sMaskResult* m = &m_store[slot];
    if (m == m_last) m_last = nullptr;
    // Its entries leave the cells (the per-label budget at 20,000 labels).
    auto drop = [this, slot](int index) {
        List<Entry>& cell = m_cells[static_cast<size_t>(index)];
        cell.erase(std::remove_if(cell.begin(), cell.end(), [slot](const Entry& e) { return e.Slot() == slot; }),
                   cell.end());
    };
    // Each cell once under its rectangles' bounds unless those hold more.
    const CVRect* r = m->Rects();
    Span all{kGridCells, kGridCells, -1, -1};
    int cells = 0;
    for (int i = 0; i < m->rectCount; ++i) {
        const Box b = BoxOf(r[i], 0);
        if (b.Empty()) continue;
        const Span s = SpanOf(b);
        cells += (s.x1 - s.x0 + 1) * (s.y1 - s.y0 + 1);
        all = Span{std::min(all.x0, s.x0), std::min(all.y0, s.y0), std::max(all.x1, s.x1), std::max(all.y1, s.y1)};
    }
    if (cells > 0 && (all.x1 - all.x0 + 1) * (all.y1 - all.y0 + 1) <= cells) return EachCell(all, drop);
    for (int i = 0; i < m->rectCount; ++i) {
        const Box b = BoxOf(r[i], 0);
        if (!b.Empty()) EachCell(SpanOf(b), drop);
    }
}

const std::vector<sMaskResult*, _tavmo_vi::VSTLAllocator<sMaskResult*>>& CLableMasker::Results() const {
    m_results.clear();
    for (size_t slot = m_count; slot-- > 0;)
        if (!m_dead[slot]) m_results.push_back(const_cast<sMaskResult*>(&m_store[slot]));
    // Newest first, then by priority, keeping that order among equals.
    std::stable_sort(m_results.begin(), m_results.end(),
                     [](const sMaskResult* a, const sMaskResult* b) { return a->priority > b->priority; });
    return m_results;
}

void CLableMasker::Clear() {
    m_store.resize(m_count);
    m_count = 0;
    m_dead.clear();
    for (int index : m_used) m_cells[static_cast<size_t>(index)].clear();
    m_used.clear();
    m_marked.clear();
    m_results.clear();
    m_last = nullptr;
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
