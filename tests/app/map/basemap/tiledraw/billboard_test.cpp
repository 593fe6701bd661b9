// Billboards in the harness view: a constant size on screen, standing on
// their anchor, one group per icon style and groups that draw alone.
#include <gtest/gtest.h>

#include "app/map/basemap/drawobj/BillBoardDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "support/drawharness/tiledraw_styles.h"
#include "tiledraw_fixture.h"
#include "vi/vos/VLog.h"

namespace tiledrawtest {
namespace {

using drawharness::kBillboardBlue;
using drawharness::kBillboardRed;

std::shared_ptr<CZVDBGeoObj> Billboard(float x, float y, float size = 20.0f) {
    auto b = std::make_shared<CZVDBGeoBillboard>();
    b->m_fX = x;
    b->m_fY = y;
    b->m_fWidth = b->m_fHeight = size;
    return b;
}

// The lowest and highest local rows of colour in column x; false when none.
bool RowsOf(const Frame& f, int x, uint32_t colour, int& low, int& high) {
    low = drawharness::kSize;
    high = -1;
    for (int y = 0; y < drawharness::kSize; ++y) {
        if (f.Local(x, y) != colour) continue;
        low = std::min(low, y);
        high = std::max(high, y);
    }
    return high >= 0;
}

using Billboards = TileDrawTest;

TEST_F(Billboards, KeepTheirScreenSizeAcrossLevelsAndStandOnTheirAnchor) {
    CZVDBGeoLayer geo;
    geo.Add(Set(80, {Billboard(512, 512)}));
    CBillBoardDrawObj obj;
    Make(obj, geo);
    ASSERT_EQ(1u, obj.Groups().size());
    int counts[2] = {0, 0};
    const float levels[2] = {16.0f, 18.0f};
    for (int i = 0; i < 2; ++i) {
        const CMapStatus status = Status(levels[i]);
        auto frame = Draw({&obj}, status);
        ASSERT_TRUE(frame->ok);
        counts[i] = frame->Count(kBillboardRed);
        int px = 0, py = 0;
        ASSERT_TRUE(Project(status, 512, 512, 0, px, py));
        int low = 0, high = 0;
        ASSERT_TRUE(RowsOf(*frame, px, kBillboardRed, low, high)) << "level " << levels[i];
        EXPECT_NEAR(py, low, 1) << "the bottom edge lies on the anchor's row, level " << levels[i];
        EXPECT_GT(high, low + 5) << "and the icon stands above it";
    }
    ASSERT_GT(counts[1], 50);
    EXPECT_NEAR(counts[0], counts[1], counts[1] * 0.02) << "the same pixels at levels 16 and 18";
}

TEST_F(Billboards, ASetWithoutBillboardsGivesAnEmptyGroupAndNoBuffers) {
    CZVDBGeoLayer geo;
    geo.Add(Set(80, {std::make_shared<CZVDBIsolationLine>()}));
    CBillBoardDrawObj obj;
    Make(obj, geo);
    ASSERT_EQ(1u, obj.Groups().size());
    EXPECT_EQ(0u, obj.Groups()[0].indexCount);
    EXPECT_EQ(nullptr, obj.Positions());
    auto frame = Draw({&obj}, Status());
    EXPECT_EQ(0, frame->Count(kBillboardRed));
}

TEST_F(Billboards, AGroupWhoseTextureIsNotReadyLeavesTheNextAtItsPlace) {
    CZVDBGeoLayer geo;
    geo.Add(Set(80, {Billboard(412, 512)}));
    geo.Add(Set(81, {Billboard(612, 512)}));
    CBillBoardDrawObj obj;
    Make(obj, geo);
    ASSERT_EQ(2u, obj.Groups().size());
    EXPECT_EQ(6u, obj.Groups()[1].firstIndex);
    // The first icon's entry gives up its only reference: not there to draw.
    layer->ReleaseTextrueFromGroup(obj.Groups()[0].key);
    const CMapStatus status = Status();
    auto frame = Draw({&obj}, status);
    EXPECT_EQ(0, frame->Count(kBillboardRed));
    int px = 0, py = 0;
    ASSERT_TRUE(Project(status, 612, 512, 0, px, py));
    EXPECT_EQ(kBillboardBlue, frame->Local(px, py + 3)) << "the second group draws at its own anchor";
    ASSERT_TRUE(Project(status, 412, 512, 0, px, py));
    EXPECT_NE(kBillboardBlue, frame->Local(px, py + 3)) << "not where the first group's billboard would be";
}

TEST_F(Billboards, AMissingIconStyleIsLoggedAndTheOtherGroupsDraw) {
    CZVDBGeoLayer geo;
    geo.Add(Set(89, {Billboard(412, 512)}));
    geo.Add(Set(82, {Billboard(512, 512)}));
    geo.Add(Set(80, {Billboard(612, 512)}));
    CVLogCapture::Clear();
    CBillBoardDrawObj obj;
    Make(obj, geo);
    EXPECT_TRUE(CVLogCapture::Contains("not found style", "billboard"));
    EXPECT_TRUE(CVLogCapture::Contains("not found texture res", "billboard")) << "the icon the pack lacks";
    ASSERT_EQ(1u, obj.Groups().size());
    const CMapStatus status = Status();
    auto frame = Draw({&obj}, status);
    int px = 0, py = 0;
    ASSERT_TRUE(Project(status, 612, 512, 0, px, py));
    EXPECT_EQ(kBillboardRed, frame->Local(px, py + 3));
}

TEST_F(Billboards, ManyBillboardsSwitchToThirtyTwoBitIndices) {
    struct Case {
        size_t count;
        _tavmo_vi::IndexType type;
    };
    for (const Case& c : {Case{CBillBoardDrawObj::kMaxShortBillboards, _tavmo_vi::eIndexUInt16},
                          Case{CBillBoardDrawObj::kMaxShortBillboards + 1, _tavmo_vi::eIndexUInt32}}) {
        std::vector<std::shared_ptr<CZVDBGeoObj>> many;
        for (size_t i = 0; i < c.count; ++i) many.push_back(Billboard(312.0f + static_cast<float>(i % 400), 512));
        CZVDBGeoLayer geo;
        geo.Add(Set(80, many));
        CBillBoardDrawObj obj;
        Make(obj, geo);
        EXPECT_EQ(c.type, obj.IndexType()) << c.count;
        const CMapStatus status = Status();
        auto frame = Draw({&obj}, status);
        int px = 0, py = 0;
        ASSERT_TRUE(Project(status, 711, 512, 0, px, py));
        EXPECT_EQ(kBillboardRed, frame->Local(px, py + 3)) << "the last billboard draws, " << c.count;
    }
}

TEST(BillboardCorners, FollowTheCameraAxesAndTheScale) {
    const BillboardItem item{10, 20, 0, 4, 6};
    const float right[3] = {0, 1, 0}, up[3] = {0, 0, 1};
    float pos[12], tex[8];
    CBillBoardDrawObj::WriteCorners(&item, 1, right, up, 2.0f, 0.5f, 0.25f, pos, tex);
    const float want[12] = {10, 16, 0, 10, 16, 12, 10, 24, 12, 10, 24, 0};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(want[i], pos[i]) << i;
    const float wantTex[8] = {0, 0.25f, 0, 0, 0.5f, 0, 0.5f, 0.25f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(wantTex[i], tex[i]) << i;
}

}  // namespace
}  // namespace tiledrawtest
