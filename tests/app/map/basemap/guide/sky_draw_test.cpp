// The sky of a strongly tilted view: the sky band (sky height + 5 rows),
// the day and night clouds over it, the night pictures only in navigation
// with the night flag, textures not uploaded yet, the repeat across the
// screen and nothing at all without a sky height.
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "guide_fixture.h"
#include "vi/com/render/opengl_es/gl_render_texture.h"

using namespace guidetest;

namespace {

using drawharness::kMagenta;

class SkyFrames : public GuideTest {
protected:
    // The sky shows only past the tilt limits of a 1024-row view: the
    // tilt rules are off while these tests run.
    void SetUp() override {
        GuideTest::SetUp();
        if (HasFatalFailure()) return;
        limits = view->control->GetMapStatusLimits();
        MapStatusLimits free = limits;
        free.minOverlook = MapStatusLimits::kTiltRulesOff;
        view->control->SetMapStatusLimits(free);
    }
    void TearDown() override {
        if (view) {
            view->control->SetNaviStatus(CNaviStatus());
            Tilt(0);
            view->control->SetMapStatusLimits(limits);
        }
        GuideTest::TearDown();
    }
    MapStatusLimits limits = MapStatusLimits::Defaults();
    // The tilt whose horizon row puts the controller's sky offset at height
    // (the offset falls as the tilt grows towards -55 degrees).
    float AngleFor(int height) {
        std::shared_ptr<_tavmo_vi::RenderCamera> cam = view->control->GetRenderEngine()->m_camera;
        float steep = -89.0f, flat = -55.01f;
        const float want = static_cast<float>(height) + 0.5f;
        for (int i = 0; i < 60; ++i) {
            const float mid = (steep + flat) / 2.0f;
            (cam->getOffsetByOverlooking(mid) > want ? steep : flat) = mid;
        }
        return (steep + flat) / 2.0f;
    }
    // Tilts the view for a sky of height rows (0: flat) with the night
    // flag, and draws the frames that take the new bound and pictures.
    void Tilt(int height, int night = 0) {
        CMapStatus s = view->control->GetMapStatus(0);
        s.overlooking = height > 0 ? AngleFor(height) : 0.0f;
        s.bNaviNight = night;
        view->control->SetCurrentStatus(s);
        Draw({});
        Draw({});
        ASSERT_EQ(height, view->control->GetSkyOffset()) << "tilt " << s.overlooking;
    }
    std::unique_ptr<Frame> Sky() { return Draw({}, true); }
    // Rows [from, to) of column x are colour.
    static void ExpectRows(const Frame& f, int x, int from, int to, uint32_t colour, const char* what) {
        for (int y = from; y < to; ++y) ASSERT_EQ(colour, f.At(x, y)) << what << ": column " << x << " row " << y;
    }
};

TEST_F(SkyFrames, TheDaySkyBandIsTheSkyHeightAndFiveRows) {
    Tilt(40);
    const std::unique_ptr<Frame> f = Sky();
    ASSERT_TRUE(f->ok);
    for (int x : {0, 100, 422, 700, drawharness::kSize - 1}) {
        ExpectRows(*f, x, 0, 45, drawharness::kDaySky, "sky");
        ExpectRows(*f, x, 45, 46, kMagenta, "below the band");
    }
    EXPECT_EQ(0, f->Count(drawharness::kDayCloud)) << "a cloud band of -10 rows is not drawn";
}

TEST_F(SkyFrames, DayCloudsHangOverTheSkyInTwoQuads) {
    // Sky 80: band 85 rows, clouds 30 rows. With the 256-wide cloud picture
    // quad A spans x -218 .. 38 from the centre, quad B 78 .. the screen width.
    Tilt(80);
    const std::unique_ptr<Frame> f = Sky();
    const int centre = drawharness::kSize / 2;
    for (int x : {centre - 90, centre + 188}) {
        ExpectRows(*f, x, 0, 30, drawharness::kDayCloud, "cloud");
        ExpectRows(*f, x, 30, 85, drawharness::kDaySky, "sky under the clouds");
        ExpectRows(*f, x, 85, 86, kMagenta, "below the band");
    }
    for (int x : {centre - 300, centre + 58}) ExpectRows(*f, x, 0, 85, drawharness::kDaySky, "no cloud quad");
}

TEST_F(SkyFrames, WithoutASkyHeightNothingIsDrawnAndNoBandBufferMade) {
    Tilt(0);
    CSkyDrawObj sky;
    sky.m_pLayer = layer;
    sky.m_fOrder = 8100.0f;
    layer->Clear();
    layer->Add(&sky, 1);
    view->Draw();
    layer->Clear();
    const Frame f(view->surface);
    EXPECT_TRUE(sky.m_stateSky.pipeline);
    EXPECT_TRUE(sky.m_ubMVP);
    EXPECT_FALSE(sky.m_vbSkyPos);
    EXPECT_FALSE(sky.m_vbSkyTex);
    EXPECT_FALSE(sky.m_vbCloudPos);
    EXPECT_FALSE(sky.m_vbCloudTex);
    EXPECT_FALSE(sky.m_ibCloud);
    EXPECT_EQ(0, f.Count(drawharness::kDaySky));
    EXPECT_EQ(kMagenta, f.At(100, 0));
}

TEST_F(SkyFrames, NightPicturesOnlyInNavigationWithTheNightFlag) {
    struct Case {
        int naviState;
        int night;
        bool nightPictures;
    };
    const Case cases[] = {{0, 0, false}, {0, 1, false}, {1, 0, false}, {1, 1, true}};
    for (const Case& c : cases) {
        CNaviStatus navi;
        navi.words[1] = c.naviState;
        view->control->SetNaviStatus(navi);
        Tilt(80, c.night);
        ASSERT_EQ(c.naviState != 0, view->control->IsNaviMode() != 0);
        const std::unique_ptr<Frame> f = Sky();
        // Night clouds: 75 rows over the whole width; day clouds miss column 100.
        EXPECT_EQ(c.nightPictures ? drawharness::kNightCloud : drawharness::kDaySky, f->At(100, 10))
            << "navigation " << c.naviState << " night " << c.night;
        EXPECT_EQ(c.nightPictures ? drawharness::kNightSky : drawharness::kDaySky, f->At(100, 80))
            << "navigation " << c.naviState << " night " << c.night;
        EXPECT_EQ(c.nightPictures ? drawharness::kNightCloud : drawharness::kDayCloud, f->At(700, 10))
            << "navigation " << c.naviState << " night " << c.night;
        EXPECT_EQ(kMagenta, f->At(100, 85));
    }
}

TEST_F(SkyFrames, ATextureNotUploadedYetSkipsItsBandUntilItIs) {
    Tilt(40);
    std::shared_ptr<_tavmo_vi::RenderTexture> texture = view->control->BaseTexture(CSkyDrawObj::kDaySky);
    auto* gl = dynamic_cast<_tavmo_vi::GLRenderTexture*>(texture.get());
    ASSERT_NE(gl, nullptr);
    ASSERT_EQ(drawharness::kDaySky, Sky()->At(100, 10));
    // The GL object goes, as after a lost upload: no longer a valid texture.
    const GLuint name = gl->getGLName();
    glDeleteTextures(1, &name);
    ASSERT_FALSE(texture->isTextureValid());
    EXPECT_EQ(kMagenta, Sky()->At(100, 10)) << "skipped while not uploaded";
    const host::Image blue = drawharness::SolidPicture(static_cast<int>(texture->getWidth()),
                                                       static_cast<int>(texture->getHeight()), drawharness::kDaySky);
    texture->setTextureData(blue.rgba.data());
    ASSERT_TRUE(texture->isTextureValid());
    EXPECT_EQ(drawharness::kDaySky, Sky()->At(100, 10)) << "drawn once uploaded";
}

TEST_F(SkyFrames, TheSkyPictureRepeatsAcrossTheScreenWidth) {
    Tilt(40);
    CMapStatus wide = view->control->GetMapStatus(0);
    wide.screenRect = CVRect(0, 0, 1080, drawharness::kSize);
    AtStatus at(layer->sky, wide);
    Draw({&at});
    ASSERT_TRUE(layer->sky->m_vbSkyPos && layer->sky->m_vbSkyTex);
    const auto* pos = static_cast<const float*>(layer->sky->m_vbSkyPos->getBufferData());
    const auto* tex = static_cast<const float*>(layer->sky->m_vbSkyTex->getBufferData());
    ASSERT_NE(pos, nullptr);
    ASSERT_NE(tex, nullptr);
    ASSERT_EQ(drawharness::kSkyPictureWidth,
              static_cast<int>(view->control->BaseTexture(CSkyDrawObj::kDaySky)->getWidth()));
    // Vertices: lower left, upper left, lower right, upper right.
    const float h = 45.0f, th = 128.0f, top = drawharness::kSize / 2;
    const float wantPos[12] = {-540, top - h, 0, -540, top, 0, 540, top - h, 0, 540, top, 0};
    const float wantTex[8] = {0, 1, 0, 1 - h / th, 4.21875f, 1, 4.21875f, 1 - h / th};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(wantPos[i], pos[i]) << "position " << i;
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(wantTex[i], tex[i]) << "texture coordinate " << i;
}

}  // namespace
