// CZVDEDataDOM: the satellite-image sub-engine of the map data engine (data
// kind 256, "tavmo_map_zvde_dom_engine"). Lists a view's grid tiles nearest
// first (at most 500), has the missing ones fetched, names stored coarser
// tiles to draw in place of missing ones (at most 20) and hands out the
// loaded tiles as entity sets of copies. Behind it: CZVDDDataset, a memory
// cache in front of the online store.
//
// Threads: the facade's callers. GetBacks holds the engine lock around each
// dataset query and the copy it makes; GetIDSet and GetIDTab take none (the
// memo of the last view is GetIDSet's alone).
#pragma once

#include "app/map/basemap/dataengine/query/ZVDBaseInterface.h"
#include "app/map/basemap/vmap/satellite/ZVDDCache.h"
#include "app/map/basemap/vmap/satellite/ZVDDDataTMP.h"
#include "vi/vos/VLock.h"

namespace _tavmo_framework {

class CZVDDDataset {
public:
    CZVDDDataset() = default;
    // Copies are empty; assignment does nothing.
    CZVDDDataset(CZVDDDataset const&) {}
    CZVDDDataset& operator=(CZVDDDataset const&) { return *this; }

    int Init(const CVString& p, const CVString& q, const CVString& dir, const CVString& oldDir, CZVDEDataCfg* cfg,
             CZVDBBuffer* buffer, int a, int limit, int s1, int s2, int s3);
    // The cache's entity (owned by the cache), or null.
    CZVDBEntiy* Query(CZVDBID* id);
    int IsExisted(CZVDBID* id);
    int Request(CZVDBID** ids, int count) { return m_tmp.Request(ids, count); }
    int OnCommand(int action, void* in, void** out);
    int MsgProc(int, int, int, int) { return -1; }
    void Release();

    CZVDDDataTMP m_tmp;
    CZVDDCache m_cache;
};

class CZVDEDataDOM final : public IVZVDBaseInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_zvde_dom_engine";

    CZVDEDataDOM();
    ~CZVDEDataDOM();

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    int Init(const CVString& p, const CVString& q, const CVString& dir, const CVString& oldDir, CZVDEDataCfg* cfg,
             CZVDBBuffer* buffer, int a, int limit, int s1, int s2, int s3) override;
    int GetIDSet(unsigned short level, tagQuadrangle* quad, IDArray& out, int request, CVBundle*) override;
    int GetIDTab(unsigned short level, tagQuadrangle* quad, IDArray& tiles, IDArray& out, CVBundle*) override;
    int GetBacks(ID* ids, int count, CZVDBEntiySet*& out) override;
    int OnCommand(EZVDBAction action, void* in, void** out) override;
    void DataRelease() override;
    int OpenCache() override { return m_dataset.m_tmp.OpenCache(); }
    int CloseCache() override { return m_dataset.m_tmp.CloseCache(); }
    int MsgProc(int kind, int a, int b, int c) { return m_dataset.MsgProc(kind, a, b, c); }

    CZVDDDataset& Dataset() { return m_dataset; }

private:
    _tavmo_vi::CVMutex m_lock;  // GetBacks
    CZVDEDataCfg* m_pCfg = nullptr;
    unsigned short m_nLastLevel = 0;
    CVRect m_rcLastBound;
    IDArray m_arrLastIDs;
    CZVDBBuffer* m_pBuffer = nullptr;
    CZVDDDataset m_dataset;
};

}  // namespace _tavmo_framework
