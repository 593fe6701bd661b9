#include "app/map/basemap/navi/ScreenCellGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace _tavmo_framework {

namespace {
CVRect Normalized(CVRect r) {
    r.NormalizeRect();
    return r;
}

// CVRect::IsIntersect of two rectangles with left <= right and top <= bottom.
bool Overlap(const CVRect& a, const CVRect& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// Masks: cells over [-1024, 5120) on both axes.
constexpr int kMaskOrigin = -1024;
constexpr int kMaskCells = 96;
// Segments: the screen and this margin around it, at most this many cells a side.
constexpr int kSegmentMargin = 1024;
constexpr int kMaxSegmentCells = 256;
}  // namespace

void CellSpace::Init(int left, int top, int columns, int rows) {
    m_left = left;
    m_top = top;
    m_columns = std::max(1, columns);
    m_rows = std::max(1, rows);
}

int CellSpace::Column(double x) const {
    const double c = std::floor((x - m_left) / kCell);
    if (!(c > 0)) return 0;
    return c >= m_columns - 1 ? m_columns - 1 : static_cast<int>(c);
}

int CellSpace::Row(double y) const {
    const double r = std::floor((y - m_top) / kCell);
    if (!(r > 0)) return 0;
    return r >= m_rows - 1 ? m_rows - 1 : static_cast<int>(r);
}

void CellSpace::RowBand(int row, double& lo, double& hi) const {
    const double inf = std::numeric_limits<double>::infinity();
    lo = row == 0 ? -inf : static_cast<double>(m_top) + static_cast<double>(row) * kCell;
    hi = row == m_rows - 1 ? inf : static_cast<double>(m_top) + static_cast<double>(row + 1) * kCell;
}

// ---------------------------------------------------------------- MaskTable

MaskTable::MaskTable() {
    m_space.Init(kMaskOrigin, kMaskOrigin, kMaskCells, kMaskCells);
    m_heads.assign(static_cast<size_t>(kMaskCells) * kMaskCells, -1);
}

void MaskTable::Link(uint32_t slot) {
    const CellRange& r = m_ranges[slot];
    for (int y = r.y0; y <= r.y1; ++y) {
        for (int x = r.x0; x <= r.x1; ++x) {
            int32_t& head = m_heads[static_cast<size_t>(y) * m_space.Columns() + x];
            int32_t n = m_freeNode;
            if (n >= 0) {
                m_freeNode = m_nodes[n].next;
                m_nodes[n] = Node{slot, head};
            } else {
                n = static_cast<int32_t>(m_nodes.size());
                m_nodes.push_back(Node{slot, head});
            }
            head = n;
        }
    }
}

void MaskTable::Unlink(uint32_t slot) {
    const CellRange& r = m_ranges[slot];
    for (int y = r.y0; y <= r.y1; ++y) {
        for (int x = r.x0; x <= r.x1; ++x) {
            int32_t* link = &m_heads[static_cast<size_t>(y) * m_space.Columns() + x];
            while (*link >= 0 && m_nodes[*link].slot != slot) link = &m_nodes[*link].next;
            if (*link < 0) continue;
            const int32_t n = *link;
            *link = m_nodes[n].next;
            m_nodes[n].next = m_freeNode;
            m_freeNode = n;
        }
    }
}

void MaskTable::Append(const MaskEntry& e) {
    uint32_t slot;
    if (!m_freeSlots.empty()) {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
        m_slots[slot] = e;
        m_ranges[slot] = m_space.Range(e.rect);
        m_boxes[slot] = Normalized(e.rect);
    } else {
        slot = static_cast<uint32_t>(m_slots.size());
        m_slots.push_back(e);
        m_ranges.push_back(m_space.Range(e.rect));
        m_boxes.push_back(Normalized(e.rect));
    }
    m_order.push_back(slot);
    Link(slot);
}

int MaskTable::Check(const CVRect& rect, int priority, int sameOnly) const {
    const CellRange q = m_space.Range(rect);
    const CVRect box = Normalized(rect);
    const int columns = m_space.Columns();
    for (int y = q.y0; y <= q.y1; ++y) {
        for (int x = q.x0; x <= q.x1; ++x) {
            for (int32_t n = m_heads[static_cast<size_t>(y) * columns + x]; n >= 0; n = m_nodes[n].next) {
                const uint32_t slot = m_nodes[n].slot;
                const MaskEntry& e = m_slots[slot];
                if (!(e.priority == priority || (e.priority < priority && !sameOnly))) continue;
                // Each mask is tested in the first query cell it shares.
                const CellRange& r = m_ranges[slot];
                if (x != std::max(r.x0, q.x0) || y != std::max(r.y0, q.y0)) continue;
                if (Overlap(m_boxes[slot], box)) return 0;
            }
        }
    }
    return 1;
}

template <class Pred>
void MaskTable::RemoveIf(Pred pred, bool firstOnly) {
    if (!firstOnly && !m_order.empty() &&
        std::all_of(m_order.begin(), m_order.end(), [&](uint32_t slot) { return pred(m_slots[slot]); })) {
        // Everything goes (a layer set laid out again): empty the cells at once.
        for (uint32_t slot : m_order) {
            const CellRange& r = m_ranges[slot];
            for (int y = r.y0; y <= r.y1; ++y)
                for (int x = r.x0; x <= r.x1; ++x) m_heads[static_cast<size_t>(y) * m_space.Columns() + x] = -1;
        }
        m_nodes.clear();
        m_freeNode = -1;
        m_slots.clear();
        m_ranges.clear();
        m_boxes.clear();
        m_freeSlots.clear();
        m_order.clear();
        return;
    }
    size_t w = 0;
    bool done = false;
    for (size_t i = 0; i < m_order.size(); ++i) {
        const uint32_t slot = m_order[i];
        if (!done && pred(m_slots[slot])) {
            Unlink(slot);
            m_freeSlots.push_back(slot);
            done = firstOnly;
            continue;
        }
        m_order[w++] = slot;
    }
    m_order.resize(w);
}

void MaskTable::RemoveFirstId(int id) {
    RemoveIf([id](const MaskEntry& e) { return e.id == id; }, true);
}

void MaskTable::RemoveOwner(int owner) {
    RemoveIf([owner](const MaskEntry& e) { return e.owner == owner; }, false);
}

void MaskTable::RemoveOwnersFrom(int owner) {
    RemoveIf([owner](const MaskEntry& e) { return e.owner >= owner; }, false);
}

void MaskTable::Rects(VVector<CVRect>& out, bool all, int owner) const {
    out.clear();
    for (uint32_t slot : m_order) {
        const MaskEntry& e = m_slots[slot];
        if (all || e.owner == owner) out.push_back(e.rect);
    }
}

// ---------------------------------------------------------------- SegmentGrid

template <class F>
void SegmentGrid::ForEachCell(_VPoint a, _VPoint b, F f) const {
    const double ax = a.x, ay = a.y, bx = b.x, by = b.y;
    const double ylo = std::min(ay, by), yhi = std::max(ay, by);
    const int r0 = m_space.Row(ylo), r1 = m_space.Row(yhi);
    for (int r = r0; r <= r1; ++r) {
        double lo, hi;
        m_space.RowBand(r, lo, hi);
        const double y0 = std::max(ylo, lo), y1 = std::min(yhi, hi);
        double x0, x1;
        if (ay == by) {
            x0 = std::min(ax, bx);
            x1 = std::max(ax, bx);
        } else {
            x0 = ax + (y0 - ay) / (by - ay) * (bx - ax);
            x1 = ax + (y1 - ay) / (by - ay) * (bx - ax);
            if (x0 > x1) std::swap(x0, x1);
        }
        // Half a pixel each way keeps cells that rounding could lose.
        const int c0 = m_space.Column(x0 - 0.5), c1 = m_space.Column(x1 + 0.5);
        for (int c = c0; c <= c1; ++c) f(static_cast<size_t>(r) * m_space.Columns() + c);
    }
}

void SegmentGrid::Build(const CVRect& area, const ScreenShapes& shapes, const ProjectedFlags& projected) {
    const int w = std::min(std::max(area.Width(), 0), kMaxSegmentCells * CellSpace::kCell);
    const int h = std::min(std::max(area.Height(), 0), kMaxSegmentCells * CellSpace::kCell);
    const int left = std::min(area.left, area.right), top = std::min(area.top, area.bottom);
    const int columns = (w + 2 * kSegmentMargin) / CellSpace::kCell + 1;
    const int rows = (h + 2 * kSegmentMargin) / CellSpace::kCell + 1;
    m_space.Init(static_cast<int>(std::max(static_cast<long long>(left) - kSegmentMargin, -2147483647LL)),
                 static_cast<int>(std::max(static_cast<long long>(top) - kSegmentMargin, -2147483647LL)), columns,
                 rows);
    const size_t cells = static_cast<size_t>(m_space.Columns()) * m_space.Rows();
    m_segments.clear();
    for (size_t m = 0; m < shapes.size(); ++m) {
        const ScreenRoute& pts = shapes[m];
        for (size_t i = 1; i < pts.size(); ++i) {
            if (m < projected.size() && i < projected[m].size() && projected[m][i - 1] && projected[m][i])
                m_segments.push_back(SegmentRef{static_cast<int>(m), static_cast<int>(i)});
        }
    }
    m_start.assign(cells + 1, 0);
    for (const SegmentRef& s : m_segments) {
        const ScreenRoute& pts = shapes[s.route];
        ForEachCell(pts[s.index - 1], pts[s.index], [this](size_t c) { ++m_start[c + 1]; });
    }
    for (size_t c = 0; c < cells; ++c) m_start[c + 1] += m_start[c];
    m_items.assign(m_start[cells], 0);
    VVector<uint32_t> fill(m_start.begin(), m_start.end() - 1);
    for (size_t k = 0; k < m_segments.size(); ++k) {
        const SegmentRef& s = m_segments[k];
        const ScreenRoute& pts = shapes[s.route];
        ForEachCell(pts[s.index - 1], pts[s.index],
                    [this, &fill, k](size_t c) { m_items[fill[c]++] = static_cast<uint32_t>(k); });
    }
}

void SegmentGrid::Candidates(const CVRect& query, VVector<SegmentRef>& out) const {
    out.clear();
    if (m_segments.empty()) return;
    const CellRange q = m_space.Range(query);
    VVector<uint32_t> found;
    for (int y = q.y0; y <= q.y1; ++y) {
        for (int x = q.x0; x <= q.x1; ++x) {
            const size_t c = static_cast<size_t>(y) * m_space.Columns() + x;
            found.insert(found.end(), m_items.begin() + m_start[c], m_items.begin() + m_start[c + 1]);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    out.reserve(found.size());
    for (uint32_t k : found) out.push_back(m_segments[k]);
}

}  // namespace _tavmo_framework
