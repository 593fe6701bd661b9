// Threads: any thread (each call may wait up to 3 s for the bridge's class lock).
//
// Device services of the navigation side: each a static method of
// "com/tavmo/navisdk/vi/VDeviceAPI" reached through the Java object bridge
// (JavaObjectBase.h). Results: 1 success, 0 when the call could not be made
// or threw; outputs are then left as they were. Sizes of "()J" methods
// saturate at INT_MAX in the int forms; the int64_t forms give whole values.
#pragma once

#include <cstdint>

#include "vi/vos/VString.h"

namespace _tavmo_vi {

class CVNetStateObserver;

namespace vi_navi {

// The Java side's network type code, unchanged.
typedef int ENetworkType;

enum EOsType { OS_TYPE_ANDROID = 1 };

class CVUtilsOS {
public:
    // total is written before free is asked for.
    static int GetSpaceInfo(int& total, int& free);
    static int GetSpaceInfo(int64_t& total, int64_t& free);
    static int GetMemoryInfo(int& total, int& available);
    static int GetMemoryInfo(int64_t& total, int64_t& available);
    static int GetOsTypeName(CVString& name);  // "Android"; always 1
    static int GetOsType(EOsType& type);       // 1; always 1
    static int GetOsVersion(CVString& version);
    static int GetMacAddress(CVString& mac);
    // Whole seconds since boot (truncated), at least 1.0.
    static double GetSystemUpTime();
};

class CVUtilsAppInfo {
public:
    static int GetAppProductKind(CVString& kind);
    static int GetCUID(CVString& cuid);
    static int GetModuleFileName(CVString& path);
    static int GetSdcardPath(CVString& path, int ignored);
    static int GetCachePath(CVString& path);
    static int GetDataVersion(CVString& version);
    static int GetSDKVersion(CVString& version);
    static int GetAppPackageVersion(CVString& version);
    static int GetAppVersionCode(int& code);
    static int GetChannelId(CVString& channel);
    static int GetAppName(CVString& name);
    static int ShowJniToast(CVString text);
};

class CVUtilsNetwork {
public:
    static int GetCurrentNetworkType(ENetworkType& type);
    // 1 only when the device answers 1.
    static int IsWifiConnected();
    // Asks the device to watch connectivity; when it agrees, registers
    // callback and returns its handle (owned by the observable), else null.
    static CVNetStateObserver* SetNetworkChangedCallback(void (*callback)());
    // When the device agrees, removes and frees the one observer of handle.
    static void UnsetNetworkChangedCallbackFun(void* handle);
    // When the device agrees, removes every observer. Always 0.
    static int UnsetNetworkChangedCallback();
};

class CVUtilsScreen {
public:
    // Pixels, truncated toward zero; width is written before height is asked for.
    static int GetSystemMetrics(int& width, int& height);
    static int GetWindowSize(int& width, int& height);
    static int GetScreenDensity(float& density);
    static int GetScreenDensityDpi(int& dpi);
};

class CVUtilsTelephony {
public:
    static int GetCellId(CVString& cellId);
    static int GetLac(CVString& lac);
    static int GetUniqueID(CVString& id);
    static int GetImsi(CVString& imsi);
    static int GetPhoneType(CVString& type);
};

}  // namespace vi_navi
}  // namespace _tavmo_vi
