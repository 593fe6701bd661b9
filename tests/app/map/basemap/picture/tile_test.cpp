// A tilegen tile with an image layer and a building layer, read through the
// tile chain and built as the base-map tile data builds its objects.
#include <gtest/gtest.h>

#include <string>

#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "picture_fixture.h"
#include "support/drawharness/tile_build.h"

using namespace picturetest;

namespace {

using PictureTile = PictureTest;

TEST_F(PictureTile, ATilegenTileDrawsItsPictureAndItsStyledBuilding) {
    const std::vector<unsigned char> unit = ReadBytes(std::string(PICTURE_FIXTURE_DIR) + "/pictures.bin");
    ASSERT_FALSE(unit.empty());
    CZVDBEntiy entity;
    CZVMDPBContex* ctx = VNEW(CZVMDPBContex);
    ASSERT_NE(ctx, nullptr);
    const int got =
        entity.Read(*ctx, reinterpret_cast<const char*>(unit.data()), static_cast<unsigned>(unit.size()), 4000, 0);
    VDelete(ctx);
    ASSERT_GT(got, 0);
    _tavmo_framework::CZVDBID id;
    id.m_nIdKind = 1;
    id.m_cGroupFirstLevel = 18;
    id.m_cDataLevel = 18;
    id.m_cReqLevel = 18;
    id.m_rcBound = CVRect(0, 1024, 1024, 0);
    entity.SetID(id);

    GridDrawLayerMan tile;
    drawharness::TileBuildDriver driver(layer, [&](int type) -> CDrawObj* {
        if (type == 25) return VNew<CModelDrawObjset>(1, __FILE__, __LINE__);
        if (type != 9) return nullptr;
        auto* obj = VNew<CGridImageDrawObj>(1, __FILE__, __LINE__);
        if (obj) obj->m_tileId = entity.GetID();
        return obj;
    });
    ASSERT_EQ(2, driver.Build(entity, tile));
    auto* image = dynamic_cast<CGridImageDrawObj*>(tile.m_arrDrawObjs[0]);
    auto* models = dynamic_cast<CModelDrawObjset*>(tile.m_arrDrawObjs[1]);
    ASSERT_TRUE(image && models);
    ASSERT_EQ(1, image->m_images.m_arrImages.GetSize());
    ASSERT_EQ(1, models->m_arrModels.GetSize()) << "the set of style 999 has no style";

    At atImage(image, 512, 512, 18.0f), atModels(models, 512, 512, 18.0f);
    layer->Add(&atImage);
    layer->Add(&atModels);
    view->Draw();
    Frame f(view->surface);
    // The 64 x 64 picture at the tile origin: local 0 .. 64, upright.
    EXPECT_TRUE(host::PixelNear(kRed, f.Local(16, 48), 2)) << std::hex << f.Local(16, 48);
    EXPECT_TRUE(host::PixelNear(kWhite, f.Local(48, 16), 2));
    const uint32_t px = f.Local(512, 512);
    for (int c = 0; c < 3; ++c) {
        const float light = 0.98f + 0.23f * 2.0f / std::sqrt(5.0f);
        EXPECT_NEAR(std::min(255.0f, StyleChannel(drawharness::kModelColour, c) * light), PixelChannel(px, c), 3) << c;
    }
    // The building's uid as read from the tile focuses it.
    CModelDrawObj::SetFocusUid(models->m_arrModels[0]->m_strUid);
    view->Draw();
    layer->Clear();
    EXPECT_NE(px, Frame(view->surface).Local(512, 512));
}

}  // namespace
