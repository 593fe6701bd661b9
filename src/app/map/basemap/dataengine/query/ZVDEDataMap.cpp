#include "app/map/basemap/dataengine/query/ZVDEDataMap.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/dataengine/common/ZVMDID.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

int CZVMTStatistics_info_log(int& hasOffline, unsigned& offlineCount, unsigned& onlineCount, unsigned& cacheCount) {
    hasOffline = g_bHasOffPackage.load();
    offlineCount = g_ulOfflineReqNum.exchange(0);
    onlineCount = g_ulOnlinesReqNum.exchange(0);
    cacheCount = g_ulOnCacheReqNum.exchange(0);
    return 1;
}

namespace {

// left = smallest x, top = largest y, right = largest x, bottom = smallest y.
CVRect CornersBound(const tagQuadrangle& q) {
    const int xs[4] = {q.x0, q.x1, q.x2, q.x3};
    const int ys[4] = {q.y0, q.y1, q.y2, q.y3};
    return CVRect(*std::min_element(xs, xs + 4), *std::max_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                  *std::min_element(ys, ys + 4));
}

bool Format2000() { return g_FormatVersion.load() == 2000; }

int ExpandOf(CVBundle* params) { return params ? params->GetInt(CVString(CZVDEDataMap::kParamExpand)) : 0; }

int QueryTypeOf(CVBundle* params) { return params ? params->GetInt(CVString(CZVDEDataMap::kParamQueryType)) : 0; }

// Merges every object set of src, from the last to the first, into dst (type 3).
void MergeSets(CZVDBGeoLayer& src, CZVDBGeoLayer& dst) {
    for (int i = src.GetSize() - 1; i >= 0; --i) {
        if (src.m_arrObjSets[i]) dst.AML(*src.m_arrObjSets[i]);
    }
}

// Every field (operator== leaves some out); ids holding traffic records
// never count as the same.
bool SameId(const CZVDBID& x, const CZVDBID& y) {
    return x == y && x.m_nITSVer == y.m_nITSVer && x.m_cViewLevel == y.m_cViewLevel && x.m_nSpare == y.m_nSpare &&
           x.m_nKeyFlag == y.m_nKeyFlag && x.m_nQueryType == y.m_nQueryType && x.m_nIndoorWord == y.m_nIndoorWord &&
           x.m_nSceneType == y.m_nSceneType && x.m_mapKV.GetCount() == 0 && y.m_mapKV.GetCount() == 0;
}

// The same ids, in any order (a view's ids are ordered by their distance
// from the centre, which a pan moves).
bool SameIdSet(const CVArray<CZVDBID>& a, const CVArray<CZVDBID>& b) {
    const int n = a.GetSize();
    if (n != b.GetSize()) return false;
    bool inOrder = true;
    for (int i = 0; i < n && inOrder; ++i) inOrder = SameId(a[i], b[i]);
    if (inOrder) return true;
    auto key = [](const CZVDBID* id) {
        return std::make_tuple(id->m_cLevelGroup, id->m_cReqLevel, id->m_nBlock1, id->m_nBlock2, id->m_nBlock3,
                               id->m_nBlock4, id->m_nCol, id->m_nRow, id->m_rcBound.left, id->m_rcBound.top);
    };
    auto sorted = [&key](const CVArray<CZVDBID>& ids) {
        std::vector<const CZVDBID*> out;
        out.reserve(static_cast<size_t>(ids.GetSize()));
        for (int i = 0; i < ids.GetSize(); ++i) out.push_back(&ids[i]);
        std::sort(out.begin(), out.end(), [&key](const CZVDBID* x, const CZVDBID* y) { return key(x) < key(y); });
        return out;
    };
    const std::vector<const CZVDBID*> x = sorted(a), y = sorted(b);
    for (int i = 0; i < n; ++i)
        if (!SameId(*x[static_cast<size_t>(i)], *y[static_cast<size_t>(i)])) return false;
    return true;
}

}  // namespace

CZVDEDataMap::CZVDEDataMap() {
    m_mapLock.Create(nullptr);
    m_viewLock.Create(nullptr);
}

CZVDEDataMap::~CZVDEDataMap() {
    DataRelease();
    CVMutexLock lock(m_mapLock);
    ReleaseIndoorItemsLocked();
    ReleaseIndoorLabelsLocked();
    m_merger.Release();
}

CZVDEDataMap* CZVDEDataMap::Create() { return VNEW(CZVDEDataMap); }

VHRESULT CZVDEDataMap::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kInterfaceId)) return V_E_NOINTERFACE;
    AddRef();
    *out = this;
    return V_S_OK;
}

int CZVDEDataMap::AddRef() { return m_nRef.fetch_add(1) + 1; }

int CZVDEDataMap::Release() {
    const int left = m_nRef.fetch_sub(1) - 1;
    if (left == 0) VDelete(this);
    return left;
}

// ---------------------------------------------------------------- lifecycle

int CZVDEDataMap::Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot,
                       const CVString& tmpPastRoot, CZVDEDataCfg* cfg, CZVDBBuffer* buffer, int p1, int p2, int p3,
                       int p4, int p5) {
    if (cfgRoot.IsEmpty() || vmpRoot.IsEmpty() || tmpRoot.IsEmpty() || !cfg || !buffer || p1 < 0 || p2 < 0) return 0;
    DataRelease();
    m_pDataCfg.store(cfg);
    m_pBuffer.store(buffer);
    if (!m_dataset.Init(cfgRoot, vmpRoot, tmpRoot, tmpRoot, tmpPastRoot, cfg, buffer, p1, p2, p3, p4, p5)) {
        m_pDataCfg.store(nullptr);
        m_pBuffer.store(nullptr);
        return 0;
    }
    m_bInitOK = 1;
    return 1;
}

void CZVDEDataMap::DataRelease() {
    m_pDataCfg.store(nullptr);
    {
        CVMutexLock lock(m_viewLock);
        m_nLastLevel = 0;
        m_rcLastBound = CVRect();
        m_lastIds.reset();
    }
    {
        CVMutexLock lock(m_mapLock);
        m_resultSet.Release();
        m_pointLabels.Release();
        m_roadLabels.Release();
        ReleaseIndoorLabelsLocked();
        m_merger.Release();
        m_labelView.reset();
        m_labelIds.RemoveAll();
    }
    m_pBuffer.store(nullptr);
    m_dataset.Release();
    m_bInitOK = 0;
}

void CZVDEDataMap::ReleaseResultsLocked() {
    m_labelMemo.valid = false;
    m_labelMemo.sets.clear();
    m_resultSet.Release();
    m_pointLabels.Release();
    m_roadLabels.Release();
    m_merger.Release();
}

namespace {

void ReleaseItems(CVArray<CZVDBIndoorCacheItem*>& items) {
    for (int i = 0; i < items.GetSize(); ++i) {
        if (items[i]) items[i]->Release();
    }
    items.RemoveAll();
}

}  // namespace

void CZVDEDataMap::ReleaseIndoorItemsLocked() { ReleaseItems(m_arrIndoorItems); }

void CZVDEDataMap::ReleaseIndoorLabelsLocked() {
    m_indoorLabelSet.Release();
    for (int i = 0; i < m_arrIndoorLabels.GetSize(); ++i) VDelete(m_arrIndoorLabels[i]);
    m_arrIndoorLabels.RemoveAll();
    ReleaseItems(m_arrIndoorLabelItems);
}

// ---------------------------------------------------------------- ids

int CZVDEDataMap::ComputeViewIds(unsigned short level, const CVRect& bound, int expand, SharedIDs& out) {
    const int navi = m_nNaviRequest.load();
    CVMutexLock lock(m_viewLock);
    if (!lock.IsLocked()) return 0;
    if (level == m_nLastLevel && bound == m_rcLastBound && m_lastIds &&
        (*m_lastIds)[0].m_nKeyFlag == static_cast<uint32_t>(navi)) {
        out = m_lastIds;
        return 1;
    }
    m_nIdComputations.fetch_add(1, std::memory_order_relaxed);

    // The first view has no previous centre: its own serves.
    CVPoint centre = m_rcLastBound.IsRectEmpty() ? bound.CenterPoint() : m_rcLastBound.CenterPoint();
    unsigned left = static_cast<unsigned>(expand), top = left, right = left, bottom = left;
    if (level == m_nLastLevel && !m_rcLastBound.IsRectEmpty()) {
        const CVPoint now = bound.CenterPoint(), before = m_rcLastBound.CenterPoint();
        const int w = m_rcLastBound.Width(), h = m_rcLastBound.Height();
        const unsigned step = expand != 0 ? static_cast<unsigned>(expand) : 1u;
        const float fx = static_cast<float>(now.x - before.x) / static_cast<float>(w);
        const float fy = static_cast<float>(now.y - before.y) / static_cast<float>(h);
        if (fx > 0.1f) {
            centre.x += w / 2;
            right = step;
        } else if (fx < -0.1f) {
            centre.x -= w / 2;
            left = step;
        }
        if (fy > 0.1f) {
            centre.y += h / 2;
            top = step;
        } else if (fy < -0.1f) {
            centre.y -= h / 2;
            bottom = step;
        }
    }
    m_nLastLevel = level;
    m_rcLastBound = bound;
    m_lastIds.reset();
    unsigned margins = 0;
    PackSide(margins, left, top, right, bottom);

    CVArray<CVRect> parts;
    CZVBTSpliteBound(bound, parts);
    IDArray ids, part;
    bool ordered = parts.GetSize() == 1;
    for (int i = 0; i < parts.GetSize(); ++i) {
        // The first part's ids are made in place.
        bool nearestFirst = false;
        if (!QueryPart(level, parts[i], margins, centre, navi, i == 0 ? ids : part, nearestFirst)) return 0;
        ordered = ordered && nearestFirst;
        if (i > 0 && ids.Append(part) < 0) return 0;
    }
    if (ids.GetSize() == 0) return 0;
    CZVMTQSorter sorter;
    if (!ordered && ids.GetSize() > 1) {
        sorter.QSort(ids.GetData(), static_cast<unsigned>(ids.GetSize()), sizeof(CZVDBID), &centre,
                     CZVMTCallBack_Compare_ID);
    }
    if (ids.GetSize() > kMaxViewIds) ids.SetSize(kMaxViewIds);
    // Kept at its own size: the query's array has room for 500.
    std::shared_ptr<IDArray> kept = std::make_shared<IDArray>();
    kept->Copy(ids);
    if (kept->GetSize() != ids.GetSize()) return 0;
    m_lastIds = kept;
    out = std::move(kept);
    return 1;
}

namespace {

int64_t Distance(const CZVDBID& id, const CVPoint& p) {
    const CVRect& r = id.m_rcBound;
    const int64_t cx = int64_t(r.left) + ((int64_t(r.right) - r.left) >> 1);
    const int64_t cy = int64_t(r.bottom) + ((int64_t(r.top) - r.bottom) >> 1);
    const int64_t dx = p.x - cx, dy = p.y - cy;
    return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
}

}  // namespace

int CZVDEDataMap::QueryPart(unsigned short level, const CVRect& rect, unsigned margins, const CVPoint& centre, int navi,
                            IDArray& out, bool& nearestFirst) {
    const int f2000 = Format2000() ? 1 : 0;
    CVRect aligned;
    nearestFirst = false;
    if (!CZVMDID_QueryNearest(level, const_cast<CVRect*>(&rect), out, centre, 0, 0, margins, &aligned, navi, f2000))
        return 0;
    if (out.GetSize() < kZVMDIDMaxIds) {
        nearestFirst = true;
        return 1;
    }

    // The grid query stops at its southern 500 tiles: a larger view is read
    // again in windows around the centre, each cut into bands the query
    // takes whole, until the window holds 500 tiles no farther than its
    // half-size (every nearer tile then lies inside it).
    const int64_t w = out[0].m_rcBound.Width(), h = out[0].m_rcBound.Height();
    if (w <= 0 || h <= 0) return 1;
    unsigned ml = 0, mt = 0, mr = 0, mb = 0;
    UnPackSide(margins, ml, mt, mr, mb);
    const int64_t lo = INT32_MIN, hi = INT32_MAX;
    const int64_t fl = std::max(lo, aligned.left - int64_t(ml) * w), fr = std::min(hi, aligned.right + int64_t(mr) * w);
    const int64_t fb = std::max(lo, aligned.bottom - int64_t(mb) * h), ft = std::min(hi, aligned.top + int64_t(mt) * h);
    const CVRect any = out[0].m_rcBound;  // tile edges: any + k * size (out is emptied below)
    auto down = [](int64_t v, int64_t edge, int64_t size) {
        int64_t k = (v - edge) / size;
        if ((v - edge) % size < 0) --k;
        return edge + k * size;
    };
    IDArray band;
    for (int64_t half = 16;; half *= 2) {
        const int64_t l = std::max(fl, down(centre.x - half * w, any.left, w));
        const int64_t r = std::min(fr, down(centre.x + half * w, any.left, w) + w);
        const int64_t b = std::max(fb, down(centre.y - half * h, any.bottom, h));
        const int64_t t = std::min(ft, down(centre.y + half * h, any.bottom, h) + h);
        if (l >= r || b >= t) return out.GetSize() > 0 ? 1 : 0;
        const int64_t cols = (r - l) / w;
        const int64_t rows = std::max<int64_t>(1, kZVMDIDMaxIds / std::max<int64_t>(1, cols));
        out.RemoveAll();
        for (int64_t y = b; y < t; y += rows * h) {
            CVRect piece(int(l), int(std::min(t, y + rows * h)), int(r), int(y));
            if (!CZVMDID_Query(level, &piece, band, 0, 0, 0, nullptr, navi, f2000)) continue;
            if (out.Append(band) < 0) return 0;
        }
        const bool whole = l == fl && r == fr && b == fb && t == ft;
        int near = 0;
        for (int i = 0; i < out.GetSize(); ++i) near += Distance(out[i], centre) <= half * std::min(w, h) ? 1 : 0;
        if (whole || near >= kMaxViewIds) return out.GetSize() > 0 ? 1 : 0;
    }
}

int CZVDEDataMap::ViewIds(unsigned short level, tagQuadrangle* corners, int expand, SharedIDs& ids) {
    if (!corners) return 0;
    const CVRect bound = CornersBound(*corners);
    if (bound.IsRectEmpty()) return 0;
    // The margins are bytes: a count beyond 255 would spill into the next side.
    return ComputeViewIds(level, bound, std::max(0, std::min(expand, 255)), ids);
}

int CZVDEDataMap::GetIDSet(unsigned short level, tagQuadrangle* corners, IDArray& out, int request,
                           CVBundle* params) {
    return GetIDSetOf(level, corners, out, request, ExpandOf(params), QueryTypeOf(params));
}

int CZVDEDataMap::GetIDSetOf(unsigned short level, tagQuadrangle* corners, IDArray& out, int request, int expand,
                             int queryType) {
    SharedIDs ids;
    if (out.GetSize() > 0 || !ViewIds(level, corners, expand, ids)) return 0;
    out.Copy(*ids);
    if (out.GetSize() != ids->GetSize()) return 0;  // out of memory
    FinishViewIds(out, queryType == kIndoorQueryType, request);
    return 1;
}

int CZVDEDataMap::GetSharedIDSet(unsigned short level, tagQuadrangle* corners, SharedIDs& out, int request,
                                 CVBundle* params) {
    SharedIDs ids;
    if (!ViewIds(level, corners, ExpandOf(params), ids)) return 0;
    const bool indoor = QueryTypeOf(params) == kIndoorQueryType;
    if (indoor || request) {
        std::shared_ptr<IDArray> own = std::make_shared<IDArray>(*ids);
        if (own->GetSize() != ids->GetSize()) return 0;  // out of memory
        FinishViewIds(*own, indoor, request);
        ids = std::move(own);
    }
    out = std::move(ids);
    return 1;
}

void CZVDEDataMap::FinishViewIds(IDArray& out, bool indoorQuery, int request) {
    if (indoorQuery) {
        IDArray indoor;
        for (int i = 0; i < out.GetSize();) {
            CZVDBID probe = out[i];
            probe.m_nIdKind = CZVMDDataset::kIndoorIdKind;
            IDArray found;
            if (m_dataset.IsIndoorExisted(&probe, found) == 1) {
                out.RemoveAt(i);
                indoor.Append(found);
            } else {
                ++i;
            }
        }
        // The base tiles without indoor data stay in front of the indoor ids.
        out.Append(indoor);
        CVMutexLock lock(m_mapLock);
        m_arrIndoorIds.Copy(indoor);
    }

    if (!request) return;
    std::shared_ptr<CZVDBReqContext> ctx = CZVDBReqContext::GetCurrentContext();
    CVArray<CZVDBID*> missing;
    for (int i = out.GetSize() - 1; i >= 0 && missing.GetSize() < kMaxRequestIds; --i) {
        if (m_dataset.IsExisted(&out[i], kDescribeVectorMap, 0) == 0) missing.Add(&out[i]);
    }
    if (missing.GetSize() > 0) {
        m_dataset.m_nNaviRequest.store(m_nNaviRequest.load());
        m_dataset.Request(ctx, missing.GetData(), missing.GetSize(), kDescribeVectorMap);
    }
}

int CZVDEDataMap::IsExisted(IDArray& ids) {
    for (int i = ids.GetSize() - 1; i >= 0; --i) {
        if (m_dataset.IsExisted(&ids[i], kDescribeVectorMap, 0) == 0) return 0;
    }
    return 1;
}

int CZVDEDataMap::GetIDTab(unsigned short level, tagQuadrangle* corners, IDArray& in, IDArray& out, CVBundle*) {
    if (!corners || CornersBound(*corners).IsRectEmpty()) return 0;
    {
        CVMutexLock lock(m_mapLock);
        ReleaseResultsLocked();
    }
    out.SetSize(0, kMaxTabIds);
    if (in.GetSize() == 0) return 0;
    CVRect u = in[0].m_rcBound;
    for (int i = 1; i < in.GetSize(); ++i) {
        const CVRect& b = in[i].m_rcBound;
        u.left = std::min(u.left, b.left);
        u.top = std::max(u.top, b.top);
        u.right = std::max(u.right, b.right);
        u.bottom = std::min(u.bottom, b.bottom);
    }
    if (!CZVMDID_Query(level, &u, out, 1, 1, 0, nullptr, m_nNaviRequest.load(), Format2000() ? 1 : 0)) {
        out.RemoveAll();
        return 0;
    }
    for (int i = out.GetSize() - 1; i >= 0; --i) {
        if (m_dataset.IsExisted(&out[i], kDescribeVectorMap, 0) == 0) out.RemoveAt(i);
    }
    if (out.GetSize() > kMaxTabIds) out.SetSize(kMaxTabIds);
    return 1;
}

int CZVDEDataMap::GetIDThumb(unsigned short level, tagQuadrangle* corners, IDArray& out, int) {
    if (!corners || out.GetSize() > 0 || CornersBound(*corners).IsRectEmpty()) return 0;
    IDArray local;
    if (!GetIDSet(level, corners, local, 0, nullptr)) return 0;
    return GetIDTab(level, corners, local, out, nullptr);
}

// ---------------------------------------------------------------- backs and roads

int CZVDEDataMap::CopyLayers(CZVDBID* ids, int n, bool roads, CZVDBEntiySet*& out) {
    CZVDBEntiySet* set = VNEW(CZVDBEntiySet);
    if (!set) return 0;
    CZVDBBuffer local;
    CZVDBBuffer* scratch = roads ? &local : CZVDBBuffer::GetTLSSharedBuffer(CZVDBBuffer::DefaultSharedKey);
    const int scene = m_nSceneType.load();
    CVArray<CZVDBGeoLayer*> layers;
    for (int i = 0; i < n; ++i) {
        CZVDBID& id = ids[i];
        if (!roads) id.m_nSceneType = static_cast<uint32_t>(scene);
        set->SetLevel(static_cast<unsigned short>(id.m_cViewLevel));
        set->MixBound(id.m_rcBound);
        std::shared_ptr<CZVDBEntiy> source = m_dataset.Query(&id, kDescribeVectorMap, 0);
        if (!source || (!source->m_bNoData && source->GetSize() == 0)) continue;
        CZVDBEntiy* entity = VNEW(CZVDBEntiy);
        if (!entity) continue;
        entity->m_bNoData = source->m_bNoData;
        entity->SetID(id);
        if (roads) {
            CZVDBGeoLayer image;
            image.m_nType = ZVDB_LAYER_IMAGE;
            entity->Add(image);
        }
        layers.RemoveAll();
        if (roads) {
            source->GetRoads(layers);
        } else {
            source->GetBacks(layers);
        }
        for (int k = 0; k < layers.GetSize(); ++k) entity->Add(*layers[k]);
        entity->Rare(scratch);
        if (!set->Add(entity)) VDelete(entity);
    }
    if (set->GetData().GetSize() == 0) {
        VDelete(set);
        return 0;
    }
    out = set;
    return 1;
}

int CZVDEDataMap::GetBacks(CZVDBID* ids, int n, CZVDBEntiySet*& out) {
    if (!ids || n < 1) return 0;
    m_dataset.m_nNaviRequest.store(m_nNaviRequest.load());
    if (ids[0].m_nQueryType == kIndoorQueryType) return GetIndoorBacks(ids, n, out);
    return CopyLayers(ids, n, false, out);
}

int CZVDEDataMap::GetRoads(CZVDBID* ids, int n, CZVDBEntiySet*& out) {
    if (!ids || n < 1) return 0;
    m_dataset.m_nNaviRequest.store(m_nNaviRequest.load());
    return CopyLayers(ids, n, true, out);
}

// ---------------------------------------------------------------- labels

void CZVDEDataMap::CollectLabelsLocked(CZVDBID* ids, int n, bool points, bool roads, bool stampScene) {
    CZVDBBuffer* buffer = m_pBuffer.load();
    CZVDBBuffer local;
    CZVDBBuffer& buf = buffer ? *buffer : local;
    const int scene = m_nSceneType.load();
    for (int i = 0; i < n; ++i) {
        CZVDBID& id = ids[i];
        if (stampScene) {
            id.m_nSceneType = static_cast<uint32_t>(scene);
            m_resultSet.SetLevel(static_cast<unsigned short>(id.m_cViewLevel));
            m_resultSet.MixBound(id.m_rcBound);
        }
        std::shared_ptr<CZVDBEntiy> entity = m_dataset.Query(&id, kDescribeVectorMap, 1);
        if (!entity) continue;
        CZVDBGeoLayer* layer = nullptr;
        if (points && entity->GetLabel(ZVDB_LAYER_POINT_LABEL, layer) && layer) {
            if (m_pointLabels.GetSize() == 0) {
                CZVDBGeoLayer* merged = VNEW(CZVDBGeoLayer);
                if (!merged) continue;
                merged->m_nType = ZVDB_LAYER_POINT_LABEL;
                m_pointLabels.SetID(id);
                m_pointLabels.Add(merged);
            }
            MergeSets(*layer, *m_pointLabels.m_arrLayers[0]);
        }
        if (!roads) continue;
        layer = nullptr;
        if (entity->GetLabel(ZVDB_LAYER_ARC_LABEL, layer) && layer) m_merger.AddBArcLable(&id, layer, buf);
        layer = nullptr;
        if (entity->GetLabel(ZVDB_LAYER_ARC3D_LABEL, layer) && layer) m_merger.AddBArc3DLable(&id, layer, buf);
    }
}

bool CZVDEDataMap::AttachPointLabelsLocked() {
    if (m_pointLabels.GetSize() == 0) return false;
    CZVDBBuffer* buffer = m_pBuffer.load();
    CZVDBBuffer local;
    m_pointLabels.Rare(buffer ? buffer : &local);
    m_pointLabels.Sort();
    return m_resultSet.Attach(&m_pointLabels) != 0;
}

int CZVDEDataMap::GetLable(CZVDBID* ids, int n, CZVDBEntiySet*& out) {
    if (!ids || n < 1) return 0;
    if (ids[0].m_nQueryType == kIndoorQueryType) return GetIndoorLabel(ids, n, out);
    CVMutexLock lock(m_mapLock);
    if (!lock.IsLocked()) return 0;
    return LableLocked(ids, n, out);
}

int CZVDEDataMap::LableLocked(CZVDBID* ids, int n, CZVDBEntiySet*& out) {
    ReleaseResultsLocked();
    CollectLabelsLocked(ids, n, true, true, true);
    CZVDBBuffer* buffer = m_pBuffer.load();
    CZVDBBuffer local;
    CZVDBBuffer& buf = buffer ? *buffer : local;
    if (m_merger.GetRecordCount() > 0) {
        m_roadLabels.SetID(ids[n - 1]);
        if (m_merger.GetMArcLable(&m_roadLabels, buf)) {
            // In position mode the merged labels go into one set.
            if (m_merger.IsPosOpen() && m_roadLabels.GetSize() > 0 && m_roadLabels.m_arrLayers[0]) {
                CZVDBGeoLayer& first = *m_roadLabels.m_arrLayers[0];
                for (int i = first.GetSize() - 1; i >= 1; --i) {
                    if (first.m_arrObjSets[i]) first.AML(*first.m_arrObjSets[i]);
                    VDelete(first.m_arrObjSets[i]);
                    first.m_arrObjSets.RemoveAt(i);
                }
            }
            m_resultSet.Attach(&m_roadLabels);
            AttachPointLabelsLocked();
            out = &m_resultSet;
            return 1;
        }
    }
    if (!AttachPointLabelsLocked()) return 0;
    out = &m_resultSet;
    return 1;
}

int CZVDEDataMap::GetLBPoi(CZVDBID* ids, int n, CZVDBEntiySet*& out) {
    if (!ids || n < 1) return 0;
    CVMutexLock lock(m_mapLock);
    if (!lock.IsLocked()) return 0;
    return LBPoiLocked(ids, n, out);
}

int CZVDEDataMap::LBPoiLocked(CZVDBID* ids, int n, CZVDBEntiySet*& out) {
    ReleaseResultsLocked();
    CollectLabelsLocked(ids, n, true, false, false);
    AttachPointLabelsLocked();
    out = &m_resultSet;
    return 1;
}

int CZVDEDataMap::GetLBArc(CZVDBID* ids, int n, CZVDBEntiySet*& out) {
    if (!ids || n < 1) return 0;
    CVMutexLock lock(m_mapLock);
    if (!lock.IsLocked()) return 0;
    return LBArcLocked(ids, n, out);
}

int CZVDEDataMap::LBArcLocked(CZVDBID* ids, int n, CZVDBEntiySet*& out) {
    ReleaseResultsLocked();
    CollectLabelsLocked(ids, n, false, true, false);
    CZVDBBuffer* buffer = m_pBuffer.load();
    CZVDBBuffer local;
    if (m_merger.GetRecordCount() > 0) {
        m_roadLabels.SetID(ids[n - 1]);
        if (m_merger.GetMArcLable(&m_roadLabels, buffer ? *buffer : local)) m_resultSet.Attach(&m_roadLabels);
    }
    out = &m_resultSet;
    return 1;
}

// ---------------------------------------------------------------- labels of a view

bool CZVDEDataMap::LabelIdsLocked(const SharedIDs& view, int queryType, bool sceneStamped) {
    // A view of the same ids in another order (a pan within the same tiles)
    // keeps the copy, in the order of the view it was made from.
    const bool same = queryType == m_nLabelQueryType && m_labelView &&
                      (view == m_labelView || SameIdSet(*view, *m_labelView));
    if (!same) {
        // The merger keeps pointers into the label ids: released before they change.
        ReleaseResultsLocked();
        m_labelView.reset();
        m_labelIds.Copy(*view);
        if (m_labelIds.GetSize() != view->GetSize()) {  // out of memory
            m_labelIds.RemoveAll();
            return false;
        }
        if (queryType >= 0) {
            for (int i = 0; i < m_labelIds.GetSize(); ++i) m_labelIds[i].m_nQueryType = queryType;
        }
        m_labelView = view;
        m_nLabelQueryType = queryType;
        m_bLabelScenesStamped = false;
        m_nLabelIdCopies.fetch_add(1, std::memory_order_relaxed);
    } else if (m_bLabelScenesStamped && !sceneStamped) {
        // GetLable stamped the scene type into them; the others take the view's own.
        const IDArray& made = *m_labelView;
        for (int i = 0; i < m_labelIds.GetSize(); ++i) m_labelIds[i].m_nSceneType = made[i].m_nSceneType;
    }
    m_bLabelScenesStamped = sceneStamped;
    return true;
}

namespace {

inline size_t PlaceSlot(const CZVDBGeoObj* object, size_t mask) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(object) >> 4) * 0x9E3779B97F4A7C15ull >> 32) & mask;
}

}  // namespace

CZVDEDataMap::LabelMemo::KeptSet::KeptSet(CZVDBGeoObjSet* s, const std::vector<std::shared_ptr<CZVDBGeoObj>>& objs)
    : set(s), made(objs) {
    size_t size = 16;
    while (size < made.size() * 2) size *= 2;
    places.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t i = 0; i < made.size(); ++i) {
        if (!made[i]) continue;
        size_t at = PlaceSlot(made[i].get(), mask);
        while (places[at] != 0) at = (at + 1) & mask;
        places[at] = static_cast<uint32_t>(i + 1);
    }
}

void CZVDEDataMap::LabelMemo::KeptSet::Restore() {
    std::vector<std::shared_ptr<CZVDBGeoObj>>& objs = set->GetData();
    const size_t n = made.size();
    if (objs.size() == n) {
        // No holder count changes: the objects only change places.
        spare.resize(n);
        const size_t mask = places.size() - 1;
        size_t i = 0;
        for (; i < n; ++i) {
            const CZVDBGeoObj* object = objs[i].get();
            size_t at = PlaceSlot(object, mask);
            uint32_t p;
            while ((p = places[at]) != 0 && made[p - 1].get() != object) at = (at + 1) & mask;
            // An object's first place is found: one met twice or absent is
            // not the set's own.
            if (p == 0 || spare[p - 1]) break;
            spare[p - 1] = std::move(objs[i]);
        }
        if (i == n) {
            objs.swap(spare);
            return;
        }
    }
    objs = made;
    spare.clear();
}

bool CZVDEDataMap::KeptLabelsHold(LabelKind kind, unsigned generation) {
    LabelMemo& memo = m_labelMemo;
    if (!memo.valid || memo.kind != kind || memo.generation != generation || memo.scene != m_nSceneType.load())
        return false;
    for (LabelMemo::KeptSet& kept : memo.sets) kept.Restore();
    return true;
}

void CZVDEDataMap::KeepLabels(LabelKind kind, int result, unsigned generation) {
    LabelMemo& memo = m_labelMemo;
    memo.valid = false;
    memo.sets.clear();
    for (int e = 0; e < m_resultSet.GetData().GetSize(); ++e) {
        CZVDBEntiy* entity = m_resultSet.GetData()[e];
        for (int l = 0; entity && l < entity->GetData().GetSize(); ++l) {
            CZVDBGeoLayer* layer = entity->GetData()[l];
            for (int k = 0; layer && k < layer->GetData().GetSize(); ++k) {
                CZVDBGeoObjSet* set = layer->GetData()[k];
                if (set) memo.sets.emplace_back(set, set->GetData());
            }
        }
    }
    memo.kind = kind;
    memo.result = result;
    memo.generation = generation;
    memo.scene = m_nSceneType.load();
    memo.valid = true;
}

int CZVDEDataMap::GetViewLabels(unsigned short level, tagQuadrangle* corners, int queryType, LabelKind kind,
                                CZVDBEntiySet*& out) {
    SharedIDs view;
    if (!GetSharedIDSet(level, corners, view, 0, nullptr)) return 0;
    // Read before the tiles are: a tile stored meanwhile makes the next call collect again.
    const unsigned generation = m_dataset.Cache().Generation();
    CVMutexLock lock(m_mapLock);
    if (!lock.IsLocked()) return 0;
    const bool indoor = queryType == kIndoorQueryType;
    if (indoor && kind == LabelKind::kAll) {
        // On ids of its own: the map's label ids and kept labels stay.
        IDArray ids;
        ids.Copy(*view);
        if (ids.GetSize() != view->GetSize()) return 0;  // out of memory
        for (int i = 0; i < ids.GetSize(); ++i) ids[i].m_nQueryType = queryType;
        return IndoorLocked(ids.GetData(), ids.GetSize(), true, out);
    }
    // GetLable stamps the scene type (its indoor form does not).
    if (!LabelIdsLocked(view, queryType, kind == LabelKind::kAll && !indoor)) return 0;
    if (!indoor && KeptLabelsHold(kind, generation)) {
        m_nLabelReuses.fetch_add(1, std::memory_order_relaxed);
        if (m_labelMemo.result) out = &m_resultSet;
        return m_labelMemo.result;
    }
    CZVDBID* ids = m_labelIds.GetData();
    const int n = m_labelIds.GetSize();
    int r = 0;
    switch (kind) {
        case LabelKind::kPoints:
            r = LBPoiLocked(ids, n, out);
            break;
        case LabelKind::kRoads:
            r = LBArcLocked(ids, n, out);
            break;
        default:
            r = LableLocked(ids, n, out);
            break;
    }
    KeepLabels(kind, r, generation);
    return r;
}

int CZVDEDataMap::ViewLabelIds(unsigned short level, tagQuadrangle* corners, int queryType) {
    SharedIDs view;
    if (!GetSharedIDSet(level, corners, view, 0, nullptr)) return 0;
    CVMutexLock lock(m_mapLock);
    if (!lock.IsLocked() || !LabelIdsLocked(view, queryType, m_bLabelScenesStamped)) return 0;
    return m_labelIds.GetSize();
}

// ---------------------------------------------------------------- indoor

int CZVDEDataMap::GetIndoor(CZVDBID* ids, int n, bool labels, CZVDBEntiySet*& out) {
    if (!ids || n < 1) return 0;
    CVMutexLock lock(m_mapLock);
    if (!lock.IsLocked()) return 0;
    return IndoorLocked(ids, n, labels, out);
}

int CZVDEDataMap::IndoorLocked(CZVDBID* ids, int n, bool labels, CZVDBEntiySet*& out) {
    CZVDBEntiySet& into = labels ? m_indoorLabelSet : m_resultSet;
    CVArray<CZVDBIndoorCacheItem*>& items = labels ? m_arrIndoorLabelItems : m_arrIndoorItems;
    if (labels) {
        ReleaseIndoorLabelsLocked();
    } else {
        ReleaseResultsLocked();
        ReleaseIndoorItemsLocked();
    }
    CZVDBBuffer* buffer = m_pBuffer.load();
    CZVDBBuffer local;
    int attached = 0;
    for (int i = 0; i < n; ++i) {
        CZVDBID& id = ids[i];
        if (!labels) {
            into.SetLevel(static_cast<unsigned short>(id.m_cViewLevel));
            into.MixBound(id.m_rcBound);
        }
        CZVDBIndoorCacheItem* item = nullptr;
        m_dataset.QueryIndoor(&id, kDescribeVectorMap, item, 0);
        if (!item) continue;
        for (int k = 0; k < item->m_arrEntities.GetSize(); ++k) {
            CZVDBEntiy* e = item->m_arrEntities[k];
            if (!e) continue;
            if (!labels) {
                if ((e->GetSize() > 0 || e->GetIndoorBuildingCount() > 0) && into.Attach(e)) ++attached;
                continue;
            }
            CZVDBGeoLayer* source = nullptr;
            if (!e->GetLabel(ZVDB_LAYER_POINT_LABEL, source) || !source) continue;
            CZVDBEntiy* label = VNEW(CZVDBEntiy);
            CZVDBGeoLayer* layer = label ? VNEW(CZVDBGeoLayer) : nullptr;
            if (!layer) {
                VDelete(label);
                continue;
            }
            label->SetID(e->GetID());
            layer->m_nType = ZVDB_LAYER_POINT_LABEL;
            label->Add(layer);
            MergeSets(*source, *layer);
            label->Rare(buffer ? buffer : &local);
            label->Sort();
            if (m_arrIndoorLabels.Add(label) < 0) {
                VDelete(label);
                continue;
            }
            if (into.Attach(label)) ++attached;
        }
        if (items.Add(item) < 0) item->Release();
    }
    if (attached == 0) return 0;
    out = &into;
    return 1;
}

int CZVDEDataMap::GetIndoorBacks(CZVDBID* ids, int n, CZVDBEntiySet*& out) { return GetIndoor(ids, n, false, out); }

int CZVDEDataMap::GetIndoorLabel(CZVDBID* ids, int n, CZVDBEntiySet*& out) { return GetIndoor(ids, n, true, out); }

// ---------------------------------------------------------------- commands

int CZVDEDataMap::OnCommand(EZVDBAction action, void* param, void** out) {
    if (static_cast<int>(action) == CZVMDDataset::kCmdSetDefaultFloor) {
        CVMutexLock lock(m_mapLock);
        return m_dataset.OnCommand(action, param, out);
    }
    return m_dataset.OnCommand(action, param, out);
}

int CZVDEDataMap::MsgProc(EN_HTTP_REQ_TYPE type, unsigned arg1, unsigned arg2, int arg3) {
    return m_dataset.MsgProc(type, arg1, arg2, arg3);
}

void CZVDEDataMap::CheckMapMission(CZVDEDataCfg* cfg) { m_dataset.CheckMapMission(cfg); }

void CZVDEDataMap::ReleaseCacheData() { m_dataset.ShrinkCache(0); }

int CZVDEDataMap::OpenCache() { return m_dataset.OnlineStore().OpenCache(); }

int CZVDEDataMap::CloseCache() { return m_dataset.OnlineStore().CloseCache(); }

void CZVDEDataMap::SetNaviReq(int v) {
    m_nNaviRequest.store(v);
    m_dataset.m_nNaviRequest.store(v);
}

void CZVDEDataMap::SetSceneType(int v) { m_nSceneType.store(v); }

void CZVDEDataMap::RecycleMemory(int n) { m_dataset.ShrinkCache(n); }

}  // namespace _tavmo_framework
