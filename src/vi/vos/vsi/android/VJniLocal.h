// (internal) JNI helpers of the device services, GPS, compass and audio peers.
#pragma once

#include <jni.h>

namespace _tavmo_vi {
namespace vjni {

// The calling thread's env (attaching it when needed), or null without VM.
JNIEnv* Env();

// Describes a pending Java exception to the log and clears it; true when one was pending.
bool ClearException(JNIEnv* env);

// An application class: the env's FindClass, else the application class
// loader's (native threads on a device see only system classes through the
// env). A local reference, or null with no exception pending.
jclass FindAppClass(JNIEnv* env, const char* name);

// A method or field id, or null with no exception pending.
jmethodID Method(JNIEnv* env, jclass cls, const char* name, const char* signature);
jmethodID StaticMethod(JNIEnv* env, jclass cls, const char* name, const char* signature);
jfieldID Field(JNIEnv* env, jclass cls, const char* name, const char* signature);

// A local frame for the scope: every local reference made inside it is
// released at its end. Ok() is false when the frame could not be pushed.
class LocalFrame {
public:
    LocalFrame(JNIEnv* env, int capacity);
    ~LocalFrame();
    bool Ok() const { return m_ok; }
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

private:
    JNIEnv* m_env;
    bool m_ok;
};

}  // namespace vjni
}  // namespace _tavmo_vi
