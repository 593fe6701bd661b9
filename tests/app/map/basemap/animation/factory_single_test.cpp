// The animation factory's single-value builders and duration functions.
#include <gtest/gtest.h>

#include <memory>

#include "app/map/basemap/animation/ZMAnimationFactory.h"

namespace anim_factorysingle {

using namespace _tavmo_framework;

namespace {

TEST(FactorySingle, RotationTakesTheShorterWay) {
    struct Case {
        float start, end, expected;
    } cases[] = {{350, 10, 370}, {10, 350, -10}, {0, 180, 180}, {0, 181, -179}, {90, 100, 100}};
    for (const Case& c : cases) {
        std::unique_ptr<ZMPropertyAnimation> a(
            ZMAnimationFactory::BuildRotateAnimation(c.start, c.end, 300, ZMEasingCurve(ZMEasingCurve::Linear)));
        ASSERT_NE(nullptr, a) << c.start << " -> " << c.end;
        EXPECT_EQ("rotate", a->GetName());
        EXPECT_EQ(0, a->propertyName().Compare(CVString("rot")));
        EXPECT_FLOAT_EQ(c.start, a->startValue().toFloat());
        EXPECT_FLOAT_EQ(c.expected, a->endValue().toFloat()) << c.start << " -> " << c.end;
        EXPECT_EQ(300, a->duration());
    }
    EXPECT_EQ(nullptr, ZMAnimationFactory::BuildRotateAnimation(45.0f, 45.0000005f, 300, ZMEasingCurve()));
}

TEST(FactorySingle, ThresholdsDecideWhetherAnythingMoves) {
    const ZMEasingCurve curve(ZMEasingCurve::OutQuart);
    EXPECT_EQ(nullptr, ZMAnimationFactory::BuildCenterAnimation({10, 20, 0}, {10, 20, 500}, 100, curve))
        << "z alone is not a move";
    std::unique_ptr<ZMMoveAnimation> centre(
        ZMAnimationFactory::BuildCenterAnimation({10, 20, 0}, {30, 20, 4}, 100, curve));
    ASSERT_NE(nullptr, centre);
    EXPECT_EQ("center", centre->GetName());
    EXPECT_EQ(ZMEasingCurve::OutQuart, centre->easingCurve().type());
    const _VDPoint3 half = centre->GetCurrentPoint(0.5f);
    EXPECT_DOUBLE_EQ(20.0, half.x);
    EXPECT_DOUBLE_EQ(2.0, half.z);

    EXPECT_EQ(nullptr, ZMAnimationFactory::BuildLevelAnimation(15.0f, 15.0f + 1e-6f, 100, curve));
    std::unique_ptr<ZMPropertyAnimation> level(ZMAnimationFactory::BuildLevelAnimation(15.0f, 15.000002f, 100, curve));
    ASSERT_NE(nullptr, level) << "2e-6 is a change";
    EXPECT_EQ("level", level->GetName());
    EXPECT_EQ(nullptr, ZMAnimationFactory::BuildOverLookingAnimation(-30.0f, -30.0f, 100, curve));
    std::unique_ptr<ZMPropertyAnimation> tilt(ZMAnimationFactory::BuildOverLookingAnimation(0.0f, -30.0f, 100, curve));
    ASSERT_NE(nullptr, tilt);
    EXPECT_EQ("overlooking", tilt->GetName());

    EXPECT_EQ(nullptr, ZMAnimationFactory::BuildOffsetAnimation({1, 2}, {1, 2}, 100, curve));
    std::unique_ptr<ZMMoveAnimation> offset(ZMAnimationFactory::BuildOffsetAnimation({1, 2}, {1, 3}, 100, curve));
    ASSERT_NE(nullptr, offset);
    EXPECT_EQ("offset", offset->GetName());
    std::unique_ptr<ZMMoveAnimation> screen(
        ZMAnimationFactory::BuildScreenOffsetAnimation({0, 0}, {5, 0}, 100, curve));
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ("screenoffset", screen->GetName());
    EXPECT_DOUBLE_EQ(0.0, screen->GetCurrentPoint(1.0f).z);
}

TEST(FactorySingle, DurationFunctionsRaiseToTheDemand) {
    struct Case {
        float from, to;
        int rate, stored, expected;
        bool raised;
    } levels[] = {
        {10, 13, 5000, 1000, 5000, true},   // 9000 capped
        {10, 13, 5000, 6000, 5000, true},   // the uncapped demand lowers it to the cap
        {10, 11, 500, 400, 400, false},     // 300
        {10, 11, 500, 200, 300, true},
    };
    for (const Case& c : levels) {
        int d = c.stored;
        EXPECT_EQ(c.raised, ZMAnimationFactory::AnimationTimeIntervalForLevel(c.from, c.to, d, c.rate));
        EXPECT_EQ(c.expected, d) << c.from << " -> " << c.to << " from " << c.stored;
    }
    int d = 100;
    EXPECT_TRUE(ZMAnimationFactory::AnimationTimeIntervalForAngle(0, 90, d, 100));
    EXPECT_EQ(9000, d) << "no cap for angles";
    int p = 0;
    EXPECT_TRUE(ZMAnimationFactory::AnimationTimeIntervalForPos({0, 0, 0}, {3, 4, 100}, p, 2));
    EXPECT_EQ(10, p);
    EXPECT_FALSE(ZMAnimationFactory::AnimationTimeIntervalForPos({0, 0, 0}, {3, 4, 100}, p, 2));
    EXPECT_EQ(10, p);
}

TEST(FactorySingle, NamesAreTheSixConstants) {
    const CVString* names[] = {&CENTER, &OFFSET, &SCREEN_OFFSET, &ROTATE, &LEVEL, &OVERLOOKING};
    const char* texts[] = {"center", "offset", "screenoffset", "rotate", "level", "overlooking"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(0, names[i]->Compare(CVString(texts[i]))) << texts[i];
}

}  // namespace

}  // namespace anim_factorysingle
