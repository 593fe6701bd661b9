#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "vi/vos/VLog.h"
#include "vi/vos/vsi/android/VCompass.h"
#include "vi/vos/vsi/android/VGpsMan.h"

using namespace _tavmo_vi::vi_map;

namespace {

class Recorder : public CVGpsObserver {
public:
    void Update(const CVGpsDetailInfo* fix) override { fixes.push_back(*fix); }
    std::vector<CVGpsDetailInfo> fixes;
};

class Sensors : public devtest::DeviceTest {
protected:
    static void SetUpTestSuite() {
        DeviceTest::SetUpTestSuite();
        ASSERT_TRUE(host::RegisterNative("com/tavmo/vi/VGps", "updateGps", "(DDFFFI)V",
                                         reinterpret_cast<void*>(Java_com_tavmo_vi_VGps_updateGps)));
        ASSERT_TRUE(host::RegisterNative("com/tavmo/vi/VCompass", "updateCompass", "(F)V",
                                         reinterpret_cast<void*>(Java_com_tavmo_vi_VCompass_updateCompass)));
    }
    void TearDown() override {
        CVGpsMan::UnInitialize();
        CVGpsMan::Pause(0);
        CVCompass::UnInit();
        DeviceTest::TearDown();
    }

    // VGps.pushFix, as the device would hand a fix over.
    void PushFix(double lon, double lat, float a, float b, float c, int d) {
        jclass cls = env->FindClass("com/tavmo/vi/VGps");
        jmethodID push = env->GetStaticMethodID(cls, "pushFix", "(DDFFFI)V");
        ASSERT_NE(push, nullptr);
        env->CallStaticVoidMethod(cls, push, lon, lat, a, b, c, d);
    }
    void PushHeading(float heading) {
        jclass cls = env->FindClass("com/tavmo/vi/VCompass");
        jmethodID push = env->GetStaticMethodID(cls, "pushHeading", "(F)V");
        ASSERT_NE(push, nullptr);
        env->CallStaticVoidMethod(cls, push, heading);
    }
};

}  // namespace

TEST_F(Sensors, FixReachesObserversOnceAndPauseDropsFixes) {
    // Before Initialize a fix is dropped.
    PushFix(1, 1, 1, 1, 1, 1);
    EXPECT_EQ(CVGpsMan::GetLastLocation().fLongitude, 0.0f);

    Recorder observer;
    EXPECT_EQ(CVGpsMan::AttachGpsObserver(&observer), 0);
    ASSERT_EQ(CVGpsMan::Initialize(), 1);
    EXPECT_EQ(CVGpsMan::Initialize(), 1);
    EXPECT_EQ(host::fake::CountCalls("com/tavmo/vi/VGps.init"), 1);
    EXPECT_EQ(CVGpsMan::AttachGpsObserver(&observer), 1);
    EXPECT_EQ(CVGpsMan::AttachGpsObserver(&observer), 0);

    PushFix(116.3, 39.9, 1, 2, 3, 70000);
    ASSERT_EQ(observer.fixes.size(), 1u);
    const CVGpsDetailInfo& fix = observer.fixes[0];
    EXPECT_EQ(fix.nState, 1);
    EXPECT_EQ(fix.fLongitude, 116.3f);
    EXPECT_EQ(fix.fLatitude, 39.9f);
    EXPECT_EQ(fix.fSpeed, 1.0f);
    EXPECT_EQ(fix.fDirection, 2.0f);
    EXPECT_EQ(fix.fAccuracy, 3.0f);
    EXPECT_EQ(static_cast<unsigned short>(fix.sValue), 70000 & 0xFFFF);
    EXPECT_EQ(fix.fAltitude, 0.0f);
    EXPECT_EQ(fix.nExtra, 0);

    PushFix(116.3, 39.9, 1, 2, 3, 70000);
    EXPECT_EQ(observer.fixes.size(), 1u);
    PushFix(116.3, 39.9, 1, 2, 4, 70000);  // only the accuracy changed
    ASSERT_EQ(observer.fixes.size(), 2u);
    EXPECT_EQ(CVGpsMan::GetLastLocation().fAccuracy, 4.0f);

    EXPECT_EQ(CVGpsMan::Pause(1), 0);
    PushFix(120, 30, 1, 2, 3, 4);
    EXPECT_EQ(observer.fixes.size(), 2u);
    EXPECT_EQ(CVGpsMan::GetLastLocation().fLongitude, 116.3f);
    EXPECT_EQ(CVGpsMan::Pause(0), 1);
    PushFix(120, 30, 1, 2, 3, 4);
    EXPECT_EQ(observer.fixes.size(), 3u);

    EXPECT_EQ(CVGpsMan::DetachGpsObserver(&observer), 1);
    EXPECT_EQ(CVGpsMan::DetachGpsObserver(&observer), 0);
    PushFix(121, 31, 1, 2, 3, 4);
    EXPECT_EQ(observer.fixes.size(), 3u);
    EXPECT_EQ(CVGpsMan::GetLastLocation().fLongitude, 121.0f);
}

TEST_F(Sensors, NotifyOrderIsAttachOrderAndNanAlwaysCountsAsChange) {
    ASSERT_EQ(CVGpsMan::Initialize(), 1);
    std::vector<int> order;
    struct Tagged : CVGpsObserver {
        Tagged(std::vector<int>* o, int t) : order(o), tag(t) {}
        void Update(const CVGpsDetailInfo*) override { order->push_back(tag); }
        std::vector<int>* order;
        int tag;
    } first(&order, 1), second(&order, 2);
    CVGpsMan::AttachGpsObserver(&first);
    CVGpsMan::AttachGpsObserver(&second);
    PushFix(0.0 / 0.0, 1, 1, 1, 1, 1);
    PushFix(0.0 / 0.0, 1, 1, 1, 1, 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2}));
    // Beyond the float range the position becomes an infinity, not garbage.
    PushFix(1e300, -1e300, 1, 1, 1, 1);
    EXPECT_EQ(CVGpsMan::GetLastLocation().fLongitude, INFINITY);
    EXPECT_EQ(CVGpsMan::GetLastLocation().fLatitude, -INFINITY);
}

TEST_F(Sensors, FailedInitializeLeavesNothingSoTheNextOneRetries) {
    host::fake::SetBool("com/tavmo/vi/VGps.init", false);
    EXPECT_EQ(CVGpsMan::Initialize(), 0);
    EXPECT_EQ(CVGpsMan::m_hHandle.load(), nullptr);
    Recorder observer;
    EXPECT_EQ(CVGpsMan::AttachGpsObserver(&observer), 0);
    host::fake::SetThrows("com/tavmo/vi/VGps.init", true);
    EXPECT_EQ(CVGpsMan::Initialize(), 0);

    host::fake::Clear("com/tavmo/vi/VGps.init");
    EXPECT_EQ(CVGpsMan::Initialize(), 1);
    EXPECT_EQ(host::fake::CountCalls("com/tavmo/vi/VGps.init"), 3);
    EXPECT_EQ(CVGpsMan::UnInitialize(), 1);
    EXPECT_EQ(host::fake::CountCalls("com/tavmo/vi/VGps.unInit"), 1);

    EXPECT_EQ(CVGpsMan::UnInitialize(), 0);
    EXPECT_STREQ(CVException::GetLastError(), "Error:m_hHandle didnot created");
    EXPECT_STREQ(CVException::GetLastErrorModule(), "vi/vos/vsi/CVDeviceAPI");

    ASSERT_EQ(CVGpsMan::Initialize(), 1);
    host::fake::SetBool("com/tavmo/vi/VGps.unInit", false);
    EXPECT_EQ(CVGpsMan::UnInitialize(), 0);  // the peer's answer; stopped all the same
    EXPECT_EQ(CVGpsMan::m_hHandle.load(), nullptr);
}

TEST_F(Sensors, CompassKeepsHeadingsOnlyWhileRunning) {
    EXPECT_EQ(CVCompass::UnInit(), 1);
    tagCompassInfo info = {9, 9.0f, 9};
    EXPECT_EQ(CVCompass::GetCompassInfo(info), 0);
    EXPECT_EQ(info.state, 9);
    PushHeading(45.0f);

    host::fake::TakeCalls();
    ASSERT_EQ(CVCompass::Init(), 1);
    EXPECT_EQ(CVCompass::Init(), 1);
    EXPECT_EQ(host::fake::TakeCalls(), std::vector<std::string>{"com/tavmo/vi/VCompass.init()"});
    EXPECT_EQ(CVCompass::GetCompassInfo(info), 1);
    EXPECT_EQ(info.state, 0);  // nothing arrived while stopped

    PushHeading(87.5f);
    ASSERT_EQ(CVCompass::GetCompassInfo(info), 1);
    EXPECT_EQ(info.state, 1);
    EXPECT_EQ(info.heading, 87.5f);
    EXPECT_EQ(info.accuracy, 0);

    EXPECT_EQ(CVCompass::UnInit(), 1);
    EXPECT_EQ(CVCompass::m_bHaveCompass.load(), 0);
    EXPECT_EQ(host::fake::TakeCalls(), std::vector<std::string>{"com/tavmo/vi/VCompass.unInit()"});
    PushHeading(10.0f);
    EXPECT_EQ(CVCompass::GetCompassInfo(info), 0);
    EXPECT_EQ(info.heading, 87.5f);

    host::fake::SetThrows("com/tavmo/vi/VCompass.init", true);
    EXPECT_EQ(CVCompass::Init(), 0);
    EXPECT_EQ(CVCompass::m_hHandle.load(), nullptr);
}
