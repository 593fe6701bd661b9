// The fused step of plain float leaves against the general step: two copies
// of one tree, one with the fused path turned off, played on the test clock
// side by side; every status field written, every node's time, state and
// value must agree bit for bit after every step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "animation_test_map.h"
#include "app/map/basemap/animation/ZMAnimation.h"
#include "app/map/basemap/animation/ZMAnimationFactory.h"
#include "app/map/basemap/animation/ZMParallelAnimationGroup.h"
#include "app/map/basemap/animation/ZMPropertyAnimation.h"
#include "app/map/basemap/animation/ZMSequentialAnimationGroup.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VTime.h"

namespace anim_steppaths {

using namespace _tavmo_framework;
using _tavmo_vi::CVTestClock;
using A = ZMAbstractAnimation;
using F = ZMAnimationFactory;

namespace {

// A ZMAnimation playing a tree handed to it.
class TreeAnimation : public ZMAnimation {
public:
    void Adopt(ZMAbstractAnimation* tree) {
        Release();
        m_pAnimation = tree;
    }
    ZMAbstractAnimation* Tree() const { return m_pAnimation; }
};

uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

ZMEasingCurve Curve(ZMEasingCurve::Type t) { return ZMEasingCurve(t); }

ZMEasingCurve Custom() {
    ZMEasingCurve c;
    c.setCustomType(&AccelerationDecelerationEase);
    return c;
}

ZMPropertyAnimation* Rotate(float a, float b, int ms, const ZMEasingCurve& c) {
    return F::BuildRotateAnimation(a, b, static_cast<unsigned>(ms), c);
}
ZMPropertyAnimation* Level(float a, float b, int ms, const ZMEasingCurve& c) {
    return F::BuildLevelAnimation(a, b, static_cast<unsigned>(ms), c);
}
ZMPropertyAnimation* Tilt(float a, float b, int ms, const ZMEasingCurve& c) {
    return F::BuildOverLookingAnimation(a, b, static_cast<unsigned>(ms), c);
}
ZMMoveAnimation* Centre(double x, int ms, const ZMEasingCurve& c) {
    return F::BuildCenterAnimation(_VDPoint3{0, 0, 0}, _VDPoint3{x, x / 3, 0}, static_cast<unsigned>(ms), c);
}
ZMMoveAnimation* Offset(float x, int ms, const ZMEasingCurve& c) {
    return F::BuildOffsetAnimation(_VPointF2{0, 0}, _VPointF2{x, -x}, static_cast<unsigned>(ms), c);
}

template <class G>
G* Group(std::initializer_list<ZMAbstractAnimation*> children) {
    auto* g = new G();
    for (ZMAbstractAnimation* c : children) EXPECT_TRUE(g->addAnimation(c));
    return g;
}
ZMParallelAnimationGroup* Par(std::initializer_list<ZMAbstractAnimation*> c) {
    return Group<ZMParallelAnimationGroup>(c);
}
ZMSequentialAnimationGroup* Seq(std::initializer_list<ZMAbstractAnimation*> c) {
    return Group<ZMSequentialAnimationGroup>(c);
}

template <class T>
T* Loops(T* a, int n) {
    a->setLoopCount(n);
    return a;
}
template <class T>
T* Reverse(T* a) {
    a->setDirection(A::Backward);
    return a;
}

CMapStatus Status(double x, float level, float rot, float tilt) {
    CMapStatus s;
    s.centerX = x;
    s.centerY = x / 2;
    s.level = level;
    s.rotation = rot;
    s.overlooking = tilt;
    s.screenRect = CVRect(0, 0, 256, 256);
    return s;
}

CVBundle PathBundle() {
    CVArray<double> a;
    for (int i = 1; i <= 6; ++i) {
        a.Add(100.0 * i);
        a.Add(37.0 * (i % 3));
        a.Add(0.0);
    }
    CVBundle pos, trans, top;
    pos.SetInt(CVString("shapecount"), 6);
    pos.SetDoubleArray(CVString("shapepoints"), a);
    trans.SetBundle(CVString("pos"), pos);
    top.SetBundle(CVString("transPosBundle"), trans);
    return top;
}

struct Case {
    const char* name;
    std::function<ZMAbstractAnimation*(AnimationTestMap&)> make;
    bool pauses = false;  // paused for a while in the middle
};

std::vector<Case> Cases() {
    using E = ZMEasingCurve;
    return {
        {"leaves of many easings and lengths",
         [](AnimationTestMap&) {
             return Par({Centre(5e4, 1000, Curve(E::InOutQuad)), Level(12, 16, 700, Curve(E::OutQuad)),
                         Rotate(0, 90, 400, Custom()), Tilt(0, -30, 1000, Curve(E::Linear)),
                         Offset(10, 950, Curve(E::OutBounce)), Rotate(5, 7, 333, Curve(E::InOutSine))});
         }},
        {"overshooting curves",
         [](AnimationTestMap&) {
             return Par({Rotate(0, 90, 600, Curve(E::OutBack)), Level(4, 8, 600, Curve(E::OutElastic)),
                         Tilt(0, -40, 600, Curve(E::InOutBack))});
         }},
        {"a looping root",
         [](AnimationTestMap&) {
             return Loops(Par({Rotate(0, 90, 300, Curve(E::InQuad)), Level(3, 9, 200, Curve(E::OutCubic))}), 3);
         }},
        {"an endless root", [](AnimationTestMap&) { return Loops(Par({Rotate(0, 90, 250, Curve(E::InCubic))}), -1); }},
        {"looping and reversed leaves",
         [](AnimationTestMap&) {
             return Par({Loops(Rotate(0, 90, 200, Curve(E::InQuart)), 3), Reverse(Level(5, 9, 500, Curve(E::OutQuart))),
                         Loops(Tilt(0, -20, 150, Curve(E::Linear)), -1), Centre(300, 600, Curve(E::InOutQuad))});
         }},
        {"a reversed root",
         [](AnimationTestMap&) {
             return Reverse(Par({Rotate(0, 90, 500, Curve(E::InOutQuad)), Level(4, 15, 300, Curve(E::OutQuad))}));
         }},
        {"a reversed looping root",
         [](AnimationTestMap&) { return Reverse(Loops(Par({Rotate(0, 90, 200, Custom())}), 2)); }},
        {"three keys and a level below 3",
         [](AnimationTestMap&) {
             ZMPropertyAnimation* r = Rotate(0, 90, 600, Curve(E::Linear));
             r->setKeyValueAt(0.3, ZMDataType(200.0f));
             return Par({r, Level(1, 5, 600, Curve(E::InOutQuad))});
         }},
        {"int keys and a zero length",
         [](AnimationTestMap&) {
             ZMPropertyAnimation* r = Rotate(0, 90, 400, Curve(E::Linear));
             r->setStartValue(ZMDataType(1));
             r->setEndValue(ZMDataType(80));
             return Par({r, Tilt(0, -10, 0, Curve(E::Linear)), Level(6, 7, 300, Curve(E::Linear))});
         }},
        {"a leaf without values beside a sequence",
         [](AnimationTestMap&) {
             auto* bare = new ZMPropertyAnimation();
             bare->setDuration(700);
             return Par({Seq({Centre(100, 200, Curve(E::Linear)), Centre(300, 0, Curve(E::Linear)),
                              Centre(700, 300, Curve(E::Linear))}),
                         bare, Level(12, 13, 650, Curve(E::Linear))});
         }},
        {"sequences of leaves and groups",
         [](AnimationTestMap&) {
             return Par({Seq({Rotate(0, 90, 200, Curve(E::InQuad)), Rotate(90, 0, 300, Custom()),
                              Par({Level(4, 9, 250, Curve(E::OutQuad)), Tilt(0, -5, 100, Curve(E::Linear))})}),
                         Centre(1000, 900, Curve(E::InOutCubic))});
         }},
        {"a sequence as root",
         [](AnimationTestMap&) {
             return Seq({Centre(1000, 300, Curve(E::Linear)), Loops(Centre(2000, 200, Curve(E::OutQuad)), 2),
                         Rotate(0, 45, 100, Curve(E::InOutQuad))});
         }},
        {"paused midway",
         [](AnimationTestMap&) {
             return Par({Rotate(0, 90, 800, Curve(E::InOutQuad)), Level(12, 16, 800, Curve(E::OutQuad))});
         },
         true},
        {"the base-map tree",
         [](AnimationTestMap& map) {
             CMapStatus a = Status(0, 12, 0, 0), b = Status(5e4, 16, 90, -30);
             b.xOffset = 10;
             return F::BuildBaseMapAnimation(a, b, 1000, &map);
         }},
        {"the base-map tree in mode 2",
         [](AnimationTestMap& map) {
             map.mode = 2;
             CMapStatus a = Status(0, 12, 0, 0), b = Status(5e4, 16, 90, -30);
             b.screenOffsetX = 30;
             return F::BuildBaseMapAnimation(a, b, 1000, &map);
         }},
        {"a navigation path",
         [](AnimationTestMap& map) {
             CMapStatus a = Status(0, 12, 0, 0), b = Status(2e4, 16, 90, -30);
             CVBundle path = PathBundle();
             return F::BuildAnimationByType(a, b, 0x1111, 1000, path, &map);
         }},
    };
}

class StepPaths : public ::testing::Test {
protected:
    void SetUp() override {
        CVTestClock::Reset();
        CVTestClock::Freeze();
        for (AnimationTestMap* m : {&mapA, &mapB}) {
            m->camera = std::make_shared<_tavmo_vi::RenderCamera>(_tavmo_vi::eProjectionOpenGL);
            m->camera->setCameraViewSize(256, 256);
            m->camera->setCameraParams(_VPointF2{0, 0}, 0.0f, 0.0f, 1.0f, false);
        }
    }
    void TearDown() override { CVTestClock::Reset(); }

    AnimationTestMap mapA, mapB;
};

// Both nodes (and all below) in the same time, state and value.
void ExpectSameNodes(ZMAbstractAnimation* a, ZMAbstractAnimation* b, const std::string& where) {
    ASSERT_EQ(a == nullptr, b == nullptr) << where;
    if (!a) return;
    EXPECT_EQ(a->state(), b->state()) << where;
    EXPECT_EQ(a->currentTime(), b->currentTime()) << where;
    EXPECT_EQ(a->currentLoop(), b->currentLoop()) << where;
    EXPECT_EQ(a->currentLoopTime(), b->currentLoopTime()) << where;
    if (ZMAnimationGroup* ga = a->asGroup()) {
        ZMAnimationGroup* gb = b->asGroup();
        ASSERT_NE(gb, nullptr) << where;
        ASSERT_EQ(ga->animationCount(), gb->animationCount()) << where;
        for (int i = 0; i < ga->animationCount(); ++i)
            ExpectSameNodes(ga->animationAt(i), gb->animationAt(i), where + "/" + std::to_string(i));
        return;
    }
    const ZMDataType va = static_cast<ZMVariantAnimation*>(a)->currentValue();
    const ZMDataType vb = static_cast<ZMVariantAnimation*>(b)->currentValue();
    EXPECT_EQ(va.type(), vb.type()) << where;
    EXPECT_EQ(Bits(va.toFloat()), Bits(vb.toFloat())) << where;
    EXPECT_EQ(va.toInt(), vb.toInt()) << where;
}

void ExpectSameStatus(const CMapStatus& a, const CMapStatus& b, const std::string& where) {
    EXPECT_EQ(Bits(a.centerX), Bits(b.centerX)) << where;
    EXPECT_EQ(Bits(a.centerY), Bits(b.centerY)) << where;
    EXPECT_EQ(Bits(a.centerZ), Bits(b.centerZ)) << where;
    EXPECT_EQ(Bits(a.level), Bits(b.level)) << where;
    EXPECT_EQ(Bits(a.rotation), Bits(b.rotation)) << where;
    EXPECT_EQ(Bits(a.overlooking), Bits(b.overlooking)) << where;
    EXPECT_EQ(Bits(a.xOffset), Bits(b.xOffset)) << where;
    EXPECT_EQ(Bits(a.yOffset), Bits(b.yOffset)) << where;
    EXPECT_EQ(Bits(a.screenOffsetX), Bits(b.screenOffsetX)) << where;
    EXPECT_EQ(Bits(a.screenOffsetY), Bits(b.screenOffsetY)) << where;
}

TEST_F(StepPaths, FusedAndGeneralStepsWriteTheSameBits) {
    // Uneven frame gaps, a long one, and a few repeated times.
    const int gaps[] = {0, 1, 16, 7, 0, 33, 16, 3, 50, 16, 120, 16, 9, 16, 250, 17};
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        CVTestClock::Reset();
        CVTestClock::Freeze();
        mapA.mode = mapB.mode = 1;
        TreeAnimation fused, general;
        fused.Adopt(c.make(mapA));
        general.Adopt(c.make(mapB));
        ASSERT_NE(fused.Tree(), nullptr);
        ASSERT_NE(general.Tree(), nullptr);
        general.Tree()->setFusedStep(false);
        fused.Start();
        general.Start();
        CMapStatus outA = Status(-1, 2, 3, 4), outB = outA;
        long long t = 0;
        for (int step = 0; step < 120; ++step) {
            const int gap = gaps[step % (sizeof gaps / sizeof gaps[0])];
            CVTestClock::Advance(gap);
            t += gap;
            if (c.pauses && step == 20) {
                fused.Tree()->pause();
                general.Tree()->pause();
            }
            if (c.pauses && step == 26) {
                fused.Tree()->resume();
                general.Tree()->resume();
            }
            fused.Run(outA);
            general.Run(outB);
            const std::string where = std::string(c.name) + " at " + std::to_string(t) + " ms";
            ExpectSameStatus(outA, outB, where);
            ExpectSameNodes(fused.Tree(), general.Tree(), where);
            if (HasFailure()) return;
        }
    }
}

TEST_F(StepPaths, TargetValuesAgree) {
    ZMDataType targetA, targetB;
    auto make = [](ZMDataType* target) {
        auto* a = new ZMPropertyAnimation(target);
        a->setStartValue(ZMDataType(2.0f));
        a->setEndValue(ZMDataType(-7.5f));
        a->setDuration(400);
        a->setEasingCurve(ZMEasingCurve(ZMEasingCurve::InOutCirc));
        return Par({a});
    };
    std::unique_ptr<ZMParallelAnimationGroup> fused(make(&targetA)), general(make(&targetB));
    general->setFusedStep(false);
    fused->start();
    general->start();
    for (int t = 0; t < 30; ++t) {
        CVTestClock::Advance(t % 3 == 0 ? 1 : 17);
        fused->run();
        general->run();
        EXPECT_EQ(targetA.type(), targetB.type());
        ASSERT_EQ(Bits(targetA.toFloat()), Bits(targetB.toFloat())) << t;
    }
}

TEST_F(StepPaths, ThePlainLeavesOfTheBaseMapTreeStepFused) {
    CMapStatus a = Status(0, 12, 0, 0), b = Status(5e4, 16, 90, -30);
    b.xOffset = 10;
    TreeAnimation anim;
    anim.Adopt(F::BuildBaseMapAnimation(a, b, 1000, &mapA));
    ZMParallelAnimationGroup* root = anim.Tree()->asParallel();
    ASSERT_NE(root, nullptr);
    anim.Start();
    CMapStatus out = a;
    CVTestClock::Advance(300);
    anim.Run(out);
    EXPECT_TRUE(root->sinkTookAll());
    // Turned off, the same step goes the general way.
    root->setFusedStep(false);
    CVTestClock::Advance(16);
    anim.Run(out);
    EXPECT_FALSE(root->sinkTookAll());
    // A leaf of a subclass is no plain leaf.
    struct Derived : ZMPropertyAnimation {};
    Derived d;
    EXPECT_FALSE(d.isPlainLeaf());
    ZMPropertyAnimation p;
    EXPECT_TRUE(p.isPlainLeaf());
    p.setFusedStep(false);
    EXPECT_FALSE(p.isPlainLeaf());
}

}  // namespace
}  // namespace anim_steppaths
