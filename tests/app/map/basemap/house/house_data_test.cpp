// House data: vertex and colour sharing, style-combination numbers, draw
// keys and their thirds, the geometry filters, tile edges and chunks.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/drawobj/SceneManger.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "gljournal/gl_journal.h"
#include "house_fixture.h"
#include "support/drawharness/buffers.h"
#include "vitest/text.h"
#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/com/render/opengl_es/gl_vertex_buffer.h"

using namespace housetest;

namespace {

using Data = HouseTest;

int Refs(CBaseLayer* layer, const CVString& key) {
    CVertexDataBase* d = layer->RetainVertexData(key);
    if (!d) return 0;
    layer->ReleaseVertexData(key);
    return d->m_nRefCount;
}

// The wall vertices of a house's data (the buffer stays readable).
std::vector<_VPointF3> Walls(const CHouseDrawObj& house) {
    const auto& b = house.m_pVertexData->m_pWallVertices;
    if (!b || !b->getBufferData()) return {};
    const auto* p = static_cast<const _VPointF3*>(b->getBufferData());
    return std::vector<_VPointF3>(p, p + b->getBufferLength() / 12);
}

// The 16-bit indices of a GPU index buffer, read back through GL.
std::vector<uint16_t> ReadIndices(const std::shared_ptr<_tavmo_vi::VertexBuffer>& buffer) {
    return drawharness::ReadBack<uint16_t>(buffer);
}

TEST_F(Data, EqualWallColoursShareOneColourArrayAndAnotherListGetsTheNextNumber) {
    CZVDBGeoLayer geo, other;
    Add(geo, 40, Box(100, 100, 200, 200, 40));
    Add(other, 45, Box(100, 100, 200, 200, 40));
    CHouseDrawObj first;
    Make(first, geo);
    ASSERT_NE(first.m_pVertexData, nullptr);
    ASSERT_NE(first.m_pColorData, nullptr);
    EXPECT_EQ(3, first.m_arrDrawKeys.GetSize());

    CHouseDrawObj second;
    Prepare(second);
    ASSERT_EQ(first.m_strVertexKey, second.m_strVertexKey);
    second.m_pVertexData = static_cast<CVertexDataHouse*>(layer->RetainVertexData(second.m_strVertexKey));
    ASSERT_EQ(first.m_pVertexData, second.m_pVertexData);
    EXPECT_EQ(0, second.CreateColorArrayIfNeeded(&geo, 18)) << "the cached colours are taken";
    EXPECT_EQ(first.m_pColorData, second.m_pColorData);
    EXPECT_EQ(first.m_strColorKey, second.m_strColorKey);
    EXPECT_EQ(2, Refs(layer, first.m_strColorKey));

    CHouseDrawObj third;
    Prepare(third);
    third.m_pVertexData = static_cast<CVertexDataHouse*>(layer->RetainVertexData(third.m_strVertexKey));
    EXPECT_EQ(1, third.CreateColorArrayIfNeeded(&other, 18)) << "a new wall-colour list";
    EXPECT_NE(first.m_pColorData, third.m_pColorData);
    // The keys differ only in the list's number.
    std::string a = vitest::Narrow(first.m_strColorKey), b = vitest::Narrow(third.m_strColorKey);
    const size_t at = a.find("_0_", first.m_strVertexKey.GetLength());
    ASSERT_NE(at, std::string::npos) << a;
    a.replace(at, 3, "_1_");
    EXPECT_EQ(a, b);

    // The colour key names the record by its serial number, not its address.
    const std::string serial = "_" + std::to_string(first.m_pVertexData->m_nSerial) + "_";
    EXPECT_EQ(0u, b.find(vitest::Narrow(first.m_strVertexKey) + serial));
}

TEST_F(Data, DrawKeysTakeTheStyleColoursAsFloats) {
    CZVDBGeoLayer geo;
    Add(geo, 45, Box(100, 100, 200, 200, 40));
    CHouseDrawObj house;
    Make(house, geo);
    ASSERT_EQ(3, house.m_arrDrawKeys.GetSize());
    const tagHouseDrawObjKey& wall = house.m_arrDrawKeys[0];
    EXPECT_FLOAT_EQ(0.0f, wall.fRed);
    EXPECT_FLOAT_EQ(0.0f, wall.fGreen);
    EXPECT_FLOAT_EQ(1.0f, wall.fBlue);
    EXPECT_NEAR(0.502f, wall.fAlpha, 0.0005f);
    EXPECT_EQ(45, wall.nStyleId);
    EXPECT_EQ(18u, wall.nLevel);
    const tagHouseDrawObjKey& top = house.m_arrDrawKeys[1];
    EXPECT_FLOAT_EQ(StyleChannel(drawharness::kHouseTop, 1) / 255.0f, top.fGreen);
    const tagHouseDrawObjKey& outline = house.m_arrDrawKeys[2];
    EXPECT_FLOAT_EQ(StyleChannel(drawharness::kHouseOutline, 2) / 255.0f, outline.fBlue);

    // One light colour per wall, from the wall's direction.
    const auto* colours = static_cast<const uint32_t*>(house.m_pColorData->m_pColors->getBufferData());
    std::vector<_VPointF3> walls = Walls(house);
    ASSERT_EQ(0u, walls.size() % 6);
    ASSERT_GE(walls.size(), 24u);
    for (size_t g = 0; g < walls.size(); g += 6) {
        const uint32_t want = _tavmo_vi::vi_map::CalculateLightColor(drawharness::kBlueWall, walls[g], walls[g + 1], 0.85f);
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(want, colours[g + i]) << "vertex " << g + i;
    }
}

TEST_F(Data, UnequalThirdsDropEveryKey) {
    struct Case {
        std::vector<int> kinds;
        int keys;
    };
    for (const Case& c : {Case{{0, 0, 1, 2, 2}, 0}, Case{{0, 1, 2}, 3}, Case{{0, 0, 1, 1, 2, 2}, 6}}) {
        CHouseDrawObj house;
        house.Init(_VDPoint{0.0, 0.0}, layer, 18, 9.0f);
        house.m_pVertexData = new CVertexDataHouse();
        for (int kind : c.kinds) {
            CVertexDataHouse::VertexDataKey k;
            k.nStart = 0;
            k.nCount = 6;
            k.nStyleId = 40;
            k.nKind = kind;
            k.nMask = 255;
            house.m_pVertexData->m_arrKeys.push_back(k);
        }
        CZVDBGeoLayer geo;
        house.GenerateDrawKeys(&geo, 18);
        EXPECT_EQ(c.keys, house.m_arrDrawKeys.GetSize()) << c.kinds.size() << " runs";
    }
}

TEST_F(Data, NothingBelowLevel18AndTheStyleRecordStaysUnchanged) {
    CZVDBGeoLayer geo;
    Add(geo, 46, Box(100, 100, 200, 200, 40));
    CHouseDrawObj low;
    Make(low, geo, 17);
    EXPECT_EQ(nullptr, low.m_pVertexData);
    EXPECT_EQ(0, low.m_arrDrawKeys.GetSize());

    ASSERT_NE(nullptr, Record(46));
    EXPECT_FLOAT_EQ(drawharness::kHouseHeightScale, Record(46)->fRatio);
    CHouseDrawObj house;
    Make(house, geo);
    EXPECT_EQ(3, house.m_arrDrawKeys.GetSize());
    EXPECT_FLOAT_EQ(drawharness::kHouseHeightScale, Record(46)->fRatio) << "the style's own record";
    float top = 0.0f;
    for (const _VPointF3& v : Walls(house)) top = std::max(top, v.z);
    EXPECT_FLOAT_EQ(40.0f, top) << "walls rise to the roof height";
}

TEST(HouseStyleKeys, TheHashSeesTenColoursTheCompareAll) {
    HouseStyleKey a, b;
    for (uint32_t i = 0; i < 12; ++i) {
        a.colours.push_back(0x10000u + i);
        b.colours.push_back(i < 10 ? 0x10000u + i : 0x20000u + i);
    }
    EXPECT_EQ(_tavmo_framework::HouseStyleKeyHash()(a), _tavmo_framework::HouseStyleKeyHash()(b));
    EXPECT_FALSE(_tavmo_framework::HouseStyleKeyCompare()(a, b));
    EXPECT_TRUE(_tavmo_framework::HouseStyleKeyCompare()(a, a));
    HouseStyleKey shorter;
    shorter.colours.assign(a.colours.begin(), a.colours.begin() + 10);
    EXPECT_NE(_tavmo_framework::HouseStyleKeyHash()(a), _tavmo_framework::HouseStyleKeyHash()(shorter));

    CVertexDataHouse data;
    bool found = true;
    EXPECT_EQ(0u, data.StyleNumber(a, found));
    EXPECT_FALSE(found);
    EXPECT_EQ(1u, data.StyleNumber(b, found));
    EXPECT_FALSE(found);
    EXPECT_EQ(0u, data.StyleNumber(a, found));
    EXPECT_TRUE(found);
}

TEST_F(Data, BadRegionsAndUnstyledSetsAddNothingAndReleaseBalancesTheCounts) {
    {
        // The layer's groups size their tables once.
        CZVDBGeoLayer geo;
        Add(geo, 40, Box(700, 700, 800, 800, 50));
        CHouseDrawObj warm;
        Make(warm, geo, 18, 10.0f);
    }
    layer->ReleaseImageRes();
    const long blocks = _tavmo_vi::CVMem::LiveBlocks();
    {
        CZVDBGeoLayer geo;
        Add(geo, 40, Region({{100, 100}, {200, 100}}, 40));              // two points
        Add(geo, 44, Box(300, 300, 400, 400, 49));                         // below the minimum height
        Add(geo, 99, Box(500, 500, 600, 600, 40));                         // no style
        auto arc = std::make_shared<CZVDBGeoBArc>();
        Add(geo, 40, arc);                                                 // not a house
        CHouseDrawObj empty;
        Make(empty, geo);
        EXPECT_EQ(nullptr, empty.m_pVertexData) << "no walls: nothing kept";
        EXPECT_EQ(0, empty.m_arrDrawKeys.GetSize());

        Add(geo, 44, Box(700, 700, 800, 800, 50));                         // at the minimum height
        CHouseDrawObj house, twin;
        Make(house, geo, 18, 10.0f);
        Make(twin, geo, 18, 10.0f);
        ASSERT_NE(nullptr, house.m_pVertexData);
        EXPECT_EQ(house.m_pVertexData, twin.m_pVertexData);
        EXPECT_EQ(3, house.m_arrDrawKeys.GetSize());
        EXPECT_EQ(5u * 6u, Walls(house).size()) << "one house of four walls and its closing point";
        EXPECT_EQ(2, Refs(layer, house.m_strVertexKey));
        EXPECT_EQ(2, Refs(layer, house.m_strColorKey));
        house.Release();
        EXPECT_EQ(1, Refs(layer, twin.m_strVertexKey));
        EXPECT_EQ(1, Refs(layer, twin.m_strColorKey));
        house.Release();
        EXPECT_EQ(1, Refs(layer, twin.m_strVertexKey)) << "a second Release gives nothing back";
    }
    layer->ReleaseImageRes();
    EXPECT_EQ(blocks, _tavmo_vi::CVMem::LiveBlocks()) << "everything freed after the purge";
}

TEST_F(Data, TileEdgesAreSkippedOnlyWhenAsked) {
    // The edge (1024, 400) - (1024, 600) lies on the tile's east border.
    for (int skip : {1, 0}) {
        CZVDBGeoLayer geo;
        Add(geo, 40, Box(900, 400, 1024, 600, 40));
        CHouseDrawObj house;
        house.m_bSkipTileEdges = skip;
        Make(house, geo, 18, 11.0f + static_cast<float>(skip));
        ASSERT_NE(nullptr, house.m_pVertexData);
        bool onEdge = false;
        std::vector<_VPointF3> walls = Walls(house);
        for (size_t g = 0; g < walls.size(); g += 6) onEdge |= walls[g].x == 1024.0f && walls[g + 1].x == 1024.0f;
        EXPECT_EQ(skip == 0, onEdge) << "skip " << skip;
        EXPECT_EQ(skip ? 4u * 6u : 5u * 6u, walls.size()) << "skip " << skip;

        ASSERT_EQ(1u, house.m_pVertexData->m_arrOutlines.size());
        std::vector<uint16_t> idx = ReadIndices(house.m_pVertexData->m_arrOutlines[0].indices);
        ASSERT_EQ(10u, idx.size()) << "five points, five segments";
        EXPECT_EQ(skip ? 0 : 1, idx[2]);
        EXPECT_EQ(skip ? 0 : 2, idx[3]);
        EXPECT_EQ(0, idx[0]);
        EXPECT_EQ(1, idx[1]);
    }
}

TEST(HouseChunks, RunsSplitIntoCallsOf30000) {
    std::vector<std::pair<int, int>> calls;
    _tavmo_framework::DrawInChunks(6, 65000, [&](int first, int n) { calls.emplace_back(first, n); });
    EXPECT_EQ((std::vector<std::pair<int, int>>{{6, 30000}, {30006, 30000}, {60006, 5000}}), calls);
    calls.clear();
    _tavmo_framework::DrawInChunks(0, 60000, [&](int first, int n) { calls.emplace_back(first, n); });
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 30000}, {30000, 30000}}), calls);
}

TEST_F(Data, AWallRunOf65000VerticesDrawsInThreeCalls) {
    CHouseDrawObj house;
    house.Init(_VDPoint{0.0, 0.0}, layer, 18, 9.0f);
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
    house.m_pVertexData = new CVertexDataHouse();
    std::vector<_VPointF3> walls(65000, _VPointF3{0.0f, 0.0f, 0.0f});
    house.m_pVertexData->m_pWallVertices =
        engine->createBufferWithBytes(walls.data(), static_cast<unsigned>(walls.size() * 12), _tavmo_vi::eStorageModeMemory);
    house.m_pColorData = new CVertexDataHouseColor();
    house.m_pColorData->m_pColors = engine->createBufferWithLength(65000 * 4, _tavmo_vi::eStorageModeMemory);
    for (int kind = 0; kind < 3; ++kind) {
        tagHouseDrawObjKey k;
        k.fAlpha = 1.0f;
        k.nCount = kind == 0 ? 65000 : 0;
        house.m_arrDrawKeys.Add(k);
    }
    CMapStatus status = drawharness::Status(512, 512, 18.0f);
    view->Draw();
    house.SetDepthPass(0);
    vitest::gl::StartRecording();
    house.Draw(status, DRAW_TYPE());
    std::vector<std::string> journal = vitest::gl::StopRecording();
    EXPECT_EQ(3, vitest::gl::Count(journal, "glDrawArrays")) << "colour pass";
    house.SetDepthPass(1);
    vitest::gl::StartRecording();
    house.Draw(status, DRAW_TYPE());
    journal = vitest::gl::StopRecording();
    EXPECT_EQ(3, vitest::gl::Count(journal, "glDrawArrays")) << "depth pass";
}

}  // namespace
