// Raster-image tiles: keys, rectangles and world-edge cuts, frames of the
// pictures, a GL context lost and rebuilt, and the group references.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "picture_fixture.h"
#include "support/drawharness/tile_build.h"

using namespace picturetest;

namespace {

// A tile of data level 17 with its bound's left/bottom at (0, 0).
_tavmo_framework::CZVDBID Tile17(int left = 0, int width = 2048) {
    _tavmo_framework::CZVDBID id;
    id.m_nIdKind = 1;
    id.m_cDataLevel = 17;
    id.m_cReqLevel = 17;
    id.m_rcBound = CVRect(left, width, left + width, 0);
    return id;
}

class GridImage : public PictureTest {
protected:
    // An image object of the tile id holding the geo layer's images.
    void Make(CGridImageDrawObj& obj, const _tavmo_framework::CZVDBID& id, CZVDBGeoLayer& geo) {
        obj.m_tileId = id;
        obj.Init(_VDPoint{static_cast<double>(id.m_rcBound.left), static_cast<double>(id.m_rcBound.bottom)}, layer,
                 static_cast<unsigned>(id.m_cDataLevel), 3.0f);
        obj.FormatVBOKey(&obj.m_tileId, id.m_cDataLevel);
        obj.Calculate(&geo, static_cast<unsigned>(id.m_cDataLevel), EMAPSTYLEMODE(), EMAPSCENE());
    }
    // The four positions and texture pairs last written.
    static void Quad(const CGridImageDrawObj& obj, float* p, float* t) {
        std::memcpy(p, obj.m_pPositions->getBufferData(), 48);
        std::memcpy(t, obj.m_pTexCoords->getBufferData(), 32);
    }
};

TEST(GridImageQuad, ScalesToTheLevelAndCutsAtTheWorldEdges) {
    const float w = 256.0f;
    struct Case {
        const char* name;
        CVRect bound;
        int dataLevel;
        float level;
        float x0, x1, u0, u1;
    } cases[] = {
        {"inside, 17 drawn at 18", CVRect(0, 2048, 2048, 0), 17, 18.0f, 10.0f, 10.0f + 512.0f, 0.0f, 1.0f},
        {"inside, 15 drawn at 16", CVRect(0, 8192, 8192, 0), 15, 16.0f, 10.0f, 10.0f + 512.0f, 0.0f, 1.0f},
        {"west edge", CVRect(-20037128, 100000, -19937128, 0), 17, 18.0f, 10.0f + 0.001f * w * 2.0f, 10.0f + 512.0f,
         0.001f + 2.0f / w, 1.0f},
        {"east edge", CVRect(20037320 - 100000, 200000, 20037320 + 100000, 0), 17, 18.0f, 10.0f,
         10.0f + 0.5f * w * 2.0f, 0.0f, 0.5f - 2.0f / w},
        {"east edge at level 8", CVRect(20037320 - 100000, 200000, 20037320 + 100000, 0), 8, 9.0f, 10.0f,
         10.0f + 0.5f * w * 2.0f, 0.0f, 74.0f / w},
        {"right edge one short of the east cut", CVRect(20037320 - 100000, 200000, 20037320, 0), 17, 18.0f, 10.0f,
         10.0f + 512.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const tagGridImageQuad q = CGridImageDrawObj::MakeQuad(c.bound, c.dataLevel, c.level, 10, 20, w, w);
        EXPECT_NEAR(c.x0, q.x0, 1e-3) << c.name;
        EXPECT_NEAR(c.x1, q.x1, 1e-3) << c.name;
        EXPECT_NEAR(c.u0, q.u0, 1e-6) << c.name;
        EXPECT_NEAR(c.u1, q.u1, 1e-6) << c.name;
        EXPECT_EQ(20.0f, q.y0) << c.name;
        EXPECT_NEAR(20.0f + w * std::pow(2.0f, c.level - static_cast<float>(c.dataLevel)), q.y1, 1e-3) << c.name;
    }
}

TEST_F(GridImage, EachImageOfATileHasItsOwnKeyAndTheGroupHoldsItUntilRelease) {
    CZVDBGeoLayer geo;
    geo.m_nType = 9;
    geo.Add(ZVDB_OBJ_IMAGE, 1, GeoImage(Solid(8, 8, kRed), 0, 0));
    geo.Add(ZVDB_OBJ_IMAGE, 1, std::make_shared<CZVDBGeoImage>());  // no picture: left out
    geo.Add(ZVDB_OBJ_IMAGE, 1, GeoImage(Solid(8, 8, kGreen), 0, 0));
    _tavmo_framework::CZVDBID id;
    id.m_nIdKind = 65537;
    id.m_cDataLevel = 15;
    id.m_nCol = 3;
    id.m_nRow = 7;
    id.m_strSubMapID = "a";
    {
        CGridImageDrawObj obj;
        Make(obj, id, geo);
        EXPECT_EQ(9, obj.m_nGroupKey);
        ASSERT_EQ(2, obj.m_images.m_arrImages.GetSize());
        EXPECT_TRUE(obj.m_images.m_arrImages[0]->strKey == CVString("15_65537_3_7_a"));
        EXPECT_TRUE(obj.m_images.m_arrImages[1]->strKey == CVString("15_65537_3_7_a#1"));
        EXPECT_EQ(1, GroupCount(CVString("15_65537_3_7_a")));
        EXPECT_EQ(1, GroupCount(CVString("15_65537_3_7_a#1")));
        obj.Calculate(&geo, 15, EMAPSTYLEMODE(), EMAPSCENE());
        ASSERT_EQ(2, obj.m_images.m_arrImages.GetSize()) << "a second build replaces the first";
        EXPECT_TRUE(obj.m_images.m_arrImages[1]->strKey == CVString("15_65537_3_7_a#1"));
        EXPECT_EQ(1, GroupCount(CVString("15_65537_3_7_a")));
        obj.Release();
        EXPECT_EQ(0, obj.m_images.m_arrImages.GetSize());
        EXPECT_EQ(0, GroupCount(CVString("15_65537_3_7_a")));
        EXPECT_EQ(0, GroupCount(CVString("15_65537_3_7_a#1")));
        DrawAlone(obj);  // nothing left to draw
    }
    layer->ReleaseImageRes();
    const long blocks = CVMem::LiveBlocks();
    {
        CGridImageDrawObj obj;
        Make(obj, Tile17(), geo);
        DrawAlone(obj);
    }
    layer->ReleaseImageRes();
    // The view's own threads (its log among them) may hold blocks for a while.
    EXPECT_TRUE(vitest::WaitFor([&] { return CVMem::LiveBlocks() == blocks; }))
        << "records and group entries all returned: " << CVMem::LiveBlocks() - blocks << " blocks left";
}

TEST_F(GridImage, WithoutImagesOrWithoutAnEngineNothingIsDrawn) {
    CZVDBGeoLayer empty;
    CGridImageDrawObj obj;
    Make(obj, Tile17(), empty);
    EXPECT_TRUE(obj.m_pPositions && obj.m_pTexCoords && obj.m_pVertUniforms && obj.m_pFragUniforms)
        << "the GPU objects exist without images";
    EXPECT_EQ(32u, obj.m_pTexCoords->getBufferLength());
    EXPECT_EQ(48u, obj.m_pPositions->getBufferLength());
    DrawAlone(obj);
    EXPECT_EQ(drawharness::kMagenta, Frame(view->surface).Centre());

    // A layer without a render engine: no records, no GPU objects.
    drawharness::TestDrawLayer bare;
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_IMAGE, 1, GeoImage(Solid(8, 8, kRed), 0, 0));
    CGridImageDrawObj orphan;
    orphan.m_tileId = Tile17();
    orphan.Init(_VDPoint{0, 0}, &bare, 17, 3.0f);
    orphan.Calculate(&geo, 17, EMAPSTYLEMODE(), EMAPSCENE());
    EXPECT_EQ(0, orphan.m_images.m_arrImages.GetSize());
    EXPECT_FALSE(orphan.m_pPositions);
}

// A 256 x 256 picture of a level-17 tile drawn at 18 covers 512 x 512
// pixels from (sX, sY), upright; a second picture of the tile shows itself.
TEST_F(GridImage, PicturesCoverTheirRectangleUprightAndEachShowsItsOwnColours) {
    CZVDBGeoLayer geo;
    geo.m_nType = 9;
    geo.Add(ZVDB_OBJ_IMAGE, 1, GeoImage(Quadrants(256), 0, 0));
    geo.Add(ZVDB_OBJ_IMAGE, 1, GeoImage(Solid(64, 64, kYellow), 600, 0));
    CGridImageDrawObj obj;
    Make(obj, Tile17(), geo);
    ASSERT_EQ(2, obj.m_images.m_arrImages.GetSize());
    // Tile x maps to local pixel x + 148.
    DrawAlone(obj, 364, 364);
    Frame f(view->surface);
    const struct {
        int x, y;
        uint32_t colour;
    } probes[] = {
        {276, 532, kRed},
        {532, 532, kGreen},
        {276, 276, kBlue},
        {532, 276, kWhite},
        {150, 150, kBlue},
        {658, 658, kGreen},
        {150, 658, kRed},
        {658, 150, kWhite},
        {145, 400, drawharness::kMagenta},
        {663, 400, drawharness::kMagenta},
        {400, 145, drawharness::kMagenta},
        {400, 663, drawharness::kMagenta},
        {812, 212, kYellow},
        {700, 212, drawharness::kMagenta},
        {812, 290, drawharness::kMagenta},
    };
    for (const auto& p : probes)
        EXPECT_TRUE(host::PixelNear(p.colour, f.Local(p.x, p.y), 2))
            << p.x << "," << p.y << ": " << std::hex << f.Local(p.x, p.y);

    // The texture exists; the record let its picture go, the group kept it.
    for (int i = 0; i < 2; ++i) {
        const tagGridImage* record = obj.m_images.m_arrImages[i];
        EXPECT_FALSE(record->pImage);
        const ImageTextrueRes* res = layer->GetImageFromGroup(record->strKey);
        ASSERT_NE(nullptr, res);
        EXPECT_TRUE(res->texture && res->image);
    }
}

TEST_F(GridImage, AWorldEdgeCutsTheRectangleAndItsTexture) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_IMAGE, 1, GeoImage(Quadrants(256), 0, 0));
    // The west edge a tenth into the bound: 51.2 px of the 512 are cut.
    CGridImageDrawObj obj;
    const int left = -20037028 - 10000;
    Make(obj, Tile17(left, 100000), geo);
    const double cx = left + 512.0, cy = 512.0;  // local pixel = tile pixel at level 18
    DrawAlone(obj, cx, cy);
    float p[12], t[8];
    Quad(obj, p, t);
    const float cut = 0.1f * 256.0f * 2.0f;
    EXPECT_NEAR(cut, p[0], 1e-3);
    EXPECT_NEAR(cut, p[3], 1e-3);
    EXPECT_NEAR(512.0f, p[6], 1e-3);
    EXPECT_NEAR(0.1f + 2.0f / 256.0f, t[0], 1e-6);
    EXPECT_NEAR(1.0f, t[4], 1e-6);
    Frame f(view->surface);
    EXPECT_EQ(drawharness::kMagenta, f.Local(40, 100)) << "west of the edge";
    EXPECT_TRUE(host::PixelNear(kBlue, f.Local(70, 100), 2)) << std::hex << f.Local(70, 100);
    EXPECT_TRUE(host::PixelNear(kWhite, f.Local(500, 100), 2));
    EXPECT_TRUE(host::PixelNear(kRed, f.Local(70, 400), 2));
}

// The engine pads pictures to power-of-two textures: the rectangle still
// shows the picture alone, to its edges.
TEST_F(GridImage, APictureOfAnySizeFillsItsRectangle) {
    CZVDBGeoLayer geo;
    host::Image picture = Solid(100, 60, kYellow);
    for (int y = 0; y < 60; ++y)  // a blue band along the right edge
        for (int x = 90; x < 100; ++x)
            std::memcpy(&picture.rgba[static_cast<size_t>((y * 100 + x) * 4)], "\x00\x00\xff\xff", 4);
    geo.Add(ZVDB_OBJ_IMAGE, 1, GeoImage(picture, 0, 0));
    _tavmo_framework::CZVDBID id = Tile17();
    id.m_cDataLevel = 18;
    CGridImageDrawObj obj;
    Make(obj, id, geo);
    DrawAlone(obj, 512, 512);  // local pixel = tile pixel
    Frame f(view->surface);
    EXPECT_TRUE(host::PixelNear(kYellow, f.Local(5, 55), 2)) << std::hex << f.Local(5, 55);
    EXPECT_TRUE(host::PixelNear(kBlue, f.Local(97, 3), 2)) << std::hex << f.Local(97, 3);
    EXPECT_TRUE(host::PixelNear(kBlue, f.Local(97, 57), 2)) << std::hex << f.Local(97, 57);
    EXPECT_EQ(drawharness::kMagenta, f.Local(103, 30));
    EXPECT_EQ(drawharness::kMagenta, f.Local(50, 63));
}

// The GL context goes; in the new one the picture is drawn again.
TEST_F(GridImage, AfterAContextLossTheNextFrameDrawsThePictureAgain) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_IMAGE, 1, GeoImage(Quadrants(256), 0, 0));
    CGridImageDrawObj obj;
    Make(obj, Tile17(), geo);
    // A textured building model beside it (local 798 .. 898).
    std::vector<ModelVertex> square;
    Square(square, 650, 650, 750, 750, 10);
    auto building = Building(CVString("CL1"), square, {{0, 5, 0}}, {Png(Solid(4, 4, kGreen))}, true);
    CModelDrawObj model;
    model.Init(_VDPoint{0.0, 0.0}, layer, 18, 10.0f);
    model.Calculate(building.get(), Record(60), nullptr, CVString("k"));
    At at(&obj, 364, 364, 18.0f), atModel(&model, 364, 364, 18.0f);
    layer->Add(&at);
    layer->Add(&atModel);
    view->Draw();
    EXPECT_TRUE(host::PixelNear(kRed, Frame(view->surface).Local(276, 532), 2));
    EXPECT_TRUE(host::PixelNear(kGreen, Frame(view->surface).Local(848, 848), 2));

    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
    {
        host::GlSurface second;
        std::string error;
        ASSERT_TRUE(second.Create(drawharness::kSize, drawharness::kSize, &error)) << error;
        engine->resetGPUResource(nullptr);
        engine->setGPUBufferInvalid();
        view->Draw();
        Frame f(second);
        EXPECT_TRUE(host::PixelNear(kRed, f.Local(276, 532), 2)) << std::hex << f.Local(276, 532);
        EXPECT_TRUE(host::PixelNear(kWhite, f.Local(532, 276), 2));
        EXPECT_TRUE(host::PixelNear(kGreen, f.Local(848, 848), 2)) << "the model's texture is made again";
        second.Destroy();
    }
    view->surface.MakeCurrent();
    engine->resetGPUResource(nullptr);
    engine->setGPUBufferInvalid();
    view->Draw();
    layer->Clear();
    EXPECT_TRUE(host::PixelNear(kGreen, Frame(view->surface).Local(532, 532), 2));
}

// A tile's image layer built as the base-map tile data builds it.
TEST_F(GridImage, TheTileBuildMakesOneObjectPerImageLayer) {
    CZVDBEntiy entity;
    entity.SetID(Tile17());
    auto* geo = VNew<CZVDBGeoLayer>(1, __FILE__, __LINE__);
    geo->m_nType = 9;
    geo->m_nDrawOrder = 4;
    geo->Add(ZVDB_OBJ_IMAGE, 1, GeoImage(Solid(16, 16, kYellow), 100, 100));
    entity.GetData().Add(geo);
    GridDrawLayerMan tile;
    drawharness::TileBuildDriver driver(layer, [&](int type) -> CDrawObj* {
        if (type != 9) return nullptr;
        auto* obj = VNew<CGridImageDrawObj>(1, __FILE__, __LINE__);
        if (obj) obj->m_tileId = entity.GetID();
        return obj;
    });
    ASSERT_EQ(1, driver.Build(entity, tile));
    auto* obj = dynamic_cast<CGridImageDrawObj*>(tile.m_arrDrawObjs[0]);
    ASSERT_NE(nullptr, obj);
    EXPECT_EQ(9, obj->m_nGroupKey);
    EXPECT_EQ(4.0f, obj->m_fOrder);
    ASSERT_EQ(1, obj->m_images.m_arrImages.GetSize());
    DrawAlone(*obj, 364, 364);
    // (100, 100) of the tile, 32 x 32 at level 18: local 248 .. 280.
    EXPECT_TRUE(host::PixelNear(kYellow, Frame(view->surface).Local(264, 264), 2));
}

}  // namespace
