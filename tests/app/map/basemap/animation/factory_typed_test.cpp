// The animation factory's typed trees: navigation bits and paths, overview,
// arc and POI animations, the off-screen guard and the arc level.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "animation_test_map.h"
#include "app/map/basemap/animation/ZMAnimationFactory.h"
#include "vi/com/render/render_camera.h"

namespace anim_factorytyped {

using namespace _tavmo_framework;

namespace {

CMapStatus Status(double x, double y, float level) {
    CMapStatus s;
    s.centerX = x;
    s.centerY = y;
    s.level = level;
    s.screenRect = CVRect(0, 0, 256, 256);
    return s;
}

ZMVariantAnimation* Child(ZMAnimationGroup* g, int i) { return dynamic_cast<ZMVariantAnimation*>(g->animationAt(i)); }

CVBundle Path(int count, std::vector<double> values) {
    CVArray<double> a;
    for (double v : values) a.Add(v);
    CVBundle pos, trans, top;
    pos.SetInt(CVString("shapecount"), count);
    pos.SetDoubleArray(CVString("shapepoints"), a);
    trans.SetBundle(CVString("pos"), pos);
    top.SetBundle(CVString("transPosBundle"), trans);
    return top;
}

TEST(FactoryTyped, NaviBitsSelectComponents) {
    CVBundle none;
    CMapStatus a = Status(0, 0, 10.0f), b = Status(500, 0, 17.0f);
    b.overlooking = 0.5f;
    b.rotation = 30.0f;
    std::unique_ptr<ZMParallelAnimationGroup> level(ZMAnimationFactory::BuildNaviAnimation(a, b, 0x1000, 800, none));
    ASSERT_NE(nullptr, level);
    ASSERT_EQ(1, level->animationCount());
    EXPECT_EQ("level", level->animationAt(0)->GetName());
    EXPECT_FLOAT_EQ(14.0f, Child(level.get(), 0)->endValue().toFloat()) << "at most 4 levels";

    std::unique_ptr<ZMParallelAnimationGroup> tilt(ZMAnimationFactory::BuildNaviAnimation(a, b, 0x100, 800, none));
    EXPECT_EQ(0, tilt->animationCount()) << "0.5 degrees";
    b.overlooking = 1.0f;
    tilt.reset(ZMAnimationFactory::BuildNaviAnimation(a, b, 0x100, 800, none));
    EXPECT_EQ(1, tilt->animationCount());

    std::unique_ptr<ZMParallelAnimationGroup> all(ZMAnimationFactory::BuildNaviAnimation(a, b, 0x1111, 800, none));
    ASSERT_EQ(4, all->animationCount());
    EXPECT_EQ("center", all->animationAt(0)->GetName());
    EXPECT_EQ("rotate", all->animationAt(3)->GetName());
    EXPECT_EQ(nullptr, ZMAnimationFactory::BuildNaviAnimation(a, b, 0, 800, none));
    EXPECT_EQ(nullptr, ZMAnimationFactory::BuildNaviAnimation(a, a, 0x1111, 800, none));
}

TEST(FactoryTyped, NaviPathSegmentsAreTimedByLength) {
    CMapStatus a = Status(0, 0, 15.0f), b = Status(30, 140, 15.0f);
    struct Case {
        std::vector<double> points;
        std::vector<int> durations;
    } cases[] = {
        {{30, 40, 0, 30, 90, 0}, {500, 500, 500}},
        {{30, 40, 0, 30, 40, 0}, {500, 1000}},  // a repeated point: no segment
    };
    for (const Case& c : cases) {
        CVBundle path = Path(2, c.points);
        std::unique_ptr<ZMParallelAnimationGroup> g(ZMAnimationFactory::BuildNaviAnimation(a, b, 0x1, 1500, path));
        ASSERT_NE(nullptr, g);
        ASSERT_EQ(2, g->animationCount()) << "the path and its full-length companion";
        auto* seq = dynamic_cast<ZMSequentialAnimationGroup*>(g->animationAt(0));
        ASSERT_NE(nullptr, seq);
        ASSERT_EQ(static_cast<int>(c.durations.size()), seq->animationCount());
        for (int i = 0; i < seq->animationCount(); ++i) {
            EXPECT_EQ("center", seq->animationAt(i)->GetName());
            EXPECT_EQ(c.durations[static_cast<size_t>(i)], seq->animationAt(i)->duration()) << i;
        }
        EXPECT_EQ(1500, g->animationAt(1)->duration());
    }
    CVBundle shortPath = Path(3, {1, 2, 0, 3, 4, 0, 5, 6});
    EXPECT_EQ(nullptr, ZMAnimationFactory::BuildNaviAnimation(a, b, 0x1, 1500, shortPath)) << "8 values for 3 points";
    CVBundle huge = Path(0x7FFFFFFF, {1, 2, 0});
    EXPECT_EQ(nullptr, ZMAnimationFactory::BuildNaviAnimation(a, b, 0x1, 1500, huge));
}

TEST(FactoryTyped, OverviewAndArc) {
    CVBundle none;
    CMapStatus a = Status(0, 0, 16.0f), low = Status(500, 0, 8.5f), b = Status(500, 0, 12.0f);
    EXPECT_EQ(nullptr, ZMAnimationFactory::BuildViewAllAnimation(a, low, 0, 2000, none));
    std::unique_ptr<ZMSequentialAnimationGroup> all(ZMAnimationFactory::BuildViewAllAnimation(a, b, 0, 2000, none));
    ASSERT_NE(nullptr, all);
    auto* p = dynamic_cast<ZMParallelAnimationGroup*>(all->animationAt(0));
    ASSERT_NE(nullptr, p);
    auto* q = dynamic_cast<ZMSequentialAnimationGroup*>(p->animationAt(0));
    ASSERT_NE(nullptr, q);
    ASSERT_EQ(2, p->animationCount());
    EXPECT_EQ("level", p->animationAt(1)->GetName());
    EXPECT_EQ(800, p->animationAt(1)->duration());
    EXPECT_EQ(ZMEasingCurve::InOutQuad, Child(p, 1)->easingCurve().type());
    ASSERT_EQ(1, q->animationCount());
    EXPECT_EQ("center", q->animationAt(0)->GetName());
    EXPECT_EQ(300, q->animationAt(0)->duration());

    CMapStatus level8 = Status(0, 0, 8.0f);
    EXPECT_EQ(nullptr, ZMAnimationFactory::BuildAnimationArc(level8, b, 0x10000100, 2000, none, nullptr));
    CMapStatus r = b;
    r.rotation = 90.0f;
    std::unique_ptr<ZMSequentialAnimationGroup> arc(
        ZMAnimationFactory::BuildAnimationArc(a, r, 0x10000100, 2000, none, nullptr));
    ASSERT_NE(nullptr, arc);
    auto* ap = dynamic_cast<ZMParallelAnimationGroup*>(arc->animationAt(0));
    ASSERT_NE(nullptr, ap);
    // Level 4 x 300 = 1200; centre 5 x (500 / 4 / 2) = 312; rotation min(1000, 450).
    ASSERT_EQ(4, ap->animationCount());
    EXPECT_EQ(1200, ap->animationAt(1)->duration());
    EXPECT_EQ(312, ap->animationAt(2)->duration());
    EXPECT_EQ(450, ap->animationAt(3)->duration());
    EXPECT_EQ(ZMEasingCurve::InQuint, Child(ap, 3)->easingCurve().type());
}

TEST(FactoryTyped, PoiFramesThenArcs) {
    CMapStatus a = Status(0, 0, 14.0f), b = Status(500, 0, 16.0f);
    CVBundle none;
    std::unique_ptr<ZMSequentialAnimationGroup> poi(
        ZMAnimationFactory::BuildAnimationPoi(a, b, 0x10010000, 1000, none, nullptr));
    ASSERT_NE(nullptr, poi);
    EXPECT_EQ(1, poi->animationCount()) << "end rotation 0: the arc part has nothing to do";
    b.rotation = 40.0f;
    poi.reset(ZMAnimationFactory::BuildAnimationPoi(a, b, 0x10010000, 1000, none, nullptr));
    EXPECT_EQ(2, poi->animationCount());
}

TEST(FactoryTyped, OffScreenGuardAndArcLevel) {
    AnimationTestMap map(1);
    CVBundle none;
    CMapStatus a = Status(0, 0, 12.0f), far = Status(1000000, 0, 12.0f);
    EXPECT_EQ(nullptr, ZMAnimationFactory::BuildAnimationByType(a, far, 0x1111, 500, none, &map)) << "no camera";
    map.camera = std::make_shared<_tavmo_vi::RenderCamera>(_tavmo_vi::eProjectionOpenGL);
    map.camera->setCameraViewSize(256, 256);
    map.camera->setCameraParams(_VPointF2{0, 0}, 0.0f, 0.0f, 1.0f, false);
    map.fitLevel = 10.5f;
    EXPECT_EQ(nullptr, ZMAnimationFactory::BuildAnimationByType(a, far, 0x1111, 500, none, &map));
    map.fitLevel = 11.0f;
    std::unique_ptr<ZMAbstractAnimation> near(ZMAnimationFactory::BuildAnimationByType(a, far, 0x1111, 500, none, &map));
    EXPECT_NE(nullptr, near) << "one level above the fit is allowed";
    map.fitLevel = 10.5f;
    CVBundle trans;
    trans.SetBundle(CVString("transPosBundle"), CVBundle());
    std::unique_ptr<ZMAbstractAnimation> guided(
        ZMAnimationFactory::BuildAnimationByType(a, far, 0x1111, 500, trans, &map));
    EXPECT_NE(nullptr, guided);
    CMapStatus close = Status(10, 10, 13.0f);
    std::unique_ptr<ZMAbstractAnimation> arc(
        ZMAnimationFactory::BuildAnimationByType(a, close, 0x10000100, 500, none, &map));
    EXPECT_NE(nullptr, dynamic_cast<ZMSequentialAnimationGroup*>(arc.get()));

    double level = 18.0;
    CMapStatus high = Status(0, 0, 18.0f);
    EXPECT_TRUE(ZMAnimationFactory::CalculateArcLevel(high, far, level, &map));
    EXPECT_EQ(16.0, level);
    level = 12.0;
    CMapStatus end17 = far;
    end17.level = 17.0f;
    EXPECT_TRUE(ZMAnimationFactory::CalculateArcLevel(a, end17, level, &map));
    EXPECT_EQ(14.0, level);
    level = 12.0;
    EXPECT_FALSE(ZMAnimationFactory::CalculateArcLevel(a, a, level, &map)) << "on screen";
    EXPECT_FALSE(ZMAnimationFactory::CalculateArcLevel(a, far, level, nullptr));
}

}  // namespace

}  // namespace anim_factorytyped
