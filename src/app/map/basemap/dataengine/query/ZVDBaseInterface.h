// IVZVDBaseInterface: what the map data engine's facade asks of each of its
// sub-engines (base map, satellite images, heat map, traffic, info bar). The
// slots keep their order; every slot has a body that answers 0 (or does
// nothing), so a sub-engine overrides only what it serves.
//
// Fields shared by every sub-engine: a reference count, the initialised
// flag (IsInitOK), the initialisation lock the facade holds while it
// initialises the sub-engine, and the low-memory mode.
//
// Threads: the facade's; each sub-engine states what may overlap.
#pragma once

#include <atomic>

#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBID.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"
#include "vi/vos/VZVDBBuffer.h"

class IVZVDBaseInterface : public IVInterface {
public:
    using ID = _tavmo_framework::CZVDBID;
    using IDArray = _tavmo_vi::CVArray<ID>;

    VHRESULT QueryInterface(const CVString&, void**) override { return _tavmo_vi::V_E_NOTIMPL; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }
    virtual int Init(const CVString& /*cfgRoot*/, const CVString& /*vmpRoot*/, const CVString& /*tmpRoot*/,
                     const CVString& /*tmpPastRoot*/, _tavmo_framework::CZVDEDataCfg*, CZVDBBuffer*, int /*p1*/,
                     int /*p2*/, int /*p3*/, int /*p4*/, int /*p5*/) {
        return 0;
    }
    virtual int GetIDSet(unsigned short, tagQuadrangle*, IDArray&, int /*request*/, CVBundle*) { return 0; }
    virtual int GetIDSet(unsigned short, tagQuadrangle*, CVString, IDArray&, int) { return 0; }
    virtual int IsExisted(IDArray&) { return 0; }
    virtual int GetIDThumb(unsigned short, tagQuadrangle*, IDArray&, int) { return 0; }
    virtual int GetIDTab(unsigned short, tagQuadrangle*, IDArray& /*in*/, IDArray& /*out*/, CVBundle*) { return 0; }
    virtual int GetBacks(ID*, int, _tavmo_framework::CZVDBEntiySet*&) { return 0; }
    virtual int GetLable(ID*, int, _tavmo_framework::CZVDBEntiySet*&) { return 0; }
    virtual int OnCommand(EZVDBAction, void*, void**) { return 0; }
    virtual void DataRelease() {}
    virtual void ReleaseCacheData() {}
    virtual int OpenCache() { return 0; }
    virtual int CloseCache() { return 0; }
    virtual int ResumeCache() { return 0; }
    virtual int IsInitOK() { return m_bInitOK; }
    virtual void SetNaviReq(int) {}
    virtual void SetSceneType(int) {}
    virtual void RecycleMemory(int) {}
    virtual void SetLowMemoryMode(int v) { m_nLowMemoryMode = v; }

    std::atomic<int> m_nRef{0};
    std::atomic<int> m_bInitOK{0};
    CVMutex m_initLock;  // held by the facade while it initialises the sub-engine
    int m_nLowMemoryMode = 0;

protected:
    IVZVDBaseInterface() { m_initLock.Create(nullptr); }
    // Sub-engines are destroyed through their own type (Release), never
    // through this interface.
    ~IVZVDBaseInterface() = default;
};
