// The route shape cache and the route, guide arrow and car tests, on the GL
// engine's camera of a 1080 x 1920 view (level 18: a world unit is a pixel).
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/CollisionControlImpl.h"
#include "support/collision/collision_oracle.h"
#include "support/collision/gl_view.h"
#include "support/vitest/wait.h"

using _tavmo_framework::CollisionControl;
using _tavmo_framework::RouteShape;
using _tavmo_framework::RouteShapes;
using _tavmo_framework::VVector;
using collision_oracle::GlView;

namespace {

constexpr double kCx = 100000.0, kCy = 200000.0;

// Whole world units to the hundredths of route shapes.
_VPoint3 W(double x, double y) { return _VPoint3{static_cast<int>(x * 100), static_cast<int>(y * 100), 0}; }

std::shared_ptr<const RouteShapes> Routes(std::initializer_list<std::initializer_list<_VPoint3>> routes) {
    auto out = std::make_shared<RouteShapes>();
    for (const auto& r : routes) out->push_back(RouteShape(r));
    return out;
}

class RouteCache : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(view.Open(&error)) << error;
        status = view.Status(kCx, kCy, 18.0f);
        cache = control.GetImpl()->GetRouteShapeCache();
    }
    // A horizontal route across the view through its centre (screen y 960).
    void Horizontal() { control.SetMRouteShape(Routes({{W(kCx - 800, kCy), W(kCx + 800, kCy)}})); }
    std::shared_ptr<const _tavmo_framework::ScreenLevel> Level() { return cache->GetScreenLevel(status, view.engine); }

    GlView view;
    CMapStatus status;
    CollisionControl control;
    CollisionControl::Impl::RouteShapeCache* cache = nullptr;
};

TEST_F(RouteCache, SameStatusTwiceReusesTheScreenList) {
    Horizontal();
    auto first = cache->GetMScreenShapes(status, view.engine);
    CMapStatus copy = status;
    auto second = cache->GetMScreenShapes(copy, view.engine);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(cache->ScreenBuilds(), 1);
    ASSERT_EQ(first->size(), 1u);
    ASSERT_EQ((*first)[0].size(), 2u);
    EXPECT_NEAR((*first)[0][0].y, 960, 1);
}

TEST_F(RouteCache, LevelKeyKeepsTheSmoothedLevelAndAHalfStepRebuildsAll) {
    Horizontal();
    auto smoothed = cache->GetMSmoothedShapes(status);
    auto screen = cache->GetMScreenShapes(status, view.engine);
    for (float level : {17.6f, 18.4f}) {
        CMapStatus s = view.Status(kCx, kCy, level);
        EXPECT_EQ(cache->GetMSmoothedShapes(s).get(), smoothed.get()) << level;
    }
    const int approx = cache->ApproximateBuilds(), screens = cache->ScreenBuilds();
    CMapStatus s = view.Status(kCx, kCy, 18.5f);
    auto rebuilt = cache->GetMScreenShapes(s, view.engine);
    EXPECT_NE(cache->GetMSmoothedShapes(s).get(), smoothed.get());
    EXPECT_EQ(cache->SmoothedBuilds(), 2);
    EXPECT_EQ(cache->ApproximateBuilds(), approx + 1);
    EXPECT_EQ(cache->ScreenBuilds(), screens + 1);
    EXPECT_NE(rebuilt.get(), screen.get());
    // Levels outside 4..20 share the end keys.
    EXPECT_EQ(CollisionControl::Impl::RouteShapeCache::ZoomKey(2.0f), 4);
    EXPECT_EQ(CollisionControl::Impl::RouteShapeCache::ZoomKey(21.3f), 20);
    EXPECT_EQ(CollisionControl::Impl::RouteShapeCache::ZoomKey(-0.5f), 4);
}

TEST_F(RouteCache, SmallMoveKeepsTheApproximateLevelAndReprojects) {
    Horizontal();
    auto approx = cache->GetMApproximateShapes(status);
    auto screen = cache->GetMScreenShapes(status, view.engine);
    CMapStatus moved = view.Status(kCx + 50, kCy + 30, 18.0f);
    EXPECT_EQ(cache->GetMApproximateShapes(moved).get(), approx.get());
    auto reprojected = cache->GetMScreenShapes(moved, view.engine);
    EXPECT_NE(reprojected.get(), screen.get());
    EXPECT_NEAR((*reprojected)[0][0].y, 960 + 30, 1);
    // A move of more than the margin cuts again.
    CMapStatus far = view.Status(kCx + 400, kCy, 18.0f);
    EXPECT_NE(cache->GetMApproximateShapes(far).get(), approx.get());
}

TEST_F(RouteCache, OnePointAndOffViewRoutesNeverCollide) {
    control.SetMRouteShape(Routes({{W(kCx, kCy)}, {W(kCx + 50000, kCy), W(kCx + 52000, kCy + 10)}}));
    auto approx = cache->GetMApproximateShapes(status);
    ASSERT_EQ(approx->size(), 2u);
    EXPECT_TRUE((*approx)[0].empty());
    EXPECT_TRUE((*approx)[1].empty());
    EXPECT_EQ(control.IntersectingWithRoute(status, CVRect(0, 0, 1080, 1920), view.engine), 0);
    // Without an engine nothing collides either.
    Horizontal();
    EXPECT_EQ(control.IntersectingWithRoute(status, CVRect(500, 950, 600, 970), nullptr), 0);
    EXPECT_EQ(control.IntersectingWithRoute(status, CVRect(500, 950, 600, 970), view.engine), 1);
}

// Routes that hold no point are not looked at; whatever was set before, the
// routes set last decide.
TEST_F(RouteCache, EachRouteSetDecidesWhetherAnyRouteIsMet) {
    const CVRect onRoute(500, 950, 600, 970);
    EXPECT_EQ(control.IntersectingWithRoute(status, onRoute, view.engine), 0);  // nothing set yet
    const struct {
        const char* name;
        std::shared_ptr<const RouteShapes> routes;
        int met;
    } steps[] = {
        {"the route", Routes({{W(kCx - 800, kCy), W(kCx + 800, kCy)}}), 1},
        {"no list", nullptr, 0},
        {"the route again", Routes({{W(kCx - 800, kCy), W(kCx + 800, kCy)}}), 1},
        {"an empty list", std::make_shared<RouteShapes>(), 0},
        {"an empty shape beside the route", Routes({{}, {W(kCx - 800, kCy), W(kCx + 800, kCy)}}), 1},
        {"empty shapes only", Routes({{}, {}}), 0},
    };
    for (const auto& step : steps) {
        control.SetMRouteShape(step.routes);
        EXPECT_EQ(control.IntersectingWithRoute(status, onRoute, view.engine), step.met) << step.name;
        EXPECT_EQ(control.IntersectingWithSingleRoute(status, onRoute, view.engine, step.routes && step.routes->size() > 1 ? 1 : 0),
                  step.met)
            << step.name;
    }
}

// A run of rectangles meets a route when one of them does, as single calls.
TEST_F(RouteCache, ARunOfRectanglesMeetsARouteWhenOneDoes) {
    // Route 0 across the view at screen y 960, route 1 down it at x 540.
    control.SetMRouteShape(Routes({{W(kCx - 800, kCy), W(kCx + 800, kCy)}, {W(kCx, kCy - 900), W(kCx, kCy + 900)}}));
    const CVRect free1(100, 100, 120, 120), free2(200, 100, 220, 120);
    const CVRect onRoute0(100, 950, 120, 970), onRoute1(530, 100, 550, 120);
    const struct {
        const char* name;
        std::vector<CVRect> run;
        int routeIndex;
    } rows[] = {
        {"none on a route", {free1, free2}, -1},
        {"the last on route 0", {free1, free2, onRoute0}, 0},
        {"the first on route 0", {onRoute0, free1}, 0},
        {"on route 1 only, asked for 0", {free1, onRoute1}, 0},
        {"on route 1, asked for 1", {free1, onRoute1}, 1},
        {"on route 1, asked for all", {onRoute1}, -1},
    };
    for (const auto& r : rows) {
        int any = 0;
        for (const CVRect& rect : r.run)
            any |= control.IntersectingWithSingleRoute(status, rect, view.engine, r.routeIndex);
        EXPECT_EQ(any, control.AnyIntersectingWithSingleRoute(status, r.run.data(), static_cast<int>(r.run.size()),
                                                              view.engine, r.routeIndex))
            << r.name;
    }
    EXPECT_EQ(1, control.AnyIntersectingWithSingleRoute(status, &onRoute0, 1, view.engine, -1));
    EXPECT_EQ(0, control.AnyIntersectingWithSingleRoute(status, &onRoute0, 1, nullptr, -1)) << "no engine";
    EXPECT_EQ(0, control.AnyIntersectingWithSingleRoute(status, &onRoute0, 0, view.engine, -1)) << "no rectangle";
}

TEST_F(RouteCache, RectangleTenPixelsFromARouteCollidesTwentyDoesNot) {
    // A horizontal and a vertical route: their segment boxes have no area.
    control.SetMRouteShape(Routes({{W(kCx - 800, kCy), W(kCx + 800, kCy)},
                                   {W(kCx - 300, kCy - 1500), W(kCx - 300, kCy + 1500)}}));
    EXPECT_EQ(control.IntersectingWithRoute(status, CVRect(700, 970, 800, 1000), view.engine), 1);
    EXPECT_EQ(control.IntersectingWithRoute(status, CVRect(700, 980, 800, 1010), view.engine), 0);
    EXPECT_EQ(control.IntersectingWithRoute(status, CVRect(700, 900, 800, 950), view.engine), 1);
    EXPECT_EQ(control.IntersectingWithRoute(status, CVRect(700, 890, 800, 940), view.engine), 0);
    // The vertical route at screen x 240.
    EXPECT_EQ(control.IntersectingWithRoute(status, CVRect(250, 100, 300, 200), view.engine), 1);
    EXPECT_EQ(control.IntersectingWithRoute(status, CVRect(260, 100, 300, 200), view.engine), 0);
    EXPECT_EQ(control.IntersectingWithSingleRoute(status, CVRect(250, 100, 300, 200), view.engine, 0), 0);
    EXPECT_EQ(control.IntersectingWithSingleRoute(status, CVRect(250, 100, 300, 200), view.engine, 1), 1);
    const _VPointF2 pts[] = {{700.5f, 970.5f}, {800.0f, 1000.0f}};
    EXPECT_EQ(control.IntersectingWithRoute(status, pts, 2, view.engine), 1);
}

TEST_F(RouteCache, NavigationModeExemptsSomeLabelKinds) {
    Horizontal();
    const CVRect over(500, 950, 600, 970);
    const struct {
        int mode;
        int code;
        int expected;
    } cases[] = {
        {1, 71204 + 256, 0}, {1, 71206, 0}, {1, 71207, 1}, {1, 220, 0}, {1, -1, 0}, {1, 538, 1},
        {0, 71204 + 256, 1}, {0, 220, 1},   {2, 538, 0},   {5, 60030, 0}, {2, 71200, 1},
    };
    for (const auto& c : cases) {
        status.naviStatus.words[1] = c.mode;
        EXPECT_EQ(control.IntersectingWithRoute(status, over, c.code, view.engine), c.expected)
            << "mode " << c.mode << " code " << c.code;
    }
}

TEST_F(RouteCache, PointThatDoesNotProjectLeavesNoSegment) {
    status = view.Status(kCx, kCy, 18.0f, -45.0f);
    CoordinateTranslator t(status, view.engine);
    _VPointF2 probe{0, 0};
    const double farY = kCy + 3000000;
    ASSERT_EQ(t.WorldToScreen(probe, _VPointF3{static_cast<float>(kCx), static_cast<float>(farY), 0.0f}), 0);
    control.SetMRouteShape(Routes({{W(kCx, kCy), W(kCx, farY)}}));
    auto level = Level();
    ASSERT_EQ(level->shapes.size(), 1u);
    ASSERT_EQ(level->shapes[0].size(), 2u);
    EXPECT_EQ(level->projected[0][1], 0);
    // Standing in (0, 0) for the point would run a segment to the top-left corner.
    EXPECT_EQ(control.IntersectingWithRoute(status, CVRect(250, 450, 290, 490), view.engine), 0);
    const CVRect rects[] = {CVRect(250, 450, 290, 490), CVRect(0, 0, 40, 40)};
    EXPECT_EQ(control.ArrangeCheckMaskOrder(status, rects, 2, view.engine), (VVector<int>{0, 1}));
}

// Random routes and rectangles answer as the scans over every segment.
TEST_F(RouteCache, RandomRoutesAnswerAsTheAllSegmentsScan) {
    std::mt19937 rng(53);
    int hits = 0, misses = 0, reordered = 0;
    for (int round = 0; round < 6; ++round) {
        auto routes = std::make_shared<RouteShapes>();
        for (int m = 0; m < 3; ++m) {
            RouteShape r;
            double x = kCx - 700 + static_cast<int>(rng() % 300), y = kCy - 1100 + static_cast<int>(rng() % 300);
            for (int i = 0; i < 400; ++i) {
                x += static_cast<int>(rng() % 41) - 14;
                y += static_cast<int>(rng() % 41) - 14;
                r.push_back(W(x, y));
            }
            routes->push_back(r);
        }
        control.SetMRouteShape(routes);
        status = view.Status(kCx + static_cast<int>(rng() % 200), kCy, 16.0f + static_cast<float>(rng() % 30) / 10.0f,
                             -static_cast<float>(rng() % 40), static_cast<float>(rng() % 90));
        auto level = Level();
        for (int k = 0; k < 300; ++k) {
            const int x = static_cast<int>(rng() % 1300) - 100, y = static_cast<int>(rng() % 2100) - 100;
            const CVRect r(x, y, x + 10 + static_cast<int>(rng() % 200), y + 10 + static_cast<int>(rng() % 120));
            const int route = static_cast<int>(rng() % 4) - 1;
            const int expected = collision_oracle::RouteScan(*level, r, route);
            ASSERT_EQ(control.IntersectingWithSingleRoute(status, r, view.engine, route), expected)
                << "round " << round << " rect " << k;
            (expected ? hits : misses)++;
        }
        for (int k = 0; k < 30; ++k) {
            CVRect cands[4];
            for (CVRect& c : cands) {
                const int x = static_cast<int>(rng() % 1100) - 10, y = static_cast<int>(rng() % 1900) - 10;
                c = CVRect(x, y, x + 40 + static_cast<int>(rng() % 300), y + 40 + static_cast<int>(rng() % 300));
            }
            const int route = static_cast<int>(rng() % 4) - 1;
            const VVector<int> got = control.ArrangeCheckMaskOrder(status, cands, 4, view.engine, route);
            const std::vector<int> expected = collision_oracle::OrderScan(*level, cands, 4, route);
            EXPECT_EQ(std::vector<int>(got.begin(), got.end()), expected);
            reordered += expected != std::vector<int>{0, 1, 2, 3};
        }
    }
    // The streams exercise both answers and real reorderings.
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
    EXPECT_GT(reordered, 30);
}

TEST_F(RouteCache, GuideArrowHeadCollidesBeyondTheShaft) {
    VVector<_VPoint3> arrow{{static_cast<int>(kCx) - 200, static_cast<int>(kCy), 0},
                            {static_cast<int>(kCx), static_cast<int>(kCy), 0}};
    control.SetGuideArrowShape(arrow);
    // The shaft runs from x 340 to 540 at y 960; the head square is centred
    // 32 px beyond 540 with half-size 32.
    EXPECT_EQ(control.IntersectingWithGuideArrow(status, CVRect(400, 930, 450, 950), view.engine), 1);
    EXPECT_EQ(control.IntersectingWithGuideArrow(status, CVRect(590, 900, 620, 940), view.engine), 1);
    EXPECT_EQ(control.IntersectingWithGuideArrow(status, CVRect(700, 900, 720, 940), view.engine), 0);
    EXPECT_EQ(control.IntersectingWithGuideArrow(status, CVRect(590, 900, 620, 940), nullptr), 0);
    arrow.assign(3, _VPoint3{static_cast<int>(kCx), static_cast<int>(kCy), 0});
    control.SetGuideArrowShape(arrow);
    EXPECT_EQ(control.IntersectingWithGuideArrow(status, CVRect(530, 950, 550, 970), view.engine), 0);
}

TEST_F(RouteCache, CarRectangleScalesWithDensity) {
    control.SetCar(_VPoint{static_cast<int>(kCx), static_cast<int>(kCy)}, _VSize{40, 20});
    view.engine->m_camera->setDpiScale(2.0f);
    // (540 - 40, 960 - 20, 540 + 40, 960 + 20)
    EXPECT_EQ(control.IntersectingWithCar(status, CVRect(579, 979, 600, 1000), view.engine), 1);
    EXPECT_EQ(control.IntersectingWithCar(status, CVRect(580, 960, 600, 970), view.engine), 0);
    EXPECT_EQ(control.IntersectingWithCar(status, CVRect(480, 930, 501, 941), view.engine), 1);
    EXPECT_EQ(control.IntersectingWithCar(status, CVRect(480, 930, 500, 940), view.engine), 0);
    view.engine->m_camera->setDpiScale(1.0f);
    EXPECT_EQ(control.IntersectingWithCar(status, CVRect(579, 979, 600, 1000), view.engine), 0);
}

TEST(CheckMaskOrder, InBoundLengthClipsToTheRectangle) {
    using Impl = CollisionControl::Impl;
    EXPECT_EQ(Impl::CalcInBoundLength(CVRect(100, 100, 200, 150), _VPoint{0, 125}, _VPoint{300, 125}), 100);
    EXPECT_EQ(Impl::CalcInBoundLength(CVRect(100, 100, 200, 150), _VPoint{300, 125}, _VPoint{0, 125}), 100);
    EXPECT_EQ(Impl::CalcInBoundLength(CVRect(100, 100, 200, 200), _VPoint{50, 50}, _VPoint{250, 250}), 141);
    EXPECT_EQ(Impl::CalcInBoundLength(CVRect(100, 100, 200, 200), _VPoint{100, 0}, _VPoint{100, 300}), 0);
    EXPECT_EQ(Impl::CalcInBoundLength(CVRect(100, 100, 200, 200), _VPoint{200, 0}, _VPoint{200, 300}), 0);
    EXPECT_EQ(Impl::CalcInBoundLength(CVRect(100, 100, 200, 200), _VPoint{120, 130}, _VPoint{150, 170}), 50);
    EXPECT_EQ(Impl::CalcInBoundLength(CVRect(100, 100, 200, 200), _VPoint{0, 0}, _VPoint{300, 40}), 0);
}

TEST_F(RouteCache, CandidatesCoveringLessRouteComeFirst) {
    control.SetMRouteShape(Routes({{W(kCx - 800, kCy), W(kCx + 800, kCy)},
                                   {W(kCx - 800, kCy + 500), W(kCx + 800, kCy + 500)}}));
    // Route 0 at screen y 960, route 1 at y 460.
    const CVRect cands[] = {CVRect(100, 900, 200, 1000), CVRect(300, 600, 400, 700), CVRect(600, 900, 700, 1000)};
    EXPECT_EQ(control.ArrangeCheckMaskOrder(status, cands, 3, view.engine), (VVector<int>{1, 0, 2}));
    const CVRect split[] = {CVRect(100, 900, 200, 1000), CVRect(100, 400, 150, 500)};
    EXPECT_EQ(control.ArrangeCheckMaskOrder(status, split, 2, view.engine, 1), (VVector<int>{0, 1}));
    EXPECT_EQ(control.ArrangeCheckMaskOrder(status, split, 2, view.engine, 0), (VVector<int>{1, 0}));
    EXPECT_EQ(control.ArrangeCheckMaskOrder(status, cands, 3, nullptr), (VVector<int>{0, 1, 2}));
    EXPECT_EQ(control.ArrangeCheckMaskOrder(status, cands, 1, view.engine), (VVector<int>{0}));
    EXPECT_TRUE(control.ArrangeCheckMaskOrder(status, nullptr, 3, view.engine).empty());
    control.SetMRouteShape(nullptr);
    EXPECT_EQ(control.ArrangeCheckMaskOrder(status, cands, 3, view.engine), (VVector<int>{0, 1, 2}));
}

// A level built from routes that were replaced while it was built is not
// kept: the next query sees the new routes. The old routes zigzag over 3,000
// points (every one kept by smoothing, so each level takes a while to build);
// the new one is two points. The routes change while a second thread is
// inside a build (its build count rose); for the approximate and the screen
// level the levels below are refreshed for the new routes meanwhile, as
// another thread's query would.
TEST_F(RouteCache, LevelOfReplacedRoutesIsNotKept) {
    auto zigzag = std::make_shared<RouteShapes>(1);
    for (int i = 0; i < 3000; ++i) (*zigzag)[0].push_back(W(kCx - 500 + i * 0.3, kCy + (i % 2 ? 20 : -20)));
    const auto shortRoute = Routes({{W(kCx - 100, kCy + 300), W(kCx + 100, kCy + 300)}});
    enum Stage { kSmoothed, kApproximate, kScreen };
    const struct {
        const char* what;
        Stage stage;
    } cases[] = {{"smoothed", kSmoothed}, {"approximate", kApproximate}, {"screen", kScreen}};
    for (const auto& c : cases) {
        control.SetMRouteShape(zigzag);
        if (c.stage == kApproximate) cache->GetMSmoothedShapes(status);
        if (c.stage == kScreen) cache->GetMApproximateShapes(status);
        auto builds = [&] {
            return c.stage == kSmoothed      ? cache->SmoothedBuilds()
                   : c.stage == kApproximate ? cache->ApproximateBuilds()
                                             : cache->ScreenBuilds();
        };
        const int before = builds();
        std::thread builder([&] {
            CMapStatus s = status;
            if (c.stage == kSmoothed) cache->GetMSmoothedShapes(s);
            if (c.stage == kApproximate) cache->GetMApproximateShapes(s);
            if (c.stage == kScreen) cache->GetScreenLevel(s, view.engine);
        });
        ASSERT_TRUE(vitest::WaitFor([&] { return builds() > before; })) << c.what;
        control.SetMRouteShape(shortRoute);
        if (c.stage == kApproximate) cache->GetMSmoothedShapes(status);
        if (c.stage == kScreen) cache->GetMApproximateShapes(status);
        builder.join();
        const auto smoothed = cache->GetMSmoothedShapes(status);
        const auto approx = cache->GetMApproximateShapes(status);
        const auto level = Level();
        ASSERT_EQ(smoothed->size(), 1u) << c.what;
        EXPECT_LE((*smoothed)[0].size(), 10u) << c.what;
        ASSERT_EQ(approx->size(), 1u) << c.what;
        EXPECT_LE((*approx)[0].size(), 10u) << c.what;
        ASSERT_EQ(level->shapes.size(), 1u) << c.what;
        ASSERT_FALSE(level->shapes[0].empty()) << c.what;
        EXPECT_LE(level->shapes[0].size(), 10u) << c.what;
        // The short route lies 300 pixels above the centre, the zigzag on it.
        EXPECT_EQ(control.IntersectingWithRoute(status, CVRect(530, 950, 550, 970), view.engine), 0) << c.what;
    }
}

// Route tests on four threads while another replaces the routes.
TEST_F(RouteCache, RouteTestsRunWhileRoutesChange) {
    Horizontal();
    std::atomic<bool> stop{false};
    std::atomic<int> hits{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            CMapStatus s = view.Status(kCx + t * 7, kCy, 18.0f);
            int n = 0;
            while (!stop.load() || n < 50) {
                hits += control.IntersectingWithRoute(s, CVRect(500, 950, 600, 970), view.engine);
                const CVRect c[] = {CVRect(0, 0, 50, 50), CVRect(500, 900, 600, 1000)};
                control.ArrangeCheckMaskOrder(s, c, 2, view.engine);
                ++n;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        control.SetMRouteShape(Routes({{W(kCx - 800, kCy + i % 3), W(kCx + 800, kCy)}}));
        control.SetGuideArrowShape(VVector<_VPoint3>{{0, 0, 0}, {1, 1, 0}});
        control.SetCar(_VPoint{i, i}, _VSize{10, 10});
    }
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_GT(hits.load(), 0);
}

}  // namespace
