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

}  // namespace _tavmo_framework
