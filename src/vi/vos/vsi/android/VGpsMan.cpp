#include "vi/vos/vsi/android/VGpsMan.h"

#include <cfloat>
#include <cmath>

#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/android/VJniLocal.h"

namespace _tavmo_vi {
namespace vi_map {

namespace {

constexpr char kModule[] = "vi/vos/vsi/CVDeviceAPI";
constexpr char kPath[] = "vi/vos/vsi/android/VDeviceAPI";

void Record(const char* message, int line) { CVException::SetLastError(message, kModule, kPath, line); }

CVGpsDetailInfo InitialFix() {
    CVGpsDetailInfo fix = {};
    fix.nState = 1;
    return fix;
}

// Different floats, a NaN included, count as a change.
bool Same(float a, float b) { return a == b; }

}  // namespace

float VGpsToFloat(double v) {
    if (std::isnan(v)) return NAN;
    if (v > FLT_MAX) return INFINITY;
    if (v < -FLT_MAX) return -INFINITY;
    return static_cast<float>(v);
}

std::atomic<VSensorHandle*> CVGpsMan::m_hHandle{nullptr};
CVArray<CVGpsObserver*>* CVGpsMan::m_pObservers = nullptr;
CVMutex CVGpsMan::m_obMutex;
CVMutex CVGpsMan::m_pMutex;
CVGpsDetailInfo CVGpsMan::m_GpsLastDetailInfo = InitialFix();
std::atomic<int> CVGpsMan::m_IsPause{0};
std::atomic<int> CVGpsMan::m_eGpsPortState{0};

int CVGpsMan::Initialize() {
    if (m_hHandle.load()) return 1;
    JNIEnv* env = vjni::Env();
    if (!env) {
        Record("Error:cannot get Env", __LINE__);
        return 0;
    }
    m_eGpsPortState = 0;
    m_pMutex.Create(nullptr, 1);
    m_obMutex.Create(nullptr, 1);

    CVArray<CVGpsObserver*>* observers = VNEW(CVArray<CVGpsObserver*>);
    if (!observers) {
        Record("Error:cannot create m_pObservers", __LINE__);
        return 0;
    }
    VSensorHandle* handle = VNEW(VSensorHandle);
    if (!handle) {
        VDelete(observers);
        Record("Error:cannot create m_hHandle", __LINE__);
        return 0;
    }
    const char* failure = VSensorHandleFill(env, handle, "com/tavmo/vi/VGps", "()Z");
    if (failure) {
        VSensorHandleRelease(env, handle);
        VDelete(handle);
        VDelete(observers);
        Record(failure, __LINE__);
        return 0;
    }
    {
        CVMutexLock lock(m_obMutex);
        VDelete(m_pObservers);
        m_pObservers = observers;
    }
    // Published before init(): the peer may push its first fix from there.
    m_hHandle.store(handle);
    env->SetLongField(handle->obj, handle->jniDataField, 0);
    jboolean started = env->CallBooleanMethod(handle->obj, handle->initMethod);
    if (vjni::ClearException(env) || !started) {
        m_hHandle.store(nullptr);
        {
            CVMutexLock lock(m_obMutex);
            if (m_pObservers == observers) m_pObservers = nullptr;
        }
        VDelete(observers);
        VSensorHandleRelease(env, handle);
        VDelete(handle);
        Record("Error:init failed", __LINE__);
        return 0;
    }
    m_IsPause = 0;
    return 1;
}

int CVGpsMan::UnInitialize() {
    JNIEnv* env = vjni::Env();
    if (!env) {
        Record("Error:cannot get Env", __LINE__);
        return 0;
    }
    {
        CVMutexLock lock(m_obMutex);
        VDelete(m_pObservers);
        m_pObservers = nullptr;
    }
    VSensorHandle* handle = m_hHandle.load();
    if (!handle) {
        Record("Error:m_hHandle didnot created", __LINE__);
        return 0;
    }
    if (!handle->obj || !handle->unInitMethod) {
        Record("Error:m_hHandle->obj didnot created or m_hHandle->unInitMethod didnot created", __LINE__);
        return 0;
    }
    m_hHandle.store(nullptr);
    env->SetLongField(handle->obj, handle->jniDataField, 0);
    jboolean stopped = env->CallBooleanMethod(handle->obj, handle->unInitMethod);
    bool threw = vjni::ClearException(env);
    VSensorHandleRelease(env, handle);
    VDelete(handle);
    return stopped && !threw ? 1 : 0;
}

int CVGpsMan::AttachGpsObserver(CVGpsObserver* observer) {
    if (!observer) return 0;
    CVMutexLock lock(m_obMutex);
    if (!lock.IsLocked() || !m_pObservers) return 0;
    for (int i = 0; i < m_pObservers->GetSize(); ++i) {
        if ((*m_pObservers)[i] == observer) return 0;
    }
    return m_pObservers->Add(observer) >= 0 ? 1 : 0;
}

int CVGpsMan::DetachGpsObserver(CVGpsObserver* observer) {
    CVMutexLock lock(m_obMutex);
    if (!lock.IsLocked() || !m_pObservers) return 0;
    for (int i = 0; i < m_pObservers->GetSize(); ++i) {
        if ((*m_pObservers)[i] == observer) {
            m_pObservers->RemoveAt(i);
            return 1;
        }
    }
    return 0;
}

void CVGpsMan::NotifyObserver() { NotifyWith(GetLastLocation()); }

void CVGpsMan::NotifyWith(const CVGpsDetailInfo& fix) {
    CVMutexLock lock(m_obMutex);
    if (!lock.IsLocked() || !m_pObservers) return;
    for (int i = 0; i < m_pObservers->GetSize(); ++i) (*m_pObservers)[i]->Update(&fix);
}

void CVGpsMan::SetDetailInfo(const CVGpsDetailInfo& fix) {
    if (!m_hHandle.load() || m_IsPause.load()) return;
    bool changed = false;
    CVGpsDetailInfo copy;
    {
        CVMutexLock lock(m_pMutex);
        if (!lock.IsLocked()) return;
        CVGpsDetailInfo& last = m_GpsLastDetailInfo;
        changed = last.nState != fix.nState || !Same(last.fLongitude, fix.fLongitude) ||
                  !Same(last.fLatitude, fix.fLatitude) || !Same(last.fDirection, fix.fDirection) ||
                  !Same(last.fSpeed, fix.fSpeed) || !Same(last.fAccuracy, fix.fAccuracy) || last.time != fix.time ||
                  last.nExtra != fix.nExtra || last.sValue != fix.sValue;
        last.nState = fix.nState;
        last.fLongitude = fix.fLongitude;
        last.fLatitude = fix.fLatitude;
        last.fDirection = fix.fDirection;
        last.fSpeed = fix.fSpeed;
        last.fAccuracy = fix.fAccuracy;
        last.time = fix.time;
        last.nExtra = fix.nExtra;
        last.sValue = fix.sValue;
        copy = last;
    }
    if (changed) NotifyWith(copy);
}

CVGpsDetailInfo CVGpsMan::GetLastLocation() {
    // Before the first Initialize the mutex does not exist and nobody writes.
    CVMutexLock lock(m_pMutex);
    return m_GpsLastDetailInfo;
}

int CVGpsMan::Pause(int pause) { return m_IsPause.exchange(pause); }

int CVGpsMan::GetGPSState() { return m_eGpsPortState.load(); }

}  // namespace vi_map
}  // namespace _tavmo_vi

extern "C" JNIEXPORT void JNICALL Java_com_tavmo_vi_VGps_updateGps(JNIEnv*, jclass, jdouble longitude, jdouble latitude,
                                                                   jfloat a, jfloat b, jfloat c, jint d) {
    _tavmo_vi::vi_map::CVGpsDetailInfo fix = {};
    fix.nState = 1;
    fix.fLongitude = _tavmo_vi::vi_map::VGpsToFloat(longitude);
    fix.fLatitude = _tavmo_vi::vi_map::VGpsToFloat(latitude);
    fix.fSpeed = a;
    fix.fDirection = b;
    fix.fAccuracy = c;
    fix.sValue = static_cast<short>(static_cast<unsigned short>(d & 0xFFFF));
    _tavmo_vi::vi_map::CVGpsMan::SetDetailInfo(fix);
}
