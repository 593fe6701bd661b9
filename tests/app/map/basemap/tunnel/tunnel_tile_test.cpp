// A tunnel and pier tile written by tilegen, read through the tile chain,
// built as the base-map tile data builds its objects and drawn tilted.
#include <gtest/gtest.h>

#include <string>

#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "support/drawharness/tile_build.h"
#include "tunnel_fixture.h"

using namespace tunneltest;

namespace {

using TunnelTile = TunnelTest;

TEST_F(TunnelTile, ATilegenTileBuildsATunnelAndAPier) {
    CZVDBEntiy entity;
    ASSERT_TRUE(drawharness::ReadTileUnit(std::string(TUNNEL_FIXTURE_DIR) + "/tunnels.bin", entity, Id()));

    GridDrawLayerMan tile;
    drawharness::TileBuildDriver driver(layer, [](int type) -> CDrawObj* {
        if (type == CTunnelDrawObj::kGroupKey) return VNew<CTunnelDrawObj>(1, __FILE__, __LINE__);
        if (type == CBridgePierDrawObj::kGroupKey) return VNew<CBridgePierDrawObj>(1, __FILE__, __LINE__);
        return nullptr;
    });
    ASSERT_EQ(2, driver.Build(entity, tile, 18.0f));
    auto* tunnel = dynamic_cast<CTunnelDrawObj*>(tile.m_arrDrawObjs[0]);
    auto* pier = dynamic_cast<CBridgePierDrawObj*>(tile.m_arrDrawObjs[1]);
    ASSERT_NE(nullptr, tunnel);
    ASSERT_NE(nullptr, pier);
    EXPECT_EQ(12.0f, tunnel->m_fOrder);
    ASSERT_NE(nullptr, tunnel->m_pVertexData);
    EXPECT_EQ(30, Count<_VPointF3>(tunnel->m_pVertexData->m_pSideVertices));
    EXPECT_EQ(26, Count<_VPointF3>(tunnel->m_pVertexData->m_pGateVertices)) << "gates 0 and 1: one gate";
    ASSERT_EQ(1, tunnel->m_arrDrawKeys.GetSize());
    ASSERT_EQ(1, pier->m_arrDrawKeys.GetSize());
    EXPECT_EQ(186, pier->m_arrDrawKeys[0].nVertexCount);
    const std::vector<_VPointF3> column = ReadBack<_VPointF3>(pier->m_pVertexData->m_pVertices);
    ASSERT_FALSE(column.empty());
    EXPECT_NEAR(20.0, std::hypot(column[0].x - 512.0, column[0].y - 300.0), 1e-3);

    const CMapStatus status = Status(-45.0f, 18.0f, 512.0, 400.0);
    auto f = Draw({tunnel, pier}, status);
    int px = 0, py = 0;
    ASSERT_TRUE(Project(status, 300, 472, 1, px, py));
    EXPECT_TRUE(NearStyle(f->Local(px, py), drawharness::kTunnelBase, 8)) << std::hex << f->Local(px, py);
    ASSERT_TRUE(Project(status, 512, 280, 50, px, py));
    const uint32_t column0 = f->Local(px, py);
    const double light = PixelChannel(column0, 0) / 200.0;
    EXPECT_TRUE(light >= 0.84 && light <= 1.01) << std::hex << column0;
    EXPECT_NEAR(light * 100.0, PixelChannel(column0, 1), 2.0);
}

}  // namespace
