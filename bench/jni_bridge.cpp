// The JNI bridge's two hot paths beside hand-written JNI:
// - 100,000 bus-observer forwards (JMessageBridge::Update) to the Java
//   no-op NAEngine.onMessage (no listener set), beside bare
//   CallStaticVoidMethod calls of the same method;
// - a 20-key Bundle with a 262,144-byte array into a CVBundle
//   (BundleFromJava), beside a reader that knows its keys and types. Both
//   copy the pixels once.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <string>

#include "host/Jvm.h"
#include "jni/JBundle.h"
#include "jni/JniLoad.h"
#include "jni/NAEngine.h"
#include "vi/vos/VMem.h"

namespace {

constexpr int kForwards = 100000;
constexpr int kPixels = 262144;
constexpr const char* kEngine = "com/tavmo/nplatform/comjni/engine/NAEngine";

jint Load(JavaVM* vm, void* reserved) { return JNI_OnLoad(vm, reserved); }

JNIEnv* Env() {
    static JavaVM* vm = host::StartJvm(&Load);
    return vm ? host::CurrentEnv() : nullptr;
}

void BM_JniForwards_Ours(benchmark::State& state) {
    JNIEnv* env = Env();
    if (!env) return state.SkipWithError("no VM");
    tavmo_map::jni::JMessageBridge& bridge = tavmo_map::jni::JMessageBridge::Instance();
    for (auto _ : state) {
        for (int i = 0; i < kForwards; ++i) bridge.Update(nullptr, 39, static_cast<unsigned>(i), 1);
    }
    state.SetItemsProcessed(state.iterations() * kForwards);
}
BENCHMARK(BM_JniForwards_Ours)->Unit(benchmark::kMillisecond);

void BM_JniForwards_Peer(benchmark::State& state) {
    JNIEnv* env = Env();
    if (!env) return state.SkipWithError("no VM");
    jclass cls = env->FindClass(kEngine);
    jmethodID id = cls ? env->GetStaticMethodID(cls, "onMessage", "(IIIJ)V") : nullptr;
    if (!id) return state.SkipWithError("no NAEngine");
    for (auto _ : state) {
        for (int i = 0; i < kForwards; ++i) env->CallStaticVoidMethod(cls, id, 39, i, 1, jlong(0));
    }
    env->DeleteLocalRef(cls);
    state.SetItemsProcessed(state.iterations() * kForwards);
}
BENCHMARK(BM_JniForwards_Peer)->Unit(benchmark::kMillisecond);

// 19 ints "k0".."k18" and the byte array "pixels".
jobject MakeBundle(JNIEnv* env) {
    jclass cls = env->FindClass("android/os/Bundle");
    jobject b = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
    jmethodID putInt = env->GetMethodID(cls, "putInt", "(Ljava/lang/String;I)V");
    jmethodID putBytes = env->GetMethodID(cls, "putByteArray", "(Ljava/lang/String;[B)V");
    for (int i = 0; i < 19; ++i) {
        jstring key = env->NewStringUTF(("k" + std::to_string(i)).c_str());
        env->CallVoidMethod(b, putInt, key, i);
        env->DeleteLocalRef(key);
    }
    jbyteArray pixels = env->NewByteArray(kPixels);
    jstring key = env->NewStringUTF("pixels");
    env->CallVoidMethod(b, putBytes, key, pixels);
    env->DeleteLocalRef(key);
    env->DeleteLocalRef(pixels);
    env->DeleteLocalRef(cls);
    return b;
}

void BM_JniBundleRead_Ours(benchmark::State& state) {
    JNIEnv* env = Env();
    if (!env) return state.SkipWithError("no VM");
    jobject bundle = MakeBundle(env);
    for (auto _ : state) {
        CVBundle out;
        tavmo_map::jni::BlockList blocks;
        if (!tavmo_map::jni::BundleFromJava(env, bundle, out, blocks)) return state.SkipWithError("refused");
        benchmark::DoNotOptimize(out.GetHandle(CVString("pixels")));
        tavmo_map::jni::FreeBlocks(blocks);
    }
    env->DeleteLocalRef(bundle);
}
BENCHMARK(BM_JniBundleRead_Ours)->Unit(benchmark::kMicrosecond);

void BM_JniBundleRead_Peer(benchmark::State& state) {
    JNIEnv* env = Env();
    if (!env) return state.SkipWithError("no VM");
    jobject bundle = MakeBundle(env);
    jclass cls = env->GetObjectClass(bundle);
    jmethodID getInt = env->GetMethodID(cls, "getInt", "(Ljava/lang/String;)I");
    jmethodID getBytes = env->GetMethodID(cls, "getByteArray", "(Ljava/lang/String;)[B");
    for (auto _ : state) {
        CVBundle out;
        for (int i = 0; i < 19; ++i) {
            const std::string name = "k" + std::to_string(i);
            jstring key = env->NewStringUTF(name.c_str());
            out.SetInt(CVString(name.c_str()), env->CallIntMethod(bundle, getInt, key));
            env->DeleteLocalRef(key);
        }
        jstring key = env->NewStringUTF("pixels");
        auto pixels = static_cast<jbyteArray>(env->CallObjectMethod(bundle, getBytes, key));
        const jsize n = env->GetArrayLength(pixels);
        void* block = _tavmo_vi::CVMem::Allocate(static_cast<size_t>(n), __FILE__, __LINE__);
        env->GetByteArrayRegion(pixels, 0, n, static_cast<jbyte*>(block));
        out.SetHandle(CVString("pixels"), block);
        out.SetInt(CVString("pixels_len"), n);
        benchmark::DoNotOptimize(out.GetHandle(CVString("pixels")));
        _tavmo_vi::CVMem::Deallocate(block);
        env->DeleteLocalRef(pixels);
        env->DeleteLocalRef(key);
    }
    env->DeleteLocalRef(cls);
    env->DeleteLocalRef(bundle);
}
BENCHMARK(BM_JniBundleRead_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
