// A tilegen tile of billboards, a hill-shade raster and an isolation line,
// read through the tile chain, built as the base-map tile data builds its
// objects and drawn in one frame.
#include <gtest/gtest.h>

#include <string>

#include "app/map/basemap/drawobj/BillBoardDrawObj.h"
#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/drawobj/IsolationLineDrawObj.h"
#include "app/map/basemap/drawobj/TextureLayerDrawObj.h"
#include "support/drawharness/tile_build.h"
#include "support/drawharness/tiledraw_styles.h"
#include "tiledraw_fixture.h"

namespace tiledrawtest {
namespace {

using TileDrawTile = TileDrawTest;

TEST_F(TileDrawTile, ATilegenTileBuildsAndDrawsAllThree) {
    CZVDBEntiy entity;
    ASSERT_TRUE(drawharness::ReadTileUnit(std::string(TILEDRAW_FIXTURE_DIR) + "/tiledraw.bin", entity,
                                          drawharness::TileId()));
    GridDrawLayerMan tile;
    drawharness::TileBuildDriver driver(layer, [](int type) -> CDrawObj* {
        switch (type) {
            case 27: return VNew<CBillBoardDrawObj>(1, __FILE__, __LINE__);
            case 29: return VNew<CTextureLayerDrawObj>(1, __FILE__, __LINE__);
            case 30: return VNew<CIsolationLineDrawObj>(1, __FILE__, __LINE__);
            default: return nullptr;
        }
    });
    ASSERT_EQ(3, driver.Build(entity, tile, 18.0f));
    std::vector<CDrawObj*> objs;
    CBillBoardDrawObj* billboards = nullptr;
    CTextureLayerDrawObj* raster = nullptr;
    CIsolationLineDrawObj* walls = nullptr;
    for (int i = 0; i < tile.m_arrDrawObjs.GetSize(); ++i) {
        CDrawObj* obj = tile.m_arrDrawObjs[i];
        objs.push_back(obj);
        if (auto* b = dynamic_cast<CBillBoardDrawObj*>(obj)) billboards = b;
        if (auto* r = dynamic_cast<CTextureLayerDrawObj*>(obj)) raster = r;
        if (auto* w = dynamic_cast<CIsolationLineDrawObj*>(obj)) walls = w;
    }
    ASSERT_TRUE(billboards && raster && walls);
    ASSERT_EQ(1u, billboards->Groups().size());
    EXPECT_EQ(6u, billboards->Groups()[0].indexCount);
    ASSERT_EQ(1u, raster->Items().size());
    ASSERT_EQ(1u, walls->TopKeys().size());

    const CMapStatus status = Status();
    auto plain = Draw({}, status);
    auto frame = Draw(objs, status);
    int x = 0, y = 0;
    ASSERT_TRUE(Project(status, 512, 700, 0, x, y));
    EXPECT_EQ(drawharness::kBillboardRed, frame->Local(x, y + 3)) << "the billboard above its anchor";
    ASSERT_TRUE(Project(status, 512, 400, 30, x, y));
    EXPECT_TRUE(Near(frame->Local(x, y), Pixel(drawharness::kWallTop), 3)) << "the wall's top";
    ASSERT_TRUE(Project(status, 768, 200, 0, x, y));
    EXPECT_TRUE(Near(frame->Local(x, y), 0x3A3C3AFFu, 4)) << "the raster's shaded half";
    ASSERT_TRUE(Project(status, 256, 200, 0, x, y));
    EXPECT_EQ(plain->Local(x, y), frame->Local(x, y)) << "its sunlit half left out";
}

}  // namespace
}  // namespace tiledrawtest
