// ZMDataType arithmetic and the value animations: key intervals, easing,
// exact ends, the target value, and move animations.
#include <gtest/gtest.h>

#include "app/map/basemap/animation/ZMPropertyAnimation.h"
#include "vi/vos/VTime.h"

namespace anim_valueanimation {

using namespace _tavmo_framework;

namespace {

using A = ZMAbstractAnimation;

TEST(DataType, ArithmeticWorksInTheLeftOperandsType) {
    struct Case {
        const char* what;
        ZMDataType got;
        ZMDataType::DataType type;
        double want;
    };
    ZMDataType i3(3), i10(10), f(1.5f), d(2.25), inv;
    const Case cases[] = {
        {"Int 3 + 2.7", ZMDataType(3) + 2.7, ZMDataType::Int, 5},
        {"Int 10 * 0.5", ZMDataType(10) * 0.5, ZMDataType::Int, 0},
        {"Int 10 - -1.9", ZMDataType(10) - (-1.9), ZMDataType::Int, 11},
        {"Float 1.5 * 2", ZMDataType(1.5f) * 2, ZMDataType::Float, 3},
        {"Double 2.25 + 0.5f", ZMDataType(2.25) + 0.5f, ZMDataType::Double, 2.75},
        {"Invalid + 4", ZMDataType() + 4, ZMDataType::Invalid, 0},
        {"Int - Double", i3 - d, ZMDataType::Int, 1},
        {"Double - Int", d - i3, ZMDataType::Double, -0.75},
        {"Float + Invalid", f + inv, ZMDataType::Float, 1.5},
        {"Int 2^31 saturates", ZMDataType(2147483000) + 1000, ZMDataType::Int, 2147483647},
        {"Int + huge double saturates", ZMDataType(0) + 1e300, ZMDataType::Int, 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.type(), c.type) << c.what;
        EXPECT_EQ(c.got.toDouble(), c.want) << c.what;
    }
    EXPECT_EQ(i10.toInt(), 10);  // free operators leave their operands alone
    ZMDataType m(4.0);
    m* ZMDataType(0.5f);
    EXPECT_EQ(m.toDouble(), 2.0);  // member operators change the value in place
    EXPECT_EQ(ZMDataType(-2.9).toInt(), -2);
    EXPECT_EQ(ZMDataType().toFloat(), 0.0f);
    EXPECT_TRUE(ZMDataType(1.0f) == ZMDataType(1.0f));
    EXPECT_FALSE(ZMDataType(1.0f) == ZMDataType(1.0));
}

class ValueAnimation : public ::testing::Test {
protected:
    void SetUp() override {
        CVTestClock::Reset();
        CVTestClock::Freeze();
    }
    void TearDown() override { CVTestClock::Reset(); }
};

TEST_F(ValueAnimation, FloatKeysInterpolateAndEndExactly) {
    ZMDataType target;
    auto* a = new ZMPropertyAnimation(&target);
    a->setStartValue(0.0f);
    a->setEndValue(1.0f);
    a->setDuration(300);
    a->setEasingCurve(ZMEasingCurve(ZMEasingCurve::Linear));
    a->start();
    CVTestClock::Advance(150);
    float v = -1;
    a->Run(v);
    EXPECT_EQ(v, 0.5f);
    EXPECT_EQ(target.type(), ZMDataType::Float);
    EXPECT_EQ(target.toFloat(), 0.5f);
    CVTestClock::Advance(150);
    a->Run(v);
    EXPECT_EQ(v, 1.0f);
    EXPECT_TRUE(target == ZMDataType(1.0f));
    EXPECT_EQ(a->state(), A::Stopped);
    delete a;
}

TEST_F(ValueAnimation, EasingShapesTheValue) {
    ZMDataType target;
    ZMPropertyAnimation a(&target);
    a.setStartValue(10.0);
    a.setEndValue(20.0);
    a.setDuration(200);
    a.setEasingCurve(ZMEasingCurve(ZMEasingCurve::InQuad));
    a.start();
    a.setCurrentTime(100);
    EXPECT_DOUBLE_EQ(target.toDouble(), 12.5);
    // An overshooting curve extrapolates past the end value.
    a.setEasingCurve(ZMEasingCurve(ZMEasingCurve::OutBack));
    a.setCurrentTime(150);
    EXPECT_GT(target.toDouble(), 20.0);
    a.stop();
}

TEST_F(ValueAnimation, ThreeKeysPickTheIntervalAroundTheProgress) {
    ZMDataType target;
    ZMPropertyAnimation a(&target);
    a.setKeyValueAt(0, 0.0);
    a.setKeyValueAt(0.5, 100.0);
    a.setKeyValueAt(1, 0.0);
    a.setDuration(100);
    a.start();
    struct Case {
        int t;
        double want;
    };
    for (Case c : {Case{25, 50}, Case{50, 100}, Case{75, 50}, Case{10, 20}, Case{100, 0}}) {
        a.setCurrentTime(c.t);
        EXPECT_DOUBLE_EQ(target.toDouble(), c.want) << c.t;
    }
}

TEST_F(ValueAnimation, MissingKeysProduceNoValue) {
    ZMDataType target(7);
    // Only a start value: nothing is ever produced.
    ZMPropertyAnimation onlyStart(&target);
    onlyStart.setStartValue(5.0f);
    onlyStart.start();
    onlyStart.setCurrentTime(100);
    EXPECT_TRUE(target == ZMDataType(7));
    float v = -1;
    EXPECT_TRUE(onlyStart.getCurrentValue(v));
    EXPECT_EQ(v, 0.0f);
    onlyStart.stop();

    // End before start: the first interval runs from the Invalid default.
    ZMPropertyAnimation reversed(&target);
    reversed.setEndValue(1.0f);
    reversed.setStartValue(0.0f);
    ASSERT_EQ(reversed.keyValues().GetSize(), 2);
    EXPECT_EQ(reversed.keyValues()[0].first, 1.0);
    reversed.start();
    reversed.setCurrentTime(100);
    EXPECT_EQ(target.type(), ZMDataType::Invalid);
    reversed.getCurrentValue(v);
    EXPECT_EQ(v, 0.0f);
    reversed.stop();
}

TEST_F(ValueAnimation, ASecondStartValueIsAppendedAndNeverReached) {
    ZMDataType target;
    ZMPropertyAnimation a(&target);
    a.setStartValue(0.0);
    a.setEndValue(10.0);
    a.setStartValue(4.0);
    EXPECT_EQ(a.keyValues().GetSize(), 3);
    a.setDuration(100);
    a.start();
    a.setCurrentTime(50);
    EXPECT_DOUBLE_EQ(target.toDouble(), 5.0);
    a.stop();
}

TEST_F(ValueAnimation, DurationRules) {
    ZMDataType target;
    ZMPropertyAnimation a(&target);
    EXPECT_EQ(a.duration(), 250);
    a.setDuration(-5);
    EXPECT_EQ(a.duration(), 250);
    a.setStartValue(2.0);
    a.setEndValue(8.0);
    a.setDuration(0);
    a.start();  // zero length: the end value at once
    EXPECT_DOUBLE_EQ(target.toDouble(), 8.0);
    EXPECT_EQ(a.state(), A::Stopped);
}

TEST_F(ValueAnimation, IntKeysJumpInsteadOfMoving) {
    ZMDataType target;
    ZMPropertyAnimation a(&target);
    a.setStartValue(0);
    a.setEndValue(10);
    a.setDuration(100);
    a.start();
    a.setCurrentTime(60);
    EXPECT_EQ(target.type(), ZMDataType::Int);
    EXPECT_EQ(target.toInt(), 0);  // 10 x 0.6 truncates the factor to 0
    a.setCurrentTime(100);
    EXPECT_EQ(target.toInt(), 10);
}

// Between two floats the value is the arithmetic of the value type to the
// bit: the difference in float, scaled by the float of the progress, added
// in float (no double or fused step in between).
TEST_F(ValueAnimation, FloatValuesFollowTheValueTypesArithmeticExactly) {
    struct Case {
        float from, to;
        int at;  // of 997 ms
    };
    const Case cases[] = {
        {0.0f, 1.0f, 1},         {12.0f, 16.0f, 331},     {-30.0f, 0.0f, 500},   {350.0f, 370.0f, 996},
        {1.0e7f, 1.0e7f + 3.0f, 7}, {-1.0e-3f, 7.5e8f, 613}, {16.0f, 3.25f, 900},  {0.1f, 0.3f, 101},
    };
    for (const Case& c : cases) {
        ZMDataType target;
        ZMPropertyAnimation a(&target);
        a.setStartValue(c.from);
        a.setEndValue(c.to);
        a.setDuration(997);
        a.start();
        a.setCurrentTime(c.at);
        const double progress = static_cast<double>(c.at) / 997.0;
        ZMDataType delta = ZMDataType(c.to) - ZMDataType(c.from);
        delta* progress;
        const ZMDataType want = ZMDataType(c.from) + delta;
        EXPECT_TRUE(target == want) << c.from << " to " << c.to << " at " << c.at << ": " << target.toFloat()
                                    << " against " << want.toFloat();
    }
}

TEST_F(ValueAnimation, BackwardEndsExactlyOnTheStartValue) {
    ZMDataType target;
    ZMPropertyAnimation a(&target);
    a.setStartValue(0.1f);
    a.setEndValue(0.7f);
    a.setDuration(90);
    a.setDirection(A::Backward);
    a.start();
    EXPECT_EQ(target.toFloat(), 0.7f);
    a.setCurrentTime(0);
    EXPECT_EQ(target.toFloat(), 0.1f);
    EXPECT_EQ(a.state(), A::Stopped);
}

TEST_F(ValueAnimation, KeyValueAtAnswersTheIntervalEnds) {
    ZMPropertyAnimation a;
    a.setStartValue(1.0);
    a.setEndValue(3.0);
    EXPECT_TRUE(a.startValue() == ZMDataType(1.0));
    EXPECT_TRUE(a.endValue() == ZMDataType(3.0));
    EXPECT_EQ(a.keyValueAt(0.5).type(), ZMDataType::Invalid);
    a.setKeyValueAt(1.5, 9.0);  // ignored
    a.setKeyValueAt(-0.1, 9.0);
    EXPECT_EQ(a.keyValues().GetSize(), 2);
    ZMVariantAnimation::KeyValues keys;
    keys.Add({0.0, ZMDataType(5.0)});
    a.setKeyValues(keys);
    EXPECT_EQ(a.keyValues().GetSize(), 1);
}

TEST_F(ValueAnimation, TargetObjectAndNameChangeOnlyWhileStopped) {
    int objectA = 0, objectB = 0;
    ZMPropertyAnimation a(&objectA, CVString("level"));
    EXPECT_EQ(a.targetObject(), &objectA);
    EXPECT_TRUE(a.propertyName() == CVString("level"));
    a.setStartValue(0.0f);
    a.setEndValue(1.0f);
    a.start();
    a.setTargetObject(&objectB);
    a.setPropertyName(CVString("rotate"));
    EXPECT_EQ(a.targetObject(), &objectA);
    EXPECT_TRUE(a.propertyName() == CVString("level"));
    a.stop();
    a.setTargetObject(&objectB);
    EXPECT_EQ(a.targetObject(), &objectB);
}

TEST_F(ValueAnimation, MoveAnimationWalksTheSegment) {
    auto* m = new ZMMoveAnimation();
    m->SetStartPoint({0, 0, 0});
    m->SetEndPoint({10, 20, 30});
    _VDPoint3 p = m->GetCurrentPoint(0.5f);
    EXPECT_EQ(p.x, 5.0);
    EXPECT_EQ(p.y, 10.0);
    EXPECT_EQ(p.z, 15.0);
    m->SetStartPoint({-4, 8, 1});
    m->SetEndPoint({4, 0, 1});
    p = m->GetCurrentPoint(0.25f);
    EXPECT_EQ(p.x, -2.0);
    EXPECT_EQ(p.y, 6.0);
    EXPECT_EQ(p.z, 1.0);

    m->setStartValue(0.0f);
    m->setEndValue(1.0f);
    m->setDuration(200);
    m->start(A::KeepWhenStopped, 100);
    float r = -1;
    EXPECT_FALSE(m->GetRatio(r));
    EXPECT_EQ(r, -1.0f);
    CVTestClock::Advance(150);
    EXPECT_TRUE(m->GetRatio(r));
    EXPECT_EQ(r, 0.25f);
    delete m;
}

}  // namespace

}  // namespace anim_valueanimation
