#include "vi/vos/VJavaAttach.h"

#include <jni.h>

#include "vi/vos/vsi/android/JVMContainer.h"

namespace _tavmo_vi {

CVJavaAttach::CVJavaAttach(bool want) : m_pVM(nullptr), m_bAttached(false) {
    if (!want) return;
    JavaVM* vm = JVMContainer::GetJVM();
    if (!vm) return;
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) {
        // Attached by someone else: leave it so.
        m_bAttached = true;
        return;
    }
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) == JNI_OK) {
        m_pVM = vm;
        m_bAttached = true;
    }
}

CVJavaAttach::~CVJavaAttach() {
    if (m_pVM) static_cast<JavaVM*>(m_pVM)->DetachCurrentThread();
}

}  // namespace _tavmo_vi
