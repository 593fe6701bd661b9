// Threads: one thread at a time per object.
//
// ZMVariantAnimation: a leaf of the animation tree that eases the time of the
// current loop with its easing curve and interpolates between key values
// (pairs of a progress in [0, 1] and a value), kept in the order they were
// set and never sorted or merged. Every new value goes to updateCurrentValue.
// The duration is in ms (250 by default).
#pragma once

#include <utility>

#include "app/map/basemap/animation/ZMAbstractAnimation.h"
#include "app/map/basemap/animation/ZMDataType.h"
#include "app/map/basemap/animation/ZMEasingCurve.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class ZMVariantAnimationPrivate;

class ZMVariantAnimation : public ZMAbstractAnimation {
public:
    using KeyValue = std::pair<double, ZMDataType>;
    using KeyValues = _tavmo_vi::CVArray<KeyValue>;

    explicit ZMVariantAnimation(ZMAbstractAnimation* parent = nullptr);
    ~ZMVariantAnimation() override;

    // A step outside [0, 1] is ignored.
    void setKeyValueAt(double step, const ZMDataType& value);
    // Steps 0 and 1 answer the current interval's ends; others are Invalid.
    ZMDataType keyValueAt(double step) const;
    void setStartValue(const ZMDataType& value) { setKeyValueAt(0, value); }
    void setEndValue(const ZMDataType& value) { setKeyValueAt(1, value); }
    ZMDataType startValue() const { return keyValueAt(0); }
    ZMDataType endValue() const { return keyValueAt(1); }
    KeyValues keyValues() const;
    // Replaces the keys; nothing is recalculated.
    void setKeyValues(const KeyValues& values);

    int duration() const override;
    // Negative or unchanged durations are ignored.
    void setDuration(int msecs);
    ZMEasingCurve easingCurve() const;
    void setEasingCurve(const ZMEasingCurve& easing);

    ZMDataType currentValue() const;
    // Stores a value without updateCurrentValue.
    void setCurrentValue(ZMDataType& value);
    bool getCurrentValue(float& value) override;

protected:
    ZMVariantAnimation(ZMVariantAnimationPrivate& dd, ZMAbstractAnimation* parent);

    void updateCurrentTime(int currentTime) override;
    void updateState(State newState, State oldState) override;
    virtual void updateCurrentValue(const ZMDataType& value) = 0;
    virtual ZMDataType interpolated(const ZMDataType& from, const ZMDataType& to, double progress) const;

private:
    friend class ZMVariantAnimationPrivate;
    ZMVariantAnimationPrivate* d() const;
};

}  // namespace _tavmo_framework
