// Raised road surfaces and region outlines in frames of the harness view:
// keys, ground shadows against the stencil, wall depths, set order, outline
// cuts at the tile edge, textured outlines and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/drawobj/BorderDrawObj.h"
#include "app/map/basemap/drawobj/BorderSurfaceDrawObj.h"
#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/drawobj/RoadSurfaceDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/DrawProperties.h"
#include "support/drawharness/drawharness.h"
#include "support/drawharness/frame_suite.h"
#include "support/drawharness/tile_build.h"
#include "support/gljournal/gl_journal.h"

using namespace _tavmo_framework;
using drawharness::Frame;
using drawharness::TestDrawLayer;
using drawharness::View;

namespace {

struct P {
    float x, y, z;
};
using SurfaceRing = std::vector<P>;

// A ring with heights, closed by repeating the first point unless told.
std::shared_ptr<CZVDBGeoBRegion2D> Region(const SurfaceRing& ring, bool height, bool closed = true) {
    auto r = std::make_shared<CZVDBGeoBRegion2D>();
    const size_t n = ring.size() + (closed ? 1 : 0);
    const unsigned bytes = static_cast<unsigned>(sizeof(_VPointF3) * n);
    r->m_pDataF = static_cast<_VPointF3*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    r->m_nLengthF = bytes;
    r->m_nCount = static_cast<uint16_t>(n);
    for (size_t i = 0; i < n; ++i) {
        const P& p = ring[i % ring.size()];
        r->m_pDataF[i] = _VPointF3{p.x, p.y, p.z};
    }
    r->m_bHasHeight = height ? 1 : 0;
    return r;
}

SurfaceRing SurfaceSquare(float x0, float y0, float x1, float y1, float z = 0.0f) {
    return {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
}

bool SurfaceNear(uint32_t pixel, int r, int g, int b, int tolerance = 3) {
    return std::abs(static_cast<int>(pixel >> 24) - r) <= tolerance &&
           std::abs(static_cast<int>((pixel >> 16) & 0xFF) - g) <= tolerance &&
           std::abs(static_cast<int>((pixel >> 8) & 0xFF) - b) <= tolerance;
}

int CountNear(const Frame& f, int r, int g, int b) {
    int n = 0;
    for (int y = 0; y < f.image.height; ++y)
        for (int x = 0; x < f.image.width; ++x) n += SurfaceNear(f.At(x, y), r, g, b);
    return n;
}

// Draws an object for its own status, centred on (cx, cy); deferred when
// the object is. The deferred pass's GL calls go to deferredJournal.
class RoadAt : public CDrawObj {
public:
    RoadAt(CDrawObj* obj, float level, double cx, double cy) : m_pObj(obj), m_status(drawharness::Status(cx, cy, level)) {
        m_fOrder = obj->m_fOrder;
        m_nGroupKey = obj->m_nGroupKey;
        m_bDeferred = obj->m_bDeferred;
    }
    void Draw(CMapStatus& status, DRAW_TYPE type) override {
        m_status.noDeferredDraw = status.noDeferredDraw;
        const bool deferred = static_cast<int>(type) == CRoadSurfaceDrawObj::kShadowDrawType;
        if (deferred) vitest::gl::StartRecording();
        m_pObj->Draw(m_status, type);
        if (deferred) deferredJournal = vitest::gl::StopRecording();
    }
    std::vector<std::string> deferredJournal;

private:
    CDrawObj* m_pObj;
    CMapStatus m_status;
};

class RoadSurfaceFrames : public drawharness::FrameSuite<RoadSurfaceFrames> {
protected:
    void TearDown() override {
        FrameSuite::TearDown();
        Tilt(0.0f);
    }
    void Tilt(float overlooking) {
        if (!view) return;
        CMapStatus s = view->control->GetMapStatus(1);
        s.overlooking = overlooking;
        view->control->SetMapStatus(s, 0, 0, 0);
    }
    static _tavmo_framework::CZVDBID Id(const CVRect& bound) { return drawharness::TileId(bound); }
    // A level-18 tile at the bound's bottom left; a new draw order (part of
    // the key) per call, so tests never share data.
    void Make(CDrawObj& obj, CZVDBGeoLayer& geo, const CVRect& bound = CVRect(0, 1024, 1024, 0)) {
        static int next = 500;
        obj.m_bDeferred = true;
        drawharness::MakeInTile(obj, layer, geo, static_cast<float>(next++), bound);
    }
    // One frame with the object in the second pass (its shadows in the
    // deferred pass), or in the first (no deferred pass).
    std::unique_ptr<Frame> Draw(CDrawObj& obj, float level, bool deferred = true, double cx = 512.0,
                                double cy = 512.0, std::vector<std::string>* journal = nullptr) {
        RoadAt at(&obj, level, cx, cy);
        layer->Add(&at, deferred ? 1 : 0);
        view->Draw();
        layer->Clear();
        if (journal) *journal = at.deferredJournal;
        return std::unique_ptr<Frame>(new Frame(view->surface));
    }
};

TEST(RoadSurfaceKeys, TopAndSideKeysOfTheTileAndOrder) {
    _tavmo_framework::CZVDBID id;
    id.m_cDataLevel = 15;
    id.m_nIdKind = 7;
    id.m_rcBound = CVRect(100, 300, 200, 400);
    CRoadSurfaceDrawObj obj;
    obj.m_fOrder = 3.7f;
    obj.FormatVBOKey(&id, 12);
    EXPECT_TRUE(obj.m_strTopKey == CVString("15_7_100_200_300_400_3_roadsurf")) << "15_7_100_200_300_400_3_roadsurf";
    EXPECT_TRUE(obj.m_strSideKey == CVString("15_7_100_200_300_400_3_roadsides")) << "15_7_100_200_300_400_3_roadsides";
    EXPECT_EQ(15, obj.m_nGroupKey);
}

TEST_F(RoadSurfaceFrames, RaisedTopsShadeTheGroundOnceAndNeverARaisedRoad) {
    Tilt(-45.0f);
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_REGION, 38, Region(SurfaceSquare(100, 400, 300, 600), false));
    geo.Add(ZVDB_OBJ_REGION, 37, Region(SurfaceSquare(500, 300, 700, 400, 20.0f), true));
    geo.Add(ZVDB_OBJ_REGION, 37, Region(SurfaceSquare(500, 350, 700, 450, 20.0f), true));
    CRoadSurfaceDrawObj roads;
    Make(roads, geo);
    ASSERT_EQ(2, roads.m_arrTopKeys.GetSize());
    EXPECT_EQ(0, roads.m_arrTopKeys[0].sElevated);
    EXPECT_EQ(1, roads.m_arrTopKeys[1].sElevated);
    ASSERT_EQ(1, roads.m_arrSideKeys.GetSize()) << "walls of the raised set only";

    {
        auto f = Draw(roads, 18.0f, false);
        EXPECT_EQ(0, CountNear(*f, 217, 0, 217)) << "no shadow without the deferred pass";
        const int marked = CountNear(*f, 0, 0, 255) + CountNear(*f, 0, 255, 0);
        EXPECT_GT(marked, 0);
        const int probe = drawharness::StencilProbe(view->surface, 1);
        EXPECT_NEAR(marked, probe, marked / 100 + 1) << "raised tops and walls are marked";
    }
    std::vector<std::string> journal;
    auto f = Draw(roads, 18.0f, true, 512.0, 512.0, &journal);
    const int shadow = CountNear(*f, 217, 0, 217);
    EXPECT_GT(shadow, 500);
    EXPECT_EQ(0, CountNear(*f, 184, 0, 184)) << "overlapping shadows darken once";
    EXPECT_EQ(0, CountNear(*f, 0, 0, 217)) << "no raised top is darkened";
    EXPECT_EQ(0, CountNear(*f, 0, 217, 0)) << "no wall is darkened";
    EXPECT_EQ(0, CountNear(*f, 217, 0, 0)) << "the flat region is not shaded";
    EXPECT_GT(CountNear(*f, 255, 0, 0), 0) << "the flat region is drawn";
    EXPECT_EQ(1, vitest::gl::Count(journal, "glDrawElements")) << "one shadow draw, no wall draw";
    const int marked = CountNear(*f, 0, 0, 255) + CountNear(*f, 0, 255, 0) + shadow;
    EXPECT_NEAR(marked, drawharness::StencilProbe(view->surface, 1), marked / 100 + 1);
    EXPECT_EQ(0, drawharness::StencilProbe(view->surface, 2));

    // The flat set alone casts nothing.
    CZVDBGeoLayer flat;
    flat.Add(ZVDB_OBJ_REGION, 38, Region(SurfaceSquare(300, 300, 700, 700), false));
    CRoadSurfaceDrawObj ground;
    Make(ground, flat);
    auto g = Draw(ground, 18.0f);
    EXPECT_EQ(0, CountNear(*g, 217, 0, 217));
    EXPECT_GT(CountNear(*g, 255, 0, 0), 0);
}

TEST_F(RoadSurfaceFrames, WallsHangByTheSideHeightOrThreeUnitsBelowATenth) {
    Tilt(-45.0f);
    // Rows of wall colour in the screen column through the square's middle.
    auto wallRows = [&](int style) {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, static_cast<unsigned>(style), Region(SurfaceSquare(412, 462, 612, 562, 20.0f), true));
        CRoadSurfaceDrawObj roads;
        Make(roads, geo);
        std::vector<std::string> journal;
        auto f = Draw(roads, 20.0f, true, 512.0, 512.0, &journal);
        EXPECT_EQ(1, vitest::gl::Count(journal, "glDrawElements")) << "no wall draw in the deferred pass";
        int rows = 0;
        for (int y = 0; y < drawharness::kSize; ++y) rows += SurfaceNear(f->At(drawharness::kSize / 2, y), 0, 255, 0);
        return rows;
    };
    const int shallow = wallRows(37);  // side height 0.05: 3 units
    const int deep = wallRows(38);     // side height 8
    EXPECT_GE(shallow, 4);
    EXPECT_NEAR(8.0 / 3.0, static_cast<double>(deep) / shallow, 0.4) << shallow << " " << deep;
}

TEST_F(RoadSurfaceFrames, LaterSetsWinAndRaiseTheRoadLineOrder) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_REGION, 38, Region(SurfaceSquare(200, 200, 600, 600), false));
    geo.Add(ZVDB_OBJ_REGION, 37, Region(SurfaceSquare(400, 400, 800, 800), false));
    CRoadSurfaceDrawObj roads;
    Make(roads, geo);
    ASSERT_EQ(2, roads.m_arrTopKeys.GetSize());
    EXPECT_EQ(2, roads.m_arrTopKeys[1].sSetOrdinal);
    auto f = Draw(roads, 18.0f);
    EXPECT_TRUE(SurfaceNear(f->Local(500, 500), 0, 0, 255)) << std::hex << f->Local(500, 500);
    EXPECT_TRUE(SurfaceNear(f->Local(300, 300), 255, 0, 0));
    EXPECT_EQ(5, DrawProperties::GetOrderForRoadLines());
}

TEST_F(RoadSurfaceFrames, ARegionBelowGroundIsNotRaisedAndCastsNoShadow) {
    Tilt(-45.0f);
    SurfaceRing ring = SurfaceSquare(400, 400, 600, 600, 20.0f);
    ring[2].z = -1.0f;
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_REGION, 37, Region(SurfaceSquare(100, 100, 200, 200, 20.0f), true));
    geo.Add(ZVDB_OBJ_REGION, 37, Region(ring, true));
    CRoadSurfaceDrawObj roads;
    Make(roads, geo);
    ASSERT_EQ(2, roads.m_arrTopKeys.GetSize()) << "a new key where the region goes below ground";
    EXPECT_EQ(1, roads.m_arrTopKeys[0].sElevated);
    EXPECT_EQ(0, roads.m_arrTopKeys[1].sElevated);
    std::vector<std::string> journal;
    Draw(roads, 18.0f, true, 512.0, 512.0, &journal);
    EXPECT_EQ(1, vitest::gl::Count(journal, "glDrawElements")) << "only the raised region's shadow";
}

TEST_F(RoadSurfaceFrames, TheWorldEdgeClampsACopyAndBadInputAddsNothing) {
    const int left = 20037320 - 512;
    const CVRect bound(left, 1024, left + 1024, 0);
    auto region = Region(SurfaceSquare(256, 256, 768, 768), false);
    const std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(region->m_pDataF),
                                            reinterpret_cast<unsigned char*>(region->m_pDataF) + region->m_nLengthF);
    {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, 37, region);
        CRoadSurfaceDrawObj roads;
        Make(roads, geo, bound);
        EXPECT_EQ(0, std::memcmp(before.data(), region->m_pDataF, before.size())) << "the tile's points stay";
        auto f = Draw(roads, 18.0f, true, left + 512.0, 512.0);
        EXPECT_TRUE(SurfaceNear(f->Local(400, 512), 0, 0, 255));
        EXPECT_EQ(drawharness::kMagenta, f->Local(600, 512));
    }
    {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, 37, Region({{100, 100, 5}, {200, 200, 5}}, true));
        geo.Add(ZVDB_OBJ_REGION, 99, Region(SurfaceSquare(600, 100, 700, 200, 5), true));
        CRoadSurfaceDrawObj roads;
        Make(roads, geo);
        ASSERT_NE(nullptr, roads.m_pTopData);
        EXPECT_EQ(1, roads.m_pTopData->m_arrKeys.GetSize()) << "only the square";
        EXPECT_EQ(0, roads.m_arrTopKeys.GetSize()) << "style 99 is unknown";
        EXPECT_EQ(0, roads.m_arrSideKeys.GetSize());
        EXPECT_EQ(0, roads.m_pSideData->m_arrKeys.GetSize()) << "no walls without a style";
    }
    const long blocks = CVMem::LiveBlocks();
    {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, 37, Region(SurfaceSquare(300, 300, 700, 700, 20.0f), true));
        auto* roads = VNew<CRoadSurfaceDrawObj>(1, __FILE__, __LINE__);
        ASSERT_NE(nullptr, roads);
        roads->Init(_VDPoint{0.0, 0.0}, layer, 18, 3.0f);
        roads->Calculate(&geo, 18, EMAPSTYLEMODE(), EMAPSCENE());
        EXPECT_EQ(nullptr, roads->m_pTopData);
        EXPECT_EQ(nullptr, roads->m_pSideData);
        auto f = Draw(*roads, 18.0f);
        EXPECT_EQ(drawharness::kMagenta, f->Centre());
        VDelete(roads);
    }
    EXPECT_EQ(blocks, CVMem::LiveBlocks());
}

TEST_F(RoadSurfaceFrames, ATileBeyondOneBufferContinuesInTheNext) {
    // 1,200 raised rings of 67 points: over 80,000 top and 160,000 wall vertices.
    CZVDBGeoLayer geo;
    for (int i = 0; i < 1200; ++i) {
        const float cx = 12.0f + 25.0f * static_cast<float>(i % 40), cy = 12.0f + 25.0f * static_cast<float>(i / 40);
        SurfaceRing ring;
        for (int k = 0; k < 67; ++k) {
            const double a = 2.0 * M_PI * k / 67.0;
            ring.push_back({cx + 10.0f * static_cast<float>(std::cos(a)), cy + 10.0f * static_cast<float>(std::sin(a)),
                            5.0f});
        }
        geo.Add(ZVDB_OBJ_REGION, 37, Region(ring, true));
    }
    CRoadSurfaceDrawObj dense;
    Make(dense, geo);
    ASSERT_NE(nullptr, dense.m_pTopData);
    ASSERT_NE(nullptr, dense.m_pSideData);
    EXPECT_GE(dense.m_pTopData->m_vecChunks.size(), 2u);
    EXPECT_GE(dense.m_pSideData->m_vecChunks.size(), 3u);
    EXPECT_EQ(static_cast<int>(dense.m_pTopData->m_vecChunks.size()), dense.m_arrTopKeys.GetSize());
    for (const auto& chunk : dense.m_pSideData->m_vecChunks)
        EXPECT_LE(chunk.pVertexBuffer->getBufferLength() / sizeof(_VPointF3),
                  static_cast<unsigned>(CRoadSurfaceDrawObj::kMaxChunkVertices));
    auto f = Draw(dense, 18.0f, false);
    EXPECT_TRUE(SurfaceNear(f->Local(12, 12), 0, 0, 255)) << "first ring";
    EXPECT_TRUE(SurfaceNear(f->Local(12 + 25 * 39, 12 + 25 * 29), 0, 0, 255)) << "last ring";
}

// Border tests: the width of the outline band (pixels not background)
// across row y between columns x0 and x1, or across column x.
int BandAcrossX(const Frame& f, int y, int x0, int x1) {
    int n = 0;
    for (int x = x0; x <= x1; ++x) n += f.Local(x, y) != drawharness::kMagenta;
    return n;
}
int BandAcrossY(const Frame& f, int x, int y0, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y) n += f.Local(x, y) != drawharness::kMagenta;
    return n;
}

TEST(BorderKeys, ShortKeyWhenSharedLongOtherwise) {
    _tavmo_framework::CZVDBID id;
    id.m_cDataLevel = 15;
    id.m_cDrawLevel = 16;
    id.m_cViewLevel = 17;
    id.m_nIdKind = 7;
    id.m_rcBound = CVRect(100, 300, 200, 400);
    id.m_cGroupFirstLevel = 18;
    id.m_cReqLevel = 20;
    CBorderDrawObj shared, own;
    shared.m_bShared = 1;
    shared.m_fOrder = own.m_fOrder = 3.7f;
    shared.FormatVBOKey(&id, 12);
    own.FormatVBOKey(&id, 12);
    EXPECT_TRUE(shared.m_strPtKey == CVString("15_7_100_200_300_400_3_surface_hola_pt"));
    EXPECT_TRUE(shared.m_strTxKey == CVString("15_7_100_200_300_400_3_surface_hola_tx"));
    EXPECT_TRUE(own.m_strPtKey == CVString("16_17_15_12_7_100_200_300_400_3_surface_hola_pt"));
    EXPECT_TRUE(own.m_strTxKey == CVString("16_17_15_12_7_100_200_300_400_3_surface_hola_tx"));
    EXPECT_EQ(18, shared.m_cStepLevel);
    EXPECT_EQ(20, shared.m_cReqLevel);
}

TEST_F(RoadSurfaceFrames, OutlinesAreCutWhereTheyRunAlongTheTileEdge) {
    {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, 37, Region(SurfaceSquare(0, 0, 1024, 1024), false));
        CBorderDrawObj whole;
        Make(whole, geo);
        ASSERT_NE(nullptr, whole.m_pVertexData);
        EXPECT_TRUE(whole.m_pVertexData->m_vecKeys.empty()) << "every side lies on the tile edge";
        EXPECT_EQ(0, whole.m_arrDrawKeys.GetSize());
    }
    {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, 37, Region(SurfaceSquare(100, 100, 300, 300), false));
        CBorderDrawObj square;
        Make(square, geo);
        ASSERT_EQ(1, square.m_arrDrawKeys.GetSize());
        EXPECT_FLOAT_EQ(3.5f, square.m_arrDrawKeys[0].fWidth);
        auto f = Draw(square, 18.0f);
        EXPECT_NEAR(7, BandAcrossX(*f, 200, 80, 120), 1) << "left";
        EXPECT_NEAR(7, BandAcrossX(*f, 200, 280, 320), 1) << "right";
        EXPECT_NEAR(7, BandAcrossY(*f, 200, 80, 120), 1) << "bottom";
        EXPECT_NEAR(7, BandAcrossY(*f, 200, 280, 320), 1) << "top";
        EXPECT_EQ(drawharness::kMagenta, f->Local(200, 200));
    }
    // A right side on x = 1024 is left out, one on 1023.9 drawn; seen from
    // a centre that puts local x 1024 at screen column 736.
    for (float right : {1024.0f, 1023.9f}) {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, 37, Region(SurfaceSquare(800, 100, right, 300), false));
        CBorderDrawObj edge;
        Make(edge, geo);
        auto f = Draw(edge, 18.0f, true, 800.0, 512.0);
        EXPECT_NEAR(7, BandAcrossX(*f, 200, 792 - 288, 808 - 288), 1) << right << ": left side";
        EXPECT_NEAR(right < 1024.0f ? 7 : 0, BandAcrossX(*f, 200, 720, 752), 1) << right << ": right side";
        EXPECT_NEAR(7, BandAcrossY(*f, 900 - 288, 80, 120), 1) << right << ": bottom side";
    }
}

TEST_F(RoadSurfaceFrames, WithoutSplittingAnOpenRingLacksItsClosingSide) {
    for (bool closed : {false, true}) {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, 37, Region(SurfaceSquare(100, 100, 300, 300), false, closed));
        CBorderDrawObj open;
        open.m_bSplit = 0;
        Make(open, geo);
        auto f = Draw(open, 18.0f);
        EXPECT_NEAR(7, BandAcrossY(*f, 200, 80, 120), 1) << closed << ": first side";
        // The closing side runs from (100, 300) down to (100, 100).
        EXPECT_NEAR(closed ? 7 : 0, BandAcrossX(*f, 200, 80, 120), 1) << closed << ": closing side";
    }
}

TEST_F(RoadSurfaceFrames, SharedOutlinesKeepTheRunsOfTheirLevelBit) {
    // Step level 18, request level 20: bit 5.
    for (unsigned mask : {0x20u, 0xDFu}) {
        CZVDBGeoLayer geo;
        auto region = Region(SurfaceSquare(100, 100, 300, 300), false);
        region->m_cViewMask = static_cast<uint8_t>(mask);
        geo.Add(ZVDB_OBJ_REGION, 37, region);
        CBorderDrawObj shared;
        shared.m_bShared = 1;
        _tavmo_framework::CZVDBID id = Id(CVRect(0, 1024, 1024, 0));
        id.m_cReqLevel = 20;
        shared.Init(_VDPoint{0.0, 0.0}, layer, 18, 900.0f + static_cast<float>(mask));
        shared.FormatVBOKey(&id, 20);
        shared.Calculate(&geo, 18, EMAPSTYLEMODE(), EMAPSCENE());
        ASSERT_NE(nullptr, shared.m_pVertexData);
        EXPECT_EQ(mask == 0x20u ? 1 : 0, shared.m_arrDrawKeys.GetSize()) << std::hex << mask;
        // A second object of the same key shares the strips.
        CBorderDrawObj twin;
        twin.m_bShared = 1;
        twin.Init(_VDPoint{0.0, 0.0}, layer, 18, 900.0f + static_cast<float>(mask));
        twin.FormatVBOKey(&id, 20);
        twin.Calculate(&geo, 18, EMAPSTYLEMODE(), EMAPSCENE());
        EXPECT_EQ(shared.m_pVertexData, twin.m_pVertexData);
    }
}

TEST_F(RoadSurfaceFrames, ATexturedOutlineIsTwiceItsImageWideAndRepeatsAlong) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_REGION, 39, Region(SurfaceSquare(300, 300, 700, 700), false));
    CBorderDrawObj textured;
    Make(textured, geo);
    ASSERT_EQ(1, textured.m_arrDrawKeys.GetSize());
    EXPECT_FLOAT_EQ(16.0f, textured.m_arrDrawKeys[0].fWidth);
    auto f = Draw(textured, 18.0f);
    int band = 0;
    for (int x = 250; x <= 350; ++x) band += f->Local(x, 500) != drawharness::kMagenta;
    EXPECT_NEAR(32, band, 2);
    int dark = 0, light = 0;
    for (int y = 350; y < 650; ++y) {
        const uint32_t p = f->Local(300, y);
        dark += SurfaceNear(p, 0, 0, 0, 60);
        light += SurfaceNear(p, 255, 255, 255, 60);
    }
    EXPECT_GT(dark, 50);
    EXPECT_GT(light, 50);
}

TEST_F(RoadSurfaceFrames, TheCompositeDrawsItsOutlineAndBuildsNoSurface) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_REGION, 37, Region(SurfaceSquare(100, 100, 300, 300), true));
    CBorderSurfaceDrawObj both;
    Make(both, geo);
    EXPECT_EQ(nullptr, both.m_surface.m_pTopData);
    EXPECT_EQ(0, both.m_surface.m_arrTopKeys.GetSize());
    EXPECT_TRUE(both.m_surface.m_bDeferred);
    ASSERT_EQ(1, both.m_border.m_arrDrawKeys.GetSize());
    auto f = Draw(both, 18.0f);
    EXPECT_NEAR(7, BandAcrossX(*f, 200, 80, 120), 1);
}

TEST_F(RoadSurfaceFrames, OutlineEdgeCases) {
    // Simplified at level 17 (tolerance 15 hundredths) a bump of 0.12 on
    // the bottom side goes; at level 10 (tolerance 10) it stays.
    auto vertices = [&](unsigned level, bool simplify) {
        SurfaceRing ring = SurfaceSquare(100, 100, 300, 300);
        ring.insert(ring.begin() + 1, P{200, 100.12f, 0});
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, 37, Region(ring, false));
        CBorderDrawObj border;
        border.m_nUserFlag = simplify ? 1 : 0;
        border.Init(_VDPoint{0.0, 0.0}, layer, 18, 3.0f);
        border.Calculate(&geo, level, EMAPSTYLEMODE(), EMAPSCENE());
        int n = 0;
        if (border.m_pVertexData)
            for (const auto& k : border.m_pVertexData->m_vecKeys) n += k.nCount;
        return n;
    };
    const int plain = vertices(17, false);
    EXPECT_GT(plain, 0);
    EXPECT_LT(vertices(17, true), plain) << "the bump is simplified away";
    EXPECT_EQ(plain, vertices(10, true)) << "kept under a smaller tolerance";

    // Shared: a request level more than 7 above the step level draws no run.
    {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, 37, Region(SurfaceSquare(100, 100, 300, 300), false));
        CBorderDrawObj far;
        far.m_bShared = 1;
        _tavmo_framework::CZVDBID id = Id(CVRect(0, 1024, 1024, 0));
        id.m_cReqLevel = 26;
        far.Init(_VDPoint{0.0, 0.0}, layer, 18, 950.0f);
        far.FormatVBOKey(&id, 26);
        far.Calculate(&geo, 18, EMAPSTYLEMODE(), EMAPSCENE());
        ASSERT_NE(nullptr, far.m_pVertexData);
        EXPECT_EQ(0, far.m_arrDrawKeys.GetSize());
    }

    // Two shared objects of one key: the second still draws after the
    // first is released.
    {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, 37, Region(SurfaceSquare(100, 100, 300, 300), false));
        _tavmo_framework::CZVDBID id = Id(CVRect(0, 1024, 1024, 0));
        CBorderDrawObj first, second;
        for (CBorderDrawObj* b : {&first, &second}) {
            b->m_bShared = 1;
            b->Init(_VDPoint{0.0, 0.0}, layer, 18, 951.0f);
            b->FormatVBOKey(&id, 18);
            b->Calculate(&geo, 18, EMAPSTYLEMODE(), EMAPSCENE());
        }
        ASSERT_NE(nullptr, second.m_pVertexData);
        EXPECT_EQ(first.m_pVertexData, second.m_pVertexData);
        first.Release();
        auto f = Draw(second, 18.0f);
        EXPECT_NEAR(7, BandAcrossX(*f, 200, 80, 120), 1);
    }

    // Across the 180 degree meridian: an origin at x -15,000,000 seen from
    // 15,000,000 is drawn at -15,000,000 + 40,074,348.
    {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, 37, Region(SurfaceSquare(100, 100, 300, 300), false));
        CBorderDrawObj west;
        Make(west, geo, CVRect(-15000000, 1024, -15000000 + 1024, 0));
        auto f = Draw(west, 18.0f, true, -15000000.0 + 40074348.0 + 512.0, 512.0);
        EXPECT_NEAR(7, BandAcrossX(*f, 200, 80, 120), 1);
    }

    // The walking small map draws no outline.
    {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, 37, Region(SurfaceSquare(100, 100, 300, 300), false));
        CBorderDrawObj square;
        Make(square, geo);
        view->control->SetWalkSmallMode(1);
        auto f = Draw(square, 18.0f);
        view->control->SetWalkSmallMode(0);
        EXPECT_EQ(0, BandAcrossX(*f, 200, 80, 120));
    }

    // Bad input: a one-point region and a set of an unknown style add no
    // run beside the square; an object never calculated draws nothing and
    // leaves nothing behind.
    {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, 37, Region({{500, 500, 0}}, false, false));
        geo.Add(ZVDB_OBJ_REGION, 99, Region(SurfaceSquare(600, 600, 700, 700), false));
        geo.Add(ZVDB_OBJ_REGION, 37, Region(SurfaceSquare(100, 100, 300, 300), false));
        CBorderDrawObj mixed;
        Make(mixed, geo);
        ASSERT_EQ(1, mixed.m_arrDrawKeys.GetSize());
        auto f = Draw(mixed, 18.0f);
        EXPECT_NEAR(7, BandAcrossX(*f, 200, 80, 120), 1);
        EXPECT_EQ(0, BandAcrossX(*f, 650, 580, 720)) << "unknown style";
    }
    const long blocks = CVMem::LiveBlocks();
    {
        auto* never = VNew<CBorderDrawObj>(1, __FILE__, __LINE__);
        ASSERT_NE(nullptr, never);
        never->Init(_VDPoint{0.0, 0.0}, layer, 18, 3.0f);
        auto f = Draw(*never, 18.0f);
        EXPECT_EQ(drawharness::kMagenta, f->Local(100, 200));
        VDelete(never);
    }
    EXPECT_EQ(blocks, CVMem::LiveBlocks());
}

// A tile's road-border layers built as the tile builder builds them: with
// the separate-border value a road surface and a shared border one order
// later, else the composite; raised surfaces and outlines in one frame.
TEST_F(RoadSurfaceFrames, TheTileBuilderMakesSurfacesAndOutlinesOfRoadBorderLayers) {
    CZVDBEntiy entity;
    entity.SetID(Id(CVRect(0, 1024, 1024, 0)));
    for (int border : {1, 0}) {
        auto* geo = VNew<CZVDBGeoLayer>(1, __FILE__, __LINE__);
        ASSERT_NE(nullptr, geo);
        geo->m_nType = 15;
        geo->m_nBorder = border;
        geo->m_nDrawOrder = border ? 960 : 970;
        geo->Add(ZVDB_OBJ_REGION, 37, Region(SurfaceSquare(border ? 100 : 600, 100, border ? 300 : 800, 300), false));
        entity.Add(geo);
    }
    drawharness::TileBuildDriver driver(layer, [](int) -> CDrawObj* { return nullptr; });
    GridDrawLayerMan tile;
    ASSERT_EQ(3, driver.Build(entity, tile, 18.0f));
    auto* surface = dynamic_cast<CRoadSurfaceDrawObj*>(tile.m_arrDrawObjs[0]);
    auto* border = dynamic_cast<CBorderDrawObj*>(tile.m_arrDrawObjs[1]);
    auto* both = dynamic_cast<CBorderSurfaceDrawObj*>(tile.m_arrDrawObjs[2]);
    ASSERT_TRUE(surface && border && both);
    EXPECT_FLOAT_EQ(960.0f, surface->m_fOrder);
    EXPECT_FLOAT_EQ(961.0f, border->m_fOrder);
    for (CDrawObj* obj : {static_cast<CDrawObj*>(surface), static_cast<CDrawObj*>(border),
                          static_cast<CDrawObj*>(both)}) {
        EXPECT_EQ(15, obj->m_nGroupKey);
        EXPECT_EQ(1, obj->m_bDepthTest);
    }
    EXPECT_TRUE(surface->m_bDeferred);
    EXPECT_TRUE(both->m_bDeferred);
    EXPECT_TRUE(both->m_surface.m_bDeferred);
    EXPECT_EQ(1, border->m_bShared);
    EXPECT_TRUE(border->m_strPtKey == CVString("18_1_0_1024_1024_0_961_surface_hola_pt"));
    EXPECT_EQ(1, surface->m_arrTopKeys.GetSize());
    EXPECT_EQ(1, border->m_arrDrawKeys.GetSize());
    EXPECT_EQ(0, both->m_surface.m_arrTopKeys.GetSize()) << "the composite builds no surface";
    EXPECT_EQ(1, both->m_border.m_arrDrawKeys.GetSize());

    std::vector<std::unique_ptr<RoadAt>> drawn;
    for (int i = 0; i < tile.m_arrDrawObjs.GetSize(); ++i) {
        drawn.emplace_back(new RoadAt(tile.m_arrDrawObjs[i], 18.0f, 512.0, 512.0));
        layer->Add(drawn.back().get(), 1);
    }
    view->Draw();
    layer->Clear();
    Frame f(view->surface);
    EXPECT_TRUE(SurfaceNear(f.Local(200, 200), 0, 0, 255)) << "the separate road surface's top";
    EXPECT_NEAR(3.5, BandAcrossX(f, 200, 80, 99), 1.5) << "its shared outline, outer half";
    EXPECT_NEAR(7, BandAcrossX(f, 200, 580, 620), 1) << "the composite's outline";
    EXPECT_EQ(drawharness::kMagenta, f.Local(700, 200)) << "and no surface of it";
}

}  // namespace
