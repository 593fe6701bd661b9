// In-process Java VM of tests and tools.
#include "host/Jvm.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <mutex>

#include "vi/vos/VJniEnv.h"

#ifndef VI_HOSTSTUB_JAR
#define VI_HOSTSTUB_JAR "hoststub.jar"
#endif
#ifndef VI_TAVMOMAP_JAR
#define VI_TAVMOMAP_JAR "tavmomap.jar"
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VI_HOST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VI_HOST_ASAN 1
#endif
#endif

#if defined(VI_HOST_ASAN)
// The VM keeps its own allocations until exit, and its font code a few of
// fontconfig's and, once it shapes text with a real font, of harfbuzz's
// (faces and shape plans; their stacks end in harfbuzz, which has no frame
// pointers): programs that start it need these suppressions also when
// LSAN_OPTIONS names no file.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:/usr/lib/jvm/\nleak:libfontconfig.so\nleak:libharfbuzz.so\n";
}
#endif

namespace host {

namespace {

std::once_flag g_once;
JavaVM* g_vm = nullptr;
std::string g_error;
LibraryLoad g_load = nullptr;

void Fail(const std::string& message) {
    g_error = message;
    fprintf(stderr, "host JVM: %s\n", message.c_str());
}

// The library load: the VM stays usable when the library refuses it, as
// after a failed System.loadLibrary.
void RunLoadSequence(JavaVM* vm) {
    if (!g_load) return;
    jint version = g_load(vm, nullptr);
    if (version < 0) Fail("the library's load entry failed: " + std::to_string(version));
}

void Create() {
    JavaVM* existing = nullptr;
    jsize count = 0;
    if (JNI_GetCreatedJavaVMs(&existing, 1, &count) == JNI_OK && count > 0) {
        g_vm = existing;
        JNIEnv* env = nullptr;
        existing->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
        RunLoadSequence(existing);
        return;
    }
    std::string jar = HostStubJarPath();
    struct stat st;
    if (stat(jar.c_str(), &st) != 0) {
        Fail("no host class jar at " + jar);
        return;
    }
    // The library's own Java classes and any the program adds, when present.
    std::string classPath = jar;
    if (stat(VI_TAVMOMAP_JAR, &st) == 0) classPath += std::string(":") + VI_TAVMOMAP_JAR;
    if (const char* extra = getenv("VI_JVM_CLASS_PATH")) {
        if (*extra) classPath += std::string(":") + extra;
    }
    std::vector<std::string> texts = {
        "-Djava.class.path=" + classPath,
        "-Djava.awt.headless=true",
        "-Xrs",  // leaves SIGINT, SIGTERM and SIGQUIT to the test program
        "-Xmx256m",
        "-XX:+UseSerialGC",
        "-XX:-UsePerfData",
        // No attach listener: -Xrs would start one at once (its socket left in
        // /tmp, its thread racing the VM's exit); nothing attaches to this VM.
        "-XX:+DisableAttachMechanism",
        "-XX:TieredStopAtLevel=1",
    };
    if (const char* root = getenv("VI_ASSET_ROOT")) texts.push_back(std::string("-Dvi.asset.root=") + root);
    if (const char* extra = getenv("VI_JVM_OPTION")) texts.push_back(extra);
    std::vector<JavaVMOption> options(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        options[i].optionString = const_cast<char*>(texts[i].c_str());
        options[i].extraInfo = nullptr;
    }
    JavaVMInitArgs args;
    args.version = JNI_VERSION_1_8;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_FALSE;
    // The JDK's font code opens fontconfig, keeps what it builds there (all of
    // the font caches on a first run) and closes the library again. Kept
    // loaded, that state stays reachable instead of showing as a leak from an
    // unloaded module.
    dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_NODELETE);
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    jint rc = JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args);
    if (rc != JNI_OK) {
        Fail("JNI_CreateJavaVM failed: " + std::to_string(rc));
        return;
    }
    g_vm = vm;
    RunLoadSequence(vm);
}

jclass FakeClass(JNIEnv* env) {
    static jclass cls = nullptr;
    static std::once_flag once;
    std::call_once(once, [env] {
        jclass local = env->FindClass("com/tavmo/host/HostFake");
        if (!local) {
            env->ExceptionDescribe();
            env->ExceptionClear();
            return;
        }
        cls = static_cast<jclass>(env->NewGlobalRef(local));
        env->DeleteLocalRef(local);
    });
    return cls;
}

// Calls a static HostFake method whose first argument is the key.
template <typename... Args>
void CallFake(const char* method, const char* signature, const char* key, Args... args) {
    JNIEnv* env = CurrentEnv();
    if (!env) return;
    jclass cls = FakeClass(env);
    if (!cls) return;
    jmethodID id = env->GetStaticMethodID(cls, method, signature);
    if (!id) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        return;
    }
    jstring jkey = key ? env->NewStringUTF(key) : nullptr;
    env->CallStaticVoidMethod(cls, id, jkey, args...);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
    }
    if (jkey) env->DeleteLocalRef(jkey);
}

}  // namespace

std::string HostStubJarPath() {
    if (const char* env = getenv("VI_HOSTSTUB_JAR")) {
        if (*env) return env;
    }
    return VI_HOSTSTUB_JAR;
}

JavaVM* StartJvm(LibraryLoad load) {
    std::call_once(g_once, [load] {
        g_load = load;
        Create();
    });
    return g_vm;
}

const std::string& JvmError() { return g_error; }

JNIEnv* CurrentEnv() {
    JavaVM* vm = g_vm;
    if (!vm) return nullptr;
    JNIEnv* env = nullptr;
    return _tavmo_vi::VJniAttachCurrentThread(vm, &env) == JNI_OK ? env : nullptr;
}

bool SetAssetRoot(const std::string& dir) {
    JNIEnv* env = CurrentEnv();
    if (!env) return false;
    jclass cls = env->FindClass("android/app/Application");
    if (!cls) {
        env->ExceptionClear();
        return false;
    }
    jmethodID id = env->GetStaticMethodID(cls, "setAssetRoot", "(Ljava/lang/String;)V");
    bool ok = false;
    if (id) {
        jstring jdir = env->NewStringUTF(dir.c_str());
        env->CallStaticVoidMethod(cls, id, jdir);
        env->DeleteLocalRef(jdir);
        ok = !env->ExceptionCheck();
    }
    env->ExceptionClear();
    env->DeleteLocalRef(cls);
    return ok;
}

bool RegisterNative(const char* classPath, const char* name, const char* signature, void* fn) {
    JNIEnv* env = CurrentEnv();
    if (!env || !classPath || !name || !signature || !fn) return false;
    jclass cls = env->FindClass(classPath);
    if (!cls) {
        env->ExceptionClear();
        return false;
    }
    JNINativeMethod method = {const_cast<char*>(name), const_cast<char*>(signature), fn};
    jint rc = env->RegisterNatives(cls, &method, 1);
    env->ExceptionClear();
    env->DeleteLocalRef(cls);
    return rc == JNI_OK;
}

std::string TakeJavaException(JNIEnv* env) {
    if (!env || !env->ExceptionCheck()) return std::string();
    jthrowable error = env->ExceptionOccurred();
    env->ExceptionClear();
    std::string text = "(exception)";
    jclass objectClass = env->FindClass("java/lang/Object");
    jmethodID toString = objectClass ? env->GetMethodID(objectClass, "toString", "()Ljava/lang/String;") : nullptr;
    if (toString) {
        jstring jtext = static_cast<jstring>(env->CallObjectMethod(error, toString));
        if (jtext && !env->ExceptionCheck()) {
            const char* chars = env->GetStringUTFChars(jtext, nullptr);
            if (chars) {
                text = chars;
                env->ReleaseStringUTFChars(jtext, chars);
            }
        }
        if (jtext) env->DeleteLocalRef(jtext);
    }
    env->ExceptionClear();
    if (objectClass) env->DeleteLocalRef(objectClass);
    env->DeleteLocalRef(error);
    return text;
}

namespace fake {

void Reset() {
    JNIEnv* env = CurrentEnv();
    if (!env) return;
    jclass cls = FakeClass(env);
    jmethodID id = cls ? env->GetStaticMethodID(cls, "reset", "()V") : nullptr;
    if (id) env->CallStaticVoidMethod(cls, id);
    env->ExceptionClear();
}

void SetInt(const char* key, int value) { CallFake("setInt", "(Ljava/lang/String;I)V", key, static_cast<jint>(value)); }
void SetLong(const char* key, long long value) {
    CallFake("setLong", "(Ljava/lang/String;J)V", key, static_cast<jlong>(value));
}
void SetFloat(const char* key, float value) {
    CallFake("setFloat", "(Ljava/lang/String;F)V", key, static_cast<jdouble>(value));
}
void SetBool(const char* key, bool value) {
    CallFake("setBoolean", "(Ljava/lang/String;Z)V", key, static_cast<jint>(value ? JNI_TRUE : JNI_FALSE));
}
void SetString(const char* key, const char* value) {
    JNIEnv* env = CurrentEnv();
    if (!env) return;
    jstring jvalue = value ? env->NewStringUTF(value) : nullptr;
    CallFake("setString", "(Ljava/lang/String;Ljava/lang/String;)V", key, jvalue);
    if (jvalue) env->DeleteLocalRef(jvalue);
}
void SetThrows(const char* key, bool value) {
    CallFake("setThrows", "(Ljava/lang/String;Z)V", key, static_cast<jint>(value ? JNI_TRUE : JNI_FALSE));
}
void Clear(const char* key) { CallFake("clear", "(Ljava/lang/String;)V", key); }

std::vector<std::string> TakeCalls() {
    std::vector<std::string> out;
    JNIEnv* env = CurrentEnv();
    if (!env) return out;
    jclass cls = FakeClass(env);
    jmethodID id = cls ? env->GetStaticMethodID(cls, "takeCalls", "()[Ljava/lang/String;") : nullptr;
    if (!id) {
        env->ExceptionClear();
        return out;
    }
    jobjectArray calls = static_cast<jobjectArray>(env->CallStaticObjectMethod(cls, id));
    if (!calls || env->ExceptionCheck()) {
        env->ExceptionClear();
        return out;
    }
    jsize n = env->GetArrayLength(calls);
    for (jsize i = 0; i < n; ++i) {
        jstring s = static_cast<jstring>(env->GetObjectArrayElement(calls, i));
        const char* chars = s ? env->GetStringUTFChars(s, nullptr) : nullptr;
        out.push_back(chars ? chars : "");
        if (chars) env->ReleaseStringUTFChars(s, chars);
        if (s) env->DeleteLocalRef(s);
    }
    env->DeleteLocalRef(calls);
    return out;
}

int CountCalls(const char* key) {
    JNIEnv* env = CurrentEnv();
    if (!env || !key) return 0;
    jclass cls = FakeClass(env);
    jmethodID id = cls ? env->GetStaticMethodID(cls, "countCalls", "(Ljava/lang/String;)I") : nullptr;
    if (!id) {
        env->ExceptionClear();
        return 0;
    }
    jstring jkey = env->NewStringUTF(key);
    jint n = env->CallStaticIntMethod(cls, id, jkey);
    env->ExceptionClear();
    env->DeleteLocalRef(jkey);
    return n;
}

}  // namespace fake

}  // namespace host
