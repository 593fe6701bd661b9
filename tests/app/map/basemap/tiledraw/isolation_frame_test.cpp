// Isolation walls in the harness view: keys per styled set, walls seen
// from a tilted camera, lines that turn back on themselves, and the tile's
// own points left as decoded.
#include <gtest/gtest.h>

#include <cstring>

#include "app/map/basemap/drawobj/IsolationLineDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "support/drawharness/buffers.h"
#include "support/drawharness/tiledraw_styles.h"
#include "tiledraw_fixture.h"

namespace tiledrawtest {
namespace {

using drawharness::kWallSide;
using drawharness::kWallTop;
using drawharness::ReadBack;

std::shared_ptr<CZVDBIsolationLine> Wall(std::initializer_list<std::pair<float, float>> xy, int width = 10,
                                         int height = 30, int startCap = -1, int endCap = -1) {
    auto line = std::make_shared<CZVDBIsolationLine>();
    for (const auto& p : xy) line->m_vecPoints.push_back(_VPointF3{p.first, p.second, 0.0f});
    line->m_nWidth = width;
    line->m_nHeight = height;
    line->m_nLineValue7 = startCap;
    line->m_nLineValue8 = endCap;
    return line;
}

using IsolationWalls = TileDrawTest;

TEST_F(IsolationWalls, ATiltedWallShowsItsSideBelowItsTop) {
    CZVDBGeoLayer geo;
    geo.Add(Set(83, {Wall({{312, 512}, {712, 512}}, 20, 60, 0, 0)}));
    CIsolationLineDrawObj obj;
    Make(obj, geo);
    ASSERT_EQ(1u, obj.TopKeys().size());
    ASSERT_EQ(1u, obj.SideKeys().size());
    const CMapStatus status = Status(18.0f, -45.0f);
    auto frame = Draw({&obj}, status);
    int px = 0, py = 0;
    ASSERT_TRUE(Project(status, 512, 512, 0, px, py));
    // Up the middle column: the side colour first, then the top colour.
    int side = -1, top = -1;
    for (int y = 0; y < drawharness::kSize; ++y) {
        const uint32_t c = frame->Local(px, y);
        if (side < 0 && Near(c, Pixel(kWallSide), 3)) side = y;
        if (top < 0 && Near(c, Pixel(kWallTop), 3)) top = y;
    }
    ASSERT_GE(side, 0) << "the side shows";
    ASSERT_GE(top, 0) << "the top shows";
    EXPECT_LT(side, top);
    // Looking straight down only the top shows.
    frame = Draw({&obj}, Status());
    ASSERT_TRUE(Project(Status(), 512, 512, 0, px, py));
    EXPECT_TRUE(Near(frame->Local(px, py), Pixel(kWallTop), 3));
}

TEST_F(IsolationWalls, TurnsBackOnThemselvesDrawWithoutNonFiniteVertices) {
    CZVDBGeoLayer geo;
    geo.Add(Set(83, {Wall({{312, 512}, {712, 512}, {312, 512}}, 10, 30, 0, 0),
                     Wall({{312, 400}, {712, 400}, {312, 400.001f}}), Wall({{500, 600}, {600, 600}, {500, 600}})}));
    CIsolationLineDrawObj obj;
    Make(obj, geo);
    ASSERT_EQ(1u, obj.TopKeys().size());
    auto frame = Draw({&obj}, Status());
    ASSERT_TRUE(frame->ok);
    for (const auto& buffer : {obj.TopPositions(), obj.SidePositions()}) {
        const std::vector<float> values = ReadBack<float>(buffer);
        ASSERT_FALSE(values.empty());
        for (float v : values) ASSERT_TRUE(std::isfinite(v));
    }
    int px = 0, py = 0;
    ASSERT_TRUE(Project(Status(), 512, 512, 0, px, py));
    EXPECT_TRUE(Near(frame->Local(px, py), Pixel(kWallTop), 3));
}

TEST_F(IsolationWalls, TheTilesPointsStayAsDecoded) {
    auto line = Wall({{312, 512}, {312.00001f, 512}, {512, 512}, {512, 512}, {712, 600}});
    const std::vector<_VPointF3> before = line->m_vecPoints;
    CZVDBGeoLayer geo;
    geo.Add(Set(83, {line}));
    CIsolationLineDrawObj obj;
    Make(obj, geo);
    ASSERT_EQ(1u, obj.TopKeys().size());
    ASSERT_EQ(before.size(), line->m_vecPoints.size());
    EXPECT_EQ(0, std::memcmp(before.data(), line->m_vecPoints.data(), before.size() * sizeof(_VPointF3)));
}

TEST_F(IsolationWalls, KeysNeedWallsAStyleAndALoadableTopTexture) {
    CVLogCapture::Clear();
    CZVDBGeoLayer geo;
    geo.Add(Set(83, {Wall({{312, 512}, {712, 512}}, 10, 0)}));  // height 0: tops only
    geo.Add(Set(89, {Wall({{312, 512}, {712, 512}})}));          // no style
    geo.Add(Set(83, {Wall({{312, 512}, {712, 512}}, 0)}));      // width 0: nothing
    CIsolationLineDrawObj obj;
    Make(obj, geo);
    EXPECT_TRUE(obj.TopKeys().empty());
    EXPECT_TRUE(obj.SideKeys().empty());
    ASSERT_TRUE(obj.TopPositions());
    EXPECT_EQ(4u * 12u, obj.TopPositions()->getBufferLength()) << "the height-0 line's top is built";
    EXPECT_TRUE(!obj.SidePositions() || obj.SidePositions()->getBufferLength() == 0);
    EXPECT_TRUE(CVLogCapture::Contains("not found style", "ioslation"));
}

TEST_F(IsolationWalls, ATopTextureOfSixtyFourTexelsRepeatsEveryEightUnits) {
    CZVDBGeoLayer geo;
    geo.Add(Set(84, {Wall({{312, 512}, {712, 512}}, 4, 30)}));
    CIsolationLineDrawObj obj;
    Make(obj, geo);
    ASSERT_EQ(1u, obj.TopKeys().size());
    EXPECT_FALSE(obj.TopKeys()[0].strTexKey.IsEmpty());
    const CMapStatus status = Status();
    auto frame = Draw({&obj}, status);
    int px = 0, py = 0;
    ASSERT_TRUE(Project(status, 512, 512, 30, px, py));
    EXPECT_TRUE(Near(frame->Local(px, py), drawharness::kWallTexture, 3)) << "the textured top";
    const std::vector<float> tex = ReadBack<float>(obj.TopTexCoords());
    ASSERT_EQ(8u, tex.size());
    float maxU = 0, maxV = 0;
    for (size_t i = 0; i < tex.size(); i += 2) {
        maxU = std::max(maxU, tex[i]);
        maxV = std::max(maxV, tex[i + 1]);
    }
    EXPECT_FLOAT_EQ(400.0f / 8.0f, maxV) << "along";
    EXPECT_FLOAT_EQ(8.0f / 8.0f, maxU) << "across";
}

TEST_F(IsolationWalls, ManyLinesSwitchToThirtyTwoBitIndices) {
    std::vector<std::shared_ptr<CZVDBGeoObj>> lines;
    // 26 top and 54 wall vertices per capped line.
    for (int i = 0; i < 2600; ++i) lines.push_back(Wall({{312, 512}, {712, 512}}, 10, 30, 0, 0));
    CZVDBGeoLayer geo;
    geo.Add(Set(83, lines));
    CIsolationLineDrawObj obj;
    Make(obj, geo);
    EXPECT_EQ(_tavmo_vi::eIndexUInt32, obj.TopIndexType());
    EXPECT_EQ(_tavmo_vi::eIndexUInt32, obj.SideIndexType());
    const CMapStatus status = Status();
    auto frame = Draw({&obj}, status);
    int px = 0, py = 0;
    ASSERT_TRUE(Project(status, 512, 512, 0, px, py));
    EXPECT_TRUE(Near(frame->Local(px, py), Pixel(kWallTop), 3));
}

}  // namespace
}  // namespace tiledrawtest

namespace tiledrawtest {
namespace {

using EngineStates = TileDrawTest;

TEST_F(EngineStates, AreMadeOncePerEngineAndAgainForANewOne) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
    int made = 0;
    auto make = [&made](_tavmo_vi::RenderEngine& e) {
        ++made;
        return e.createSamplerWithDescriptor(_tavmo_vi::SamplerDescriptor());
    };
    PerEngine<_tavmo_vi::TextureSampler> sampler;
    const std::shared_ptr<_tavmo_vi::TextureSampler> first = sampler.Get(engine, make);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, sampler.Get(engine, make));
    EXPECT_EQ(1, made);
    // A context reset brings a new engine.
    std::shared_ptr<_tavmo_vi::RenderEngine> fresh =
        _tavmo_vi::RenderEngine::create(static_cast<_tavmo_vi::eRender_Engine_Type>(0), nullptr, 16, 16);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(sampler.Get(fresh, make));
    EXPECT_EQ(2, made);
    sampler.Get(fresh, make);
    EXPECT_EQ(2, made);
}

}  // namespace
}  // namespace tiledrawtest
