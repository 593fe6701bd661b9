#include "vi/vos/vsi/android/JVMContainer.h"

#include <android/log.h>

#include "vi/vos/VJniEnv.h"

std::atomic<JavaVM*> JVMContainer::global_JVM{nullptr};
jobject JVMContainer::_s_gAppClassLoader = nullptr;
jmethodID JVMContainer::_s_gFindClassMethod = nullptr;
jclass JVMContainer::_s_gClassVDevice = nullptr;

namespace {

void DescribeAndClear(JNIEnv* env) {
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
    }
}

jmethodID LookUp(JNIEnv* env, jclass cls, const char* name, const char* signature, bool isStatic) {
    if (!env) return nullptr;
    if (!cls || !name || !signature) {
        DescribeAndClear(env);
        return nullptr;
    }
    jmethodID id = isStatic ? env->GetStaticMethodID(cls, name, signature) : env->GetMethodID(cls, name, signature);
    DescribeAndClear(env);
    return id;
}

}  // namespace

void JVMContainer::InitVM(JavaVM* vm) {
    JavaVM* none = nullptr;
    global_JVM.compare_exchange_strong(none, vm);
}

JavaVM* JVMContainer::GetJVM() { return global_JVM.load(); }

int JVMContainer::GetEnvironment(JNIEnv** env) {
    JavaVM* vm = GetJVM();
    if (!vm || !env) return 0;
    return _tavmo_vi::VJniAttachCurrentThread(vm, env);
}

void JVMContainer::InitVMParams(JNIEnv* env, const char* className, jobject /*ignored*/) {
    if (!env || !className) return;
    jclass cls = env->FindClass(className);
    if (!cls) {
        __android_log_print(ANDROID_LOG_ERROR, "JVMContainer VMSG", "JVMContainer::InitVMParams  failed get %s ",
                            className);
        // The load entry point must not return with the lookup's error pending.
        env->ExceptionClear();
        return;
    }
    jclass classClass = env->GetObjectClass(cls);
    jclass loaderClass = env->FindClass("java/lang/ClassLoader");
    jmethodID getClassLoader =
        classClass ? env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;") : nullptr;
    jobject loader = getClassLoader ? env->CallObjectMethod(cls, getClassLoader) : nullptr;
    jmethodID findClass =
        loaderClass ? env->GetMethodID(loaderClass, "findClass", "(Ljava/lang/String;)Ljava/lang/Class;") : nullptr;
    env->ExceptionClear();
    if (loader) {
        _s_gAppClassLoader = env->NewGlobalRef(loader);
        env->DeleteLocalRef(loader);
    }
    _s_gFindClassMethod = findClass;
    _s_gClassVDevice = static_cast<jclass>(env->NewGlobalRef(cls));
    if (loaderClass) env->DeleteLocalRef(loaderClass);
    if (classClass) env->DeleteLocalRef(classClass);
    env->DeleteLocalRef(cls);
}

jclass JVMContainer::FindClass(JNIEnv* env, const char* name) {
    if (!env || !name || !_s_gAppClassLoader || !_s_gFindClassMethod) return nullptr;
    jstring jname = env->NewStringUTF(name);
    if (!jname) return nullptr;
    jobject cls = env->CallObjectMethod(_s_gAppClassLoader, _s_gFindClassMethod, jname);
    env->DeleteLocalRef(jname);
    if (env->ExceptionCheck()) {
        if (cls) env->DeleteLocalRef(cls);
        return nullptr;
    }
    return static_cast<jclass>(cls);
}

jmethodID GetMethodID(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    return LookUp(env, cls, name, signature, false);
}

jmethodID GetStaticMethodID(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    return LookUp(env, cls, name, signature, true);
}
