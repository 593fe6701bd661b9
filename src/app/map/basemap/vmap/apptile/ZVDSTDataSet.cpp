#include "app/map/basemap/vmap/apptile/ZVDSTDataSet.h"

#include "app/map/basemap/vmap/apptile/ZVDSTID.h"
#include "app/map/basemap/vmap/apptile/ZVDSTTile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

bool SameSDKTileNumbers(const CZVDBID& id, int x, int y, int zoom) {
    return id.m_nCol == x && id.m_nRow == y && static_cast<int>(id.m_cReqLevel) == zoom;
}

}  // namespace

CZVDSTDataSet::CZVDSTDataSet() { m_lock.Create(nullptr); }

CZVDSTDataSet::~CZVDSTDataSet() {
    Release();
    CVMutexLock lock(m_lock);
    m_pushed.Release();
}

int CZVDSTDataSet::Init(const CVString& root, int datasource, const CVString& url, int a, int capacity, int c, int d,
                        int storeMax) {
    if ((datasource == 1 && root.IsEmpty()) || a < 0 || capacity < 0) return 0;
    Release();
    if (!m_memCache.Init(capacity)) {
        Release();
        return 0;
    }
    m_datasource = datasource;
    if (datasource == 2) {
        CVMutexLock lock(m_lock);
        m_pushed.Init(kPushedCapacity);
        m_pending = 0;
        m_hasLast = false;
    } else if (datasource == 1) {
        if (!m_store.Init(root, url, &m_memCache, c, d, storeMax)) {
            Release();
            return 0;
        }
    }
    return 1;
}

void CZVDSTDataSet::Release() {
    m_store.Release();
    m_memCache.Release();
}

int CZVDSTDataSet::Ask(const CZVDBID& id, int sync, CVBundle& bundle) {
    VLayerDataCallback fn = m_callback.load();
    if (!fn) return 0;
    bundle.SetInt(CVString("x"), id.m_nCol);
    bundle.SetInt(CVString("y"), id.m_nRow);
    bundle.SetInt(CVString("zoom"), id.m_cReqLevel);
    bundle.SetInt(CVString("isSync"), sync);
    int type = kAppTileRequest;
    void* typeRef = &type;
    return fn(bundle, m_layerId.load(), typeRef);
}

CZVDBEntiy* CZVDSTDataSet::QuerySyncData(const CZVDBID* id) {
    if (!id || !m_callback.load()) return nullptr;
    const int z = id->m_cReqLevel, x = id->m_nCol, y = id->m_nRow;
    CZVDSTPrintTileLog("get sync tile data begin: ", z, x, y);
    CVBundle bundle;
    if (!Ask(*id, 1, bundle)) {
        // An answer block without a nonzero result is still the engine's to free.
        CZVDSTTakeBlockImage(bundle, nullptr);
        return nullptr;
    }
    bool had = false;
    std::shared_ptr<_tavmo_vi::VImage> image = CZVDSTTakeBlockImage(bundle, &had);
    CZVDBEntiy* entity = image ? CZVDSTMakeImageEntity(*id, image) : nullptr;
    if (!entity) {
        CZVDSTPrintTileLog("get sync tile data failed: ", z, x, y);
        return nullptr;
    }
    CZVDSTPrintTileLog("get sync tile data success: ", z, x, y);
    return entity;
}

int CZVDSTDataSet::QueryASyncData(const CZVDBID* id) {
    if (!id || !m_callback.load()) return 0;
    {
        CVMutexLock lock(m_lock);
        const long long now = V_GetTickCountLL();
        if (m_pending == 1) {
            if (now - m_askedAt < kAsyncOpenMs) return 0;
            // Never answered: closed, so the next tile can be asked.
            m_pending = 0;
            CZVDSTPrintTileLog("get async tile data timed out: ", m_lastRequested.m_cReqLevel,
                               m_lastRequested.m_nCol, m_lastRequested.m_nRow);
        }
        if (m_hasLast && m_lastRequested == *id) return 0;
        m_pending = 1;
        m_askedAt = now;
        m_lastRequested = *id;
        m_hasLast = true;
    }
    CZVDSTPrintTileLog("get async tile data begin: ", id->m_cReqLevel, id->m_nCol, id->m_nRow);
    CVBundle bundle;
    Ask(*id, 0, bundle);
    // An asynchronous request is answered by a push, never in the bundle.
    CZVDSTTakeBlockImage(bundle, nullptr);
    return 1;
}

void CZVDSTDataSet::SetSDKTileData(CVBundle& bundle) {
    const int x = bundle.GetInt(CVString("x"));
    const int y = bundle.GetInt(CVString("y"));
    const int zoom = bundle.GetInt(CVString("zoom"));
    std::shared_ptr<_tavmo_vi::VImage> image = CZVDSTTakeBlockImage(bundle, nullptr);
    enum class Outcome { kDropped, kStored, kEmpty } outcome = Outcome::kDropped;
    {
        CVMutexLock lock(m_lock);
        if (m_pending == 1 && m_hasLast && SameSDKTileNumbers(m_lastRequested, x, y, zoom)) {
            CZVDBEntiy* entity = image ? CZVDSTMakeImageEntity(m_lastRequested, image) : nullptr;
            if (entity && m_pushed.Push(m_lastRequested, entity)) {
                outcome = Outcome::kStored;
            } else {
                if (entity) _tavmo_vi::VDelete(entity);
                // Not cached: the tile is asked again.
                m_hasLast = false;
                outcome = Outcome::kEmpty;
            }
            m_pending = 0;
        }
    }
    switch (outcome) {
        case Outcome::kDropped:
            CZVDSTPrintTileLog("get async tile data dropped, not the open request: ", zoom, x, y);
            return;
        case Outcome::kStored:
            CZVDSTPrintTileLog("get async tile data success: ", zoom, x, y);
            break;
        case Outcome::kEmpty:
            CZVDSTPrintTileLog("get async tile data failed: ", zoom, x, y);
            break;
    }
    _tavmo_vi::vi_map::CVMsg::PostMessage(CZVDSTDataTMP::kMsgData, CZVDSTDataTMP::kMsgDataArg, 0, nullptr);
}

int CZVDSTDataSet::IsExisted(const CZVDBID* id) {
    if (!id) return 0;
    if (m_memCache.Query(*id)) return 1;
    if (m_datasource == 1) return m_store.IsExisted(id);
    if (m_datasource == 2) {
        CVMutexLock lock(m_lock);
        return m_pushed.Query(*id) ? 1 : 0;
    }
    return 0;
}

CZVDBEntiy* CZVDSTDataSet::Query(const CZVDBID* id) {
    if (!id) return nullptr;
    if (CZVDBEntiy* hit = m_memCache.Query(*id)) return hit;
    CZVDBEntiy* found = nullptr;
    switch (m_datasource) {
        case 1:
            found = m_store.Query(id);
            break;
        case 0:
            found = QuerySyncData(id);
            break;
        case 2: {
            bool ask = false;
            {
                CVMutexLock lock(m_lock);
                CZVDBEntiy* pushed = m_pushed.Query(*id);
                if (pushed) {
                    found = _tavmo_vi::VNew<CZVDBEntiy>(1, __FILE__, __LINE__, *pushed);
                } else {
                    ask = true;
                }
            }
            if (ask) QueryASyncData(id);
            break;
        }
        default:
            break;
    }
    if (!found) return nullptr;
    if (!m_memCache.Push(*id, found)) {
        _tavmo_vi::VDelete(found);
        return nullptr;
    }
    return found;
}

int CZVDSTDataSet::OnCommand(EZVDSTAction action, void* param, void** out) {
    return m_datasource == 1 ? m_store.OnCommand(action, param, out) : 0;
}

}  // namespace _tavmo_framework
