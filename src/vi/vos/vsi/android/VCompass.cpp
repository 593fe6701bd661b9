#include "vi/vos/vsi/android/VCompass.h"

#include <mutex>

#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/android/VJniLocal.h"

namespace _tavmo_vi {
namespace vi_map {

namespace {

constexpr char kModule[] = "vi/vos/vsi/CVDeviceAPI";
constexpr char kPath[] = "vi/vos/vsi/android/VDeviceAPI";

void Record(const char* message, int line) { CVException::SetLastError(message, kModule, kPath, line); }

// Guards CVCompass::m_CompassInfo.
std::mutex g_infoMutex;

}  // namespace

std::atomic<VSensorHandle*> CVCompass::m_hHandle{nullptr};
tagCompassInfo CVCompass::m_CompassInfo = {0, 0.0f, 0};
std::atomic<int> CVCompass::m_bHaveCompass{1};

int CVCompass::Init() {
    if (m_hHandle.load()) return 1;
    m_bHaveCompass = 1;
    JNIEnv* env = vjni::Env();
    if (!env) {
        Record("Error:cannot get Env", __LINE__);
        return 0;
    }
    VSensorHandle* handle = VNEW(VSensorHandle);
    if (!handle) {
        Record("Error:cannot create CVCompassInfo object", __LINE__);
        return 0;
    }
    const char* failure = VSensorHandleFill(env, handle, "com/tavmo/vi/VCompass", "()V");
    if (failure) {
        VSensorHandleRelease(env, handle);
        VDelete(handle);
        Record(failure, __LINE__);
        return 0;
    }
    m_hHandle.store(handle);
    env->SetLongField(handle->obj, handle->jniDataField, 0);
    env->CallVoidMethod(handle->obj, handle->initMethod);
    if (vjni::ClearException(env)) {
        m_hHandle.store(nullptr);
        VSensorHandleRelease(env, handle);
        VDelete(handle);
        Record("Error:init failed", __LINE__);
        return 0;
    }
    return 1;
}

int CVCompass::UnInit() {
    m_bHaveCompass = 0;
    JNIEnv* env = vjni::Env();
    if (!env) {
        Record("Error:cannot get Env", __LINE__);
        return 0;
    }
    VSensorHandle* handle = m_hHandle.load();
    if (!handle) return 1;
    if (!handle->obj || !handle->unInitMethod) {
        Record("Error:m_hHandle->obj didnot created or m_hHandle->unInitMethod didnot created", __LINE__);
        return 0;
    }
    m_hHandle.store(nullptr);
    env->SetLongField(handle->obj, handle->jniDataField, 0);
    env->CallVoidMethod(handle->obj, handle->unInitMethod);
    vjni::ClearException(env);
    VSensorHandleRelease(env, handle);
    VDelete(handle);
    return 1;
}

int CVCompass::GetCompassInfo(tagCompassInfo& info) {
    if (!m_hHandle.load()) return 0;
    std::lock_guard<std::mutex> lock(g_infoMutex);
    info = m_CompassInfo;
    return 1;
}

void CVCompass::SetCompassInfo(const tagCompassInfo& info) {
    if (!m_hHandle.load()) return;
    std::lock_guard<std::mutex> lock(g_infoMutex);
    m_CompassInfo = info;
}

}  // namespace vi_map
}  // namespace _tavmo_vi

extern "C" JNIEXPORT void JNICALL Java_com_tavmo_vi_VCompass_updateCompass(JNIEnv*, jclass, jfloat heading) {
    using namespace _tavmo_vi;
    if (!vjni::Env()) {
        CVException::SetLastError("Error:cannot get Env", "vi/vos/vsi/CVDeviceAPI", "vi/vos/vsi/android/VDeviceAPI",
                                  __LINE__);
        return;
    }
    vi_map::tagCompassInfo info = {1, heading, 0};
    vi_map::CVCompass::SetCompassInfo(info);
}
