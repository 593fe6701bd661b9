#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "support/vitest/text.h"
#include "vi/vos/vsi/android/VDeviceAPI.h"

using namespace _tavmo_vi::vi_map;
using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;
using vitest::Narrow;

namespace {

const std::string kDevice = "com/tavmo/vi/VDeviceAPI.";

std::string Key(const std::string& member) { return kDevice + member; }

class DeviceServices : public devtest::DeviceTest {};

}  // namespace

TEST_F(DeviceServices, TextQueriesAnswerTheDeviceAndKeepTheOutputOnNullOrThrow) {
    struct Case {
        const char* member;
        std::function<int(CVString&)> query;
    } cases[] = {
        {"getOsVersion", CVUtilsOS::GetOsVersion},
        {"getModuleFileName", [](CVString& s) { return CVUtilsAppInfo::GetModuleFileName(s); }},
        {"getSdcardPath", CVUtilsAppInfo::GetSdcardPath},
        {"getCuid", CVUtilsAppInfo::GetCUID},
        {"getCachePath", CVUtilsAppInfo::GetCachePath},
        {"getAppVersion", CVUtilsAppInfo::GetAppVersion},
        {"getCellId", CVUtilsTelephony::GetCellId},
        {"getLac", CVUtilsTelephony::GetLac},
        {"getImei", CVUtilsTelephony::GetUniqueID},
        {"getImsi", CVUtilsTelephony::GetImsi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        std::string key = Key(c.member);
        host::fake::SetString(key.c_str(), "/sdcard/\xe5\x9c\xb0");
        CVString out("kept");
        ASSERT_EQ(c.query(out), 1);
        EXPECT_EQ(out.GetLength(), 9);
        EXPECT_EQ(out.GetAt(8), 0x5730);

        host::fake::SetString(key.c_str(), nullptr);
        out = "kept";
        EXPECT_EQ(c.query(out), 0);
        EXPECT_EQ(Narrow(out), "kept");

        host::fake::SetString(key.c_str(), "x");
        host::fake::SetThrows(key.c_str(), true);
        EXPECT_EQ(c.query(out), 0);
        EXPECT_EQ(Narrow(out), "kept");
        EXPECT_FALSE(env->ExceptionCheck());
    }
}

TEST_F(DeviceServices, NumberQueriesConvertAndFailWithoutTouchingOutputs) {
    host::fake::SetFloat(Key("getSystemMetricsX").c_str(), 2.9f);
    host::fake::SetFloat(Key("getSystemMetricsY").c_str(), -2.9f);
    int w = 0, h = 0;
    ASSERT_EQ(CVUtilsScreen::GetSystemMetrics(w, h), 1);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, -2);

    // The width is written before the height is asked for.
    host::fake::SetFloat(Key("getSystemMetricsX").c_str(), 720.0f);
    host::fake::SetThrows(Key("getSystemMetricsY").c_str(), true);
    EXPECT_EQ(CVUtilsScreen::GetSystemMetrics(w, h), 0);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, -2);

    int brightness = 77;
    host::fake::SetInt(Key("getScreenBrightness").c_str(), -1);
    EXPECT_EQ(CVUtilsScreen::GetScreenBrightness(brightness), 0);
    EXPECT_EQ(brightness, 77);
    host::fake::SetInt(Key("getScreenBrightness").c_str(), 0);
    EXPECT_EQ(CVUtilsScreen::GetScreenBrightness(brightness), 1);
    EXPECT_EQ(brightness, 0);

    float density = 0;
    host::fake::SetFloat(Key("getScreenDensity").c_str(), 2.75f);
    EXPECT_EQ(CVUtilsScreen::GetScreenDensity(density), 1);
    EXPECT_EQ(density, 2.75f);
    int dpi = 0;
    host::fake::SetThrows(Key("getScreenDensityDpi").c_str(), true);
    EXPECT_EQ(CVUtilsScreen::getScreenDensityDpi(dpi), 0);
    EXPECT_EQ(dpi, 0);

    ENetworkType type = 0;
    host::fake::SetInt(Key("getCurrentNetworkType").c_str(), 13);
    EXPECT_EQ(CVUtilsNetwork::GetCurrentNetworkType(type), 1);
    EXPECT_EQ(type, 13);
    CVTelecomInfo telecom;
    host::fake::SetInt(Key("getTelecomInfo").c_str(), 46001);
    EXPECT_EQ(CVUtilsNetwork::GetTelecomInfo(telecom), 1);
    EXPECT_EQ(telecom.telecomCode, 46001);

    EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(DeviceServices, SizesSaturateAsIntAndStayWholeAsInt64) {
    struct Case {
        const char* first;
        const char* second;
        int (*asInt)(int&, int&);
        int (*asLong)(int64_t&, int64_t&);
    } cases[] = {
        {"getTotalSpace", "getFreeSpace", CVUtilsOS::GetSpaceInfo, CVUtilsOS::GetSpaceInfo},
        {"getTotalMemory", "getAvailableMemory", CVUtilsOS::GetMemoryInfo, CVUtilsOS::GetMemoryInfo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        host::fake::SetLong(Key(c.first).c_str(), 64LL << 30);
        host::fake::SetLong(Key(c.second).c_str(), 123456789);
        int total = 0, part = 0;
        ASSERT_EQ(c.asInt(total, part), 1);
        EXPECT_EQ(total, INT_MAX);
        EXPECT_EQ(part, 123456789);
        int64_t whole = 0, wholePart = 0;
        ASSERT_EQ(c.asLong(whole, wholePart), 1);
        EXPECT_EQ(whole, 64LL << 30);
        EXPECT_EQ(wholePart, 123456789);

        host::fake::SetLong(Key(c.first).c_str(), -(64LL << 30));
        host::fake::SetThrows(Key(c.second).c_str(), true);
        EXPECT_EQ(c.asInt(total, part), 0);
        EXPECT_EQ(total, INT_MIN);
        EXPECT_EQ(part, 123456789);
    }
    EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(DeviceServices, FlagsAndActionsReachTheDevice) {
    host::fake::SetBool(Key("isWifiConnected").c_str(), false);
    EXPECT_EQ(CVUtilsNetwork::IsWifiConnected(), 0);
    host::fake::SetBool(Key("isWifiConnected").c_str(), true);
    EXPECT_EQ(CVUtilsNetwork::IsWifiConnected(), 1);
    host::fake::SetThrows(Key("isWifiConnected").c_str(), true);
    EXPECT_EQ(CVUtilsNetwork::IsWifiConnected(), 0);

    host::fake::TakeCalls();
    EXPECT_EQ(CVUtilsScreen::SetScreenOn(5), 1);
    EXPECT_EQ(CVUtilsTelephony::TelephoneCall(CVString("10086")), 1);
    EXPECT_EQ(CVUtilsTelephony::SendSMS(CVString("+8613"), CVString("hi there")), 1);
    EXPECT_EQ(CVUtilsTelephony::OpenUrl(CVString("https://example.org/a?b=1")), 1);
    EXPECT_EQ(host::fake::TakeCalls(), (std::vector<std::string>{
                                           Key("setScreenAlwaysOn(true)"),
                                           Key("makeCall(10086)"),
                                           Key("sendSMS(+8613,hi there)"),
                                           Key("openUrl(https://example.org/a?b=1)"),
                                       }));
    host::fake::SetThrows(Key("openUrl").c_str(), true);
    EXPECT_EQ(CVUtilsTelephony::OpenUrl(CVString("x")), 0);
    EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(DeviceServices, NetworkInfoReadsTheJavaRecord) {
    CVNetworkInfo info;
    info.typeName = "old";
    ASSERT_EQ(CVUtilsNetwork::GetNetworkInfo(1, info), 1);
    EXPECT_EQ(Narrow(info.typeName), "WIFI");
    EXPECT_EQ(info.type, 1);
    EXPECT_EQ(info.state, 1);

    jclass cls = env->FindClass("com/tavmo/vi/VNetworkInfo");
    jmethodID ctor = env->GetMethodID(cls, "<init>", "(Ljava/lang/String;II)V");
    SetObject(Key("getNetworkInfo").c_str(), env->NewObject(cls, ctor, nullptr, 7, 2));
    ASSERT_EQ(CVUtilsNetwork::GetNetworkInfo(7, info), 1);
    EXPECT_EQ(Narrow(info.typeName), "WIFI");  // a null name leaves the old one
    EXPECT_EQ(info.type, 7);
    EXPECT_EQ(info.state, 2);

    SetObject(Key("getNetworkInfo").c_str(), nullptr);
    info.type = 99;
    EXPECT_EQ(CVUtilsNetwork::GetNetworkInfo(7, info), 0);
    EXPECT_EQ(info.type, 99);
}

TEST_F(DeviceServices, WifiScanResultsFillTheListInOrder) {
    jclass scan = env->FindClass("android/net/wifi/ScanResult");
    ASSERT_NE(scan, nullptr);
    jmethodID ctor = env->GetMethodID(scan, "<init>", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;II)V");
    jobjectArray results = env->NewObjectArray(2, scan, nullptr);
    env->SetObjectArrayElement(results, 0,
                               env->NewObject(scan, ctor, env->NewStringUTF("home"), env->NewStringUTF("aa:bb"),
                                              env->NewStringUTF("[WPA2-PSK]"), 2412, -40));
    env->SetObjectArrayElement(results, 1,
                               env->NewObject(scan, ctor, env->NewStringUTF("cafe"), env->NewStringUTF("cc:dd"),
                                              env->NewStringUTF("[ESS]"), 5180, -71));
    SetObject(Key("getWifiHotpot").c_str(), results);

    CVArray<CVWifiHotpot> list;
    CVWifiHotpot stale;
    stale.SSID = "stale";
    list.Add(stale);
    ASSERT_EQ(CVUtilsNetwork::GetWifiHotpot(list), 1);
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_EQ(Narrow(list[0].SSID), "home");
    EXPECT_EQ(Narrow(list[0].BSSID), "aa:bb");
    EXPECT_EQ(Narrow(list[0].capabilities), "[WPA2-PSK]");
    EXPECT_EQ(list[0].frequency, 2412);
    EXPECT_EQ(list[0].level, -40);
    EXPECT_EQ(Narrow(list[1].SSID), "cafe");
    EXPECT_EQ(Narrow(list[1].BSSID), "cc:dd");
    EXPECT_EQ(list[1].frequency, 5180);
    EXPECT_EQ(list[1].level, -71);

    host::fake::SetThrows(Key("getWifiHotpot").c_str(), true);
    EXPECT_EQ(CVUtilsNetwork::GetWifiHotpot(list), 0);
    EXPECT_EQ(list.GetSize(), 2);

    host::fake::Clear(Key("getWifiHotpot").c_str());  // the default: no results
    EXPECT_EQ(CVUtilsNetwork::GetWifiHotpot(list), 1);
    EXPECT_EQ(list.GetSize(), 0);
}

TEST_F(DeviceServices, ModulePathIntoBufferNeedsRoomForEveryUnit) {
    host::fake::SetString(Key("getModuleFileName").c_str(), "/data/lib.so");
    unsigned short buffer[16];
    for (unsigned short& u : buffer) u = 0xFFFF;
    EXPECT_EQ(CVUtilsAppInfo::GetModuleFileName(buffer, 11), 0);
    EXPECT_EQ(buffer[0], 0xFFFF);
    ASSERT_EQ(CVUtilsAppInfo::GetModuleFileName(buffer, 12), 1);
    EXPECT_EQ(std::string(buffer, buffer + 12), "/data/lib.so");
    EXPECT_EQ(buffer[12], 0xFFFF);  // no terminator
}

TEST(SmsNumber, OptionalPlusThenDigitsOnly) {
    struct Case {
        const char* text;
        int valid;
    } cases[] = {
        {"+123", 1}, {"123", 1}, {"0", 1}, {"", 0},    {"+", 0},   {"12-3", 0},
        {"1 2", 0},  {"1+2", 0}, {"a", 0}, {"++1", 0}, {"12a", 0}, {"+1+", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(isValidSMSNumber(CVString(c.text)), c.valid) << '"' << c.text << '"';
}

TEST_F(DeviceServices, MmsNeedsAValidNumberAndAReadableFile) {
    std::string picture = WriteFile("p.jpg", "jpeg");
    host::fake::TakeCalls();
    EXPECT_EQ(
        CVUtilsTelephony::SendMMS(CVString("+861"), CVString("s"), CVString("t"), CVString((dir + "/none").c_str())),
        0);
    EXPECT_EQ(CVUtilsTelephony::SendMMS(CVString("86-1"), CVString("s"), CVString("t"), CVString(picture.c_str())), 0);
    EXPECT_EQ(host::fake::CountCalls(Key("sendMMS").c_str()), 0);

    EXPECT_EQ(CVUtilsTelephony::SendMMS(CVString("+861"), CVString("s"), CVString("t"), CVString(picture.c_str())), 1);
    EXPECT_EQ(host::fake::TakeCalls(), std::vector<std::string>{Key("sendMMS(+861,s,t," + picture + ")")});

    ndkshim::ClearLogLines();
    host::fake::SetInt(Key("sendMMS").c_str(), 1);
    EXPECT_EQ(CVUtilsTelephony::SendMMS(CVString("+861"), CVString("s"), CVString("t"), CVString(picture.c_str())), 0);
    EXPECT_TRUE(Logged("test", "invalid address"));
    host::fake::SetInt(Key("sendMMS").c_str(), 2);
    EXPECT_EQ(CVUtilsTelephony::SendMMS(CVString("+861"), CVString("s"), CVString("t"), CVString(picture.c_str())), 0);
}

TEST_F(DeviceServices, PackageIsHandedOnOnlyWithTheTrustedDigest) {
    // SHA-256 of "abc".
    const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    std::string package = WriteFile("app.apk", "abc");
    CVString path(package.c_str());
    host::fake::TakeCalls();

    ASSERT_EQ(CVUtilsOS::SetTrustedPackageDigest(nullptr), 1);
    EXPECT_EQ(CVUtilsOS::SetUpSoftWare(path), 0);
    ASSERT_EQ(CVUtilsOS::SetTrustedPackageDigest("0000000000000000000000000000000000000000000000000000000000000000"),
              1);
    EXPECT_EQ(CVUtilsOS::SetUpSoftWare(path), 0);
    EXPECT_TRUE(host::fake::TakeCalls().empty());

    EXPECT_EQ(CVUtilsOS::SetTrustedPackageDigest("ba7816bf"), 0);
    EXPECT_EQ(CVUtilsOS::SetTrustedPackageDigest(std::string(64, 'g').c_str()), 0);
    ASSERT_EQ(CVUtilsOS::SetTrustedPackageDigest(kAbc), 1);
    EXPECT_EQ(CVUtilsOS::SetUpSoftWare(path), 1);
    EXPECT_EQ(host::fake::TakeCalls(), std::vector<std::string>{Key("setupSoftware(" + package + ")")});

    // Same name, other bytes.
    WriteFile("app.apk", "abd");
    EXPECT_EQ(CVUtilsOS::SetUpSoftWare(path), 0);
    CVString missing((dir + "/none.apk").c_str());
    ndkshim::ClearLogLines();
    EXPECT_EQ(CVUtilsOS::SetUpSoftWare(missing), 0);
    EXPECT_TRUE(Logged("test", "file do not exist."));
    EXPECT_TRUE(host::fake::TakeCalls().empty());
    CVUtilsOS::SetTrustedPackageDigest(nullptr);
}

TEST_F(DeviceServices, OsTypeNeedsNoDevice) {
    CVString name;
    EXPECT_EQ(CVUtilsOS::GetOsTypeName(name), 1);
    EXPECT_EQ(Narrow(name), "Android");
    EOsType type = static_cast<EOsType>(0);
    EXPECT_EQ(CVUtilsOS::GetOsType(type), 1);
    EXPECT_EQ(type, OS_TYPE_ANDROID);
}
