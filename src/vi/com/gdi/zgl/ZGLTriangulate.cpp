#include "vi/com/gdi/zgl/ZGLTriangulate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace _tavmo_vi {
namespace vi_map {
namespace zgl_detail {

namespace {

struct EdgeKey {
    uint64_t key;
    int slot;  // triangle * 3 + edge
};

inline double Cross(const double* xy, int a, int b, int c) {
    return (xy[2 * b] - xy[2 * a]) * (xy[2 * c + 1] - xy[2 * a + 1]) -
           (xy[2 * b + 1] - xy[2 * a + 1]) * (xy[2 * c] - xy[2 * a]);
}

inline bool Same(const double* xy, int a, int b) {
    return xy[2 * a] == xy[2 * b] && xy[2 * a + 1] == xy[2 * b + 1];
}

// Reflex (and flat) vertices bucketed on a uniform grid for ear tests.
struct Grid {
    double minX = 0, minY = 0, inv = 1;
    int cols = 1, rows = 1;
    int* start = nullptr;  // cols * rows + 1
    int* items = nullptr;

    int Col(double x) const {
        int c = static_cast<int>((x - minX) * inv);
        return c < 0 ? 0 : (c >= cols ? cols - 1 : c);
    }
    int Row(double y) const {
        int r = static_cast<int>((y - minY) * inv);
        return r < 0 ? 0 : (r >= rows ? rows - 1 : r);
    }
};

}  // namespace

size_t TriangulateScratchBytes(int n, bool delaunay) {
    size_t un = static_cast<size_t>(n < 3 ? 3 : n);
    // Lists, flags, grid (two cell arrays of at most n + 2 sqrt(n) + 2 ints)
    // and the output, with room for alignment.
    size_t bytes = 48 * un + 256;
    if (delaunay) bytes += 3 * un * (2 * sizeof(int) + sizeof(EdgeKey)) + 64;
    return bytes;
}

namespace {

int EarClip(const double* xy, int n, Arena& arena, int* tris) {
    int* prev = arena.Take<int>(n);
    int* next = arena.Take<int>(n);
    unsigned char* blocker = arena.Take<unsigned char>(n);
    if (!prev || !next || !blocker) return -1;
    double area = 0;
    for (int i = 0, j = n - 1; i < n; j = i++)
        area += (xy[2 * j] - xy[2 * i]) * (xy[2 * j + 1] + xy[2 * i + 1]);
    // area > 0: counter-clockwise (shoelace with this sign convention)
    bool ccw = area > 0;
    for (int i = 0; i < n; ++i) {
        int a = (i + n - 1) % n, b = (i + 1) % n;
        prev[i] = ccw ? a : b;
        next[i] = ccw ? b : a;
    }
    int m = n;
    int head = 0;
    // Drop consecutive duplicates.
    for (int i = head, guard = 0; m > 2 && guard < 2 * n; ++guard) {
        int nx = next[i];
        if (Same(xy, i, nx)) {
            next[i] = next[nx];
            prev[next[nx]] = i;
            --m;
            if (nx == head) head = i;
        } else {
            i = nx;
            if (i == head) break;
        }
    }
    if (m < 3) return 0;
    // Grid of blockers.
    Grid g;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    int nBlock = 0;
    {
        int i = head;
        do {
            double c = Cross(xy, prev[i], i, next[i]);
            blocker[i] = c <= 0;
            nBlock += blocker[i];
            minX = std::min(minX, xy[2 * i]);
            maxX = std::max(maxX, xy[2 * i]);
            minY = std::min(minY, xy[2 * i + 1]);
            maxY = std::max(maxY, xy[2 * i + 1]);
            i = next[i];
        } while (i != head);
    }
    double span = std::max(maxX - minX, maxY - minY);
    int side = static_cast<int>(std::sqrt(static_cast<double>(nBlock))) + 1;
    if (side > 256) side = 256;
    g.minX = minX;
    g.minY = minY;
    g.cols = g.rows = side;
    g.inv = span > 0 ? side / span : 1.0;
    g.start = arena.Take<int>(static_cast<size_t>(side) * side + 1);
    g.items = arena.Take<int>(nBlock > 0 ? nBlock : 1);
    if (!g.start) {
        // Scratch too small for the grid: one cell.
        g.cols = g.rows = 1;
        g.start = arena.Take<int>(2);
        if (!g.start || !g.items) return -1;
    }
    if (!g.items) return -1;
    int cells = g.cols * g.rows;
    std::fill(g.start, g.start + cells + 1, 0);
    {
        int i = head;
        do {
            if (blocker[i]) ++g.start[g.Row(xy[2 * i + 1]) * g.cols + g.Col(xy[2 * i]) + 1];
            i = next[i];
        } while (i != head);
        for (int c = 0; c < cells; ++c) g.start[c + 1] += g.start[c];
        // fill using prev-count trick: temporary cursor in items order
        int* cursor = arena.Take<int>(cells);
        if (!cursor) return -1;
        std::copy(g.start, g.start + cells, cursor);
        i = head;
        do {
            if (blocker[i]) g.items[cursor[g.Row(xy[2 * i + 1]) * g.cols + g.Col(xy[2 * i])]++] = i;
            i = next[i];
        } while (i != head);
    }
    // removed flag: blocker value 2
    auto isEar = [&](int i) {
        int p = prev[i], q = next[i];
        if (Cross(xy, p, i, q) <= 0) return false;
        double ax = xy[2 * p], ay = xy[2 * p + 1], bx = xy[2 * i], by = xy[2 * i + 1];
        double cx = xy[2 * q], cy = xy[2 * q + 1];
        int c0 = g.Col(std::min(ax, std::min(bx, cx))), c1 = g.Col(std::max(ax, std::max(bx, cx)));
        int r0 = g.Row(std::min(ay, std::min(by, cy))), r1 = g.Row(std::max(ay, std::max(by, cy)));
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                int cell = r * g.cols + c;
                for (int k = g.start[cell]; k < g.start[cell + 1]; ++k) {
                    int v = g.items[k];
                    if (blocker[v] != 1 || v == p || v == i || v == q) continue;
                    if (Same(xy, v, p) || Same(xy, v, i) || Same(xy, v, q)) continue;
                    if (Cross(xy, p, i, v) >= 0 && Cross(xy, i, q, v) >= 0 &&
                        Cross(xy, q, p, v) >= 0)
                        return false;
                }
            }
        }
        return true;
    };
    auto refresh = [&](int v) {
        if (blocker[v] == 1 && Cross(xy, prev[v], v, next[v]) > 0) blocker[v] = 0;
    };
    int nt = 0;
    int i = head;
    int stop = 0;
    while (m > 3) {
        bool ear = isEar(i);
        if (!ear && stop >= m) {
            // No ear found in a full turn (degenerate input): take any convex
            // vertex, else the rest has no area.
            int v = i, k = 0;
            for (; k < m; ++k, v = next[v])
                if (Cross(xy, prev[v], v, next[v]) > 0) break;
            if (k == m) return nt;
            i = v;
            ear = true;
        }
        if (ear) {
            int p = prev[i], q = next[i];
            tris[3 * nt] = p;
            tris[3 * nt + 1] = i;
            tris[3 * nt + 2] = q;
            ++nt;
            next[p] = q;
            prev[q] = p;
            blocker[i] = 2;
            --m;
            refresh(p);
            refresh(q);
            i = q;
            stop = 0;
        } else {
            i = next[i];
            ++stop;
        }
    }
    int p = prev[i], q = next[i];
    if (Cross(xy, p, i, q) > 0) {
        tris[3 * nt] = p;
        tris[3 * nt + 1] = i;
        tris[3 * nt + 2] = q;
        ++nt;
    }
    return nt;
}

// In-circle determinant of d against the counter-clockwise triangle abc,
// relative to the triangle's scale; positive when d is inside.
double InCircle(const double* xy, int a, int b, int c, int d) {
    double adx = xy[2 * a] - xy[2 * d], ady = xy[2 * a + 1] - xy[2 * d + 1];
    double bdx = xy[2 * b] - xy[2 * d], bdy = xy[2 * b + 1] - xy[2 * d + 1];
    double cdx = xy[2 * c] - xy[2 * d], cdy = xy[2 * c + 1] - xy[2 * d + 1];
    double ad = adx * adx + ady * ady, bd = bdx * bdx + bdy * bdy, cd = cdx * cdx + cdy * cdy;
    double det = adx * (bdy * cd - bd * cdy) - ady * (bdx * cd - bd * cdx) + ad * (bdx * cdy - bdy * cdx);
    double scale = (std::fabs(adx) + std::fabs(ady)) * (std::fabs(bdy * cd) + std::fabs(bd * cdy)) +
                   (std::fabs(bdx * cd) + std::fabs(bd * cdx)) * std::fabs(ady) +
                   ad * (std::fabs(bdx * cdy) + std::fabs(bdy * cdx));
    return det > 1e-12 * scale ? det : 0.0;
}

void Delaunay(const double* xy, int nt, int* tris, Arena& arena) {
    int* nb = arena.Take<int>(3 * static_cast<size_t>(nt));
    EdgeKey* keys = arena.Take<EdgeKey>(3 * static_cast<size_t>(nt));
    int* stack = arena.Take<int>(3 * static_cast<size_t>(nt) + 4);
    if (!nb || !keys || !stack || nt < 2) return;
    for (int s = 0; s < 3 * nt; ++s) {
        int a = tris[s], b = tris[s / 3 * 3 + (s % 3 + 1) % 3];
        uint32_t lo = static_cast<uint32_t>(std::min(a, b)), hi = static_cast<uint32_t>(std::max(a, b));
        keys[s] = EdgeKey{(static_cast<uint64_t>(lo) << 32) | hi, s};
        nb[s] = -1;
    }
    std::sort(keys, keys + 3 * nt, [](const EdgeKey& x, const EdgeKey& y) {
        return x.key < y.key || (x.key == y.key && x.slot < y.slot);
    });
    int top = 0;
    for (int k = 0; k + 1 < 3 * nt; ++k) {
        if (keys[k].key == keys[k + 1].key) {
            nb[keys[k].slot] = keys[k + 1].slot / 3;
            nb[keys[k + 1].slot] = keys[k].slot / 3;
            stack[top++] = keys[k].slot;
            ++k;
        }
    }
    // Each pop checks one edge; a flip pushes the four outer edges. The stack
    // never holds more than 3 * nt entries: duplicates are not filtered, so
    // bound it and fall back to a full rescan when it would overflow.
    const int cap = 3 * nt;
    long long budget = 64LL * nt * nt + 1024;
    auto slotOf = [&](int t, int a, int b) {
        for (int k = 0; k < 3; ++k)
            if (tris[3 * t + k] == a && tris[3 * t + (k + 1) % 3] == b) return 3 * t + k;
        return -1;
    };
    bool again = true;
    while (again && budget > 0) {
        again = false;
        while (top > 0 && budget-- > 0) {
            int s = stack[--top];
            int t = s / 3, k = s % 3;
            int u = nb[s];
            if (u < 0) continue;
            int a = tris[3 * t + k], b = tris[3 * t + (k + 1) % 3], c = tris[3 * t + (k + 2) % 3];
            int su = slotOf(u, b, a);
            if (su < 0) continue;
            int j = su % 3;
            int d = tris[3 * u + (j + 2) % 3];
            if (InCircle(xy, a, b, c, d) <= 0) continue;
            if (!(Cross(xy, c, d, a) * Cross(xy, c, d, b) < 0)) continue;
            if (Cross(xy, c, a, d) <= 0 || Cross(xy, d, b, c) <= 0) continue;
            int nBC = nb[3 * t + (k + 1) % 3], nCA = nb[3 * t + (k + 2) % 3];
            int nAD = nb[3 * u + (j + 1) % 3], nDB = nb[3 * u + (j + 2) % 3];
            tris[3 * t] = c;
            tris[3 * t + 1] = a;
            tris[3 * t + 2] = d;
            nb[3 * t] = nCA;
            nb[3 * t + 1] = nAD;
            nb[3 * t + 2] = u;
            tris[3 * u] = d;
            tris[3 * u + 1] = b;
            tris[3 * u + 2] = c;
            nb[3 * u] = nDB;
            nb[3 * u + 1] = nBC;
            nb[3 * u + 2] = t;
            if (nAD >= 0)
                for (int q = 0; q < 3; ++q)
                    if (nb[3 * nAD + q] == u) nb[3 * nAD + q] = t;
            if (nBC >= 0)
                for (int q = 0; q < 3; ++q)
                    if (nb[3 * nBC + q] == t) nb[3 * nBC + q] = u;
            int push[4] = {3 * t, 3 * t + 1, 3 * u, 3 * u + 1};
            for (int p : push) {
                if (top < cap)
                    stack[top++] = p;
                else
                    again = true;
            }
        }
        if (again) {
            top = 0;
            for (int s = 0; s < 3 * nt && top < cap; ++s)
                if (nb[s] > s / 3) stack[top++] = s;
        }
    }
}

}  // namespace

int TriangulateRing(const double* xy, int n, bool delaunay, Arena& arena, int** trisOut) {
    *trisOut = nullptr;
    if (n < 3) return 0;
    int* tris = arena.Take<int>(3 * static_cast<size_t>(n - 2));
    if (!tris) return -1;
    *trisOut = tris;
    int nt = EarClip(xy, n, arena, tris);
    if (nt < 0) return -1;
    if (delaunay) Delaunay(xy, nt, tris, arena);
    return nt;
}

}  // namespace zgl_detail
}  // namespace vi_map
}  // namespace _tavmo_vi
