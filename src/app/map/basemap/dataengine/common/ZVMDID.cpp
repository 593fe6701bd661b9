#include "app/map/basemap/dataengine/common/ZVMDID.h"

#include "app/map/basemap/dataengine/ZVMTGeometry.h"

#include <algorithm>
#include <climits>
#include <cstdint>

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

// Back to the state of a new id, less the fields every produced id is
// given anyway: the fields CZVDBID::Release resets, the sub-map id, the
// spare text, the table and the scene type. Set inline (these are most of
// the cost of a small view); a text is emptied only when it holds text.
inline __attribute__((always_inline)) void Reset(CZVDBID& id) {
    id.m_nVersion = 0;
    id.m_nITSVer = 0;
    id.m_nITDVer = 0;
    id.m_nITPeriod = 0;
    id.m_cDrawLevel = 0;
    id.m_nCol = 0;
    id.m_nRow = 0;
    id.m_nSpare = 0;
    id.m_nQueryType = -1;
    id.m_nIndoorWord = 0;
    id.m_nSceneType = 0;
    if (!id.m_strSubMapID.IsEmpty()) id.m_strSubMapID.Empty();
    if (!id.m_strSpare.IsEmpty()) id.m_strSpare.Empty();
    if (!id.m_strBuildingID.IsEmpty()) id.m_strBuildingID.Empty();
    if (!id.m_strFloor.IsEmpty()) id.m_strFloor.Empty();
    if (!id.m_mapKV.IsEmpty()) id.m_mapKV.RemoveAll();
}

// Division by a positive number, truncating towards zero as / and % do; a
// shift and a mask when it is a power of two (64-bit divisions are the
// dearest step of a small view).
class Divisor {
public:
    Divisor() = default;
    explicit Divisor(int64_t v) : m_v(v), m_shift((v & (v - 1)) == 0 ? __builtin_ctzll(uint64_t(v)) : -1) {}
    int64_t Value() const { return m_v; }
    int64_t Div(int64_t d) const {
        if (m_shift < 0) return d / m_v;
        return d >= 0 ? d >> m_shift : -((-d) >> m_shift);
    }
    int64_t Mod(int64_t d) const {
        if (m_shift < 0) return d % m_v;
        return d >= 0 ? d & (m_v - 1) : -((-d) & (m_v - 1));
    }

private:
    int64_t m_v = 1;
    int m_shift = 0;
};

// A world cut into x1 x y1 blocks, each into x2 x y2, x3 x y3, then x4 x y4
// tiles, with the sizes of each cut worked out.
struct Grid {
    int64_t wl, wr, wt, wb;
    int x1, y1, x2, y2, x3, y3, x4, y4;
    Divisor w1, w2, w3, w4;
    Divisor h1, h2, h3, h4;
    bool exactX, exactY;  // each cut holds a whole number of the next
};

// False when the world has no area, a count is not positive or the world
// has more tiles than units.
bool MakeGrid(CVRect const* world, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, Grid& g) {
    if (Unusable(world)) return false;
    if (x1 <= 0 || y1 <= 0 || x2 <= 0 || y2 <= 0 || x3 <= 0 || y3 <= 0 || x4 <= 0 || y4 <= 0) return false;
    // 64-bit throughout: a world may span the whole int range.
    g.wl = world->left;
    g.wr = world->right;
    g.wt = world->top;
    g.wb = world->bottom;
    int64_t const w1 = Divisor(x1).Div(g.wr - g.wl), h1 = Divisor(y1).Div(g.wt - g.wb);
    int64_t const w2 = Divisor(x2).Div(w1), h2 = Divisor(y2).Div(h1);
    int64_t const w3 = Divisor(x3).Div(w2), h3 = Divisor(y3).Div(h2);
    int64_t const w4 = Divisor(x4).Div(w3), h4 = Divisor(y4).Div(h3);
    if (w4 <= 0 || h4 <= 0) return false;
    g.x1 = x1;
    g.y1 = y1;
    g.x2 = x2;
    g.y2 = y2;
    g.x3 = x3;
    g.y3 = y3;
    g.x4 = x4;
    g.y4 = y4;
    g.w1 = Divisor(w1);
    g.w2 = Divisor(w2);
    g.w3 = Divisor(w3);
    g.w4 = Divisor(w4);
    g.h1 = Divisor(h1);
    g.h2 = Divisor(h2);
    g.h3 = Divisor(h3);
    g.h4 = Divisor(h4);
    g.exactX = w1 == x2 * w2 && w2 == x3 * w3 && w3 == x4 * w4;
    g.exactY = h1 == y2 * h2 && h2 == y3 * h3 && h3 == y4 * h4;
    return true;
}

bool FitsInt(int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

// Ids waiting for their place in distance order: the sort key (distance
// above the production number) and where the tile stands.
struct Pending {
    int column;  // column index within the rows
    int row;     // index into the produced rows
};

struct PendingRow {
    int64_t y;
    int32_t b1, b2, b3, b4;  // the row's part of the block digits
    int64_t dy;              // distance of the row's centres from the point
};

constexpr int kSeqBits = 9;  // production numbers below kZVMDIDMaxIds
static_assert((1 << kSeqBits) >= kZVMDIDMaxIds, "production numbers fit their bits");

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

// point null: ids in production order. Otherwise ids ordered by the
// Manhattan distance of their centres from *point, equal distances in
// production order.
int Produce(Grid const& grid, unsigned short level, CVRect const* rect, unsigned short group, unsigned short firstLevel,
            unsigned short dataLevel, unsigned short reqLevel, CVArray<CZVDBID>& ids, unsigned int margins,
            CVRect* aligned, int keyFlag, CVPoint const* point) {
    if (Unusable(rect)) return 0;
    int64_t const wl = grid.wl, wr = grid.wr, wt = grid.wt, wb = grid.wb;
    if (wr < rect->left || rect->right < wl || wt < rect->bottom || rect->top < wb) return 0;
    // Earlier ids are reset and overwritten in place, so a caller's array
    // keeps its storage from one view to the next.
    int const reusable = ids.GetSize();
    ids.SetSize(reusable, kZVMDIDMaxIds);
    int count = 0;

    int const x1 = grid.x1, x2 = grid.x2, x3 = grid.x3, x4 = grid.x4;
    int const y2 = grid.y2, y3 = grid.y3, y4 = grid.y4;
    Divisor const &sw1 = grid.w1, &sw2 = grid.w2, &sw3 = grid.w3, &sw4 = grid.w4;
    Divisor const &sh1 = grid.h1, &sh2 = grid.h2, &sh3 = grid.h3, &sh4 = grid.h4;
    int64_t const w4 = sw4.Value(), h4 = sh4.Value();

    int64_t const cl = rect->left > wl ? rect->left : wl;
    int64_t const cr = rect->right < wr ? rect->right : wr;
    int64_t const cb = rect->bottom > wb ? rect->bottom : wb;
    int64_t const ct = rect->top < wt ? rect->top : wt;
    int64_t const x0 = cl - sw4.Mod(cl - wl);
    int64_t const y0 = cb - sh4.Mod(cb - wb);
    if (aligned) {
        aligned->left = int(x0);
        aligned->top = int(ct - sh4.Mod(ct - wt));
        aligned->right = int(cr - sw4.Mod(cr - wr));
        aligned->bottom = int(y0);
    }

    unsigned ml, mt, mr, mb;
    UnPackSide(margins, ml, mt, mr, mb);
    int64_t const xStart = x0 - int64_t(ml) * w4, xEnd = cr + int64_t(mr) * w4;
    int64_t const yStart = y0 - int64_t(mb) * h4, yEnd = ct + int64_t(mt) * h4;

    // Block digits of a tile: by division, or, where each cut holds a whole
    // number of the next and the offset from the world's edge is a whole
    // number of tiles and not negative, by counting on from the previous tile.
    struct Digits {
        int64_t d1, d2, d3, d4;
    };
    auto divide = [](int64_t d, Divisor const& s1, Divisor const& s2, Divisor const& s3, Divisor const& s4) {
        return Digits{s1.Div(d), s2.Div(s1.Mod(d)), s3.Div(s2.Mod(d)), s4.Div(s3.Mod(d))};
    };
    auto next = [](Digits& g, int n2, int n3, int n4) {
        if (++g.d4 < n4) return;
        g.d4 = 0;
        if (++g.d3 < n3) return;
        g.d3 = 0;
        if (++g.d2 < n2) return;
        g.d2 = 0;
        ++g.d1;
    };
    bool const countX = grid.exactX && xStart - wl >= 0 && sw4.Mod(xStart - wl) == 0;
    bool const countY = grid.exactY && yStart - wb >= 0 && sh4.Mod(yStart - wb) == 0;

    // Every row has the same columns: the first ones are worked out once.
    struct Column {
        Digits g;
        bool usable;
    };
    Column columns[kZVMDIDMaxIds];
    int known = 0;
    auto column = [&](int index, int64_t x) {
        Column c;
        c.usable = FitsInt(x) && FitsInt(x + w4);
        if (countX && index > 0 && index == known) {
            c.g = columns[index - 1].g;
            next(c.g, x2, x3, x4);
        } else {
            c.g = divide(x - wl, sw1, sw2, sw3, sw4);
        }
        if (index == known && index < kZVMDIDMaxIds) columns[known++] = c;
        return c;
    };

    int8_t const cGroup = static_cast<int8_t>(group), cFirst = static_cast<int8_t>(firstLevel);
    int8_t const cData = static_cast<int8_t>(dataLevel), cReq = static_cast<int8_t>(reqLevel);
    int8_t const cView = static_cast<int8_t>(level);
    uint32_t const flag = static_cast<uint32_t>(keyFlag);
    auto fill = [&](CZVDBID& id, Column const& c, int64_t x, int32_t b1, int32_t b2, int32_t b3, int32_t b4,
                    int64_t y) {
        id.m_nIdKind = 1;
        id.m_cIdClass = 4;
        id.m_cLevelGroup = cGroup;
        id.m_cGroupFirstLevel = cFirst;
        id.m_cDataLevel = cData;
        id.m_cReqLevel = cReq;
        id.m_cViewLevel = cView;
        id.m_nBlock1 = int32_t(c.g.d1 + b1);
        id.m_nBlock2 = int32_t(c.g.d2 + b2);
        id.m_nBlock3 = int32_t(c.g.d3 + b3);
        id.m_nBlock4 = int32_t(c.g.d4 + b4);
        id.m_rcBound.left = int(x);
        id.m_rcBound.top = int(y + h4);
        id.m_rcBound.right = int(x + w4);
        id.m_rcBound.bottom = int(y);
        id.m_nKeyFlag = flag;
    };

    // With a point the tiles are gathered first, then written in order.
    uint64_t keys[kZVMDIDMaxIds];
    Pending pending[kZVMDIDMaxIds];
    PendingRow rows[kZVMDIDMaxIds];
    int rowCount = 0;
    int64_t const px = point ? point->x : 0, py = point ? point->y : 0;

    Digits r{0, 0, 0, 0};
    for (int64_t y = yStart; y < yEnd; y += h4) {
        if (countY && y != yStart) {
            next(r, y2, y3, y4);
        } else {
            r = divide(y - wb, sh1, sh2, sh3, sh4);
        }
        if (!FitsInt(y) || !FitsInt(y + h4)) continue;
        int32_t const r1 = int32_t(r.d1 * x1), r2 = int32_t(r.d2 * x2), r3 = int32_t(r.d3 * x3),
                      r4 = int32_t(r.d4 * x4);
        // With a point the row is kept while its tiles are gathered; it
        // counts once one of them is.
        int const row = rowCount;
        int64_t const dy = Abs(py - (y + (h4 >> 1)));
        if (point) rows[row] = PendingRow{y, r1, r2, r3, r4, dy};
        int const rowFirst = count;
        int index = 0;
        for (int64_t x = xStart; x < xEnd; x += w4, ++index) {
            Column const c = index < known ? columns[index] : column(index, x);
            if (!c.usable) continue;
            if (point) {
                uint64_t const d = uint64_t(Abs(px - (x + (w4 >> 1))) + dy);
                keys[count] = (d << kSeqBits) | uint64_t(count);
                pending[count] = Pending{index, row};
                ++count;
            } else {
                if (count >= reusable && !ids.SetSize(count + 1)) break;
                CZVDBID& id = ids[count];
                if (count < reusable) Reset(id);
                ++count;
                fill(id, c, x, r1, r2, r3, r4, y);
            }
            if (count >= kZVMDIDMaxIds) break;
        }
        if (count > rowFirst) ++rowCount;
        if (count >= kZVMDIDMaxIds) break;
    }
    if (point) {
        // Keys are distinct (each holds its production number).
        std::sort(keys, keys + count);
        // Storage for all first; without it, the nearest ones the array holds.
        if (count > reusable && !ids.SetSize(count)) count = reusable;
        for (int i = 0; i < count; ++i) {
            Pending const& t = pending[keys[i] & ((1u << kSeqBits) - 1)];
            PendingRow const& w = rows[t.row];
            int64_t const x = xStart + int64_t(t.column) * w4;
            Column const c = t.column < known ? columns[t.column] : column(t.column, x);
            CZVDBID& id = ids[i];
            if (i < reusable) Reset(id);
            fill(id, c, x, w.b1, w.b2, w.b3, w.b4, w.y);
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
    return Produce(grid, level, rect, static_cast<unsigned short>(row), static_cast<unsigned short>(g.firstLevel),
                   static_cast<unsigned short>(g.dataLevel), reqLevel, ids, margins, aligned, keyFlag, point);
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
    return Produce(grid, level, rect, group, firstLevel, dataLevel, reqLevel, ids, margins, aligned, keyFlag, nullptr);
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
