// The natives of com.tavmo.host.OffscreenGl and com.tavmo.host.TestClock:
// the host's offscreen GL surface and the engine's test clock for a plain
// Java program (a device gives both itself).
//
// Threads: OffscreenGl's natives on the host's GL thread (create on any
// thread: it leaves the context current nowhere); TestClock's on any.
#include <jni.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/GlSurface.h"
#include "vi/vos/VTime.h"

namespace {

host::GlSurface* SurfaceOf(jlong handle) { return reinterpret_cast<host::GlSurface*>(static_cast<intptr_t>(handle)); }

// Sizes beyond this are refused before anything is allocated.
constexpr jint kMaxSide = 8192;

jlong JNICALL GlCreate(JNIEnv*, jclass, jint width, jint height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return 0;
    auto* surface = new host::GlSurface();
    std::string error;
    if (!surface->Create(width, height, &error)) {
        std::fprintf(stderr, "OffscreenGl: %s\n", error.c_str());
        delete surface;
        return 0;
    }
    surface->ReleaseCurrent();  // the GL thread makes it current
    return static_cast<jlong>(reinterpret_cast<intptr_t>(surface));
}

jboolean JNICALL GlMakeCurrent(JNIEnv*, jclass, jlong handle) {
    host::GlSurface* surface = SurfaceOf(handle);
    return surface && surface->MakeCurrent() ? JNI_TRUE : JNI_FALSE;
}

jboolean JNICALL GlWritePng(JNIEnv* env, jclass, jlong handle, jstring path) {
    host::GlSurface* surface = SurfaceOf(handle);
    if (!surface || !path) return JNI_FALSE;
    const char* chars = env->GetStringUTFChars(path, nullptr);
    if (!chars) return JNI_FALSE;
    const std::string p = chars;
    env->ReleaseStringUTFChars(path, chars);
    std::string error;
    if (surface->WriteFramePng(p, &error)) return JNI_TRUE;
    std::fprintf(stderr, "OffscreenGl: %s\n", error.c_str());
    return JNI_FALSE;
}

void JNICALL GlDestroy(JNIEnv*, jclass, jlong handle) {
    host::GlSurface* surface = SurfaceOf(handle);
    if (!surface) return;
    surface->Destroy();
    delete surface;
}

void JNICALL ClockFreeze(JNIEnv*, jclass) { _tavmo_vi::CVTestClock::Freeze(); }
void JNICALL ClockAdvance(JNIEnv*, jclass, jlong ms) { _tavmo_vi::CVTestClock::Advance(ms); }
void JNICALL ClockReset(JNIEnv*, jclass) { _tavmo_vi::CVTestClock::Reset(); }

bool Bind(JNIEnv* env, const char* path, const JNINativeMethod* methods, jint count) {
    jclass cls = env->FindClass(path);
    if (!cls) {
        env->ExceptionClear();
        return false;
    }
    const bool ok = env->RegisterNatives(cls, methods, count) == JNI_OK;
    if (!ok) env->ExceptionClear();
    env->DeleteLocalRef(cls);
    return ok;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK || !env) return -1;
    const JNINativeMethod gl[] = {
        {const_cast<char*>("nativeCreate"), const_cast<char*>("(II)J"), reinterpret_cast<void*>(&GlCreate)},
        {const_cast<char*>("nativeMakeCurrent"), const_cast<char*>("(J)Z"), reinterpret_cast<void*>(&GlMakeCurrent)},
        {const_cast<char*>("nativeWritePng"), const_cast<char*>("(JLjava/lang/String;)Z"),
         reinterpret_cast<void*>(&GlWritePng)},
        {const_cast<char*>("nativeDestroy"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(&GlDestroy)},
    };
    const JNINativeMethod clock[] = {
        {const_cast<char*>("freeze"), const_cast<char*>("()V"), reinterpret_cast<void*>(&ClockFreeze)},
        {const_cast<char*>("advance"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(&ClockAdvance)},
        {const_cast<char*>("reset"), const_cast<char*>("()V"), reinterpret_cast<void*>(&ClockReset)},
    };
    if (!Bind(env, "com/tavmo/host/OffscreenGl", gl, 4) || !Bind(env, "com/tavmo/host/TestClock", clock, 3))
        return -1;
    return JNI_VERSION_1_6;
}
