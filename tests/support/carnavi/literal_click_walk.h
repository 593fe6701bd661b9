// The hit walk of the car navigation layer's route and jam taps as first
// written: every segment after the first visible end point is sampled every
// step, however far it lies from the tap. A reference for the layer's walk
// (benchmarks assert equal answers).
//
// Units: world units. Threads: pure functions; any thread.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "vi/vos/VGeometry.h"

namespace carnavi {

inline bool LiteralIn(const CVRect& r, const _VPoint& p) {
    return r.left <= p.x && p.x <= r.right && r.bottom <= p.y && p.y <= r.top;
}

// Segment a -> b sampled from a every step (b left to the next segment).
inline bool LiteralSegment(const CVRect& tol, const _VPoint& a, const _VPoint& b, int step) {
    const int dx = b.x - a.x, dy = b.y - a.y;
    if (step <= 0 || (std::abs(dx) <= step && std::abs(dy) <= step)) return LiteralIn(tol, b);
    const int m = std::max(std::abs(dx), std::abs(dy)) / step + 1;
    const int ox = dx / m, oy = dy / m;
    for (int i = 0; i < m; ++i)
        if (LiteralIn(tol, _VPoint{a.x + i * ox, a.y + i * oy})) return true;
    return false;
}

// Segments first ... last (segment k: point k - 1 to k), skipped while
// their end point lies outside bound, then every one tested.
inline bool LiteralSegments(const std::vector<_VPoint>& shape, int first, int last, const CVRect& bound,
                            const CVRect& tol, int step) {
    bool visible = false;
    for (int k = first; k <= last; ++k) {
        if (!visible) {
            if (!LiteralIn(bound, shape[static_cast<size_t>(k)])) continue;
            visible = true;
        }
        if (LiteralSegment(tol, shape[static_cast<size_t>(k - 1)], shape[static_cast<size_t>(k)], step)) return true;
    }
    return false;
}

inline bool LiteralRoute(const std::vector<_VPoint>& shape, const CVRect& bound, const CVRect& tol, int step) {
    if (shape.empty()) return false;
    if (LiteralIn(tol, shape[0])) return true;
    return LiteralSegments(shape, 1, static_cast<int>(shape.size()) - 1, bound, tol, step);
}

struct LiteralJam {
    int start, end, index;
};

// The index of the first jam hit, -1 for none (or an inconsistent jam).
inline int LiteralJams(const std::vector<_VPoint>& shape, const std::vector<LiteralJam>& jams, int car,
                       const CVRect& bound, const CVRect& tol, int step) {
    const int n = static_cast<int>(shape.size());
    for (const LiteralJam& j : jams) {
        if (j.start > j.end || j.end >= n || j.start < 0) return -1;
        if (car < j.start && LiteralIn(tol, shape[static_cast<size_t>(j.start)])) return j.index;
        if (LiteralSegments(shape, std::max(std::max(j.start + 1, car), 1), j.end, bound, tol, step)) return j.index;
    }
    return -1;
}

}  // namespace carnavi
