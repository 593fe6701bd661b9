// The location drawing: the accuracy circle's growth in pixels, the focus
// icon's pulse and the heading fan as recorded quads.
#include "location_world.h"

namespace locationtest {
namespace {

class LocationDraw : public LocationSuite {
protected:
    Mark Centre(int radius = 0) const {
        Mark m;
        m.x = static_cast<int>(kCx);
        m.y = static_cast<int>(kCy);
        m.radius = radius;
        return m;
    }
    static bool Blue(const drawharness::Frame& f, int dx, int dy = 0) {
        return host::PixelNear(f.At(kMid + dx, kMid - dy), kBlue, 8);
    }
    static bool Background(const drawharness::Frame& f, int dx, int dy = 0) {
        return host::PixelNear(f.At(kMid + dx, kMid - dy), drawharness::kMagenta, 8);
    }
    static void Advance(long long ms) { _tavmo_vi::CVTestClock::Advance(ms); }
};

TEST_F(LocationDraw, CircleGrowsOverItsFirst800Ms) {
    CLocationLayer* layer = AddLocation({Centre(100)});
    ASSERT_NE(nullptr, layer);
    ASSERT_EQ(1, Request(layer));
    auto first = Frame();
    EXPECT_TRUE(Background(*first, 40));
    EXPECT_TRUE(Background(*first, 60));
    // The icons (12 px) cover no more than 16 px around the mark.
    EXPECT_TRUE(Background(*first, 17));
    EXPECT_TRUE(Background(*first, 0, 17));
    Advance(400);
    auto half = Frame();
    EXPECT_TRUE(Blue(*half, 40));
    EXPECT_TRUE(Background(*half, 60));
    EXPECT_TRUE(Background(*half, -60));
    for (int ms : {400, 1000}) {
        Advance(ms);
        auto full = Frame();
        EXPECT_TRUE(Blue(*full, 40)) << ms;
        EXPECT_TRUE(Blue(*full, 60)) << ms;
        EXPECT_TRUE(Blue(*full, 0, -90)) << ms;
        EXPECT_TRUE(Background(*full, 110)) << ms;
    }

    // A second layer keeps its own growth: its circle starts from nothing.
    Mark below = Centre(100);
    below.y -= 300;
    CLocationLayer* second = AddLocation({below});
    ASSERT_NE(nullptr, second);
    ASSERT_EQ(1, Request(second));
    auto other = Frame();
    EXPECT_TRUE(Background(*other, 40, -300));
    EXPECT_TRUE(Blue(*other, 40));
    Advance(800);
    auto grown = Frame();
    EXPECT_TRUE(Blue(*grown, 40, -300));
}

TEST_F(LocationDraw, AreaStyleWithoutLineStyleDrawsNoArea) {
    Mark m = Centre(100);
    m.areaId = 300;  // no line style
    CVLogCapture::Clear();
    CLocationLayer* layer = AddLocation({m});
    ASSERT_NE(nullptr, layer);
    Request(layer);
    Request(layer);
    Advance(1000);
    Frame();
    auto f = Frame();
    EXPECT_TRUE(Background(*f, 40));
    int lines = 0;
    for (const CVLogRecord& r : CVLogCapture::Records()) lines += r.text.find("area style 300") != std::string::npos;
    EXPECT_EQ(1, lines);
}

TEST_F(LocationDraw, FocusIconPulsesOnceAfterEachArming) {
    QuadRecorder rec;
    CLocationLayer* layer = AddLocation({Centre()}, &rec);
    ASSERT_NE(nullptr, layer);
    ASSERT_EQ(1, Request(layer));
    auto scaleAt = [&](long long advance, bool asksFrame) {
        Advance(advance);
        const int before = view->control->fadeRequests.load();
        Frame(&rec);
        const std::vector<LocationQuad> focus = rec.Of(LocationQuad::kFocus);
        EXPECT_EQ(1u, focus.size());
        if (asksFrame) EXPECT_LT(before, view->control->fadeRequests.load());
        return focus.empty() ? -1.0f : focus[0].scale;
    };
    for (int round = 0; round < 2; ++round) {
        EXPECT_FLOAT_EQ(1.0f, scaleAt(0, true)) << round;
        EXPECT_NEAR(0.7f + 0.3f * 0.25f, scaleAt(750, true), 1e-4) << round;
        EXPECT_FLOAT_EQ(0.7f, scaleAt(750, true)) << round;
        EXPECT_NEAR(0.7f + 0.3f * 0.25f, scaleAt(750, true), 1e-4) << round;
        EXPECT_FLOAT_EQ(1.0f, scaleAt(750, true)) << round;
        EXPECT_FLOAT_EQ(1.0f, scaleAt(10, false)) << round;
        EXPECT_FLOAT_EQ(1.0f, scaleAt(5000, false)) << round;
        EXPECT_EQ(1, layer->BeginLocationAnimation());
    }
    // The direction icon is turned by 360 - heading and never scaled.
    const std::vector<LocationQuad> arrows = rec.Of(LocationQuad::kDirection);
    ASSERT_EQ(1u, arrows.size());
    EXPECT_TRUE(arrows[0].turned);
    EXPECT_FLOAT_EQ(1.0f, arrows[0].scale);
    EXPECT_EQ(12u, arrows[0].width);
}

TEST_F(LocationDraw, FanGrowsWithTiltAndShrinksWhenFlat) {
    QuadRecorder rec;
    Mark m = Centre();
    m.direction = 45;
    CLocationLayer* layer = AddLocation({m}, &rec);
    ASSERT_NE(nullptr, layer);
    ASSERT_EQ(1, Request(layer));
    auto fan = [&](long long advance) {
        Advance(advance);
        Frame(&rec);
        const std::vector<LocationQuad> f = rec.Of(LocationQuad::kFan);
        return f.empty() ? 0.0f : f[0].scale;
    };
    EXPECT_EQ(0.0f, fan(0));  // flat: no fan
    CMapStatus tilted = drawharness::Status(kCx, kCy, 18.0f);
    tilted.overlooking = -30.0f;
    view->control->SetMapStatus(tilted, 0, 0, 0);
    EXPECT_NEAR(0.2f, fan(0), 0.01);
    EXPECT_NEAR(0.6f, fan(200), 0.01);
    EXPECT_FLOAT_EQ(1.0f, fan(400));
    ASSERT_FALSE(rec.Of(LocationQuad::kFan).empty());
    EXPECT_EQ(32u, rec.Of(LocationQuad::kFan)[0].width);
    EXPECT_FLOAT_EQ(315.0f, rec.Of(LocationQuad::kFan)[0].angle);
    EXPECT_FLOAT_EQ(1.0f, fan(1000));
    CMapStatus flat = drawharness::Status(kCx, kCy, 18.0f);
    view->control->SetMapStatus(flat, 0, 0, 0);
    EXPECT_NEAR(0.8f, fan(0), 0.01);
    EXPECT_EQ(0.0f, fan(600));
    EXPECT_EQ(0.0f, fan(600));
}

}  // namespace
}  // namespace locationtest
