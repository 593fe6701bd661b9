#include "app/map/basemap/vmap/apptile/ZVDEDataSDKTile.h"

#include <vector>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/vmap/apptile/ZVDSTID.h"

namespace _tavmo_framework {

namespace {

bool SDKTileViewBox(const tagQuadrangle* q, CVRect& box) {
    if (!q) return false;
    const int xs[4] = {q->x0, q->x1, q->x2, q->x3};
    const int ys[4] = {q->y0, q->y1, q->y2, q->y3};
    int l = xs[0], r = xs[0], b = ys[0], t = ys[0];
    for (int i = 1; i < 4; ++i) {
        l = xs[i] < l ? xs[i] : l;
        r = xs[i] > r ? xs[i] : r;
        b = ys[i] < b ? ys[i] : b;
        t = ys[i] > t ? ys[i] : t;
    }
    box = CVRect(l, t, r, b);
    return r > l && t > b;
}

bool SDKTileRectsOverlap(const CVRect& a, const CVRect& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

constexpr int kSDKTileMaxCover = 20;

}  // namespace

CZVDEDataSDKTile::CZVDEDataSDKTile() { m_cachedIds.SetSize(0, 16); }

CZVDEDataSDKTile::~CZVDEDataSDKTile() { Release(); }

int CZVDEDataSDKTile::Init(const CVString& root, const CVString& url, int datasource, int storeMax) {
    m_datasource = datasource;
    if (datasource == 1 && (root.IsEmpty() || url.IsEmpty())) return 0;
    Release();
    m_dataSet.SetDataCallBackFunc(m_callback);
    m_dataSet.SetTileLayerID(m_layerId);
    return m_dataSet.Init(root, datasource, url, 0, 1, 2, 2000, storeMax) ? 1 : 0;
}

void CZVDEDataSDKTile::Release() {
    m_cachedLevel = 0;
    m_cachedBox = CVRect();
    m_cachedIds.RemoveAll();
    m_entitySet.Release();
    m_dataSet.Release();
}

void CZVDEDataSDKTile::SetDataCallBackFunc(VLayerDataCallback fn) {
    m_callback = fn;
    m_dataSet.SetDataCallBackFunc(fn);
}

void CZVDEDataSDKTile::SetTileLayerID(unsigned long id) {
    m_layerId = id;
    m_dataSet.SetTileLayerID(id);
}

int CZVDEDataSDKTile::GetIDSet(unsigned short level, tagQuadrangle* view, CVArray<CZVDBID>& out, int request) {
    CVRect box;
    if (!SDKTileViewBox(view, box) || out.GetSize() != 0) return 0;
    const bool cached = level == m_cachedLevel && box.left == m_cachedBox.left && box.top == m_cachedBox.top &&
                        box.right == m_cachedBox.right && box.bottom == m_cachedBox.bottom;
    if (cached) {
        if (m_cachedIds.GetSize() == 0) return 0;
        out.Copy(m_cachedIds);
    } else {
        m_cachedLevel = level;
        m_cachedBox = box;
        m_cachedIds.RemoveAll();
        CVArray<CVRect> pieces;
        CZVBTSpliteBound(box, pieces);
        CVArray<CZVDBID> all, part;
        for (int i = 0; i < pieces.GetSize(); ++i) {
            if (!CZVDSTID_Query(level, &pieces[i], part, 0)) return 0;
            all.Append(part);
        }
        if (all.GetSize() == 0) return 0;
        const _tavmo_vi::CVPoint centre(box.left + ((box.right - box.left) >> 1),
                                        box.bottom + ((box.top - box.bottom) >> 1));
        CZVDSTID_SortByDistance(all, centre);
        if (all.GetSize() > kSDKTileMaxIds) all.SetSize(kSDKTileMaxIds);
        m_cachedIds.Copy(all);
        out.Copy(all);
    }
    if (request && m_datasource == 1) {
        std::vector<CZVDBID*> missing;
        for (int i = out.GetSize() - 1; i >= 0; --i) {
            if (!m_dataSet.IsExisted(&out[i])) missing.push_back(&out[i]);
        }
        if (!missing.empty()) m_dataSet.Request(missing.data(), static_cast<int>(missing.size()));
    }
    return 1;
}

int CZVDEDataSDKTile::GetIDTab(unsigned short level, tagQuadrangle* view, CVArray<CZVDBID>& missing,
                               CVArray<CZVDBID>& out) {
    CVRect box;
    if (!SDKTileViewBox(view, box)) return 0;
    m_entitySet.Release();
    out.RemoveAll();
    const int n = missing.GetSize() < kSDKTileMaxIds ? missing.GetSize() : kSDKTileMaxIds;
    if (n == 0) return 1;
    std::vector<bool> open(static_cast<size_t>(n), true);
    CVArray<CZVDBID> found[4];
    int count = 0;
    for (int back = 1; back <= 3 && count < kSDKTileMaxCover; ++back) {
        for (int i = 0; i < n && count < kSDKTileMaxCover; ++i) {
            if (!open[static_cast<size_t>(i)]) continue;
            CVArray<CZVDBID> coarse;
            CVRect rect = missing[i].m_rcBound;
            if (!CZVDSTID_Query(level, &rect, coarse, static_cast<unsigned short>(back)) || coarse.GetSize() == 0)
                continue;
            if (!m_dataSet.IsExisted(&coarse[0])) continue;
            open[static_cast<size_t>(i)] = false;
            found[back].Add(coarse[0]);
            ++count;
            for (int j = 0; j < n; ++j) {
                if (open[static_cast<size_t>(j)] && SDKTileRectsOverlap(missing[j].m_rcBound, coarse[0].m_rcBound))
                    open[static_cast<size_t>(j)] = false;
            }
        }
    }
    for (int back = 3; back >= 1; --back) out.Append(found[back]);
    return 1;
}

int CZVDEDataSDKTile::GetBacks(CZVDBID* ids, int count, CZVDBEntiySet*& out) {
    out = nullptr;
    if (!ids || count <= 0) return 0;
    m_entitySet.Release();
    for (int i = 0; i < count; ++i) {
        m_entitySet.SetLevel(static_cast<unsigned short>(static_cast<unsigned char>(ids[i].m_cViewLevel)));
        m_entitySet.MixBound(ids[i].m_rcBound);
        if (CZVDBEntiy* e = m_dataSet.Query(&ids[i])) m_entitySet.Attach(e);
    }
    if (m_entitySet.GetData().GetSize() == 0) return 0;
    out = &m_entitySet;
    return 1;
}

}  // namespace _tavmo_framework
