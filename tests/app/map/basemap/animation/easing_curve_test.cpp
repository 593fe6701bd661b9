// ZMEasingCurve: every type against an independent reference table, clamping,
// the documented kinks (expo offsets, custom curves, the single-precision back
// factor), construction and type changes, parameter holders and equality.
#include <gtest/gtest.h>

#include <cmath>

#include "app/map/basemap/animation/ZMEasingCurve.h"
#include "easing_reference.h"

namespace anim_easingcurve {

using namespace _tavmo_framework;

namespace {

ZMEasingCurve Curve(int type) { return ZMEasingCurve(static_cast<ZMEasingCurve::Type>(type)); }

TEST(EasingCurve, EveryTypeMatchesTheReferenceTable) {
    for (int type = 0; type <= ZMEasingCurve::CosineCurve; ++type) {
        ZMEasingCurve c = Curve(type);
        ASSERT_EQ(c.type(), type);
        for (int i = 0; i < kEasingSteps; ++i) {
            double t = i / 20.0;
            EXPECT_NEAR(c.valueForProgress(t), kEasingReference[type][i], 1e-12) << "type " << type << " t " << t;
        }
    }
}

TEST(EasingCurve, ProgressOutsideTheRangeIsClamped) {
    for (int type = 0; type <= ZMEasingCurve::CosineCurve; ++type) {
        ZMEasingCurve c = Curve(type);
        EXPECT_EQ(c.valueForProgress(1.5), c.valueForProgress(1.0)) << type;
        EXPECT_EQ(c.valueForProgress(-0.2), c.valueForProgress(0.0)) << type;
    }
}

TEST(EasingCurve, EndpointsAndOffsetsAreExact) {
    struct Case {
        const char* what;
        double got;
        double want;
        double tolerance;
    };
    const Case cases[] = {
        {"OutExpo just below 1", Curve(ZMEasingCurve::OutExpo).valueForProgress(1 - 1e-9), 1.0000225, 1e-7},
        {"OutExpo at 1", Curve(ZMEasingCurve::OutExpo).valueForProgress(1.0), 1.0, 0},
        {"OutExpo at 0", Curve(ZMEasingCurve::OutExpo).valueForProgress(0.0), 0.0, 0},
        {"InExpo at 0", Curve(ZMEasingCurve::InExpo).valueForProgress(0.0), 0.0, 0},
        {"InExpo just after 0", Curve(ZMEasingCurve::InExpo).valueForProgress(1e-12), -0.0000234375, 1e-9},
        {"InSine at 1", Curve(ZMEasingCurve::InSine).valueForProgress(1.0), 1.0, 0},
        {"OutBounce at 1", Curve(ZMEasingCurve::OutBounce).valueForProgress(1.0), 1.0, 0},
        {"InOutBounce at 0.5", Curve(ZMEasingCurve::InOutBounce).valueForProgress(0.5), 0.5, 0},
        {"StreetDrag at 0", StreetDragInterpolator(0.0), 0.75, 0},
        {"StreetDrag at 1", StreetDragInterpolator(1.0), 1.0, 0},
        {"AccelDecel at 0", AccelerationDecelerationEase(0.0), 0.0, 0},
        {"AccelDecel at 0.5", AccelerationDecelerationEase(0.5), 0.875, 0},
        {"AccelDecel at 1", AccelerationDecelerationEase(1.0), 1.0, 0},
    };
    for (const Case& c : cases) {
        if (c.tolerance == 0) {
            EXPECT_EQ(c.got, c.want) << c.what;
        } else {
            EXPECT_NEAR(c.got, c.want, c.tolerance) << c.what;
        }
    }
}

TEST(EasingCurve, InOutBackScalesTheOvershootInSinglePrecision) {
    const double s = 1.70158 * 1.524999976158142;
    const double u = 0.6;  // t = 0.3
    const double want = 0.5 * u * u * ((s + 1) * u - s);
    const double sloppy = 0.5 * u * u * ((1.70158 * 1.525 + 1) * u - 1.70158 * 1.525);
    const double got = Curve(ZMEasingCurve::InOutBack).valueForProgress(0.3);
    EXPECT_EQ(got, want);
    EXPECT_NE(got, sloppy);
}

TEST(EasingCurve, TypesOutsideTheTableBuildLinear) {
    for (int type : {45, 46, -1, 1000}) {
        ZMEasingCurve c = Curve(type);
        EXPECT_EQ(c.type(), ZMEasingCurve::Linear) << type;
        EXPECT_EQ(c.valueForProgress(0.3), 0.3) << type;
    }
    ZMEasingCurve quad(ZMEasingCurve::InQuad);
    quad.setType(ZMEasingCurve::Custom);
    quad.setType(static_cast<ZMEasingCurve::Type>(-3));
    EXPECT_EQ(quad.type(), ZMEasingCurve::InQuad);
    EXPECT_EQ(quad.valueForProgress(0.5), 0.25);
}

TEST(EasingCurve, SetTypeSwitchesBetweenFunctionsAndHolders) {
    ZMEasingCurve c(ZMEasingCurve::InQuad);
    c.setType(ZMEasingCurve::OutBounce);
    EXPECT_EQ(c.valueForProgress(1.0), 1.0);
    EXPECT_NEAR(c.valueForProgress(0.5), kEasingReference[ZMEasingCurve::OutBounce][10], 1e-12);
    c.setType(ZMEasingCurve::OutCubic);
    EXPECT_NEAR(c.valueForProgress(0.5), 0.875, 1e-15);
    c.setType(ZMEasingCurve::InBack);
    c.setOvershoot(3.0);
    c.setType(ZMEasingCurve::OutBack);  // remembered parameters move to the new holder
    EXPECT_EQ(c.overshoot(), 3.0);
    EXPECT_EQ(c.valueForProgress(0.5), easeOutBack(0.5, 3.0));
}

TEST(EasingCurve, CopiedHoldersKeepOnlyTheParametersTheirFamilyUses) {
    ZMEasingCurve elastic(ZMEasingCurve::InElastic);
    elastic.setOvershoot(2.0);
    elastic.setPeriod(0.45);
    elastic.setAmplitude(1.5);
    EXPECT_EQ(elastic.overshoot(), 2.0);
    ZMEasingCurve copy(elastic);
    EXPECT_EQ(copy.overshoot(), 1.70158);
    EXPECT_EQ(copy.period(), 0.45);
    EXPECT_EQ(copy.amplitude(), 1.5);
    EXPECT_EQ(copy.valueForProgress(0.4), easeInElastic(0.4, 1.5, 0.45));

    ZMEasingCurve assigned(ZMEasingCurve::Linear);
    assigned = elastic;
    EXPECT_EQ(assigned.type(), ZMEasingCurve::InElastic);
    EXPECT_EQ(assigned.overshoot(), 1.70158);

    ZMEasingCurve back(ZMEasingCurve::InBack);
    back.setOvershoot(2.5);
    back.setPeriod(0.9);
    ZMEasingCurve backCopy = back;
    EXPECT_EQ(backCopy.overshoot(), 2.5);
    EXPECT_EQ(backCopy.period(), 0.3);

    ZMEasingCurve bounce(ZMEasingCurve::OutBounce);
    bounce.setAmplitude(0.5);
    bounce.setOvershoot(9.0);
    ZMEasingCurve bounceCopy = bounce;
    EXPECT_EQ(bounceCopy.amplitude(), 0.5);
    EXPECT_EQ(bounceCopy.overshoot(), 1.70158);
}

TEST(EasingCurve, NegativeParametersFallBackToTheDefaults) {
    ZMEasingCurve c(ZMEasingCurve::OutElastic);
    c.setPeriod(-1.0);
    c.setAmplitude(-2.0);
    EXPECT_EQ(c.valueForProgress(0.35), easeOutElastic(0.35, 1.0, 0.3));
    ZMEasingCurve b(ZMEasingCurve::InBack);
    b.setOvershoot(-0.5);
    EXPECT_EQ(b.valueForProgress(0.35), easeInBack(0.35, 1.70158));
}

TEST(EasingCurve, ParametersOfPlainTypesAreStoredButInert) {
    ZMEasingCurve c(ZMEasingCurve::InQuad);
    EXPECT_EQ(c.amplitude(), 1.0);
    c.setAmplitude(2.0);
    EXPECT_EQ(c.amplitude(), 2.0);
    EXPECT_EQ(c.valueForProgress(0.5), 0.25);
}

TEST(EasingCurve, EqualityComparesFunctionsTypesAndParameters) {
    for (int type = 0; type <= ZMEasingCurve::CosineCurve; ++type) {
        EXPECT_TRUE(Curve(type) == Curve(type)) << type;
    }
    EXPECT_FALSE(Curve(3) == Curve(4));
    EXPECT_FALSE(Curve(ZMEasingCurve::InElastic) == Curve(ZMEasingCurve::OutElastic));

    struct Case {
        double p1, p2;
        bool equal;
    };
    for (const Case& k : {Case{0.3, 0.3000001, true}, Case{0.3, 0.31, false}, Case{0.0, 0.0, true},
                          Case{0.0, 1e-9, false}}) {
        ZMEasingCurve a(ZMEasingCurve::InElastic), b(ZMEasingCurve::InElastic);
        a.setPeriod(k.p1);
        b.setPeriod(k.p2);
        EXPECT_EQ(a == b, k.equal) << k.p1 << " vs " << k.p2;
    }

    // One side has a holder: its values against the other's defaults.
    ZMEasingCurve withHolder(ZMEasingCurve::InQuad), plain(ZMEasingCurve::InQuad);
    withHolder.setAmplitude(1.0);
    EXPECT_TRUE(withHolder == plain);
    withHolder.setAmplitude(1.2);
    EXPECT_FALSE(withHolder == plain);
}

TEST(EasingCurve, CustomCurvesHandBackTheirFunction) {
    ZMEasingCurve c(ZMEasingCurve::OutQuad);
    EXPECT_FALSE(c.customType());
    c.setCustomType(ZMEasingCurve::EasingFunction());
    EXPECT_EQ(c.type(), ZMEasingCurve::OutQuad);

    c.setCustomType(StreetDragInterpolator);
    EXPECT_EQ(c.type(), ZMEasingCurve::Custom);
    ZMEasingCurve::EasingFunction f = c.customType();
    ASSERT_TRUE(f);
    using Plain = double (*)(double);
    ASSERT_NE(f.target<Plain>(), nullptr);
    EXPECT_EQ(*f.target<Plain>(), &StreetDragInterpolator);
    EXPECT_EQ(c.valueForProgress(0.0), 0.75);
    EXPECT_EQ(c.valueForProgress(-1.0), 0.75);

    ZMEasingCurve other(ZMEasingCurve::Linear);
    other.setCustomType(AccelerationDecelerationEase);
    EXPECT_FALSE(c == other);
    ZMEasingCurve same(ZMEasingCurve::Linear);
    same.setCustomType(StreetDragInterpolator);
    EXPECT_TRUE(c == same);
    ZMEasingCurve copy = c;
    EXPECT_EQ(copy.valueForProgress(0.0), 0.75);
}

}  // namespace

}  // namespace anim_easingcurve
