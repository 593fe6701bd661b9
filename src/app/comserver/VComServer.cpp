#include "app/comserver/VComServer.h"

#include <mutex>
#include <new>

CVMapStringToPtr* CVComServer::m_pCLSID2FFMap = nullptr;
// Built before every other global of the library, so torn down last of all.
CVMutex CVComServer::m_mutex __attribute__((init_priority(101)));

namespace {
std::once_flag g_lockOnce;
std::atomic<CVMapStringToPtr*> g_map{nullptr};

void CreateLock(CVMutex& m) {
    std::call_once(g_lockOnce, [&m] { m.Create(nullptr, 1); });
}
}  // namespace

VHRESULT CVComServer::InitComServer() {
    if (g_map.load(std::memory_order_acquire)) return V_S_OK;
    CreateLock(m_mutex);
    CVMutexLock lock(m_mutex);
    if (!m_pCLSID2FFMap) {
        m_pCLSID2FFMap = new (std::nothrow) CVMapStringToPtr(10);
    } else {
        m_pCLSID2FFMap->RemoveAll();
    }
    g_map.store(m_pCLSID2FFMap, std::memory_order_release);
    return V_S_OK;
}

VHRESULT CVComServer::UnitComServer() {
    CreateLock(m_mutex);
    CVMutexLock lock(m_mutex);
    delete m_pCLSID2FFMap;
    m_pCLSID2FFMap = nullptr;
    g_map.store(nullptr, std::memory_order_release);
    return V_S_OK;
}

VHRESULT CVComServer::ComRegist(const CVString& clsid, VComFactoryFn factory) {
    CreateLock(m_mutex);
    CVMutexLock lock(m_mutex);
    if (!m_pCLSID2FFMap || m_pCLSID2FFMap->HasKey(clsid)) return V_E_FAIL;
    if (!m_pCLSID2FFMap->SetAt(clsid, reinterpret_cast<void*>(factory))) return V_E_FAIL;
    return V_S_OK;
}

VHRESULT CVComServer::ComCreateInstance(const CVString& clsid, const CVString& iid, void** out) {
    CreateLock(m_mutex);
    CVMutexLock lock(m_mutex);
    void* fn = nullptr;
    if (!m_pCLSID2FFMap || !m_pCLSID2FFMap->Lookup(clsid, fn) || !fn) return V_E_FAIL;
    return reinterpret_cast<VComFactoryFn>(fn)(iid, out);
}

namespace {
VHRESULT NotImplemented(const CVString& iid, void** out, const char* own) {
    if (!out) return V_E_NOTIMPL;
    (void)iid.Compare(CVString(own));
    return V_E_NOTIMPL;
}
}  // namespace

VHRESULT IVDiagnoseFactory::CreateInstance(const CVString& iid, void** out) {
    return NotImplemented(iid, out, "tavmo_map_diagnose_interface");
}
VHRESULT IVDiagnoseMonitorFactory::CreateInstance(const CVString& iid, void** out) {
    return NotImplemented(iid, out, "tavmo_map_diagnosemonitor_interface");
}
VHRESULT IVMsgCenterFactory::CreateInstance(const CVString& iid, void** out) {
    return NotImplemented(iid, out, "tavmo_map_msgcenter_control");
}
VHRESULT IVUserInfoSecuryFactory::CreateInstance(const CVString& iid, void** out) {
    return NotImplemented(iid, out, "tavmo_map_userinfosecure_interface");
}
VHRESULT IVIntegralFactory::CreateInstance(const CVString& iid, void** out) {
    return NotImplemented(iid, out, "tavmo_map_integral_interface");
}
VHRESULT IVSyncDataFactory::CreateInstance(const CVString& iid, void** out) {
    return NotImplemented(iid, out, "tavmo_map_syncdata_control");
}
