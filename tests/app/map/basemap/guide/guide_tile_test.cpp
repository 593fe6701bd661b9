// A guide-mark tile written by tilegen, read through the tile chain and built
// as the base-map tile data builds its objects, then drawn.
#include <gtest/gtest.h>

#include <string>

#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "guide_fixture.h"
#include "support/drawharness/tile_build.h"

using namespace guidetest;

namespace {

using GuideTile = GuideTest;

TEST_F(GuideTile, ATilegenTileBuildsOneGuideObjectWithTheVisibleMarks) {
    _tavmo_framework::CZVDBID id;
    id.m_nIdKind = 1;
    id.m_cDataLevel = 18;
    id.m_cReqLevel = 18;
    id.m_cGroupFirstLevel = 18;
    id.m_rcBound = CVRect(0, 1024, 1024, 0);
    CZVDBEntiy entity;
    ASSERT_TRUE(drawharness::ReadTileUnit(std::string(GUIDE_FIXTURE_DIR) + "/guides.bin", entity, id));

    GridDrawLayerMan tile;
    drawharness::TileBuildDriver driver(layer, [](int type) -> CDrawObj* {
        return type == 17 ? VNew<CGuideLineDrawObj>(1, __FILE__, __LINE__) : nullptr;
    });
    ASSERT_EQ(1, driver.Build(entity, tile, 18.0f));
    auto* guide = dynamic_cast<CGuideLineDrawObj*>(tile.m_arrDrawObjs[0]);
    ASSERT_NE(nullptr, guide);
    EXPECT_EQ(17, guide->m_nGroupKey);
    EXPECT_EQ(12.0f, guide->m_fOrder);
    EXPECT_EQ(1, guide->m_bDepthTest) << "type 17 is depth tested";
    // The level mask 127 hides the second mark at level offset 7; the third
    // mark's style names an image the pack lacks.
    ASSERT_EQ(2, guide->m_arrGuideLines.GetSize());
    const CGuideLineDrawObj::GuideLine& mark = guide->m_arrGuideLines[0];
    EXPECT_FLOAT_EQ(500.0f, mark.x);
    EXPECT_FLOAT_EQ(500.0f, mark.y);
    EXPECT_FLOAT_EQ(45.0f, mark.angle);
    EXPECT_FLOAT_EQ(-2.5f, mark.z);
    EXPECT_TRUE(mark.strImageKey == CVString("guidegreen.png"));
    EXPECT_TRUE(guide->m_arrGuideLines[1].strImageKey.IsEmpty());

    // Drawn alone, without the road lines a depth-tested mark sits over.
    guide->m_bDepthTest = 0;
    const std::unique_ptr<Frame> f = DrawAt(*guide, drawharness::Status(500, 500, 18.0f));
    EXPECT_EQ(drawharness::kGuideGreen, f->Centre());
}

}  // namespace
