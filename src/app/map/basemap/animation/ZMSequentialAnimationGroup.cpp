#include "app/map/basemap/animation/ZMSequentialAnimationGroup.h"

#include "app/map/basemap/animation/ZMAnimationPrivate.h"
#include "app/map/basemap/animation/ZMPropertyAnimation.h"

using _tavmo_vi::CVMutexLock;

namespace _tavmo_framework {

class ZMSequentialAnimationGroupPrivate : public ZMAnimationGroupPrivate {
public:
    struct AnimationIndex {
        int index = 0;
        int timeOffset = 0;  // summed length of the children before index
    };

    ZMSequentialAnimationGroup* q() const { return static_cast<ZMSequentialAnimationGroup*>(q_ptr); }
    int count() const { return children.size(); }

    int animationActualTotalDuration(int i) const {
        int ret = child(i)->totalDuration();
        if (ret == -1 && i < actualDuration.size()) ret = static_cast<int>(actualDuration.intAt(i));
        return ret;
    }

    AnimationIndex indexForCurrentTime() const {
        AnimationIndex ret;
        int dura = 0;
        int i = 0;
        // Going forward with the lengths unchanged, the children before the
        // one found last are passed already: the search resumes there.
        if (direction == ZMAbstractAnimation::Forward && found.index > 0 && found.index < count() &&
            found.epoch == durationEpoch() && currentTime >= found.timeOffset) {
            i = found.index;
            ret.timeOffset = found.timeOffset;
        }
        for (; i < count(); ++i) {
            dura = animationActualTotalDuration(i);
            if (dura == -1 || currentTime < ret.timeOffset + dura ||
                (currentTime == ret.timeOffset + dura && direction == ZMAbstractAnimation::Backward)) {
                ret.index = i;
                found = Found{i, ret.timeOffset, durationEpoch()};
                return ret;
            }
            ret.timeOffset += dura;
        }
        // Past the end: the last child, at the offset where it starts.
        ret.timeOffset -= dura;
        ret.index = count() - 1;
        return ret;
    }

    void setCurrentAnimation(int index, bool intermediate = false) {
        if (index > count() - 1) index = count() - 1;
        if (index < 0) {
            currentAnimation = nullptr;
            currentAnimationIndex = -1;
            return;
        }
        if (index == currentAnimationIndex && child(index) == currentAnimation) return;
        if (currentAnimation) currentAnimation->stop();
        currentAnimation = child(index);
        currentAnimationIndex = index;
        activateCurrentAnimation(intermediate);
    }

    void activateCurrentAnimation(bool intermediate = false) {
        if (!currentAnimation || state == ZMAbstractAnimation::Stopped) return;
        currentAnimation->stop();
        currentAnimation->setDirection(direction);
        currentAnimation->start(ZMAbstractAnimation::KeepWhenStopped);
        if (!intermediate && state == ZMAbstractAnimation::Paused) currentAnimation->pause();
    }

    void restart() {
        if (direction == ZMAbstractAnimation::Forward) {
            lastLoop = 0;
            if (currentAnimationIndex == 0 && currentAnimation == child(0)) {
                activateCurrentAnimation();
            } else {
                setCurrentAnimation(0);
            }
        } else {
            lastLoop = loopCount - 1;
            const int last = count() - 1;
            if (currentAnimationIndex == last && currentAnimation == child(last)) {
                activateCurrentAnimation();
            } else {
                setCurrentAnimation(last);
            }
        }
    }

    // Children passed on the way to target are set to their ends.
    void advanceForwards(const AnimationIndex& target) {
        if (lastLoop < currentLoop) {
            for (int i = currentAnimationIndex; i < count(); ++i) {
                setCurrentAnimation(i, true);
                currentAnimation->setCurrentTime(animationActualTotalDuration(i));
            }
            if (count() == 1) {
                activateCurrentAnimation();
            } else {
                setCurrentAnimation(0, true);
            }
        }
        for (int i = currentAnimationIndex; i < target.index; ++i) {
            setCurrentAnimation(i, true);
            currentAnimation->setCurrentTime(animationActualTotalDuration(i));
        }
    }

    // Children passed backwards on the way to target are set to 0.
    void rewindForwards(const AnimationIndex& target) {
        if (lastLoop > currentLoop) {
            for (int i = currentAnimationIndex; i >= 0; --i) {
                setCurrentAnimation(i, true);
                currentAnimation->setCurrentTime(0);
            }
            if (count() == 1) {
                activateCurrentAnimation();
            } else {
                setCurrentAnimation(count() - 1, true);
            }
        }
        for (int i = currentAnimationIndex; i > target.index; --i) {
            setCurrentAnimation(i, true);
            currentAnimation->setCurrentTime(0);
        }
    }

    bool atEnd() const {
        return currentAnimation && currentLoop == loopCount - 1 && direction == ZMAbstractAnimation::Forward &&
               currentAnimation == child(count() - 1) &&
               currentAnimation->currentTime() == animationActualTotalDuration(currentAnimationIndex);
    }

    void animationInsertedAt(int index) override {
        if (!currentAnimation) setCurrentAnimation(0);
        if (currentAnimationIndex == index && currentAnimation->currentTime() == 0 &&
            currentAnimation->currentLoop() == 0) {
            // Inserted before the current child has started: the new one plays first.
            setCurrentAnimation(index);
        }
        currentAnimationIndex = children.indexOf(currentAnimation);
    }

    void animationRemoved(int index, ZMAbstractAnimation* animation) override {
        ZMAnimationGroupPrivate::animationRemoved(index, animation);
        if (index < actualDuration.size()) actualDuration.removeAt(index);
        found = Found{};
        const int currentIndex = currentAnimation ? children.indexOf(currentAnimation) : -1;
        if (currentIndex == -1) {
            // The current child went (or the emptied group stopped).
            if (index < count()) {
                setCurrentAnimation(index);
            } else if (index > 0) {
                setCurrentAnimation(index - 1);
            } else {
                setCurrentAnimation(-1);
            }
        } else if (currentAnimationIndex > index) {
            --currentAnimationIndex;
        }
        int time = 0;
        for (int i = 0; i < currentAnimationIndex; ++i) time += animationActualTotalDuration(i);
        if (currentIndex != -1) time += currentAnimation->currentTime();
        currentTime = time;
        // The loops already played stay played.
        totalCurrentTime = currentTime + currentLoop * q()->duration();
    }

    // The deleted current child must not be stepped again.
    void animationsCleared() override {
        currentAnimation = nullptr;
        actualDuration.clear();
        found = Found{};
    }

    ZMAbstractAnimation* currentAnimation = nullptr;
    int currentAnimationIndex = -1;
    ZMPtrList actualDuration;  // ints by child index; -1 where nothing was measured
    // The child indexForCurrentTime found last, its start, and the lengths' epoch then.
    struct Found {
        int index = -1;
        int timeOffset = 0;
        unsigned epoch = 0;
    };
    mutable Found found;
    int lastLoop = 0;
};

ZMSequentialAnimationGroup::ZMSequentialAnimationGroup(ZMAbstractAnimation* parent)
    : ZMAnimationGroup(*new ZMSequentialAnimationGroupPrivate, parent) {}

ZMSequentialAnimationGroup::~ZMSequentialAnimationGroup() = default;

ZMSequentialAnimationGroupPrivate* ZMSequentialAnimationGroup::d() const {
    return static_cast<ZMSequentialAnimationGroupPrivate*>(d_ptr);
}

int ZMSequentialAnimationGroup::duration() const {
    ZMSequentialAnimationGroupPrivate* d = this->d();
    if (d->durationKnown()) return d->knownDurationValue();
    CVMutexLock lock(d->mutex);
    int ret = 0;
    for (void* p : d->children) {
        const int dura = static_cast<ZMAbstractAnimation*>(p)->totalDuration();
        if (dura == -1) return d->rememberDuration(-1);
        ret += dura;
    }
    return d->rememberDuration(ret);
}

ZMAbstractAnimation* ZMSequentialAnimationGroup::currentAnimation() const { return d()->currentAnimation; }

void ZMSequentialAnimationGroup::updateCurrentTime(int currentTime) {
    ZMSequentialAnimationGroupPrivate* d = this->d();
    if (!d->currentAnimation) return;

    const ZMSequentialAnimationGroupPrivate::AnimationIndex target = d->indexForCurrentTime();
    while (d->actualDuration.size() > target.index + 1) {
        d->actualDuration.removeLast();
        d->found = ZMSequentialAnimationGroupPrivate::Found{};
    }

    if (d->lastLoop < d->currentLoop ||
        (d->lastLoop == d->currentLoop && d->currentAnimationIndex < target.index)) {
        d->advanceForwards(target);
    } else if (d->lastLoop > d->currentLoop ||
               (d->lastLoop == d->currentLoop && d->currentAnimationIndex > target.index)) {
        d->rewindForwards(target);
    }
    d->setCurrentAnimation(target.index);

    const int local = currentTime - target.timeOffset;
    if (ZMAbstractAnimation* current = d->currentAnimation) {
        float value;
        if (!current->isPlainLeaf() || !static_cast<ZMPropertyAnimation*>(current)->stepInsideLoop(local, value))
            current->setCurrentTime(local);
        if (d->atEnd()) {
            d->currentTime += d->currentAnimation->currentTime() - local;
            stop();  // deletes the children
        }
    } else {
        d->currentTime = 0;
        stop();
    }
    d->lastLoop = d->currentLoop;
}

void ZMSequentialAnimationGroup::updateState(State newState, State oldState) {
    ZMSequentialAnimationGroupPrivate* d = this->d();
    if (!d->currentAnimation) return;
    switch (newState) {
        case Stopped:
            d->currentAnimation->stop();
            clear();  // a spent group: the children go
            break;
        case Paused:
            if (oldState == d->currentAnimation->state() && oldState == Running) {
                d->currentAnimation->pause();
            } else {
                d->restart();
            }
            break;
        case Running:
            if (oldState == d->currentAnimation->state() && oldState == Paused) {
                d->currentAnimation->start(KeepWhenStopped);
            } else {
                CVMutexLock lock(d->mutex);
                d->restart();
            }
            break;
    }
}

void ZMSequentialAnimationGroup::updateDirection(Direction direction) {
    ZMSequentialAnimationGroupPrivate* d = this->d();
    if (d->state != Stopped && d->currentAnimation) d->currentAnimation->setDirection(direction);
}

void ZMSequentialAnimationGroup::onUncontrolledAnimationFinished() {
    ZMSequentialAnimationGroupPrivate* d = this->d();
    if (!d->currentAnimation || d->currentAnimationIndex < 0) return;
    const int i = d->currentAnimationIndex;
    if (d->actualDuration.size() <= i) {
        const int from = d->actualDuration.size();
        if (!d->actualDuration.reserve(i + 1 - from)) return;
        for (int k = from; k <= i; ++k) d->actualDuration.setInt(k, -1);
    }
    d->actualDuration.setInt(i, d->currentAnimation->currentTime());
    d->found = ZMSequentialAnimationGroupPrivate::Found{};
    if ((d->direction == Forward && i == d->count() - 1) || (d->direction == Backward && i == 0)) {
        stop();
    } else {
        d->setCurrentAnimation(d->direction == Forward ? i + 1 : i - 1);
    }
}

}  // namespace _tavmo_framework
