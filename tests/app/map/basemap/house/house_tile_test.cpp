// A house tile written by tilegen, read through the tile chain and built as
// the base-map tile data builds its objects, then drawn in a tilted frame.
#include <gtest/gtest.h>

#include <string>

#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "house_fixture.h"
#include "support/drawharness/tile_build.h"

using namespace housetest;

namespace {

using HouseTile = HouseTest;

TEST_F(HouseTile, ATilegenTileBuildsOneHouseObjectPerHouseLayer) {
    CZVDBEntiy entity;
    ASSERT_TRUE(drawharness::ReadTileUnit(std::string(HOUSE_FIXTURE_DIR) + "/houses.bin", entity, drawharness::TileId()));

    GridDrawLayerMan tile;
    drawharness::TileBuildDriver driver(layer, [](int type) -> CDrawObj* {
        return type == 8 ? VNew<CHouseDrawObj>(1, __FILE__, __LINE__) : nullptr;
    });
    ASSERT_EQ(1, driver.Build(entity, tile, 18.0f));
    auto* house = dynamic_cast<CHouseDrawObj*>(tile.m_arrDrawObjs[0]);
    ASSERT_NE(nullptr, house);
    EXPECT_EQ(8, house->m_nGroupKey);
    EXPECT_EQ(9.0f, house->m_fOrder);
    ASSERT_EQ(6, house->m_arrDrawKeys.GetSize()) << "two styled sets: two keys per third";
    EXPECT_EQ(40, house->m_arrDrawKeys[0].nStyleId);
    EXPECT_EQ(45, house->m_arrDrawKeys[1].nStyleId);

    layer->SetHouseAnimDir(1);
    const CMapStatus status = drawharness::Status(500, 500, 18.0f);
    Tilted at(house, status, -45.0f);
    layer->Add(&at, 1);
    view->Draw();
    layer->Clear();
    Frame f(view->surface);
    int px = 0, py = 0;
    ASSERT_TRUE(Project(status, -45.0f, 500, 500, 80, px, py));
    const uint32_t roof = f.Local(px, py);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(StyleChannel(drawharness::kHouseTop, c), PixelChannel(roof, c), 2) << c;
}

}  // namespace
