#include "app/map/basemap/layer/DataControl.h"

#include <thread>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"

CMapControlLink::Pin CMapControlLink::Get() const {
    m_pins.fetch_add(1, std::memory_order_seq_cst);
    IVMapbaseInterface* map = m_map.load(std::memory_order_seq_cst);
    if (!map) {
        m_pins.fetch_sub(1, std::memory_order_release);
        return Pin(nullptr, nullptr);
    }
    return Pin(this, map);
}

void CMapControlLink::Set(IVMapbaseInterface* map) {
    m_map.store(map, std::memory_order_seq_cst);
    while (m_pins.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

void CBaseLayerData::BegineSwitch(void*, CMapStatus&) {}

void CBaseLayerData::EndSwitch() {
    if (m_pOwnerLayer) m_pOwnerLayer->TrimImageRes();
}

CDataControl::CDataControl() { m_lock.Create(nullptr, 1); }

CDataControl::~CDataControl() {
    m_pShown = m_pReady = m_pBuilding = nullptr;
    m_nSwapStatus.store(0);
}

void CDataControl::InitDataControl(void* shown, void* ready, void* building) {
    CVMutexLock lock(m_lock);
    m_pShown = static_cast<CBaseLayerData*>(shown);
    m_pReady = static_cast<CBaseLayerData*>(ready);
    m_pBuilding = static_cast<CBaseLayerData*>(building);
}

void* CDataControl::GetBufferData(EDATACONTROLTYPE type) {
    switch (type) {
        case DATA_SHOWN: return m_pShown;
        case DATA_READY: {
            CVMutexLock lock(m_lock);
            return m_pReady;
        }
        case DATA_BUILDING: {
            CVMutexLock lock(m_lock);
            return m_pBuilding;
        }
        default: return nullptr;
    }
}

void CDataControl::SwapBuffers() {
    {
        CVMutexLock lock(m_lock);
        if (m_pBuilding && lock.IsLocked()) std::swap(m_pReady, m_pBuilding);
        m_nSwapStatus.store(1, std::memory_order_release);
    }
    if (CMapControlLink::Pin map = m_mapControl.Get()) map->Update(39, 1000, 0);
}

void CDataControl::SwitchData(CMapStatus& status, int wait) {
    if (m_nSwapStatus.load(std::memory_order_acquire) == 0) return;
    CVMutexLock lock(m_lock, wait ? V_INFINITE : 0);
    if (!lock.IsLocked()) {
        if (CMapControlLink::Pin map = m_mapControl.Get()) map->Update(39, 102, 0);
        return;
    }
    // A cancel between the check and the lock leaves the view alone.
    if (m_nSwapStatus.load(std::memory_order_acquire) == 0 || !m_pReady) return;
    m_pReady->BegineSwitch(m_pShown, status);
    std::swap(m_pShown, m_pReady);
    m_pShown->m_nSwitchState = CBaseLayerData::SWITCH_SHOWN;
    if (m_pReady) {
        m_pReady->m_nSwitchState = CBaseLayerData::SWITCH_OUT;
        m_pReady->EndSwitch();
    }
    m_nSwapStatus.store(0, std::memory_order_release);
}

void* CDataControl::GetShowData(CMapStatus& status, int& wait) {
    SwitchData(status, wait);
    wait = GetSwapStatus();
    return m_pShown;
}
