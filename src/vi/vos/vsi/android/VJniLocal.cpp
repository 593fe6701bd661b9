#include "vi/vos/vsi/android/VJniLocal.h"

#include "vi/vos/vsi/android/JVMContainer.h"

namespace _tavmo_vi {
namespace vjni {

JNIEnv* Env() {
    JNIEnv* env = nullptr;
    if (JVMContainer::GetEnvironment(&env) != 0) return nullptr;
    return env;
}

bool ClearException(JNIEnv* env) {
    if (!env || !env->ExceptionCheck()) return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

jclass FindAppClass(JNIEnv* env, const char* name) {
    if (!env || !name) return nullptr;
    jclass cls = env->FindClass(name);
    if (cls) return cls;
    env->ExceptionClear();
    cls = JVMContainer::FindClass(env, name);
    if (!cls) ClearException(env);
    return cls;
}

jmethodID Method(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    return GetMethodID(env, cls, name, signature);
}

jmethodID StaticMethod(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    return GetStaticMethodID(env, cls, name, signature);
}

jfieldID Field(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    if (!env || !cls) return nullptr;
    jfieldID id = env->GetFieldID(cls, name, signature);
    ClearException(env);
    return id;
}

LocalFrame::LocalFrame(JNIEnv* env, int capacity) : m_env(env), m_ok(false) {
    if (!env) return;
    m_ok = env->PushLocalFrame(capacity) == 0;
    if (!m_ok) ClearException(env);
}

LocalFrame::~LocalFrame() {
    if (m_ok) m_env->PopLocalFrame(nullptr);
}

}  // namespace vjni
}  // namespace _tavmo_vi
