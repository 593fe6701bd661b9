// Jam route lines: the band builder, the bands and keys a label pass builds
// from "jr", their frames at levels around the build level, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "route_icon_parts.h"

namespace routeiconparts {
namespace {

using _tavmo_vi::vi_map::FloatArray;
using _tavmo_vi::vi_map::IndexArray;
using _tavmo_vi::vi_map::VertexArray;

// A jam piece: line style t and "p" holding the parts (x100 points).
struct Piece {
    int t;
    std::vector<std::vector<_VPoint>> parts;
};

CVString PartsJson(const std::vector<std::vector<_VPoint>>& parts) {
    std::string j = "{\"type\":2,\"parts\":[";
    for (size_t i = 0; i < parts.size(); ++i) {
        j += i ? ",[" : "[";
        for (size_t k = 0; k < parts[i].size(); ++k)
            j += (k ? "," : "") + std::to_string(parts[i][k].x) + "," + std::to_string(parts[i][k].y);
        j += "]";
    }
    return CVString((j + "]}").c_str());
}

CVBundle JamReply(const std::vector<std::vector<Piece>>& jams) {
    CVArray<CVBundle> jr;
    for (size_t i = 0; i < jams.size(); ++i) {
        CVArray<CVBundle> l;
        for (const Piece& p : jams[i]) {
            CVBundle b;
            b.SetInt(CVString("t"), p.t);
            b.SetString(CVString("p"), PartsJson(p.parts));
            l.Add(b);
        }
        CVBundle jam;
        jam.SetDouble(CVString("id"), static_cast<double>(i + 1));
        jam.SetBundleArray(CVString("l"), l);
        jr.Add(jam);
    }
    CVBundle reply;
    reply.SetBundleArray(CVString("jr"), jr);
    return reply;
}

// Points x100 of a horizontal run of n points, step map units apart, from (x0, y0) map units.
std::vector<_VPoint> JamRun(int n, int x0, int y0, int step) {
    std::vector<_VPoint> out;
    for (int i = 0; i < n; ++i) out.push_back(_VPoint{(x0 + i * step) * 100, y0 * 100});
    return out;
}

using RouteIconJam = RouteIconParts;

// Lengths come from the fast inverse square root: within 0.2 %.
void ExpectFast(float want, float got, const char* what) {
    EXPECT_NEAR(want, got, std::fabs(want) * 0.002f + 1e-4f) << what;
}

TEST(RouteIconJamBand, TwoPointsGiveFiveVerticesSixIndicesAndTheEndAtLengthOverW) {
    VertexArray v;
    FloatArray t;
    IndexArray i;
    const _VPoint pts[2] = {{1000, 2000}, {1100, 2000}};
    CRouteIconData::CreatePolyLineTextrueFixedListSF(v, t, i, pts, 2, 10.0f, 3.0f, 0.2f);
    ASSERT_EQ(5, v.GetSize());
    ASSERT_EQ(10, t.GetSize());
    ASSERT_EQ(6, i.GetSize());
    const unsigned short want[6] = {2, 1, 3, 2, 3, 4};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(want[k], i[k]) << k;
    EXPECT_FLOAT_EQ(1000.0f, v[0].x) << "vertex 0 is the first point itself";
    EXPECT_FLOAT_EQ(2000.0f, v[0].y);
    struct Want {
        float x, y, u, vv;
    } const pairs[4] = {{0, -3, 0, 0}, {0, 3, 1, 0}, {100, -3, 0, 10}, {100, 3, 1, 10}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(pairs[k].x, v[k + 1].x);
        ExpectFast(pairs[k].y, v[k + 1].y, "half width");
        EXPECT_FLOAT_EQ(pairs[k].u, t[2 * (k + 1)]);
        ExpectFast(pairs[k].vv, t[2 * (k + 1) + 1], "v = length / W");
    }
}

TEST(RouteIconJamBand, InnerPointsSnapOnlyBetweenTheSnapFractions) {
    struct Row {
        int inner;
        float vInner, vEnd;
    } const rows[] = {{25, 2.2f, 3.2f}, {21, 2.1f, 3.1f}, {29, 2.9f, 3.9f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.inner);
        VertexArray v;
        FloatArray t;
        IndexArray i;
        const _VPoint pts[3] = {{0, 0}, {r.inner, 0}, {r.inner + 10, 0}};
        CRouteIconData::CreatePolyLineTextrueFixedListSF(v, t, i, pts, 3, 10.0f, 1.0f, 0.2f);
        ASSERT_EQ(4 * 3 - 3, v.GetSize());
        ASSERT_EQ(12 * 3 - 18, i.GetSize());
        for (int k : {3, 4, 5, 6}) ExpectFast(r.vInner, t[2 * k + 1], "inner pairs");
        for (int k : {7, 8}) ExpectFast(r.vEnd, t[2 * k + 1], "the shortened distance carries on");
    }
}

TEST(RouteIconJamBand, SixteenBitIndicesHoldAtMost16384PointsAndThirtyTwoBitsMore) {
    std::vector<_VPoint> pts;
    for (int k = 0; k < 20000; ++k) pts.push_back(_VPoint{k * 3, (k % 7) * 5});
    VertexArray v;
    FloatArray t;
    IndexArray narrow;
    CRouteIconData::CreatePolyLineTextrueFixedListSF(v, t, narrow, pts.data(), 16385, 10.0f, 1.0f, 0.2f);
    EXPECT_EQ(0, v.GetSize()) << "65537 vertices do not fit 16-bit indices";
    EXPECT_EQ(0, narrow.GetSize());
    CRouteIconData::CreatePolyLineTextrueFixedListSF(v, t, narrow, pts.data(), 16384, 10.0f, 1.0f, 0.2f);
    EXPECT_EQ(4 * 16384 - 3, v.GetSize());
    JamIndexArray32 wide;
    VertexArray v2;
    FloatArray t2;
    CRouteIconData::CreatePolyLineTextrueFixedListSF(v2, t2, wide, pts.data(), 20000, 10.0f, 1.0f, 0.2f);
    ASSERT_EQ(4 * 20000 - 3, v2.GetSize());
    ASSERT_EQ(12 * 20000 - 18, wide.GetSize());
    unsigned top = 0;
    for (int k = 0; k < wide.GetSize(); ++k) top = std::max(top, wide[k]);
    EXPECT_EQ(static_cast<unsigned>(v2.GetSize() - 1), top);
}

TEST(RouteIconJamBand, WidthIsEightPixelsUpToLevelTenAndPointEightTimesTheLevelAbove) {
    struct Row {
        float level, pixels;
    } const rows[] = {{6.0f, 8.0f}, {10.0f, 8.0f}, {10.0001f, 8.0f}, {15.0f, 12.0f}, {18.0f, 14.4f}};
    for (const Row& r : rows) {
        const double s = std::pow(2.0, 18.0 - r.level);
        EXPECT_NEAR(r.pixels, 2.0 * CRouteIconData::JamHalfWidth(r.level) / s, 1e-3) << r.level;
    }
}

TEST_F(RouteIconJam, TouchingPartsShareTheirPointAndSplitTheKeysAtTwelveN1MinusEighteen) {
    status.level = 15.7f;
    std::vector<_VPoint> a = JamRun(3, 1000000, 500000, 20), b = JamRun(4, 1000040, 500000, 20);
    ASSERT_EQ(a.back().x, b.front().x);
    ASSERT_EQ(1, Pass(JamReply({{Piece{501, {a}}, Piece{502, {b}}}})));
    ASSERT_EQ(1u, Shown().jamRoadDrawInfos.size());
    ASSERT_EQ(1u, Shown().jamDrawKeys.size());
    const std::vector<tagDrawKey>& keys = Shown().jamDrawKeys[0];
    ASSERT_EQ(2u, keys.size());
    const int n = 3 + 4 - 1;
    EXPECT_EQ(501, keys[0].nStyleId);
    EXPECT_EQ(0, keys[0].nFirstVertex);
    EXPECT_EQ(12 * 3 - 18, keys[0].nVertexCount);
    EXPECT_EQ(502, keys[1].nStyleId);
    EXPECT_EQ(12 * 3 - 18, keys[1].nFirstVertex);
    EXPECT_EQ(12 * n - 18 - (12 * 3 - 18), keys[1].nVertexCount);
    for (const tagDrawKey& k : keys) EXPECT_EQ(15, k.nParam1) << "the build level";
    const TrafficJamRoadDrawInfo& info = Shown().jamRoadDrawInfos[0];
    ASSERT_TRUE(info.indexBuffer && info.positionBuffer && info.texCoordBuffer);
    EXPECT_EQ(static_cast<unsigned>(2 * (12 * n - 18)), info.indexBuffer->getBufferLength());
    EXPECT_EQ(static_cast<unsigned>(12 * (4 * n - 3)), info.positionBuffer->getBufferLength());
    EXPECT_EQ(static_cast<unsigned>(8 * (4 * n - 3)), info.texCoordBuffer->getBufferLength());
    EXPECT_FLOAT_EQ(1000000.0f, info.origin[0]);
    EXPECT_FLOAT_EQ(500000.0f, info.origin[1]);
}

TEST_F(RouteIconJam, AGapBetweenPartsBelongsToTheSecondKey) {
    std::vector<_VPoint> a = JamRun(2, 1000000, 500000, 20), b = JamRun(2, 1000100, 500000, 20);
    ASSERT_EQ(1, Pass(JamReply({{Piece{501, {a, b}}}})));
    const std::vector<tagDrawKey>& keys = Shown().jamDrawKeys.at(0);
    ASSERT_EQ(2u, keys.size());
    EXPECT_EQ(6, keys[0].nVertexCount);
    EXPECT_EQ(6, keys[1].nFirstVertex);
    EXPECT_EQ(12 * 4 - 18 - 6, keys[1].nVertexCount) << "the joining stretch and the second part";
}

TEST_F(RouteIconJam, ALongJamDrawsWithThirtyTwoBitIndices) {
    styles.AddLine(501, "jam_stripe.png");
    // One map unit (a pixel at 18) a point, across the view's centre row.
    std::vector<_VPoint> pts;
    for (int k = 0; k < 20000; ++k)
        pts.push_back(_VPoint{(1000000 - 10000 + k) * 100, (500000 + (k % 2)) * 100});
    ASSERT_EQ(1, Pass(JamReply({{Piece{501, {pts}}}})));
    const host::Image f = Frame(1);
    int striped = 0;
    for (int x = 0; x < kView; ++x) {
        const uint32_t p = f.At(x, kView / 2);
        striped += ((p >> 24) > 200 || ((p >> 8) & 0xFF) > 200) ? 1 : 0;
    }
    EXPECT_GT(striped, kView * 9 / 10) << "the whole band is drawn";
    const TrafficJamRoadDrawInfo& info = Shown().jamRoadDrawInfos.at(0);
    EXPECT_EQ(_tavmo_vi::eIndexUInt32, info.indexType);
    ASSERT_TRUE(info.indexBuffer);
    EXPECT_EQ(4u * (12 * 20000 - 18), info.indexBuffer->getBufferLength());
    ASSERT_EQ(1u, Shown().jamDrawKeys.at(0).size());
    EXPECT_EQ(12 * 20000 - 18, Shown().jamDrawKeys[0][0].nVertexCount);
}

TEST_F(RouteIconJam, BadShapesKeepOneEmptyDrawInfoPerJamAndDrawNothing) {
    CVBundle reply = JamReply({{Piece{501, {{_VPoint{100000000, 50000000}}}}}, {Piece{501, {}}}});
    // The second jam's "p" is no JSON at all.
    CVArray<CVBundle>* jr = reply.GetBundleArray(CVString("jr"));
    ASSERT_NE(nullptr, jr);
    (*jr)[1].GetBundleArray(CVString("l"))->GetAt(0).SetString(CVString("p"), CVString("not json {"));
    (*jr)[1].SetDouble(CVString("id"), std::numeric_limits<double>::quiet_NaN());
    styles.AddLine(501, "jam_stripe.png");
    ASSERT_EQ(1, Pass(reply));
    ASSERT_EQ(2u, layer->JamRoads().size());
    EXPECT_EQ(0u, layer->JamRoads()[1].id) << "a NaN id is 0";
    EXPECT_EQ(1u, layer->JamRoads()[0].id);
    ASSERT_EQ(2u, Shown().jamRoadDrawInfos.size());
    ASSERT_EQ(2u, Shown().jamDrawKeys.size());
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_FALSE(Shown().jamRoadDrawInfos[k].indexBuffer) << k;
        EXPECT_FALSE(Shown().jamRoadDrawInfos[k].positionBuffer) << k;
        EXPECT_TRUE(Shown().jamDrawKeys[k].empty()) << k;
    }
    const host::Image f = Frame(1);
    for (int y = 0; y < kView; y += 8)
        for (int x = 0; x < kView; x += 8) ASSERT_EQ(0x000000FFu, f.At(x, y)) << x << "," << y;
}

// A horizontal jam through the centre, 150 px each way at level 15.7.
class RouteIconJamFrame : public RouteIconParts {
protected:
    void SetUp() override {
        RouteIconParts::SetUp();
        styles.AddLine(501, "jam_stripe.png");
        status.level = 15.7f;
        const double unit = std::pow(2.0, 18.0 - 15.7);
        std::vector<_VPoint> line;
        for (int dx = -150; dx <= 150; dx += 50)
            line.push_back(_VPoint{static_cast<int>((kCx + dx * unit) * 100.0), static_cast<int>(kCy * 100.0)});
        ASSERT_EQ(1, Pass(JamReply({{Piece{501, {line}}}})));
    }
    // Red and blue pixels along the centre row, and others.
    struct Along {
        int red = 0, blue = 0, other = 0;
    };
    Along AlongRow(const host::Image& f, int y) {
        Along a;
        for (int x = 160; x < 350; ++x) {
            const uint32_t p = f.At(x, y);
            const int r = p >> 24, g = p >> 16 & 0xFF, b = p >> 8 & 0xFF;
            if (r > 200 && g < 60 && b < 60)
                ++a.red;
            else if (b > 200 && r < 60 && g < 60)
                ++a.blue;
            else
                ++a.other;
        }
        return a;
    }
};

TEST_F(RouteIconJamFrame, DrawnWithItsStripesWithinTwoLevelsOfTheBuildLevel) {
    struct Row {
        float level;
        bool drawn, needLoad;
    } const rows[] = {{15.7f, true, false}, {16.0f, true, true}, {14.0f, true, true},
                      {16.9f, true, true},  {13.0f, false, true}, {17.0f, false, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        layer->SetNeedLoadState(CBaseLayer::LOAD_NONE);
        status.level = r.level;
        const host::Image f = Frame(1);
        const Along on = AlongRow(f, kView / 2);
        if (r.drawn) {
            EXPECT_GT(on.red, 10) << "stripes of the line style's texture";
            EXPECT_GT(on.blue, 10);
        } else {
            EXPECT_EQ(0, on.red + on.blue);
        }
        EXPECT_EQ(0, AlongRow(f, kView / 2 - 30).red + AlongRow(f, kView / 2 - 30).blue) << "off the band";
        EXPECT_EQ(r.needLoad ? CBaseLayer::LOAD_UPDATE : CBaseLayer::LOAD_NONE, layer->GetNeedLoadState());
    }
    status.level = 15.7f;
    EXPECT_EQ(0, AlongRow(Frame(2), kView / 2).red) << "pass 1 only";
}

TEST_F(RouteIconJamFrame, ATextureThatCannotAttachHoldsNoReference) {
    styles.AddLine(501, PartStyles::kUnknownFormat);
    for (int i = 0; i < 100; ++i) Frame(1);
    // An entry without references is not answered.
    ImageTextrueRes* res = layer->GetImageFromGroup(CVString(PartStyles::kUnknownFormat));
    EXPECT_TRUE(!res || res->refCount <= 0) << res->refCount;
    styles.AddLine(501, "jam_stripe.png");
    EXPECT_GT(AlongRow(Frame(1), kView / 2).red, 10);
    res = layer->GetImageFromGroup(CVString("jam_stripe.png"));
    EXPECT_TRUE(!res || res->refCount <= 0) << "the draw gives its reference back";
}

}  // namespace
}  // namespace routeiconparts
