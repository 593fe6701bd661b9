#include "vi/vos/VVos.h"

#include <atomic>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VThreadEventMan.h"

namespace _tavmo_vi {

unsigned int CVVos::m_ulRefCnt = 0;
CVMutex CVVos::m_cRefMutex;

namespace {

std::atomic<bool> g_failCodePageInit{false};
std::atomic<const VNaviRelayService*> g_naviRelay{nullptr};

const unsigned short kLockName[] = {'v', 'o', 's', '_', 'l', 'o', 'c', 'k', 0};

void CreateLock() { CVVos::m_cRefMutex.Create(kLockName, 1); }

}  // namespace

bool CVVos::GlobalInit(const _VosEnv_t& /*env*/) {
    CreateLock();  // a no-op once created
    CVMutexLock lock(m_cRefMutex);
    if (++m_ulRefCnt != 1) return true;

    // First user: the others wait on the lock until the platform is ready.
    CVException::Init();
    if (g_failCodePageInit.load() || !CVCMMap::GlobalInit()) {
        CVLog::Log(kLogError, "CVVos::GlobalInit: code-page maps failed");
        CVException::Cleanup();
        --m_ulRefCnt;
        return false;
    }
    CVFile::InitFileSystem();
    if (!vi_map::CVThreadEventMan::GetIntance() || !vi_navi::CVThreadEventMan::GetIntance()) {
        CVLog::Log(kLogError, "CVVos::GlobalInit: thread-event managers failed");
        vi_map::CVThreadEventMan::Release();
        vi_navi::CVThreadEventMan::Release();
        CVCMMap::GlobalUnInit();
        CVFile::UnInitFileSystem();
        CVException::Cleanup();
        --m_ulRefCnt;
        return false;
    }
    return true;
}

void CVVos::GlobalUnInit() {
    CreateLock();
    CVMutexLock lock(m_cRefMutex);
    if (m_ulRefCnt == 0) return;
    if (--m_ulRefCnt != 0) return;
    vi_map::CVThreadEventMan::Release();
    vi_navi::CVThreadEventMan::Release();
    CVCMMap::GlobalUnInit();
    CVFile::UnInitFileSystem();
    CVException::Cleanup();
}

bool CVVos::GlobalInitMapMsg() { return vi_map::CVMsg::GlobalInit(); }

void CVVos::GlobalUnInitMapMsg() { vi_map::CVMsg::GlobalUnInit(); }

void VSetNaviRelayService(const VNaviRelayService* service) { g_naviRelay.store(service, std::memory_order_release); }

bool CVVos::GlobalInitNaviMsg() {
    const VNaviRelayService* relay = g_naviRelay.load(std::memory_order_acquire);
    return relay && relay->init && relay->init();
}

void CVVos::GlobalUnInitNaviMsg() {
    const VNaviRelayService* relay = g_naviRelay.load(std::memory_order_acquire);
    if (relay && relay->uninit) relay->uninit();
}

unsigned int CVVos::RefCount() {
    CreateLock();
    CVMutexLock lock(m_cRefMutex);
    return m_ulRefCnt;
}

void CVVos::SetFailCodePageInitForTest(bool fail) { g_failCodePageInit.store(fail); }

}  // namespace _tavmo_vi
