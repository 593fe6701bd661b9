// CZVDEQuery: the map data engine as the controller and the layers see it.
// One object per process behind IVMapDataengineInterface; every request names
// a query type, which picks the sub-engine that serves it (the base map and
// indoor data from CZVDEDataMap; traffic, satellite, heat-map and info-bar
// sub-engines from the component registry when they exist). A sub-engine is
// initialised by the first request that needs it (the map one by Init).
// Beside the sub-engines the engine owns the data configuration engine, the
// decode buffer they share and the navigation label icons.
//
// Locks: m_engineLock is taken exclusively by Init, DataRelease and the
// destructor and shared by every other operation; a sub-engine's own
// initialisation lock nests inside it. s_instanceLock guards the process-wide
// instance and is taken alone.
//
// Threads: the controller's and the layers' loading threads.
#pragma once

#include <atomic>
#include <mutex>

#include "app/map/basemap/dataengine/common/ZVMDSharedLock.h"
#include "app/map/basemap/dataengine/query/ZVDBaseInterface.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VZVDBBuffer.h"

// The sub-engine factory registered under "tavmo_map_zvde_base_0": the map
// sub-engine here, the others through their families' factories
// (not-implemented while a family is not built).
struct IVZVDEBaseFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

namespace _tavmo_framework {

class CZVDEDataMap;

class CZVDEQuery final : public IVMapDataengineInterface {
public:
    static constexpr const char* kClassId = "tavmo_map_vmapdata_0";
    static constexpr const char* kInterfaceId = "tavmo_map_vmapdata_engine";
    static constexpr const char* kBaseClassId = "tavmo_map_zvde_base_0";
    static constexpr unsigned kSharedBufferBytes = 0x40000;

    // The process-wide instance, made on first call; null when it cannot be
    // made. The caller takes its reference through QueryInterface.
    static CZVDEQuery* GetInstance();
    // The instance's QueryInterface, made and asked under the instance lock
    // (the factory's body); a fresh instance that refuses is destroyed.
    static VHRESULT QueryInstance(const CVString& iid, void** out);

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;

    int Init(CVString cfgRoot, CVString styleRes, CVString idrRes, CVString vmpRoot, CVString tmpRoot,
             CVString tmpPast, const CVString& importRoot, const CVSize& viewSize, int screenType, int mapTmpMax,
             int domTmpMax, int itsTmpMax, int ssgTmpMax) override;
    int GetIDSet(EZVDEQueryType type, unsigned short level, tagQuadrangle* corners, CVArray<CZVDBID>& ids,
                 int request, CVBundle* params, unsigned int expand, CVRect* rect) override;
    using IVMapDataengineInterface::GetIDSet;
    int IsExisted(EZVDEQueryType type, CVArray<CZVDBID>& ids) override;
    int GetIDThumb(EZVDEQueryType type, unsigned short level, tagQuadrangle* corners, CVArray<CZVDBID>& ids,
                   int n) override;
    int GetIDTab(EZVDEQueryType type, unsigned short level, tagQuadrangle* corners, CVArray<CZVDBID>& in,
                 CVArray<CZVDBID>& out, CVBundle* params) override;
    CZVDBEntiySet* GetBacks(EZVDEQueryType type, CZVDBID* ids, int count, CVBundle* params) override;
    CZVDBEntiySet* GetLable(EZVDEQueryType type, unsigned short level, tagQuadrangle* corners,
                            EZVDELabelType labelType, CVBundle* params) override;
    int OnCommand(EZVDBAction action, void* param, void** out) override;
    void DataRelease() override;
    void ReleaseCacheData() override;
    IVZVDBaseInterface* GetIts() override;
    IVZVDBaseInterface* GetDom() override;
    IVZVDBaseInterface* GetMap() override;
    IVZVDBaseInterface* GetOpt() override;
    IVZVDBaseInterface* GetIdr() override;
    CZVDEDataNavi* GetNavi() override;
    int CloseCache() override;
    int ResumeCache() override;
    void SetNaviReq(int v) override;
    void SetSceneType(int v) override;
    void RecycleMemory(EZVDEQueryType type, int n) override;
    void SetLowMemoryMode(int v) override;

    IVZVDBaseInterface* GetHem();
    IVZVDBaseInterface* GetMist();
    // Registers the sub-engine factory and makes the sub-engines; a family
    // that is not built keeps its slot empty. 0, or the first failure.
    VHRESULT OnCreate();
    // Releases every sub-engine and what Init built.
    void OnDestory();

    // Parameters of a sub-engine's Init for a query type (p1..p5); false for
    // a type without a sub-engine. Public for the tests of the sizing rule.
    bool SubEngineParams(int type, int p[5]) const;

    // Made by GetInstance only; destroyed by the last Release.
    CZVDEQuery();
    ~CZVDEQuery();
    CZVDEQuery(const CZVDEQuery&) = delete;
    CZVDEQuery& operator=(const CZVDEQuery&) = delete;

private:

    // The rest run with m_engineLock held (shared or exclusive).
    IVZVDBaseInterface* GetZVDBase(int type) const;
    int CheckZVDEBase(int type);
    int InitZVDEBase(int type);
    CZVDEDataMap* MapEngine() const;
    // A slot read under the shared lock (for the callers that do not hold it).
    IVZVDBaseInterface* SlotRead(int slot) const;
    void DataReleaseLocked();
    // A failure leaves its position in failedAt and its fields in record,
    // for Init to report once the lock is given back.
    int InitLocked(const CVString* paths, const CVSize& viewSize, int screenType, const int* capacities,
                   CVBundle& record, int& failedAt);
    void ReportInitFailure(int pos, CVBundle& record);
    int RouteCommand(int type, EZVDBAction action, void* param, void** out);

    enum Slot {
        kSlotMap,
        kSlotDom,
        kSlotIdr,
        kSlotHem,
        kSlotMist,
        kSlotIts,
        kSlot9,  // 16777225
        kSlotOpt,
        kSlot8,  // 16777224
        kSlot4,  // 16777220
        kSlotBar,
        kSlot7,  // 16777223
        kSlotCount
    };
    enum Path { kCfgRoot, kStyleRes, kIdrRes, kVmpRoot, kTmpRoot, kTmpPast, kImportRoot, kPathCount };

    CZVDBBuffer* m_pBuffer = nullptr;
    CZVDEDataCfg* m_pDataCfg = nullptr;
    IVZVDBaseInterface* m_slots[kSlotCount] = {};
    CVString m_paths[kPathCount];
    CVSize m_viewSize;
    int m_nScreenType = 0;
    int m_nMapTmpMax = 0;
    int m_nItsTmpMax = 0;
    int m_nDomTmpMax = 0;
    int m_nSsgTmpMax = 0;  // kept, not used
    std::atomic<int> m_nRef{0};
    std::atomic<int> m_nNaviReq{0};
    CZVDEDataNavi* m_pNavi = nullptr;
    std::atomic<int> m_nLowMemoryMode{0};
    // Exclusive: Init, DataRelease, destruction. Shared: every query.
    mutable CZVMDSharedLock m_engineLock;

    static CZVDEQuery* m_DataEngine;  // s_instanceLock
    static std::mutex s_instanceLock;
};

}  // namespace _tavmo_framework
