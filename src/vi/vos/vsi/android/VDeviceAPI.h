// Device services of the map side: facts and actions of the Android device,
// each one call of a static method of the device API class
// "com/tavmo/vi/VDeviceAPI" that JVMContainer caches at library load.
//
// Results: 1 success, 0 failure. On failure outputs keep their values, except
// the documented partial writes (the first of two values is written before
// the second is asked for). A Java exception thrown by a call is described to
// the log, cleared and reported as failure. Every query releases the local
// references it makes.
//
// Threads: any thread (a native thread is attached to the VM and stays
// attached until it ends). No state but the trusted package digest and the
// two reachability checkers.
#pragma once

#include <cstdint>

#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_vi {
namespace vi_map {

// The Java side's network type code, unchanged.
typedef int ENetworkType;

enum EOsType { OS_TYPE_ANDROID = 1 };

struct CVNetworkInfo {
    CVString typeName;
    int type = 0;
    int state = 0;
};

// Only the telecom code is filled here; the rest is the Java side's.
struct CVTelecomInfo {
    int telecomCode = 0;
};

// One Wi-Fi scan result.
struct CVWifiHotpot {
    CVString BSSID;
    CVString SSID;
    CVString capabilities;
    int frequency = 0;  // MHz
    int level = 0;      // dBm
};

class CVUtilsOS {
public:
    // Bytes of storage; ints saturate at INT_MAX (INT_MIN), the int64_t forms
    // give whole values. total is written before free is asked for.
    static int GetSpaceInfo(int& total, int& free);
    static int GetSpaceInfo(int64_t& total, int64_t& free);
    static int GetMemoryInfo(int& total, int& available);
    static int GetMemoryInfo(int64_t& total, int64_t& available);
    static int GetOsTypeName(CVString& name);  // "Android"; always 1
    static int GetOsType(EOsType& type);       // 1; always 1
    static int GetOsVersion(CVString& version);
    // Hands the package at path to the installer, only when the file's SHA-256
    // equals the trusted digest; else 0 without a Java call.
    static int SetUpSoftWare(CVString& path);
    // The SHA-256 (64 hex digits, any case) of the one package SetUpSoftWare
    // may hand on; empty text or null forgets it. 0 (unchanged) for malformed text.
    static int SetTrustedPackageDigest(const char* sha256Hex);
};

class CVUtilsAppInfo {
public:
    static int GetModuleFileName(CVString& path);
    // Copies the path's UTF-16 units (no terminator) when capacity (units) holds them.
    static int GetModuleFileName(unsigned short* buffer, int capacity);
    static int GetSdcardPath(CVString& path);
    static int GetCUID(CVString& cuid);
    static int GetCachePath(CVString& path);
    static int GetAppVersion(CVString& version);
};

class CVUtilsNetwork {
public:
    static int GetCurrentNetworkType(ENetworkType& type);
    // 1 only when the device reports a connected Wi-Fi network.
    static int IsWifiConnected();
    static int GetNetworkInfo(ENetworkType type, CVNetworkInfo& info);
    static int GetTelecomInfo(CVTelecomInfo& info);
    // Empties list, then appends the scan results in order.
    static int GetWifiHotpot(CVArray<CVWifiHotpot>& list);
    // Through one process-wide reachability checker per family. A family
    // without a probe address (the default) is not known and answers 1, as
    // the DNS cache counts it usable; with one, 1 when the probe finds a route.
    static int IsIpv4Reachable();
    static int IsIpv6Reachable();
    // Registers callback for network-change notices, then asks the device to
    // start watching: 1 when it was asked. 0 without asking when the list
    // stayed locked for 3000 ms (nothing registered); 0 also when the device
    // could not be asked (the callback stays registered).
    static int SetNetworkChangedCallback(void (*callback)());
    // Asks the device to stop watching; registered callbacks stay.
    static int UnsetNetworkChangedCallback();
};

class CVUtilsScreen {
public:
    // Pixels, truncated toward zero; width is written before height is asked for.
    static int GetSystemMetrics(int& width, int& height);
    static int GetScreenDensity(float& density);
    static int getScreenDensityDpi(int& dpi);
    // The device's -1 (unreadable) is a failure.
    static int GetScreenBrightness(int& brightness);
    static int SetScreenOn(int on);
};

class CVUtilsTelephony {
public:
    static int TelephoneCall(const CVString& number);
    static int SendSMS(const CVString& number, const CVString& text);
    // Needs a valid number and a readable file; 1 when the device sent it.
    static int SendMMS(const CVString& number, const CVString& second, const CVString& third, const CVString& filePath);
    static int OpenUrl(const CVString& url);
    static int GetCellId(CVString& cellId);
    static int GetLac(CVString& lac);
    static int GetUniqueID(CVString& id);
    static int GetImsi(CVString& imsi);
};

// 1 for an optional leading '+' followed by at least one digit and digits only.
int isValidSMSNumber(const CVString& number);

}  // namespace vi_map
}  // namespace _tavmo_vi
