#include "vi/vos/vsi/android/VJavaAttach.h"

#include <jni.h>

#include "vi/vos/vsi/android/JVMContainer.h"

namespace _tavmo_vi {

namespace {

// Attaches the calling thread; *attachedBy is the VM when this call attached it.
bool Attach(JavaVM** attachedBy) {
    *attachedBy = nullptr;
    JavaVM* vm = JVMContainer::GetJVM();
    if (!vm) return false;
    JNIEnv* env = nullptr;
    // Attached by someone else: leave it so.
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) return true;
    // A daemon: a Java main that returns does not wait for engine threads.
    if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return false;
    *attachedBy = vm;
    return true;
}

bool ServiceAttach(bool* detach) {
    JavaVM* vm = nullptr;
    bool attached = Attach(&vm);
    *detach = vm != nullptr;
    return attached;
}

void ServiceDetach() {
    if (JavaVM* vm = JVMContainer::GetJVM()) vm->DetachCurrentThread();
}

}  // namespace

CVJavaAttach::CVJavaAttach(bool want) : m_pVM(nullptr), m_bAttached(false) {
    if (!want) return;
    JavaVM* vm = nullptr;
    m_bAttached = Attach(&vm);
    m_pVM = vm;
}

CVJavaAttach::~CVJavaAttach() {
    if (m_pVM) static_cast<JavaVM*>(m_pVM)->DetachCurrentThread();
}

const VThreadAttachService& JavaThreadAttachService() {
    static const VThreadAttachService service = {&ServiceAttach, &ServiceDetach};
    return service;
}

}  // namespace _tavmo_vi
