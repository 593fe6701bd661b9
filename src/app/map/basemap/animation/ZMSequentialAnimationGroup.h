// Threads: one thread at a time per object.
//
// A group that runs its children one after another; its duration is the sum
// of the children's totals (-1 when one is endless). Only the current child
// is running. A sequential group is spent once it stops: stopping deletes all
// its children (the next insertion makes the new first child current).
#pragma once

#include "app/map/basemap/animation/ZMAbstractAnimation.h"

namespace _tavmo_framework {

class ZMSequentialAnimationGroupPrivate;

class ZMSequentialAnimationGroup : public ZMAnimationGroup {
public:
    explicit ZMSequentialAnimationGroup(ZMAbstractAnimation* parent = nullptr);
    ~ZMSequentialAnimationGroup() override;

    int duration() const override;
    ZMSequentialAnimationGroup* asSequential() override { return this; }
    // The playing child, or null.
    ZMAbstractAnimation* currentAnimation() const;

    // The current child of undetermined length has ended: its time is recorded
    // as its length and the next child (previous when Backward) takes over; the
    // group stops after its last child.
    void onUncontrolledAnimationFinished();

protected:
    void updateCurrentTime(int currentTime) override;
    void updateState(State newState, State oldState) override;
    void updateDirection(Direction direction) override;

private:
    friend class ZMSequentialAnimationGroupPrivate;
    ZMSequentialAnimationGroupPrivate* d() const;
};

}  // namespace _tavmo_framework
