// Device services and peers before library load: no VM in this process.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/vitest/text.h"
#include "vi/vos/VLog.h"
#include "vi/vos/vsi/android/VAudioFilePlayer.h"
#include "vi/vos/vsi/android/VAudioRecorder.h"
#include "vi/vos/vsi/android/VCompass.h"
#include "vi/vos/vsi/android/VDeviceAPI.h"
#include "vi/vos/vsi/android/VDeviceAPINavi.h"
#include "vi/vos/vsi/android/VNetStateObservable.h"
#include "vi/vos/vsi/android/VGpsMan.h"

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;
using vitest::Narrow;

TEST(DeviceBeforeLoad, JavaBackedQueriesFailAndKeepTheirOutputs) {
    CVString text("kept");
    int (*textQueries[])(CVString&) = {
        CVUtilsOS::GetOsVersion,      CVUtilsAppInfo::GetSdcardPath, CVUtilsAppInfo::GetCUID,
        CVUtilsAppInfo::GetCachePath, CVUtilsAppInfo::GetAppVersion, CVUtilsTelephony::GetCellId,
        CVUtilsTelephony::GetLac,     CVUtilsTelephony::GetUniqueID, CVUtilsTelephony::GetImsi,
    };
    for (auto query : textQueries) {
        EXPECT_EQ(query(text), 0);
        EXPECT_EQ(Narrow(text), "kept");
    }
    EXPECT_EQ(CVUtilsAppInfo::GetModuleFileName(text), 0);
    unsigned short buffer[4] = {7, 7, 7, 7};
    EXPECT_EQ(CVUtilsAppInfo::GetModuleFileName(buffer, 4), 0);
    EXPECT_EQ(buffer[0], 7);

    int a = 5, b = 6;
    EXPECT_EQ(CVUtilsOS::GetSpaceInfo(a, b), 0);
    EXPECT_EQ(CVUtilsOS::GetMemoryInfo(a, b), 0);
    EXPECT_EQ(CVUtilsScreen::GetSystemMetrics(a, b), 0);
    EXPECT_EQ(CVUtilsScreen::GetScreenBrightness(a), 0);
    EXPECT_EQ(CVUtilsScreen::getScreenDensityDpi(a), 0);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 6);
    int64_t whole = 9, wholeFree = 9;
    EXPECT_EQ(CVUtilsOS::GetSpaceInfo(whole, wholeFree), 0);
    EXPECT_EQ(whole, 9);
    float density = 1.5f;
    EXPECT_EQ(CVUtilsScreen::GetScreenDensity(density), 0);
    EXPECT_EQ(density, 1.5f);
    ENetworkType type = 4;
    EXPECT_EQ(CVUtilsNetwork::GetCurrentNetworkType(type), 0);
    EXPECT_EQ(type, 4);
    CVNetworkInfo info;
    info.type = 3;
    EXPECT_EQ(CVUtilsNetwork::GetNetworkInfo(1, info), 0);
    EXPECT_EQ(info.type, 3);
    CVTelecomInfo telecom;
    telecom.telecomCode = 8;
    EXPECT_EQ(CVUtilsNetwork::GetTelecomInfo(telecom), 0);
    EXPECT_EQ(telecom.telecomCode, 8);
    CVArray<CVWifiHotpot> list;
    list.SetSize(1);
    EXPECT_EQ(CVUtilsNetwork::GetWifiHotpot(list), 0);
    EXPECT_EQ(list.GetSize(), 1);
    EXPECT_EQ(CVUtilsNetwork::IsWifiConnected(), 0);
    EXPECT_EQ(CVUtilsScreen::SetScreenOn(1), 0);
    EXPECT_EQ(CVUtilsTelephony::TelephoneCall(CVString("1")), 0);
    EXPECT_EQ(CVUtilsTelephony::SendSMS(CVString("1"), CVString("x")), 0);
    EXPECT_EQ(CVUtilsTelephony::OpenUrl(CVString("x")), 0);

    EXPECT_EQ(CVUtilsOS::GetOsTypeName(text), 1);
    EXPECT_EQ(Narrow(text), "Android");
    EOsType os = static_cast<EOsType>(0);
    EXPECT_EQ(CVUtilsOS::GetOsType(os), 1);
    EXPECT_EQ(os, OS_TYPE_ANDROID);
}

TEST(DeviceBeforeLoad, PeersCannotStart) {
    EXPECT_EQ(CVGpsMan::Initialize(), 0);
    EXPECT_STREQ(CVException::GetLastError(), "Error:cannot get Env");
    EXPECT_EQ(CVGpsMan::GetLastLocation().nState, 1);
    EXPECT_EQ(CVCompass::Init(), 0);

    CVAudioRecorder recorder;
    _AudioFormat format = {{1, 2, 3, 4}};
    EXPECT_EQ(CVAudioRecorder::GetMinBufferSize(format), 0);
    EXPECT_EQ(recorder.Init(
                  format, 4096, 1024, [](const char*, int, void*) {}, nullptr, CALLBACK_WAY_DEFAULT),
              3);
    EXPECT_EQ(recorder.Start(), 3);
    CVMFE mfe;
    EXPECT_EQ(mfe.mfeInit(), 0);
    EXPECT_EQ(mfe.mfeOpen(), 0);

    CVAudioFilePlayer player;
    EXPECT_EQ(player.GetPeer(), nullptr);
    EXPECT_EQ(player.SetDataSource(CVString("/proc/self/status")), 1);
    EXPECT_EQ(player.GetState(), 0);
    EXPECT_EQ(player.GetVolume(), -1.0f);
}

namespace {
int gNoticeRuns = 0;
void CountNotice() { ++gNoticeRuns; }
}  // namespace

TEST(DeviceBeforeLoad, NetworkRegistrationFailsYetTheCallbackRunsAtTheNextNotice) {
    EXPECT_EQ(CVUtilsNetwork::SetNetworkChangedCallback(&CountNotice), 0);
    EXPECT_EQ(CVUtilsNetwork::UnsetNetworkChangedCallback(), 0);
    Java_com_tavmo_vi_VDeviceAPI_onNetworkStateChanged(nullptr, nullptr);
    EXPECT_EQ(gNoticeRuns, 1);
    // Without the bridge the navigation side can neither register nor query.
    EXPECT_EQ(vi_navi::CVUtilsNetwork::SetNetworkChangedCallback(&CountNotice), nullptr);
    int dpi = 7;
    EXPECT_EQ(vi_navi::CVUtilsScreen::GetScreenDensityDpi(dpi), 0);
    EXPECT_EQ(dpi, 7);
    CVString path("kept");
    EXPECT_EQ(vi_navi::CVUtilsAppInfo::GetSdcardPath(path, 0), 0);
    EXPECT_EQ(Narrow(path), "kept");
    EXPECT_EQ(vi_navi::CVUtilsOS::GetSystemUpTime(), 1.0);
    Java_com_tavmo_navisdk_vi_VDeviceAPI_onNetworkStateChanged(nullptr, nullptr);
    EXPECT_EQ(gNoticeRuns, 2);
}
