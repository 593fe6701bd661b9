// The one helper that hands a thread its JNIEnv: threads attached here are
// detached when they end. The engine's JVM container and the host stand-in
// both reach the VM through it.
//
// Threads: any thread.
#pragma once

#include <jni.h>

namespace _tavmo_vi {

// The calling thread's JNIEnv (JNI 1.6) into *env, attaching the thread when
// it is not attached. Returns the attach result (0 on success, or when it was
// attached already); without vm or env returns -1 and leaves *env.
int VJniAttachCurrentThread(JavaVM* vm, JNIEnv** env);

}  // namespace _tavmo_vi
