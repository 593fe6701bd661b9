// Process-wide start-up and shut-down of the platform layer: a counted global
// initialisation (base-library services and the two thread-event managers)
// and separate switches for the map message bus and the navigation relay.
//
// Threads: any thread.
#pragma once

#include <cstdint>

#include "vi/vos/VLock.h"

namespace _tavmo_vi {

// Start and stop of the navigation relay, which lives with the Android
// adapters; they install it at library load (vsi/android/VAndroidLoad.h).
struct VNaviRelayService {
    bool (*init)();
    void (*uninit)();
};

// Installs the relay (null: none, and GlobalInitNaviMsg fails). The service
// must outlive its use (a static object).
void VSetNaviRelayService(const VNaviRelayService* service);

// Environment handed to GlobalInit; no field is read.
struct _VosEnv_t {
    uint32_t reserved0;
    uint32_t reserved1;
};

class CVVos {
public:
    // Counts one user; the first initialises the platform. A failed
    // initialisation leaves the count as it was, so the next call tries again.
    static bool GlobalInit(const _VosEnv_t& env);
    // Drops one user; the last shuts the platform down. Without users it
    // does nothing.
    static void GlobalUnInit();

    static bool GlobalInitMapMsg();
    static void GlobalUnInitMapMsg();
    static bool GlobalInitNaviMsg();
    static void GlobalUnInitNaviMsg();

    // Number of GlobalInit calls not matched by GlobalUnInit.
    static unsigned int RefCount();
    // Test hook: while set, the code-page step of the initialisation fails.
    static void SetFailCodePageInitForTest(bool fail);

    static unsigned int m_ulRefCnt;  // guarded by m_cRefMutex
    static CVMutex m_cRefMutex;
};

}  // namespace _tavmo_vi

using _tavmo_vi::_VosEnv_t;
using _tavmo_vi::CVVos;
using _tavmo_vi::VNaviRelayService;
using _tavmo_vi::VSetNaviRelayService;
