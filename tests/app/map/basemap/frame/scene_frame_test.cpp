// Scene order in a real frame: objects paint the 1024 x 1024 surface in one
// colour each; the centre pixel after the pass shows which drew last.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <string>

#include "app/map/basemap/SceneManger.h"
#include "host/GlSurface.h"
#include "host/Image.h"

using namespace _tavmo_framework;

namespace {

constexpr int kSize = 1024;

// Paints the whole surface with its colour (0xRRGGBBAA).
class Paint : public CDrawObj {
public:
    Paint(uint32_t colour, float order) : m_nColour(colour) {
        m_fOrder = order;
        m_nGroupKey = 1;
    }
    void Draw(CMapStatus&, DRAW_TYPE) override {
        glClearColor(((m_nColour >> 24) & 0xFF) / 255.0f, ((m_nColour >> 16) & 0xFF) / 255.0f,
                     ((m_nColour >> 8) & 0xFF) / 255.0f, (m_nColour & 0xFF) / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    uint32_t m_nColour;
};

constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0x0000FFFFu, kGreen = 0x00FF00FFu, kYellow = 0xFFFF00FFu,
                   kCyan = 0x00FFFFFFu;

class SceneFrame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(Surface().Create(kSize, kSize, &error)) << error;
    }
    static host::GlSurface& Surface() {
        static host::GlSurface* surface = new host::GlSurface();
        return *surface;
    }
    // The centre after drawing m; the frame is kept as a PNG when it is not want.
    uint32_t Centre(CSceneManger& m, int noDeferred, uint32_t want) {
        CMapStatus status;
        status.noDeferredDraw = noDeferred;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        m.Draw(status, static_cast<DRAW_TYPE>(0));
        host::Image frame;
        EXPECT_TRUE(Surface().ReadFrame(frame));
        const uint32_t centre = frame.At(kSize / 2, kSize / 2);
        if (centre != want) {
            const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            host::WritePng(name + "_failed.png", frame);
        }
        return centre;
    }
};

TEST_F(SceneFrame, HigherOrderDrawsLater) {
    Paint red(kRed, 6.0f), blue(kBlue, 5.0f);
    CSceneManger m;
    m.AttachDrawObj(&red);
    m.AttachDrawObj(&blue);
    EXPECT_EQ(kRed, Centre(m, 0, kRed));
}

TEST_F(SceneFrame, DeferredObjectsDrawAgainBeforeTheBoundaryOrAtTheEnd) {
    Paint green(kGreen, 100.0f), yellow(kYellow, 200.0f), cyan(kCyan, 16000.0f);
    green.m_bDeferred = true;
    {
        CSceneManger m;
        m.AttachDrawObj(&green);
        m.AttachDrawObj(&yellow);
        EXPECT_EQ(kGreen, Centre(m, 0, kGreen)) << "the deferred pass after the last group";
    }
    {
        CSceneManger m;
        m.AttachDrawObj(&green);
        m.AttachDrawObj(&yellow);
        m.AttachDrawObj(&cyan);
        EXPECT_EQ(kCyan, Centre(m, 0, kCyan)) << "the deferred pass before the group of 16000";
    }
    {
        CSceneManger m;
        m.AttachDrawObj(&green);
        m.AttachDrawObj(&yellow);
        EXPECT_EQ(kYellow, Centre(m, 1, kYellow)) << "no deferred pass";
    }
}

}  // namespace
