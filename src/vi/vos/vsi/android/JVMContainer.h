// Process-wide access to the Java VM, the application's class loader and the
// device API class, cached once at library load.
//
// Threads: InitVM and InitVMParams on the loading thread, once; the rest from any thread.
#pragma once

#include <jni.h>

#include <atomic>

class JVMContainer {
public:
    // Keeps the first VM stored; later calls change nothing.
    static void InitVM(JavaVM* vm);
    // The stored VM, or null before InitVM.
    static JavaVM* GetJVM();
    // The calling thread's JNIEnv into *env, attaching the thread when it is
    // not attached (such a thread is detached when it ends). Returns the
    // attach result (0 on success); without VM returns 0 and leaves *env.
    static int GetEnvironment(JNIEnv** env);
    // Caches the class loader of className and a global reference to it.
    static void InitVMParams(JNIEnv* env, const char* className, jobject ignored);
    // The application class loader's findClass(name): a local reference, or
    // null with the loader's exception left pending.
    static jclass FindClass(JNIEnv* env, const char* name);

    static std::atomic<JavaVM*> global_JVM;
    static jobject _s_gAppClassLoader;
    static jmethodID _s_gFindClassMethod;
    static jclass _s_gClassVDevice;
};

// Method lookups that never leave a Java exception pending: a failed lookup
// describes the exception to the log, clears it and returns null.
jmethodID GetMethodID(JNIEnv* env, jclass cls, const char* name, const char* signature);
jmethodID GetStaticMethodID(JNIEnv* env, jclass cls, const char* name, const char* signature);
