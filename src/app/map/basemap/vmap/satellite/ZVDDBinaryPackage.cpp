#include "app/map/basemap/vmap/satellite/ZVDDBinaryPackage.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace _tavmo_framework {

namespace {

constexpr int32_t kHalf = 1 << 25;

constexpr ZVDDGridRow Row(int level) { return {level, level, level, 1 << (26 - level), 1 << (26 - level)}; }

bool Unusable(CVRect const* r) { return !r || r->IsRectEmpty(); }

int32_t Word(char const* p) {
    int32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

template <int Rows>
int QueryTable(ZVDDGridRow const (&table)[Rows], int32_t kind, uint16_t level, CVRect const* rect,
               CVArray<CZVDBID>& out, uint16_t levelOffset);

int ListRow(int32_t kind, uint16_t level, CVRect const* rect, uint16_t rowIndex, uint16_t rowMinLevel,
            uint16_t dataLevel, uint16_t keyLevel, CVRect const* world, int width, int height,
            CVArray<CZVDBID>& out) {
    if (Unusable(rect) || Unusable(world) || width <= 0 || height <= 0) return 0;
    CVRect const& v = *rect;
    CVRect const& w = *world;
    if (v.left > w.right || v.right < w.left || v.bottom > w.top || v.top < w.bottom) return 0;
    out.RemoveAll();
    out.SetSize(0, kZVDDMaxIds);
    const int64_t x0 = std::max(v.left, w.left), x1 = std::min(v.right, w.right);
    const int64_t y0 = std::max(v.bottom, w.bottom), y1 = std::min(v.top, w.top);
    const int64_t firstX = x0 - ((x0 - w.left) % width);
    const int64_t firstY = y0 - ((y0 - w.bottom) % height);
    for (int64_t y = firstY; y < y1; y += height) {
        for (int64_t x = firstX; x < x1; x += width) {
            if (out.GetSize() >= kZVDDMaxIds) return 1;
            CZVDBID id;
            id.Init();
            id.m_nIdKind = kind;
            id.m_cLevelGroup = static_cast<int8_t>(rowIndex);
            id.m_cGroupFirstLevel = static_cast<int8_t>(rowMinLevel);
            id.m_cDataLevel = static_cast<int8_t>(dataLevel);
            id.m_cReqLevel = static_cast<int8_t>(keyLevel);
            id.m_cViewLevel = static_cast<int8_t>(level);
            id.m_nCol = static_cast<int32_t>(x / width);
            id.m_nRow = static_cast<int32_t>(y / height);
            id.m_rcBound = CVRect(static_cast<int>(x), static_cast<int>(y + height), static_cast<int>(x + width),
                                  static_cast<int>(y));
            if (out.Add(id) < 0) return out.GetSize() > 0 ? 1 : 0;
        }
    }
    return out.GetSize() > 0 ? 1 : 0;
}

template <int Rows>
int QueryTable(ZVDDGridRow const (&table)[Rows], int32_t kind, uint16_t level, CVRect const* rect,
               CVArray<CZVDBID>& out, uint16_t levelOffset) {
    if (Unusable(rect)) return 0;
    int found = -1;
    for (int i = 0; i < Rows && found < 0; ++i)
        if (table[i].minLevel <= level && level <= table[i].maxLevel) found = i;
    if (found < 0) return 0;
    const uint16_t used = static_cast<uint16_t>(found + levelOffset);
    if (used >= Rows) return 0;
    ZVDDGridRow const& r = table[used];
    const uint16_t keyLevel = levelOffset != 0 ? static_cast<uint16_t>(r.maxLevel) : level;
    const CVRect world = ZVDDWorld();
    return ListRow(kind, level, rect, used, static_cast<uint16_t>(r.minLevel), static_cast<uint16_t>(r.dataLevel),
                   keyLevel, &world, r.width, r.height, out);
}

int64_t Distance(CZVDBID const& id, int32_t x, int32_t y) {
    CVRect const& b = id.m_rcBound;
    const int64_t cx = b.left + ((static_cast<int64_t>(b.right) - b.left) >> 1);
    const int64_t cy = b.bottom + ((static_cast<int64_t>(b.top) - b.bottom) >> 1);
    return std::abs(x - cx) + std::abs(y - cy);
}

int Compare(void const* a, void const* b, void* point) {
    if (!a || !b || !point) return 0;
    int32_t const* p = static_cast<int32_t const*>(point);
    const int64_t da = Distance(*static_cast<CZVDBID const*>(a), p[0], p[1]);
    const int64_t db = Distance(*static_cast<CZVDBID const*>(b), p[0], p[1]);
    return da < db ? -1 : da > db ? 1 : 0;
}

}  // namespace

const ZVDDGridRow gZVDDLayer[kZVDDLayerRows] = {
    {19, 20, 19, 128, 128}, Row(18), Row(17), Row(16), Row(15), Row(14), Row(13), Row(12), Row(11),
    Row(10),                Row(9),  Row(8),  Row(7),  Row(6),  Row(5),  Row(4),  Row(3),
};

const ZVDDGridRow gZVHEMLayer[kZVHEMLayerRows] = {
    {17, 21, 17, 512, 512}, Row(16), Row(15), Row(14), Row(13), Row(12), Row(11), Row(10),
    Row(9),                 Row(8),  Row(7),  Row(6),  Row(5),  Row(4),  Row(3),
};

CVRect ZVDDWorld() { return CVRect(-kHalf, kHalf, kHalf, -kHalf); }

CVRect ZVDDViewBound(const tagQuadrangle& q) {
    const int xs[4] = {q.x0, q.x1, q.x2, q.x3};
    const int ys[4] = {q.y0, q.y1, q.y2, q.y3};
    return CVRect(*std::min_element(xs, xs + 4), *std::max_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                  *std::min_element(ys, ys + 4));
}

void ZVDDFallbackIds(uint16_t level, const CVArray<CZVDBID>& tiles, int max, ZVDDGridQuery query,
                     const std::function<int(CZVDBID*)>& stored, CVArray<CZVDBID>& out) {
    auto overlaps = [](const CVRect& a, const CVRect& b) {
        return std::min(a.right, b.right) > std::max(a.left, b.left) &&
               std::min(a.top, b.top) > std::max(a.bottom, b.bottom);
    };
    CVArray<CZVDBID> candidates;
    for (int i = 0; i < tiles.GetSize() && i < kZVDDMaxIds; ++i) candidates.Add(tiles[i]);
    CVArray<CZVDBID> found[3];
    int total = 0;
    for (int offset = 1; offset <= 3 && total < max; ++offset) {
        for (int i = 0; i < candidates.GetSize() && total < max;) {
            CVArray<CZVDBID> listed;
            if (!query(level, &candidates[i].m_rcBound, listed, static_cast<uint16_t>(offset)) || !stored(&listed[0])) {
                ++i;
                continue;
            }
            const CZVDBID coarse = listed[0];
            found[offset - 1].Add(coarse);
            ++total;
            candidates.RemoveAt(i);
            for (int j = candidates.GetSize() - 1; j >= 0; --j) {
                if (overlaps(candidates[j].m_rcBound, coarse.m_rcBound)) {
                    candidates.RemoveAt(j);
                    if (j < i) --i;
                }
            }
        }
    }
    for (int offset = 3; offset >= 1; --offset) out.Append(found[offset - 1]);
}

int CZVDDID_Query(uint16_t level, CVRect const* rect, CVArray<CZVDBID>& out, uint16_t levelOffset) {
    return QueryTable(gZVDDLayer, kZVDDKindDom, level, rect, out, levelOffset);
}

int CZVDHID_Query(uint16_t level, CVRect const* rect, CVArray<CZVDBID>& out, uint16_t levelOffset) {
    return QueryTable(gZVHEMLayer, kZVDDKindHeatMap, level, rect, out, levelOffset);
}

int CZVDDID_GetID(uint16_t level, CVRect const* rect, uint16_t rowIndex, uint16_t rowMinLevel, uint16_t dataLevel,
                  uint16_t keyLevel, CVRect const* world, int width, int height, CVArray<CZVDBID>& out) {
    return ListRow(kZVDDKindDom, level, rect, rowIndex, rowMinLevel, dataLevel, keyLevel, world, width, height, out);
}

int CZVDHID_GetID(uint16_t level, CVRect const* rect, uint16_t rowIndex, uint16_t rowMinLevel, uint16_t dataLevel,
                  uint16_t keyLevel, CVRect const* world, int width, int height, CVArray<CZVDBID>& out) {
    return ListRow(kZVDDKindHeatMap, level, rect, rowIndex, rowMinLevel, dataLevel, keyLevel, world, width, height,
                   out);
}

int CZVDTCallBack_Compare_ID(void const* a, void const* b, void* point) { return Compare(a, b, point); }
int CZVDHTCallBack_Compare_ID(void const* a, void const* b, void* point) { return Compare(a, b, point); }

void ZVDDSortNearest(CVArray<CZVDBID>& ids, int32_t x, int32_t y) {
    const int n = ids.GetSize();
    if (n < 2) return;
    int32_t point[2] = {x, y};
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return CZVDTCallBack_Compare_ID(&ids[a], &ids[b], point) < 0; });
    CVArray<CZVDBID> sorted;
    sorted.SetSize(0, n);
    for (int i : order) sorted.Add(ids[i]);
    ids.RemoveAll();
    ids.Copy(sorted);
}

// ---------------------------------------------------------------- package

int CZVDDBinaryPackage::Release() {
    RemoveAll();
    m_nReqCount = m_nRstCount = m_nCurParse = m_nPreParse = 0;
    m_bHeadRead = 0;
    m_pLastBuffer = nullptr;
    std::memset(m_pUnitData, 0, sizeof(m_pUnitData));
    std::memset(m_nUnitSize, 0, sizeof(m_nUnitSize));
    return 0;
}

unsigned CZVDDBinaryPackage::ReadDirectory(char const* buffer, unsigned length, unsigned dirAt, unsigned countAt) {
    if (!m_bHeadRead) {
        const int32_t flagSize = Word(buffer);
        // The head holds the count and the directory; it is all there before anything is read.
        if (flagSize < static_cast<int32_t>(dirAt) || length < static_cast<unsigned>(flagSize)) return length;
        if (m_nRstCount < 1) m_nRstCount = Word(buffer + countAt);
        if (m_nRstCount < 0 || m_nRstCount > m_nReqCount || m_nRstCount > kZVDDMaxIds) return length;
        if (static_cast<int64_t>(dirAt) + 8 * static_cast<int64_t>(m_nRstCount) > flagSize) return length;
        for (int i = 0; i < m_nRstCount; ++i) {
            const int32_t offset = Word(buffer + dirAt + 8 * i);
            m_nUnitSize[i] = Word(buffer + dirAt + 8 * i + 4);
            m_nUnitBegin[i] = offset < 0 ? -1 : static_cast<int64_t>(flagSize) + offset;
        }
        m_bHeadRead = 1;
    }
    // The caller's buffer may have moved since the last Read.
    if (buffer != m_pLastBuffer) {
        for (int i = 0; i < m_nCurParse; ++i)
            if (m_pUnitData[i]) m_pUnitData[i] = buffer + m_nUnitBegin[i];
        m_pLastBuffer = buffer;
    }
    m_nPreParse = m_nCurParse;
    for (int i = m_nCurParse; i < m_nRstCount; ++i) {
        const int32_t size = m_nUnitSize[i];
        if (size > 0 && m_nUnitBegin[i] >= 0) {
            if (m_nUnitBegin[i] + size > static_cast<int64_t>(length)) break;  // not all there yet
            m_pUnitData[i] = buffer + m_nUnitBegin[i];
        } else {
            m_pUnitData[i] = nullptr;  // no bytes: arrived as it is
        }
        m_nCurParse = i + 1;
    }
    return length;
}

unsigned CZVDDBinaryPackage::Read(char const* buffer, unsigned length) {
    if (!buffer || length < 8 || m_nReqCount <= 0) return length;
    return ReadDirectory(buffer, length, 8, 4);
}

unsigned CZVDHBinaryPackage::Read(char const* buffer, unsigned length) {
    if (!buffer || length < 16 || m_nReqCount <= 0) return length;
    const int32_t flagSize = Word(buffer);
    if (flagSize >= 16 && length >= static_cast<unsigned>(flagSize)) {
        m_nDataVersion = Word(buffer + 4);
        m_nValidTime = Word(buffer + 8);
    }
    return ReadDirectory(buffer, length, 16, 12);
}

int64_t CZVDDBinaryPackage::DirectoryLength() const {
    if (!m_bHeadRead) return 0;
    int64_t end = 0;
    for (int i = 0; i < m_nRstCount; ++i)
        if (m_nUnitBegin[i] >= 0 && m_nUnitSize[i] > 0) end = std::max(end, m_nUnitBegin[i] + m_nUnitSize[i]);
    return end;
}

int CZVDDBinaryPackage::IsHaveReadedData() const {
    return m_nReqCount > 0 && m_nRstCount > 0 && m_nCurParse > m_nPreParse ? 1 : 0;
}

int CZVDDBinaryPackage::IsHaveSendedData(CZVDBID const* id) const {
    if (!id) return 0;
    const int n = std::min(m_nReqCount, GetSize());
    for (int i = 0; i < n; ++i)
        if (GetAt(i).IsEDOMRID(id)) return 1;
    return 0;
}

int CZVDDBinaryPackage::IsHaveLoadedData(CZVDBID const* id) const {
    if (!id || m_nReqCount <= 0) return 0;
    const int n = std::min(m_nCurParse, GetSize());
    for (int i = 0; i < n; ++i)
        if (GetAt(i).IsEDOMRID(id)) return 1;
    return 0;
}

int CZVDDBinaryPackage::IsHaveInvalidIdx() const {
    if (m_nReqCount <= 0) return 0;
    for (int i = 0; i < m_nCurParse && i < kZVDDMaxIds; ++i)
        if (m_nUnitSize[i] <= 0) return 1;
    return 0;
}

}  // namespace _tavmo_framework
