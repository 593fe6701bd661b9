// Navigation-side device services and network-change observers on the VM.
#include <gtest/gtest.h>
#include <jni.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/navi/FileLogger.h"
#include "host/Jvm.h"
#include "support/vitest/jvm.h"
#include "support/vitest/text.h"
#include "support/vitest/wait.h"
#include "vi/vos/VStorageRoot.h"
#include "vi/vos/vsi/android/VDeviceAPI.h"
#include "vi/vos/vsi/android/VDeviceAPINavi.h"
#include "vi/vos/vsi/android/VNetStateObservable.h"

using namespace _tavmo_vi;
using vitest::Narrow;

namespace {

#define NAVI "com/tavmo/navisdk/vi/VDeviceAPI."

class NaviDevice : public vitest::JvmFrameTest {
protected:
    void SetUp() override {
        vitest::JvmFrameTest::SetUp();
        host::fake::Reset();
    }
    void TearDown() override {
        host::fake::Reset();
        vitest::JvmFrameTest::TearDown();
    }
};

TEST_F(NaviDevice, TextQueriesAnswerFromTheNavigationClass) {
    struct Case {
        int (*query)(CVString&);
        const char* key;
    } cases[] = {
        {vi_navi::CVUtilsOS::GetOsVersion, NAVI "getOsVersion"},
        {vi_navi::CVUtilsOS::GetMacAddress, NAVI "getMacAddress"},
        {vi_navi::CVUtilsAppInfo::GetAppProductKind, NAVI "getAppProductKind"},
        {vi_navi::CVUtilsAppInfo::GetCUID, NAVI "getCuid"},
        {vi_navi::CVUtilsAppInfo::GetModuleFileName, NAVI "getModuleFileName"},
        {vi_navi::CVUtilsAppInfo::GetCachePath, NAVI "getCachePath"},
        {vi_navi::CVUtilsAppInfo::GetDataVersion, NAVI "getDataVersion"},
        {vi_navi::CVUtilsAppInfo::GetSDKVersion, NAVI "getSDKVersion"},
        {vi_navi::CVUtilsAppInfo::GetAppPackageVersion, NAVI "getAppPackageVersion"},
        {vi_navi::CVUtilsAppInfo::GetChannelId, NAVI "getChannelID"},
        {vi_navi::CVUtilsAppInfo::GetAppName, NAVI "getAppPackageName"},
        {vi_navi::CVUtilsTelephony::GetCellId, NAVI "getCellId"},
        {vi_navi::CVUtilsTelephony::GetLac, NAVI "getLac"},
        {vi_navi::CVUtilsTelephony::GetUniqueID, NAVI "getImei"},
        {vi_navi::CVUtilsTelephony::GetImsi, NAVI "getImsi"},
        {vi_navi::CVUtilsTelephony::GetPhoneType, NAVI "getPhoneType"},
    };
    for (const Case& c : cases) {
        host::fake::SetString(c.key, c.key);
        CVString out;
        EXPECT_EQ(c.query(out), 1) << c.key;
        EXPECT_EQ(Narrow(out), c.key);
        host::fake::SetThrows(c.key, true);
        out = CVString("kept");
        EXPECT_EQ(c.query(out), 0) << c.key;
        EXPECT_EQ(Narrow(out), "kept");
    }
    EXPECT_FALSE(env->ExceptionCheck());

    host::fake::Reset();
    CVString expected;
    ASSERT_EQ(vi_navi::CVUtilsAppInfo::GetSdcardPath(expected, 0), 1);
    EXPECT_NE(Narrow(expected), "");
    for (int n : {0, 1, 7}) {
        CVString path;
        EXPECT_EQ(vi_navi::CVUtilsAppInfo::GetSdcardPath(path, n), 1);
        EXPECT_EQ(Narrow(path), Narrow(expected));
    }
    EXPECT_EQ(vi_navi::CVUtilsAppInfo::ShowJniToast(CVString("hi")), 1);
    EXPECT_EQ(host::fake::TakeCalls().back(), NAVI "showJniToast(hi)");
}

TEST_F(NaviDevice, NumberQueriesKeepOutputsWhenTheCallFails) {
    host::fake::SetInt(NAVI "getScreenDensityDpi", 440);
    int dpi = 0;
    EXPECT_EQ(vi_navi::CVUtilsScreen::GetScreenDensityDpi(dpi), 1);
    EXPECT_EQ(dpi, 440);
    host::fake::SetThrows(NAVI "getScreenDensityDpi", true);
    dpi = 12;
    EXPECT_EQ(vi_navi::CVUtilsScreen::GetScreenDensityDpi(dpi), 0);
    EXPECT_EQ(dpi, 12);
    // A real -9999 from Java is a value, not a failure.
    host::fake::SetInt(NAVI "getAppVersionCode", -9999);
    int code = 0;
    EXPECT_EQ(vi_navi::CVUtilsAppInfo::GetAppVersionCode(code), 1);
    EXPECT_EQ(code, -9999);

    host::fake::SetFloat(NAVI "getSystemMetricsX", 719.9f);
    host::fake::SetFloat(NAVI "getSystemMetricsY", 1280.2f);
    int w = 0, h = 0;
    EXPECT_EQ(vi_navi::CVUtilsScreen::GetSystemMetrics(w, h), 1);
    EXPECT_EQ(w, 719);
    EXPECT_EQ(h, 1280);
    host::fake::SetThrows(NAVI "getSystemMetricsY", true);
    w = h = 3;
    EXPECT_EQ(vi_navi::CVUtilsScreen::GetSystemMetrics(w, h), 0);
    EXPECT_EQ(w, 719);
    EXPECT_EQ(h, 3);

    host::fake::SetInt(NAVI "getWindowWidth", 600);
    host::fake::SetInt(NAVI "getWindowHeight", 800);
    EXPECT_EQ(vi_navi::CVUtilsScreen::GetWindowSize(w, h), 1);
    EXPECT_EQ(w * 10000 + h, 6000800);
    float density = 0;
    host::fake::SetFloat(NAVI "getScreenDensity", 2.75f);
    EXPECT_EQ(vi_navi::CVUtilsScreen::GetScreenDensity(density), 1);
    EXPECT_EQ(density, 2.75f);
    host::fake::SetInt(NAVI "getCurrentNetworkType", 4);
    vi_navi::ENetworkType type = 0;
    EXPECT_EQ(vi_navi::CVUtilsNetwork::GetCurrentNetworkType(type), 1);
    EXPECT_EQ(type, 4);
    for (int answer : {0, 1, 2}) {
        host::fake::SetInt(NAVI "isWifiConnected", answer);
        EXPECT_EQ(vi_navi::CVUtilsNetwork::IsWifiConnected(), answer == 1 ? 1 : 0);
    }
}

TEST_F(NaviDevice, SizesSaturateAsIntAndStayWholeAsInt64) {
    host::fake::SetLong(NAVI "getTotalSpace", 4294967301LL);
    host::fake::SetLong(NAVI "getFreeSpace", 123);
    int total = 0, free = 0;
    EXPECT_EQ(vi_navi::CVUtilsOS::GetSpaceInfo(total, free), 1);
    EXPECT_EQ(total, INT_MAX);
    EXPECT_EQ(free, 123);
    int64_t wholeTotal = 0, wholeFree = 0;
    EXPECT_EQ(vi_navi::CVUtilsOS::GetSpaceInfo(wholeTotal, wholeFree), 1);
    EXPECT_EQ(wholeTotal, 4294967301LL);
    host::fake::SetLong(NAVI "getTotalMemory", 8LL << 30);
    host::fake::SetLong(NAVI "getAvailableMemory", 1000);
    EXPECT_EQ(vi_navi::CVUtilsOS::GetMemoryInfo(wholeTotal, wholeFree), 1);
    EXPECT_EQ(wholeTotal, 8LL << 30);
    EXPECT_EQ(vi_navi::CVUtilsOS::GetMemoryInfo(total, free), 1);
    EXPECT_EQ(total, INT_MAX);
    EXPECT_EQ(free, 1000);
}

TEST_F(NaviDevice, UpTimeIsWholeSecondsAndAtLeastOne) {
    struct {
        long long ms;
        double seconds;
    } cases[] = {{0, 1.0}, {999, 1.0}, {2500, 2.0}, {-9999, 1.0}, {86400123, 86400.0}};
    for (const auto& c : cases) {
        host::fake::SetLong("android/os/SystemClock.elapsedRealtime", c.ms);
        EXPECT_EQ(vi_navi::CVUtilsOS::GetSystemUpTime(), c.seconds) << c.ms;
    }
    host::fake::SetThrows("android/os/SystemClock.elapsedRealtime", true);
    EXPECT_EQ(vi_navi::CVUtilsOS::GetSystemUpTime(), 1.0);
}

// ---- network-change observers ----

std::vector<std::string> gCalls;
void First() { gCalls.push_back("first"); }
void Second() { gCalls.push_back("second"); }

void CallJavaNotice(JNIEnv* env, const char* cls) {
    jclass c = env->FindClass(cls);
    ASSERT_NE(c, nullptr);
    jmethodID m = env->GetStaticMethodID(c, "onNetworkStateChanged", "()V");
    ASSERT_NE(m, nullptr);
    env->CallStaticVoidMethod(c, m);
}

class NetState : public NaviDevice {
protected:
    static void SetUpTestSuite() {
        NaviDevice::SetUpTestSuite();
        ASSERT_TRUE(host::RegisterNative("com/tavmo/vi/VDeviceAPI", "onNetworkStateChanged", "()V",
                                         reinterpret_cast<void*>(&Java_com_tavmo_vi_VDeviceAPI_onNetworkStateChanged)));
        ASSERT_TRUE(host::RegisterNative(
            "com/tavmo/navisdk/vi/VDeviceAPI", "onNetworkStateChanged", "()V",
            reinterpret_cast<void*>(&Java_com_tavmo_navisdk_vi_VDeviceAPI_onNetworkStateChanged)));
    }
    void SetUp() override {
        NaviDevice::SetUp();
        gCalls.clear();
    }
    void TearDown() override {
        vi_navi::CVUtilsNetwork::UnsetNetworkChangedCallback();
        NaviDevice::TearDown();
    }
};

TEST_F(NetState, JavaNoticesRunTheCallbacksNewestFirst) {
    CVNetStateObserver* a = vi_navi::CVUtilsNetwork::SetNetworkChangedCallback(&First);
    CVNetStateObserver* b = vi_navi::CVUtilsNetwork::SetNetworkChangedCallback(&Second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (const char* cls : {"com/tavmo/vi/VDeviceAPI", "com/tavmo/navisdk/vi/VDeviceAPI"}) {
        gCalls.clear();
        CallJavaNotice(env, cls);
        EXPECT_EQ(gCalls, (std::vector<std::string>{"second", "first"})) << cls;
    }
    // The device refusing to stop keeps the observer.
    host::fake::SetBool(NAVI "unsetNetworkChangedCallbackFun", false);
    vi_navi::CVUtilsNetwork::UnsetNetworkChangedCallbackFun(a);
    EXPECT_TRUE(CVNetStateObservable::getInstance()->hasObserver(a));
    host::fake::Clear(NAVI "unsetNetworkChangedCallbackFun");
    vi_navi::CVUtilsNetwork::UnsetNetworkChangedCallbackFun(a);
    EXPECT_FALSE(CVNetStateObservable::getInstance()->hasObserver(a));
    vi_navi::CVUtilsNetwork::UnsetNetworkChangedCallbackFun(nullptr);  // not registered: nothing changes
    gCalls.clear();
    CallJavaNotice(env, "com/tavmo/navisdk/vi/VDeviceAPI");
    EXPECT_EQ(gCalls, std::vector<std::string>{"second"});

    EXPECT_EQ(vi_navi::CVUtilsNetwork::UnsetNetworkChangedCallback(), 0);
    gCalls.clear();
    CallJavaNotice(env, "com/tavmo/vi/VDeviceAPI");
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(NetState, RegistrationFollowsTheDevicesAnswer) {
    host::fake::SetBool(NAVI "setNetworkChangedCallback", false);
    EXPECT_EQ(vi_navi::CVUtilsNetwork::SetNetworkChangedCallback(&First), nullptr);
    CallJavaNotice(env, "com/tavmo/vi/VDeviceAPI");
    EXPECT_TRUE(gCalls.empty());

    // Map side: the device is asked, the callback runs at the next notice.
    host::fake::TakeCalls();
    EXPECT_EQ(vi_map::CVUtilsNetwork::SetNetworkChangedCallback(&Second), 1);
    EXPECT_EQ(host::fake::CountCalls("com/tavmo/vi/VDeviceAPI.setNetworkChangedCallback"), 1);
    EXPECT_EQ(vi_map::CVUtilsNetwork::UnsetNetworkChangedCallback(), 1);
    CallJavaNotice(env, "com/tavmo/navisdk/vi/VDeviceAPI");
    EXPECT_EQ(gCalls, std::vector<std::string>{"second"});
}

// A notice's callbacks: one registers from another thread and waits up to
// 2 s for it (a lock held through callbacks runs the wait out), one removes
// itself on the notifying thread.
std::thread gRegistrar;
bool gRegistrarStarted = false;
std::atomic<int> gRegistered{-1};
bool gRegisteredInTime = false;
CVNetStateObserver* gSelf = nullptr;
void RegistersElsewhere() {
    if (gRegistrarStarted) return;
    gRegistrarStarted = true;
    gRegistrar = std::thread([] { gRegistered = vi_map::CVUtilsNetwork::SetNetworkChangedCallback(&First); });
    gRegisteredInTime = vitest::WaitFor([] { return gRegistered.load() != -1; }, 2000);
}
void RemovesItself() {
    gCalls.push_back("self");
    vi_navi::CVUtilsNetwork::UnsetNetworkChangedCallbackFun(gSelf);
}

TEST_F(NetState, CallbacksMayRegisterAndUnregisterDuringANotice) {
    gSelf = vi_navi::CVUtilsNetwork::SetNetworkChangedCallback(&RemovesItself);
    ASSERT_NE(gSelf, nullptr);
    ASSERT_NE(vi_navi::CVUtilsNetwork::SetNetworkChangedCallback(&RegistersElsewhere), nullptr);
    CallJavaNotice(env, "com/tavmo/vi/VDeviceAPI");
    if (gRegistrar.joinable()) gRegistrar.join();
    EXPECT_TRUE(gRegisteredInTime);
    EXPECT_EQ(gRegistered.load(), 1);
    EXPECT_EQ(gCalls, std::vector<std::string>{"self"});
    EXPECT_FALSE(CVNetStateObservable::getInstance()->hasObserver(gSelf));

    gCalls.clear();
    CallJavaNotice(env, "com/tavmo/navisdk/vi/VDeviceAPI");
    EXPECT_EQ(gCalls, std::vector<std::string>{"first"});
}

TEST_F(NetState, MapSideRegistrationReportsALockThatTimedOut) {
    CVNetStateObservable::getInstance();
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        if (!CVNetStateObservable::Lock(1000)) return;
        held = true;
        vitest::WaitFor([&] { return release.load(); }, 10000);
        CVNetStateObservable::Unlock();
    });
    ASSERT_TRUE(vitest::WaitFor([&] { return held.load(); }, 20000));
    host::fake::TakeCalls();
    EXPECT_EQ(vi_map::CVUtilsNetwork::SetNetworkChangedCallback(&Second), 0);  // waits out its 3000 ms
    EXPECT_EQ(host::fake::CountCalls("com/tavmo/vi/VDeviceAPI.setNetworkChangedCallback"), 0);
    release = true;
    holder.join();
    CallJavaNotice(env, "com/tavmo/vi/VDeviceAPI");
    EXPECT_TRUE(gCalls.empty());
}

TEST(Observable, ListOperations) {
    struct Counter : CVObserver {
        int n = 0;
        void update() override { ++n; }
    } x, y;
    CVObservable list;
    list.deleteObserver(&x);  // empty list
    list.addObserver(&x);
    list.addObserver(&y);
    list.addObserver(&x);
    list.notifyObservers();
    EXPECT_EQ(x.n, 2);
    EXPECT_EQ(y.n, 1);
    list.deleteObserver(&x);
    list.notifyObservers();
    EXPECT_EQ(x.n, 3);
    EXPECT_EQ(y.n, 2);
    list.deleteAllObervers();
    list.notifyObservers();
    EXPECT_EQ(x.n + y.n, 5);
}

}  // namespace

namespace {

TEST_F(NaviDevice, AFileLoggerWithoutRootWritesUnderTheDevicesPath) {
    std::string root = std::filesystem::temp_directory_path() / ("vi_navi_root_" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    host::fake::SetString(NAVI "getSdcardPath", root.c_str());
    std::string reported;
    ASSERT_EQ(VGetDeviceStorageRoot(reported), 1);
    EXPECT_EQ(reported, root);

    FileLogger::setStorageRoot("");
    {
        FileLogger logger("NaviEngineLog/bridge.log", FileLogger::LEVEL_ALL, true, false);
        logger.log(FileLogger::LEVEL_INFO, "[%s:%d]: hello", "t", 1);
        EXPECT_EQ(logger.filePath(), root + "/NaviEngineLog/bridge.log");
    }
    std::ifstream in(root + "/NaviEngineLog/bridge.log");
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find("hello"), std::string::npos);
    // An explicit root still wins.
    FileLogger::setStorageRoot(root + "/other");
    EXPECT_EQ(FileLogger::storageRoot(), root + "/other");
    FileLogger::setStorageRoot("");
    std::filesystem::remove_all(root);
}

}  // namespace
