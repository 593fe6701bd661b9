// The animation factory's status-to-status trees: the fling after a drag,
// locate-me, exit-navigation and base-map animations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation_test_map.h"
#include "app/map/basemap/animation/ZMAnimationFactory.h"

namespace anim_factorystatus {

using namespace _tavmo_framework;

namespace {

using ModeMap = AnimationTestMap;

CMapStatus Status(double x, double y, float level) {
    CMapStatus s;
    s.centerX = x;
    s.centerY = y;
    s.centerZ = 7.0;
    s.level = level;
    s.screenRect = CVRect(0, 0, 256, 256);
    return s;
}

// Child names and curve types in order.
std::vector<std::pair<std::string, int>> Children(ZMParallelAnimationGroup* g) {
    std::vector<std::pair<std::string, int>> out;
    for (int i = 0; i < g->animationCount(); ++i) {
        auto* v = dynamic_cast<ZMVariantAnimation*>(g->animationAt(i));
        out.push_back({g->animationAt(i)->GetName(), v ? static_cast<int>(v->easingCurve().type()) : -1});
    }
    return out;
}

using Group = std::unique_ptr<ZMParallelAnimationGroup>;

TEST(FactoryStatus, FlingMovesAgainstTheFingerAndDeceleratesToTheEnd) {
    ModeMap map(1);
    struct Case {
        float level;
        double dx;
    } cases[] = {{18.0f, 500.0}, {17.0f, 1000.0}};
    for (const Case& c : cases) {
        CMapStatus start = Status(1000, 2000, c.level), end = start;
        Group g(ZMAnimationFactory::BuildDragAnimation(start, end, {100, 50}, {0, 50}, 1000, 1000, &map));
        ASSERT_NE(nullptr, g);
        EXPECT_DOUBLE_EQ(1000 + c.dx, end.centerX) << c.level;
        EXPECT_DOUBLE_EQ(2000, end.centerY);
        EXPECT_EQ(0.0, end.centerZ);
        const auto kids = Children(g.get());
        ASSERT_EQ(1u, kids.size());
        EXPECT_EQ("center", kids[0].first);
        EXPECT_EQ(ZMEasingCurve::OutQuart, kids[0].second);
        EXPECT_EQ(1000, g->animationAt(0)->duration());
    }
}

TEST(FactoryStatus, DragInModeTwoTurnsTheView) {
    ModeMap map(2);
    CMapStatus start = Status(1000, 2000, 17.0f), end = start;
    Group g(ZMAnimationFactory::BuildDragAnimation(start, end, {100, 50}, {0, 50}, 1000, 1000, &map));
    ASSERT_NE(nullptr, g);
    // 500 px along a circle of radius 128: 223.81 degrees (python3).
    EXPECT_NEAR(223.8116324948515, end.rotation, 1e-4);
    EXPECT_EQ(0.0f, end.overlooking);
    EXPECT_EQ(1000, end.centerX) << "the centre stays";
    const auto kids = Children(g.get());
    ASSERT_EQ(1u, kids.size()) << "no tilt change, no tilt child";
    EXPECT_EQ("rotate", kids[0].first);
    EXPECT_EQ(ZMEasingCurve::Custom, kids[0].second);
}

TEST(FactoryStatus, NothingToFling) {
    ModeMap map(1);
    CMapStatus start = Status(1000, 2000, 18.0f);
    struct Case {
        unsigned speed;
        _VDPoint from, to;
        IVMapbaseInterface* map;
    } cases[] = {{0, {100, 50}, {0, 50}, &map}, {1000, {5, 5}, {5, 5}, &map}, {1000, {100, 50}, {0, 50}, nullptr}};
    for (const Case& c : cases) {
        CMapStatus end = Status(1, 2, 3.0f);
        EXPECT_EQ(nullptr, ZMAnimationFactory::BuildDragAnimation(start, end, c.from, c.to, c.speed, 1000, c.map));
        EXPECT_EQ(1, end.centerX) << "end untouched";
        EXPECT_EQ(3.0f, end.level);
    }
}

TEST(FactoryStatus, LocateMeEasesMoveAndZoomOppositely) {
    ModeMap map(1);
    CMapStatus low = Status(0, 0, 12.0f), high = Status(500, 500, 17.0f);
    Group in(ZMAnimationFactory::BuildLocalizerAnimation(low, high, 800, &map));
    ASSERT_NE(nullptr, in);
    const std::vector<std::pair<std::string, int>> zoomIn = {{"center", ZMEasingCurve::OutQuart},
                                                             {"level", ZMEasingCurve::InQuart}};
    EXPECT_EQ(zoomIn, Children(in.get()));
    Group out(ZMAnimationFactory::BuildLocalizerAnimation(high, low, 800, &map));
    const std::vector<std::pair<std::string, int>> zoomOut = {{"center", ZMEasingCurve::InQuart},
                                                              {"level", ZMEasingCurve::OutQuart}};
    EXPECT_EQ(zoomOut, Children(out.get()));
    Group same(ZMAnimationFactory::BuildLocalizerAnimation(low, low, 800, &map));
    ASSERT_NE(nullptr, same);
    EXPECT_EQ(0, same->animationCount());
    EXPECT_EQ(nullptr, ZMAnimationFactory::BuildLocalizerAnimation(low, high, 800, nullptr));
}

TEST(FactoryStatus, ExitNaviAndBaseMapChildren) {
    CMapStatus a = Status(0, 0, 12.0f), b = Status(100, 0, 14.0f);
    b.overlooking = -30.0f;
    b.rotation = 90.0f;
    b.xOffset = 4.0f;
    b.screenOffsetX = 8.0f;
    ModeMap normal(1), street(2);
    Group exitNavi(ZMAnimationFactory::BuildExitNaviAnimation(a, b, 500, &normal));
    ASSERT_NE(nullptr, exitNavi);
    const std::vector<std::pair<std::string, int>> exitKids = {
        {"center", ZMEasingCurve::InQuart},  {"level", ZMEasingCurve::InCubic},
        {"overlooking", ZMEasingCurve::Linear}, {"rotate", ZMEasingCurve::InOutQuint},
        {"offset", ZMEasingCurve::Linear},   {"screenoffset", ZMEasingCurve::Linear}};
    EXPECT_EQ(exitKids, Children(exitNavi.get()));

    Group base(ZMAnimationFactory::BuildBaseMapAnimation(a, b, 500, &normal));
    const std::vector<std::pair<std::string, int>> baseKids = {
        {"center", ZMEasingCurve::Custom},       {"level", ZMEasingCurve::OutQuad},
        {"overlooking", ZMEasingCurve::InOutQuad}, {"rotate", ZMEasingCurve::Custom},
        {"offset", ZMEasingCurve::Custom}};
    EXPECT_EQ(baseKids, Children(base.get())) << "no screen offset outside mode 2";
    Group streetBase(ZMAnimationFactory::BuildBaseMapAnimation(a, b, 500, &street));
    ASSERT_EQ(6, streetBase->animationCount());
    EXPECT_EQ("screenoffset", streetBase->animationAt(5)->GetName());
    EXPECT_EQ(ZMEasingCurve::InOutQuad, Children(streetBase.get())[0].second);

    // Equal statuses, and no map: nothing.
    EXPECT_EQ(nullptr, ZMAnimationFactory::BuildExitNaviAnimation(a, a, 500, &normal));
    EXPECT_EQ(nullptr, ZMAnimationFactory::BuildBaseMapAnimation(a, a, 500, &normal));
    EXPECT_EQ(nullptr, ZMAnimationFactory::BuildBaseMapAnimation(a, b, 500, nullptr));
}

}  // namespace

}  // namespace anim_factorystatus
