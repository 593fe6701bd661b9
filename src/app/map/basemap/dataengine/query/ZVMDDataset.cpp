#include "app/map/basemap/dataengine/query/ZVMDDataset.h"

#include <typeinfo>

#include "app/map/basemap/vectordata/ZVDBIndoorBuilding.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

std::atomic<unsigned> g_ulOfflineReqNum{0};
std::atomic<unsigned> g_ulOnCacheReqNum{0};

namespace {

bool StoreKey(const CZVDBID& id, CVString& key) { return id.GetMapCID(key) != 0 && !key.IsEmpty(); }

bool IsOfflineAction(int a) {
    return a == 100 || a == 101 || a == 108 || a == 120 || (a >= 200 && a <= 217) || a == 1000 || a == 1506;
}

CZVDBEntiy* DerivedEntityOf(CZVDBBase* object) { return dynamic_cast<CZVDBEntiy*>(object); }

// The cache holds entities only: their exact type is one compare, anything
// else goes through dynamic_cast.
inline CZVDBEntiy* EntityOf(CZVDBBase* object) {
    if (!object) return nullptr;
    if (typeid(*object) == typeid(CZVDBEntiy)) return static_cast<CZVDBEntiy*>(object);
    return DerivedEntityOf(object);
}

std::shared_ptr<CZVDBEntiy> AsEntity(const std::shared_ptr<CZVDBBase>& object) {
    CZVDBEntiy* e = EntityOf(object.get());
    return e ? std::shared_ptr<CZVDBEntiy>(object, e) : std::shared_ptr<CZVDBEntiy>();
}

// The caller's id with the indoor fields of own kept.
void Restamp(CZVDBID& own, const CZVDBID& caller) {
    CZVDBID copy = caller;
    copy.m_strBuildingID = own.m_strBuildingID;
    copy.m_strFloor = own.m_strFloor;
    copy.m_nIndoorWord = own.m_nIndoorWord;
    own = copy;
}

}  // namespace

// ---------------------------------------------------------------- indoor item

CZVDBIndoorCacheItem::~CZVDBIndoorCacheItem() {
    for (int i = 0; i < m_arrEntities.GetSize(); ++i) VDelete(m_arrEntities[i]);
    m_arrEntities.RemoveAll();
}

int CZVDBIndoorCacheItem::Release() {
    const int left = m_nRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) VDelete(this);
    return left;
}

// ---------------------------------------------------------------- dataset

CZVMDDataset::CZVMDDataset() {
    m_dataTMP.SetOnline(1);
    m_indoorLock.Create(nullptr);
}

CZVMDDataset::~CZVMDDataset() {
    m_pDataCfg.store(nullptr);
    Release();
    CVMutexLock lock(m_indoorLock);
    DropIndoorLocked();
    m_mapDefaultFloors.RemoveAll();
}

int CZVMDDataset::Init(const CVString& root, const CVString& offlinePath, const CVString& storeFolder,
                       const CVString& previousFolder, const CVString& secondPath, CZVDEDataCfg* cfg,
                       CZVDBBuffer* buffer, int offlineParam, int cacheCapacity, int memSlots, int fileEntries,
                       int fileBytes) {
    if (root.IsEmpty() || offlinePath.IsEmpty() || storeFolder.IsEmpty() || !cfg || !buffer || offlineParam < 0 ||
        cacheCapacity < 0) {
        return 0;
    }
    Release();
    m_pDataCfg.store(cfg);
    m_indoorLock.Create(nullptr);
    int ok;
    {
        CZVMDWriteGuard lock(m_lock);
        ok = m_cache.Init(cacheCapacity, 0);
    }
    // The offline source takes the path less its last two characters.
    ok = ok && offlinePath.GetLength() > 2;
    if (ok) {
        CVString dataDir = offlinePath.Left(offlinePath.GetLength() - 2);
        CVString second = secondPath;
        ok = m_dataVMP.Init(dataDir, second, cfg, buffer, offlineParam) != 0;
    }
    ok = ok && m_dataTMP.Init(storeFolder, previousFolder, &cfg->m_version, buffer, memSlots, fileEntries,
                              fileBytes) != 0;
    ok = ok && m_dataTMP.AttachDataVMP(&m_dataVMP) != 0;
    if (!ok) {
        Release();
        return 0;
    }
    return 1;
}

void CZVMDDataset::Release() {
    m_dataVMP.Release();
    m_dataTMP.Release();
}

int CZVMDDataset::OnCommand(EZVDBAction action, void* param, void** out) {
    const int a = static_cast<int>(action);
    if (IsOfflineAction(a)) return m_dataVMP.OnCommand(action, param, out);
    if (a >= CZVMDDataTMP::kCmdSetUpdate && a <= CZVMDDataTMP::kCmdSave) return m_dataTMP.OnCommand(a, param, out);
    if (a == kCmdSetDefaultFloor && param) {
        const CZVDBIndoorDes* des = static_cast<const CZVDBIndoorDes*>(param);
        SetDefaultFloor(des->m_strBuildingId, des->m_strFloor);
    } else if (a == kCmdGetDefaultFloor && param) {
        CVString* building = static_cast<CVString*>(param);
        CVString floor;
        CVMutexLock lock(m_indoorLock);
        if (lock.IsLocked()) m_mapDefaultFloors.Lookup(*building, floor);
        *building = floor;
    }
    return 0;
}

int CZVMDDataset::MsgProc(EN_HTTP_REQ_TYPE, unsigned, unsigned, int) { return -1; }

int CZVMDDataset::Request(const std::shared_ptr<CZVDBReqContext>& ctx, CZVDBID** ids, int count,
                          EZVDBDescribe describe) {
    if (describe != kDescribeVectorMap) return 0;
    m_dataTMP.SetNaviRequest(m_nNaviRequest.load());
    return m_dataTMP.Request(ctx, ids, count);
}

void CZVMDDataset::CacheKey(const CZVDBID& id, CZVDBID& key) {
    key.Init();
    SetKeyFields(id, key);
}

inline void CZVMDDataset::SetKeyFields(const CZVDBID& id, CZVDBID& key) {
    key.m_cIdClass = kMapIdClass;
    key.m_cLevelGroup = id.m_cLevelGroup;
    key.m_nBlock1 = id.m_nBlock1;
    key.m_nBlock2 = id.m_nBlock2;
    key.m_nBlock3 = id.m_nBlock3;
    key.m_nBlock4 = id.m_nBlock4;
    key.m_rcBound = id.m_rcBound;
    key.m_nKeyFlag = id.m_nKeyFlag;
}

inline CZVDBID& CZVMDDataset::ThreadKey(const CZVDBID& id) {
    // Only the key fields ever change in it: the rest keep their Init values.
    thread_local CZVDBID key = [] {
        CZVDBID k;
        k.Init();
        return k;
    }();
    SetKeyFields(id, key);
    return key;
}

unsigned CZVMDDataset::OnlineVersion() {
    CZVDEDataCfg* cfg = m_pDataCfg.load();
    if (!cfg) return 0;
    cfg->m_version.Lock();
    const int v = cfg->m_version.local.v_online;
    cfg->m_version.Unlock();
    return static_cast<unsigned>(v);
}

int CZVMDDataset::IsExisted(CZVDBID* id, EZVDBDescribe describe, int cacheOnly) {
    if (!id) return 0;
    CZVDBID& key = ThreadKey(*id);
    const unsigned online = OnlineVersion();
    {
        CZVMDReadGuard lock(m_lock);
        const std::shared_ptr<CZVDBBase>* hit = m_cache.QueryRef(key);
        if (CZVDBEntiy* e = hit ? EntityOf(hit->get()) : nullptr) {
            if (e->m_nOnlineMark != 0) {
                // Stale: ask the service again once (the caller that raises
                // the stamp); the entity stays cached.
                uint32_t stamp = e->m_nDataStamp.load();
                while (stamp < online) {
                    if (e->m_nDataStamp.compare_exchange_weak(stamp, online)) return 0;
                }
            }
            return 1;
        }
    }
    if (cacheOnly) return 0;
    int version = id->m_nVersion;
    if (m_dataVMP.IsExisted(static_cast<unsigned short>(static_cast<short>(id->m_cReqLevel)), &id->m_rcBound,
                            &version, describe)) {
        id->m_nVersion = version;
        return 1;
    }
    return m_dataTMP.IsExisted(id) ? 1 : 0;
}

std::shared_ptr<CZVDBEntiy> CZVMDDataset::Query(const CZVDBID* id, EZVDBDescribe describe, int cacheOnly) {
    if (!id) return nullptr;
    CZVDBID& key = ThreadKey(*id);
    bool timeouts = false;
    {
        CZVMDReadGuard lock(m_lock);
        const std::shared_ptr<CZVDBBase>* hit = m_cache.QueryRef(key);
        // Made in the caller's result: no empty pointer to replace.
        if (CZVDBEntiy* e = hit ? EntityOf(hit->get()) : nullptr) return std::shared_ptr<CZVDBEntiy>(*hit, e);
        timeouts = m_cache.IsPartitioned() != 0;
    }
    if (timeouts) {  // only partitioned lists time out
        CZVMDWriteGuard lock(m_lock);
        m_cache.TimeoutCheck(id->m_cLevelGroup);
    }
    if (cacheOnly) return nullptr;
    std::shared_ptr<CZVDBEntiy> result;

    m_dataVMP.m_nDecodeOption.store(m_nNaviRequest.load());
    CVRect bound = id->m_rcBound;
    result = m_dataVMP.Query(static_cast<unsigned short>(static_cast<short>(id->m_cReqLevel)), &bound, describe);
    if (result) {
        result->SetID(key);
        g_ulOfflineReqNum.fetch_add(1, std::memory_order_relaxed);
        CZVMDWriteGuard lock(m_lock);
        m_cache.Push(key, result);
        return result;
    }

    m_dataTMP.SetNaviRequest(m_nNaviRequest.load());
    result = m_dataTMP.Query(&key);
    if (result) {
        g_ulOnCacheReqNum.fetch_add(1, std::memory_order_relaxed);
        CZVMDWriteGuard lock(m_lock);
        if (m_cache.Push(key, result)) m_dataTMP.RemoveMemCache(&key);
    }
    return result;
}

void CZVMDDataset::CheckMapMission(CZVDEDataCfg* cfg) { m_dataVMP.CheckMapMission(cfg); }

void CZVMDDataset::ShrinkCache(int n) {
    CZVMDWriteGuard lock(m_lock);
    m_cache.ShrinkSize(n);
}

// ---------------------------------------------------------------- indoor

void CZVMDDataset::DropIndoorLocked() {
    POSITION pos = m_mapIndoorIds.GetStartPosition();
    while (pos) {
        CVString k;
        void* v = nullptr;
        m_mapIndoorIds.GetNextAssoc(pos, k, v);
        VDelete(static_cast<CVArray<CZVDBID>*>(v));
    }
    m_mapIndoorIds.RemoveAll();
    pos = m_mapIndoorItems.GetStartPosition();
    while (pos) {
        CVString k;
        void* v = nullptr;
        m_mapIndoorItems.GetNextAssoc(pos, k, v);
        if (v) static_cast<CZVDBIndoorCacheItem*>(v)->Release();
    }
    m_mapIndoorItems.RemoveAll();
}

void CZVMDDataset::SetDefaultFloor(const CVString& building, const CVString& floor) {
    CVMutexLock lock(m_indoorLock);
    if (!lock.IsLocked()) return;
    m_mapDefaultFloors.SetAt(building, floor);
    DropIndoorLocked();
}

int CZVMDDataset::IsIndoorExisted(CZVDBID* id, CVArray<CZVDBID>& out) {
    if (!id || id->m_nIdKind != kIndoorIdKind) return 0;
    CVString key;
    if (!StoreKey(*id, key)) return 0;
    CVMutexLock lock(m_indoorLock);
    if (!lock.IsLocked()) return 0;
    void* found = nullptr;
    if (!m_mapIndoorIds.Lookup(key, found) || !found) return 0;
    const CVArray<CZVDBID>& stored = *static_cast<CVArray<CZVDBID>*>(found);
    out.RemoveAll();
    for (int i = 0; i < stored.GetSize(); ++i) {
        CZVDBID copy = *id;
        copy.m_strBuildingID = stored[i].m_strBuildingID;
        copy.m_strFloor = stored[i].m_strFloor;
        if (out.Add(copy) < 0) return 0;
    }
    return 1;
}

int CZVMDDataset::GetIndoorBlockUnitFromBaseEntity(const CZVDBID* id, const std::shared_ptr<CZVDBEntiy>& base,
                                                   CZVDBIndoorCacheItem*& item) {
    if (!id || !base) return 0;
    CVString key;
    if (!StoreKey(*id, key)) return 0;
    CVArray<CZVDBID>* ids = VNEW(CVArray<CZVDBID>);
    if (!ids) return 0;
    const bool madeItem = item == nullptr;
    int count = 0;
    // An allocation failure drops what this call built.
    auto fail = [&]() {
        VDelete(ids);
        if (madeItem && item) {
            VDelete(item);
            item = nullptr;
        }
        return 0;
    };
    auto add = [&](CZVDBEntiy* e) {
        if (!item) item = VNEW(CZVDBIndoorCacheItem);
        if (!item || item->m_arrEntities.Add(e) < 0) {
            VDelete(e);
            return false;
        }
        return true;
    };

    for (int b = 0; b < base->GetIndoorBuildingCount(); ++b) {
        CZVDBIndoorBuilding* building = base->GetIndoorBuilding(b);
        if (!building) continue;
        const CVString& buildingId = building->GetDes().m_strBuildingId;
        CVString floorName;
        {
            CVMutexLock lock(m_indoorLock);
            if (!lock.IsLocked() || !m_mapDefaultFloors.Lookup(buildingId, floorName)) {
                floorName = building->GetDes().m_strDefaultFloor;
            }
        }
        if (!floorName.IsEmpty()) {
            for (int f = 0; f < building->GetFloorCount(); ++f) {
                CZVDBIndoorFloor* floor = building->GetFloor(f);
                if (!floor || floor->m_strName != floorName) continue;
                CZVDBEntiy* e = VNEW(CZVDBEntiy);
                if (!e) return fail();
                CZVDBID indoorId = *id;
                indoorId.m_strBuildingID = buildingId;
                indoorId.m_strFloor = floorName;
                indoorId.m_nIndoorWord = static_cast<uint32_t>(building->GetFloorNumber(floorName));
                if (ids->Add(indoorId) < 0) {
                    VDelete(e);
                    return fail();
                }
                e->SetID(indoorId);
                CZVMDPBContex ctx;
                e->ReadIndoor(ctx, static_cast<const char*>(floor->GetData()), floor->GetDataSize());
                e->SetIndoorBuilding(building);
                ctx.Release();
                if (!add(e)) return fail();
                ++count;
                break;
            }
        }
        if (!item || item->GetCount() == 0) {
            // Only the building: its outline still shows.
            CZVDBEntiy* e = VNEW(CZVDBEntiy);
            if (!e) return fail();
            CZVDBID indoorId = *id;
            indoorId.m_strBuildingID = buildingId;
            indoorId.m_strFloor = CVString();
            if (ids->Add(indoorId) < 0) {
                VDelete(e);
                return fail();
            }
            e->SetID(indoorId);
            e->SetIndoorBuilding(building);
            if (!add(e)) return fail();
            ++count;
        }
    }

    CVMutexLock lock(m_indoorLock);
    if (!lock.IsLocked()) return fail();
    void* old = nullptr;
    if (m_mapIndoorIds.Lookup(key, old)) VDelete(static_cast<CVArray<CZVDBID>*>(old));
    if (!m_mapIndoorIds.SetAt(key, ids)) {
        m_mapIndoorIds.RemoveKey(key);
        VDelete(ids);
    }
    return count;
}

int CZVMDDataset::QueryIndoor(CZVDBID* id, EZVDBDescribe, CZVDBIndoorCacheItem*& item, int) {
    if (!id) return 0;
    CVString key;
    if (!StoreKey(*id, key)) return 0;
    {
        CVMutexLock lock(m_indoorLock);
        if (!lock.IsLocked()) return 0;
        void* found = nullptr;
        if (m_mapIndoorItems.Lookup(key, found) && found) {
            CZVDBIndoorCacheItem* cached = static_cast<CZVDBIndoorCacheItem*>(found);
            cached->AddRef();
            for (int i = 0; i < cached->GetCount(); ++i) Restamp(cached->m_arrEntities[i]->GetID(), *id);
            item = cached;
            return cached->GetCount();
        }
    }

    CZVDBID cacheKey;
    CacheKey(*id, cacheKey);
    std::shared_ptr<CZVDBEntiy> base;
    {
        CZVMDReadGuard lock(m_lock);
        base = AsEntity(m_cache.Query(cacheKey));
    }
    if (!base) return 0;
    CZVDBIndoorCacheItem* built = nullptr;
    const int count = GetIndoorBlockUnitFromBaseEntity(id, base, built);
    if (!built) return count;

    CVMutexLock lock(m_indoorLock);
    if (!lock.IsLocked()) {
        VDelete(built);
        return 0;
    }
    void* found = nullptr;
    if (m_mapIndoorItems.Lookup(key, found) && found) {
        // Another thread stored the tile's item meanwhile: hand that one out.
        VDelete(built);
        built = static_cast<CZVDBIndoorCacheItem*>(found);
        built->AddRef();
        item = built;
        return built->GetCount();
    }
    if (!m_mapIndoorItems.SetAt(key, built)) {
        m_mapIndoorItems.RemoveKey(key);
        VDelete(built);
        return 0;
    }
    built->AddRef();  // the map's
    built->AddRef();  // the caller's
    item = built;
    return count;
}

}  // namespace _tavmo_framework
