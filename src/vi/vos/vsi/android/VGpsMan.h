// GPS fixes from the Java peer "com/tavmo/vi/VGps": CVGpsMan starts and stops
// the peer, keeps the last fix, tells attached observers when a fix changes
// and can be paused. The peer pushes fixes through the native
// Java_com_tavmo_vi_VGps_updateGps.
//
// Failures are recorded with CVException::SetLastError (module
// "vi/vos/vsi/CVDeviceAPI") and answered with 0.
//
// Threads: Initialize, UnInitialize, Pause from one thread (the location
// engine's); fixes arrive on Java threads; GetLastLocation, attach and detach
// from any thread. m_pMutex guards the stored fix, m_obMutex the observer
// list; never held together. Observers are called with m_obMutex held, with a
// copy of the fix, and must not attach or detach from Update.
#pragma once

#include <atomic>

#include "vi/vos/VLock.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/android/VSensorHandle.h"

namespace _tavmo_vi {
namespace vi_map {

// One fix, copied by value. Angles in degrees (WGS-84).
struct CVGpsDetailInfo {
    int nState;  // 1 in every fix from the peer
    float fLongitude;
    float fLatitude;
    float fDirection;  // updateGps' second float
    float fSpeed;      // updateGps' first float
    float fAltitude;   // not carried by the peer: 0
    float fAccuracy;   // updateGps' third float
    short sReserved;   // 0
    short sValue;      // updateGps' int, cut to 16 bits
    tagVTime time;     // 0 in fixes from the peer
    int nExtra;        // 0 in fixes from the peer
};

class CVGpsObserver {
public:
    virtual ~CVGpsObserver() = default;
    // fix: valid during the call only.
    virtual void Update(const CVGpsDetailInfo* fix) = 0;
};

class CVGpsMan {
public:
    // 1 when running (also when it already was); 0 on failure, which leaves
    // nothing behind, so a later call tries again.
    static int Initialize();
    // The peer's unInit() result (1 true, 0 false); 0 on failure.
    static int UnInitialize();
    // 0 when not initialised, for null or an observer already attached.
    static int AttachGpsObserver(CVGpsObserver* observer);
    // 0 when not initialised or not attached.
    static int DetachGpsObserver(CVGpsObserver* observer);
    static void NotifyObserver();
    // Stores the fix while running and not paused; observers hear of a change.
    static void SetDetailInfo(const CVGpsDetailInfo& fix);
    static CVGpsDetailInfo GetLastLocation();
    // Non-zero drops fixes. Returns the previous value.
    static int Pause(int pause);
    static int GetGPSState();

    static std::atomic<VSensorHandle*> m_hHandle;  // null when stopped
    static CVArray<CVGpsObserver*>* m_pObservers;  // guarded by m_obMutex
    static CVMutex m_obMutex;
    static CVMutex m_pMutex;
    static CVGpsDetailInfo m_GpsLastDetailInfo;  // guarded by m_pMutex
    static std::atomic<int> m_IsPause;
    static std::atomic<int> m_eGpsPortState;

private:
    static void NotifyWith(const CVGpsDetailInfo& fix);
};

// A degree value as a float; beyond the float range it becomes an infinity.
float VGpsToFloat(double v);

}  // namespace vi_map
}  // namespace _tavmo_vi

extern "C" JNIEXPORT void JNICALL Java_com_tavmo_vi_VGps_updateGps(JNIEnv* env, jclass caller, jdouble longitude,
                                                                   jdouble latitude, jfloat a, jfloat b, jfloat c,
                                                                   jint d);
