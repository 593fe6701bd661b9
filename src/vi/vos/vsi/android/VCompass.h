// Compass headings from the Java peer "com/tavmo/vi/VCompass": CVCompass
// starts and stops the peer and keeps the last heading, which the peer pushes
// through the native Java_com_tavmo_vi_VCompass_updateCompass.
//
// Threads: Init and UnInit from one thread; headings arrive on Java threads;
// GetCompassInfo from any thread.
#pragma once

#include <atomic>

#include "vi/vos/vsi/android/VSensorHandle.h"

namespace _tavmo_vi {
namespace vi_map {

struct tagCompassInfo {
    int state;      // 1 in every reading from the peer
    float heading;  // as the peer gives it
    int accuracy;   // 0: unreliable (the peer reports none)
};

class CVCompass {
public:
    // 1 when running (also when it already was); 0 on failure, leaving nothing behind.
    static int Init();
    // 1 when stopped (also when nothing ran); 0 on failure.
    static int UnInit();
    static int IsHaveCompassSensor() { return 1; }
    // 0 when not running (info untouched).
    static int GetCompassInfo(tagCompassInfo& info);
    // Ignored when not running.
    static void SetCompassInfo(const tagCompassInfo& info);

    static std::atomic<VSensorHandle*> m_hHandle;
    static tagCompassInfo m_CompassInfo;  // guarded by a lock of the compass
    static std::atomic<int> m_bHaveCompass;
};

}  // namespace vi_map
}  // namespace _tavmo_vi

extern "C" JNIEXPORT void JNICALL Java_com_tavmo_vi_VCompass_updateCompass(JNIEnv* env, jclass caller, jfloat heading);
