// Threads: one thread at a time per object.
//
// A group that runs all its children at the same time. Its duration is the
// longest child's total (-1 when one child is endless). Children are started
// with KeepWhenStopped as the group's time reaches them and stopped with the
// group; the group keeps them after stopping and can be started again.
#pragma once

#include "app/map/basemap/animation/ZMAbstractAnimation.h"

namespace _tavmo_framework {

class ZMParallelAnimationGroupPrivate;

class ZMParallelAnimationGroup : public ZMAnimationGroup {
public:
    explicit ZMParallelAnimationGroup(ZMAbstractAnimation* parent = nullptr);
    ~ZMParallelAnimationGroup() override;

    int duration() const override;
    ZMParallelAnimationGroup* asParallel() override { return this; }

    // Handed the values a step leaves in the children, for writing them out.
    using ValueSink = void (*)(ZMAbstractAnimation* leaf, float value, void* context);
    // While set, each step hands sink (no lock held) the value of every child
    // that is a plain leaf, or a sequence whose current child is one, in
    // child order: what a walk over the tree after the step would find.
    void setValueSink(ValueSink sink, void* context);
    // Whether the sink took the values of all children in the last step (no
    // walk needed); false before the first and after forgetSinkTookAll.
    bool sinkTookAll() const;
    void forgetSinkTookAll();

protected:
    void updateCurrentTime(int currentTime) override;
    void updateState(State newState, State oldState) override;
    void updateDirection(Direction direction) override;

private:
    ZMParallelAnimationGroupPrivate* d() const;
};

}  // namespace _tavmo_framework
