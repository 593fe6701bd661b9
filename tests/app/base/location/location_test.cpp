// The location component on the in-process VM: GPS fixes through the GPS
// manager and the host's VGps peer, the periodic step through timer 1090 on
// "Quvex-Timer" and the message bus, records and conversions.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/base/location/AppLocation.h"
#include "app/base/location/LocationEngine.h"
#include "app/base/location/NationalOffset.h"
#include "app/base/location/VLocationInterface.h"
#include "host/Jvm.h"
#include "support/vitest/jvm.h"
#include "support/vitest/text.h"
#include "support/vitest/wait.h"
#include "vi/vos/VCoord.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTimer.h"
#include "vi/vos/vsi/android/VGpsMan.h"

using namespace _tavmo_framework;
using _tavmo_vi::V_S_OK;
using _tavmo_vi::vi_map::CVGpsDetailInfo;
using _tavmo_vi::vi_map::CVGpsMan;
using _tavmo_vi::vi_map::CVMsg;

namespace {

const VHRESULT kNotImpl = static_cast<VHRESULT>(0x80004001);

// What the listener heard, on the bus thread.
std::mutex g_heardLock;
std::vector<CVBundle> g_heard;

int Listen(CVBundle& record) {
    std::lock_guard<std::mutex> lk(g_heardLock);
    g_heard.push_back(record);
    return 0;
}

size_t HeardCount() {
    std::lock_guard<std::mutex> lk(g_heardLock);
    return g_heard.size();
}

CVBundle LastHeard() {
    std::lock_guard<std::mutex> lk(g_heardLock);
    return g_heard.empty() ? CVBundle() : g_heard.back();
}

_VDPoint Expected(double lon, double lat) {
    _VDPoint gcj{0, 0}, zq{0, 0};
    _VDPoint wgs{static_cast<float>(lon), static_cast<float>(lat)};
    if (_tavmo_vi::wgsll_to_gcjll(wgs, &gcj) != 0) gcj = wgs;
    _tavmo_vi::gcjll_to_zqll(gcj, &zq);
    return _tavmo_vi::ll2mc(zq);
}

CVGpsDetailInfo Fix(int state, float lon, float lat, float accuracy) {
    CVGpsDetailInfo fix = {};
    fix.nState = state;
    fix.fLongitude = lon;
    fix.fLatitude = lat;
    fix.fDirection = 90.5f;
    fix.fSpeed = 1.25f;
    fix.fAccuracy = accuracy;
    fix.sValue = 9;  // satellites
    return fix;
}

class Location : public vitest::JvmFrameTest {
protected:
    static void SetUpTestSuite() {
        vitest::JvmFrameTest::SetUpTestSuite();
        ASSERT_TRUE(host::RegisterNative("com/tavmo/vi/VGps", "updateGps", "(DDFFFI)V",
                                         reinterpret_cast<void*>(Java_com_tavmo_vi_VGps_updateGps)));
        ASSERT_TRUE(CVMsg::GlobalInit());
    }
    void SetUp() override {
        vitest::JvmFrameTest::SetUp();
        host::fake::Reset();
        {
            std::lock_guard<std::mutex> lk(g_heardLock);
            g_heard.clear();
        }
        void* out = nullptr;
        ASSERT_EQ(IVLocationFactory::CreateInstance(CVString(kLocationInterfaceId), &out), V_S_OK);
        loc = static_cast<IVLocationInterface*>(out);
    }
    void TearDown() override {
        if (loc) {
            EXPECT_EQ(loc->Release(), 0);
        }
        EXPECT_FALSE(CVGpsMan::m_hHandle.load()) << "the last Release stops the GPS";
        CVGpsDetailInfo none = {};
        none.nState = 1;
        CVGpsMan::Initialize();
        CVGpsMan::SetDetailInfo(none);
        CVGpsMan::UnInitialize();
        host::fake::Reset();
        vitest::JvmFrameTest::TearDown();
    }

    void Start(int mode, int spanMs) {
        CVBundle options;
        options.SetInt(CVString("nLocType"), mode);
        options.SetInt(CVString("nScanSpan"), spanMs);
        options.SetInt(CVString("nServiceMode"), 1);
        ASSERT_EQ(loc->SetLocOption(options), 1);
    }
    CAppLocation& App() { return static_cast<CLocationEngine*>(loc)->App(); }
    void PushFix(double lon, double lat, float speed, float direction, float accuracy, int satellites) {
        jclass cls = env->FindClass("com/tavmo/vi/VGps");
        jmethodID push = env->GetStaticMethodID(cls, "pushFix", "(DDFFFI)V");
        ASSERT_NE(push, nullptr);
        env->CallStaticVoidMethod(cls, push, lon, lat, speed, direction, accuracy, satellites);
    }
    // Waits for a record at (x, y) of the fix (lon, lat).
    bool HeardAt(double lon, double lat) {
        _VDPoint want = Expected(lon, lat);
        return vitest::WaitFor(
            [&] {
                CVBundle r = LastHeard();
                return std::fabs(r.GetDouble(CVString("Locationptx")) - want.x) < 1e-6 &&
                       std::fabs(r.GetDouble(CVString("Locationpty")) - want.y) < 1e-6;
            },
            1000);
    }

    IVLocationInterface* loc = nullptr;
};

}  // namespace

TEST_F(Location, AFreshFixReachesTheListenerWithThirteenKeysInMercator) {
    ASSERT_EQ(loc->SetLocListener(nullptr), 0);
    ASSERT_EQ(loc->SetLocListener(&Listen), 1);
    Start(2, 100);
    CVGpsMan::SetDetailInfo(Fix(3, 116.3f, 39.9f, 3500.7f));
    ASSERT_TRUE(HeardAt(116.3f, 39.9f));
    CVBundle r = LastHeard();
    CVArray<CVString> keys;
    r.GetKeys(keys);
    std::string names;
    for (int i = 0; i < keys.GetSize(); ++i) names += vitest::Utf8(keys[i]) + ",";
    EXPECT_EQ(names,
              "Locationtype,Signalstate,Countrycode,Networkcode,Areacode,Cellid,Locationptx,Locationpty,Radius,"
              "Direction,Veloctiy,Altitude,Satllitenum,");
    EXPECT_EQ(r.GetInt(CVString("Locationtype")), 4);
    EXPECT_EQ(r.GetInt(CVString("Signalstate")), 3);
    EXPECT_EQ(r.GetInt(CVString("Radius")), 3500) << "a fresh fix keeps its radius";
    EXPECT_FLOAT_EQ(r.GetFloat(CVString("Direction")), 90.5f);
    EXPECT_FLOAT_EQ(r.GetFloat(CVString("Veloctiy")), 1.25f);
    EXPECT_EQ(r.GetInt(CVString("Satllitenum")), 9);

    // A fix of the host's peer (state 1) after the start locates as well.
    PushFix(121.5, 31.2, 2, 3, 15, 6);
    ASSERT_TRUE(HeardAt(121.5, 31.2));
    EXPECT_EQ(LastHeard().GetInt(CVString("Radius")), 15);
    EXPECT_EQ(LastHeard().GetInt(CVString("Satllitenum")), 6);

    // GetLocInfo: the same record without the cell keys.
    CVBundle info;
    ASSERT_EQ(loc->GetLocInfo(info), 1);
    EXPECT_EQ(info.GetSize(), 9);
    EXPECT_FALSE(info.ContainsKey(CVString("Cellid")));
    EXPECT_EQ(info.GetInt(CVString("Signalstate")), 3);
}

TEST_F(Location, PeerFixesFromBeforeTheStartDoNotLocate) {
    ASSERT_EQ(CVGpsMan::Initialize(), 1);  // started by someone else
    PushFix(100, 30, 1, 1, 10, 4);
    loc->SetLocListener(&Listen);
    Start(2, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(HeardCount(), 0u) << "the fix left from before is not a location";
    PushFix(101, 31, 1, 1, 10, 4);
    EXPECT_TRUE(HeardAt(101, 31));
}

TEST_F(Location, WithoutAFreshFixRecordsFollowTheMode) {
    Start(2, 100000);
    CVGpsMan::SetDetailInfo(Fix(3, 116.3f, 39.9f, 3500));
    CVBundle info;
    loc->GetLocInfo(info);
    EXPECT_EQ(info.GetInt(CVString("Radius")), 3500);

    // Mode 4 after a state-0 fix: the last fix record, signal 2, radius cut.
    EXPECT_EQ(App().SetLocationMode(4), 1);
    CVGpsMan::SetDetailInfo(Fix(0, 1, 1, 5));
    info = CVBundle();
    loc->GetLocInfo(info);
    EXPECT_EQ(info.GetInt(CVString("Locationtype")), 4);
    EXPECT_EQ(info.GetInt(CVString("Signalstate")), 2);
    EXPECT_EQ(info.GetInt(CVString("Radius")), 2000);
    EXPECT_DOUBLE_EQ(info.GetDouble(CVString("Locationptx")), Expected(116.3f, 39.9f).x);

    // Mode 2 without a fix: the located record (never written here).
    EXPECT_EQ(App().SetLocationMode(2), 1);
    info = CVBundle();
    loc->GetLocInfo(info);
    EXPECT_EQ(info.GetInt(CVString("Signalstate")), 0);
    EXPECT_EQ(info.GetDouble(CVString("Locationptx")), 0.0);

    // Mode 1: type 1, signal 2; the GPS stops.
    EXPECT_EQ(App().SetLocationMode(1), 1);
    EXPECT_FALSE(CVGpsMan::m_hHandle.load());
    info = CVBundle();
    loc->GetLocInfo(info);
    EXPECT_EQ(info.GetInt(CVString("Locationtype")), 1);
    EXPECT_EQ(info.GetInt(CVString("Signalstate")), 2);

    EXPECT_EQ(App().SetLocationMode(7), 0);
    EXPECT_EQ(App().GetLocationMode(), 1);
}

TEST_F(Location, ModeChangesStartAndStopThePeerOnlyWhenTheyMust) {
    EXPECT_EQ(App().SetLocationMode(2), 1);
    EXPECT_EQ(App().SetLocationMode(2), 1);
    EXPECT_EQ(host::fake::CountCalls("com/tavmo/vi/VGps.init"), 1);
    EXPECT_EQ(App().ResetGPSMode(), 1);
    EXPECT_EQ(host::fake::CountCalls("com/tavmo/vi/VGps.unInit"), 1);
    EXPECT_EQ(host::fake::CountCalls("com/tavmo/vi/VGps.init"), 2);
    EXPECT_EQ(App().SetLocationMode(3), 1);
    EXPECT_EQ(host::fake::CountCalls("com/tavmo/vi/VGps.unInit"), 2);
    EXPECT_EQ(App().ResetGPSMode(), 0);
}

TEST_F(Location, TheStepRunsOnTimer1090AndStopsWithTheComponent) {
    loc->SetLocListener(&Listen);
    Start(2, 100);
    EXPECT_TRUE(_tavmo_vi::vi_map::CVTimer::IsRunning());
    _tavmo_vi::vi_map::CVTimer::tagCTimerData data;
    ASSERT_TRUE(_tavmo_vi::vi_map::CVTimer::GetTimerData(CAppLocation::kTimerId, data));
    EXPECT_EQ(data.period, 100u);
    EXPECT_EQ(data.interval, 100u);
    CVGpsMan::SetDetailInfo(Fix(3, 10, 10, 1));
    ASSERT_TRUE(vitest::WaitFor([] { return HeardCount() >= 3; }, 20000)) << "steps repeat";

    // A bad span keeps the one before.
    CVBundle options;
    options.SetInt(CVString("nLocType"), 2);
    options.SetInt(CVString("nScanSpan"), -5);
    loc->SetLocOption(options);
    ASSERT_TRUE(_tavmo_vi::vi_map::CVTimer::GetTimerData(CAppLocation::kTimerId, data));
    EXPECT_EQ(data.interval, 100u);

    EXPECT_EQ(loc->Release(), 0);
    loc = nullptr;
    EXPECT_FALSE(_tavmo_vi::vi_map::CVTimer::GetTimerData(CAppLocation::kTimerId, data));
    size_t heard = HeardCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(HeardCount(), heard);
}

TEST_F(Location, NamedPointsConvertByTheirSystemIgnoringCase) {
    const float x = 116.404f, y = 39.915f;
    _VDPoint zq{0, 0};
    _tavmo_vi::gcjll_to_zqll(_VDPoint{x, y}, &zq);
    const struct {
        const char* type;
        _VDPoint want;
    } cases[] = {
        {"wgs84", Expected(x, y)},
        {"WGS84", Expected(x, y)},
        {"gcj02", _tavmo_vi::ll2mc(zq)},
        {"Zq09LL", _tavmo_vi::ll2mc(_VDPoint{x, y})},
        {"", _tavmo_vi::ll2mc(_VDPoint{x, y})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        CVBundle out;
        ASSERT_EQ(loc->Coordinate_encryptEx(x, y, out, CVString(c.type)), 1);
        EXPECT_DOUBLE_EQ(out.GetDouble(CVString("x")), c.want.x);
        EXPECT_DOUBLE_EQ(out.GetDouble(CVString("y")), c.want.y);
    }
    // Outside the offset's area a WGS-84 point is taken as it is.
    CVBundle far;
    ASSERT_EQ(loc->Coordinate_encryptEx(7.42f, 43.74f, far, CVString("wgs84")), 1);
    EXPECT_DOUBLE_EQ(far.GetDouble(CVString("x")), Expected(7.42f, 43.74f).x);

    CVBundle untouched;
    untouched.SetInt(CVString("x"), 5);
    EXPECT_EQ(loc->Coordinate_encryptEx(x, y, untouched, CVString("zq09mc")), 0);
    EXPECT_EQ(untouched.GetInt(CVString("x")), 5);
    EXPECT_FALSE(untouched.ContainsKey(CVString("y")));
}

TEST_F(Location, FactoryHandsOutOneEngineForItsOwnIdOnly) {
    int marker = 0;
    void* out = &marker;
    EXPECT_EQ(IVLocationFactory::CreateInstance(CVString("tavmo_base_location_interface"), &out), kNotImpl);
    EXPECT_EQ(IVLocationFactory::CreateInstance(CVString(kLocationInterfaceId), nullptr), kNotImpl);
    EXPECT_EQ(out, &marker);
    ASSERT_EQ(IVLocationFactory::CreateInstance(CVString(kLocationInterfaceId), &out), V_S_OK);
    EXPECT_EQ(out, loc);
    EXPECT_EQ(loc->QueryInterface(CVString("tavmo_base_commonmemcache_interface"), &out), kNotImpl);
    EXPECT_EQ(loc->Release(), 1);
}

TEST(NationalOffset, IntegerFormFollowsTheLibraryOffsetWithoutState) {
    const double u = kNationalOffsetUnitsPerDegree;
    unsigned lng = static_cast<unsigned>(116.3 * u), lat = static_cast<unsigned>(39.9 * u);
    unsigned outLng = 1, outLat = 1;
    EXPECT_EQ(wgtochina_lb(0, lng, lat, 50, 0, 0, &outLng, &outLat), 0);
    EXPECT_EQ(outLng, lng);
    EXPECT_EQ(outLat, lat);

    _VDPoint gcj{0, 0};
    ASSERT_EQ(_tavmo_vi::wgsll_to_gcjll(_VDPoint{lng / u, lat / u}, &gcj), 0);
    for (int call = 0; call < 2; ++call) {  // the same answer every time
        EXPECT_EQ(wgtochina_lb(1, lng, lat, 50, 1, 1000u * call, &outLng, &outLat), 0);
        EXPECT_EQ(outLng, static_cast<unsigned>(gcj.x * u));
        EXPECT_EQ(outLat, static_cast<unsigned>(gcj.y * u));
        EXPECT_NE(outLng, lng);
    }
    const struct {
        unsigned lng, lat;
        int height;
    } rejected[] = {
        {lng, lat, 5001},
        {static_cast<unsigned>(7.42 * u), static_cast<unsigned>(43.74 * u), 0},
        {0xFFFFFFFFu, lat, 0},
    };
    for (const auto& r : rejected) {
        outLng = outLat = 1;
        EXPECT_EQ(wgtochina_lb(1, r.lng, r.lat, r.height, 0, 0, &outLng, &outLat), kNationalOffsetRejected);
        EXPECT_EQ(outLng, 0u);
        EXPECT_EQ(outLat, 0u);
    }
    EXPECT_EQ(wgtochina_lb(1, lng, lat, 0, 0, 0, nullptr, &outLat), kNationalOffsetRejected);
}
