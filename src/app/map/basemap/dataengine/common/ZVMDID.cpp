#include "app/map/basemap/dataengine/common/ZVMDID.h"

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

constexpr int kWorldHalf = 1 << 25;

// Empty for the grid: no width, or no height (top must be above bottom).
bool Unusable(CVRect const* r) { return r == nullptr || r->right <= r->left || r->top <= r->bottom; }

// Back to the state of a new id.
void Reset(CZVDBID& id) {
    id.Release();
    id.m_strSubMapID.Empty();
    id.m_strSpare.Empty();
    id.m_mapKV.RemoveAll();
    id.m_nSceneType = 0;
}

bool FitsInt(int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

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

int CZVMDID_Query(unsigned short level, CVRect* rect, CVArray<CZVDBID>& ids, unsigned short coarser, int skipOwnGroup,
                  unsigned int margins, CVRect* aligned, int keyFlag, int format2000) {
    if (Unusable(rect)) return 0;
    GridRow const* table = format2000 ? kTable2000 : kTable4000;
    int const rows = format2000 ? int(sizeof(kTable2000) / sizeof(GridRow)) : int(sizeof(kTable4000) / sizeof(GridRow));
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
    CVRect world(-kWorldHalf, kWorldHalf, kWorldHalf, -kWorldHalf);
    return CZVMDID_GetID(level, rect, static_cast<unsigned short>(row), static_cast<unsigned short>(g.firstLevel),
                         static_cast<unsigned short>(g.dataLevel), reqLevel, &world, g.x1, g.y1, g.x2, g.y2, g.x3,
                         g.y3, g.x4, g.y4, ids, margins, aligned, keyFlag);
}

int CZVMDID_GetID(unsigned short level, CVRect* rect, unsigned short group, unsigned short firstLevel,
                  unsigned short dataLevel, unsigned short reqLevel, CVRect* world, int x1, int y1, int x2, int y2,
                  int x3, int y3, int x4, int y4, CVArray<CZVDBID>& ids, unsigned int margins, CVRect* aligned,
                  int keyFlag) {
    if (Unusable(rect) || Unusable(world)) return 0;
    if (world->right < rect->left || rect->right < world->left || world->top < rect->bottom ||
        rect->top < world->bottom)
        return 0;
    if (x1 <= 0 || y1 <= 0 || x2 <= 0 || y2 <= 0 || x3 <= 0 || y3 <= 0 || x4 <= 0 || y4 <= 0) return 0;
    // Earlier ids are reset and overwritten in place, so a caller's array
    // keeps its storage from one view to the next.
    int const reusable = ids.GetSize();
    ids.SetSize(reusable, kZVMDIDMaxIds);
    int count = 0;

    // 64-bit throughout: a world may span the whole int range.
    int64_t const wl = world->left, wr = world->right, wt = world->top, wb = world->bottom;
    int64_t const w1 = (wr - wl) / x1, h1 = (wt - wb) / y1;
    int64_t const w2 = w1 / x2, h2 = h1 / y2;
    int64_t const w3 = w2 / x3, h3 = h2 / y3;
    int64_t const w4 = w3 / x4, h4 = h3 / y4;
    if (w4 <= 0 || h4 <= 0) return 0;  // more tiles than units

    int64_t const cl = rect->left > wl ? rect->left : wl;
    int64_t const cr = rect->right < wr ? rect->right : wr;
    int64_t const cb = rect->bottom > wb ? rect->bottom : wb;
    int64_t const ct = rect->top < wt ? rect->top : wt;
    int64_t const x0 = cl - (cl - wl) % w4;
    int64_t const y0 = cb - (cb - wb) % h4;
    if (aligned) {
        aligned->left = int(x0);
        aligned->top = int(ct - (ct - wt) % h4);
        aligned->right = int(cr - (cr - wr) % w4);
        aligned->bottom = int(y0);
    }

    unsigned ml, mt, mr, mb;
    UnPackSide(margins, ml, mt, mr, mb);
    int64_t const xStart = x0 - int64_t(ml) * w4, xEnd = cr + int64_t(mr) * w4;
    int64_t const yStart = y0 - int64_t(mb) * h4, yEnd = ct + int64_t(mt) * h4;

    for (int64_t y = yStart; y < yEnd; y += h4) {
        if (!FitsInt(y) || !FitsInt(y + h4)) continue;
        int64_t const dy = y - wb;
        int64_t const r1 = dy / h1, r2 = (dy % h1) / h2, r3 = (dy % h2) / h3, r4 = (dy % h3) / h4;
        for (int64_t x = xStart; x < xEnd; x += w4) {
            if (!FitsInt(x) || !FitsInt(x + w4)) continue;
            int64_t const dx = x - wl;
            if (count >= reusable && !ids.SetSize(count + 1)) break;
            CZVDBID& id = ids[count];
            if (count < reusable) Reset(id);
            ++count;
            id.m_nIdKind = 1;
            id.m_cIdClass = 4;
            id.m_cLevelGroup = static_cast<int8_t>(group);
            id.m_cGroupFirstLevel = static_cast<int8_t>(firstLevel);
            id.m_cDataLevel = static_cast<int8_t>(dataLevel);
            id.m_cReqLevel = static_cast<int8_t>(reqLevel);
            id.m_cViewLevel = static_cast<int8_t>(level);
            id.m_nBlock1 = int32_t(dx / w1 + r1 * x1);
            id.m_nBlock2 = int32_t((dx % w1) / w2 + r2 * x2);
            id.m_nBlock3 = int32_t((dx % w2) / w3 + r3 * x3);
            id.m_nBlock4 = int32_t((dx % w3) / w4 + r4 * x4);
            id.m_rcBound.left = int(x);
            id.m_rcBound.top = int(y + h4);
            id.m_rcBound.right = int(x + w4);
            id.m_rcBound.bottom = int(y);
            id.m_nKeyFlag = static_cast<uint32_t>(keyFlag);
            if (count >= kZVMDIDMaxIds) break;
        }
        if (count >= kZVMDIDMaxIds) break;
    }
    ids.SetSize(count);
    return count > 0 ? 1 : 0;
}

int CZVMTCallBack_Compare_ID(void const* a, void const* b, void const* point) {
    if (a == nullptr || b == nullptr || point == nullptr) return 0;
    CVPoint const& p = *static_cast<CVPoint const*>(point);
    auto distance = [&p](CZVDBID const& id) {
        CVRect const& r = id.m_rcBound;
        int64_t const cx = int64_t(r.left) + ((int64_t(r.right) - r.left) >> 1);
        int64_t const cy = int64_t(r.bottom) + ((int64_t(r.top) - r.bottom) >> 1);
        int64_t const dx = p.x - cx, dy = p.y - cy;
        return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
    };
    int64_t const da = distance(*static_cast<CZVDBID const*>(a));
    int64_t const db = distance(*static_cast<CZVDBID const*>(b));
    return da < db ? -1 : (da > db ? 1 : 0);
}

}  // namespace _tavmo_framework
