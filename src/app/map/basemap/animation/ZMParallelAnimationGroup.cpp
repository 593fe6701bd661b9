#include "app/map/basemap/animation/ZMParallelAnimationGroup.h"

#include "app/map/basemap/animation/ZMAnimationPrivate.h"
#include "app/map/basemap/animation/ZMPropertyAnimation.h"
#include "app/map/basemap/animation/ZMSequentialAnimationGroup.h"

namespace _tavmo_framework {

class ZMParallelAnimationGroupPrivate : public ZMAnimationGroupPrivate {
public:
    void applyGroupState(ZMAbstractAnimation* child) const {
        switch (state) {
            case ZMAbstractAnimation::Running: child->start(ZMAbstractAnimation::KeepWhenStopped); break;
            case ZMAbstractAnimation::Paused: child->pause(); break;
            case ZMAbstractAnimation::Stopped: break;
        }
    }

    // dura: the child's totalDuration().
    bool shouldAnimationStart(int dura, bool startIfAtEnd) const {
        if (dura == -1) return false;
        if (startIfAtEnd) return currentTime <= dura;
        if (direction == ZMAbstractAnimation::Forward) return currentTime < dura;
        return currentTime != 0 && currentTime <= dura;
    }

    int lastLoop = 0;
    int lastCurrentTime = 0;
    // A child's value as a walk over the tree after the step finds it: a
    // plain leaf's own, a sequence's current plain leaf's, none of a spent
    // sequence. False for a child whose value only the walk can take.
    bool sinkValue(ZMAbstractAnimation* child, bool plain, float value) const {
        if (plain) {
            sink(child, value, sinkContext);
            return true;
        }
        ZMSequentialAnimationGroup* sequence = child->asSequential();
        if (!sequence) return false;
        ZMAbstractAnimation* current = sequence->currentAnimation();
        if (!current) return true;
        if (!current->isPlainLeaf()) return false;
        sink(current, static_cast<ZMVariantAnimation*>(current)->currentValue().toFloat(), sinkContext);
        return true;
    }

    ZMParallelAnimationGroup::ValueSink sink = nullptr;
    void* sinkContext = nullptr;
    bool allSunk = false;
};

ZMParallelAnimationGroup::ZMParallelAnimationGroup(ZMAbstractAnimation* parent)
    : ZMAnimationGroup(*new ZMParallelAnimationGroupPrivate, parent) {}

ZMParallelAnimationGroup::~ZMParallelAnimationGroup() = default;

ZMParallelAnimationGroupPrivate* ZMParallelAnimationGroup::d() const {
    return static_cast<ZMParallelAnimationGroupPrivate*>(d_ptr);
}

int ZMParallelAnimationGroup::duration() const {
    ZMParallelAnimationGroupPrivate* d = this->d();
    if (d->durationKnown()) return d->knownDurationValue();
    int ret = 0;
    for (void* p : d->children) {
        const int dura = static_cast<ZMAbstractAnimation*>(p)->totalDuration();
        if (dura == -1) return d->rememberDuration(-1);
        if (dura > ret) ret = dura;
    }
    return d->rememberDuration(ret);
}

void ZMParallelAnimationGroup::updateCurrentTime(int currentTime) {
    ZMParallelAnimationGroupPrivate* d = this->d();
    if (d->children.isEmpty()) return;
    const int n = d->children.size();

    if (d->currentLoop > d->lastLoop) {
        // Children finish the loop the group has left.
        const int dura = duration();
        if (dura > 0) {
            for (int i = 0; i < n; ++i) {
                ZMAbstractAnimation* child = d->child(i);
                if (child->state() != Stopped) child->setCurrentTime(dura);
            }
        }
    } else if (d->currentLoop < d->lastLoop) {
        // Going back a loop: rewind every child.
        for (int i = 0; i < n; ++i) {
            ZMAbstractAnimation* child = d->child(i);
            d->applyGroupState(child);
            child->setCurrentTime(0);
            child->stop();
        }
    }

    // Within one loop a running plain leaf mostly stays inside its own loop:
    // the fused step; any other child the general one.
    const bool sameLoop = d->currentLoop == d->lastLoop;
    bool allSunk = true;
    for (int i = 0; i < n; ++i) {
        ZMAbstractAnimation* child = d->child(i);
        const bool plain = child->isPlainLeaf();
        float value = 0.0f;
        if (!sameLoop || !plain || child->state() != d->state ||
            !static_cast<ZMPropertyAnimation*>(child)->stepInsideLoop(currentTime, value)) {
            const int dura = child->totalDuration();
            // (A child already in the group's state is left as it is.)
            if (child->state() != d->state &&
                (d->currentLoop > d->lastLoop || d->shouldAnimationStart(dura, d->lastCurrentTime > dura))) {
                d->applyGroupState(child);
            }
            if (child->state() == d->state) {
                child->setCurrentTime(currentTime);
                if (dura > 0 && currentTime > dura) child->stop();
            }
            if (plain && d->sink) value = static_cast<ZMVariantAnimation*>(child)->currentValue().toFloat();
        }
        if (d->sink) allSunk = d->sinkValue(child, plain, value) && allSunk;
    }
    d->lastLoop = d->currentLoop;
    d->lastCurrentTime = currentTime;
    d->allSunk = d->sink && allSunk;
}

void ZMParallelAnimationGroup::setValueSink(ValueSink sink, void* context) {
    d()->sink = sink;
    d()->sinkContext = context;
}

bool ZMParallelAnimationGroup::sinkTookAll() const { return d()->allSunk; }

void ZMParallelAnimationGroup::forgetSinkTookAll() { d()->allSunk = false; }

void ZMParallelAnimationGroup::updateState(State newState, State oldState) {
    ZMParallelAnimationGroupPrivate* d = this->d();
    const int n = d->children.size();
    switch (newState) {
        case Stopped:
            for (int i = 0; i < n; ++i) d->child(i)->stop();
            break;
        case Paused:
            for (int i = 0; i < n; ++i) {
                if (d->child(i)->state() == Running) d->child(i)->pause();
            }
            break;
        case Running:
            for (int i = 0; i < n; ++i) {
                ZMAbstractAnimation* child = d->child(i);
                if (oldState == Stopped) child->stop();
                child->setDirection(d->direction);
                if (d->shouldAnimationStart(child->totalDuration(), oldState == Stopped)) child->start(KeepWhenStopped);
            }
            break;
    }
}

void ZMParallelAnimationGroup::updateDirection(Direction direction) {
    ZMParallelAnimationGroupPrivate* d = this->d();
    if (d->state != Stopped) {
        for (void* p : d->children) static_cast<ZMAbstractAnimation*>(p)->setDirection(direction);
        return;
    }
    if (direction == Backward) {
        d->lastLoop = d->loopCount == -1 ? 0 : d->loopCount - 1;
        d->lastCurrentTime = duration();
    } else {
        d->lastLoop = 0;
        d->lastCurrentTime = 0;
    }
}

}  // namespace _tavmo_framework
