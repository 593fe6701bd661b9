// The native end's handle of a Java sensor peer (GPS, compass): the peer's
// class and object (global references) and the ids the native side uses.
//
// Threads: one thread at a time per handle (the peers' start and stop).
#pragma once

#include <jni.h>

namespace _tavmo_vi {
namespace vi_map {

struct VSensorHandle {
    jclass cls;
    jobject obj;
    jmethodID initMethod;
    jmethodID unInitMethod;
    jmethodID constructMethod;
    jfieldID jniDataField;  // the peer's long "mJniData"
};

// Fills a zeroed handle: finds className, builds the peer with its no-argument
// constructor and looks up "init" and "unInit" (both of signature lifeSignature)
// and "mJniData". Null on success, else the failure's message; what was made
// stays in the handle for VSensorHandleRelease.
const char* VSensorHandleFill(JNIEnv* env, VSensorHandle* handle, const char* className, const char* lifeSignature);

// Deletes the handle's global references and zeroes it.
void VSensorHandleRelease(JNIEnv* env, VSensorHandle* handle);

}  // namespace vi_map
}  // namespace _tavmo_vi
