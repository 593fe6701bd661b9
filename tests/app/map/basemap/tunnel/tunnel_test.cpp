// Tunnel objects: mesh counts and gates, the strip rule, colours read back
// from the colour buffer, runs and draw keys, sharing, bad input and frames
// in a tilted view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tunnel_fixture.h"

using namespace tunneltest;

namespace {

using Tunnels = TunnelTest;
constexpr unsigned kStyle = 50;

uint32_t Blend(unsigned a, unsigned b, float t) {
    uint32_t out = a & 0xFF000000u;
    for (int s = 0; s < 24; s += 8) {
        const float ca = static_cast<float>((a >> s) & 0xFF), cb = static_cast<float>((b >> s) & 0xFF);
        out |= (static_cast<uint32_t>(ca + (cb - ca) * t) & 0xFF) << s;
    }
    return out;
}

TEST(TunnelKeys, KeyOfTheTileAndOrderAndGroup) {
    _tavmo_framework::CZVDBID id;
    id.m_cDataLevel = 15;
    id.m_nIdKind = 7;
    id.m_rcBound = CVRect(100, 300, 200, 400);
    CTunnelDrawObj tunnel;
    EXPECT_EQ(26, tunnel.m_nGroupKey);
    tunnel.m_fOrder = 3.7f;
    tunnel.FormatVBOKey(&id, 12);
    EXPECT_TRUE(tunnel.m_strKey == CVString("15_7_100_200_300_400_3_tunnel"));
}

TEST(TunnelGeometry, DirectionAngleAndColourBlend) {
    EXPECT_FLOAT_EQ(6.2831855f, CTunnelDrawObj::DirectionAngle(5.0f, 0.0f)) << "dy 0 is not positive";
    EXPECT_NEAR(M_PI / 2, CTunnelDrawObj::DirectionAngle(0.0f, 3.0f), 1e-6);
    EXPECT_NEAR(M_PI, CTunnelDrawObj::DirectionAngle(-2.0f, 1e-9f), 1e-5);
    EXPECT_NEAR(3 * M_PI / 2, CTunnelDrawObj::DirectionAngle(0.0f, 0.0f), 1e-6) << "two equal points";
    EXPECT_NEAR(7 * M_PI / 4, CTunnelDrawObj::DirectionAngle(1.0f, -1.0f), 1e-6);

    const unsigned a = 0x80102030u, b = 0xFF30F010u;
    EXPECT_EQ(a, CTunnelDrawObj::BlendColour(a, b, 10.0f, 20.0f, 10.0f));
    EXPECT_EQ(Blend(a, b, 0.25f), CTunnelDrawObj::BlendColour(a, b, 10.0f, 20.0f, 15.0f)) << "t is squared";
    EXPECT_EQ((b & 0xFFFFFFu) | 0x80000000u, CTunnelDrawObj::BlendColour(a, b, 10.0f, 20.0f, 20.0f)) << "alpha is a's";
    EXPECT_EQ((b & 0xFFFFFFu) | 0x80000000u, CTunnelDrawObj::BlendColour(a, b, 10.0f, 20.0f, 90.0f)) << "capped";
    EXPECT_EQ(Blend(a, b, 0.25f), CTunnelDrawObj::BlendColour(a, b, 10.0f, 20.0f, 5.0f)) << "below: squared too";
    EXPECT_EQ((b & 0xFFFFFFu) | 0x80000000u, CTunnelDrawObj::BlendColour(a, b, 1e9f, 1e9f, 1e9f))
        << "a height lost to float precision";
}

// Side and gate meshes of one tunnel per case.
TEST_F(Tunnels, MeshCountsFollowPointsAndGates) {
    const std::vector<P> two = {{100, 500, 0}, {300, 500, 0}};
    const std::vector<P> four = {{100, 500, 0}, {300, 500, 0}, {500, 520, 0}, {700, 500, 0}};
    struct Case {
        const char* name;
        std::vector<P> points;
        std::vector<float> widths;
        int a, b;
        int sideVertices, sideIndices, gateVertices, gateIndices;
    } cases[] = {
        {"two points, no gates", two, {10}, -1, -1, 30, 72, 0, 0},
        {"four points, gates at both ends", four, {10}, 0, 3, 16 + 66, 18 + 18 + 180, 52, 144},
        {"two points, gates 0 and 1: one per segment", two, {10}, 0, 1, 30, 72, 26, 72},
        {"inner gate: a band from each segment", four, {10}, 2, -1, 82, 216, 52, 144},
        {"one half-width per point", four, {10, 12, 14, 16}, -1, -1, 82, 216, 0, 0},
        {"three half-widths for four points", four, {10, 12, 14}, 0, 3, 0, 0, 0, 0},
        {"gate index outside the points", four, {10}, 99, -1, 82, 216, 0, 0},
        {"one point", {{100, 500, 0}}, {10}, 0, -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_TUNNEL, kStyle, Tunnel(c.points, c.widths, 40.0f, 4.0f, c.a, c.b));
        CTunnelDrawObj tunnel;
        Make(tunnel, geo);
        ASSERT_NE(nullptr, tunnel.m_pVertexData) << c.name;
        const CVertexDataTunnel& d = *tunnel.m_pVertexData;
        EXPECT_EQ(c.sideVertices, Count<_VPointF3>(d.m_pSideVertices)) << c.name;
        EXPECT_EQ(c.sideVertices, Count<uint32_t>(d.m_pSideColors)) << c.name;
        EXPECT_EQ(c.sideIndices, Count<uint16_t>(d.m_pSideIndices)) << c.name;
        EXPECT_EQ(c.gateVertices, Count<_VPointF3>(d.m_pGateVertices)) << c.name;
        EXPECT_EQ(c.gateIndices, Count<uint16_t>(d.m_pGateIndices)) << c.name;
        EXPECT_EQ(c.sideIndices ? 1 : 0, d.m_arrKeys.GetSize()) << c.name;
    }
}

TEST_F(Tunnels, BandsAreStripsAndGatesStandAtTheirCrossSections) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_TUNNEL, kStyle, Tunnel({{100, 500, 0}, {300, 500, 0}, {500, 500, 0}, {700, 500, 0}}, {10}, 40.0f, 4.0f, 0, 3));
    geo.Add(ZVDB_OBJ_TUNNEL, kStyle, Tunnel({{100, 200, 0}, {300, 200, 0}, {500, 200, 0}, {700, 200, 0}}, {10}, 40.0f, 4.0f, 2));
    CTunnelDrawObj tunnel;
    Make(tunnel, geo);
    ASSERT_NE(nullptr, tunnel.m_pVertexData);
    const std::vector<uint16_t> sides = ReadBack<uint16_t>(tunnel.m_pVertexData->m_pSideIndices);
    ASSERT_GE(sides.size(), 12u);
    const std::vector<uint16_t> firstQuads(sides.begin(), sides.begin() + 12);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4}), firstQuads) << "left wall pairs";
    const std::vector<uint16_t> gates = ReadBack<uint16_t>(tunnel.m_pVertexData->m_pGateIndices);
    ASSERT_EQ(4u * 72u, gates.size());
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 1, 3, 2}), std::vector<uint16_t>(gates.begin(), gates.begin() + 6));
    EXPECT_EQ(26 * 4 - 1, *std::max_element(gates.begin(), gates.end()));

    const std::vector<_VPointF3> g = ReadBack<_VPointF3>(tunnel.m_pVertexData->m_pGateVertices);
    ASSERT_EQ(4u * 26u, g.size());
    // Gate 1 at x 100, gate 2 at x 700, of the first tunnel; two equal
    // bands at x 500 of the second.
    for (int i = 0; i < 26; ++i) {
        EXPECT_NEAR(100.0f, g[static_cast<size_t>(i)].x, 4.5f) << i;
        EXPECT_NEAR(700.0f, g[static_cast<size_t>(26 + i)].x, 4.5f) << i;
        EXPECT_EQ(0, std::memcmp(&g[static_cast<size_t>(52 + i)], &g[static_cast<size_t>(78 + i)], sizeof(_VPointF3)))
            << i;
    }
    EXPECT_NEAR(500.0f, g[52].x, 4.5f);
    // Ground pairs at both ends of a band, the apex pair g apart under the ridge.
    EXPECT_FLOAT_EQ(0.0f, g[0].z);
    EXPECT_FLOAT_EQ(0.0f, g[1].z);
    EXPECT_FLOAT_EQ(0.0f, g[24].z);
    EXPECT_FLOAT_EQ(0.0f, g[25].z);
    EXPECT_FLOAT_EQ(20.0f, g[2].z) << "the wall top";
    EXPECT_NEAR(40.0f, g[12].z, 1e-4) << "the apex";
    EXPECT_NEAR(36.0f, g[13].z, 1e-4);
    EXPECT_NEAR(500.0f, g[12].y, 1e-3);
    for (int k = 1; k < 12; ++k) {
        const _VPointF3& outer = g[static_cast<size_t>(2 * k)];
        const _VPointF3& inner = g[static_cast<size_t>(2 * k + 1)];
        const double d = std::sqrt(std::pow(outer.y - inner.y, 2) + std::pow(outer.z - inner.z, 2));
        EXPECT_NEAR(4.0, d, 1e-3) << "pair " << k << ": the gate is g thick";
        EXPECT_LT(std::fabs(inner.y - 500.0f), std::fabs(outer.y - 500.0f) + 1e-3f) << "inner points lie inside";
    }
}

TEST_F(Tunnels, ColoursRunFromTheWallBaseToTheApex) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_TUNNEL, kStyle, Tunnel({{100, 500, 5}, {300, 500, 5}}, {10}, 40.0f));
    CTunnelDrawObj tunnel;
    Make(tunnel, geo);
    ASSERT_NE(nullptr, tunnel.m_pVertexData);
    const std::vector<uint32_t> c = ReadBack<uint32_t>(tunnel.m_pVertexData->m_pSideColors);
    const std::vector<_VPointF3> v = ReadBack<_VPointF3>(tunnel.m_pVertexData->m_pSideVertices);
    ASSERT_EQ(30u, c.size());
    ASSERT_EQ(30u, v.size());
    const uint32_t top = Blend(drawharness::kTunnelBase, drawharness::kTunnelApex, 0.25f);
    // Left wall: top, bottom per point; right wall: bottom, top.
    for (size_t i : {0u, 2u, 5u, 7u}) {
        EXPECT_EQ(top, c[i]) << i;
        EXPECT_FLOAT_EQ(25.0f, v[i].z) << i;
    }
    for (size_t i : {1u, 3u, 4u, 6u}) {
        EXPECT_EQ(drawharness::kTunnelBase, c[i]) << i;
        EXPECT_FLOAT_EQ(5.0f, v[i].z) << i;
    }
    EXPECT_FLOAT_EQ(510.0f, v[0].y) << "the left wall along +x lies north";
    EXPECT_FLOAT_EQ(490.0f, v[4].y);
    // Roof pairs (arch of point 0, arch of point 1) from 8: springing line,
    // then the apex at pair 5.
    EXPECT_EQ(top, c[8]);
    EXPECT_EQ(top, c[9]);
    EXPECT_EQ(drawharness::kTunnelApex, c[18]);
    EXPECT_EQ(drawharness::kTunnelApex, c[19]);
    EXPECT_NEAR(45.0f, v[18].z, 1e-4);
    EXPECT_NEAR(100.0f, v[18].x, 1e-3);
    EXPECT_NEAR(300.0f, v[19].x, 1e-3);

    ASSERT_EQ(1, tunnel.m_arrDrawKeys.GetSize());
    const tagTunnelDrawKey& k = tunnel.m_arrDrawKeys[0];
    EXPECT_FLOAT_EQ(240.0f / 255.0f, k.fRed) << "the gate colour is the third word";
    EXPECT_FLOAT_EQ(240.0f / 255.0f, k.fGreen);
    EXPECT_FLOAT_EQ(0.0f, k.fBlue);
    EXPECT_FLOAT_EQ(1.0f, k.fAlpha);

    // Without a third word the gates are clear; the sides still draw.
    CZVDBGeoLayer plain;
    plain.Add(ZVDB_OBJ_TUNNEL, 51, Tunnel({{100, 500, 0}, {300, 500, 0}}, {10}, 40.0f, 4.0f, 0));
    CTunnelDrawObj clear;
    Make(clear, plain);
    ASSERT_EQ(1, clear.m_arrDrawKeys.GetSize());
    EXPECT_EQ(0.0f, clear.m_arrDrawKeys[0].fRed + clear.m_arrDrawKeys[0].fAlpha);
    EXPECT_EQ(72, clear.m_arrDrawKeys[0].nSideCount);
}

TEST_F(Tunnels, EqualConsecutivePointsFaceThreeQuartersRound) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_TUNNEL, kStyle, Tunnel({{200, 500, 0}, {200, 500, 0}}, {10}, 40.0f));
    CTunnelDrawObj tunnel;
    Make(tunnel, geo);
    ASSERT_NE(nullptr, tunnel.m_pVertexData);
    const std::vector<_VPointF3> v = ReadBack<_VPointF3>(tunnel.m_pVertexData->m_pSideVertices);
    ASSERT_EQ(30u, v.size());
    // theta = 3 pi / 2: left = (x + w, y), right = (x - w, y).
    EXPECT_NEAR(210.0f, v[0].x, 1e-4);
    EXPECT_NEAR(500.0f, v[0].y, 1e-4);
    EXPECT_NEAR(190.0f, v[4].x, 1e-4);
}

TEST_F(Tunnels, RunsSplitByViewMaskAndTracersAndKeysTestTheLevelBit) {
    auto scene = [](std::shared_ptr<CZVDBGeoTunnel> t, int type, uint8_t mask) {
        pb_vevedu_vectordata_SceneMessage m{};
        m.has_scene_type = true;
        m.scene_type = type;
        m.has_view_mask = true;
        m.view_mask = mask;
        CZVDBSceneMsgArray scenes;
        scenes.Add(m);
        t->SetSceneAttr(&scenes);
        return t;
    };
    const std::vector<P> line = {{100, 500, 0}, {300, 500, 0}};
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<CZVDBGeoTunnel>> tunnels;
        int keys;
        int drawKeys;
    } cases[] = {
        {"equal masks share a run", {Tunnel(line, {10}, 40, 2, -1, -1, 0xFF), Tunnel(line, {10}, 40, 2, -1, -1, 0xFF)}, 1, 1},
        {"different masks split", {Tunnel(line, {10}, 40, 2, -1, -1, 0xFF), Tunnel(line, {10}, 40, 2, -1, -1, 0x80)}, 2, 2},
        {"a mask without bit 7 is not drawn", {Tunnel(line, {10}, 40, 2, -1, -1, 0x7F)}, 1, 0},
        {"scene attributes split",
         {scene(Tunnel(line, {10}), 1, 0xFF), scene(Tunnel(line, {10}), 2, 0xFF), scene(Tunnel(line, {10}), 2, 0xFF)},
         2,
         2},
        {"a dropped tunnel still splits the run",
         {Tunnel(line, {10}, 40, 2, -1, -1, 0xFF), Tunnel(line, {10}, 0, 2, -1, -1, 0x80),
          Tunnel(line, {10}, 40, 2, -1, -1, 0x80)},
         2,
         2},
    };
    for (const Case& c : cases) {
        CZVDBGeoLayer geo;
        for (const auto& t : c.tunnels) geo.Add(ZVDB_OBJ_TUNNEL, kStyle, t);
        CTunnelDrawObj tunnel;
        Make(tunnel, geo);
        ASSERT_NE(nullptr, tunnel.m_pVertexData) << c.name;
        EXPECT_EQ(c.keys, tunnel.m_pVertexData->m_arrKeys.GetSize()) << c.name;
        EXPECT_EQ(c.drawKeys, tunnel.m_arrDrawKeys.GetSize()) << c.name;
        int sides = 0;
        for (int i = 0; i < tunnel.m_pVertexData->m_arrKeys.GetSize(); ++i)
            sides += tunnel.m_pVertexData->m_arrKeys[i].nSideCount;
        EXPECT_EQ(Count<uint16_t>(tunnel.m_pVertexData->m_pSideIndices), sides) << c.name << ": keys cover the mesh";
    }
}

TEST_F(Tunnels, SetsGetTheirOwnKeysAndAStyleMissingLaterDrawsClearGates) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_TUNNEL, kStyle, Tunnel({{100, 500, 0}, {300, 500, 0}}, {10}, 40.0f, 4.0f, 0));
    geo.Add(ZVDB_OBJ_TUNNEL, 99, Tunnel({{100, 300, 0}, {300, 300, 0}}, {10}, 40.0f, 4.0f, 0));  // no style: nothing
    geo.Add(ZVDB_OBJ_TUNNEL, 51, Tunnel({{100, 100, 0}, {300, 100, 0}}, {10}, 40.0f, 4.0f, 0));
    CTunnelDrawObj tunnel;
    Make(tunnel, geo);
    ASSERT_NE(nullptr, tunnel.m_pVertexData);
    const CVertexDataTunnel& d = *tunnel.m_pVertexData;
    ASSERT_EQ(2, d.m_arrKeys.GetSize());
    EXPECT_EQ(kStyle, d.m_arrKeys[0].nStyleId);
    EXPECT_EQ(51u, d.m_arrKeys[1].nStyleId);
    EXPECT_EQ(72, d.m_arrKeys[1].nSideStart);
    EXPECT_EQ(72, d.m_arrKeys[1].nGateStart);
    EXPECT_EQ(72, d.m_arrKeys[1].nGateCount);
    // A key whose style is gone by the time keys are made keeps its sides
    // and gets clear gates.
    ASSERT_EQ(2, tunnel.m_arrDrawKeys.GetSize());
    EXPECT_EQ(1.0f, tunnel.m_arrDrawKeys[0].fAlpha);
    tunnel.m_pVertexData->m_arrKeys[0].nStyleId = 98;
    tunnel.m_arrDrawKeys.RemoveAll();
    tunnel.GenerateDrawKeys(MAPDIS_LINE, 18, layer->GetSceneMode());
    ASSERT_EQ(2, tunnel.m_arrDrawKeys.GetSize());
    EXPECT_EQ(0.0f, tunnel.m_arrDrawKeys[0].fAlpha);
    EXPECT_EQ(72, tunnel.m_arrDrawKeys[0].nSideCount);
}

TEST_F(Tunnels, BadInputAddsNoGeometry) {
    const std::vector<P> line = {{100, 500, 0}, {300, 500, 0}};
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        const char* name;
        std::shared_ptr<CZVDBGeoTunnel> tunnel;
    } cases[] = {
        {"height 0", Tunnel(line, {10}, 0.0f)},
        {"negative height", Tunnel(line, {10}, -5.0f)},
        {"height not a number", Tunnel(line, {10}, nan)},
        {"infinite half-width", Tunnel(line, {inf})},
        {"gate thickness not a number", Tunnel(line, {10}, 40.0f, nan, 0)},
        {"point not a number", Tunnel({{100, 500, 0}, {nan, 500, 0}}, {10})},
        {"no half-widths", Tunnel(line, {})},
    };
    for (const Case& c : cases) {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_TUNNEL, kStyle, c.tunnel);
        geo.Add(ZVDB_OBJ_TUNNEL, kStyle, std::make_shared<CZVDBGeoBridgePier>());  // another kind: skipped
        CTunnelDrawObj tunnel;
        Make(tunnel, geo);
        ASSERT_NE(nullptr, tunnel.m_pVertexData) << c.name;
        EXPECT_EQ(0, Count<_VPointF3>(tunnel.m_pVertexData->m_pSideVertices)) << c.name;
        EXPECT_EQ(0, Count<_VPointF3>(tunnel.m_pVertexData->m_pGateVertices)) << c.name;
        EXPECT_EQ(0, tunnel.m_arrDrawKeys.GetSize()) << c.name;
    }
}

TEST_F(Tunnels, ATunnelPastTheIndexRangeIsLeftOutAndTheRestStays) {
    auto line = [](int n, float y) {
        std::vector<P> p;
        for (int i = 0; i < n; ++i) p.push_back({static_cast<float>(i % 1000), y + static_cast<float>(i / 1000), 0});
        return p;
    };
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_TUNNEL, kStyle, Tunnel(line(2, 100), {5}, 10.0f));
    geo.Add(ZVDB_OBJ_TUNNEL, kStyle, Tunnel(line(2600, 200), {5}, 10.0f));  // 67,578 side vertices alone
    geo.Add(ZVDB_OBJ_TUNNEL, kStyle, Tunnel(line(2400, 300), {5}, 10.0f));  // 62,378
    geo.Add(ZVDB_OBJ_TUNNEL, kStyle, Tunnel(line(200, 400), {5}, 10.0f));   // 5,178: past the limit after the last
    CTunnelDrawObj tunnel;
    Make(tunnel, geo);
    ASSERT_NE(nullptr, tunnel.m_pVertexData);
    const CVertexDataTunnel& d = *tunnel.m_pVertexData;
    EXPECT_EQ(30 + 62378, Count<_VPointF3>(d.m_pSideVertices));
    const std::vector<uint16_t> indices = ReadBack<uint16_t>(d.m_pSideIndices);
    ASSERT_FALSE(indices.empty());
    EXPECT_EQ(30 + 62378 - 1, *std::max_element(indices.begin(), indices.end())) << "no index wraps";
    EXPECT_EQ(static_cast<int>(indices.size()), d.m_arrKeys[0].nSideCount);
}

TEST_F(Tunnels, ObjectsOfOneKeyBuildOnceAndGiveTheirReferencesBack) {
    const long blocks = CVMem::LiveBlocks();
    {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_TUNNEL, kStyle, Tunnel({{100, 500, 0}, {300, 500, 0}}, {10}, 40.0f, 4.0f, 0));
        CTunnelDrawObj first, second;
        Make(first, geo, 7.0f);
        CZVDBGeoLayer other;  // the cached data wins over this layer
        Make(second, other, 7.0f);
        ASSERT_NE(nullptr, first.m_pVertexData);
        EXPECT_EQ(first.m_pVertexData, second.m_pVertexData);
        EXPECT_EQ(2, Refs(first.m_strKey));
        EXPECT_EQ(1, second.m_arrDrawKeys.GetSize());
        second.Calculate(&other, 18, EMAPSTYLEMODE(), EMAPSCENE());
        EXPECT_EQ(2, Refs(first.m_strKey)) << "a second Calculate keeps one reference";
        EXPECT_EQ(1, second.m_arrDrawKeys.GetSize());
        first.Release();
        second.Release();
        EXPECT_EQ(0, Refs(first.m_strKey));
        EXPECT_EQ(nullptr, second.m_pVertexData);
        layer->ReleaseImageRes();
        EXPECT_EQ(nullptr, layer->RetainVertexData(first.m_strKey)) << "swept";
    }
    EXPECT_EQ(blocks, CVMem::LiveBlocks());
}

TEST_F(Tunnels, WallsShowTheBaseColourAndTheRidgeTheApex) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_TUNNEL, kStyle, Tunnel({{200, 512, 0}, {824, 512, 0}}, {40}, 40.0f));
    CTunnelDrawObj tunnel;
    Make(tunnel, geo);
    const CMapStatus status = Status(-45.0f);
    auto f = Draw({&tunnel}, status);
    int px = 0, py = 0;
    // The south wall just above the ground, the ridge at the apex.
    ASSERT_TRUE(Project(status, 512, 472, 1, px, py));
    EXPECT_TRUE(NearStyle(f->Local(px, py), drawharness::kTunnelBase, 8)) << std::hex << f->Local(px, py);
    for (float x : {400.0f, 512.0f, 640.0f}) {
        ASSERT_TRUE(Project(status, x, 512, 40, px, py));
        EXPECT_TRUE(NearStyle(f->Local(px, py - 1), drawharness::kTunnelApex, 8)) << x << std::hex << " "
                                                                                   << f->Local(px, py - 1);
    }
    ASSERT_TRUE(Project(status, 512, 512, 80, px, py));
    EXPECT_EQ(drawharness::kMagenta, f->Local(px, py)) << "nothing above the roof";

    // The side pass sits in front by 0.8 units at level 18, 0.4 at 17.
    EXPECT_FLOAT_EQ(-0.8f, tunnel.m_stSideStates.polygonOffsetUnits);
    EXPECT_FLOAT_EQ(0.0f, tunnel.m_stGateStates.polygonOffsetUnits);
    Draw({&tunnel}, Status(-45.0f, 17.0f));
    EXPECT_FLOAT_EQ(-0.4f, tunnel.m_stSideStates.polygonOffsetUnits);
}

TEST_F(Tunnels, GatesShowInTheirColourAndBadTunnelsLeaveTheRestDrawn) {
    // A tunnel running north with its gate at the south mouth, facing the view.
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_TUNNEL, kStyle, Tunnel({{512, 300, 0}, {512, 800, 0}}, {60}, 80.0f, 10.0f, 0));
    geo.Add(ZVDB_OBJ_TUNNEL, kStyle, Tunnel({{100, 100, 0}, {900, 100, 0}}, {40}, 0.0f));
    geo.Add(ZVDB_OBJ_TUNNEL, kStyle, Tunnel({{100, 900, 0}}, {40}, 40.0f));
    CTunnelDrawObj tunnel;
    Make(tunnel, geo);
    ASSERT_EQ(1, tunnel.m_arrDrawKeys.GetSize());
    const CMapStatus status = Status(-45.0f, 18.0f, 512.0, 400.0);
    auto f = Draw({&tunnel}, status);
    // Pixels of colour near the point's pixel.
    auto near = [&](float x, float y, float z, unsigned colour, int tolerance) {
        int px = 0, py = 0, n = 0;
        if (!Project(status, x, y, z, px, py)) return -1;
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy) n += NearStyle(f->Local(px + dx, py + dy), colour, tolerance);
        return n;
    };
    EXPECT_GT(near(512, 300, 75, drawharness::kTunnelGate, 4), 0) << "the band under the apex";
    EXPECT_GT(near(457, 300, 20, drawharness::kTunnelGate, 4), 0) << "the band's left leg";
    EXPECT_GT(near(512, 600, 80, drawharness::kTunnelApex, 8), 0) << "the ridge behind the gate";
    int gate = 0;
    for (int y = 0; y < drawharness::kSize; ++y)
        for (int x = 0; x < drawharness::kSize; ++x) gate += NearStyle(f->At(x, y), drawharness::kTunnelGate, 4);
    EXPECT_GT(gate, 500);
}

}  // namespace
