#include "vi/vos/vsi/android/VDeviceAPINavi.h"

#include <climits>

#include "vi/vos/vsi/android/JavaObjectBase.h"
#include "vi/vos/vsi/android/VNetStateObservable.h"

namespace _tavmo_vi {
namespace vi_navi {

namespace {

constexpr char kDevice[] = "com/tavmo/navisdk/vi/VDeviceAPI";

int Text(const char* method, CVString& out) { return JavaObjectBase::CallStringMethodEx(out, kDevice, nullptr, method); }

int Int(const char* method, int& out) { return JavaObjectBase::CallIntMethodEx2(out, kDevice, nullptr, method); }

int Float(const char* method, float& out) { return JavaObjectBase::CallFloatMethodEx2(out, kDevice, nullptr, method); }

int Bool(const char* method) {
    int value = 0;
    return JavaObjectBase::CallBoolMethodEx2(value, kDevice, nullptr, method) && value;
}

int Long(const char* method, int64_t& out) {
    return JavaObjectBase::CallLongMethodEx64(out, kDevice, nullptr, method);
}

int Saturate(int64_t v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

// Two long queries; the first output is written before the second is asked for.
template <typename T>
int LongPair(const char* first, const char* second, T& a, T& b) {
    int64_t v = 0;
    if (!Long(first, v)) return 0;
    a = static_cast<T>(sizeof(T) < sizeof(int64_t) ? Saturate(v) : v);
    if (!Long(second, v)) return 0;
    b = static_cast<T>(sizeof(T) < sizeof(int64_t) ? Saturate(v) : v);
    return 1;
}

int Truncate(float v) {
    if (!(v > static_cast<float>(INT_MIN) && v < static_cast<float>(INT_MAX))) return v > 0 ? INT_MAX : INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

int CVUtilsOS::GetSpaceInfo(int& total, int& free) { return LongPair("getTotalSpace", "getFreeSpace", total, free); }
int CVUtilsOS::GetSpaceInfo(int64_t& total, int64_t& free) {
    return LongPair("getTotalSpace", "getFreeSpace", total, free);
}
int CVUtilsOS::GetMemoryInfo(int& total, int& available) {
    return LongPair("getTotalMemory", "getAvailableMemory", total, available);
}
int CVUtilsOS::GetMemoryInfo(int64_t& total, int64_t& available) {
    return LongPair("getTotalMemory", "getAvailableMemory", total, available);
}
int CVUtilsOS::GetOsTypeName(CVString& name) {
    name = CVString("Android");
    return 1;
}
int CVUtilsOS::GetOsType(EOsType& type) {
    type = OS_TYPE_ANDROID;
    return 1;
}
int CVUtilsOS::GetOsVersion(CVString& version) { return Text("getOsVersion", version); }
int CVUtilsOS::GetMacAddress(CVString& mac) { return Text("getMacAddress", mac); }

double CVUtilsOS::GetSystemUpTime() {
    int64_t ms = 0;
    if (!JavaObjectBase::CallLongMethodEx64(ms, "android/os/SystemClock", nullptr, "elapsedRealtime")) return 1.0;
    int64_t seconds = ms / 1000;
    return seconds <= 0 ? 1.0 : static_cast<double>(seconds);
}

int CVUtilsAppInfo::GetAppProductKind(CVString& kind) { return Text("getAppProductKind", kind); }
int CVUtilsAppInfo::GetCUID(CVString& cuid) { return Text("getCuid", cuid); }
int CVUtilsAppInfo::GetModuleFileName(CVString& path) { return Text("getModuleFileName", path); }
int CVUtilsAppInfo::GetSdcardPath(CVString& path, int) { return Text("getSdcardPath", path); }
int CVUtilsAppInfo::GetCachePath(CVString& path) { return Text("getCachePath", path); }
int CVUtilsAppInfo::GetDataVersion(CVString& version) { return Text("getDataVersion", version); }
int CVUtilsAppInfo::GetSDKVersion(CVString& version) { return Text("getSDKVersion", version); }
int CVUtilsAppInfo::GetAppPackageVersion(CVString& version) { return Text("getAppPackageVersion", version); }
int CVUtilsAppInfo::GetAppVersionCode(int& code) { return Int("getAppVersionCode", code); }
int CVUtilsAppInfo::GetChannelId(CVString& channel) { return Text("getChannelID", channel); }
int CVUtilsAppInfo::GetAppName(CVString& name) { return Text("getAppPackageName", name); }
int CVUtilsAppInfo::ShowJniToast(CVString text) {
    return JavaObjectBase::CallMethodWithInputParamV(text, kDevice, nullptr, "showJniToast");
}

int CVUtilsNetwork::GetCurrentNetworkType(ENetworkType& type) { return Int("getCurrentNetworkType", type); }

int CVUtilsNetwork::IsWifiConnected() {
    int v = 0;
    return Int("isWifiConnected", v) && v == 1 ? 1 : 0;
}

CVNetStateObserver* CVUtilsNetwork::SetNetworkChangedCallback(void (*callback)()) {
    if (!Bool("setNetworkChangedCallback")) return nullptr;
    CVNetStateObservable* observable = CVNetStateObservable::getInstance();
    if (!CVNetStateObservable::Lock(3000)) return nullptr;
    CVNetStateObserver* observer = new CVNetStateObserver(callback);
    observable->adoptObserver(observer);
    CVNetStateObservable::Unlock();
    return observer;
}

void CVUtilsNetwork::UnsetNetworkChangedCallbackFun(void* handle) {
    if (!Bool("unsetNetworkChangedCallbackFun")) return;
    CVNetStateObservable* observable = CVNetStateObservable::getInstance();
    if (!CVNetStateObservable::Lock(3000)) return;
    observable->deleteObserver(static_cast<CVObserver*>(static_cast<CVNetStateObserver*>(handle)));
    CVNetStateObservable::Unlock();
}

int CVUtilsNetwork::UnsetNetworkChangedCallback() {
    if (!Bool("unsetNetworkChangedCallback")) return 0;
    CVNetStateObservable* observable = CVNetStateObservable::getInstance();
    if (!CVNetStateObservable::Lock(3000)) return 0;
    observable->deleteAllObervers();
    CVNetStateObservable::Unlock();
    return 0;
}

int CVUtilsScreen::GetSystemMetrics(int& width, int& height) {
    float v = 0;
    if (!Float("getSystemMetricsX", v)) return 0;
    width = Truncate(v);
    if (!Float("getSystemMetricsY", v)) return 0;
    height = Truncate(v);
    return 1;
}

int CVUtilsScreen::GetWindowSize(int& width, int& height) {
    if (!Int("getWindowWidth", width)) return 0;
    return Int("getWindowHeight", height);
}

int CVUtilsScreen::GetScreenDensity(float& density) { return Float("getScreenDensity", density); }
int CVUtilsScreen::GetScreenDensityDpi(int& dpi) { return Int("getScreenDensityDpi", dpi); }

int CVUtilsTelephony::GetCellId(CVString& cellId) { return Text("getCellId", cellId); }
int CVUtilsTelephony::GetLac(CVString& lac) { return Text("getLac", lac); }
int CVUtilsTelephony::GetUniqueID(CVString& id) { return Text("getImei", id); }
int CVUtilsTelephony::GetImsi(CVString& imsi) { return Text("getImsi", imsi); }
int CVUtilsTelephony::GetPhoneType(CVString& type) { return Text("getPhoneType", type); }

}  // namespace vi_navi
}  // namespace _tavmo_vi
