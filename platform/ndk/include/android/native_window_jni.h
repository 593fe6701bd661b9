// Native window of a Java android.view.Surface.
//
// Threads: any thread, with that thread's own JNIEnv.
#pragma once

#include <jni.h>

#include "android/native_window.h"

#ifdef __cplusplus
extern "C" {
#endif

// Returns the surface's window with one reference added (release it with
// ANativeWindow_release), or null when the surface is null or invalid.
ANativeWindow* ANativeWindow_fromSurface(JNIEnv* env, jobject surface);

#ifdef __cplusplus
}
#endif
