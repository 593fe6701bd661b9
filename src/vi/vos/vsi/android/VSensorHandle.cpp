#include "vi/vos/vsi/android/VSensorHandle.h"

#include <cstring>

#include "vi/vos/vsi/android/VJniLocal.h"

namespace _tavmo_vi {
namespace vi_map {

const char* VSensorHandleFill(JNIEnv* env, VSensorHandle* handle, const char* className, const char* lifeSignature) {
    if (!env || !handle) return "Error:cannot get Env";
    jclass local = vjni::FindAppClass(env, className);
    if (!local) return "Error:cannot create cls";
    handle->cls = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    if (!handle->cls) return "Error:cannot create cls";
    handle->constructMethod = vjni::Method(env, handle->cls, "<init>", "()V");
    if (!handle->constructMethod) return "Error:cannot create constructMethod";
    jobject obj = env->NewObject(handle->cls, handle->constructMethod);
    if (vjni::ClearException(env) || !obj) {
        if (obj) env->DeleteLocalRef(obj);
        return "Error:cannot create obj";
    }
    handle->obj = env->NewGlobalRef(obj);
    env->DeleteLocalRef(obj);
    if (!handle->obj) return "Error:cannot create obj";
    handle->initMethod = vjni::Method(env, handle->cls, "init", lifeSignature);
    if (!handle->initMethod) return "Error:cannot create initMethod";
    handle->unInitMethod = vjni::Method(env, handle->cls, "unInit", lifeSignature);
    if (!handle->unInitMethod) return "Error:cannot create uninitMethod";
    handle->jniDataField = vjni::Field(env, handle->cls, "mJniData", "J");
    if (!handle->jniDataField) return "Error:cannot create jniDataField";
    return nullptr;
}

void VSensorHandleRelease(JNIEnv* env, VSensorHandle* handle) {
    if (!handle) return;
    if (env) {
        if (handle->obj) env->DeleteGlobalRef(handle->obj);
        if (handle->cls) env->DeleteGlobalRef(handle->cls);
    }
    memset(handle, 0, sizeof(*handle));
}

}  // namespace vi_map
}  // namespace _tavmo_vi
