// The route overlap grid on the GL engine's camera of a 1080 x 1920 view
// (level 18: a world unit is a pixel): chunking, sampling, cell sizes, the
// unchanged-view shortcut, exempt ids, and route exchange across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/common/LableMasker.h"
#include "support/collision/gl_view.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMem.h"

using collision_oracle::GlView;

namespace {

constexpr double kCx = 100000.0, kCy = 200000.0;
constexpr unsigned kOtherId = 99;

NaviRouteOverlap::Route* NewRoute(const std::vector<std::pair<double, double>>& points) {
    auto* r = VNew<NaviRouteOverlap::Route>(1, __FILE__, __LINE__);
    for (const auto& p : points) r->Add(_VPointF3{static_cast<float>(p.first), static_cast<float>(p.second), 0.0f});
    return r;
}

CVArray<CVRect> One(const CVRect& r) {
    CVArray<CVRect> out;
    out.Add(r);
    return out;
}

class RouteGrid : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(view.Open(&error)) << error;
        status = view.Status(kCx, kCy, 18.0f);
    }
    // The engine's camera set up for a status.
    std::shared_ptr<_tavmo_vi::RenderCamera> Camera(const CMapStatus& s) {
        auto cam = view.engine->m_camera->clone();
        const float power = static_cast<float>(std::pow(2.0, 18.0 - s.level));
        cam->setCameraParams(_VPointF2{s.xOffset, s.yOffset}, s.overlooking, s.rotation, 1.0f / power, s.bfpp != 0,
                             _VPointF2{0.0f, 0.0f});
        return cam;
    }
    void Set(std::vector<NaviRouteOverlap::Route*> routes, float width, std::vector<unsigned> ids = {1}) {
        NaviRouteOverlap::Routes r;
        for (auto* p : routes) r.Add(p);
        NaviRouteOverlap::Ids i;
        for (unsigned id : ids) i.Add(id);
        masker.SetNaviRoutes(r, i, width);
    }
    void Build() { masker.BuildNaviRoutesGrid(status, Camera(status)); }
    // A horizontal route through the middle of the view (screen y 960).
    NaviRouteOverlap::Route* Horizontal() { return NewRoute({{kCx - 800, kCy}, {kCx + 800, kCy}}); }
    const CVArray<CVRect>& Cells() { return masker.RouteGrid().Cells(); }

    GlView view;
    CMapStatus status;
    CLableMasker masker;
};

TEST(RouteSampling, StepsAlongASegmentThenTheEnd) {
    const _VPointF2 line[2] = {{0, 0}, {320, 0}};
    CVArray<_VPointF2> out;
    NaviRouteOverlap::Sample(line, 2, 32.0f, out);
    ASSERT_EQ(out.GetSize(), 10);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(out[i].x, 32.0f * i);
    EXPECT_FLOAT_EQ(out[9].x, 320.0f);

    CVArray<_VPointF2> single, none;
    NaviRouteOverlap::Sample(line, 1, 32.0f, single);
    NaviRouteOverlap::Sample(line, 0, 32.0f, none);
    EXPECT_EQ(single.GetSize(), 1);
    EXPECT_EQ(none.GetSize(), 0);
}

TEST_F(RouteGrid, LongRouteIsChunkedWithoutLosingTheJoint) {
    // Only the segment from point 9999 to point 10000 crosses the view.
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < 25000; ++i) pts.push_back({i < 10000 ? kCx - 3000 : kCx + 3000, kCy});
    Set({NewRoute(pts)}, 10);
    Build();
    EXPECT_EQ(masker.RouteGrid().ClipPaths(), 3);
    EXPECT_GT(Cells().GetSize(), 0);
    EXPECT_EQ(masker.RouteGrid().IsOverlappedRoute(kOtherId, One(CVRect(530, 950, 550, 970))), 1);
    EXPECT_EQ(masker.RouteGrid().IsOverlappedRoute(kOtherId, One(CVRect(530, 300, 550, 320))), 0);
}

struct WidthCase {
    float width;
    unsigned offset;
    int spacing;
};

TEST_F(RouteGrid, CellSizeAndSpacingFollowTheWidth) {
    const WidthCase cases[] = {{10, 0, 32}, {48, 0, 48}, {10, 256, 32}};
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.width);
        masker.m_nOffset = c.offset;
        Set({Horizontal()}, c.width);
        Build();
        const CVArray<CVRect>& cells = Cells();
        ASSERT_GT(cells.GetSize(), 10);
        const int shift = static_cast<int>(c.offset / 2);
        const int w = static_cast<int>(c.width);
        for (int i = 0; i < cells.GetSize(); ++i) {
            EXPECT_TRUE(cells[i].Width() == w || cells[i].Width() == w + 1) << cells[i].Width();
            EXPECT_NEAR((cells[i].top + cells[i].bottom) / 2.0, 960 + shift, 2);
        }
        // Within the one segment the samples are the step apart.
        for (int i = 1; i + 1 < cells.GetSize(); ++i) EXPECT_NEAR(std::abs(cells[i].left - cells[i - 1].left), c.spacing, 1);
    }
}

TEST_F(RouteGrid, UnchangedViewKeepsTheCellsWithoutClipping) {
    Set({Horizontal()}, 10);
    Build();
    const int cells = Cells().GetSize();
    ASSERT_GT(cells, 0);
    CMapStatus same = status;
    masker.BuildNaviRoutesGrid(same, Camera(same));
    EXPECT_EQ(masker.RouteGrid().ClipRuns(), 1);
    EXPECT_EQ(Cells().GetSize(), cells);
    // New routes rebuild even for the same view.
    Set({Horizontal()}, 10);
    Build();
    EXPECT_EQ(masker.RouteGrid().ClipRuns(), 2);
    // A moved view too.
    status = view.Status(kCx + 10, kCy, 18.0f);
    Build();
    EXPECT_EQ(masker.RouteGrid().ClipRuns(), 3);
}

TEST_F(RouteGrid, ListedIdsAreExempt) {
    Set({Horizontal()}, 10, {5, 6});
    Build();
    const CVArray<CVRect> onRoute = One(CVRect(530, 950, 550, 970));
    EXPECT_EQ(masker.RouteGrid().IsOverlappedRoute(kOtherId, onRoute), 1);
    EXPECT_EQ(masker.RouteGrid().IsOverlappedRoute(6, onRoute), 0);
}

// The masker keeps labels off the cells whether a label comes as one
// rectangle or as a list; forced labels and exempt ids pass.
TEST_F(RouteGrid, LabelsOverTheCellsRefusedInEitherForm) {
    Set({Horizontal()}, 10);
    Build();
    ASSERT_GT(Cells().GetSize(), 0);
    const CVRect on(530, 950, 550, 970), off(530, 300, 550, 320), alsoOff(600, 400, 640, 420);
    struct Case {
        const char* name;
        std::vector<CVRect> rects;
        unsigned flags;
        unsigned styleId;
        int accepted;
    };
    const Case cases[] = {
        {"one on the route", {on}, 0, kOtherId, 0},
        {"one off the route", {off}, 0, kOtherId, 1},
        {"the last of three on the route", {off, alsoOff, on}, 0, kOtherId, 0},
        {"two off the route", {off, alsoOff}, 0, kOtherId, 1},
        {"forced on the route", {on}, CLableMasker::MASK_FORCE, kOtherId, 1},
        {"an exempt id on the route", {on}, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVArray<CVRect> list;
        for (const CVRect& r : c.rects) list.Add(r);
        masker.Clear();
        EXPECT_EQ(masker.Emplace("list", list, 5, 0, nullptr, c.flags, c.styleId), c.accepted);
        if (c.rects.size() != 1) continue;
        masker.Clear();
        EXPECT_EQ(masker.Admits(c.rects[0], 5, 0, nullptr, c.flags, c.styleId), c.accepted);
        EXPECT_EQ(masker.Emplace("one", c.rects[0], 5, 0, nullptr, c.flags, c.styleId), c.accepted);
    }
}

// A width that is no number, infinite, negative or too large is refused:
// the routes set before stay (the cells are theirs) and the refused route
// arrays are freed.
TEST_F(RouteGrid, WidthsOutOfRangeAreRefused) {
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    const float widths[] = {nan, inf, -inf, -1.0f, NaviRouteOverlap::kMaxWidth * 2, 3e9f};
    for (float width : widths) {
        SCOPED_TRACE(width);
        Set({Horizontal()}, 10);
        const long before = CVMem::LiveBlocks();
        Set({NewRoute({{kCx, kCy - 800}, {kCx, kCy + 800}})}, width);
        EXPECT_EQ(CVMem::LiveBlocks(), before);
        Build();
        ASSERT_GT(Cells().GetSize(), 10);
        for (int i = 0; i < Cells().GetSize(); ++i) {
            EXPECT_TRUE(Cells()[i].Width() == 10 || Cells()[i].Width() == 11) << Cells()[i].Width();
            EXPECT_NEAR((Cells()[i].top + Cells()[i].bottom) / 2.0, 960, 2);
        }
    }
}

TEST_F(RouteGrid, NoRoutesOrRoutesOffViewMakeNoCells) {
    Build();
    EXPECT_EQ(Cells().GetSize(), 0);
    Set({NewRoute({{kCx + 5000, kCy + 5000}, {kCx + 6000, kCy + 5000}}), nullptr}, 10);
    Build();
    EXPECT_EQ(Cells().GetSize(), 0);
    EXPECT_EQ(masker.RouteGrid().IsOverlappedRoute(kOtherId, One(CVRect(0, 0, 1080, 1920))), 0);
}

TEST_F(RouteGrid, RoutesSetFromAnotherThreadWhileBuilding) {
    const long before = CVMem::KeepsLiveTable() ? CVMem::LiveBlocksFrom("route_grid_test.cpp") : 0;
    {
        CLableMasker local;
        std::atomic<bool> stop{false};
        std::thread host([&] {
            for (int i = 0; i < 200; ++i) {
                NaviRouteOverlap::Routes r;
                r.Add(NewRoute({{kCx - 800, kCy + i}, {kCx + 800, kCy + i}}));
                NaviRouteOverlap::Ids ids;
                ids.Add(static_cast<unsigned>(i));
                local.SetNaviRoutes(r, ids, 10);
            }
            stop = true;
        });
        auto cam = Camera(status);
        while (!stop) local.BuildNaviRoutesGrid(status, cam);
        host.join();
        local.BuildNaviRoutesGrid(status, cam);
        EXPECT_GT(local.RouteGrid().Cells().GetSize(), 0);
    }
    if (CVMem::KeepsLiveTable()) {
        EXPECT_EQ(CVMem::LiveBlocksFrom("route_grid_test.cpp"), before);
    }
}

}  // namespace
