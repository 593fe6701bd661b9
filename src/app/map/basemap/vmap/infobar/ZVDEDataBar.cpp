#include "app/map/basemap/vmap/infobar/ZVDEDataBar.h"

#include <algorithm>
#include <cstdlib>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/vmap/VMapFactories.h"

namespace _tavmo_framework {

const CZVDEBarGridRow kBarGrid[8] = {
    {16, 22, 18, {128, 128, 8, 8, 8, 8, 8, 8}}, {13, 15, 14, {16, 16, 8, 8, 8, 8, 8, 8}},
    {11, 12, 12, {2, 2, 8, 8, 8, 8, 8, 8}},     {10, 10, 10, {2, 2, 8, 8, 8, 8, 8, 8}},
    {8, 9, 9, {2, 2, 2, 2, 8, 8, 8, 8}},        {6, 7, 7, {2, 2, 1, 1, 4, 4, 8, 8}},
    {4, 5, 5, {2, 2, 1, 1, 1, 1, 8, 8}},        {3, 3, 3, {2, 2, 1, 1, 1, 1, 4, 4}},
};

namespace {

constexpr int kHalfWorld = 1 << 25;
constexpr int kMaxGridIds = 500;

bool Degenerate(const CVRect& r) { return r.right <= r.left || r.top <= r.bottom; }

// The band row of a level; -1 outside 3 to 22.
int BandRow(unsigned short level) {
    for (int row = 0; row < 8; ++row)
        if (level >= kBarGrid[row].minLevel && level <= kBarGrid[row].maxLevel) return row;
    return -1;
}

long long BlockDistance(const CZVDBID& id, const CVPoint& p) {
    const CVRect& b = id.m_rcBound;
    const long long cx = b.left + ((static_cast<long long>(b.right) - b.left) >> 1);
    const long long cy = b.bottom + ((static_cast<long long>(b.top) - b.bottom) >> 1);
    return std::llabs(p.x - cx) + std::llabs(p.y - cy);
}

long long BarDistanceKey(const void* record, const void* point) {
    return BlockDistance(*static_cast<const CZVDBID*>(record), *static_cast<const CVPoint*>(point));
}

[[maybe_unused]] const int kBarDistanceKeyNamed = CZVMTQSorter::SetKeyOf(CZVMTBARCallBack_Compare_ID, BarDistanceKey);

CVRect Bound(const tagQuadrangle& q) {
    const int xs[4] = {q.x0, q.x1, q.x2, q.x3};
    const int ys[4] = {q.y0, q.y1, q.y2, q.y3};
    return CVRect(*std::min_element(xs, xs + 4), *std::max_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                  *std::min_element(ys, ys + 4));
}

}  // namespace

// ---------------------------------------------------------------- grid

int CZVMTBARCallBack_Compare_ID(const void* a, const void* b, const void* point) {
    if (!a || !b || !point) return 0;
    const CVPoint& p = *static_cast<const CVPoint*>(point);
    const long long da = BlockDistance(*static_cast<const CZVDBID*>(a), p);
    const long long db = BlockDistance(*static_cast<const CZVDBID*>(b), p);
    return da < db ? -1 : da > db ? 1 : 0;
}

int CCZVDEBARID_GetID(unsigned short level, const CVRect* rect, unsigned short row, unsigned short minLevel,
                      unsigned short refLevel, unsigned short idLevel, const CVRect* world, int nx1, int ny1, int nx2,
                      int ny2, int nx3, int ny3, int nx4, int ny4, CZVDBBarIDArray& ids) {
    if (!rect || !world || Degenerate(*rect) || Degenerate(*world)) return 0;
    if (rect->left > world->right || rect->right < world->left || rect->bottom > world->top ||
        rect->top < world->bottom)
        return 0;
    if (std::min({nx1, ny1, nx2, ny2, nx3, ny3, nx4, ny4}) <= 0) return 0;
    ids.SetSize(0, kMaxGridIds);
    const long long w1 = (static_cast<long long>(world->right) - world->left) / nx1;
    const long long h1 = (static_cast<long long>(world->top) - world->bottom) / ny1;
    const long long w2 = w1 / nx2, h2 = h1 / ny2;
    const long long w3 = w2 / nx3, h3 = h2 / ny3;
    const long long w4 = w3 / nx4, h4 = h3 / ny4;
    if (w4 <= 0 || h4 <= 0) return 0;
    const long long cl = std::max(rect->left, world->left), cr = std::min(rect->right, world->right);
    const long long cb = std::max(rect->bottom, world->bottom), ct = std::min(rect->top, world->top);
    const long long x0 = cl - (cl - world->left) % w4;
    const long long y0 = cb - (cb - world->bottom) % h4;
    CZVDBID id;
    for (long long y = y0; y < ct; y += h4) {
        const long long dy = y - world->bottom;
        const long long r1 = dy / h1, r2 = dy % h1 / h2, r3 = dy % h2 / h3, r4 = dy % h3 / h4;
        for (long long x = x0; x < cr; x += w4) {
            const long long dx = x - world->left;
            const long long c1 = dx / w1, c2 = dx % w1 / w2, c3 = dx % w2 / w3, c4 = dx % w3 / w4;
            id.Init();
            id.m_nIdKind = 0x1000006;
            id.m_cIdClass = 4;
            id.m_cLevelGroup = static_cast<int8_t>(row);
            id.m_cGroupFirstLevel = static_cast<int8_t>(minLevel);
            id.m_cDataLevel = static_cast<int8_t>(refLevel);
            id.m_cReqLevel = static_cast<int8_t>(idLevel);
            id.m_cViewLevel = static_cast<int8_t>(level);
            id.m_nBlock1 = static_cast<int32_t>(c1 + r1 * nx1);
            id.m_nBlock2 = static_cast<int32_t>(c2 + r2 * nx2);
            id.m_nBlock3 = static_cast<int32_t>(c3 + r3 * nx3);
            id.m_nBlock4 = static_cast<int32_t>(c4 + r4 * nx4);
            id.m_rcBound = CVRect(static_cast<int>(x), static_cast<int>(y + h4), static_cast<int>(x + w4),
                                  static_cast<int>(y));
            if (ids.Add(id) < 0) return ids.GetSize() > 0 ? 1 : 0;
            if (ids.GetSize() >= kMaxGridIds) return 1;
        }
    }
    return ids.GetSize() > 0 ? 1 : 0;
}

int CCZVDEBARID_Query(unsigned short level, const CVRect* rect, CZVDBBarIDArray& ids, unsigned short offset,
                      int flag) {
    if (!rect || Degenerate(*rect)) return 0;
    const int band = BandRow(level);
    if (band < 0) return 0;
    const int row = band + offset;
    if (row > 7) return 0;
    if (offset == 0 && flag && level == kBarGrid[band].minLevel) return 0;
    const CZVDEBarGridRow& g = kBarGrid[row];
    const unsigned short idLevel = offset == 0 ? level : g.maxLevel;
    const CVRect world(-kHalfWorld, kHalfWorld, kHalfWorld, -kHalfWorld);
    return CCZVDEBARID_GetID(level, rect, static_cast<unsigned short>(row), g.minLevel, g.refLevel, idLevel, &world,
                             g.counts[0], g.counts[1], g.counts[2], g.counts[3], g.counts[4], g.counts[5],
                             g.counts[6], g.counts[7], ids);
}

// ---------------------------------------------------------------- engine

CZVDEDataBar::CZVDEDataBar() { m_lock.Create(nullptr, 1); }

CZVDEDataBar::~CZVDEDataBar() { DataRelease(); }

VHRESULT CZVDEDataBar::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = this;
    return _tavmo_vi::V_S_OK;
}

int CZVDEDataBar::AddRef() { return m_nRef.fetch_add(1) + 1; }

int CZVDEDataBar::Release() {
    const int left = m_nRef.fetch_sub(1) - 1;
    if (left == 0) VDelete(this);
    return left;
}

int CZVDEDataBar::Init(const CVString& dir1, const CVString& dir2, const CVString& dir3, const CVString& dir4,
                       CZVDEDataCfg* config, CZVDBBuffer* buffer, int a, int b, int c, int d, int e) {
    if (dir1.IsEmpty() || dir2.IsEmpty() || dir3.IsEmpty() || !config || !buffer || a < 0 || b < 0) return 0;
    DataRelease();
    m_pConfig = config;
    m_pBuffer = buffer;
    if (!m_dataset.Init(dir1, dir2, dir3, dir3, dir4, config, buffer, a, b, c, d, e)) return 0;
    m_bInitOK.store(1);
    return 1;
}

void CZVDEDataBar::DataRelease() {
    {
        CVMutexLock lock(m_lock);
        m_nCachedLevel = 0;
        m_rcCached = CVRect();
        m_arrCached.SetSize(0, 16);
    }
    m_pConfig = nullptr;
    m_pBuffer = nullptr;
    m_dataset.Release();
    m_bInitOK.store(0);
}

int CZVDEDataBar::GetIDSet(unsigned short level, tagQuadrangle* area, IDArray& ids, int request, CVBundle*) {
    if (!area) return 0;
    const CVRect rect = Bound(*area);
    if (Degenerate(rect) || ids.GetSize() != 0) return 0;
    CVMutexLock lock(m_lock);
    if (level == m_nCachedLevel && rect == m_rcCached) {
        if (m_arrCached.GetSize() == 0) return 0;
        ids.Copy(m_arrCached);
    } else {
        m_nCachedLevel = level;
        m_rcCached = rect;
        m_arrCached.SetSize(0, 16);
        if (!IsSupportOperation(level, &rect)) return 0;
        CVArray<CVRect> pieces;
        CZVBTSpliteBound(rect, pieces);
        for (int i = 0; i < pieces.GetSize(); ++i) {
            CZVDBBarIDArray part;
            if (!CCZVDEBARID_Query(level, &pieces[i], part, 0, 0)) return 0;
            if (ids.Append(part) < 0) return 0;
        }
        if (ids.GetSize() == 0) return 0;
        CVPoint centre = rect.CenterPoint();
        if (ids.GetSize() > 1) {
            CZVMTQSorter sorter;
            sorter.QSort(ids.GetData(), static_cast<unsigned>(ids.GetSize()), sizeof(CZVDBID), &centre,
                         CZVMTBARCallBack_Compare_ID);
        }
        if (ids.GetSize() > kMaxIds) ids.SetSize(kMaxIds);
        m_arrCached.Copy(ids);
    }
    if (!request) return 1;
    // Farthest first: the store walks its list from the end.
    CZVDBID* missing[kMaxIds];
    int count = 0;
    for (int i = ids.GetSize() - 1; i >= 0 && count < kMaxIds; --i)
        if (!m_dataset.IsExisted(&ids[i], 1, 0)) missing[count++] = &ids[i];
    if (count) m_dataset.Request(missing, count, 1);
    return 1;
}

int CZVDEDataBar::IsExisted(IDArray& ids) {
    for (int i = ids.GetSize() - 1; i >= 0; --i)
        if (!m_dataset.IsExisted(&ids[i], 1, 0)) return 0;
    return 1;
}

int CZVDEDataBar::GetBarInfo(CZVDBID* ids, int count, CZVDBBarBlockArray& out) {
    CVMutexLock lock(m_lock);
    if (!ids || count <= 0) return 0;
    for (int i = 0; i < count; ++i) {
        if (CZVDBBarBlockEntity* block = m_dataset.Query(&ids[i], 1)) {
            if (out.Add(block) < 0) VDelete(block);
        }
    }
    return out.GetSize() > 0 ? 1 : 0;
}

int CZVDEDataBar::OnCommand(EZVDBAction action, void* in, void** out) {
    if (static_cast<int>(action) == kActionBarInfo) {
        if (!in || !out || !*out) return 0;
        auto* list = static_cast<IDArray*>(in);
        return GetBarInfo(list->GetData(), list->GetSize(), *static_cast<CZVDBBarBlockArray*>(*out));
    }
    return m_dataset.OnCommand(static_cast<int>(action), in, out);
}

}  // namespace _tavmo_framework

// ---------------------------------------------------------------- factory

VHRESULT IVZVDEBarFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out || iid != CVString(_tavmo_framework::CZVDEDataBar::kInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    auto* engine = VNEW(_tavmo_framework::CZVDEDataBar);
    if (!engine) return _tavmo_vi::V_E_NOTIMPL;
    const VHRESULT st = engine->QueryInterface(iid, out);
    if (st != _tavmo_vi::V_S_OK) {
        VDelete(engine);
        *out = nullptr;
    }
    return st;
}
