#include "vi/vos/VJniEnv.h"

namespace {

// Detaches, at thread end, a thread that VJniAttachCurrentThread attached.
struct AttachedThread {
    JavaVM* vm = nullptr;
    ~AttachedThread() {
        JNIEnv* env = nullptr;
        if (vm && vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) vm->DetachCurrentThread();
    }
};

thread_local AttachedThread t_attached;

}  // namespace

int _tavmo_vi::VJniAttachCurrentThread(JavaVM* vm, JNIEnv** env) {
    if (!vm || !env) return -1;
    if (vm->GetEnv(reinterpret_cast<void**>(env), JNI_VERSION_1_6) == JNI_OK) return 0;
    // A daemon: a Java main that returns does not wait for engine threads.
    int rc = vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(env), nullptr);
    if (rc == JNI_OK) t_attached.vm = vm;
    return rc;
}

