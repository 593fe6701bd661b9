#include "vi/vos/vsi/android/NDKUtil.h"

#include <android/asset_manager_jni.h>

#include <mutex>

#include "vi/vos/vsi/android/JVMContainer.h"

#if !defined(__ANDROID__)
#include "ndkshim/funopen.h"
#endif

namespace _tavmo_vi {

jclass NDKUtil::s_activityThreadClass = nullptr;
jmethodID NDKUtil::s_currentActivityThread = nullptr;
jmethodID NDKUtil::s_getApplication = nullptr;
jclass NDKUtil::s_applicationClass = nullptr;
jmethodID NDKUtil::s_getAssets = nullptr;

namespace {

jclass GlobalClass(JNIEnv* env, const char* name) {
    jclass local = env->FindClass(name);
    if (!local) {
        env->ExceptionClear();
        return nullptr;
    }
    jclass global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

jmethodID Method(JNIEnv* env, jclass cls, const char* name, const char* signature, bool isStatic) {
    if (!cls) return nullptr;
    jmethodID id = isStatic ? env->GetStaticMethodID(cls, name, signature) : env->GetMethodID(cls, name, signature);
    if (!id) env->ExceptionClear();
    return id;
}

std::once_flag g_assetOnce;
AAssetManager* g_assetManager = nullptr;

AAssetManager* LookUpAssetManager(JNIEnv* env) {
    jobject context = NDKUtil::GetGlobalContext(env);
    AAssetManager* mgr = NDKUtil::GetAssetManager(env, context);
    if (context) env->DeleteLocalRef(context);
    return mgr;
}

void InitAssetManager() {
    JavaVM* vm = JVMContainer::GetJVM();
    if (!vm) return;
    JNIEnv* env = nullptr;
    jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4);
    if (rc == JNI_EDETACHED) {
        if (!env && vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return;
        g_assetManager = LookUpAssetManager(env);
        vm->DetachCurrentThread();
    } else if (rc == JNI_OK && env) {
        g_assetManager = LookUpAssetManager(env);
    }
}

int AssetRead(void* cookie, char* buf, int size) {
    return AAsset_read(static_cast<AAsset*>(cookie), buf, static_cast<size_t>(size));
}

off_t AssetSeek(void* cookie, off_t offset, int whence) {
    return AAsset_seek(static_cast<AAsset*>(cookie), offset, whence);
}

int AssetClose(void* cookie) {
    AAsset_close(static_cast<AAsset*>(cookie));
    return 0;
}

}  // namespace

void NDKUtil::InitNDKUtil(JNIEnv* env) {
    if (!env) return;
    s_activityThreadClass = GlobalClass(env, "android/app/ActivityThread");
    s_currentActivityThread =
        Method(env, s_activityThreadClass, "currentActivityThread", "()Landroid/app/ActivityThread;", true);
    s_getApplication = Method(env, s_activityThreadClass, "getApplication", "()Landroid/app/Application;", false);
    s_applicationClass = GlobalClass(env, "android/app/Application");
    s_getAssets = Method(env, s_applicationClass, "getAssets", "()Landroid/content/res/AssetManager;", false);
}

jobject NDKUtil::GetGlobalContext(JNIEnv* env) {
    if (!env || !s_activityThreadClass || !s_currentActivityThread || !s_getApplication) return nullptr;
    jobject thread = env->CallStaticObjectMethod(s_activityThreadClass, s_currentActivityThread);
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (!thread) return nullptr;
    jobject app = env->CallObjectMethod(thread, s_getApplication);
    env->DeleteLocalRef(thread);
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        if (app) env->DeleteLocalRef(app);
        return nullptr;
    }
    return app;
}

AAssetManager* NDKUtil::GetAssetManager(JNIEnv* env, jobject context) {
    if (!env || !context || !s_applicationClass || !s_getAssets) return nullptr;
    jobject assets = env->CallObjectMethod(context, s_getAssets);
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (!assets) return nullptr;
    AAssetManager* mgr = AAssetManager_fromJava(env, assets);
    env->DeleteLocalRef(assets);
    return mgr;
}

FILE* android_fopen(const char* path, const char* mode) {
    if (!path || !mode || !*path || !*mode || mode[0] == 'w') return nullptr;
    std::call_once(g_assetOnce, InitAssetManager);
    if (!g_assetManager) return nullptr;
    AAsset* asset = AAssetManager_open(g_assetManager, path, AASSET_MODE_UNKNOWN);
    if (!asset) return nullptr;
    // No write function: the stream is read-only, so a write fails at once.
    FILE* f = funopen(asset, AssetRead, nullptr, AssetSeek, AssetClose);
    if (!f) AAsset_close(asset);
    return f;
}

}  // namespace _tavmo_vi
