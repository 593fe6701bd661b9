// Init on the in-process VM: the device answers what the parameters lack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cache_fixture.h"
#include "host/Jvm.h"
#include "support/vitest/jvm.h"

using namespace _tavmo_framework;

namespace {

const std::string kDevice = "com/tavmo/vi/VDeviceAPI.";

// The device's answers are set per test.
class CacheInit : public vitest::JvmFrameTest, protected cachetest::CacheHolder {
protected:
    void SetUp() override {
        vitest::JvmFrameTest::SetUp();
        host::fake::Reset();
        Take();
    }
    void TearDown() override {
        Drop();
        host::fake::Reset();
        vitest::JvmFrameTest::TearDown();
    }
    static int DeviceCalls() {
        int n = 0;
        for (const std::string& call : host::fake::TakeCalls()) n += call.rfind(kDevice, 0) == 0;
        return n;
    }
};

}  // namespace

TEST_F(CacheInit, DeviceFillsWhatTheBundleLacksAndIsNotAskedOtherwise) {
    host::fake::SetFloat((kDevice + "getSystemMetricsX").c_str(), 720.9f);
    host::fake::SetFloat((kDevice + "getSystemMetricsY").c_str(), 1280.0f);
    host::fake::SetFloat((kDevice + "getScreenDensity").c_str(), 2.75f);
    host::fake::SetString((kDevice + "getOsVersion").c_str(), "14");
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int>> ints;
        int screenX, screenY, dpiX, dpiY;
    } cases[] = {
        {"one size given: both from the device", {{"screen_x", 1080}}, 720, 1280, 2, 2},
        {"zero density: both from the device", {{"dpi_x", 0}, {"dpi_y", 480}}, 720, 1280, 2, 2},
        {"negative size", {{"screen_x", -5}, {"screen_y", 900}, {"dpi_x", 3}, {"dpi_y", 3}}, 720, 1280, 3, 3},
        {"all given", {{"screen_x", 1080}, {"screen_y", 2340}, {"dpi_x", 440}, {"dpi_y", 441}}, 1080, 2340, 440, 441},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVBundle params;
        for (const auto& kv : c.ints) params.SetInt(CVString(kv.first), kv.second);
        host::fake::TakeCalls();
        cache->Init(params);
        EXPECT_EQ(Int("screen_x"), c.screenX);
        EXPECT_EQ(Int("screen_y"), c.screenY);
        EXPECT_EQ(Int("dpi_x"), c.dpiX);
        EXPECT_EQ(Int("dpi_y"), c.dpiY);
        EXPECT_EQ(Str("os"), "14");
        EXPECT_EQ(Str("im"), "");
    }

    // Everything present: the device is not asked at all; "im" kept.
    CVBundle full;
    full.SetString(CVString("os"), CVString("12"));
    full.SetString(CVString("im"), CVString("x"));
    for (const char* key : {"screen_x", "screen_y", "dpi_x", "dpi_y"}) full.SetInt(CVString(key), 7);
    host::fake::TakeCalls();
    cache->Init(full);
    EXPECT_EQ(DeviceCalls(), 0);
    EXPECT_EQ(Str("os"), "12");
    EXPECT_EQ(Str("im"), "x");
}

TEST_F(CacheInit, FailedDeviceQueriesLeaveTheValuesAsTheyCame) {
    for (const char* m : {"getSystemMetricsX", "getScreenDensity", "getOsVersion"}) {
        host::fake::SetThrows((kDevice + m).c_str(), true);
    }
    CVBundle params;
    params.SetInt(CVString("screen_y"), 900);
    params.SetInt(CVString("dpi_x"), -1);
    params.SetInt(CVString("os"), 5);  // not a string: the device is asked
    cache->Init(params);
    EXPECT_EQ(Int("screen_x"), 0);
    EXPECT_EQ(Int("screen_y"), 900);
    EXPECT_EQ(Int("dpi_x"), -1);
    EXPECT_EQ(Int("os"), 5);
    EXPECT_EQ(Str("os"), "<none>");
    host::fake::TakeCalls();  // exceptions were described and cleared
}
