// (internal) Grids of 64-px screen cells over a bounded area. Cells beyond
// the area fold onto its border cells, so every rectangle and segment has
// cells and a query always finds what it meets.
//
// MaskTable: rectangles with (id, priority, owner) in insertion order,
// indexed by the grid; one thread at a time.
// SegmentGrid: built once from polylines (each segment in every cell it
// passes through), then only read; any number of threads may query it.
#pragma once

#include <cstdint>

#include "app/map/basemap/navi/NaviShapes.h"

namespace _tavmo_framework {

struct CellRange {
    int x0, y0, x1, y1;  // inclusive
};

class CellSpace {
public:
    static constexpr int kCell = 64;
    void Init(int left, int top, int columns, int rows);
    int Columns() const { return m_columns; }
    int Rows() const { return m_rows; }
    int Column(double x) const;
    int Row(double y) const;
    int Column(int x) const { return Clamp((static_cast<long long>(x) - m_left) >> 6, m_columns); }
    int Row(int y) const { return Clamp((static_cast<long long>(y) - m_top) >> 6, m_rows); }
    // Cells of the closed rectangle (either orientation).
    CellRange Range(const CVRect& r) const {
        const int l = r.left < r.right ? r.left : r.right, rr = r.left < r.right ? r.right : r.left;
        const int t = r.top < r.bottom ? r.top : r.bottom, b = r.top < r.bottom ? r.bottom : r.top;
        return CellRange{Column(l), Row(t), Column(rr), Row(b)};
    }
    // The y band of a row; border rows reach to infinity.
    void RowBand(int row, double& lo, double& hi) const;

private:
    static_assert(kCell == 64, "cells are found by a shift of 6");
    static int Clamp(long long c, int n) { return c <= 0 ? 0 : (c >= n - 1 ? n - 1 : static_cast<int>(c)); }
    int m_left = 0, m_top = 0, m_columns = 1, m_rows = 1;
};

struct MaskEntry {
    int id;
    int priority;
    int owner;
    CVRect rect;
};

class MaskTable {
public:
    MaskTable();
    void Append(const MaskEntry& e);
    // 1 when no mask blocks rect at that priority (see CollisionControl).
    int Check(const CVRect& rect, int priority, int sameOnly) const;
    void RemoveFirstId(int id);
    void RemoveOwner(int owner);
    void RemoveOwnersFrom(int owner);
    // Rectangles in insertion order; owner < 0 means all.
    void Rects(VVector<CVRect>& out, bool all, int owner) const;
    size_t Size() const { return m_order.size(); }

private:
    struct Node {
        uint32_t slot;
        int32_t next;
    };
    void Link(uint32_t slot);
    void Unlink(uint32_t slot);
    template <class Pred>
    void RemoveIf(Pred pred, bool firstOnly);

    CellSpace m_space;
    VVector<MaskEntry> m_slots;
    VVector<CellRange> m_ranges;  // per slot
    VVector<CVRect> m_boxes;      // per slot, the rectangle with top <= bottom
    VVector<uint32_t> m_freeSlots;
    VVector<uint32_t> m_order;     // live slots, insertion order
    VVector<int32_t> m_heads;       // per cell
    VVector<Node> m_nodes;
    int32_t m_freeNode = -1;
};

// A segment of route m between points i-1 and i.
struct SegmentRef {
    int route;
    int index;
};

class SegmentGrid {
public:
    // area: the screen rectangle; the grid covers it with a margin.
    void Build(const CVRect& area, const ScreenShapes& shapes, const ProjectedFlags& projected);
    // Distinct segments sharing a cell with the closed rectangle, in (route,
    // index) order.
    void Candidates(const CVRect& query, VVector<SegmentRef>& out) const;
    // Calls f(segment) for the segments sharing a cell with the closed
    // rectangle until f answers true; answers whether it did. A segment in
    // several of those cells may be offered more than once.
    template <class F>
    bool Any(const CVRect& query, F f) const {
        if (m_segments.empty()) return false;
        const CellRange q = m_space.Range(query);
        for (int y = q.y0; y <= q.y1; ++y) {
            for (int x = q.x0; x <= q.x1; ++x) {
                const size_t c = static_cast<size_t>(y) * m_space.Columns() + x;
                for (uint32_t k = m_start[c]; k < m_start[c + 1]; ++k)
                    if (f(m_segments[m_items[k]])) return true;
            }
        }
        return false;
    }

private:
    template <class F>
    void ForEachCell(_VPoint a, _VPoint b, F f) const;

    CellSpace m_space;
    VVector<uint32_t> m_start;  // per cell, then the end
    VVector<uint32_t> m_items;  // segment numbers
    VVector<SegmentRef> m_segments;
};

}  // namespace _tavmo_framework
