// Building models: the focus colours, textures per sub-mesh with their
// slots, refused and bad pictures, and the set's build from a tile.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "picture_fixture.h"
#include "support/drawharness/tile_build.h"
#include "vi/vos/VLog.h"

using namespace picturetest;

namespace {

// The pixel of a colour (0..1 channels) lit by a face facing up, blended
// with alpha a over the clear colour.
int Lit(float channel, int c, float a) {
    const float light = 0.98f + 0.23f * 2.0f / std::sqrt(5.0f);
    const float lit = std::min(255.0f, channel * 255.0f * light);
    return static_cast<int>(std::lround(lit * a + PixelChannel(drawharness::kMagenta, c) * (1.0f - a)));
}

int LitWord(unsigned word, int c) { return Lit(static_cast<float>(StyleChannel(word, c)) / 255.0f, c, 1.0f); }

bool Near(uint32_t px, int r, int g, int b, int tolerance = 3) {
    return std::abs(PixelChannel(px, 0) - r) <= tolerance && std::abs(PixelChannel(px, 1) - g) <= tolerance &&
           std::abs(PixelChannel(px, 2) - b) <= tolerance;
}

std::vector<unsigned char> FixtureJpeg() { return ReadBytes(std::string(PICTURE_FIXTURE_DIR) + "/orange.jpg"); }

// Two squares facing up side by side: sub-mesh 0 left of x 512, 1 right.
std::vector<ModelVertex> TwoSquares() {
    std::vector<ModelVertex> v;
    Square(v, 312, 412, 512, 612, 10);
    Square(v, 512, 412, 712, 612, 10);
    return v;
}

int Count(const char* text) {
    int n = 0;
    for (const CVLogRecord& r : CVLogCapture::Records())
        n += r.tag == "model" && r.text.find(text) != std::string::npos;
    return n;
}

using ModelFocus = PictureTest;
using ModelTexture = PictureTest;

TEST_F(ModelFocus, APlainBuildingTakesTheFocusColourOfEitherUid) {
    const tagMapDisSurface3DStyle* style = Record(60);
    const tagMapDisSurface3DStyle* focus = Record(71099);
    ASSERT_NE(nullptr, style);
    ASSERT_NE(nullptr, focus);
    const struct {
        const char* name;
        void (*set)(const CVString&);
    } setters[] = {{"focus", &CModelDrawObj::SetFocusUid}, {"search focus", &CModelDrawObj::SetSearchFocusUid}};
    for (const auto& setter : setters) {
        for (bool withFocusStyle : {true, false}) {
            SCOPED_TRACE(std::string(setter.name) + (withFocusStyle ? ", focus style" : ", default focus colour"));
            auto building = Building(CVString("B1"), Cube(412, 412, 612, 612, 50), {{0, 35, -1}});
            CModelDrawObj model;
            Make(model, *building, style, withFocusStyle ? focus : nullptr);
            auto centre = [&] {
                DrawAlone(model);
                return Frame(view->surface).Local(512, 512);
            };
            uint32_t px = centre();
            EXPECT_TRUE(Near(px, LitWord(drawharness::kModelColour, 0), LitWord(drawharness::kModelColour, 1),
                             LitWord(drawharness::kModelColour, 2)))
                << std::hex << px;
            setter.set(CVString("B1"));
            px = centre();
            if (withFocusStyle) {
                EXPECT_TRUE(Near(px, LitWord(drawharness::kFocusModelColour, 0),
                                 LitWord(drawharness::kFocusModelColour, 1),
                                 LitWord(drawharness::kFocusModelColour, 2)))
                    << std::hex << px;
            } else {
                EXPECT_TRUE(Near(px, Lit(0.388f, 0, 0.4f), Lit(0.675f, 1, 0.4f), Lit(0.537f, 2, 0.4f)))
                    << std::hex << px;
            }
            setter.set(CVString("B2"));
            EXPECT_TRUE(Near(centre(), LitWord(drawharness::kModelColour, 0), LitWord(drawharness::kModelColour, 1),
                             LitWord(drawharness::kModelColour, 2)))
                << "another uid";
            setter.set(CVString(""));
            EXPECT_TRUE(Near(centre(), LitWord(drawharness::kModelColour, 0), LitWord(drawharness::kModelColour, 1),
                             LitWord(drawharness::kModelColour, 2)))
                << "an empty uid clears the focus";
        }
    }
}

TEST_F(ModelFocus, EmptyUidsFocusNothingAndTexturedBuildingsIgnoreTheFocus) {
    auto plain = Building(CVString(""), Cube(412, 412, 612, 612, 50), {{0, 35, -1}});
    CModelDrawObj model;
    Make(model, *plain, Record(60), nullptr);
    DrawAlone(model);
    EXPECT_TRUE(Near(Frame(view->surface).Local(512, 512), LitWord(drawharness::kModelColour, 0),
                     LitWord(drawharness::kModelColour, 1), LitWord(drawharness::kModelColour, 2)))
        << "a building without uid is not the empty focus";

    std::vector<ModelVertex> square;
    Square(square, 412, 412, 612, 612, 10);
    auto textured = Building(CVString("T1"), square, {{0, 5, 0}}, {Png(Solid(4, 4, kGreen))}, true);
    CModelDrawObj tex;
    Make(tex, *textured, Record(60), nullptr);
    CModelDrawObj::SetFocusUid(CVString("T1"));
    DrawAlone(tex);
    EXPECT_TRUE(Near(Frame(view->surface).Local(512, 512), 0, 255, 0)) << "drawn with its texture";
}

TEST_F(ModelTexture, PicturesAboveTheSideLimitAreRefusedBeforeDecoding) {
    CVLogCapture::Clear();
    auto building = Building(CVString("S1"), TwoSquares(), {{0, 5, 0}, {6, 11, 1}},
                             {Png(Solid(513, 256, kRed)), Png(Solid(512, 512, kBlue))}, true);
    CModelDrawObj model;
    Make(model, *building, Record(60), nullptr);
    ASSERT_EQ(2u, model.m_vecTextures.size());
    EXPECT_TRUE(model.m_vecTextures[0].first.IsEmpty()) << "513 wide: no slot";
    EXPECT_FALSE(model.m_vecTextures[0].second);
    EXPECT_TRUE(model.m_vecTextures[1].first == CVString("S1_texture_index=1"));
    EXPECT_EQ(1, Count("not hit cache")) << "only the 512 x 512 picture was decoded";
    EXPECT_EQ(1, Count("refused"));

    DrawAlone(model);
    Frame f(view->surface);
    EXPECT_EQ(drawharness::kMagenta, f.Local(412, 512)) << "sub-mesh 0 names the empty slot";
    EXPECT_TRUE(Near(f.Local(612, 512), 0, 0, 255)) << std::hex << f.Local(612, 512);
}

TEST_F(ModelTexture, SlotsKeepTheirPlacesSoEachSubMeshShowsItsOwnTexture) {
    const struct {
        const char* name;
        std::vector<std::vector<unsigned char>> pictures;
        uint32_t left;  // 0: not drawn
    } cases[] = {
        {"texture 0 refused", {Png(Solid(513, 256, kRed)), Png(Solid(4, 4, kGreen))}, 0},
        {"texture 0 without picture", {{}, Png(Solid(4, 4, kGreen))}, 0},
        {"texture 0 not a picture", {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, Png(Solid(4, 4, kGreen))}, 0},
        {"both usable", {Png(Solid(512, 512, kRed)), Png(Solid(4, 4, kGreen))}, kRed},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto building = Building(CVString(("slots" + std::to_string(n++)).c_str()), TwoSquares(),
                                 {{0, 5, 0}, {6, 11, 1}}, c.pictures, true);
        CModelDrawObj model;
        Make(model, *building, Record(60), nullptr);
        DrawAlone(model);
        Frame f(view->surface);
        if (c.left) {
            EXPECT_TRUE(Near(f.Local(412, 512), 255, 0, 0)) << std::hex << f.Local(412, 512);
        } else {
            EXPECT_EQ(drawharness::kMagenta, f.Local(412, 512));
        }
        EXPECT_TRUE(Near(f.Local(612, 512), 0, 255, 0)) << std::hex << f.Local(612, 512);
    }
}

TEST_F(ModelTexture, AnRgbJpegArrivesAsRgb565AndAllTexturesGoneDrawsPlain) {
    const std::vector<unsigned char> jpeg = FixtureJpeg();
    ASSERT_FALSE(jpeg.empty());
    std::vector<ModelVertex> square;
    Square(square, 412, 412, 612, 612, 10);
    auto building = Building(CVString("J1"), square, {{0, 5, 0}}, {jpeg}, true);
    CModelDrawObj model;
    Make(model, *building, Record(60), nullptr);
    ASSERT_EQ(1u, model.m_vecTextures.size());
    ASSERT_TRUE(model.m_vecTextures[0].second);
    EXPECT_EQ(_tavmo_vi::ImagePixelFormat::RGB565, model.m_vecTextures[0].second->GetFormat());
    DrawAlone(model);
    const uint32_t px = Frame(view->surface).Local(512, 512);
    // (200, 100, 40) lit by 0.98 + 0.23, cut to 5-6-5 bits.
    EXPECT_TRUE(Near(px, 242, 121, 48, 10)) << std::hex << px;

    // Its only texture refused: the building draws in its colour.
    auto bare = Building(CVString("J2"), square, {{0, 5, 0}}, {Png(Solid(600, 8, kRed))}, true);
    CModelDrawObj plain;
    Make(plain, *bare, Record(60), nullptr);
    CModelDrawObj::SetFocusUid(CVString("J2"));
    DrawAlone(plain);
    EXPECT_TRUE(
        Near(Frame(view->surface).Local(512, 512), Lit(0.388f, 0, 0.4f), Lit(0.675f, 1, 0.4f), Lit(0.537f, 2, 0.4f)))
        << "plain, so the focus shows";
}

TEST_F(ModelTexture, CachedTexturesAreSharedAndCountsBalanceAfterRelease) {
    const long blocks = CVMem::LiveBlocks();
    CVLogCapture::Clear();
    {
        std::vector<ModelVertex> square;
        Square(square, 412, 412, 612, 612, 10);
        const std::vector<std::vector<unsigned char>> pictures{Png(Solid(8, 8, kGreen))};
        auto a = Building(CVString("C1"), square, {{0, 5, 0}}, pictures, true);
        auto b = Building(CVString("C1"), square, {{0, 5, 0}}, pictures, true);
        CModelDrawObj first, second;
        Make(first, *a, Record(60), nullptr);
        Make(second, *b, Record(60), nullptr);
        const CVString key("C1_texture_index=0");
        EXPECT_EQ(2, GroupCount(key));
        EXPECT_EQ(1, Count("not hit cache")) << "the second took the cached picture";
        second.Calculate(b.get(), Record(60), nullptr, CVString("k"));
        EXPECT_EQ(2, GroupCount(key)) << "a second build returns the first one's reference";
        EXPECT_EQ(1u, second.m_vecTextures.size());
        DrawAlone(second);
        first.Release();
        EXPECT_EQ(1, GroupCount(key));
        first.Release();
        EXPECT_EQ(1, GroupCount(key)) << "a second Release returns nothing more";
        second.Release();
        EXPECT_EQ(0, GroupCount(key));
    }
    layer->ReleaseImageRes();
    // The view's own threads (its log among them) may hold blocks for a while.
    EXPECT_TRUE(vitest::WaitFor([&] { return CVMem::LiveBlocks() == blocks; }))
        << CVMem::LiveBlocks() - blocks << " blocks left";
}

// A PNG header claiming 100,000 x 100,000 pixels, with nothing behind it.
std::vector<unsigned char> HugeHeader() {
    std::vector<unsigned char> png = {137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t side : {100000u, 100000u})
        for (int k = 3; k >= 0; --k) png.push_back(static_cast<unsigned char>(side >> (8 * k)));
    png.insert(png.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return png;
}

TEST_F(ModelTexture, BadPicturesAndBadVertexBlocksDrawNothingOfThem) {
    CVLogCapture::Clear();
    const long long bytes = CVMem::LiveBytes();
    EXPECT_FALSE(CModelDrawObj::DecodeTexture(HugeHeader().data(), static_cast<int>(HugeHeader().size())));
    EXPECT_LT(CVMem::LiveBytes() - bytes, 1 << 16);
    EXPECT_EQ(1, Count("refused"));
    // A JPEG whose frame header claims 9,000 x 9,000 pixels.
    std::vector<unsigned char> jpeg = FixtureJpeg();
    ASSERT_GT(jpeg.size(), 20u);
    for (size_t i = 2; i + 9 <= jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 7] = 9000 >> 8;
            jpeg[i + 6] = jpeg[i + 8] = 9000 & 0xFF;
            break;
        }
    }
    EXPECT_FALSE(CModelDrawObj::DecodeTexture(jpeg.data(), static_cast<int>(jpeg.size())));
    EXPECT_LT(CVMem::LiveBytes() - bytes, 1 << 16);
    EXPECT_EQ(2, Count("refused"));
    EXPECT_EQ(0, Count("decode")) << "neither was decoded";
    EXPECT_FALSE(CModelDrawObj::DecodeTexture(nullptr, 10));
    EXPECT_FALSE(CModelDrawObj::DecodeTexture(HugeHeader().data(), 0));

    std::vector<ModelVertex> square;
    Square(square, 412, 412, 612, 612, 10);
    auto building = Building(CVString("H1"), square, {{0, 5, 0}}, {HugeHeader()}, true);
    CModelDrawObj model;
    Make(model, *building, Record(60), nullptr);
    ASSERT_EQ(1u, model.m_vecTextures.size());
    EXPECT_TRUE(model.m_vecTextures[0].first.IsEmpty());

    // A vertex block that is not 12 bytes per vertex.
    auto broken = Building(CVString("V1"), Cube(412, 412, 612, 612, 50), {{0, 35, -1}});
    broken->m_nVertexBytes -= 12;
    CModelDrawObj odd;
    Make(odd, *broken, Record(60), nullptr);
    EXPECT_FALSE(odd.m_pPositions);
    EXPECT_EQ(0, odd.m_arrDrawKeys.GetSize());
    EXPECT_EQ(1, Count("vertex bytes"));
    DrawAlone(odd);
    EXPECT_EQ(drawharness::kMagenta, Frame(view->surface).Local(512, 512));

    // Without sub-meshes or without style: a model without geometry.
    auto empty = Building(CVString("E1"), Cube(412, 412, 612, 612, 50), {});
    CModelDrawObj none, unstyled;
    Make(none, *empty, Record(60), nullptr);
    Make(unstyled, *broken, nullptr, nullptr);
    EXPECT_FALSE(none.m_pPositions);
    EXPECT_FALSE(unstyled.m_pPositions);
}

// A type-25 layer built as the base-map tile data builds it: one model per
// building of each styled set, drawn through the set.
TEST_F(ModelTexture, TheTileBuildMakesOneModelPerBuildingOfAStyledSet) {
    CZVDBEntiy entity;
    _tavmo_framework::CZVDBID id;
    id.m_nIdKind = 1;
    id.m_cGroupFirstLevel = 18;
    id.m_cDataLevel = 18;
    id.m_cReqLevel = 18;
    id.m_nBlock1 = 5;
    id.m_nBlock2 = 6;
    id.m_nBlock3 = 7;
    id.m_nBlock4 = 8;
    id.m_rcBound = CVRect(0, 1024, 1024, 0);
    entity.SetID(id);
    auto* geo = VNew<CZVDBGeoLayer>(1, __FILE__, __LINE__);
    geo->m_nType = 25;
    geo->m_nDrawOrder = 12;
    geo->Add(ZVDB_OBJ_BUILDING3D, 60, Building(CVString("M1"), Cube(412, 412, 612, 612, 50), {{0, 35, -1}}));
    geo->Add(ZVDB_OBJ_BUILDING3D, 60, Building(CVString("M2"), Cube(100, 100, 150, 150, 50), {{0, 35, -1}}));
    geo->Add(ZVDB_OBJ_BUILDING3D, 999, Building(CVString("M3"), Cube(700, 700, 800, 800, 50), {{0, 35, -1}}));
    entity.GetData().Add(geo);
    GridDrawLayerMan tile;
    drawharness::TileBuildDriver driver(layer, [](int type) -> CDrawObj* {
        return type == 25 ? VNew<CModelDrawObjset>(1, __FILE__, __LINE__) : nullptr;
    });
    ASSERT_EQ(1, driver.Build(entity, tile));
    auto* set = dynamic_cast<CModelDrawObjset*>(tile.m_arrDrawObjs[0]);
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(25, set->m_nGroupKey);
    EXPECT_TRUE(set->m_strKey == CVString("18_1_5_6_7_8_12_model"));
    ASSERT_EQ(2, set->m_arrModels.GetSize()) << "the set without style makes none";
    set->Calculate(geo, 18, EMAPSTYLEMODE(), EMAPSCENE());
    ASSERT_EQ(2, set->m_arrModels.GetSize()) << "a second build replaces the first";
    for (int i = 0; i < 2; ++i) {
        const CModelDrawObj* m = set->m_arrModels[i];
        EXPECT_EQ(set->m_pLayer, m->m_pLayer);
        EXPECT_EQ(12.0f, m->m_fOrder);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(StyleChannel(drawharness::kFocusModelColour, c) / 255.0f, m->m_fFocusColor[c], 1e-6);
    }
    CModelDrawObj::SetSearchFocusUid(CVString("M1"));
    DrawAlone(*set);
    Frame f(view->surface);
    EXPECT_TRUE(Near(f.Local(512, 512), LitWord(drawharness::kFocusModelColour, 0),
                     LitWord(drawharness::kFocusModelColour, 1), LitWord(drawharness::kFocusModelColour, 2)));
    EXPECT_TRUE(Near(f.Local(125, 125), LitWord(drawharness::kModelColour, 0), LitWord(drawharness::kModelColour, 1),
                     LitWord(drawharness::kModelColour, 2)));
    EXPECT_EQ(drawharness::kMagenta, f.Local(750, 750));
}

}  // namespace
