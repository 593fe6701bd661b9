// CZVDEDataHEM: the heat-map sub-engine of the map data engine (data kind
// 0x1000001, "tavmo_map_zvde_hem_engine"). Lists a view's heat-map grid
// tiles nearest first (at most 500), reads each one's stored version and
// expiry, has the missing or expired ones fetched, names stored coarser
// tiles (at most 20) and hands out the loaded tiles in its own entity set,
// which holds copies and stays valid until its next GetBacks, GetIDTab or
// DataRelease. Behind it: CZVDHDataset, a memory cache in front of the
// online store.
//
// Threads: the facade's callers, one call after the other; no lock of its
// own (the store guards its request state and storage).
#pragma once

#include "app/map/basemap/dataengine/query/ZVDBaseInterface.h"
#include "app/map/basemap/vmap/hotmap/ZVDHCache.h"
#include "app/map/basemap/vmap/hotmap/ZVDHDataTMP.h"

// No mist-map component is built: every id is refused.
struct IVMistmapFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

namespace _tavmo_framework {

class CZVDHDataset {
public:
    CZVDHDataset() = default;
    // Copies are empty; assignment does nothing.
    CZVDHDataset(CZVDHDataset const&) {}
    CZVDHDataset& operator=(CZVDHDataset const&) { return *this; }

    int Init(const CVString& p, const CVString& q, const CVString& dir, const CVString& oldDir, CZVDEDataCfg* cfg,
             CZVDBBuffer* buffer, int a, int limit, int s1, int s2, int s3);
    // found and expired are set (never cleared); the entity (the cache's) or
    // null, always null without build.
    CZVDBEntiy* Query(CZVDBID* id, int& found, int& expired, int build);
    int IsExisted(CZVDBID* id);
    int Request(CZVDBID** ids, int count) { return m_tmp.Request(ids, count); }
    // 800 to 803 go to the store; a new type (803) empties the cache.
    int OnCommand(int action, void* in, void** out);
    void Release();

    CZVDHDataTMP m_tmp;
    CZVDHCache m_cache;
};

class CZVDEDataHEM final : public IVZVDBaseInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_zvde_hem_engine";
    static constexpr int kMaxFallbacks = 20;

    CZVDEDataHEM();
    ~CZVDEDataHEM();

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
    int OpenCache() override { return 0; }
    int CloseCache() override { return 0; }
    int MsgProc(int, int, int, int) { return -1; }

    CZVDHDataset& Dataset() { return m_dataset; }

private:
    CZVDEDataCfg* m_pCfg = nullptr;
    unsigned short m_nLastLevel = 0;
    CVRect m_rcLastBound;
    IDArray m_arrLastIDs;
    CZVDBBuffer* m_pBuffer = nullptr;
    CZVDHDataset m_dataset;
    CZVDBEntiySet m_entitySet;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CZVDEDataHEM;
using _tavmo_framework::CZVDHDataset;
