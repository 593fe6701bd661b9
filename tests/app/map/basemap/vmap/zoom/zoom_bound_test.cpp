// Zoom to bound: the level at which a map rectangle fits a view, by control
// mode, with the screen density of the device on the in-process VM.
#include <gtest/gtest.h>

#include <string>

#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "host/Jvm.h"
#include "support/vitest/jvm.h"
#include "vi/vos/VMem.h"

namespace {

const std::string kDevice = "com/tavmo/vi/VDeviceAPI.";

class ZoomToBound : public vitest::JvmTest {
protected:
    void SetUp() override {
        host::fake::Reset();
        host::fake::SetFloat((kDevice + "getScreenDensity").c_str(), 1.0f);
        c = _tavmo_vi::VNew<CVMapControl>(1, __FILE__, __LINE__);
        ASSERT_NE(nullptr, c);
        MapStatusLimits limits = MapStatusLimits::Defaults();  // levels 4 .. 21
        c->SetMapStatusLimits(limits);
        Set(1, 12.5f, 1.0f);
    }
    void TearDown() override {
        CVMapControl::RemoveMapControl(c);
        CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
        host::fake::Reset();
    }
    void Set(int mode, float level, float dpi) {
        c->SetControlModeValue(mode);
        CMapStatus s;
        s.level = level;
        s.dpiScale = dpi;
        s.screenRect = CVRect(0, 0, 400, 800);
        c->SetCurrentStatus(s);
    }

    CVMapControl* c = nullptr;
};

TEST_F(ZoomToBound, SizeFormHalvesToAQuarterOfTheView) {
    const CVRect bound(0, 0, 1600, 100);
    struct Case {
        int mode;
        float dpi;
        int width, height;
        float expected;
    } cases[] = {
        {1, 1.0f, 400, 800, 16.0f},   // 1600 -> 100 in 4 halvings
        {7, 1.0f, 400, 800, 16.0f},   //
        {1, 2.0f, 400, 800, 15.0f},   // a quarter is 50 device-independent pixels
        {1, 0.0f, 400, 800, 16.0f},   // no dpi scale: as 1
        {2, 1.0f, 400, 800, 4.0f},    // the minimum level
        {5, 1.0f, 400, 800, 20.0f},   //
        {1, 1.0f, 0, 800, 12.5f},     // no view: the current level
        {1, 1.0f, 400, -1, 12.5f},    //
        {1, 1.0f, 4, 4, 10.0f},       // 1600 -> 1 in 10 halvings
    };
    for (const Case& k : cases) {
        Set(k.mode, 12.5f, k.dpi);
        EXPECT_EQ(k.expected, c->GetZoomToBound(bound, k.width, k.height))
            << "mode " << k.mode << " dpi " << k.dpi << " " << k.width << "x" << k.height;
    }
    EXPECT_EQ(12.5f, c->GetZoomToBound(CVRect(5, 5, 5, 5), 400, 800)) << "a point";
    EXPECT_EQ(20.0f, c->GetZoomToBound(CVRect(0, 0, 1, 1), 400, 800)) << "at most 20";
    EXPECT_EQ(4.0f, c->GetZoomToBound(CVRect(0, 0, 1 << 30, 1), 400, 800)) << "clamped to the minimum";
    MapStatusLimits low = MapStatusLimits::Defaults();
    low.maxLevel = 18;
    c->SetMapStatusLimits(low);
    EXPECT_EQ(18.0f, c->GetZoomToBound(CVRect(0, 0, 1, 1), 400, 800));
}

TEST_F(ZoomToBound, ViewFormKeepsMarginsScaledByTheScreenDensity) {
    const CVRect bound(0, 0, 1600, 100);
    const CVRect view(0, 0, 400, 800);
    const CVRect narrower(0, 0, 1520, 100);
    EXPECT_EQ(16.0f, c->GetZoomToBound(narrower, view)) << "quarters of 380 x 700: 95 and 175";
    EXPECT_EQ(15.0f, c->GetZoomToBound(bound, view));
    host::fake::SetFloat((kDevice + "getScreenDensity").c_str(), 2.0f);
    EXPECT_EQ(15.0f, c->GetZoomToBound(narrower, view)) << "quarters of 360 x 600: 90 and 150";
    EXPECT_EQ(15.0f, c->GetZoomToBound(bound, view));
    EXPECT_EQ(15.0f, c->GetZoomToBound(bound, CVRect())) << "an empty view is the screen";
    // Margins larger than the view: the current level.
    EXPECT_EQ(12.5f, c->GetZoomToBound(bound, CVRect(0, 0, 40, 200)));
    Set(7, 12.5f, 1.0f);
    EXPECT_EQ(20.0f, c->GetZoomToBound(bound, view)) << "mode 7 is not fitted here";
    Set(2, 12.5f, 1.0f);
    EXPECT_EQ(4.0f, c->GetZoomToBound(bound, view));
}

TEST_F(ZoomToBound, HorizontalLineIsFittedOnlyByTheSizeForm) {
    const CVRect line(0, 50, 1600, 50);
    EXPECT_EQ(16.0f, c->GetZoomToBound(line, 400, 800));
    EXPECT_EQ(12.5f, c->GetZoomToBound(line, CVRect(0, 0, 400, 800)));
    EXPECT_EQ(12.5f, c->GetZoomToBoundF(line, CVRect(0, 0, 400, 800)));
}

TEST_F(ZoomToBound, ContinuousFormIsNotRounded) {
    // Values from log2 in double precision (python3 math.log).
    Set(1, 12.5f, 1.5f);
    EXPECT_NEAR(15.374729510625308, c->GetZoomToBoundF(CVRect(0, 0, 1234, 567), CVRect(0, 0, 300, 500)), 1e-5);
    Set(7, 12.5f, 1.0f);
    EXPECT_NEAR(16.0, c->GetZoomToBoundF(CVRect(0, 0, 1600, 100), CVRect()), 1e-5);
    EXPECT_EQ(21.0f, c->GetZoomToBoundF(CVRect(0, 0, 2, 2), CVRect(0, 0, 400, 800))) << "clamped";
    Set(5, 12.5f, 1.0f);
    EXPECT_EQ(20.0f, c->GetZoomToBoundF(CVRect(0, 0, 1600, 100), CVRect()));
    Set(2, 12.5f, 1.0f);
    EXPECT_EQ(4.0f, c->GetZoomToBoundF(CVRect(0, 0, 1600, 100), CVRect()));
}

}  // namespace
