#include "app/map/basemap/dataengine/common/ZVMDID.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"

namespace _tavmo_framework {

namespace {

struct GridRow {
    int firstLevel;
    int lastLevel;
    int dataLevel;
    int x1, y1, x2, y2, x3, y3, x4, y4;
};

constexpr GridRow kTable4000[] = {
    {18, 22, 19, 256, 256, 8, 8, 8, 8, 8, 8}, {16, 17, 17, 64, 64, 8, 8, 8, 8, 8, 8},
    {14, 15, 15, 32, 32, 8, 8, 8, 8, 8, 8},   {11, 13, 12, 2, 2, 8, 8, 8, 8, 8, 8},
    {10, 10, 10, 2, 2, 8, 8, 8, 8, 8, 8},     {8, 9, 9, 2, 2, 2, 2, 8, 8, 8, 8},
    {6, 7, 7, 2, 2, 1, 1, 4, 4, 8, 8},        {4, 5, 5, 2, 2, 1, 1, 1, 1, 8, 8},
    {3, 3, 3, 2, 2, 1, 1, 1, 1, 4, 4},
};

constexpr GridRow kTable2000[] = {
    {16, 22, 18, 128, 128, 8, 8, 8, 8, 8, 8}, {13, 15, 14, 16, 16, 8, 8, 8, 8, 8, 8},
    {11, 12, 12, 2, 2, 8, 8, 8, 8, 8, 8},     {10, 10, 10, 2, 2, 8, 8, 8, 8, 8, 8},
    {8, 9, 9, 2, 2, 2, 2, 8, 8, 8, 8},        {6, 7, 7, 2, 2, 1, 1, 4, 4, 8, 8},
    {4, 5, 5, 2, 2, 1, 1, 1, 1, 8, 8},        {3, 3, 3, 2, 2, 1, 1, 1, 1, 4, 4},
};

constexpr int kRows4000 = int(sizeof(kTable4000) / sizeof(GridRow));
constexpr int kRows2000 = int(sizeof(kTable2000) / sizeof(GridRow));
constexpr int kWorldHalf = 1 << 25;

// Empty for the grid: no width, or no height (top must be above bottom).
bool Unusable(CVRect const* r) { return r == nullptr || r->right <= r->left || r->top <= r->bottom; }

// Back to the state of a new id: its own reset, and the texts, table and
// scene type it keeps.
void Reset(CZVDBID& id) {
    id.Release();
    id.m_nSceneType = 0;
    id.m_strSubMapID.Empty();
    id.m_strSpare.Empty();
    id.m_mapKV.RemoveAll();
}

// One axis of a world cut into n[0] blocks, each into n[1], n[2], then n[3]
// tiles, with the size of each cut worked out.
struct Axis {
    int64_t low, high;  // the world's edges
    int n[4];
    int64_t size[4];
    bool exact;  // each cut holds a whole number of the next
};

struct Grid {
    Axis x, y;
};

// False when the world has no length or a count is not positive or above
// the number of units.
bool MakeAxis(int64_t low, int64_t high, int const (&n)[4], Axis& a) {
    if (high <= low) return false;
    int64_t size = high - low;  // 64-bit: a world may span the whole int range
    bool exact = true;
    for (int k = 0; k < 4; ++k) {
        if (n[k] <= 0) return false;
        int64_t const part = size / n[k];
        if (k > 0) exact = exact && size == n[k] * part;
        size = part;
        a.size[k] = part;
        a.n[k] = n[k];
    }
    if (size <= 0) return false;
    a.low = low;
    a.high = high;
    a.exact = exact;
    return true;
}

bool MakeGrid(CVRect const* world, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, Grid& g) {
    if (Unusable(world)) return false;
    return MakeAxis(world->left, world->right, {x1, x2, x3, x4}, g.x) &&
           MakeAxis(world->bottom, world->top, {y1, y2, y3, y4}, g.y);
}

bool FitsInt(int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

// A column or row of tiles: its part of the block digits (a row's times
// the columns of each cut) and its left or bottom edge.
struct Line {
    int32_t digits[4];
    int32_t edge;
};

// The lines of an axis from start, one tile apart, before end, that lie in
// the int range, at most max of them; dist receives each one's distance
// from the point's coordinate p. The digits are counted on from line to
// line where each cut holds a whole number of the next and start is a
// whole number of tiles into the world, divided out otherwise.
int Lines(Axis const& a, int64_t start, int64_t end, int64_t p, int const (&times)[4], int max, Line* lines,
          int64_t* dist) {
    int64_t const* s = a.size;
    int64_t const tile = s[3], half = tile >> 1;
    bool const count = a.exact && start - a.low >= 0 && (start - a.low) % tile == 0;
    int64_t d[4] = {0, 0, 0, 0};
    int made = 0;
    for (int64_t at = start; at < end && made < max; at += tile) {
        if (count && at != start) {
            if (++d[3] >= a.n[3]) {
                d[3] = 0;
                if (++d[2] >= a.n[2]) {
                    d[2] = 0;
                    if (++d[1] >= a.n[1]) {
                        d[1] = 0;
                        ++d[0];
                    }
                }
            }
        } else {
            int64_t const o = at - a.low;
            d[0] = o / s[0];
            d[1] = o % s[0] / s[1];
            d[2] = o % s[1] / s[2];
            d[3] = o % s[2] / s[3];
        }
        if (!FitsInt(at) || !FitsInt(at + tile)) continue;
        Line& l = lines[made];
        l.digits[0] = int32_t(d[0] * times[0]);
        l.digits[1] = int32_t(d[1] * times[1]);
        l.digits[2] = int32_t(d[2] * times[2]);
        l.digits[3] = int32_t(d[3] * times[3]);
        l.edge = int32_t(at);
        dist[made++] = Abs(p - (at + half));
    }
    return made;
}

// The fields an id of a view shares with the others, in the id's order.
struct Head {
    int8_t idClass, group, firstLevel, dataLevel, reqLevel, viewLevel, drawLevel;
};

void Fill(CZVDBID& id, Head const& h, Line const& c, Line const& r, int64_t width, int64_t height,
          uint32_t keyFlag) {
    id.m_nIdKind = 1;
    id.m_cIdClass = h.idClass;
    id.m_cLevelGroup = h.group;
    id.m_cGroupFirstLevel = h.firstLevel;
    id.m_cDataLevel = h.dataLevel;
    id.m_cReqLevel = h.reqLevel;
    id.m_cViewLevel = h.viewLevel;
    id.m_cDrawLevel = h.drawLevel;
    // Sums taken modulo 2^32, as the digits are.
    id.m_nBlock1 = int32_t(uint32_t(c.digits[0]) + uint32_t(r.digits[0]));
    id.m_nBlock2 = int32_t(uint32_t(c.digits[1]) + uint32_t(r.digits[1]));
    id.m_nBlock3 = int32_t(uint32_t(c.digits[2]) + uint32_t(r.digits[2]));
    id.m_nBlock4 = int32_t(uint32_t(c.digits[3]) + uint32_t(r.digits[3]));
    id.m_rcBound.left = c.edge;
    id.m_rcBound.top = int(r.edge + height);
    id.m_rcBound.right = int(c.edge + width);
    id.m_rcBound.bottom = r.edge;
    id.m_nKeyFlag = keyFlag;
}

// A nearest-first key: the distance above the row and the column, so equal
// distances keep the production order (rows south first, then west first).
constexpr int kLineBits = 9;
static_assert((1 << kLineBits) >= kZVMDIDMaxIds, "line numbers fit their bits");
constexpr uint64_t kLineMask = (1u << kLineBits) - 1;

// The key parts of n lines (distance and index): nearest first when
// ordered, else in production order. Distances along an axis fall, then
// rise, so the two sides are merged outwards from the nearest line.
void LineKeys(int64_t const* dist, int n, bool ordered, int shift, uint64_t* keys) {
    auto key = [&](int i) { return (uint64_t(dist[i]) << (2 * kLineBits)) | (uint64_t(i) << shift); };
    if (!ordered) {
        for (int i = 0; i < n; ++i) keys[i] = key(i);
        return;
    }
    int m = 0;
    while (m + 1 < n && dist[m + 1] < dist[m]) ++m;
    int l = m - 1, r = m + 1, k = 0;
    keys[k++] = key(m);
    while (l >= 0 && r < n) keys[k++] = key(dist[l] <= dist[r] ? l-- : r++);
    while (l >= 0) keys[k++] = key(l--);
    while (r < n) keys[k++] = key(r++);
}

// point null: ids in production order. Otherwise ids ordered by the
// Manhattan distance of their centres from *point, equal distances in
// production order.
int Produce(Grid const& grid, Head const& head, CVRect const* rect, CVArray<CZVDBID>& ids, unsigned int margins,
            CVRect* aligned, int keyFlag, CVPoint const* point) {
    if (Unusable(rect)) return 0;
    Axis const &ax = grid.x, &ay = grid.y;
    if (ax.high < rect->left || rect->right < ax.low || ay.high < rect->bottom || rect->top < ay.low) return 0;
    int64_t const w = ax.size[3], h = ay.size[3];

    int64_t const cl = std::max<int64_t>(rect->left, ax.low), cr = std::min<int64_t>(rect->right, ax.high);
    int64_t const cb = std::max<int64_t>(rect->bottom, ay.low), ct = std::min<int64_t>(rect->top, ay.high);
    int64_t const x0 = cl - (cl - ax.low) % w;
    int64_t const y0 = cb - (cb - ay.low) % h;
    if (aligned) {
        aligned->left = int(x0);
        aligned->top = int(ct - (ct - ay.high) % h);
        aligned->right = int(cr - (cr - ax.high) % w);
        aligned->bottom = int(y0);
    }
    unsigned ml, mt, mr, mb;
    UnPackSide(margins, ml, mt, mr, mb);
    int64_t const px = point ? point->x : 0, py = point ? point->y : 0;

    // Every row has the same columns: both are worked out once, as many
    // rows as the columns leave room for.
    Line columns[kZVMDIDMaxIds], rows[kZVMDIDMaxIds];
    int64_t dx[kZVMDIDMaxIds], dy[kZVMDIDMaxIds];
    int const nx = Lines(ax, x0 - int64_t(ml) * w, cr + int64_t(mr) * w, px, {1, 1, 1, 1}, kZVMDIDMaxIds, columns, dx);
    int const ny = nx == 0 ? 0
                           : Lines(ay, y0 - int64_t(mb) * h, ct + int64_t(mt) * h, py, ax.n,
                                   (kZVMDIDMaxIds + nx - 1) / nx, rows, dy);
    int const total = std::min(nx * ny, kZVMDIDMaxIds);
    int count = total;

    // Earlier ids are reset and overwritten in place, so a caller's array
    // keeps its storage from one view to the next. Without storage for all,
    // the first (or nearest) ones the array holds.
    int const reusable = ids.GetSize();
    ids.SetSize(reusable, kZVMDIDMaxIds);
    if (count > reusable && !ids.SetSize(count)) count = reusable;
    CZVDBID* const out = ids.GetData();
    uint32_t const flag = static_cast<uint32_t>(keyFlag);
    if (point) {
        // Lines nearest first when the view is whole (the keys then come
        // nearly sorted), in production order when it is cut short.
        uint64_t columnKeys[kZVMDIDMaxIds], rowKeys[kZVMDIDMaxIds], keys[kZVMDIDMaxIds];
        bool const whole = nx * ny == total;
        LineKeys(dx, nx, whole, 0, columnKeys);
        LineKeys(dy, ny, whole, kLineBits, rowKeys);
        int made = 0;
        for (int r = 0; r < ny; ++r) {
            int const n = std::min(nx, total - made);
            for (int c = 0; c < n; ++c) keys[made + c] = columnKeys[c] + rowKeys[r];
            made += n;
        }
        // Keys are distinct (each holds its row and column).
        std::sort(keys, keys + total);
        for (int i = 0; i < count; ++i) {
            uint64_t const key = keys[i];
            if (i < reusable) Reset(out[i]);
            Fill(out[i], head, columns[key & kLineMask], rows[(key >> kLineBits) & kLineMask], w, h, flag);
        }
    } else {
        for (int r = 0, i = 0; i < count; ++r) {
            for (int c = 0; c < nx && i < count; ++c, ++i) {
                if (i < reusable) Reset(out[i]);
                Fill(out[i], head, columns[c], rows[r], w, h, flag);
            }
        }
    }
    ids.SetSize(count);
    return count > 0 ? 1 : 0;
}

}  // namespace

void PackSide(unsigned& out, unsigned left, unsigned top, unsigned right, unsigned bottom) {
    out = (left << 24) | (top << 16) | (right << 8) | bottom;
}

void UnPackSide(unsigned packed, unsigned& left, unsigned& top, unsigned& right, unsigned& bottom) {
    left = (packed >> 24) & 0xFFu;
    top = (packed >> 16) & 0xFFu;
    right = (packed >> 8) & 0xFFu;
    bottom = packed & 0xFFu;
}

namespace {

int QueryTables(unsigned short level, CVRect* rect, CVArray<CZVDBID>& ids, unsigned short coarser, int skipOwnGroup,
                unsigned int margins, CVRect* aligned, int keyFlag, int format2000, CVPoint const* point) {
    if (Unusable(rect)) return 0;
    GridRow const* table = format2000 ? kTable2000 : kTable4000;
    int const rows = format2000 ? kRows2000 : kRows4000;
    int row = -1;
    for (int i = 0; i < rows; ++i) {
        if (level >= table[i].firstLevel && level <= table[i].lastLevel) {
            row = i;
            break;
        }
    }
    if (row < 0) return 0;
    if (coarser == 0 && skipOwnGroup != 0 && level == table[row].firstLevel) return 0;
    row += coarser;
    if (row >= rows) return 0;
    GridRow const& g = table[row];
    unsigned short const reqLevel = coarser == 0 ? level : static_cast<unsigned short>(g.lastLevel);
    // Both tables cut the same world: their grids are worked out once.
    static struct Grids {
        Grid rows4000[kRows4000];
        Grid rows2000[kRows2000];
        Grids() {
            CVRect const world(-kWorldHalf, kWorldHalf, kWorldHalf, -kWorldHalf);
            for (int i = 0; i < kRows4000; ++i) Make(world, kTable4000[i], rows4000[i]);
            for (int i = 0; i < kRows2000; ++i) Make(world, kTable2000[i], rows2000[i]);
        }
        static void Make(CVRect const& world, GridRow const& r, Grid& g) {
            MakeGrid(&world, r.x1, r.y1, r.x2, r.y2, r.x3, r.y3, r.x4, r.y4, g);
        }
    } const grids;
    Grid const& grid = format2000 ? grids.rows2000[row] : grids.rows4000[row];
    Head const head{4, int8_t(row), int8_t(g.firstLevel), int8_t(g.dataLevel), int8_t(reqLevel), int8_t(level), 0};
    return Produce(grid, head, rect, ids, margins, aligned, keyFlag, point);
}

}  // namespace

int CZVMDID_Query(unsigned short level, CVRect* rect, CVArray<CZVDBID>& ids, unsigned short coarser, int skipOwnGroup,
                  unsigned int margins, CVRect* aligned, int keyFlag, int format2000) {
    return QueryTables(level, rect, ids, coarser, skipOwnGroup, margins, aligned, keyFlag, format2000, nullptr);
}

int CZVMDID_QueryNearest(unsigned short level, CVRect* rect, CVArray<CZVDBID>& ids, CVPoint const& point,
                         unsigned short coarser, int skipOwnGroup, unsigned int margins, CVRect* aligned, int keyFlag,
                         int format2000) {
    return QueryTables(level, rect, ids, coarser, skipOwnGroup, margins, aligned, keyFlag, format2000, &point);
}

int CZVMDID_GetID(unsigned short level, CVRect* rect, unsigned short group, unsigned short firstLevel,
                  unsigned short dataLevel, unsigned short reqLevel, CVRect* world, int x1, int y1, int x2, int y2,
                  int x3, int y3, int x4, int y4, CVArray<CZVDBID>& ids, unsigned int margins, CVRect* aligned,
                  int keyFlag) {
    Grid grid;
    if (Unusable(rect) || !MakeGrid(world, x1, y1, x2, y2, x3, y3, x4, y4, grid)) return 0;
    Head const head{4, int8_t(group), int8_t(firstLevel), int8_t(dataLevel), int8_t(reqLevel), int8_t(level), 0};
    return Produce(grid, head, rect, ids, margins, aligned, keyFlag, nullptr);
}

namespace {

// Manhattan distance of the id's centre from the point; 0 without a point.
long long DistanceKey(void const* record, void const* point) {
    if (record == nullptr || point == nullptr) return 0;
    CVPoint const& p = *static_cast<CVPoint const*>(point);
    CVRect const& r = static_cast<CZVDBID const*>(record)->m_rcBound;
    int64_t const cx = int64_t(r.left) + ((int64_t(r.right) - r.left) >> 1);
    int64_t const cy = int64_t(r.bottom) + ((int64_t(r.top) - r.bottom) >> 1);
    int64_t const dx = p.x - cx, dy = p.y - cy;
    return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
}

// The sorter reads each id's distance once instead of twice per comparison.
[[maybe_unused]] int const kDistanceKeyNamed = CZVMTQSorter::SetKeyOf(CZVMTCallBack_Compare_ID, DistanceKey);

}  // namespace

int CZVMTCallBack_Compare_ID(void const* a, void const* b, void const* point) {
    if (a == nullptr || b == nullptr || point == nullptr) return 0;
    long long const da = DistanceKey(a, point), db = DistanceKey(b, point);
    return (da > db) - (da < db);
}

}  // namespace _tavmo_framework
