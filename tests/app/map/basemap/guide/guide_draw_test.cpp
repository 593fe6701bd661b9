// Guide marks: the records a geo layer of type 17 leaves (view test, scene
// overrides, image references) and the marks in frames (size from the image
// and the DPI scale, the turn, padded textures, the 180 degree meridian).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/map/basemap/vmap/DrawProperties.h"
#include "guide_fixture.h"
#include "vi/com/image/vimage.h"

using namespace guidetest;

namespace {

constexpr unsigned kGreenStyle = 70;
constexpr unsigned kPaddedStyle = 71;
constexpr unsigned kMissingStyle = 72;
const char* const kGreenKey = "guidegreen.png";
const char* const kPaddedKey = "guidepadded.png";

// The bounding box of the pixels of one colour.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
    int Width() const { return count ? right - left + 1 : 0; }
    int Height() const { return count ? bottom - top + 1 : 0; }
    int CentreX() const { return (left + right) / 2; }
    int CentreY() const { return (top + bottom) / 2; }
};

Box BoxOf(const Frame& f, uint32_t colour) {
    Box b;
    for (int y = 0; y < f.image.height; ++y) {
        for (int x = 0; x < f.image.width; ++x) {
            if (f.At(x, y) != colour) continue;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
            ++b.count;
        }
    }
    return b;
}

class GuideRecords : public GuideTest {
protected:
    int Refs(const char* key) {
        ImageTextrueRes* e = layer->GetImageFromGroup(CVString(key));
        return e ? e->refCount : 0;
    }
    static void SetAttrs(CZVDBGeoBPointAngle& mark, const std::vector<std::pair<int, unsigned>>& attrs) {
        if (attrs.empty()) return;
        auto* array = _tavmo_vi::VNew<CVArray<Scene_attr>>(1, __FILE__, __LINE__);
        ASSERT_NE(array, nullptr);
        for (const auto& a : attrs) array->Add(Scene_attr{a.first, 0, a.second});
        mark.m_pSceneAttrArray = array;
    }
};

TEST_F(GuideRecords, TheViewTestKeepsMarksOfTheTileLevelInTheCurrentScene) {
    const int scene = layer->GetStyle()->GetMapSceneAttr();
    struct Case {
        const char* what;
        unsigned mask;
        int show, req;
        std::vector<std::pair<int, unsigned>> attrs;
        bool stored;
    };
    const Case cases[] = {
        {"every level", 0xFFFF, 18, 18, {}, true},
        {"the level's bit 7 clear", 0x7F, 18, 18, {}, false},
        {"only bit 7", 0x80, 18, 18, {}, true},
        {"offset 8: past the low byte", 0xFFFF, 18, 17, {}, false},
        {"offset -1", 0xFFFF, 10, 18, {}, false},
        {"offset 5 with bit 5", 0x20, 16, 18, {}, true},
        {"offset 5 without bit 5", 0xDF, 16, 18, {}, false},
        {"a matching scene entry shows it", 0, 18, 18, {{scene, 0xFF}}, true},
        {"another scene's entry does not", 0, 18, 18, {{scene + 1, 0xFF}}, false},
        {"another scene's entry leaves the default", 0xFFFF, 18, 18, {{scene + 1, 0}}, true},
        {"the first matching entry counts", 0xFFFF, 18, 18, {{scene, 0}, {scene, 0xFF}}, false},
    };
    for (const Case& c : cases) {
        CZVDBGeoLayer geo;
        auto mark = Mark(100, 200, 30, c.mask);
        SetAttrs(*mark, c.attrs);
        geo.Add(ZVDB_OBJ_POINT_ANGLE, kGreenStyle, mark);
        CGuideLineDrawObj guide;
        Prepare(guide, 18, 0.0, c.show, c.req);
        guide.Calculate(&geo, 18, EMAPSTYLEMODE(), EMAPSCENE());
        EXPECT_EQ(c.stored ? 1 : 0, guide.m_arrGuideLines.GetSize()) << c.what;
    }
}

TEST_F(GuideRecords, RecordsCarryPositionTurnHeightAndOneImageReferenceEach) {
    const int before = Refs(kGreenKey);
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_POINT_ANGLE, kGreenStyle, Mark(100, 200, 30, 0xFFFF, 2.5f));
    geo.Add(ZVDB_OBJ_POINT_ANGLE, kGreenStyle, Mark(300, 400, 270));
    geo.Add(ZVDB_OBJ_POINT_ANGLE, kGreenStyle, std::make_shared<CZVDBGeoObj>());  // not a mark
    geo.Add(ZVDB_OBJ_POINT_ANGLE, 9999, Mark(500, 500));                          // no style
    CGuideLineDrawObj guide;
    EXPECT_EQ(17, guide.m_nGroupKey);
    Prepare(guide);
    guide.Calculate(&geo, 18, EMAPSTYLEMODE(), EMAPSCENE());
    ASSERT_EQ(2, guide.m_arrGuideLines.GetSize());
    const CGuideLineDrawObj::GuideLine& a = guide.m_arrGuideLines[0];
    EXPECT_EQ(100.0f, a.x);
    EXPECT_EQ(200.0f, a.y);
    EXPECT_EQ(30.0f, a.angle);
    EXPECT_EQ(2.5f, a.z);
    EXPECT_TRUE(a.strImageKey == CVString(kGreenKey));
    EXPECT_EQ(270.0f, guide.m_arrGuideLines[1].angle);
    EXPECT_EQ(before + 2, Refs(kGreenKey));

    guide.Release();
    EXPECT_EQ(0, guide.m_arrGuideLines.GetSize());
    EXPECT_EQ(before, Refs(kGreenKey));
    guide.Release();
    EXPECT_EQ(before, Refs(kGreenKey)) << "a second release gives nothing back";
    const std::unique_ptr<Frame> f = DrawAt(guide, drawharness::Status(300, 400, 18.0f));
    EXPECT_EQ(0, BoxOf(*f, drawharness::kGuideGreen).count) << "released marks draw nothing";
}

TEST_F(GuideRecords, AStyleImageMissingFromThePackGivesAnEmptyKeyThatDrawsNothing) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_POINT_ANGLE, kMissingStyle, Mark(500, 500));
    CGuideLineDrawObj guide;
    Prepare(guide);
    guide.Calculate(&geo, 18, EMAPSTYLEMODE(), EMAPSCENE());
    ASSERT_EQ(1, guide.m_arrGuideLines.GetSize());
    EXPECT_TRUE(guide.m_arrGuideLines[0].strImageKey.IsEmpty());
    const std::unique_ptr<Frame> f = DrawAt(guide, drawharness::Status(500, 500, 18.0f));
    for (int y = 480; y < 544; ++y)
        for (int x = 480; x < 544; ++x) ASSERT_EQ(drawharness::kMagenta, f->At(x, y)) << x << ", " << y;
}

class GuideFrames : public GuideRecords {
protected:
    // A guide object of one green mark at (500, 500) of a tile at origin ox.
    void Green(CGuideLineDrawObj& guide, unsigned angle = 0, unsigned level = 18, double ox = 0.0, float x = 500.0f) {
        geo = std::make_unique<CZVDBGeoLayer>();
        geo->Add(ZVDB_OBJ_POINT_ANGLE, kGreenStyle, Mark(x, 500, angle));
        Prepare(guide, level, ox);
        guide.Calculate(geo.get(), level, EMAPSTYLEMODE(), EMAPSCENE());
        ASSERT_EQ(1, guide.m_arrGuideLines.GetSize());
    }
    std::unique_ptr<CZVDBGeoLayer> geo;
};

TEST_F(GuideFrames, AMarkIsItsImageScaledByTheDpiAndCentredOnIt) {
    struct Case {
        float dpi;
        unsigned objectLevel;
        float statusLevel;
        float side;
    };
    // 64 pixels * 0.125 * 1.2 = 9.6 at DPI 1; a level-19 object scales as 18.
    const Case cases[] = {{1.0f, 18, 18.0f, 9.6f},
                          {2.0f, 18, 18.0f, 4.8f},
                          {0.0f, 18, 18.0f, 9.6f},
                          {-3.0f, 18, 18.0f, 9.6f},
                          {1.0f, 19, 19.0f, 19.2f}};
    for (const Case& c : cases) {
        CGuideLineDrawObj guide;
        Green(guide, 0, c.objectLevel);
        CMapStatus status = drawharness::Status(500, 500, c.statusLevel);
        status.dpiScale = c.dpi;
        const std::unique_ptr<Frame> f = DrawAt(guide, status);
        const Box b = BoxOf(*f, drawharness::kGuideGreen);
        EXPECT_NEAR(c.side, b.Width(), 1.0) << "dpi " << c.dpi << " level " << c.objectLevel;
        EXPECT_NEAR(c.side, b.Height(), 1.0) << "dpi " << c.dpi << " level " << c.objectLevel;
        EXPECT_NEAR(drawharness::kSize / 2, b.CentreX(), 1.5);
        EXPECT_NEAR(drawharness::kSize / 2, b.CentreY(), 1.5);
    }
}

TEST_F(GuideFrames, TheAngleTurnsTheQuad) {
    // Level 20 for a level-18 object: a 38.4 pixel square.
    const CMapStatus status = drawharness::Status(500, 500, 20.0f);
    struct Probe {
        int dx, dy;
    };
    const Probe corners[] = {{-16, -16}, {16, -16}, {-16, 16}, {16, 16}};
    const Probe tips[] = {{-25, 0}, {25, 0}, {0, -25}, {0, 25}};
    for (unsigned angle : {0u, 45u}) {
        CGuideLineDrawObj guide;
        Green(guide, angle);
        const std::unique_ptr<Frame> f = DrawAt(guide, status);
        const int cx = drawharness::kSize / 2, cy = drawharness::kSize / 2;
        EXPECT_EQ(drawharness::kGuideGreen, f->At(cx, cy)) << angle;
        for (const Probe& p : corners)
            EXPECT_EQ(angle == 0 ? drawharness::kGuideGreen : drawharness::kMagenta, f->At(cx + p.dx, cy + p.dy))
                << "corner " << p.dx << ", " << p.dy << " at " << angle;
        for (const Probe& p : tips)
            EXPECT_EQ(angle == 0 ? drawharness::kMagenta : drawharness::kGuideGreen, f->At(cx + p.dx, cy + p.dy))
                << "tip " << p.dx << ", " << p.dy << " at " << angle;
    }
}

TEST_F(GuideFrames, APaddedTextureShowsOnlyTheImage) {
    // A 60 x 30 picture padded with red into a 64 x 32 texture, as a device
    // without non-power-of-two textures stores it.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool image = x < 60 && y < 30;
            pixels.insert(pixels.end(),
                          {static_cast<uint8_t>(image ? 0 : 255), static_cast<uint8_t>(image ? 255 : 0), 0, 255});
        }
    }
    auto picture = std::make_shared<_tavmo_vi::VImage>(_tavmo_vi::ImagePixelFormat::RGBA32, 64, 32, pixels.data());
    const CVString key(kPaddedKey);
    ASSERT_NE(nullptr, layer->AddImageToGroup(key, picture));
    ImageTextrueRes* entry = layer->AttachImageToGroup(key, picture, false);
    ASSERT_NE(nullptr, entry);
    ASSERT_TRUE(entry->texture);
    entry->width = 60;
    entry->height = 30;
    entry->textureWidth = 64;
    entry->textureHeight = 32;

    CZVDBGeoLayer padded;
    padded.Add(ZVDB_OBJ_POINT_ANGLE, kPaddedStyle, Mark(500, 500));
    CGuideLineDrawObj guide;
    Prepare(guide);
    guide.Calculate(&padded, 18, EMAPSTYLEMODE(), EMAPSCENE());
    ASSERT_EQ(1, guide.m_arrGuideLines.GetSize());
    ASSERT_TRUE(guide.m_arrGuideLines[0].strImageKey == key);
    const std::unique_ptr<Frame> f = DrawAt(guide, drawharness::Status(500, 500, 20.0f));
    int reddish = 0;
    for (int y = 0; y < f->image.height; ++y)
        for (int x = 0; x < f->image.width; ++x) {
            const uint32_t px = f->At(x, y);
            if (px != drawharness::kMagenta && Channel(px, 0) > Channel(px, 1)) ++reddish;
        }
    EXPECT_EQ(0, reddish);
    // 60 * 0.15 * 4 by 30 * 0.15 * 4 pixels.
    const Box b = BoxOf(*f, drawharness::kGuideGreen);
    EXPECT_NEAR(36.0, b.Width(), 1.5);
    EXPECT_NEAR(18.0, b.Height(), 1.5);
    guide.Release();
    layer->ReleaseTextrueFromGroup(key);
}

TEST_F(GuideFrames, AnImageWithoutWidthIsSkippedAndNothingDividesByZero) {
    CGuideLineDrawObj guide;
    Green(guide);
    ImageTextrueRes* entry = layer->GetImageFromGroup(CVString(kGreenKey));
    ASSERT_NE(nullptr, entry);
    const CMapStatus status = drawharness::Status(500, 500, 18.0f);
    ASSERT_GT(BoxOf(*DrawAt(guide, status), drawharness::kGuideGreen).count, 0) << "attached by the first frame";
    const unsigned width = entry->width;
    entry->width = 0;
    const int withoutWidth = BoxOf(*DrawAt(guide, status), drawharness::kGuideGreen).count;
    entry->width = width;
    EXPECT_EQ(0, withoutWidth);
    float t = 0.0f, b = 0.0f;
    EXPECT_FALSE(CGuideLineDrawObj::QuadSize(64, 0, 1.0f, t, b));
    EXPECT_FALSE(CGuideLineDrawObj::QuadSize(0, 64, 1.0f, t, b));
}

TEST_F(GuideFrames, MarksAcrossTheDateLineDrawOnTheViewsSide) {
    struct Case {
        const char* what;
        double origin;
        double centre;
    };
    // Mark x 300: world x -20036728 seen from the east edge, 20037300 from the west.
    const Case cases[] = {{"west mark, view east", -20037028.0, -20036728.0 + 40074348.0},
                          {"east mark, view west", 20037000.0, 20037300.0 - 40074348.0}};
    for (const Case& c : cases) {
        CGuideLineDrawObj guide;
        Green(guide, 0, 18, c.origin, 300.0f);
        const std::unique_ptr<Frame> f = DrawAt(guide, drawharness::Status(c.centre, 500, 18.0f));
        const Box b = BoxOf(*f, drawharness::kGuideGreen);
        ASSERT_GT(b.count, 0) << c.what;
        EXPECT_NEAR(drawharness::kSize / 2, b.CentreX(), 1.5) << c.what;
        EXPECT_NEAR(drawharness::kSize / 2, b.CentreY(), 1.5) << c.what;
    }
}

TEST_F(GuideFrames, DepthTestedMarksSitOverTheRoadLines) {
    struct Case {
        int depthTest, noDepthWrite;
        _tavmo_vi::CompareFunction compare;
        bool write;
        float units;
    };
    // Raised surfaces of style number 4 this frame: road lines at order 7.
    const Case cases[] = {{0, 0, _tavmo_vi::eCompareAlways, true, 0.0f},
                          {1, 0, _tavmo_vi::eCompareLessEqual, true, (7 + 1) * -3.0f},
                          {1, 1, _tavmo_vi::eCompareLessEqual, false, (7 + 1) * -3.0f}};
    for (const Case& c : cases) {
        CGuideLineDrawObj guide;
        guide.m_bDepthTest = c.depthTest;
        guide.m_bNoDepthWrite = c.noDepthWrite;
        Green(guide);
        CMapStatus status = drawharness::Status(500, 500, 18.0f);
        DrawProperties::ResetMaxRoadSurfaceStyleNumber();
        DrawProperties::UpdateMaxRoadSurfaceStyleNumber(4);
        guide.Draw(status, DRAW_TYPE());
        DrawProperties::ResetMaxRoadSurfaceStyleNumber();
        ASSERT_TRUE(guide.m_stStates.depthStencil);
        const _tavmo_vi::DepthStencilDescriptor& d = guide.m_stStates.depthStencil->getDescriptor();
        EXPECT_EQ(c.compare, d.depthCompareFunction) << c.depthTest;
        EXPECT_EQ(c.write, d.depthWriteEnabled) << c.noDepthWrite;
        EXPECT_FALSE(d.stencilEnabled);
        EXPECT_EQ(c.units, guide.m_stStates.polygonOffsetUnits) << c.depthTest;
        EXPECT_EQ(0.0f, guide.m_stStates.polygonOffsetFactor);
    }
}

}  // namespace
