// CZVDSTDataSet: routes an app tile query to its data source and owns the
// memory caches. Data source 0: the application answers each tile in the
// layer data callback; 1: the download store (CZVDSTDataTMP); 2: one tile at
// a time is asked through the callback and the application pushes it later
// (SetSDKTileData) into the pushed-tile cache.
//
// Application blocks ("imagedata") are used only when "imagedata_len" covers
// 256 x 256 x 4 bytes, and freed either way. A push whose "x", "y", "zoom"
// differ from the open request is dropped; a request open kAsyncOpenMs (ms of
// V_GetTickCountLL) is closed so the next tile can be asked; a push without
// image is not cached, so the tile is asked again.
//
// Ownership: Query's entity belongs to the memory cache (valid until the
// next Query); pushed entities to the pushed-tile cache.
//
// Threads: Init and Release on the thread that sets the layer up; Query,
// IsExisted and Request on the map run loop; SetSDKTileData on the pusher's
// thread. m_lock guards the pending request and the pushed-tile cache; the
// callback is called without it.
#pragma once

#include <atomic>

#include "app/map/basemap/vmap/VMapTypes.h"
#include "app/map/basemap/vmap/apptile/ZVDSTCache.h"
#include "app/map/basemap/vmap/apptile/ZVDSTDataTMP.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VLock.h"

namespace _tavmo_framework {

class CZVDSTDataSet {
public:
    enum : int { kAppTileRequest = 89077, kPushedCapacity = 50, kAsyncOpenMs = 5000 };

    CZVDSTDataSet();
    virtual ~CZVDSTDataSet();
    CZVDSTDataSet(const CZVDSTDataSet&) = delete;
    CZVDSTDataSet& operator=(const CZVDSTDataSet&) = delete;

    // The engine passes a = 0, capacity = 1, c = 2, d = 2000. 0 when the
    // data source is 1 and the root is empty, for a negative a or capacity,
    // or when the download store refuses (the set is then released).
    int Init(const CVString& root, int datasource, const CVString& url, int a, int capacity, int c, int d,
             int storeMax);
    void Release();

    CZVDBEntiy* Query(const CZVDBID* id);
    // Data source 0: a new entity the caller owns, or null.
    CZVDBEntiy* QuerySyncData(const CZVDBID* id);
    // Data source 2: 1 when a request was sent.
    int QueryASyncData(const CZVDBID* id);
    void SetSDKTileData(CVBundle& bundle);
    int IsExisted(const CZVDBID* id);
    int Request(CZVDBID** ids, int n) { return m_datasource == 1 ? m_store.Request(ids, n) : 0; }
    int Request(CZVDBID* id) { return Request(&id, 1); }
    int OnCommand(EZVDSTAction action, void* param, void** out);
    void SetDataCallBackFunc(VLayerDataCallback fn) { m_callback.store(fn); }
    void SetTileLayerID(unsigned long id) { m_layerId.store(id); }
    int GetDataSource() const { return m_datasource; }

    CZVDSTDataTMP& GetStore() { return m_store; }
    CZVDSTCache& GetMemCache() { return m_memCache; }

private:
    // Calls the callback for id (isSync 1 or 0); its result.
    int Ask(const CZVDBID& id, int sync, CVBundle& bundle);

    CZVDSTDataTMP m_store;
    CZVDSTCache m_memCache;
    int m_datasource = 0;
    std::atomic<VLayerDataCallback> m_callback{nullptr};
    std::atomic<unsigned long> m_layerId{0};
    CVMutex m_lock;
    CZVDSTCache m_pushed;     // m_lock
    int m_pending = 0;        // m_lock: 1 while an asynchronous request is open
    long long m_askedAt = 0;  // m_lock: when it was sent (ms)
    bool m_hasLast = false;   // m_lock
    CZVDBID m_lastRequested;  // m_lock
};

}  // namespace _tavmo_framework
