// CZVMDDataset: the store behind the map sub-engine. For one tile id at a
// time it answers whether the tile's decoded entity can be had now
// (IsExisted), hands it out (Query) and passes tiles missing everywhere to
// the online store (Request). Sources, in this order: the memory cache of
// decoded entities, the offline packages (CZVMDDataVMP), the online
// temporary store (CZVMDDataTMP). An entity found offline or online is
// cached and shared: the same object serves every later query.
//
// Beside the base map it keeps the indoor views of a tile: one entity per
// indoor building of a cached base tile on the floor to show (the floor set
// for the building by command 642, else the building's default floor).
//
// The memory cache is keyed by a reduced id (class 4, level group, blocks,
// bound, key flag), so ids differing in version or view level share one
// entry.
//
// Locks: m_lock (a reader-writer lock) guards every use of the memory cache:
// shared for lookups (a cached online entity's stamp is raised by a
// compare-and-swap, so one caller sees it stale), exclusive for pushes,
// time-outs and shrinking; the sources are called outside it, except
// that m_lock is held around the online store's RemoveMemCache (its memory
// fallback's lock nests inside). m_indoorLock guards the three indoor maps
// and is taken alone. Nothing is called out while either is held.
//
// Threads: the sub-engine's threads; replies of the data service stay
// inside the online store.
#pragma once

#include <atomic>
#include <memory>

#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/dataengine/common/ZVMDCache.h"
#include "app/map/basemap/dataengine/common/ZVMDSharedLock.h"
#include "app/map/basemap/dataengine/query/ZVMDDataTMP.h"
#include "app/map/basemap/offline/ZVMDDataVMP.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBID.h"
#include "app/map/basemap/vectordata/ZVDBReqContext.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VZVDBBuffer.h"

// Kind of an HTTP request as the engine's message procedures receive it.
enum EN_HTTP_REQ_TYPE : int {};

namespace _tavmo_framework {

// Entities served from the offline packages and from the online store.
extern std::atomic<unsigned> g_ulOfflineReqNum;
extern std::atomic<unsigned> g_ulOnCacheReqNum;

// The indoor entities of one base tile, shared by the dataset's map and the
// holders QueryIndoor handed it to. Made with VNEW; the holder whose Release
// brings the count to 0 destroys the entities and the item.
class CZVDBIndoorCacheItem {
public:
    CZVDBIndoorCacheItem() = default;
    ~CZVDBIndoorCacheItem();
    CZVDBIndoorCacheItem(const CZVDBIndoorCacheItem&) = delete;
    CZVDBIndoorCacheItem& operator=(const CZVDBIndoorCacheItem&) = delete;

    void AddRef() { m_nRef.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the count left (0: the item is gone).
    int Release();
    int GetRefCount() const { return m_nRef.load(std::memory_order_relaxed); }
    int GetCount() const { return m_arrEntities.GetSize(); }

    CVArray<CZVDBEntiy*> m_arrEntities;  // owned

private:
    std::atomic<int> m_nRef{0};
};

class CZVMDDataset {
public:
    // Actions of OnCommand served here.
    enum : int { kCmdSetDefaultFloor = 642, kCmdGetDefaultFloor = 645 };
    // Id kind of indoor tiles; id class of the map tile-id computation.
    enum : int { kIndoorIdKind = 4112, kMapIdClass = 4 };

    CZVMDDataset();
    virtual ~CZVMDDataset();
    CZVMDDataset(const CZVMDDataset&) = delete;
    CZVMDDataset& operator=(const CZVMDDataset&) = delete;

    // 1 when usable. 0 for an empty root, offline path (or one of two
    // characters or fewer: the offline source gets it less its last two) or
    // store folder, a null configuration or buffer, a negative offline
    // parameter or cache capacity; a failure after the checks leaves the
    // dataset released.
    int Init(const CVString& root, const CVString& offlinePath, const CVString& storeFolder,
             const CVString& previousFolder, const CVString& secondPath, CZVDEDataCfg* cfg, CZVDBBuffer* buffer,
             int offlineParam, int cacheCapacity, int memSlots, int fileEntries, int fileBytes);
    // Releases the offline source, then the online store (not the cache).
    void Release();

    // Offline actions (100, 101, 108, 120, 200-217, 1000, 1506) go to the
    // offline source, 300-303 to the online store; 642 sets a building's
    // floor (param: a CZVDBIndoorDes with building id and floor), 645 looks
    // one up (param: a CVString building id, replaced by the floor). 0 else.
    int OnCommand(EZVDBAction action, void* param, void** out);
    int MsgProc(EN_HTTP_REQ_TYPE type, unsigned arg1, unsigned arg2, int arg3);

    // The online store's answer for describe 1; 0 otherwise.
    int Request(const std::shared_ptr<CZVDBReqContext>& ctx, CZVDBID** ids, int count, EZVDBDescribe describe);
    // 1 when the tile's entity can be had. A cached online entity older than
    // the online data version answers 0 once (its stamp is raised).
    int IsExisted(CZVDBID* id, EZVDBDescribe describe, int cacheOnly);
    // The tile's entity (shared with the cache); empty when none.
    std::shared_ptr<CZVDBEntiy> Query(const CZVDBID* id, EZVDBDescribe describe, int cacheOnly);
    void CheckMapMission(CZVDEDataCfg* cfg);
    // Trims the memory cache to n entries.
    void ShrinkCache(int n);

    // Indoor ids (kind 4112) last built for the tile, re-stamped with id:
    // 1, or 0 when none are known.
    int IsIndoorExisted(CZVDBID* id, CVArray<CZVDBID>& out);
    // Builds the indoor entities of base into item (made when null); the
    // number built. Remembers their ids for the tile.
    int GetIndoorBlockUnitFromBaseEntity(const CZVDBID* id, const std::shared_ptr<CZVDBEntiy>& base,
                                         CZVDBIndoorCacheItem*& item);
    // The tile's indoor item with one reference for the caller (who releases
    // it); the number of its entities. 0, item untouched, when the base tile
    // is not in the memory cache.
    int QueryIndoor(CZVDBID* id, EZVDBDescribe describe, CZVDBIndoorCacheItem*& item, int unused);

    // Written by the sub-engine; copied into the sources before their queries.
    std::atomic<int> m_nNaviRequest{0};

    CZVMDDataTMP& OnlineStore() { return m_dataTMP; }
    CZVMDDataVMP& OfflineSource() { return m_dataVMP; }
    CZVMDCache& Cache() { return m_cache; }

    // id reduced to the fields naming the stored block: the memory cache's key.
    static void CacheKey(const CZVDBID& id, CZVDBID& key);

private:
    static void SetKeyFields(const CZVDBID& id, CZVDBID& key);
    // The calling thread's key for id (valid until its next call).
    static CZVDBID& ThreadKey(const CZVDBID& id);
    unsigned OnlineVersion();
    void SetDefaultFloor(const CVString& building, const CVString& floor);
    // m_indoorLock held: forgets every id array and the map's item references.
    void DropIndoorLocked();

    CZVMDDataTMP m_dataTMP;
    CZVMDDataVMP m_dataVMP;
    std::atomic<CZVDEDataCfg*> m_pDataCfg{nullptr};
    CZVMDCache m_cache;  // m_lock
    // Taken first; the online store's memory-fallback lock may nest inside
    // (exclusive side only). Readers on many threads share it without writing
    // a common cache line: hits come from the layers' threads for every tile.
    CZVMDSharedLock m_lock;
    // Taken alone. Guards the three maps below.
    CVMutex m_indoorLock;
    CVMapStringToPtr m_mapIndoorItems{10};  // store key -> CZVDBIndoorCacheItem*
    CVMapStringToString m_mapDefaultFloors{10};  // building id -> floor name
    CVMapStringToPtr m_mapIndoorIds{10};  // store key -> CVArray<CZVDBID>*
};

}  // namespace _tavmo_framework
