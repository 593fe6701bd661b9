// Houses in frames of the harness view: lit walls and roofs in a tilted
// view, the depth pre-pass under half-transparent houses, the rise and fall
// at level 18, the walking small map, flat houses without height display and
// textured walls.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gljournal/gl_journal.h"
#include "house_fixture.h"

using namespace housetest;

namespace {

constexpr float kTilt = -45.0f;

class Frames : public HouseTest {
protected:
    // One frame with the houses (tilted by tilt) in the second pass, the
    // house animation stepped for its level first.
    std::unique_ptr<Frame> Draw(const std::vector<CHouseDrawObj*>& houses, const CMapStatus& status,
                                float tilt = kTilt) {
        std::vector<std::unique_ptr<Tilted>> at;
        for (CHouseDrawObj* h : houses) {
            at.push_back(std::make_unique<Tilted>(h, status, tilt));
            layer->Add(at.back().get(), 1);
        }
        anim.Step(*layer, status.level);
        view->Draw();
        layer->Clear();
        return std::make_unique<Frame>(view->surface);
    }
    HouseAnimation anim;
    // The pixel of house point (x, y, z).
    uint32_t At(const Frame& f, const CMapStatus& status, float x, float y, float z, float tilt = kTilt) {
        int px = 0, py = 0;
        EXPECT_TRUE(Project(status, tilt, x, y, z, px, py)) << x << ", " << y << ", " << z;
        return f.Local(px, py);
    }
    // The frame's pixel for a style colour blended with alpha a over the background.
    static void ExpectBlend(uint32_t got, unsigned colour, float a, int blends, const char* what) {
        for (int c = 0; c < 3; ++c) {
            float want = static_cast<float>(PixelChannel(drawharness::kMagenta, c));
            for (int i = 0; i < blends; ++i) want = StyleChannel(colour, c) * a + want * (1.0f - a);
            EXPECT_NEAR(want, PixelChannel(got, c), 3.0) << what << " channel " << c;
        }
    }
    static void ExpectColour(uint32_t got, unsigned colour, const char* what) { ExpectBlend(got, colour, 1.0f, 1, what); }
    // The square house (400..600)^2 of height 80 in style.
    void Square(CHouseDrawObj& house, CZVDBGeoLayer& geo, unsigned style = 40, float order = 9.0f) {
        Add(geo, style, Box(400, 400, 600, 600, 80));
        Make(house, geo, 18, order);
        ASSERT_EQ(3, house.m_arrDrawKeys.GetSize());
    }
};

TEST_F(Frames, WallsAreLitPerWallAndRoofsTakeTheTopColour) {
    CZVDBGeoLayer geo;
    CHouseDrawObj house;
    Square(house, geo);
    const CMapStatus status = drawharness::Status(500, 500, 18.0f);
    std::unique_ptr<Frame> f = Draw({&house}, status);
    ASSERT_TRUE(f->ok);
    const uint32_t wall = At(*f, status, 500, 400, 40);
    for (int c = 0; c < 3; ++c) {
        const float k = static_cast<float>(PixelChannel(wall, c)) / static_cast<float>(StyleChannel(drawharness::kHouseWall, c));
        EXPECT_GE(k, 0.84f) << "channel " << c;
        EXPECT_LE(k, 1.01f) << "channel " << c;
    }
    ExpectColour(At(*f, status, 500, 500, 80), drawharness::kHouseTop, "roof");

    // Below level 18 once the houses have sunk: nothing.
    _tavmo_vi::CVTestClock::Freeze();
    const CMapStatus low = drawharness::Status(500, 500, 17.9f);
    Draw({&house}, low);
    _tavmo_vi::CVTestClock::Advance(501);
    f = Draw({&house}, low);
    EXPECT_EQ(1.0f, layer->GetHouseProgress());
    EXPECT_EQ(drawharness::kMagenta, At(*f, low, 500, 400, 40));
    EXPECT_EQ(drawharness::kMagenta, At(*f, low, 500, 500, 80));
}

TEST_F(Frames, TheDepthPassLetsHalfTransparentHousesShowTheirNearestSurface) {
    // B (lower) overlaps A and is drawn first.
    CZVDBGeoLayer geoA, geoB;
    Add(geoA, 41, Box(400, 400, 600, 600, 80));
    Add(geoB, 41, Box(500, 400, 700, 600, 40));
    CHouseDrawObj a, b;
    Make(a, geoA, 18, 9.0f);
    Make(b, geoB, 18, 9.0f, 2);
    ASSERT_NE(a.m_strVertexKey, b.m_strVertexKey);
    const CMapStatus status = drawharness::Status(550, 500, 18.0f);
    const float alpha = StyleChannel(drawharness::kGlassTop, 3) / 255.0f;
    std::unique_ptr<Frame> f = Draw({&b, &a}, status, 0.0f);
    ExpectBlend(At(*f, status, 550, 500, 80, 0.0f), drawharness::kGlassTop, alpha, 1, "overlap, depth pass");
    ExpectBlend(At(*f, status, 450, 500, 80, 0.0f), drawharness::kGlassTop, alpha, 1, "A alone");

    a.m_bNoDepthPass = 1;
    b.m_bNoDepthPass = 1;
    f = Draw({&b, &a}, status, 0.0f);
    ExpectBlend(At(*f, status, 550, 500, 80, 0.0f), drawharness::kGlassTop, alpha, 2, "overlap, no depth pass");
}

TEST_F(Frames, AtTheDateLineBothPassesPlaceHousesAlike) {
    // Origins just west of the line, the view centre east of it: both
    // passes move the houses by the same world width.
    const double origin = -10018600.0;
    const double wrapped = CDrawObj::WrapOriginX(origin, 10018700.0);
    ASSERT_NE(origin, wrapped);
    CZVDBGeoLayer geoA, geoB;
    Add(geoA, 41, Box(400, 400, 600, 600, 80));
    Add(geoB, 41, Box(500, 400, 700, 600, 40));
    CHouseDrawObj a, b;
    Prepare(a, 9.0f, 1, origin);
    a.Calculate(&geoA, 18, EMAPSTYLEMODE(), EMAPSCENE());
    Prepare(b, 9.0f, 2, origin);
    b.Calculate(&geoB, 18, EMAPSTYLEMODE(), EMAPSCENE());
    const CMapStatus status = drawharness::Status(wrapped + 550.0, 500, 18.0f);
    const CMapStatus local = drawharness::Status(550, 500, 18.0f);
    const float alpha = StyleChannel(drawharness::kGlassTop, 3) / 255.0f;
    std::unique_ptr<Frame> f = Draw({&b, &a}, status, 0.0f);
    ExpectBlend(At(*f, local, 550, 500, 80, 0.0f), drawharness::kGlassTop, alpha, 1, "overlap across the date line");
    ExpectBlend(At(*f, local, 650, 500, 40, 0.0f), drawharness::kGlassTop, alpha, 1, "B alone");
}

TEST_F(Frames, RoofsPast65536VerticesContinueInAnotherBuffer) {
    // 160 x 103 houses of 4 x 4 units: 65,920 roof vertices in one key.
    CZVDBGeoLayer geo;
    for (int row = 0; row < 103; ++row) {
        for (int col = 0; col < 160; ++col) {
            const float x = static_cast<float>(col * 6), y = static_cast<float>(row * 6);
            Add(geo, 40, Box(x, y, x + 4, y + 4, 10));
        }
    }
    CHouseDrawObj house;
    Make(house, geo);
    ASSERT_EQ(3, house.m_arrDrawKeys.GetSize());
    const CVertexDataHouse& d = *house.m_pVertexData;
    ASSERT_EQ(2u, d.m_arrTops.size());
    ASSERT_EQ(2u, d.m_arrOutlines.size());
    EXPECT_EQ(0, d.m_arrTops[0].nFirstIndex);
    EXPECT_EQ(d.m_arrTops[0].nIndexCount, d.m_arrTops[1].nFirstIndex);
    EXPECT_EQ(d.m_arrTops[0].nIndexCount + d.m_arrTops[1].nIndexCount, house.m_arrDrawKeys[1].nCount);
    EXPECT_EQ(160 * 103 * 6, house.m_arrDrawKeys[1].nCount) << "two triangles per roof";
    EXPECT_EQ(160 * 103 * 10, house.m_arrDrawKeys[2].nCount) << "five segments per ring";

    const CMapStatus status = drawharness::Status(480, 309, 18.0f);
    std::unique_ptr<Frame> f = Draw({&house}, status, 0.0f);
    ExpectColour(At(*f, status, 2, 2, 10, 0.0f), drawharness::kHouseTop, "the first roof");
    ExpectColour(At(*f, status, 956, 614, 10, 0.0f), drawharness::kHouseTop, "the last roof");
}

TEST_F(Frames, HousesRiseAcrossLevel18AndSinkBelowIt) {
    _tavmo_vi::CVTestClock::Freeze();
    CZVDBGeoLayer geo;
    CHouseDrawObj house;
    Square(house, geo);
    auto frame = [&](float level) { return Draw({&house}, drawharness::Status(500, 500, level)); };
    const CMapStatus s18 = drawharness::Status(500, 500, 18.0f);
    const CMapStatus s17 = drawharness::Status(500, 500, 17.9f);
    std::unique_ptr<Frame> f = frame(17.9f);
    EXPECT_EQ(drawharness::kMagenta, At(*f, s17, 500, 500, 80));

    // Up: the first frame stands at 0.4 of the height and alpha.
    int requests = view->control->fadeRequests.load();
    f = frame(18.0f);
    EXPECT_NEAR(0.4f, layer->GetHouseProgress(), 1e-6f);
    ExpectBlend(At(*f, s18, 500, 500, 32), drawharness::kHouseTop, 0.4f, 1, "roof at 0.4");
    EXPECT_EQ(requests + 1, view->control->fadeRequests.load());
    _tavmo_vi::CVTestClock::Advance(100);
    f = frame(18.0f);
    EXPECT_NEAR(0.6f, layer->GetHouseProgress(), 1e-6f);
    EXPECT_EQ(requests + 2, view->control->fadeRequests.load()) << "one request per frame while rising";
    _tavmo_vi::CVTestClock::Advance(401);
    f = frame(18.0f);
    EXPECT_EQ(1.0f, layer->GetHouseProgress());
    ExpectColour(At(*f, s18, 500, 500, 80), drawharness::kHouseTop, "roof at full height");
    requests = view->control->fadeRequests.load();
    frame(18.0f);
    EXPECT_EQ(requests, view->control->fadeRequests.load()) << "no request once risen";

    // Down: they sink and fade, then nothing is drawn.
    f = frame(17.9f);
    EXPECT_EQ(0, layer->GetHouseAnimDir());
    ExpectBlend(At(*f, s17, 500, 500, 48), drawharness::kHouseTop, 0.6f, 1, "roof sunk to 0.6");
    _tavmo_vi::CVTestClock::Advance(501);
    f = frame(17.9f);
    EXPECT_EQ(drawharness::kMagenta, At(*f, s17, 500, 500, 48));
    EXPECT_EQ(drawharness::kMagenta, At(*f, s17, 500, 400, 20));
}

TEST_F(Frames, AnAnimationReversedMidwayContinuesFromItsFactor) {
    _tavmo_vi::CVTestClock::Freeze();
    HouseAnimation driver;
    driver.Step(*layer, 17.0f);
    driver.Step(*layer, 18.0f);  // 0.4, rising
    _tavmo_vi::CVTestClock::Advance(100);
    driver.Step(*layer, 18.0f);  // 0.6
    EXPECT_NEAR(0.6f, layer->GetHouseProgress(), 1e-6f);
    driver.Step(*layer, 17.0f);  // sinking from factor 0.6
    EXPECT_EQ(0, layer->GetHouseAnimDir());
    EXPECT_NEAR(0.6f, 1.0f - layer->GetHouseProgress(), 1e-6f);
}

TEST_F(Frames, TheWalkingSmallMapDrawsNoHouses) {
    CZVDBGeoLayer geo;
    CHouseDrawObj house;
    Square(house, geo);
    const CMapStatus status = drawharness::Status(500, 500, 18.0f);
    view->control->SetWalkSmallMode(1);
    std::unique_ptr<Frame> f = Draw({&house}, status);
    EXPECT_EQ(drawharness::kMagenta, At(*f, status, 500, 500, 80));
    EXPECT_EQ(drawharness::kMagenta, At(*f, status, 500, 400, 40));
}

TEST_F(Frames, WithoutHeightDisplayHousesLieFlatWithoutWalls) {
    CZVDBGeoLayer geo;
    CHouseDrawObj house;
    Square(house, geo);
    const CMapStatus status = drawharness::Status(500, 500, 18.0f);
    layer->heightOn = 0;
    layer->SetHouseProgress(0.5f);
    layer->SetHouseAnimDir(1);
    vitest::gl::StartRecording();
    std::unique_ptr<Frame> f = Draw({&house}, status);
    const std::vector<std::string> journal = vitest::gl::StopRecording();
    EXPECT_EQ(0, vitest::gl::Count(journal, "glDrawArrays")) << "no walls in either pass";
    EXPECT_EQ(1.0f, layer->GetHouseProgress()) << "held at 1";
    ExpectColour(At(*f, status, 500, 450, 0), drawharness::kHouseTop, "flat roof on the ground");
    EXPECT_EQ(drawharness::kMagenta, At(*f, status, 500, 600, 80)) << "no roof up high";
}

TEST_F(Frames, TexturedWallsRepeatAndAMissingTextureSkipsOnlyItsKeys) {
    CZVDBGeoLayer geo;
    Add(geo, 42, Box(300, 400, 480, 600, 90));
    Add(geo, 43, Box(520, 400, 700, 600, 90));
    Add(geo, 40, Box(300, 200, 700, 300, 30));
    CHouseDrawObj house;
    Make(house, geo);
    ASSERT_EQ(9, house.m_arrDrawKeys.GetSize());
    EXPECT_EQ(CVString("wallstripe.png"), house.m_arrDrawKeys[0].strTexture);
    EXPECT_TRUE(house.m_arrDrawKeys[0].bTextureRef);
    EXPECT_FALSE(house.m_arrDrawKeys[1].bTextureRef) << "nowall.png is not in the pack";
    const CMapStatus status = drawharness::Status(500, 450, 18.0f);
    std::unique_ptr<Frame> f = Draw({&house}, status);
    ASSERT_TRUE(f->ok);

    // Along the textured south wall at mid-height: light and dark stripes,
    // one pair per 9 units.
    int changes = 0;
    bool lastLight = false;
    for (int x = 310; x <= 470; ++x) {
        const uint32_t px = At(*f, status, static_cast<float>(x), 400, 45);
        const bool light = PixelChannel(px, 0) > 100;
        if (x > 310 && light != lastLight) ++changes;
        lastLight = light;
    }
    EXPECT_NEAR(2 * 160 / 9, changes, 4);
    // The wall whose texture is missing is skipped; its roof and the plain
    // house are drawn.
    EXPECT_EQ(drawharness::kMagenta, At(*f, status, 610, 400, 30));
    ExpectColour(At(*f, status, 610, 500, 90), drawharness::kHouseTop, "roof of the skipped walls");
    const uint32_t plain = At(*f, status, 500, 200, 15);
    EXPECT_NEAR(StyleChannel(drawharness::kHouseWall, 0) * 0.98, PixelChannel(plain, 0), 8.0) << "plain wall";

    // Once the image is in the group, the skipped walls draw in the next frame.
    std::shared_ptr<_tavmo_vi::VImage> image;
    ASSERT_TRUE(layer->GetStyle()->LoadImage(CVString("wallstripe.png"), image, static_cast<EMAPSCENE>(25)));
    ASSERT_NE(nullptr, layer->AddImageToGroup(CVString("nowall.png"), image));
    f = Draw({&house}, status);
    EXPECT_NE(drawharness::kMagenta, At(*f, status, 610, 400, 30));
    layer->ReleaseTextrueFromGroup(CVString("nowall.png"));
}

}  // namespace
