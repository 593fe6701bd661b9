// The load entry of the stand-in's own suites: records its calls instead of
// loading the engine, so that they test the stand-in alone.
//
// Threads: any thread.
#pragma once

#include <jni.h>

#include <atomic>

#include "support/vitest/jvm.h"

namespace hosttest {

inline std::atomic<int> g_loads{0};
inline std::atomic<JavaVM*> g_loadedVm{nullptr};

inline jint RecordingLoad(JavaVM* vm, void*) {
    g_loads.fetch_add(1);
    g_loadedVm.store(vm);
    return JNI_VERSION_1_6;
}

using JvmTest = vitest::JvmTestWith<&RecordingLoad>;
using JvmFrameTest = vitest::JvmFrameTestWith<&RecordingLoad>;

}  // namespace hosttest
