// The animation tree on the test clock: the state machine and stepping of a
// single animation, loops and directions, delayed starts, pausing, the tick
// wrap, and the child list, parallel and sequential groups.
#include <gtest/gtest.h>

#include <climits>

#include "app/map/basemap/animation/ZMParallelAnimationGroup.h"
#include "app/map/basemap/animation/ZMPropertyAnimation.h"
#include "app/map/basemap/animation/ZMPtrList.h"
#include "app/map/basemap/animation/ZMSequentialAnimationGroup.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace anim_animationtree {

using namespace _tavmo_framework;
using _tavmo_vi::CVMem;

namespace {

using A = ZMAbstractAnimation;

// Animation objects alive (they are allocated in ZMAbstractAnimation.cpp).
long LiveAnimations() { return CVMem::LiveBlocksFrom("ZMAbstractAnimation.cpp"); }

ZMPropertyAnimation* Leaf(int durationMs, const char* name = "") {
    auto* a = new ZMPropertyAnimation();
    a->setStartValue(0.0f);
    a->setEndValue(1.0f);
    a->setDuration(durationMs);
    a->SetName(name);
    return a;
}

class AnimationTree : public ::testing::Test {
protected:
    void SetUp() override {
        CVTestClock::Reset();
        CVTestClock::Freeze();
    }
    void TearDown() override { CVTestClock::Reset(); }
    static void Advance(long long ms) { CVTestClock::Advance(ms); }
};

TEST_F(AnimationTree, RunAdvancesByTheTickAndStopsAtTheEnd) {
    ZMPropertyAnimation* a = Leaf(300);
    EXPECT_FALSE(a->run());  // never started
    a->start();
    EXPECT_EQ(a->state(), A::Running);
    Advance(120);
    EXPECT_TRUE(a->run());
    EXPECT_EQ(a->currentTime(), 120);
    Advance(500);
    EXPECT_TRUE(a->run());
    EXPECT_EQ(a->currentTime(), 300);
    EXPECT_EQ(a->state(), A::Stopped);
    EXPECT_FALSE(a->IsRun());
    EXPECT_FALSE(a->run());
    delete a;
}

TEST_F(AnimationTree, DelayedStartTakesNoStepBeforeItIsDue) {
    ZMPropertyAnimation* a = Leaf(300);
    a->start(A::KeepWhenStopped, 500);
    EXPECT_EQ(a->state(), A::Running);
    Advance(499);
    EXPECT_FALSE(a->run());
    EXPECT_EQ(a->currentTime(), 0);
    Advance(21);
    EXPECT_TRUE(a->run());
    EXPECT_EQ(a->currentTime(), 20);
    delete a;
}

TEST_F(AnimationTree, TheTickWrapDoesNotFreezeAnAnimation) {
    const long long now = V_GetTickCountLL();
    const long long toWrap = (1LL << 32) - (now & 0xFFFFFFFFLL);
    Advance(toWrap - 100);
    ASSERT_EQ(V_GetTickCount(), 0xFFFFFFFFu - 99);
    ZMPropertyAnimation* a = Leaf(300);
    a->start();
    Advance(150);
    ASSERT_LT(V_GetTickCount(), 100u);  // wrapped
    EXPECT_TRUE(a->run());
    EXPECT_EQ(a->currentTime(), 150);
    Advance(150);
    EXPECT_TRUE(a->run());
    EXPECT_EQ(a->currentTime(), 300);
    EXPECT_EQ(a->state(), A::Stopped);
    delete a;
}

TEST_F(AnimationTree, PausingFreezesTime) {
    ZMPropertyAnimation* a = Leaf(300);
    a->start();
    Advance(100);
    a->run();
    a->pause();
    EXPECT_EQ(a->state(), A::Paused);
    Advance(400);
    EXPECT_FALSE(a->run());
    Advance(400);
    a->setPaused(false);
    EXPECT_EQ(a->state(), A::Running);
    Advance(50);
    EXPECT_TRUE(a->run());
    EXPECT_EQ(a->currentTime(), 150);
    a->stop();
    a->pause();  // ignored while Stopped
    EXPECT_EQ(a->state(), A::Stopped);
    delete a;
}

TEST_F(AnimationTree, ZeroLengthAnimationStillStepsOnce) {
    ZMPropertyAnimation* a = Leaf(0);
    a->start();
    EXPECT_EQ(a->state(), A::Stopped);  // ended inside start
    float value = -1;
    a->Run(value);
    EXPECT_EQ(value, 1.0f);
    value = -1;
    a->Run(value);
    EXPECT_EQ(value, -1.0f);
    EXPECT_FALSE(a->run());
    delete a;
}

TEST_F(AnimationTree, LoopCountZeroNeverLeavesStopped) {
    ZMPropertyAnimation* a = Leaf(300);
    a->setLoopCount(0);
    a->start();
    EXPECT_EQ(a->state(), A::Stopped);
    Advance(10);
    EXPECT_TRUE(a->run());  // the running flag still allows one step
    EXPECT_EQ(a->currentLoopTime(), 300);
    EXPECT_FALSE(a->run());
    delete a;
}

TEST_F(AnimationTree, SetCurrentTimeSplitsLoopsAndClamps) {
    struct Case {
        int loops;
        A::Direction dir;
        int set;
        int wantTotal, wantLoop, wantLoopTime;
        bool stops;
    };
    const Case cases[] = {
        {1, A::Forward, 450, 300, 0, 300, true},
        {1, A::Forward, -20, 0, 0, 0, false},
        {3, A::Forward, 650, 650, 2, 50, false},
        {3, A::Forward, 900, 900, 2, 300, true},
        {2, A::Backward, 300, 300, 0, 300, false},
        {2, A::Backward, 450, 450, 1, 150, false},
        {2, A::Backward, 0, 0, 0, 0, true},
        {-1, A::Forward, 100000, 100000, 333, 100, false},
    };
    for (const Case& c : cases) {
        ZMPropertyAnimation* a = Leaf(300);
        a->setLoopCount(c.loops);
        a->setDirection(c.dir);
        a->start();
        a->setCurrentTime(c.set);
        EXPECT_EQ(a->currentTime(), c.wantTotal) << c.set;
        EXPECT_EQ(a->currentLoop(), c.wantLoop) << c.set;
        EXPECT_EQ(a->currentLoopTime(), c.wantLoopTime) << c.set;
        EXPECT_EQ(a->state() == A::Stopped, c.stops) << c.set;
        delete a;
    }
}

TEST_F(AnimationTree, TotalDurationOfLoops) {
    ZMPropertyAnimation* a = Leaf(300);
    EXPECT_EQ(a->totalDuration(), 300);
    a->setLoopCount(4);
    EXPECT_EQ(a->totalDuration(), 1200);
    a->setLoopCount(-1);
    EXPECT_EQ(a->totalDuration(), -1);
    a->setLoopCount(INT_MAX);
    EXPECT_EQ(a->totalDuration(), INT_MAX);  // saturates instead of overflowing
    a->setDuration(0);
    EXPECT_EQ(a->totalDuration(), 0);
    delete a;
}

TEST_F(AnimationTree, BackwardRunsFromTheEndToZero) {
    ZMPropertyAnimation* a = Leaf(200);
    a->setDirection(A::Backward);
    a->start();
    EXPECT_EQ(a->currentTime(), 200);
    float v = 0;
    Advance(50);
    a->Run(v);
    EXPECT_EQ(a->currentTime(), 150);
    EXPECT_FLOAT_EQ(v, 0.75f);
    Advance(500);
    a->Run(v);
    EXPECT_EQ(a->currentTime(), 0);
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(a->state(), A::Stopped);
    delete a;
}

TEST_F(AnimationTree, SequentialGroupPlaysChildrenInTurnAndDeletesThemAtTheEnd) {
    const long before = LiveAnimations();
    auto* g = new ZMSequentialAnimationGroup();
    ZMPropertyAnimation* kids[3];
    for (auto*& k : kids) {
        k = Leaf(100);
        ASSERT_TRUE(g->addAnimation(k));
    }
    EXPECT_EQ(g->duration(), 300);
    EXPECT_EQ(g->currentAnimation(), kids[0]);
    g->start();
    Advance(150);
    EXPECT_TRUE(g->run());
    EXPECT_EQ(g->currentAnimation(), kids[1]);
    EXPECT_EQ(kids[1]->currentTime(), 50);
    EXPECT_EQ(kids[1]->state(), A::Running);
    EXPECT_EQ(kids[0]->currentTime(), 100);
    EXPECT_EQ(kids[0]->state(), A::Stopped);
    EXPECT_EQ(kids[2]->state(), A::Stopped);
    EXPECT_EQ(LiveAnimations(), before + 4);

    Advance(150);
    EXPECT_TRUE(g->run());
    EXPECT_EQ(g->state(), A::Stopped);
    EXPECT_EQ(g->currentTime(), 300);
    EXPECT_EQ(g->animationCount(), 0);
    EXPECT_EQ(g->currentAnimation(), nullptr);
    EXPECT_EQ(LiveAnimations(), before + 1);

    // Spent, but reusable: a new child becomes current.
    ZMPropertyAnimation* again = Leaf(40);
    g->addAnimation(again);
    EXPECT_EQ(g->currentAnimation(), again);
    g->start();
    Advance(40);
    g->run();
    EXPECT_EQ(g->state(), A::Stopped);
    delete g;
    EXPECT_EQ(LiveAnimations(), before);
}

TEST_F(AnimationTree, ClearingARunningSequentialGroupForgetsItsCurrentChild) {
    auto* g = new ZMSequentialAnimationGroup();
    g->addAnimation(Leaf(100));
    g->addAnimation(Leaf(100));
    g->start();
    Advance(50);
    g->run();
    g->clear();
    EXPECT_EQ(g->currentAnimation(), nullptr);
    Advance(50);
    g->run();  // steps nothing that was deleted
    EXPECT_EQ(g->state(), A::Stopped);
    delete g;
}

TEST_F(AnimationTree, SequentialGroupBackwardStartsWithTheLastChild) {
    auto* g = new ZMSequentialAnimationGroup();
    ZMPropertyAnimation* first = Leaf(100);
    ZMPropertyAnimation* second = Leaf(100);
    g->addAnimation(first);
    g->addAnimation(second);
    g->setDirection(A::Backward);
    g->start();
    EXPECT_EQ(g->currentTime(), 200);
    EXPECT_EQ(g->currentAnimation(), second);
    Advance(130);
    g->run();
    EXPECT_EQ(g->currentAnimation(), first);
    EXPECT_EQ(first->currentTime(), 70);
    EXPECT_EQ(second->currentTime(), 0);
    delete g;
}

TEST_F(AnimationTree, SequentialGroupPauseHoldsTheCurrentChild) {
    auto* g = new ZMSequentialAnimationGroup();
    ZMPropertyAnimation* a = Leaf(100);
    ZMPropertyAnimation* b = Leaf(100);
    g->addAnimation(a);
    g->addAnimation(b);
    g->start();
    Advance(120);
    g->run();
    g->pause();
    EXPECT_EQ(b->state(), A::Paused);
    Advance(1000);
    EXPECT_FALSE(g->run());
    g->resume();
    EXPECT_EQ(b->state(), A::Running);
    Advance(30);
    g->run();
    EXPECT_EQ(b->currentTime(), 50);
    delete g;
}

TEST_F(AnimationTree, RemovingTheCurrentChildOfASequentialGroupMovesOn) {
    auto* g = new ZMSequentialAnimationGroup();
    ZMPropertyAnimation* a = Leaf(100);
    ZMPropertyAnimation* b = Leaf(100);
    ZMPropertyAnimation* c = Leaf(100);
    g->addAnimation(a);
    g->addAnimation(b);
    g->addAnimation(c);
    g->start();
    Advance(150);
    g->run();
    ASSERT_EQ(g->currentAnimation(), b);
    g->removeAnimation(b);
    EXPECT_EQ(b->group(), nullptr);
    EXPECT_EQ(g->currentAnimation(), c);
    EXPECT_EQ(g->state(), A::Running);
    EXPECT_EQ(g->currentLoopTime(), 100);
    // The group goes on from where it is instead of jumping to its end.
    Advance(40);
    g->run();
    EXPECT_EQ(g->state(), A::Running);
    EXPECT_EQ(c->currentTime(), 40);
    delete b;

    // A child inserted before the current one shifts it up.
    ZMPropertyAnimation* d = Leaf(100);
    g->insertAnimation(0, d);
    EXPECT_EQ(g->currentAnimation(), c);
    EXPECT_EQ(g->indexOfAnimation(c), 2);

    // Removing every child stops the group and rewinds it.
    while (g->animationCount() > 0) delete g->takeAnimation(0);
    EXPECT_EQ(g->state(), A::Stopped);
    EXPECT_EQ(g->currentLoopTime(), 0);
    EXPECT_EQ(g->currentAnimation(), nullptr);
    delete g;
}

TEST_F(AnimationTree, ParallelGroupHoldsFinishedChildrenAtTheirEnd) {
    auto* g = new ZMParallelAnimationGroup();
    ZMPropertyAnimation* shortOne = Leaf(100);
    ZMPropertyAnimation* longOne = Leaf(300);
    g->addAnimation(shortOne);
    g->addAnimation(longOne);
    EXPECT_EQ(g->duration(), 300);
    g->start();
    EXPECT_EQ(shortOne->state(), A::Running);
    EXPECT_EQ(longOne->state(), A::Running);
    Advance(200);
    g->run();
    EXPECT_EQ(shortOne->currentTime(), 100);
    EXPECT_EQ(shortOne->state(), A::Stopped);
    EXPECT_EQ(longOne->currentTime(), 200);
    EXPECT_EQ(longOne->state(), A::Running);
    float v = 0;
    shortOne->getCurrentValue(v);
    EXPECT_EQ(v, 1.0f);
    Advance(100);
    g->run();
    EXPECT_EQ(g->state(), A::Stopped);
    EXPECT_EQ(longOne->state(), A::Stopped);
    EXPECT_EQ(g->animationCount(), 2);  // kept

    // It can be played again.
    g->start();
    EXPECT_EQ(shortOne->state(), A::Running);
    Advance(50);
    g->run();
    EXPECT_EQ(shortOne->currentTime(), 50);
    EXPECT_EQ(longOne->currentTime(), 50);
    delete g;
}

TEST_F(AnimationTree, ParallelGroupLoopsReplayTheChildren) {
    auto* g = new ZMParallelAnimationGroup();
    ZMPropertyAnimation* k = Leaf(100);
    g->addAnimation(k);
    g->setLoopCount(2);
    g->start();
    Advance(150);
    g->run();
    EXPECT_EQ(g->currentLoop(), 1);
    EXPECT_EQ(k->currentTime(), 50);
    EXPECT_EQ(k->state(), A::Running);
    delete g;
}

TEST_F(AnimationTree, ParallelGroupPausesAndStopsItsChildren) {
    auto* g = new ZMParallelAnimationGroup();
    ZMPropertyAnimation* k = Leaf(100);
    g->addAnimation(k);
    g->start();
    g->pause();
    EXPECT_EQ(k->state(), A::Paused);
    g->stop();
    EXPECT_EQ(k->state(), A::Stopped);
    delete g;

    auto* empty = new ZMParallelAnimationGroup();
    EXPECT_EQ(empty->duration(), 0);
    empty->start();
    EXPECT_EQ(empty->state(), A::Stopped);
    delete empty;
}

TEST_F(AnimationTree, NestedGroupsHandTimeDown) {
    auto* root = new ZMParallelAnimationGroup();
    auto* seq = new ZMSequentialAnimationGroup();
    ZMPropertyAnimation* a = Leaf(100, "a");
    ZMPropertyAnimation* b = Leaf(100, "b");
    seq->addAnimation(a);
    seq->addAnimation(b);
    ZMPropertyAnimation* side = Leaf(150, "side");
    root->addAnimation(seq);
    root->addAnimation(side);
    EXPECT_EQ(root->duration(), 200);
    root->start();
    Advance(120);
    root->run();
    EXPECT_EQ(seq->currentAnimation(), b);
    EXPECT_EQ(b->currentTime(), 20);
    EXPECT_EQ(side->currentTime(), 120);
    Advance(80);
    root->run();
    EXPECT_EQ(root->state(), A::Stopped);
    delete root;
}

// A group's length follows every change below it, however deep and
// whichever way it came: a length, a loop count, a child added, taken,
// moved or cleared.
TEST_F(AnimationTree, GroupLengthsFollowChangesBelowThem) {
    auto* root = new ZMParallelAnimationGroup();
    auto* seq = new ZMSequentialAnimationGroup();
    auto* inner = new ZMParallelAnimationGroup();
    ZMPropertyAnimation* a = Leaf(100, "a");
    ZMPropertyAnimation* b = Leaf(50, "b");
    ZMPropertyAnimation* deep = Leaf(30, "deep");
    inner->addAnimation(deep);
    seq->addAnimation(a);
    seq->addAnimation(inner);
    root->addAnimation(seq);
    root->addAnimation(b);
    ASSERT_EQ(root->duration(), 130);
    ASSERT_EQ(seq->duration(), 130);

    struct Step {
        const char* what;
        void (*change)(ZMPropertyAnimation* a, ZMPropertyAnimation* b, ZMPropertyAnimation* deep,
                       ZMSequentialAnimationGroup* seq, ZMParallelAnimationGroup* inner);
        int root, seq, inner;
    };
    const Step steps[] = {
        {"a deep length", [](auto*, auto*, auto* deep, auto*, auto*) { deep->setDuration(70); }, 170, 170, 70},
        {"a side length", [](auto*, auto* b, auto*, auto*, auto*) { b->setDuration(400); }, 400, 170, 70},
        {"a loop count", [](auto* a, auto*, auto*, auto*, auto*) { a->setLoopCount(5); }, 570, 570, 70},
        {"a group's loops", [](auto*, auto*, auto*, auto*, auto* inner) { inner->setLoopCount(2); }, 640, 640, 70},
        {"an endless child", [](auto*, auto*, auto* deep, auto*, auto*) { deep->setLoopCount(-1); }, -1, -1, -1},
        {"finite again", [](auto*, auto*, auto* deep, auto*, auto*) { deep->setLoopCount(1); }, 640, 640, 70},
        {"a child taken", [](auto*, auto*, auto* deep, auto*, auto* inner) { inner->removeAnimation(deep); }, 500, 500, 0},
        {"moved back", [](auto*, auto*, auto* deep, auto*, auto* inner) { inner->addAnimation(deep); }, 640, 640, 70},
        {"moved up", [](auto*, auto*, auto* deep, auto* seq, auto*) { seq->insertAnimation(0, deep); }, 570, 570, 0},
        {"cleared", [](auto*, auto*, auto*, auto* seq, auto*) { seq->clearAnimations(); }, 400, 0, -2},
    };
    for (const Step& s : steps) {
        s.change(a, b, deep, seq, inner);
        EXPECT_EQ(root->duration(), s.root) << s.what;
        EXPECT_EQ(seq->duration(), s.seq) << s.what;
        if (s.inner != -2) {
            EXPECT_EQ(inner->duration(), s.inner) << s.what;
        }
    }
    delete root;
}

// Stepping forward through many children, then going back in time or
// changing an earlier child's length, still finds the child of the time.
TEST_F(AnimationTree, SequentialGroupFindsTheChildAfterJumpsAndLengthChanges) {
    auto* g = new ZMSequentialAnimationGroup();
    ZMPropertyAnimation* kids[5];
    for (auto*& k : kids) {
        k = Leaf(100);
        g->addAnimation(k);
    }
    g->start();
    Advance(350);
    g->run();
    ASSERT_EQ(g->currentAnimation(), kids[3]);
    EXPECT_EQ(kids[3]->currentTime(), 50);

    g->setCurrentTime(120);  // back, still going forward
    EXPECT_EQ(g->currentAnimation(), kids[1]);
    EXPECT_EQ(kids[1]->currentTime(), 20);

    g->setCurrentTime(360);
    EXPECT_EQ(g->currentAnimation(), kids[3]);
    kids[0]->setDuration(250);  // kids[3] now starts at 450
    g->setCurrentTime(370);
    EXPECT_EQ(g->currentAnimation(), kids[2]);
    EXPECT_EQ(kids[2]->currentTime(), 20);

    g->setCurrentTime(460);
    EXPECT_EQ(g->currentAnimation(), kids[3]);
    EXPECT_EQ(kids[3]->currentTime(), 10);
    delete g;
}

TEST_F(AnimationTree, GroupChildListOperations) {
    const long before = LiveAnimations();
    auto* g = new ZMParallelAnimationGroup();
    auto* inner = new ZMParallelAnimationGroup();
    ZMPropertyAnimation* deep = Leaf(10, "x");
    inner->addAnimation(deep);
    ZMPropertyAnimation* x1 = Leaf(10, "x");
    ZMPropertyAnimation* x2 = Leaf(10, "x");
    g->addAnimation(inner);
    g->addAnimation(x1);
    g->addAnimation(x2);
    EXPECT_EQ(g->getAnimationByName("x"), x1);  // direct children, first in order
    EXPECT_EQ(g->getAnimationByName("y"), nullptr);
    EXPECT_EQ(x1->group(), g);
    EXPECT_EQ(x1->parent(), g);

    // Bad requests change nothing.
    ZMPropertyAnimation* stray = Leaf(5);
    EXPECT_FALSE(g->insertAnimation(-1, stray));
    EXPECT_EQ(stray->group(), nullptr);
    EXPECT_EQ(g->animationCount(), 3);
    EXPECT_FALSE(g->insertAnimation(4, x1));
    EXPECT_FALSE(g->addAnimation(nullptr));
    EXPECT_FALSE(g->addAnimation(g));
    EXPECT_FALSE(inner->addAnimation(g));  // would make a cycle
    EXPECT_EQ(g->takeAnimation(3), nullptr);
    EXPECT_EQ(g->animationAt(-1), nullptr);
    g->removeAnimation(deep);  // not a direct child
    EXPECT_EQ(inner->animationCount(), 1);

    // Moving a child between groups.
    g->insertAnimation(0, deep);
    EXPECT_EQ(inner->animationCount(), 0);
    EXPECT_EQ(deep->group(), g);
    EXPECT_EQ(g->indexOfAnimation(deep), 0);

    g->clearAnimations();
    EXPECT_EQ(g->animationCount(), 0);
    EXPECT_EQ(LiveAnimations(), before + 2);  // the group and the refused stray
    delete g;
    delete stray;
    EXPECT_EQ(LiveAnimations(), before);
}

TEST(PtrList, ClearFreesOnlyLargeBlocks) {
    ZMPtrList small, large;
    int token = 0;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(small.append(&token));
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(large.append(&token));
    EXPECT_GE(large.capacity(), 600);
    const int smallCapacity = small.capacity();
    small.clear();
    large.clear();
    EXPECT_EQ(small.size(), 0);
    EXPECT_EQ(small.capacity(), smallCapacity);
    EXPECT_EQ(large.capacity(), 0);
}

TEST(PtrList, KeepsInsertionOrder) {
    ZMPtrList l;
    int v[4];
    l.append(&v[1]);
    l.insert(0, &v[0]);
    l.append(&v[3]);
    l.insert(2, &v[2]);
    ASSERT_EQ(l.size(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(l.at(i), &v[i]);
    l.removeAt(1);
    EXPECT_EQ(l.at(1), &v[2]);
    EXPECT_EQ(l.indexOf(&v[1]), -1);
    l.removeAt(7);  // ignored
    EXPECT_EQ(l.size(), 3);
}

TEST(PtrList, NoMemoryLeavesTheListUnchanged) {
    ZMPtrList l;
    int v = 0;
    CVMem::SetFailAfter(1);
    EXPECT_FALSE(l.append(&v));
    CVMem::SetFailAfter(0);
    EXPECT_EQ(l.size(), 0);
    EXPECT_TRUE(l.append(&v));
}

}  // namespace

}  // namespace anim_animationtree
