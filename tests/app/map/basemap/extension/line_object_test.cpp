// The 3D line draw object: marker paths and headings, smoothing, length
// rules against reference.json (make_reference.py), draw keys and their
// chunks, densifying, dash-mode changes, and strips in frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ext_fixture.h"
#include "vi/vos/VJson.h"

namespace exttest {
namespace {

cJSON* Reference() {
    static cJSON* ref = [] {
        // Next to this file; the working folder when the source tree is not named.
        const char* root = std::getenv("VI_SOURCE_DIR");
        std::ifstream f(root ? std::string(root) + "/tests/app/map/basemap/extension/reference.json"
                             : std::string("reference.json"));
        std::stringstream s;
        s << f.rdbuf();
        return cJSON_Parse(s.str().c_str());
    }();
    return ref;
}

std::vector<std::pair<double, double>> Pairs(const char* key) {
    std::vector<std::pair<double, double>> out;
    const cJSON* a = cJSON_GetObjectItem(Reference(), key);
    for (const cJSON* p = cJSON_GetFirstChild(a); p; p = cJSON_GetNext(p))
        out.emplace_back(cJSON_GetArrayItem(p, 0)->valuedouble, cJSON_GetArrayItem(p, 1)->valuedouble);
    return out;
}

std::vector<double> Values(const char* key) {
    std::vector<double> out;
    for (const cJSON* p = cJSON_GetFirstChild(cJSON_GetObjectItem(Reference(), key)); p; p = cJSON_GetNext(p))
        out.push_back(p->valuedouble);
    return out;
}

CVArray<_VPointF3> Path(const std::vector<std::pair<float, float>>& pts) {
    CVArray<_VPointF3> out;
    for (const auto& p : pts) {
        _VPointF3 v = {p.first, p.second, 0.0f};
        out.Add(v);
    }
    return out;
}

TEST(ExtLinePath, HeadingsOfTheFourDirections) {
    struct Case {
        const char* name;
        float dx, dy, degrees;
    };
    const Case cases[] = {{"north", 0, 100, 360}, {"east", 100, 0, 90}, {"south", 0, -100, 180}, {"west", -100, 0, 270}};
    for (const Case& c : cases) {
        ExtLineDrawObj obj;
        CVArray<_VPointF3> pts = Path({{0, 0}, {c.dx, c.dy}});
        obj.SetShapePoint(pts, 1.0f);
        _VDPoint3 p{};
        float heading = -1.0f;
        obj.GetCurrentPoint(0.5f, p, heading);
        EXPECT_FLOAT_EQ(c.degrees, heading) << c.name;
        EXPECT_NEAR(c.dx / 2, p.x, 1e-4) << c.name;
        EXPECT_NEAR(c.dy / 2, p.y, 1e-4) << c.name;
    }
}

TEST(ExtLinePath, EndsAndJointsOfTheSmoothedPath) {
    ExtLineDrawObj obj;
    // A right angle: east, then north.
    CVArray<_VPointF3> pts = Path({{0, 0}, {100, 0}, {100, 100}});
    obj.SetShapePoint(pts, 1.0f);
    EXPECT_EQ(0, pts.GetSize()) << "the caller's points are taken by exchange";
    _VDPoint3 p{};
    float heading = 0.0f;
    obj.GetCurrentPoint(1.0f, p, heading);
    EXPECT_DOUBLE_EQ(100.0, p.x);
    EXPECT_DOUBLE_EQ(100.0, p.y);
    EXPECT_FLOAT_EQ(360.0f, heading) << "the last heading";
    obj.GetCurrentPoint(0.5f, p, heading);
    EXPECT_NEAR(100.0, p.x, 1e-3);
    EXPECT_NEAR(45.0f, heading, 1e-3) << "at the joint, halfway between east and north";
    EXPECT_EQ(1, obj.GetPathPoint(0.25f, p));
    EXPECT_NEAR(50.0, p.x, 1e-3);
    EXPECT_EQ(1, obj.GetPathPoint(1.0f, p));
    EXPECT_DOUBLE_EQ(100.0, p.y);
}

TEST(ExtLinePath, OnePointLeavesThePathsEmpty) {
    ExtLineDrawObj obj;
    CVArray<_VPointF3> pts = Path({{5, 5}});
    obj.SetShapePoint(pts, 1.0f);
    _VDPoint3 p{7, 7, 7};
    float heading = 11.0f;
    obj.GetCurrentPoint(0.5f, p, heading);
    EXPECT_EQ(7.0, p.x) << "nothing written";
    EXPECT_EQ(11.0f, heading);
    EXPECT_EQ(0, obj.GetPathPoint(0.5f, p));
    EXPECT_TRUE(obj.SmoothedPath().empty());
}

TEST(ExtLinePath, ZeroLengthSegmentsPlaceNoNaN) {
    ExtLineDrawObj obj;
    CVArray<_VPointF3> pts = Path({{0, 0}, {0, 0}, {0, 0}});
    obj.SetShapePoint(pts, 1.0f);
    _VDPoint3 p{};
    float heading = 0.0f;
    obj.GetCurrentPoint(0.5f, p, heading);
    EXPECT_FALSE(std::isnan(p.x));
    EXPECT_FALSE(std::isnan(heading));
    EXPECT_EQ(1, obj.GetPathPoint(0.5f, p));
    EXPECT_FALSE(std::isnan(p.x));
}

TEST(ExtLinePath, FourSimplifiedPointsAreKeptFiveAreSmoothed) {
    std::vector<_VPointF3> four = {{0, 0, 0}, {10, 30, 0}, {20, -30, 0}, {30, 0, 0}};
    std::vector<_VPointF3> out;
    CurveSmooth(four, out);
    for (size_t i = 0; i < four.size(); ++i) EXPECT_EQ(four[i].y, out[i].y);
    const auto in = Pairs("smooth_in");
    const auto want = Pairs("smooth_out");
    ASSERT_EQ(7u, in.size());
    std::vector<_VPointF3> seven;
    for (const auto& p : in) seven.push_back({static_cast<float>(p.first), static_cast<float>(p.second), 0.0f});
    CurveSmooth(seven, out);
    ASSERT_EQ(want.size(), out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_NEAR(want[i].first, out[i].x, 1e-4) << i;
        EXPECT_NEAR(want[i].second, out[i].y, 1e-4) << i;
    }
    // Through SetShapePoint: a zigzag that simplification keeps whole.
    ExtLineDrawObj obj;
    CVArray<_VPointF3> pts;
    for (const _VPointF3& p : seven) {
        _VPointF3 v = p;
        pts.Add(v);
    }
    obj.SetShapePoint(pts, 0.1f);
    ASSERT_EQ(7u, obj.SmoothedPath().size());
    EXPECT_NEAR(want[4].second, obj.SmoothedPath()[4].y, 1e-4);
}

TEST(ExtLineLengths, RulesAAndBEqualTheReference) {
    std::vector<_VPoint3> a;
    for (const auto& p : Pairs("rule_a_in")) a.push_back({static_cast<int>(p.first), static_cast<int>(p.second), 0});
    _tavmo_vi::vi_map::FloatArray lengths;
    const cJSON* start = cJSON_GetObjectItem(Reference(), "rule_a_start");
    ASSERT_NE(nullptr, start) << "reference.json unread";
    double s = start->valuedouble;
    AppendLengthsRuleA(a.data(), static_cast<int>(a.size()), s, lengths);
    const std::vector<double> wantA = Values("rule_a");
    ASSERT_EQ(static_cast<int>(wantA.size()), lengths.GetSize());
    for (size_t i = 0; i < wantA.size(); ++i) EXPECT_NEAR(wantA[i], lengths[static_cast<int>(i)], 1e-3) << i;

    std::vector<_VPoint3> b;
    for (const auto& p : Pairs("rule_b_in")) b.push_back({static_cast<int>(p.first), static_cast<int>(p.second), 0});
    _tavmo_vi::vi_map::FloatArray lb;
    AppendLengthsRuleB(b.data(), static_cast<int>(b.size()), lb);
    const std::vector<double> wantB = Values("rule_b");
    ASSERT_EQ(static_cast<int>(wantB.size()), lb.GetSize());
    for (size_t i = 0; i < wantB.size(); ++i) EXPECT_NEAR(wantB[i], lb[static_cast<int>(i)], 1e-3) << i;
}

// --- With the world's layer and styles -------------------------------------------------

class LineObject : public ::testing::Test {
protected:
    void SetUp() override {
        w = World::Get();
        ASSERT_NE(nullptr, w);
        ASSERT_NE(nullptr, w->view) << "world: " << w->error;
        obj.SetBaseLayer(w->layer);
    }
    // A textured connected element (style 172, focus 175).
    static CGeoElement3D Textured(const std::vector<std::pair<int, int>>& pts, int in = 1, int dash = 0) {
        CGeoElement3D e = Line(pts, 172, in);
        e.m_attr.m_nFocusStyle = 175;
        e.m_attr.m_nDash = dash;
        return e;
    }
    World* w = nullptr;
    ExtLineDrawObj obj;
    int newLine = 1;
    int dashMode = 0;
};

TEST_F(LineObject, ConnectedPartsShareTheirJointAndPredictTheBuildersIndices) {
    CGeoElement3D a = Textured({{0, 0}, {100, 0}, {200, 0}});
    CGeoElement3D b = Textured({{200, 0}, {200, 100}});
    obj.CalculateConnectLine(a, 1.0f, newLine, dashMode, 1, 0.0f);
    obj.CalculateConnectLine(b, 1.0f, newLine, dashMode, 1, 0.0f);
    EXPECT_EQ(4, obj.GetLineArray().GetSize()) << "the shared joint is stored once";
    ASSERT_EQ(2, obj.Keys().GetSize());
    EXPECT_EQ(12 * 3 - 18, obj.Keys()[0].nIndexCount);
    EXPECT_EQ(12 * 2 - 12, obj.Keys()[1].nIndexCount);
    EXPECT_EQ(CVString("linetex.png"), obj.Keys()[0].strTexture);
    EXPECT_EQ(CVString("focustex.png"), obj.Keys()[0].strFocusTexture);
    EXPECT_EQ(CVString("linetex.png"), a.m_attr.m_strText);
    EXPECT_EQ(1.0f, obj.Keys()[0].color[0]) << "textured keys are white";
    obj.CalculateAll(dashMode, 0.0f);
    EXPECT_EQ(12 * 4 - 18, obj.Strips().TotalIndices()) << "the predictions are what the builder made";
    EXPECT_EQ(obj.Strips().TotalVertices(), obj.Strips().Batches()[0].arrays.lengths.GetSize());
    EXPECT_FLOAT_EQ(1.0f, obj.Strips().LastLength()) << "lengths normalised";
}

TEST_F(LineObject, ATwoPointTexturedPartOfCalculateLineBuildsNothing) {
    CGeoElement3D e = Textured({{1000, 1000}, {10, 0}});
    obj.CalculateLine(e, 1.0f);
    EXPECT_EQ(0, obj.Strips().TotalIndices());
    EXPECT_EQ(0, obj.Keys().GetSize());
    CGeoElement3D three = Textured({{1000, 1000}, {0, 0}, {50, 0}});
    obj.CalculateLine(three, 1.0f);
    ASSERT_EQ(1, obj.Keys().GetSize());
    EXPECT_EQ(6, obj.Keys()[0].nIndexCount);
}

TEST_F(LineObject, ADashChangeClosesTheRunWithTheRepeatBuilderAfterModeOne) {
    CGeoElement3D a = Textured({{0, 0}, {1000, 0}}, 1, 1);
    CGeoElement3D b = Textured({{0, 100}, {1000, 100}}, 2, 0);
    obj.CalculateConnectLine(a, 1.0f, newLine, dashMode, 1, 0.0f);
    EXPECT_EQ(1, dashMode);
    EXPECT_EQ(0, obj.Strips().TotalIndices()) << "collected, not built yet";
    obj.CalculateConnectLine(b, 1.0f, newLine, dashMode, 1, 0.0f);
    EXPECT_EQ(6, obj.Strips().TotalIndices()) << "the change built the first run";
    // Repeat builder: texture 2 x width (8), segment 1000 shortened to whole repeats.
    const auto& tex = obj.Strips().Batches()[0].arrays.texCoords;
    EXPECT_FLOAT_EQ(125.0f, tex[tex.GetSize() - 1]) << "v counts repeats of 2 x width";
    obj.CalculateAll(dashMode, 0.0f);
    EXPECT_EQ(12, obj.Strips().TotalIndices());
}

TEST_F(LineObject, DensifyingAtSmallScalesOnlyAndThePointsStay) {
    struct Case {
        float scale;
        int gained;
    };
    for (const Case c : {Case{8.0f, 28}, Case{16.0f, 0}}) {
        ExtLineDrawObj o;
        o.SetBaseLayer(w->layer);
        int nl = 1, dm = 0;
        CGeoElement3D e = Textured({{0, 0}, {600000, 0}});
        o.CalculateConnectLine(e, c.scale, nl, dm, 1, 0.0f);
        EXPECT_EQ(2 + c.gained, e.m_geoPt3D.GetPart(0)->GetSize()) << c.scale;
        EXPECT_EQ(2 + c.gained, o.GetLineArray().GetSize()) << c.scale;
        if (c.gained) {
            EXPECT_EQ(600000 / 29, (*e.m_geoPt3D.GetPart(0))[1].x);
        }
    }
}

TEST_F(LineObject, KeysDrawInChunksOfThirtyThousandIndices) {
    // 5835 points: 12 n - 18 = 70,002 indices in one key.
    std::vector<std::pair<int, int>> pts;
    for (int i = 0; i < 5835; ++i) pts.push_back({i * 10, (i % 2) * 10});
    CGeoElement3D big = Textured(pts);
    obj.CalculateConnectLine(big, 1.0f, newLine, dashMode, 1, 0.0f);
    obj.CalculateAll(dashMode, 0.0f);
    ASSERT_EQ(70002, obj.Keys()[0].nIndexCount);
    w->Frame([&](CMapStatus&) {
        CMapStatus s = World::Status(0, 0, 18.0f);
        obj.DrawLineElement(s, nullptr, 1.0f);
    });
    const auto& draws = w->engine->render->draws;
    ASSERT_EQ(3u, draws.size());
    EXPECT_EQ(30000, draws[0].count);
    EXPECT_EQ(30000, draws[1].count);
    EXPECT_EQ(10002, draws[2].count);
    EXPECT_EQ(30000, draws[1].first);

    ExtLineDrawObj small;
    small.SetBaseLayer(w->layer);
    int nl = 1, dm = 0;
    pts.resize(2501);  // 29,994 indices
    CGeoElement3D e = Textured(pts);
    small.CalculateConnectLine(e, 1.0f, nl, dm, 1, 0.0f);
    small.CalculateAll(dm, 0.0f);
    w->Frame([&](CMapStatus&) {
        CMapStatus s = World::Status(0, 0, 18.0f);
        small.DrawLineElement(s, nullptr, 1.0f);
    });
    ASSERT_EQ(1u, w->engine->render->draws.size());
    EXPECT_EQ(29994, w->engine->render->draws[0].count);
}

TEST_F(LineObject, APlainRedLineShowsRedThroughTheDefaultTexture) {
    CGeoElement3D e = Line({{-100, 0}, {100, 0}}, 171, 3);
    obj.CalculateConnectLine(e, 1.0f, newLine, dashMode, 1, 0.0f);
    obj.CalculateAll(dashMode, 0.0f);
    ASSERT_EQ(1, obj.Keys().GetSize());
    EXPECT_TRUE(obj.Keys()[0].strTexture.IsEmpty());
    const host::Image img = w->Frame([&](CMapStatus&) {
        CMapStatus s = World::Status(0, 0, 18.0f);
        obj.Draw(s, 1.0f);
    });
    EXPECT_GT(Count(img, kMid + 40, kMid + 124, kMid + 216, kMid + 132, 0xFF0000FFu), 500) << "red along the line";
    EXPECT_EQ(0, Count(img, kMid + 0, kMid + 0, kMid + 256, kMid + 100, 0xFF0000FFu)) << "nothing off it";
}

TEST_F(LineObject, AHighlightedElementDrawsOnlyItsKeysInItsFocusTexture) {
    CGeoElement3D a = Textured({{-100, -40}, {100, -40}}, 7);
    CGeoElement3D b = Textured({{-100, 40}, {100, 40}}, 8);
    obj.CalculateConnectLine(a, 1.0f, newLine, dashMode, 1, 0.0f);
    obj.CalculateConnectLine(b, 1.0f, newLine, dashMode, 0, 0.0f);
    obj.CalculateAll(dashMode, 0.0f);
    auto frame = [&](const CGeoElement3D* highlighted) {
        return w->Frame([&](CMapStatus&) {
            CMapStatus s = World::Status(0, 0, 18.0f);
            obj.DrawLineElement(s, highlighted, 1.0f);
        });
    };
    const host::Image normal = frame(nullptr);
    EXPECT_GT(Count(normal, kMid + 40, kMid + 84, kMid + 216, kMid + 92, 0x00FF00FFu), 500) << "element 7 in its texture";
    EXPECT_GT(Count(normal, kMid + 40, kMid + 164, kMid + 216, kMid + 172, 0x00FF00FFu), 500) << "element 8 in its texture";
    const host::Image focused = frame(&b);
    EXPECT_EQ(0, Count(focused, kMid + 40, kMid + 84, kMid + 216, kMid + 92, 0x00FF00FFu)) << "element 7 is not drawn";
    EXPECT_GT(Count(focused, kMid + 40, kMid + 164, kMid + 216, kMid + 172, 0x0000FFFFu), 500) << "element 8 in its focus texture";
    CGeoElement3D stranger = Textured({{0, 0}, {1, 1}}, 99);
    const host::Image none = frame(&stranger);
    EXPECT_TRUE(w->engine->render->draws.empty()) << "no key matches";
    EXPECT_EQ(0, Count(none, 0, 0, kSize, kSize, 0x00FF00FFu) + Count(none, 0, 0, kSize, kSize, 0x0000FFFFu));
}

TEST_F(LineObject, ASeventyThousandVertexRouteDrawsFromEndToEnd) {
    // 17,600 points: 70,397 vertices, more than one 16-bit batch.
    std::vector<std::pair<int, int>> pts;
    const int n = 17600;
    for (int i = 0; i < n; ++i) pts.push_back({-110 + static_cast<int>(220LL * i / (n - 1)), (i % 2) ? 1 : -1});
    CGeoElement3D e = Textured(pts);
    obj.CalculateConnectLine(e, 1.0f, newLine, dashMode, 1, 0.0f);
    obj.CalculateAll(dashMode, 0.0f);
    ASSERT_GE(obj.Batches().size(), 2u);
    EXPECT_GT(obj.Strips().TotalVertices(), 70000);
    const host::Image img = w->Frame([&](CMapStatus&) {
        CMapStatus s = World::Status(0, 0, 18.0f);
        obj.DrawLineElement(s, nullptr, 1.0f);
    });
    EXPECT_GT(Count(img, kMid + 20, kMid + 124, kMid + 30, kMid + 132, 0x00FF00FFu), 20) << "start";
    EXPECT_GT(Count(img, kMid + 124, kMid + 124, kMid + 134, kMid + 132, 0x00FF00FFu), 20) << "middle";
    EXPECT_GT(Count(img, kMid + 226, kMid + 124, kMid + 236, kMid + 132, 0x00FF00FFu), 20) << "end";
    for (const IndexedDraw& d : w->engine->render->draws)
        EXPECT_LE(static_cast<unsigned>(d.first + d.count), d.bufferIndices);
}

}  // namespace
}  // namespace exttest
