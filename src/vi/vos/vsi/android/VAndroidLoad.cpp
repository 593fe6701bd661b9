#include "vi/vos/vsi/android/VAndroidLoad.h"

#include "vi/vos/VMsg.h"
#include "vi/vos/VThreadAttach.h"
#include "vi/vos/VTimer.h"
#include "vi/vos/VVos.h"
#include "vi/vos/vsi/android/JVMContainer.h"
#include "vi/vos/vsi/android/JavaObjectBase.h"
#include "vi/vos/vsi/android/NDKUtil.h"
#include "vi/vos/vsi/android/VJavaAttach.h"
#include "vi/vos/vsi/android/VMsgNavi.h"

namespace _tavmo_vi {

namespace {

const char kDeviceClass[] = "com/tavmo/vi/VDeviceAPI";

const VNaviRelayService kNaviRelay = {&vi_navi::CVMsg::GlobalInit, &vi_navi::CVMsg::GlobalUnInit};

void PostNaviTimer(unsigned int id, void* context) {
    vi_navi::CVMsg::PostMessageAsync(vi_map::VMSG_TIMER, id, context);
}

}  // namespace

jint VAndroidLoad(JavaVM* vm) {
    JVMContainer::InitVM(vm);
    JNIEnv* env = nullptr;
    if (!vm || vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK || !env) return -1;
    NDKUtil::InitNDKUtil(env);
    JVMContainer::InitVMParams(env, kDeviceClass, nullptr);
    VSetThreadAttachService(&JavaThreadAttachService());
    VSetNaviRelayService(&kNaviRelay);
    VSetNaviTimerPost(&PostNaviTimer);
    JavaObjectBase::Init(env);
    env->ExceptionClear();
    return JNI_VERSION_1_6;
}

jint VAndroidOnLoad(JavaVM* vm, void* /*reserved*/) { return VAndroidLoad(vm); }

}  // namespace _tavmo_vi
