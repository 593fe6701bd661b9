// The standalone animation framework on the test clock: the manager's ids and
// steps, single, sequential and parallel progress, the shared easing
// interpolators and their references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "app/map/basemap/animation/AnimationFramework.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace anim_animationframework {

using namespace animationframework;

namespace {

class Framework : public ::testing::Test {
protected:
    void SetUp() override {
        CVTestClock::Reset();
        CVTestClock::Freeze();
        blocks = CVMem::LiveBlocks();
    }
    void TearDown() override {
        while (AnimationMgr::m_pAnimationMgrInstance) AnimationMgr::m_pAnimationMgrInstance->Release();
        // Made for a config that made no animation.
        if (EaseInQuadInterpolator::m_pInterpolatorInstance) EaseInQuadInterpolator::m_pInterpolatorInstance->Release();
        CVTestClock::Reset();
        EXPECT_EQ(CVMem::LiveBlocks(), blocks) << "every animation and interpolator freed";
    }

    static AnimationConfig Config(int type, std::initializer_list<AnimationConfigItem> items) {
        AnimationConfig c;
        c.type = type;
        for (const AnimationConfigItem& i : items) c.items.Add(i);
        return c;
    }
    static AnimationConfigItem Item(int delay, int duration) {
        AnimationConfigItem i;
        i.interpolator = EaseInQuadInterpolator::GetInstance();
        i.delay = delay;
        i.duration = duration;
        return i;
    }

    long blocks = 0;
};

TEST_F(Framework, ManagerRegistersTheThreeTypesOnly) {
    AnimationMgr* mgr = AnimationMgr::GetInstance();
    EXPECT_EQ(mgr, AnimationMgr::GetInstance());
    long long id = 0;
    AnimationConfig bad = Config(3, {Item(0, 100)});
    EXPECT_EQ(mgr->AddAnimation(id, bad), 0);
    EXPECT_EQ(mgr->GetAnimationCount(), 0);
    EXPECT_EQ(mgr->RunAllAnimations(), 0) << "nothing registered";

    for (int type : {0, 1, 2}) {
        AnimationConfig c = Config(type, {Item(0, 100)});
        ASSERT_EQ(mgr->AddAnimation(id, c), 1);
        Animation* a = mgr->GetAnimation(id);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(id, static_cast<long long>(reinterpret_cast<uintptr_t>(a)));
        EXPECT_EQ(a->GetAnimationType(), type);
        EXPECT_EQ(mgr->RunNextStep(id), 0) << "not running yet";
    }
    EXPECT_EQ(mgr->GetAnimationCount(), 3);
    EXPECT_EQ(mgr->GetAnimation(12345), nullptr);
    EXPECT_EQ(mgr->RunAllAnimations(), 1) << "none running";
    mgr->Release();  // no reference held: the manager goes
    EXPECT_EQ(AnimationMgr::m_pAnimationMgrInstance, nullptr);
    EXPECT_EQ(AnimationMgr::GetInstance()->GetAnimationCount(), 0) << "a new manager";
}

TEST_F(Framework, SingleAnimationReachesOneAndStops) {
    AnimationMgr* mgr = AnimationMgr::GetInstance();
    long long id = 0;
    AnimationConfig c = Config(0, {Item(0, 100)});
    ASSERT_EQ(mgr->AddAnimation(id, c), 1);
    mgr->SetAnimationStatus(id, ANIMATION_STATUS_RUNNING);
    Animation* a = mgr->GetAnimation(id);
    EXPECT_TRUE(a->IsRunning());
    EXPECT_EQ(mgr->RunNextStep(id), 1);
    EXPECT_FLOAT_EQ(a->GetProgress(), 0.0f);
    CVTestClock::Advance(40);
    EXPECT_EQ(mgr->RunAllAnimations(), 1);
    EXPECT_FLOAT_EQ(a->GetProgress(), 0.4f);
    std::vector<long long> ids = {id};
    EXPECT_EQ(mgr->RunNextStep(ids), 1);
    ids.push_back(42);
    EXPECT_EQ(mgr->RunNextStep(ids), 0) << "an unknown id answers 0";
    CVTestClock::Advance(500);
    EXPECT_EQ(mgr->RunNextStep(id), 1);
    EXPECT_FLOAT_EQ(a->GetProgress(), 1.0f);
    EXPECT_EQ(mgr->RunNextStep(id), 0) << "done once it reached 1.0";
    EXPECT_EQ(mgr->RunAllAnimations(), 0);
}

TEST_F(Framework, SequentialMovesToTheSecondEntryAndEnds) {
    AnimationMgr* mgr = AnimationMgr::GetInstance();
    long long id = 0;
    AnimationConfig c = Config(1, {Item(0, 100), Item(100, 100)});
    ASSERT_EQ(mgr->AddAnimation(id, c), 1);
    auto* a = static_cast<SequentialAnimation*>(mgr->GetAnimation(id));
    EXPECT_EQ(a->GetDuration(), 200u);
    mgr->SetAnimationStatus(id, ANIMATION_STATUS_RUNNING);
    EXPECT_EQ(mgr->RunNextStep(id), 1);
    EXPECT_EQ(a->GetCurrentIndex(), 0);
    CVTestClock::Advance(150);
    EXPECT_EQ(mgr->RunNextStep(id), 1);
    EXPECT_EQ(a->GetCurrentIndex(), 1) << "in the second entry at 150 ms";
    EXPECT_FLOAT_EQ(a->GetSteps()[0].progress, 1.0f);
    EXPECT_FLOAT_EQ(a->GetCurrentStep().progress, 0.5f);
    EXPECT_TRUE(a->IsRunning());
    CVTestClock::Advance(50);
    EXPECT_EQ(mgr->RunNextStep(id), 1);
    EXPECT_FLOAT_EQ(a->GetCurrentStep().progress, 1.0f);
    EXPECT_FALSE(a->IsRunning()) << "done at 200 ms";
    EXPECT_EQ(mgr->RunNextStep(id), 0);

    a->ReverseAnimation();
    EXPECT_EQ(a->GetCurrentIndex(), -1);
    EXPECT_EQ(a->GetSteps()[0].delay, 100) << "order reversed";
    EXPECT_FLOAT_EQ(a->GetSteps()[0].progress, 0.0f);
    EXPECT_TRUE(a->IsRunning());
}

TEST_F(Framework, ParallelEntryReadsZeroUntilItsDelay) {
    AnimationMgr* mgr = AnimationMgr::GetInstance();
    long long id = 0;
    AnimationConfig c = Config(2, {Item(0, 100), Item(50, 100)});
    ASSERT_EQ(mgr->AddAnimation(id, c), 1);
    auto* a = static_cast<ParallelAnimation*>(mgr->GetAnimation(id));
    EXPECT_EQ(a->GetDuration(), 150u);
    mgr->SetAnimationStatus(id, ANIMATION_STATUS_RUNNING);
    EXPECT_EQ(mgr->RunNextStep(id), 1);
    CVTestClock::Advance(20);
    EXPECT_EQ(mgr->RunNextStep(id), 1);
    EXPECT_FLOAT_EQ(a->GetSteps()[0].progress, 0.2f);
    EXPECT_FLOAT_EQ(a->GetSteps()[1].progress, 0.0f) << "delayed 50 ms";
    EXPECT_EQ(a->GetUpdatedSteps().GetSize(), 2) << "only this call's entries";
    CVTestClock::Advance(100);  // 120 ms
    EXPECT_EQ(mgr->RunNextStep(id), 1);
    EXPECT_FLOAT_EQ(a->GetSteps()[0].progress, 1.0f);
    EXPECT_FLOAT_EQ(a->GetSteps()[1].progress, 0.7f);
    CVTestClock::Advance(30);  // 150 ms
    EXPECT_EQ(mgr->RunNextStep(id), 1);
    EXPECT_EQ(a->GetUpdatedSteps().GetSize(), 1);
    EXPECT_FALSE(a->IsRunning());
    EXPECT_EQ(mgr->RunNextStep(id), 0);
}

TEST_F(Framework, SharedInterpolatorLivesWhileAnimationsHoldIt) {
    EaseOutCubicInterpolator* shared = EaseOutCubicInterpolator::GetInstance();
    EXPECT_EQ(shared, EaseOutCubicInterpolator::GetInstance());
    EXPECT_EQ(shared->GetRefCount(), 0);
    AnimationMgr* mgr = AnimationMgr::GetInstance();
    AnimationConfigItem item;
    item.interpolator = shared;
    item.duration = 100;
    AnimationConfig c = Config(0, {item});
    long long first = 0, second = 0;
    ASSERT_EQ(mgr->AddAnimation(first, c), 1);
    ASSERT_EQ(mgr->AddAnimation(second, c), 1);
    EXPECT_EQ(shared->GetRefCount(), 2);
    // A clone is the same animation with one more reference.
    Animation* a = mgr->GetAnimation(first);
    EXPECT_EQ(a->CloneAnimation(), a);
    a->ReleaseAnimation();
    EXPECT_EQ(shared->GetRefCount(), 2);

    mgr->Release();  // releases both animations, one after the other
    EXPECT_EQ(EaseOutCubicInterpolator::m_pInterpolatorInstance, nullptr) << "the last reference deleted it";
    EaseOutCubicInterpolator* again = EaseOutCubicInterpolator::GetInstance();
    ASSERT_NE(again, nullptr);
    again->Release();  // none held: deleted at once
    EXPECT_EQ(EaseOutCubicInterpolator::m_pInterpolatorInstance, nullptr);
}

TEST(FrameworkEasing, FormulasOverStartTenChangeTen) {
    EasingInterpolatorConfig c;
    c.duration = 100;
    c.startValue = 10;
    c.endValue = 20;
    c.change = 10;
    struct Case {
        const char* what;
        EasingInterpolator* interpolator;
        double t;
        double want;
    };
    const Case cases[] = {
        {"in quad", EaseInQuadInterpolator::GetInstance(), 50, 12.5},
        {"out quad", EaseOutQuadInterpolator::GetInstance(), 50, 17.5},
        {"in-out quad", EaseInOutQuadInterpolator::GetInstance(), 25, 11.25},
        {"in-out quad second half", EaseInOutQuadInterpolator::GetInstance(), 75, 18.75},
        {"in cubic", EaseInCubicInterpolator::GetInstance(), 50, 11.25},
        {"out cubic", EaseOutCubicInterpolator::GetInstance(), 50, 18.75},
        {"in-out cubic", EaseInOutCubicInterpolator::GetInstance(), 75, 19.375},
        {"in quart", EaseInQuartInterpolator::GetInstance(), 50, 10.625},
        {"out quart", EaseOutQuartInterpolator::GetInstance(), 50, 19.375},
        {"in-out quart", EaseInOutQuartInterpolator::GetInstance(), 25, 10.3125},
        {"in quint", EaseInQuintInterpolator::GetInstance(), 50, 10.3125},
        {"out quint", EaseOutQuintInterpolator::GetInstance(), 50, 19.6875},
        {"in-out quint", EaseInOutQuintInterpolator::GetInstance(), 100, 20},
        {"in back at the end", EaseInBackInterpolator::GetInstance(), 100, 20},
        {"in back dips first", EaseInBackInterpolator::GetInstance(), 20, 10 + 10 * 0.04 * (2.70158 * 0.2 - 1.70158)},
        {"out back at the end", EaseOutBackInterpolator::GetInstance(), 100, 20},
        {"in-out back half way", EaseInOutBackInterpolator::GetInstance(), 50, 15},
    };
    std::set<EasingInterpolator*> made;
    for (const Case& k : cases) {
        EXPECT_NEAR(k.interpolator->GetValue(c, k.t), k.want, 1e-9) << k.what;
        made.insert(k.interpolator);
    }
    for (EasingInterpolator* i : made) i->Release();
    // d = 301: h is 150 whole ms, so t = 150 is the second half's start.
    c.duration = 301;
    EasingInterpolator* inOut = EaseInOutQuadInterpolator::GetInstance();
    EXPECT_EQ(inOut->GetInterpolatorType(), 3);
    EXPECT_DOUBLE_EQ(inOut->GetValue(c, 150), 15.0);
    InterpolatorConfig plain;
    EXPECT_EQ(static_cast<Interpolator*>(inOut)->GetValue(plain, 150), 0.0);
    inOut->Release();
}

}  // namespace

}  // namespace anim_animationframework
