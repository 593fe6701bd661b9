// CoordinateTranslator on the GL engine's camera.
#include <gtest/gtest.h>

#include <cmath>

#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "support/collision/gl_view.h"

using collision_oracle::GlView;

namespace {

class Translator : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(view.Open(&error)) << error;
    }
    GlView view;
};

TEST_F(Translator, ScreenToWorldAndBackStaysWithinHalfAPixel) {
    const double cx = 12958000.5, cy = 4825000.25;
    const _VPointF3 origin{static_cast<float>(cx), static_cast<float>(cy), 0.0f};
    for (float level : {4.0f, 12.0f, 18.0f, 21.0f}) {
        for (float tilt : {0.0f, -45.0f}) {
            CMapStatus s = view.Status(cx, cy, level, tilt, 30.0f);
            CoordinateTranslator t(s, view.engine);
            int checked = 0;
            for (int i = 0; i < 16; ++i) {
                for (int j = 0; j < 16; ++j) {
                    const _VPointF2 px{static_cast<float>(40 + i * 64), static_cast<float>(60 + j * 112)};
                    _VPointF3 w{0, 0, 0};
                    ASSERT_EQ(t.ScreenToWorld(&w, &px, 1, origin), 1) << level << " " << tilt;
                    _VPointF2 back{0, 0};
                    ASSERT_EQ(t.WorldToScreen(&back, &w, 1, origin), 1);
                    EXPECT_NEAR(back.x, px.x, 0.5f) << level << " " << tilt << " " << i << "," << j;
                    EXPECT_NEAR(back.y, px.y, 0.5f) << level << " " << tilt << " " << i << "," << j;
                    ++checked;
                }
            }
            EXPECT_EQ(checked, 256);
        }
    }
}

TEST_F(Translator, KeepsItsCameraWhenTheEngineCameraMoves) {
    CMapStatus s = view.Status(1000.0, 2000.0, 18.0f);
    CoordinateTranslator t(s, view.engine);
    _VPointF2 before{0, 0}, after{0, 0};
    const _VPointF3 p{1100.0f, 2050.0f, 0.0f};
    ASSERT_EQ(t.WorldToScreen(before, p), 1);
    view.engine->m_camera->setCameraParams(_VPointF2{300.0f, 100.0f}, -40.0f, 75.0f, 0.01f, false);
    view.engine->m_camera->setCameraViewSize(200, 200);
    ASSERT_EQ(t.WorldToScreen(after, p), 1);
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.y, after.y);
    // North-up at level 18 a world unit is a pixel; y grows down the screen.
    EXPECT_NEAR(before.x, GlView::kWidth / 2.0f + 100.0f, 1.0f);
    EXPECT_NEAR(before.y, GlView::kHeight / 2.0f - 50.0f, 1.0f);
}

TEST_F(Translator, CountsAndMissingCameraFollowTheirRules) {
    CMapStatus s = view.Status(0.0, 0.0, 18.0f);
    CoordinateTranslator t(s, view.engine);
    EXPECT_EQ(t.WorldToScreen(nullptr, nullptr, 0), 1);
    EXPECT_EQ(t.ScreenToWorld(nullptr, nullptr, -3), 1);
    CoordinateTranslator none(s, std::shared_ptr<_tavmo_vi::RenderEngine>());
    _VPointF2 out{7, 7};
    EXPECT_FALSE(none.HasCamera());
    EXPECT_EQ(none.WorldToScreen(out, _VPointF3{0, 0, 0}), 0);
    EXPECT_EQ(none.WorldToScreen(nullptr, nullptr, 0), 0);
    _VPointF3 w{1, 1, 1};
    EXPECT_EQ(none.ScreenToWorld(w, out), 0);
    EXPECT_EQ(out.x, 7.0f);
    // An empty camera changes nothing.
    t.SetupCamera(nullptr);
    EXPECT_TRUE(t.HasCamera());
}

TEST_F(Translator, ScreenToWorldGivesMinusOriginZ) {
    CMapStatus s = view.Status(500.0, 500.0, 18.0f);
    CoordinateTranslator t(s, view.engine);
    CoordinateTranslator::ScreenPoints in{{540.0f, 960.0f}, {10.0f, 20.0f}};
    CoordinateTranslator::WorldPoints out;
    ASSERT_EQ(t.ScreenToWorld(out, in, _VPointF3{500.0f, 500.0f, 12.5f}), 1);
    ASSERT_EQ(out.size(), 2u);
    for (const _VPointF3& w : out) EXPECT_EQ(w.z, -12.5f);
    EXPECT_NEAR(out[0].x, 0.0f, 1.0f);
    EXPECT_NEAR(out[0].y, 0.0f, 1.0f);
    CoordinateTranslator::ScreenPoints back;
    ASSERT_EQ(t.WorldToScreen(back, CoordinateTranslator::WorldPoints{{500.0f, 500.0f, 0.0f}}), 1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NEAR(back[0].x, 540.0f, 1.0f);
}

TEST_F(Translator, HundredthsKeepPrecisionFarFromTheOrigin) {
    const double cx = 12958000.0, cy = 4825000.0;
    CMapStatus s = view.Status(cx, cy, 21.0f);
    CoordinateTranslator t(s, view.engine);
    _VPointF2 a{0, 0}, b{0, 0};
    // 0.5 world unit apart: 4 pixels at level 21.
    ASSERT_EQ(t.WorldX100ToScreen(a, _VPoint3{1295800000, 482500000, 0}), 1);
    ASSERT_EQ(t.WorldX100ToScreen(b, _VPoint3{1295800050, 482500000, 0}), 1);
    EXPECT_NEAR(b.x - a.x, 4.0f, 0.1f);
    EXPECT_NEAR(a.x, GlView::kWidth / 2.0f, 0.5f);
}

TEST_F(Translator, PointBehindTheCameraDoesNotProjectAndStopsTheList) {
    CMapStatus s = view.Status(0.0, 0.0, 18.0f, -45.0f);
    CoordinateTranslator t(s, view.engine);
    const _VPointF3 pts[3] = {{0, 0, 0}, {0, 1e7f, 0}, {10, 10, 0}};
    _VPointF2 out[3] = {{-1, -1}, {-1, -1}, {-1, -1}};
    EXPECT_EQ(t.WorldToScreen(out, pts, 3), 0);
    EXPECT_NE(out[0].x, -1.0f);
    EXPECT_EQ(out[2].x, -1.0f);
}

}  // namespace
