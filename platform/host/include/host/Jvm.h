// The in-process Java VM of tests and tools. One VM per process: the first
// StartJvm creates it with hoststub.jar on the class path (then the build's
// tavmomap.jar when it exists, then $VI_JVM_CLASS_PATH) and runs the
// library's load entry on it, as System.loadLibrary runs JNI_OnLoad; later
// calls return the same VM. The VM lives until the process exits.
//
// Threads: any thread.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

namespace host {

// A library's JNI_OnLoad: the JNI version it needs, or a negative value.
typedef jint (*LibraryLoad)(JavaVM* vm, void* reserved);

// The VM, or null when it cannot be created (the reason goes to stderr and
// to JvmError()). The calling thread stays attached. load (may be null) runs
// on the first call only; a negative result goes to JvmError().
JavaVM* StartJvm(LibraryLoad load);
const std::string& JvmError();

// Path of hoststub.jar: $VI_HOSTSTUB_JAR, else the one of the build.
std::string HostStubJarPath();

// The calling thread's JNIEnv, attaching the thread when needed (it then
// stays attached until it ends, when it is detached). Null without VM.
JNIEnv* CurrentEnv();

// Sets the directory of the application's packaged assets.
bool SetAssetRoot(const std::string& dir);

// Binds a native method of a host class to a function (the host VM finds no
// natives by symbol name in the test program).
bool RegisterNative(const char* classPath, const char* name, const char* signature, void* fn);

// Text of a pending Java exception (cleared), or empty when none is pending.
std::string TakeJavaException(JNIEnv* env);

// Answers and call record of the stand-in classes (com.tavmo.host.HostFake).
// key: class path, '.', member name ("com/tavmo/vi/VDeviceAPI.getOsVersion").
namespace fake {
void Reset();
void SetInt(const char* key, int value);
void SetLong(const char* key, long long value);
void SetFloat(const char* key, float value);
void SetBool(const char* key, bool value);
void SetString(const char* key, const char* value);  // null: the member answers null
void SetThrows(const char* key, bool value);
void Clear(const char* key);
// Calls since the last TakeCalls, oldest first, as "key(arg,arg...)".
std::vector<std::string> TakeCalls();
int CountCalls(const char* key);
}  // namespace fake

}  // namespace host
