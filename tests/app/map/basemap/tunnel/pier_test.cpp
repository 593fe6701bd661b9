// Bridge piers: the key, the column's ring and walls read back from its
// buffers, minimum heights and missing styles, sharing, and frames in
// tilted views with the stencil and the shadows of raised road surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/map/basemap/drawobj/RoadSurfaceDrawObj.h"
#include "tunnel_fixture.h"

using namespace tunneltest;

namespace {

using Piers = TunnelTest;
constexpr unsigned kPierStyle = 40;     // walls kHouseWall
constexpr unsigned kTallPierStyle = 44;  // minimum height 50

// Whether a pixel is the wall colour times a light factor of 0.85 to 1.
bool PierPixel(uint32_t px) {
    const double f = PixelChannel(px, 0) / static_cast<double>(StyleChannel(drawharness::kHouseWall, 0));
    if (f < 0.84 || f > 1.01) return false;
    for (int c = 1; c < 3; ++c)
        if (std::abs(PixelChannel(px, c) - f * StyleChannel(drawharness::kHouseWall, c)) > 2.0) return false;
    return true;
}

int PierPixels(const Frame& f) {
    int n = 0;
    for (int y = 0; y < f.image.height; ++y)
        for (int x = 0; x < f.image.width; ++x) n += PierPixel(f.At(x, y));
    return n;
}

int Drawn(const Frame& f) { return drawharness::kSize * drawharness::kSize - f.Count(drawharness::kMagenta); }

TEST_F(Piers, KeyNeedsTheLayerAndCarriesItsScene) {
    _tavmo_framework::CZVDBID id;
    id.m_cDrawLevel = 16;
    id.m_cDataLevel = 15;
    id.m_nIdKind = 7;
    id.m_rcBound = CVRect(100, 300, 200, 400);
    CBridgePierDrawObj pier;
    EXPECT_EQ(24, pier.m_nGroupKey);
    pier.m_fOrder = 3.7f;
    pier.FormatVBOKey(&id, 12);
    EXPECT_TRUE(pier.m_strKey.IsEmpty()) << "no layer yet";
    pier.Init(_VDPoint{0.0, 0.0}, layer, 15, 3.7f);
    pier.FormatVBOKey(&id, 12);
    const CVString want = CVString("16_15_7_100_200_300_400_3_") +
                          CVString(std::to_string(static_cast<int>(layer->GetSceneMode())).c_str()) +
                          CVString("_bridge_pt");
    EXPECT_TRUE(pier.m_strKey == want);
}

TEST_F(Piers, AColumnIsThirtyOneLitQuadsFromTheGroundUp) {
    _VPointF3 ring[CBridgePierDrawObj::kRingPoints];
    CBridgePierDrawObj::Ring(100, 200, 30, 2, ring);
    EXPECT_NEAR(102.0f, ring[0].x, 1e-4);
    EXPECT_NEAR(200.0f, ring[0].y, 1e-4);
    EXPECT_NEAR(98.0f, ring[15].x, 1e-4);
    EXPECT_NEAR(200.0f, ring[15].y, 1e-4);
    EXPECT_NEAR(ring[0].x, ring[30].x, 1e-4) << "closed";
    EXPECT_NEAR(ring[0].y, ring[30].y, 1e-4);

    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_BRIDGE_PIER, kPierStyle, Pier(100, 200, 30, 2));
    CBridgePierDrawObj pier;
    Make(pier, geo);
    ASSERT_NE(nullptr, pier.m_pVertexData);
    const std::vector<_VPointF3> v = ReadBack<_VPointF3>(pier.m_pVertexData->m_pVertices);
    const std::vector<uint32_t> c = ReadBack<uint32_t>(pier.m_pVertexData->m_pColors);
    ASSERT_EQ(186u, v.size());
    ASSERT_EQ(186u, c.size());
    float lo = 1e9f, hi = -1e9f;
    int atPoint0 = 0, atPoint15 = 0;
    for (const _VPointF3& p : v) {
        lo = std::min(lo, p.z);
        hi = std::max(hi, p.z);
        EXPECT_NEAR(2.0, std::hypot(p.x - 100.0, p.y - 200.0), 1e-4);
        atPoint0 += std::fabs(p.x - 102.0f) < 1e-4f && std::fabs(p.y - 200.0f) < 1e-4f && p.z == 30.0f;
        atPoint15 += std::fabs(p.x - 98.0f) < 1e-4f && std::fabs(p.y - 200.0f) < 1e-4f && p.z == 30.0f;
    }
    EXPECT_EQ(0.0f, lo);
    EXPECT_EQ(30.0f, hi);
    EXPECT_GT(atPoint0, 0);
    EXPECT_GT(atPoint15, 0);
    for (uint32_t colour : c) {
        // R, G, B, A bytes: the wall colour times the wall's light factor.
        const uint32_t px = (colour & 0xFF) << 24 | ((colour >> 8) & 0xFF) << 16 | ((colour >> 16) & 0xFF) << 8;
        EXPECT_TRUE(PierPixel(px)) << std::hex << colour;
        EXPECT_EQ(0xFFu, colour >> 24);
    }
    ASSERT_EQ(1, pier.m_arrDrawKeys.GetSize());
    EXPECT_EQ(0, pier.m_arrDrawKeys[0].nFirstVertex);
    EXPECT_EQ(186, pier.m_arrDrawKeys[0].nVertexCount);
    EXPECT_EQ(static_cast<int>(kPierStyle), pier.m_arrDrawKeys[0].nStyleId);
}

TEST_F(Piers, MinimumHeightsAndMissingStylesLeaveEmptyKeysOrNoData) {
    struct Case {
        const char* name;
        unsigned style;
        std::vector<float> heights;
        std::vector<int> counts;  // per key; empty: no vertex data
    } cases[] = {
        {"below the minimum height alone", kTallPierStyle, {49.9f}, {}},
        {"below and at the minimum height", kTallPierStyle, {49.9f, 50.0f}, {0, 186}},
        {"minimum height 0 keeps every pier", kPierStyle, {0.5f, 49.9f}, {186, 186}},
        {"a set without style", 99, {60.0f}, {}},
    };
    for (const Case& c : cases) {
        CZVDBGeoLayer geo;
        float x = 100;
        for (float h : c.heights) geo.Add(ZVDB_OBJ_BRIDGE_PIER, c.style, Pier(x += 50, 200, h, 5));
        geo.Add(ZVDB_OBJ_BRIDGE_PIER, c.style, std::make_shared<CZVDBGeoTunnel>());  // another kind: skipped
        CBridgePierDrawObj pier;
        Make(pier, geo);
        if (c.counts.empty()) {
            EXPECT_EQ(nullptr, pier.m_pVertexData) << c.name;
            EXPECT_EQ(0, pier.m_arrDrawKeys.GetSize()) << c.name;
            continue;
        }
        ASSERT_NE(nullptr, pier.m_pVertexData) << c.name;
        ASSERT_EQ(static_cast<int>(c.counts.size()), pier.m_arrDrawKeys.GetSize()) << c.name;
        int first = 0;
        for (size_t i = 0; i < c.counts.size(); ++i) {
            EXPECT_EQ(first, pier.m_arrDrawKeys[static_cast<int>(i)].nFirstVertex) << c.name << " " << i;
            EXPECT_EQ(c.counts[i], pier.m_arrDrawKeys[static_cast<int>(i)].nVertexCount) << c.name << " " << i;
            first += c.counts[i];
        }
    }
}

TEST_F(Piers, ObjectsOfOneKeyBuildOnceAndGiveTheirReferencesBack) {
    const long blocks = CVMem::LiveBlocks();
    {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_BRIDGE_PIER, kPierStyle, Pier(100, 200, 30, 2));
        CBridgePierDrawObj first, second;
        Make(first, geo, 7.0f);
        CZVDBGeoLayer other;
        Make(second, other, 7.0f);
        ASSERT_NE(nullptr, first.m_pVertexData);
        EXPECT_EQ(first.m_pVertexData, second.m_pVertexData);
        EXPECT_EQ(2, Refs(first.m_strKey));
        second.Calculate(&other, 18, EMAPSTYLEMODE(), EMAPSCENE());
        EXPECT_EQ(2, Refs(first.m_strKey)) << "a second Calculate keeps one reference";
        EXPECT_EQ(1, second.m_arrDrawKeys.GetSize());
        first.Release();
        second.Release();
        EXPECT_EQ(0, Refs(first.m_strKey));
        layer->ReleaseImageRes();
        EXPECT_EQ(nullptr, layer->RetainVertexData(first.m_strKey)) << "swept";
    }
    EXPECT_EQ(blocks, CVMem::LiveBlocks());
}

TEST_F(Piers, AColumnStandsInTiltedViewsAndMarksTheStencil) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_BRIDGE_PIER, kPierStyle, Pier(512, 512, 100, 20));
    CBridgePierDrawObj pier;
    Make(pier, geo);
    {
        auto f = Draw({&pier}, Status(-45.0f));
        const int drawn = Drawn(*f);
        EXPECT_GT(drawn, 1000);
        EXPECT_EQ(drawn, PierPixels(*f)) << "every pixel is the wall colour, lit";
        int x0 = drawharness::kSize, x1 = -1, y0 = drawharness::kSize, y1 = -1;
        for (int y = 0; y < drawharness::kSize; ++y) {
            for (int x = 0; x < drawharness::kSize; ++x) {
                if (f->At(x, y) == drawharness::kMagenta) continue;
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
        EXPECT_GT(y1 - y0, 2 * (x1 - x0)) << "a vertical band";
        EXPECT_NEAR(drawn, drawharness::StencilProbe(view->surface, 1), drawn / 100 + 1);
    }
    for (float tilt : {-4.9f, 4.9f, -5.0f}) {
        auto f = Draw({&pier}, Status(tilt));
        EXPECT_EQ(std::fabs(tilt) >= 5.0f, Drawn(*f) > 0) << tilt;
    }
}

TEST_F(Piers, ShadowsOfRaisedRoadsSkipThePier) {
    // A road 100 high beside the pier; its shadow falls 37 units west.
    auto road = [](CZVDBGeoLayer& geo) {
        auto r = std::make_shared<CZVDBGeoBRegion2D>();
        const float ring[5][2] = {{400, 450}, {700, 450}, {700, 550}, {400, 550}, {400, 450}};
        r->m_pDataF = static_cast<_VPointF3*>(CVMem::Allocate(sizeof(_VPointF3) * 5, __FILE__, __LINE__));
        r->m_nLengthF = sizeof(_VPointF3) * 5;
        r->m_nCount = 5;
        for (int i = 0; i < 5; ++i) r->m_pDataF[i] = _VPointF3{ring[i][0], ring[i][1], 100.0f};
        r->m_bHasHeight = 1;
        geo.Add(ZVDB_OBJ_REGION, 37, r);
    };
    CZVDBGeoLayer roads, piers;
    road(roads);
    piers.Add(ZVDB_OBJ_BRIDGE_PIER, kPierStyle, Pier(381, 500, 100, 15));
    CRoadSurfaceDrawObj raised;
    raised.m_bDeferred = true;
    Make(raised, roads);
    CBridgePierDrawObj pier;
    Make(pier, piers);
    const CMapStatus status = Status(-45.0f);
    auto shadowOnly = Draw({&raised}, status);
    auto plain = Draw({&raised, &pier}, status, false);
    auto shaded = Draw({&raised, &pier}, status);
    // The magenta ground at 0.85.
    auto shadow = [](uint32_t px) {
        return std::abs(PixelChannel(px, 0) - 217) <= 2 && PixelChannel(px, 1) <= 2 &&
               std::abs(PixelChannel(px, 2) - 217) <= 2;
    };
    int under = 0, pierPixels = 0, changed = 0, darkened = 0;
    for (int y = 0; y < drawharness::kSize; ++y) {
        for (int x = 0; x < drawharness::kSize; ++x) {
            const bool isPier = PierPixel(plain->At(x, y));
            pierPixels += isPier;
            under += isPier && shadow(shadowOnly->At(x, y));
            if (plain->At(x, y) == shaded->At(x, y)) continue;
            ++changed;
            darkened += plain->At(x, y) != drawharness::kMagenta;
        }
    }
    EXPECT_GT(pierPixels, 500);
    EXPECT_GT(under, 100) << "the shadow reaches the pier's pixels";
    EXPECT_GT(changed, 1000) << "the shadow is drawn";
    EXPECT_EQ(0, darkened) << "only the ground darkens";
}

}  // namespace
