#include "app/map/basemap/vmap/traffic/ZVIDBinaryPackage.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "vi/vos/VLock.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

const ZVIDLevelRow kZVIDLevelTable[kZVIDRows] = {
    {18, 22, 19, {256, 256, 8, 8, 8, 8, 8, 8}}, {16, 17, 17, {64, 64, 8, 8, 8, 8, 8, 8}},
    {14, 15, 15, {32, 32, 8, 8, 8, 8, 8, 8}},   {12, 13, 12, {2, 2, 8, 8, 8, 8, 8, 8}},
    {10, 11, 10, {2, 2, 8, 8, 8, 8, 8, 8}},     {8, 9, 9, {2, 2, 2, 2, 8, 8, 8, 8}},
    {6, 7, 7, {2, 2, 1, 1, 4, 4, 8, 8}},        {4, 5, 5, {2, 2, 1, 1, 1, 1, 8, 8}},
    {3, 3, 3, {2, 2, 1, 1, 1, 1, 4, 4}},
};

namespace {

constexpr int32_t kHalf = 1 << 25;
constexpr int kMaxIds = 500;

bool Unusable(CVRect const* r) { return !r || r->right <= r->left || r->top <= r->bottom; }

bool Disjoint(CVRect const& r, CVRect const& w) {
    return r.left > w.right || r.right < w.left || r.bottom > w.top || r.top < w.bottom;
}

CVRect Clip(CVRect const& r, CVRect const& w) {
    CVRect c;
    c.left = r.left > w.left ? r.left : w.left;
    c.right = r.right < w.right ? r.right : w.right;
    c.bottom = r.bottom > w.bottom ? r.bottom : w.bottom;
    c.top = r.top < w.top ? r.top : w.top;
    return c;
}

void FillId(CZVDBID& id, uint16_t level, uint16_t row, uint16_t first, uint16_t data, uint16_t idLevel) {
    id.m_cLevelGroup = static_cast<int8_t>(row);
    id.m_cGroupFirstLevel = static_cast<int8_t>(first);
    id.m_cDataLevel = static_cast<int8_t>(data);
    id.m_cReqLevel = static_cast<int8_t>(idLevel);
    id.m_cViewLevel = static_cast<int8_t>(level);
}

uint32_t Word(char const* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

CVRect ZVIDWorld() {
    CVRect w;
    w.left = -kHalf;
    w.top = kHalf;
    w.right = kHalf;
    w.bottom = -kHalf;
    return w;
}

int CZVIDID_Query(uint16_t level, CVRect const* rect, CVArray<CZVDBID>& ids, uint16_t levelOffset) {
    if (Unusable(rect)) return 0;
    int row = -1;
    for (int i = 0; i < kZVIDRows; ++i)
        if (kZVIDLevelTable[i].first <= level && level <= kZVIDLevelTable[i].last) row = i;
    if (row < 0) return 0;
    uint16_t moved = static_cast<uint16_t>(row + levelOffset);
    if (moved >= kZVIDRows) return 0;
    ZVIDLevelRow const& t = kZVIDLevelTable[moved];
    CVRect world = ZVIDWorld();
    return CZVIDID_GetID(level, rect, moved, t.first, t.data, level, &world, t.counts[0], t.counts[1], t.counts[2],
                         t.counts[3], t.counts[4], t.counts[5], t.counts[6], t.counts[7], ids, 0, nullptr, 0);
}

int CZVIDID_GetID(uint16_t level, CVRect const* rect, uint16_t row, uint16_t firstLevel, uint16_t dataLevel,
                  uint16_t idLevel, CVRect const* world, int x0, int y0, int x1, int y1, int x2, int y2, int x3,
                  int y3, CVArray<CZVDBID>& ids, uint32_t margins, CVRect* outBound, int sceneFlag) {
    if (Unusable(rect) || Unusable(world) || Disjoint(*rect, *world)) return 0;
    if (x0 <= 0 || y0 <= 0 || x1 <= 0 || y1 <= 0 || x2 <= 0 || y2 <= 0 || x3 <= 0 || y3 <= 0) return 0;
    CVRect const& w = *world;
    // 64-bit throughout: widths of a world up to 2^32 and margins up to 255 cells.
    int64_t const w0 = (int64_t(w.right) - w.left) / x0, h0 = (int64_t(w.top) - w.bottom) / y0;
    int64_t const w1 = w0 / x1, h1 = h0 / y1, w2 = w1 / x2, h2 = h1 / y2, w3 = w2 / x3, h3 = h2 / y3;
    if (w3 <= 0 || h3 <= 0) return 0;
    ids.SetSize(0, kMaxIds);
    CVRect const c = Clip(*rect, w);
    int64_t const left = c.left - (int64_t(c.left) - w.left) % w3;
    int64_t const bottom = c.bottom - (int64_t(c.bottom) - w.bottom) % h3;
    if (outBound) {
        outBound->left = static_cast<int>(left);
        outBound->bottom = static_cast<int>(bottom);
        outBound->right = static_cast<int>(c.right - (int64_t(c.right) - w.right) % w3);
        outBound->top = static_cast<int>(c.top - (int64_t(c.top) - w.top) % h3);
    }
    int64_t const xStart = left - w3 * ((margins >> 24) & 0xFF), xEnd = c.right + w3 * ((margins >> 8) & 0xFF);
    int64_t const yStart = bottom - h3 * (margins & 0xFF), yEnd = c.top + h3 * ((margins >> 16) & 0xFF);
    for (int64_t y = yStart; y < yEnd; y += h3) {
        int64_t const dy = y - w.bottom;
        for (int64_t x = xStart; x < xEnd; x += w3) {
            int64_t const dx = x - w.left;
            CZVDBID id;
            id.m_nIdKind = 1;
            id.m_cIdClass = 4;
            FillId(id, level, row, firstLevel, dataLevel, idLevel);
            id.m_nBlock1 = static_cast<int32_t>(dx / w0 + (dy / h0) * x0);
            id.m_nBlock2 = static_cast<int32_t>((dx % w0) / w1 + ((dy % h0) / h1) * x1);
            id.m_nBlock3 = static_cast<int32_t>((dx % w1) / w2 + ((dy % h1) / h2) * x2);
            id.m_nBlock4 = static_cast<int32_t>((dx % w2) / w3 + ((dy % h2) / h3) * x3);
            id.m_rcBound.left = static_cast<int>(x);
            id.m_rcBound.top = static_cast<int>(y + h3);
            id.m_rcBound.right = static_cast<int>(x + w3);
            id.m_rcBound.bottom = static_cast<int>(y);
            id.m_nSceneType = static_cast<uint32_t>(sceneFlag);
            if (ids.Add(id) < 0) return ids.GetSize() > 0;
            if (ids.GetSize() >= kMaxIds) return 1;
        }
    }
    return ids.GetSize() > 0;
}

int CZVIDID_GetID(uint16_t level, CVRect const* rect, uint16_t row, uint16_t firstLevel, uint16_t dataLevel,
                  uint16_t idLevel, CVRect const* world, int cellWidth, int cellHeight, CVArray<CZVDBID>& ids) {
    if (Unusable(rect) || Unusable(world) || Disjoint(*rect, *world)) return 0;
    if (cellWidth <= 0 || cellHeight <= 0) return 0;
    CVRect const& w = *world;
    ids.SetSize(0, 1000);
    CVRect const c = Clip(*rect, w);
    int64_t const left = c.left - (int64_t(c.left) - w.left) % cellWidth;
    int64_t const bottom = c.bottom - (int64_t(c.bottom) - w.bottom) % cellHeight;
    for (int64_t y = bottom; y < c.top; y += cellHeight) {
        for (int64_t x = left; x < c.right; x += cellWidth) {
            CZVDBID id;
            id.m_nIdKind = 16;
            FillId(id, level, row, firstLevel, dataLevel, idLevel);
            id.m_nCol = static_cast<int32_t>(x / cellWidth);
            id.m_nRow = static_cast<int32_t>(y / cellHeight);
            id.m_rcBound.left = static_cast<int>(x);
            id.m_rcBound.top = static_cast<int>(y + cellHeight);
            id.m_rcBound.right = static_cast<int>(x + cellWidth);
            id.m_rcBound.bottom = static_cast<int>(y);
            if (ids.Add(id) < 0) return ids.GetSize() > 0;
        }
    }
    return ids.GetSize() > 0;
}

// ---------------------------------------------------------------- city stamps

class InternalCity2TimeStampMap {
public:
    InternalCity2TimeStampMap() {
        m_stampLock.Create(nullptr);
        m_shapeLock.Create(nullptr);
    }
    CVMutex m_stampLock;
    std::unordered_map<uint32_t, uint32_t> m_stamps;
    CVMutex m_shapeLock;
    std::unordered_map<uint32_t, uint32_t> m_shapes;
};

namespace {

// The shared table lives while any handle does; handles are made and
// dropped on several threads, so the count and the table's birth are guarded.
std::mutex g_cityLife;
InternalCity2TimeStampMap* g_city = nullptr;
int g_cityRefs = 0;

InternalCity2TimeStampMap* Shared() {
    std::lock_guard<std::mutex> lock(g_cityLife);
    return g_city;
}

int Update(CVMutex& m, std::unordered_map<uint32_t, uint32_t>& table, uint32_t city, uint32_t stamp) {
    CVMutexLock lock(m);
    if (!lock.IsLocked()) return 0;
    auto it = table.find(city);
    if (it != table.end() && it->second == stamp) return 0;
    table[city] = stamp;
    return 1;
}

}  // namespace

CZVIDBCity2TimeStampMap::CZVIDBCity2TimeStampMap() {
    std::lock_guard<std::mutex> lock(g_cityLife);
    if (!g_city) g_city = VNew<InternalCity2TimeStampMap>(1, __FILE__, __LINE__);
    if (g_city) ++g_cityRefs;
}

CZVIDBCity2TimeStampMap::~CZVIDBCity2TimeStampMap() {
    std::lock_guard<std::mutex> lock(g_cityLife);
    if (!g_city) return;
    if (--g_cityRefs <= 0) {
        VDelete(g_city);
        g_city = nullptr;
        g_cityRefs = 0;
    }
}

int CZVIDBCity2TimeStampMap::References() {
    std::lock_guard<std::mutex> lock(g_cityLife);
    return g_cityRefs;
}

int CZVIDBCity2TimeStampMap::IsExist(uint32_t city) {
    InternalCity2TimeStampMap* s = Shared();
    if (!s) return 0;
    CVMutexLock lock(s->m_stampLock);
    return s->m_stamps.count(city) ? 1 : 0;
}

int CZVIDBCity2TimeStampMap::IsDataExpired(uint32_t city, uint32_t stamp, uint32_t& newest) {
    InternalCity2TimeStampMap* s = Shared();
    if (!s) return 0;
    CVMutexLock lock(s->m_stampLock);
    if (!lock.IsLocked()) return 0;
    auto it = s->m_stamps.find(city);
    if (it == s->m_stamps.end()) {
        s->m_stamps[city] = stamp;
        return 0;
    }
    if (stamp < it->second) {
        newest = it->second;
        return 1;
    }
    it->second = stamp;
    return 0;
}

int CZVIDBCity2TimeStampMap::UpdateCity2TimeStamp(uint32_t city, uint32_t stamp) {
    InternalCity2TimeStampMap* s = Shared();
    return s ? Update(s->m_stampLock, s->m_stamps, city, stamp) : 0;
}

int CZVIDBCity2TimeStampMap::UpdateCity2ShapeTimeStamp(uint32_t city, uint32_t stamp) {
    InternalCity2TimeStampMap* s = Shared();
    return s ? Update(s->m_shapeLock, s->m_shapes, city, stamp) : 0;
}

int CZVIDBCity2TimeStampMap::RemoveFromCity2TimeStamp(uint32_t city) {
    InternalCity2TimeStampMap* s = Shared();
    if (!s) return 0;
    CVMutexLock lock(s->m_stampLock);
    if (!lock.IsLocked()) return 0;
    return s->m_stamps.erase(city) ? 1 : 0;
}

// ---------------------------------------------------------------- package

CZVIDBinaryPackage::CZVIDBinaryPackage() { Init(); }

CZVIDBinaryPackage::~CZVIDBinaryPackage() { Release(); }

int CZVIDBinaryPackage::Init() {
    Release();
    return 1;
}

void CZVIDBinaryPackage::ClearUnits() {
    std::memset(m_aStateAddr, 0, sizeof m_aStateAddr);
    std::memset(m_aStateLen, 0, sizeof m_aStateLen);
    std::memset(m_aShapeAddr, 0, sizeof m_aShapeAddr);
    std::memset(m_aShapeLen, 0, sizeof m_aShapeLen);
}

void CZVIDBinaryPackage::Release() {
    RemoveAll();
    m_nReqCount = m_nUnitCount = m_nProcessed = m_nReadCursor = 0;
    m_bWhole = 0;
    std::memset(m_aValid, 0, sizeof m_aValid);
    ClearUnits();
}

int CZVIDBinaryPackage::Read(char* data, int len) {
    m_bWhole = 0;
    if (!data || len == 0) return len;
    if (m_nReqCount <= 0 || len < kHeadBytes) return len;
    int32_t flag = 0;
    if (m_nUnitCount < 1) std::memcpy(&m_nUnitCount, data, 4);
    std::memcpy(&flag, data + 4, 4);
    int const n = m_nUnitCount;
    if (n > kMaxUnits) return len;
    if (n <= 0) {
        m_bWhole = 1;
        return len;
    }
    int const per = flag != 0 ? 2 : 1;
    int64_t const bodyStart = kHeadBytes + int64_t(4) * per * n;
    if (bodyStart > len) return flag != 0 ? len : 0;
    // The whole reply is checked before a unit is recorded or stamped.
    int64_t offset = bodyStart;
    for (int i = 0; i < n; ++i) {
        int32_t const state = static_cast<int32_t>(Word(data + kHeadBytes + 4 * per * i));
        int32_t const shape = per == 2 ? static_cast<int32_t>(Word(data + kHeadBytes + 8 * i + 4)) : 0;
        if (state > 0 && state < kRecordHead) return len;
        if (state > 0) offset += state;
        if (shape > 0) offset += shape;
        if (offset > len) return len;
    }
    uint32_t const now = V_GetTimeSecs();
    offset = bodyStart;
    for (int i = 0; i < n; ++i) {
        int32_t const state = static_cast<int32_t>(Word(data + kHeadBytes + 4 * per * i));
        int32_t const shape = per == 2 ? static_cast<int32_t>(Word(data + kHeadBytes + 8 * i + 4)) : 0;
        m_aStateAddr[i] = data + offset;
        m_aStateLen[i] = state;
        if (state > 0) {
            std::memcpy(data + offset, &now, 4);
            offset += state;
        }
        m_aShapeAddr[i] = data + offset;
        m_aShapeLen[i] = shape;
        if (shape > 0) offset += shape;
    }
    m_bWhole = 1;
    return len;
}

int CZVIDBinaryPackage::IsHaveSendedData(CZVDBID const* id) const {
    if (!id || !Gate()) return 0;
    for (int i = 0; i < GetSize(); ++i)
        if (GetAt(i).IsEMapRID(id) && GetAt(i).IsEITSRID(id)) return 1;
    return 0;
}

int CZVIDBinaryPackage::IsHaveLoadedData(CZVDBID const* id) const {
    if (!id || !Gate()) return 0;
    for (int i = 0; i < m_nProcessed && i < GetSize(); ++i)
        if (GetAt(i).IsEITSRID(id)) return 1;
    return 0;
}

int CZVIDBinaryPackage::IsHaveReadedData() const {
    return Gate() && m_nUnitCount > 0 && m_nProcessed > m_nReadCursor ? 1 : 0;
}

int CZVIDBinaryPackage::IsHaveInvalidIdx() const {
    if (!Gate() || m_nProcessed <= 0) return 0;
    for (int i = 0; i < m_nProcessed && i < kMaxUnits; ++i)
        if (m_aValid[i] <= 0) return 1;
    return 0;
}

}  // namespace _tavmo_framework
