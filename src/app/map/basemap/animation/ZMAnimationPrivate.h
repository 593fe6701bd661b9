// Threads: one thread at a time per object.
//
// (internal) Private parts of the animation classes.
#pragma once

#include "app/map/basemap/animation/ZMAbstractAnimation.h"
#include "app/map/basemap/animation/ZMPtrList.h"
#include "vi/vos/VMutex.h"

namespace _tavmo_framework {

class ZMAbstractAnimationPrivate {
public:
    virtual ~ZMAbstractAnimationPrivate() = default;

    // Every state change goes through here.
    void setState(ZMAbstractAnimation::State newState);
    // This node's total length changed: the groups above forget theirs.
    void totalDurationChanged();

    ZMAbstractAnimation::State state = ZMAbstractAnimation::Stopped;
    ZMAbstractAnimation::Direction direction = ZMAbstractAnimation::Forward;
    int totalCurrentTime = 0;
    int currentTime = 0;  // inside the current loop
    int loopCount = 1;
    int currentLoop = 0;
    bool deleteWhenStopped = true;  // stored only
    ZMAnimationGroup* group = nullptr;
    ZMAbstractAnimation* q_ptr = nullptr;
};

class ZMAnimationGroupPrivate : public ZMAbstractAnimationPrivate {
public:
    ZMAnimationGroupPrivate();

    virtual void animationInsertedAt(int index);
    // An emptied group goes back to time 0 and stops.
    virtual void animationRemoved(int index, ZMAbstractAnimation* animation);
    // After clear() has deleted every child.
    virtual void animationsCleared() {}

    ZMAnimationGroup* q() const { return static_cast<ZMAnimationGroup*>(q_ptr); }
    ZMAbstractAnimation* child(int i) const { return static_cast<ZMAbstractAnimation*>(children.at(i)); }

    // The group's length is kept once worked out; a change of the children
    // or of one's length below forgets it here and in every group above.
    void forgetDuration();
    bool durationKnown() const { return knownDuration; }
    int knownDurationValue() const { return cachedDuration; }
    int rememberDuration(int msecs) const {
        cachedDuration = msecs;
        knownDuration = true;
        return msecs;
    }
    // Counts the forgets: a value derived from the lengths stays good while it is unchanged.
    unsigned durationEpoch() const { return epoch; }

    // Re-entrant: removing the last child stops the group with it held.
    mutable _tavmo_vi::CVMutex mutex;
    ZMPtrList children;  // owned

private:
    mutable int cachedDuration = 0;
    mutable bool knownDuration = false;
    unsigned epoch = 0;
};

}  // namespace _tavmo_framework

#include <cmath>

#include "app/map/basemap/animation/ZMPropertyAnimation.h"
#include "app/map/basemap/animation/ZMVariantAnimation.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

class ZMVariantAnimationPrivate : public ZMAbstractAnimationPrivate {
public:
    ZMVariantAnimation* q() const { return static_cast<ZMVariantAnimation*>(q_ptr); }
    // Run on every step: inline where they are defined (their only user).
    inline void recalculateCurrentInterval(bool force = false);
    inline void setCurrentValueForProgress(double progress);
    // The pair of keys around progress.
    void findInterval(double progress);

    ZMDataType currentValue;
    ZMDataType defaultStartEndValue;  // stands in for a missing key at 0 or 1
    ZMVariantAnimation::KeyValue intervalStart{0.0, ZMDataType()};
    ZMVariantAnimation::KeyValue intervalEnd{0.0, ZMDataType()};
    ZMEasingCurve easing{ZMEasingCurve::Linear};
    int duration = 250;
    ZMVariantAnimation::KeyValues keyValues;
};

class ZMPropertyAnimationPrivate : public ZMVariantAnimationPrivate {
public:
    void* target = nullptr;
    _tavmo_vi::CVString propertyName;
};

// The general step (setCurrentTime, updateCurrentTime, the interval and the
// float interpolation) for its most common case, with the same arithmetic.
// Inlined into the groups' steps, its only callers.
[[gnu::always_inline]] inline bool ZMPropertyAnimation::stepInsideLoop(int msecs, float& value) {
    auto* d = static_cast<ZMPropertyAnimationPrivate*>(d_ptr);
    if (d->direction != Forward || d->loopCount != 1 || msecs < 0 || msecs >= d->duration) return false;
    const ZMVariantAnimation::KeyValue& from = d->intervalStart;
    const ZMVariantAnimation::KeyValue& to = d->intervalEnd;
    // Fewer than two values: the time moves, the value stays.
    const bool valueless = d->keyValues.GetSize() + (d->defaultStartEndValue.type() != ZMDataType::Invalid ? 1 : 0) < 2;
    // +0 exactly: progress - (-0) would turn a -0 progress into +0.
    if (!valueless &&
        (from.first != 0 || std::signbit(from.first) || to.first != 1 || from.second.type() != ZMDataType::Float ||
         to.second.type() != ZMDataType::Float || d->keyValues.GetSize() < 2))
        return false;
    d->totalCurrentTime = msecs;
    d->currentLoop = 0;
    d->currentTime = msecs;
    if (valueless) {
        value = d->currentValue.toFloat();
        return true;
    }
    const double progress = d->easing.valueForProgress(static_cast<double>(msecs) / static_cast<double>(d->duration));
    const float start = from.second.floatField();
    float delta = to.second.floatField() - start;
    delta = delta * static_cast<float>(progress);
    value = start + delta;
    d->currentValue = ZMDataType(value);
    if (m_targetValue) *m_targetValue = d->currentValue;
    return true;
}

}  // namespace _tavmo_framework
