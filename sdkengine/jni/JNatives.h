// Binding a facade's native methods.
//
// Threads: the loading thread.
#pragma once

#include <jni.h>

#include <initializer_list>
#include <vector>

namespace tavmo_map {
namespace jni {

struct NativeMethod {
    const char* name;
    const char* signature;
    void* fn;
};

// Binds all methods to cls; false (exception cleared) when the VM refuses.
inline bool BindNatives(JNIEnv* env, jclass cls, std::initializer_list<NativeMethod> methods) {
    std::vector<JNINativeMethod> table;
    for (const NativeMethod& m : methods)
        table.push_back({const_cast<char*>(m.name), const_cast<char*>(m.signature), m.fn});
    if (env->RegisterNatives(cls, table.data(), static_cast<jint>(table.size())) == JNI_OK) return true;
    env->ExceptionClear();
    return false;
}

}  // namespace jni
}  // namespace tavmo_map
