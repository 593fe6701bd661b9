// Dashed route lines: dash placement per segment and run, progress values,
// dash size, skipped elements, and dashes in frames up to a drawn fraction.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>

#include "ext_fixture.h"

namespace exttest {
namespace {

CVArray<_VPoint3> Points(const std::vector<std::pair<int, int>>& pts) {
    CVArray<_VPoint3> out;
    for (const auto& p : pts) out.Add(_VPoint3{p.first, p.second, 0});
    return out;
}

struct DashCase {
    const char* name;
    double lengthInDashes;
    size_t dashes;
};

TEST(DashPlacement, DashCountFollowsTheRemainderRule) {
    const float q = 100.0f;
    const DashCase cases[] = {
        {"2.05 dashes: remainder below a tenth", 2.05, 2},
        {"2.5 dashes", 2.5, 3},
        {"half a dash", 0.5, 1},
        {"below half a dash", 0.49, 0},
        {"exactly three", 3.0, 3},
    };
    for (const DashCase& c : cases) {
        const CVArray<_VPoint3> pts = Points({{0, 0}, {static_cast<int>(std::lround(c.lengthInDashes * q)), 0}});
        std::vector<ExtDash> dashes;
        std::vector<std::pair<int, int>> breaks;
        PlaceDashes(pts, CVArray<int>(), q, dashes, breaks, 1000);
        EXPECT_EQ(c.dashes, dashes.size()) << c.name;
        for (const ExtDash& d : dashes) EXPECT_NEAR(q, d.p2.x - d.p1.x, 1e-3) << c.name << ": every dash is Q long";
    }
    // Half a dash: the one dash reaches half a dash past the segment's end.
    const CVArray<_VPoint3> half = Points({{0, 0}, {50, 0}});
    std::vector<ExtDash> dashes;
    std::vector<std::pair<int, int>> breaks;
    PlaceDashes(half, CVArray<int>(), q, dashes, breaks, 1000);
    ASSERT_EQ(1u, dashes.size());
    EXPECT_FLOAT_EQ(0.0f, dashes[0].p1.x);
    EXPECT_FLOAT_EQ(100.0f, dashes[0].p2.x);
}

TEST(DashPlacement, RunBreaksSkipTheJoiningSegmentButNotARunAtPointOne) {
    // Runs start at 3 (a break: segment 1-2... joining 2->3 gets none) and at 1 (no break).
    const CVArray<_VPoint3> pts = Points({{0, 0}, {300, 0}, {600, 0}, {600, 1000}, {900, 1000}});
    CVArray<int> starts;
    starts.Add(1);
    starts.Add(3);
    std::vector<ExtDash> dashes;
    std::vector<std::pair<int, int>> breaks;
    PlaceDashes(pts, starts, 100.0f, dashes, breaks, 1000);
    ASSERT_EQ(1u, breaks.size());
    EXPECT_EQ(12, breaks[0].first) << "six dashes before the break";
    EXPECT_EQ(2, breaks[0].second) << "the run of the second start";
    ASSERT_EQ(9u, dashes.size()) << "3 + 3 on the first run, none on the joint, 3 after";
    EXPECT_FLOAT_EQ(0.0f, dashes[0].p1.x) << "the first segment is dashed although a run starts at 1";
    EXPECT_FLOAT_EQ(1000.0f, dashes[6].p1.y) << "the next run starts at its first point";
    EXPECT_FLOAT_EQ(600.0f, dashes[6].p1.x);
}

TEST(DashPlacement, TheDashCapBoundsWhatASegmentCanAsk) {
    const CVArray<_VPoint3> pts = Points({{0, 0}, {2000000000, 0}});
    std::vector<ExtDash> dashes;
    std::vector<std::pair<int, int>> breaks;
    PlaceDashes(pts, CVArray<int>(), 1.0f, dashes, breaks, 5000);
    EXPECT_EQ(5000u, dashes.size());
}

TEST(LineAngle, RotateAngleIsTheDifferenceOfTwoArcTangents) {
    struct Case {
        int x1, y1, x2, y2;
        float degrees;
    };
    const Case cases[] = {
        {10, 10, 10, 0, 45.0f},     // 45 - 0
        {0, 10, 10, 0, 90.0f},      // vertical up: 90
        {0, -10, 10, 0, -90.0f},    // vertical down: -90
        {-10, 10, 10, 0, -45.0f},   // atan keeps to -90..90
        {10, 0, 0, 5, -90.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.degrees, CLine::GetRotateAngle(0, 0, c.x1, c.y1, c.x2, c.y2), 1e-4)
            << c.x1 << "," << c.y1 << " vs " << c.x2 << "," << c.y2;
    // Far-apart points take no part of the int range's overflow.
    EXPECT_NEAR(2.0 * std::atan(0.5) * 180.0 / M_PI,
                CLine::GetRotateAngle(-2000000000, 0, 2000000000, 2000000000, 2000000000, -2000000000), 1e-3);
}

class DashLine : public ::testing::Test {
protected:
    void SetUp() override {
        w = World::Get();
        ASSERT_NE(nullptr, w);
        ASSERT_NE(nullptr, w->view) << "world: " << w->error;
        line = _tavmo_vi::VNew<CDashLine>(1, __FILE__, __LINE__);
        line->SetLayer(w->layer);
        CMapStatus s = World::Status(0, 0, 18.0f);
        line->SetMapStatus(s);
    }
    void TearDown() override {
        if (line) {
            line->Clear();
            _tavmo_vi::VDelete(line);
        }
    }
    // An element of its own colour and width.
    static CGeoElement3D Own(const std::vector<std::pair<int, int>>& pts, int width, uint32_t colour = 0xFFFFFFFFu) {
        CGeoElement3D e = Line(pts);
        e.m_attr.m_nWidth = width;
        e.m_attr.m_nColor = static_cast<int>(colour);
        return e;
    }
    World* w = nullptr;
    CDashLine* line = nullptr;
};

TEST_F(DashLine, WidthThreeAtLevelEighteenMakesSquaresOfTenPointEightPixels) {
    CGeoElement3D e = Own({{0, 0}, {1000, 0}}, 3);
    line->SetData(e, w->layer, 1, 0.0, 1000.0);
    EXPECT_FLOAT_EQ(10.8f, 2.0f * line->HalfWidth());
    EXPECT_FLOAT_EQ(10.8f, line->TextureLength());
    EXPECT_EQ(CVString("dash.png"), line->DashKey().strTexture);
    EXPECT_EQ(CVString("dash.png"), e.m_attr.m_strText) << "the element names the dash texture";
}

TEST_F(DashLine, ABadDashLengthSkipsTheElementAtOnce) {
    const int widths[] = {0, -2};
    for (int width : widths) {
        CGeoElement3D e = Own({{0, 0}, {1000, 0}}, width);
        line->SetData(e, w->layer, 1, 0.0, 1000.0);
        EXPECT_EQ(0, line->Points().GetSize()) << width;
    }
    // A level that is not a number gives a dash length that is none either.
    CMapStatus nan = World::Status(0, 0, std::numeric_limits<float>::quiet_NaN());
    line->SetMapStatus(nan);
    CGeoElement3D e = Own({{0, 0}, {1000, 0}}, 3);
    auto done = std::async(std::launch::async, [&] {
        line->SetData(e, w->layer, 1, 0.0, 1000.0);
        line->GenerateTriangleVertex();
    });
    ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(1)));
    EXPECT_EQ(0, line->Points().GetSize());
    EXPECT_EQ(0u, line->DashCount());
    // A style of width 0 as well.
    CGeoElement3D styled = Line({{0, 0}, {1000, 0}}, 218);
    line->SetData(styled, w->layer, 1, 0.0, 1000.0);
    EXPECT_EQ(0, line->Points().GetSize());
}

TEST_F(DashLine, ProgressStartsEachRunAtItsDistanceAndIsClampedToOne) {
    // Q = 10.8: two runs of 108 units (10 dashes each) joined by a jump.
    CGeoElement3D a = Own({{0, 0}, {108, 0}}, 3);
    CGeoElement3D b = Own({{0, 100}, {108, 100}}, 3);
    line->SetData(a, w->layer, 1, 0.0, 200.0);
    line->SetData(b, w->layer, 0, 150.0, 200.0);
    EXPECT_EQ(1, line->RunStarts().GetSize());
    line->GenerateTriangleVertex();
    ASSERT_EQ(20u, line->DashCount());
    const std::vector<float>& p = line->Progress();
    ASSERT_EQ(1u + 4 * 20, p.size());
    EXPECT_FLOAT_EQ(0.0f, p[1]) << "the first dash starts at the route start";
    EXPECT_NEAR(150.0 / 200.0, p[1 + 4 * 10], 1e-6) << "the second run's first dash: start distance / total";
    for (float v : p) EXPECT_LE(v, 1.0f);
    EXPECT_FLOAT_EQ(1.0f, p.back()) << "150 + 108 > 200: clamped";
}

TEST_F(DashLine, AllSegmentsTooShortUploadOnlyTheOrigin) {
    CGeoElement3D e = Own({{0, 0}, {3, 0}, {6, 0}}, 3);
    line->SetData(e, w->layer, 1, 0.0, 6.0);
    line->GenerateTriangleVertex();
    EXPECT_EQ(0u, line->DashCount());
    ASSERT_EQ(1u, line->Batches().size());
    EXPECT_EQ(1, line->Batches()[0].vertexCount);
    EXPECT_FALSE(line->Batches()[0].indexBuffer);
}

// Frames: a route across the view; local pixels are (kSize / 2 + x, kSize / 2 + y).
TEST_F(DashLine, AFractionRevealsTheRouteFromItsStart) {
    // Level 18: one map unit per pixel. Width 2: dashes of 7.2 px.
    CGeoElement3D e = Own({{-100, 0}, {100, 0}}, 2);
    line->SetData(e, w->layer, 1, 0.0, 200.0);
    line->GenerateTriangleVertex();
    ASSERT_GT(line->DashCount(), 20u);
    auto frame = [&](float fraction) {
        return w->Frame([&](CMapStatus&) {
            CMapStatus s = World::Status(0, 0, 18.0f);
            line->DrawTriangle(w->layer, s, fraction);
        });
    };
    const host::Image half = frame(0.5f);
    EXPECT_GT(Count(half, kMid + 28, kMid + 120, kMid + 124, kMid + 136, 0xFFFFFFFFu), 300) << "dashes in the first half";
    EXPECT_EQ(0, Count(half, kMid + 132, kMid + 120, kMid + 228, kMid + 136, 0xFFFFFFFFu)) << "none in the second";
    const host::Image whole = frame(1.0f);
    EXPECT_GT(Count(whole, kMid + 28, kMid + 120, kMid + 124, kMid + 136, 0xFFFFFFFFu), 300);
    EXPECT_GT(Count(whole, kMid + 132, kMid + 120, kMid + 228, kMid + 136, 0xFFFFFFFFu), 300);
    for (const IndexedDraw& d : w->engine->render->draws) EXPECT_LE(static_cast<unsigned>(d.first + d.count), d.bufferIndices);
}

TEST_F(DashLine, TwentyThousandDashesDrawAtBothEndsAndTheMiddle) {
    // Q = 10.8 at width 3; one segment per dash row keeps the count exact.
    std::vector<std::pair<int, int>> pts;
    const int rows = 100;
    for (int r = 0; r < rows; ++r) {
        const int y = -100 + 2 * r;
        pts.push_back({r % 2 ? 1080 : -1080, y});
        pts.push_back({r % 2 ? -1080 : 1080, y});
    }
    CGeoElement3D e = Own(pts, 3);
    line->SetData(e, w->layer, 1, 0.0, 1.0e9);
    line->GenerateTriangleVertex();
    ASSERT_GE(line->DashCount(), 20000u);
    EXPECT_GE(line->Batches().size(), 2u) << "more dashes than one 16-bit batch holds";
    const host::Image img = w->Frame([&](CMapStatus&) {
        CMapStatus s = World::Status(0, 0, 18.0f);
        line->DrawTriangle(w->layer, s, 1.0f);
    });
    EXPECT_GT(Count(img, kMid + 0, kMid + 28, kMid + 256, kMid + 34, 0xFFFFFFFFu), 100) << "first rows";
    EXPECT_GT(Count(img, kMid + 0, kMid + 124, kMid + 256, kMid + 132, 0xFFFFFFFFu), 100) << "middle rows";
    EXPECT_GT(Count(img, kMid + 0, kMid + 222, kMid + 256, kMid + 228, 0xFFFFFFFFu), 100) << "last rows";
    ASSERT_EQ(line->Batches().size(), w->engine->render->draws.size());
    for (const IndexedDraw& d : w->engine->render->draws) EXPECT_LE(static_cast<unsigned>(d.first + d.count), d.bufferIndices);
}

TEST_F(DashLine, TheSolidVariantKeysCoverTheIndicesOfTheirElements) {
    CGeoElement3D a = Line({{-100, 0}, {-50, 0}, {0, 0}}, 172, 1);
    CGeoElement3D b = Line({{0, 0}, {100, 0}}, 172, 2);
    a.m_attr.m_nFocusStyle = b.m_attr.m_nFocusStyle = 175;
    line->CLine::SetData(a, w->layer, 1);
    line->CLine::SetData(b, w->layer, 1);
    EXPECT_EQ(4, line->Points().GetSize()) << "the joint once";
    line->CLine::GenerateTriangleVertex();
    ASSERT_EQ(2, line->Keys().GetSize());
    EXPECT_EQ(0, line->Keys()[0].nFirstIndex);
    EXPECT_EQ(18, line->Keys()[0].nIndexCount);
    EXPECT_EQ(18, line->Keys()[1].nFirstIndex);
    EXPECT_EQ(12, line->Keys()[1].nIndexCount) << "the joint's join and the last segment";
    ASSERT_EQ(1u, line->Batches().size());
    EXPECT_EQ(30, line->Batches()[0].indexCount);
    EXPECT_EQ(CVString("focustex.png"), line->Keys()[0].strFocusTexture);
    const host::Image img = w->Frame([&](CMapStatus&) {
        CMapStatus s = World::Status(0, 0, 18.0f);
        line->CLine::DrawTriangle(w->layer, s);
    });
    EXPECT_GT(Count(img, kMid + 40, kMid + 126, kMid + 216, kMid + 130, 0xFFFFFFFFu), 400) << "white keys along the line";
    ASSERT_EQ(2u, w->engine->render->draws.size());
}

}  // namespace
}  // namespace exttest
