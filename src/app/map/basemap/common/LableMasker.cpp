#include "app/map/basemap/common/LableMasker.h"

#include <algorithm>
#include <climits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "vi/vos/VLog.h"

namespace {

constexpr int kCellShift = 8;  // 256-px cells
constexpr int kGridOrigin = -1024;
constexpr int kGridCells = 16;  // per side: -1024 .. 3071 px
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


int CellIndex(int x, int y) { return y * kGridCells + x; }

bool Holds(const CVArray<unsigned int>& list, unsigned int id) {
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i] == id) return true;
    return false;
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

inline CLableMasker::Box CLableMasker::Stored(const CVRect& r) {
    const int ylo = std::min(r.top, r.bottom), yhi = std::max(r.top, r.bottom);
    if (!(r.left < r.right && ylo < yhi)) return Box{INT_MAX, INT_MAX, INT_MAX, INT_MAX};
    return Box{r.left, ylo, ~r.right, ~yhi};
}

inline CLableMasker::Info CLableMasker::InfoOf(const sMaskResult* m, unsigned int slot) {
    return Info{m->priority, slot | (m->margin == 0 ? kNoMargin : 0u), m->owner};
}

[[gnu::always_inline]] inline bool CLableMasker::Judge(const Rules& rules, const Info& e) {
    if ((rules.flags & MASK_SKIP_NO_MARGIN) && (e.tag & kNoMargin)) return true;
    if ((rules.flags & MASK_SAME_OWNER) && rules.owner && e.owner == rules.owner) return false;
    if (rules.flags & MASK_STRICT) return false;
    if (rules.flags & MASK_FORCE) {
        if (e.priority >= rules.priority) return true;
    } else if (!e.owner || e.priority >= rules.priority) {
        return false;
    }
    const unsigned int slot = e.tag & kSlotMask;
    unsigned int& state = m_state[slot];
    if (state != m_stamp) {
        state = m_stamp;
        m_evict.push_back(slot);
    }
    return true;
}

[[gnu::always_inline]] inline CLableMasker::Span CLableMasker::SpanOf(int x0, int y0, int x1, int y1) {
    return Span{Clamp(x0), Clamp(y0), Clamp(x1), Clamp(y1)};
}

[[gnu::always_inline]] inline CLableMasker::Span CLableMasker::SpanOf(const CVRect& r) {
    return SpanOf(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                  std::max(r.top, r.bottom));
}

template <bool kBelow>
[[gnu::always_inline]] inline uint64_t CLableMasker::Hits(const Box* box, const Info* info, size_t n, const Box& key,
                                                          unsigned int below) {
    uint64_t hits = 0;
#if defined(__SSE2__)
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&key));
    for (size_t i = 0; i < n; ++i) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(box + i));
        uint64_t meets = static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(b, k))) == 0xF);
        if (kBelow) meets &= static_cast<uint64_t>(info[i].priority < below);
        hits |= meets << i;
    }
#else
    for (size_t i = 0; i < n; ++i) {
        const Box& b = box[i];
        uint64_t meets = static_cast<uint64_t>(static_cast<int>(b.x0 < key.x0) & static_cast<int>(b.y0 < key.y0) &
                                               static_cast<int>(b.nx1 < key.nx1) & static_cast<int>(b.ny1 < key.ny1));
        if (kBelow) meets &= static_cast<uint64_t>(info[i].priority < below);
        hits |= meets << i;
    }
#endif
    return hits;
}

template <bool kBelow>
[[gnu::always_inline]] inline bool CLableMasker::Scan(const Rules& rules, const Cell& cell, const Box& key) {
    const size_t n = cell.boxes.size();
    const Box* const box = cell.boxes.data();
    const Info* const info = cell.infos.data();
    for (size_t base = 0; base < n; base += 64) {
        uint64_t hits = Hits<kBelow>(box + base, info + base, std::min<size_t>(64, n - base), key, rules.priority);
        while (hits) {
            const int i = __builtin_ctzll(hits);
            hits &= hits - 1;
            if (!Judge(rules, info[base + static_cast<size_t>(i)])) return false;
        }
    }
    return true;
}

template <bool kBelow>
bool CLableMasker::ScanCells(const Rules& rules, const Span& sp, const Box& key) {
    if (!m_wide.boxes.empty() && !Scan<kBelow>(rules, m_wide, key)) return false;
    for (int y = sp.y0; y <= sp.y1; ++y)
        for (int x = sp.x0; x <= sp.x1; ++x)
            if (!Scan<kBelow>(rules, m_cells[static_cast<size_t>(CellIndex(x, y))], key)) return false;
    return true;
}

bool CLableMasker::ScanAll(const Rules& rules, const Box& key) {
    for (size_t slot = 0; slot < m_slots.size(); ++slot) {
        if (m_state[slot] & kDead) continue;
        const sMaskResult* m = m_slots[slot];
        const CVRect* r = m->Rects();
        for (int j = 0; j < m->rectCount; ++j) {
            const Box b = Stored(r[j]);
            const Info info = InfoOf(m, static_cast<unsigned int>(slot));
            if (Hits<false>(&b, &info, 1, key, 0) == 0) continue;
            if (!Judge(rules, info)) return false;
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
    const Rules rules{owner, priority, flags};
    // A forced newcomer that refuses nothing only judges weaker reservations.
    const bool below = (flags & MASK_FORCE) && !(flags & MASK_STRICT) && !((flags & MASK_SAME_OWNER) && owner);
    NextStamp();
    m_evict.clear();
    for (int i = 0; i < count; ++i) {
        const CVRect& r = rects[i];
        // CVRect::InflateRect, y from ylo to yhi.
        const int left = r.left - grow, right = r.right + grow;
        const int ylo = std::min(r.top, r.bottom) - grow, yhi = std::max(r.top, r.bottom) + grow;
        // An empty candidate meets nothing.
        if (!(left < right && ylo < yhi)) continue;
        // A stored box meets it when each of its four numbers is below these.
        const Box key{right, yhi, ~left, ~ylo};
        const Span sp = SpanOf(left, ylo, right, yhi);
        if (sp.Cells() > kMaxCells) {
            if (!ScanAll(rules, key)) return 0;
        } else if (!(below ? ScanCells<true>(rules, sp, key) : ScanCells<false>(rules, sp, key))) {
            return 0;
        }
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
    auto drop = [slot](Cell& cell) {
        const size_t n = cell.infos.size();
        for (size_t i = 0; i < n; ++i) {
            if ((cell.infos[i].tag & kSlotMask) != slot) continue;
            cell.boxes[i] = cell.boxes[n - 1];
            cell.infos[i] = cell.infos[n - 1];
            cell.boxes.pop_back();
            cell.infos.pop_back();
            return;
        }
    };
    const CVRect* r = m->Rects();
    for (int i = 0; i < m->rectCount; ++i) {
        const Span s = SpanOf(r[i]);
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
    const Info info = InfoOf(m, slot);
    const CVRect* r = m->Rects();
    for (int i = 0; i < m->rectCount; ++i) {
        const Box b = Stored(r[i]);
        const Span s = SpanOf(r[i]);
        if (s.Cells() > kMaxCells) {
            m_wide.boxes.push_back(b);
            m_wide.infos.push_back(info);
            continue;
        }
        for (int y = s.y0; y <= s.y1; ++y)
            for (int x = s.x0; x <= s.x1; ++x) {
                const int index = CellIndex(x, y);
                Cell& cell = m_cells[static_cast<size_t>(index)];
                if (!cell.listed) {
                    cell.listed = true;
                    m_used.push_back(index);
                }
                cell.boxes.push_back(b);
                cell.infos.push_back(info);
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
    for (int index : m_used) m_cells[static_cast<size_t>(index)].Clear();
    m_used.clear();
    m_wide.Clear();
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
