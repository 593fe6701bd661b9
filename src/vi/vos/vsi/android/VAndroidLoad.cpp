#include "vi/vos/vsi/android/VAndroidLoad.h"

#include "vi/vos/VCMMap.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VStorageRoot.h"
#include "vi/vos/VThreadAttach.h"
#include "vi/vos/VTimer.h"
#include "vi/vos/VVos.h"
#include "vi/vos/vsi/android/JVMContainer.h"
#include "vi/vos/vsi/android/JavaObjectBase.h"
#include "vi/vos/vsi/android/NDKUtil.h"
#include "vi/vos/vsi/android/VDeviceAPINavi.h"
#include "vi/vos/vsi/android/VJavaAttach.h"
#include "vi/vos/vsi/android/VMsgNavi.h"

namespace _tavmo_vi {

namespace {

const char kDeviceClass[] = "com/tavmo/vi/VDeviceAPI";

const VNaviRelayService kNaviRelay = {&vi_navi::CVMsg::GlobalInit, &vi_navi::CVMsg::GlobalUnInit};

void PostNaviTimer(unsigned int id, void* context) {
    vi_navi::CVMsg::PostMessageAsync(vi_map::VMSG_TIMER, id, context);
}

// The navigation device class's storage path, as UTF-8.
int SdcardRoot(std::string& root) {
    CVString path;
    if (!vi_navi::CVUtilsAppInfo::GetSdcardPath(path, 0) || path.IsEmpty()) return 0;
    int n = CVCMMap::UnicodeToUtf8(path, nullptr, 0);
    if (n <= 0) return 0;
    std::string out(static_cast<size_t>(n) + 1, '\0');
    CVCMMap::UnicodeToUtf8(path, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    root = out;
    return 1;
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
    VSetStorageRootSource(&SdcardRoot);
    return JNI_VERSION_1_6;
}

jint VAndroidOnLoad(JavaVM* vm, void* /*reserved*/) { return VAndroidLoad(vm); }

}  // namespace _tavmo_vi
