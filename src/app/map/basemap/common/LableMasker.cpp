#include "app/map/basemap/common/LableMasker.h"

#include <algorithm>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "vi/vos/VLog.h"

namespace {

constexpr int kCellShift = 6;  // 64-px cells
constexpr int kGridOrigin = -1024;
constexpr int kGridCells = 64;  // per side: -1024 .. 3071 px
// A rectangle over more cells than this is kept in the wide list.
constexpr int kMaxCells = 256;

int Clamp(long long v) {
    const long long c = (v - kGridOrigin) >> kCellShift;
    return c < 0 ? 0 : (c >= kGridCells ? kGridCells - 1 : static_cast<int>(c));
}

struct Span {
    int x0, y0, x1, y1;
    int Cells() const { return (x1 - x0 + 1) * (y1 - y0 + 1); }
};

// Cells of the closed rectangle; cells beyond the grid fold onto its border,
// so two rectangles that meet always share a cell.
Span CellSpan(const CVRect& r) {
    const long long l = std::min(r.left, r.right), rr = std::max(r.left, r.right);
    const long long t = std::min(r.top, r.bottom), b = std::max(r.top, r.bottom);
    return Span{Clamp(l), Clamp(t), Clamp(rr), Clamp(b)};
}

int CellIndex(int x, int y) { return y * kGridCells + x; }

bool Holds(const CVArray<unsigned int>& list, unsigned int id) {
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i] == id) return true;
    return false;
}

void EraseOne(std::vector<sMaskResult*, VSTLAllocator<sMaskResult*>>& v, sMaskResult* m) {
    auto it = std::find(v.begin(), v.end(), m);
    if (it == v.end()) return;
    *it = v.back();
    v.pop_back();
}

}  // namespace

sMaskResult::~sMaskResult() {
    if (rectCount > 1) VDelete(rects);
}

CLableMasker::CLableMasker() : m_cells(kGridCells * kGridCells) { m_styleLock.Create(nullptr); }

CLableMasker::~CLableMasker() { Clear(); }

int CLableMasker::Emplace(const CVString& key, const CVRect& rect, unsigned priority, int margin,
                          CMapPoiOwner* owner, unsigned flags, unsigned styleId) {
    CVArray<CVRect> rects;
    if (rects.Add(rect) < 0) return 0;
    return Emplace(key, rects, priority, margin, owner, flags, styleId);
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

int CLableMasker::Emplace(const CVString& key, const CVArray<CVRect>& rects, unsigned priority, int margin,
                          CMapPoiOwner* owner, unsigned flags, unsigned styleId) {
    if (!StyleAllowed(styleId)) return 0;
    const int count = rects.GetSize();
    if (count > 0xFFFF) {
        CVLog::Log(kLogError, "label masker: %d rectangles for one label", count);
        return 0;
    }

    const CVRect* given = rects.GetData();
    m_cand.assign(given, given + count);
    if (margin != 0 && !(flags & MASK_NO_MARGIN))
        for (CVRect& r : m_cand) r.InflateRect(4, 4);
    const CVRect* cand = m_cand.data();

    // Reservations that may meet a candidate: the cells' and the wide ones,
    // or the whole list when a candidate covers too many cells.
    CellList& met = m_met;
    met.clear();
    bool all = false;
    for (int i = 0; i < count && !all; ++i) all = CellSpan(cand[i]).Cells() > kMaxCells;
    if (all) {
        met = m_results;
    } else if (count > 0) {
        ++m_stamp;
        auto take = [&](sMaskResult* m) {
            if (m->stamp == m_stamp) return;
            m->stamp = m_stamp;
            met.push_back(m);
        };
        for (sMaskResult* m : m_wide) take(m);
        for (int i = 0; i < count; ++i) {
            const Span sp = CellSpan(cand[i]);
            for (int y = sp.y0; y <= sp.y1; ++y)
                for (int x = sp.x0; x <= sp.x1; ++x)
                    for (sMaskResult* m : m_cells[static_cast<size_t>(CellIndex(x, y))]) take(m);
        }
    }

    CellList& evict = m_evict;
    evict.clear();
    for (sMaskResult* m : met) {
        if ((flags & MASK_SKIP_NO_MARGIN) && m->margin == 0) continue;
        const CVRect* stored = m->Rects();
        bool hit = false;
        for (int j = 0; j < m->rectCount && !hit; ++j)
            for (int i = 0; i < count && !hit; ++i) hit = CVRect::IsIntersect(&stored[j], &cand[i]);
        if (!hit) continue;
        if ((flags & MASK_SAME_OWNER) && owner && m->owner == owner) return 0;
        if (flags & MASK_STRICT) return 0;
        if (flags & MASK_FORCE) {
            if (m->priority < priority) evict.push_back(m);
            continue;
        }
        if (!m->owner || m->priority >= priority) return 0;
        evict.push_back(m);
    }

    if (!(flags & MASK_FORCE) && OnRoute(rects, styleId)) return 0;

    sMaskResult* added = VNEW(sMaskResult);
    CVRect* block = count > 1 ? VNew<CVRect>(count, __FILE__, __LINE__) : nullptr;
    if (!added || (count > 1 && !block)) {
        CVLog::Log(kLogError, "label masker: no memory for a reservation");
        if (block) VDelete(block);
        if (added) VDelete(added);
        return 0;
    }
    added->owner = (flags & MASK_FORCE) ? nullptr : owner;
    added->key = key;
    added->priority = priority;
    added->margin = margin;
    added->rectCount = static_cast<unsigned short>(count);
    if (count == 1) {
        added->rect = rects[0];
    } else if (count > 1) {
        std::copy(rects.GetData(), rects.GetData() + count, block);
        added->rects = block;
    }

    // Owners that decline keep their reservation.
    size_t kept = 0;
    for (sMaskResult* m : evict)
        if (!m->owner || m->owner->PkDefeat(this, m->key, static_cast<int>(m->priority)) != 0) evict[kept++] = m;
    evict.resize(kept);
    if (!evict.empty()) {
        ++m_stamp;
        for (sMaskResult* m : evict) m->stamp = m_stamp;
        const unsigned int gone = m_stamp;
        m_results.erase(std::remove_if(m_results.begin(), m_results.end(),
                                       [gone](const sMaskResult* m) { return m->stamp == gone; }),
                        m_results.end());
        for (sMaskResult* m : evict) {
            if (m == m_last) m_last = nullptr;
            Unindex(m);
            VDelete(m);
        }
    }

    auto at = std::lower_bound(m_results.begin(), m_results.end(), priority,
                               [](const sMaskResult* m, unsigned p) { return m->priority > p; });
    m_results.insert(at, added);
    Index(added);
    m_last = added;
    return 1;
}

void CLableMasker::Index(sMaskResult* m) {
    const CVRect* r = m->Rects();
    for (int i = 0; i < m->rectCount; ++i)
        if (CellSpan(r[i]).Cells() > kMaxCells) {
            m_wide.push_back(m);
            return;
        }
    for (int i = 0; i < m->rectCount; ++i) {
        const Span s = CellSpan(r[i]);
        for (int y = s.y0; y <= s.y1; ++y)
            for (int x = s.x0; x <= s.x1; ++x) {
                const int index = CellIndex(x, y);
                CellList& cell = m_cells[static_cast<size_t>(index)];
                if (cell.empty()) m_used.push_back(index);
                if (cell.empty() || cell.back() != m) cell.push_back(m);
            }
    }
}

void CLableMasker::Unindex(sMaskResult* m) {
    const CVRect* r = m->Rects();
    for (int i = 0; i < m->rectCount; ++i)
        if (CellSpan(r[i]).Cells() > kMaxCells) {
            EraseOne(m_wide, m);
            return;
        }
    for (int i = 0; i < m->rectCount; ++i) {
        const Span s = CellSpan(r[i]);
        for (int y = s.y0; y <= s.y1; ++y)
            for (int x = s.x0; x <= s.x1; ++x) EraseOne(m_cells[static_cast<size_t>(CellIndex(x, y))], m);
    }
}

void CLableMasker::Clear() {
    for (sMaskResult* m : m_results) VDelete(m);
    m_results.clear();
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
}
