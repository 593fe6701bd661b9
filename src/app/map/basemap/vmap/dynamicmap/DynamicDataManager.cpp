#include "app/map/basemap/vmap/dynamicmap/DynamicDataManager.h"

#include <mutex>

#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

// The process-wide rank styles: key -> sDMapRankStyle (VNew). Made once and
// never destroyed, so views closing at exit still find it.
struct RankStore {
    std::mutex mutex;
    CVMapWordToPtr map;
    RankStore() { map.InitHashTable(10); }
};

RankStore& Ranks() {
    static RankStore* store = new RankStore();
    return *store;
}

// Rank-style key of a user mark type; 0 for types without one.
unsigned short RankKeyOfType(int type) {
    switch (type) {
        case 9: case 10: return 2;
        case 11: case 12: return 3;
        case 13: return 1;
        case 24: return 4;
        case 25: return 5;
        case 26: return 6;
        case 27: return 7;
        default: return 0;
    }
}

void AppendAll(const CDMapMarkArray& from, CDMapMarkArray& out) {
    for (int i = 0; i < from.GetSize(); ++i) out.Add(from.GetAt(i));
}

}  // namespace

CDynamicDataManager::CDynamicDataManager() {
    m_arrDefault.SetSize(0, 1024);
    m_mapMarks.InitHashTable(10);
    m_mapGeoLayers.InitHashTable(10);
    m_lock.Create();
    m_mutex.Create(nullptr);
}

CDynamicDataManager::~CDynamicDataManager() {
    Release();
    RemoveAllCollect();
}

void CDynamicDataManager::SetPoiFloorAndBID(const CVString& floor, const CVString& bid) {
    _tavmo_vi::CVSpinLockGuard guard(m_lock);
    m_strFloor = floor;
    m_strBid = bid;
}

void CDynamicDataManager::GetPoiFloorAndBID(CVString& floor, CVString& bid) {
    _tavmo_vi::CVSpinLockGuard guard(m_lock);
    floor = m_strFloor;
    bid = m_strBid;
}

void CDynamicDataManager::FreeMarkArray(CDMapMarkArray* marks) {
    if (!marks) return;
    ReleasePOIMarkData(*marks);
    VDelete(marks);
}

void CDynamicDataManager::FreeGeoArray(CDMapGeoLayerArray* layers) {
    if (!layers) return;
    ReleaseGeoLayers(*layers);
    VDelete(layers);
}

void CDynamicDataManager::ReleasePOIMarkData(CDMapMarkArray& marks) {
    for (int i = 0; i < marks.GetSize(); ++i) FreeMark(marks.GetAt(i));
    marks.RemoveAll();
}

void CDynamicDataManager::ReleaseGeoLayer(CZVDBGeoLayer* layer) {
    if (layer) VDelete(layer);
}

void CDynamicDataManager::ReleaseGeoLayers(CDMapGeoLayerArray& layers) {
    for (int i = 0; i < layers.GetSize(); ++i) ReleaseGeoLayer(layers.GetAt(i));
    layers.RemoveAll();
}

void CDynamicDataManager::RemoveCollectData(sDMapCollectData* cluster) {
    if (!cluster) return;
    FreeMark(cluster->m_pMark);
    cluster->m_pMark = nullptr;
    ReleasePOIMarkData(cluster->m_arrMarks);
    for (int i = 0; i < cluster->m_arrChildren.GetSize(); ++i) RemoveCollectData(cluster->m_arrChildren.GetAt(i));
    cluster->m_arrChildren.RemoveAll();
    VDelete(cluster);
}

void CDynamicDataManager::RemoveUserTypes(int fromType, int toType) {
    for (int i = m_arrUser.GetSize() - 1; i >= 0; --i) {
        sDMapPoiMarkData* mark = m_arrUser.GetAt(i);
        if (mark->m_nType < fromType || mark->m_nType > toType) continue;
        FreeMark(mark);
        m_arrUser.RemoveAt(i);
    }
}

void CDynamicDataManager::RemoveAllCollect() {
    CVMutexLock guard(m_mutex);
    ReleasePOIMarkData(m_arrCollect);
    for (int i = 0; i < m_arrCluster.GetSize(); ++i) RemoveCollectData(m_arrCluster.GetAt(i));
    m_arrCluster.RemoveAll();
    m_bCollectChanged = 1;
}

int CDynamicDataManager::RemoveData(int kind, const CVString& key) {
    switch (kind) {
        case 1: {
            if (key.IsEmpty()) return 0;
            int found = 0;
            void* value = nullptr;
            if (m_mapMarks.Lookup(key, value)) {
                m_mapMarks.RemoveKey(key);
                FreeMarkArray(static_cast<CDMapMarkArray*>(value));
                found = 1;
            }
            if (m_mapGeoLayers.Lookup(key, value)) {
                m_mapGeoLayers.RemoveKey(key);
                FreeGeoArray(static_cast<CDMapGeoLayerArray*>(value));
                found = 1;
            }
            for (int i = 0; i < m_arrDefault.GetSize(); ++i) {
                if (m_arrDefault.GetAt(i)->m_strUid.Compare(key) != 0) continue;
                FreeMark(m_arrDefault.GetAt(i));
                m_arrDefault.RemoveAt(i);
                found = 1;
                break;
            }
            return found;
        }
        case 2: RemoveUserTypes(9, 10); return 1;
        case 3: RemoveUserTypes(11, 12); return 1;
        case 4: RemoveUserTypes(9, 12); return 1;
        case 5: ReleasePOIMarkData(m_arrDefault); return 1;
        case 6: RemoveAllCollect(); return 1;
        case 7: RemoveUserTypes(24, 24); return 1;
        case 8: RemoveUserTypes(25, 25); return 1;
        case 9: RemoveUserTypes(26, 26); return 1;
        default: return 0;
    }
}

void CDynamicDataManager::Release() {
    POSITION pos = m_mapMarks.GetStartPosition();
    while (pos) {
        void* value = nullptr;
        m_mapMarks.GetNextAssoc(pos, value);
        FreeMarkArray(static_cast<CDMapMarkArray*>(value));
    }
    m_mapMarks.RemoveAll();
    ReleasePOIMarkData(m_arrDefault);
    ReleasePOIMarkData(m_arrUser);
    pos = m_mapGeoLayers.GetStartPosition();
    while (pos) {
        void* value = nullptr;
        m_mapGeoLayers.GetNextAssoc(pos, value);
        FreeGeoArray(static_cast<CDMapGeoLayerArray*>(value));
    }
    m_mapGeoLayers.RemoveAll();
    ReleaseGeoLayers(m_arrGeoLayers);
}

void CDynamicDataManager::SetBlockMarks(const CVString& name, CDMapMarkArray* marks) {
    if (!marks) return;
    if (marks->GetSize() == 0) {
        FreeMarkArray(marks);
        return;
    }
    void* old = nullptr;
    if (m_mapMarks.Lookup(name, old)) FreeMarkArray(static_cast<CDMapMarkArray*>(old));
    if (!m_mapMarks.SetAt(name, marks)) {
        m_mapMarks.RemoveKey(name);
        FreeMarkArray(marks);
    }
}

void CDynamicDataManager::SetBlockGeoLayers(const CVString& name, CDMapGeoLayerArray* layers) {
    if (!layers) return;
    if (layers->GetSize() == 0) {
        FreeGeoArray(layers);
        return;
    }
    void* old = nullptr;
    if (m_mapGeoLayers.Lookup(name, old)) FreeGeoArray(static_cast<CDMapGeoLayerArray*>(old));
    if (!m_mapGeoLayers.SetAt(name, layers)) {
        m_mapGeoLayers.RemoveKey(name);
        FreeGeoArray(layers);
    }
}

void CDynamicDataManager::AddCollectMark(sDMapPoiMarkData* mark) {
    if (!mark) return;
    CVMutexLock guard(m_mutex);
    if (m_arrCollect.Add(mark) < 0) FreeMark(mark);
}

void CDynamicDataManager::GetCollectData(CDMapMarkArray& marks, CDMapClusterArray& clusters, int& changed) {
    sDMapRankStyle collect, cluster;
    const bool hasCollect = GetRankStyle(1, collect);
    const bool hasCluster = GetRankStyle(7, cluster);
    CVMutexLock guard(m_mutex);
    if (hasCollect) {
        for (int i = 0; i < m_arrCollect.GetSize(); ++i) {
            ApplyRankStyle(collect, *m_arrCollect.GetAt(i));
            marks.Add(m_arrCollect.GetAt(i));
        }
    }
    for (int i = 0; i < m_arrCluster.GetSize(); ++i) {
        sDMapCollectData* c = m_arrCluster.GetAt(i);
        if (sDMapPoiMarkData* rep = c->m_pMark) {
            if (hasCluster) {
                ApplyRankStyle(cluster, *rep);
            } else {
                rep->m_nRank = 400000;
                rep->m_nStyleId = 71441;
                rep->m_nTagStyleId = 71471;
                rep->m_byFromLevel = 3;
                rep->m_byToLevel = 23;
                rep->m_bForceShowIcon = 1;
                rep->m_bStyled = 1;
            }
            rep->m_nType = 27;
        }
        clusters.Add(c);
    }
    changed = m_bCollectChanged;
}

void CDynamicDataManager::SetCollectData(const CDMapMarkArray& marks, const CDMapClusterArray& clusters, int changed) {
    CVMutexLock guard(m_mutex);
    m_arrCollect.Copy(marks);
    m_arrCluster.Copy(clusters);
    m_bCollectChanged = changed;
}

void CDynamicDataManager::GetSearchPOIData(const CVString& key, CDMapMarkArray* in, CDMapMarkArray& out) {
    if (!in) return;
    for (int i = 0; i < in->GetSize(); ++i) {
        sDMapPoiMarkData* mark = in->GetAt(i);
        if (key.IsEmpty() || mark->m_strUid.Compare(key) == 0 || mark->m_nType == 0 || mark->m_nType == 5) {
            out.Add(mark);
        }
    }
}

void CDynamicDataManager::GetAllData(const CVString& key, CDMapMarkArray& out) {
    POSITION pos = m_mapMarks.GetStartPosition();
    while (pos) {
        void* value = nullptr;
        const CVString& name = m_mapMarks.GetNextAssoc(pos, value);
        CDMapMarkArray* marks = static_cast<CDMapMarkArray*>(value);
        bool whole = key.IsEmpty() || name.Compare(key) == 0;
        for (int i = 0; !whole && i < marks->GetSize(); ++i) whole = marks->GetAt(i)->m_strUid.Compare(key) == 0;
        if (whole) {
            AppendAll(*marks, out);
        } else {
            GetSearchPOIData(key, marks, out);
        }
    }
    AppendAll(m_arrDefault, out);
    for (int i = 0; i < m_arrUser.GetSize(); ++i) {
        sDMapPoiMarkData* mark = m_arrUser.GetAt(i);
        const unsigned short rankKey = RankKeyOfType(mark->m_nType);
        sDMapRankStyle style;
        if (rankKey != 0 && GetRankStyle(rankKey, style)) {
            ApplyRankStyle(style, *mark);
            out.Add(mark);
        } else if (mark->m_nType == 25) {
            mark->m_nRank = 210000;
            mark->m_nTagStyleId = 60492;
            mark->m_byFromLevel = 3;
            mark->m_byToLevel = 23;
            mark->m_bForceShowIcon = 1;
            mark->m_bStyled = 1;
            if (mark->m_nStyleId == 0) mark->m_nStyleId = 71386;
            out.Add(mark);
        } else if (mark->m_nType == 28 || mark->m_nType == 29) {
            out.Add(mark);
        }
    }
}

void CDynamicDataManager::SetRankStyle(unsigned short key, const sDMapRankStyle& values) {
    RankStore& store = Ranks();
    std::lock_guard<std::mutex> guard(store.mutex);
    void* value = nullptr;
    sDMapRankStyle* style = nullptr;
    if (store.map.Lookup(key, value)) {
        style = static_cast<sDMapRankStyle*>(value);
    } else {
        style = VNew<sDMapRankStyle>(1, __FILE__, __LINE__);
        if (!style) return;
        if (!store.map.SetAt(key, style)) {
            VDelete(style);
            return;
        }
    }
    const int forceShow = style->m_bForceShow;
    *style = values;
    style->m_bForceShow = forceShow;
}

bool CDynamicDataManager::GetRankStyle(unsigned short key, sDMapRankStyle& out) {
    RankStore& store = Ranks();
    std::lock_guard<std::mutex> guard(store.mutex);
    void* value = nullptr;
    if (!store.map.Lookup(key, value)) return false;
    out = *static_cast<sDMapRankStyle*>(value);
    return true;
}

void CDynamicDataManager::ClearRankStyles() {
    RankStore& store = Ranks();
    std::lock_guard<std::mutex> guard(store.mutex);
    POSITION pos = store.map.GetStartPosition();
    while (pos) {
        void* value = nullptr;
        store.map.GetNextAssoc(pos, value);
        VDelete(static_cast<sDMapRankStyle*>(value));
    }
    store.map.RemoveAll();
}

void CDynamicDataManager::ApplyRankStyle(const sDMapRankStyle& style, sDMapPoiMarkData& mark) {
    mark.m_nRank = style.m_nRank;
    if (mark.m_nStyleId == 0) mark.m_nStyleId = style.m_nStyleId;
    mark.m_nTagStyleId = style.m_nTagStyleId;
    mark.m_byFromLevel = static_cast<int8_t>((static_cast<uint32_t>(style.m_nFromTo) >> 16) & 0xFFu);
    mark.m_byToLevel = static_cast<int8_t>(static_cast<uint32_t>(style.m_nFromTo) & 0xFFu);
    mark.m_bStyled = 1;
    mark.m_bForceShowIcon = style.m_bForceShow != 0;
}

}  // namespace _tavmo_framework
