// CZVDEDataITS: the real-time traffic sub-engine of the map data engine
// ("tavmo_map_zvde_its_engine"). A view (level and four corners) becomes
// its traffic tile ids, nearest first, at most kMaxIds; the missing and
// stale ones go to the dataset; GetBacks and GetLBEvt hand out the held
// tiles and event labels in one shared entity set, valid until the next
// GetBacks, GetLable, GetLBEvt, GetIDTab or DataRelease.
//
// Threads: the facade's caller (the map run-loop); the dataset locks itself.
#pragma once

#include <cstdint>

#include "app/map/basemap/dataengine/query/ZVDBaseInterface.h"
#include "app/map/basemap/vmap/traffic/ZVIDDataset.h"

namespace _tavmo_framework {

// Splits the packed margin word; returns the bottom value.
uint32_t UnPackZVIDSide(uint32_t packed, uint32_t& left, uint32_t& top, uint32_t& right, uint32_t& bottom);

class CZVDEDataITS final : public IVZVDBaseInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_zvde_its_engine";
    enum : int { kMaxIds = 1000, kGrowth = 16 };

    // Destroyed by the last Release.
    CZVDEDataITS();
    ~CZVDEDataITS();
    CZVDEDataITS(CZVDEDataITS const&) = delete;
    CZVDEDataITS& operator=(CZVDEDataITS const&) = delete;
    // A new engine (VNew), or null.
    static CZVDEDataITS* Create();

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    int Init(const CVString& root, const CVString& vmpDir, const CVString& tmpDir, const CVString& name,
             CZVDEDataCfg* cfg, CZVDBBuffer* buffer, int labelCache, int tileCache, int memSlots, int fileEntries,
             int fileBytes) override;
    int GetIDSet(unsigned short level, tagQuadrangle* corners, IDArray& ids, int request, CVBundle*) override;
    int GetIDTab(unsigned short level, tagQuadrangle* corners, IDArray& in, IDArray& out, CVBundle*) override;
    int GetBacks(ID* ids, int count, CZVDBEntiySet*& out) override;
    int GetLable(ID* ids, int count, CZVDBEntiySet*& out) override { return GetLBEvt(ids, count, out); }
    int OnCommand(EZVDBAction action, void* in, void** out) override;
    void DataRelease() override;
    int OpenCache() override { return m_dataset.OpenCache(); }
    int CloseCache() override { return m_dataset.CloseCache(); }
    void RecycleMemory(int size) override { m_dataset.ShrinkCache(size); }

    int GetLBEvt(ID* ids, int count, CZVDBEntiySet*& out);
    void SetTime(int week, int hour, int minute);
    int IsHaveBlockExpired();

    CZVIDDataset& Dataset() { return m_dataset; }

private:
    // Empties the shared set and frees the labels it referred to.
    void ClearSet();

    CVMutex m_lock;
    CZVDEDataCfg* m_pCfg = nullptr;
    unsigned short m_nLevel = 0;
    CVRect m_rcView;
    IDArray m_ids;
    CZVDBEntiySet m_set;
    CZVDBBuffer* m_pBuffer = nullptr;
    CZVIDDataset m_dataset;
};

}  // namespace _tavmo_framework
