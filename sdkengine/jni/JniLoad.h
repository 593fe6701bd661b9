// The library's load entries.
//
// Threads: the loading thread.
#pragma once

#include <jni.h>

namespace tavmo_map {
namespace jni {

// The platform load, then the natives of the facade classes present (a
// missing class is logged); JNI 1.6, or -1 when the platform load fails.
jint OnLoad(JavaVM* vm);
// Only obtains the environment; nothing is released.
void OnUnload(JavaVM* vm);

}  // namespace jni
}  // namespace tavmo_map

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved);
extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void* reserved);
