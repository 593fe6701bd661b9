#include "app/map/basemap/animation/ZMVariantAnimation.h"

#include "app/map/basemap/animation/ZMAnimationPrivate.h"

namespace _tavmo_framework {

void ZMVariantAnimationPrivate::findInterval(double progress) {
    const int keys = keyValues.GetSize();
    int i = 0;
    while (i < keys && !(keyValues[i].first > progress)) ++i;
    if (i == 0) {
        if (keys >= 2 && keyValues[0].first == 0) {
            intervalStart = keyValues[0];
            intervalEnd = keyValues[1];
        } else if (keys >= 1) {
            intervalStart = {0.0, defaultStartEndValue};
            intervalEnd = keyValues[0];
        }
    } else if (i == keys) {
        if (keys >= 2 && keyValues[keys - 1].first == 1) {
            intervalStart = keyValues[keys - 2];
            intervalEnd = keyValues[keys - 1];
        } else {
            intervalStart = keyValues[keys - 1];
            intervalEnd = {1.0, defaultStartEndValue};
        }
    } else {
        intervalStart = keyValues[i - 1];
        intervalEnd = keyValues[i];
    }
}

inline void ZMVariantAnimationPrivate::setCurrentValueForProgress(double progress) {
    // The ends are exact.
    if (direction == ZMAbstractAnimation::Forward && currentTime == duration) {
        currentValue = intervalEnd.second;
    } else if (direction == ZMAbstractAnimation::Backward && currentTime == 0) {
        currentValue = intervalStart.second;
    } else {
        const double span = intervalEnd.first - intervalStart.first;
        // Two keys at one step: the later one holds.
        const double local = span == 0 ? 1.0 : (progress - intervalStart.first) / span;
        currentValue = q()->interpolated(intervalStart.second, intervalEnd.second, local);
    }
    q()->updateCurrentValue(currentValue);
}

inline void ZMVariantAnimationPrivate::recalculateCurrentInterval(bool force) {
    const int keys = keyValues.GetSize();
    if (keys + (defaultStartEndValue.type() != ZMDataType::Invalid ? 1 : 0) < 2) return;

    const double linear = duration == 0 ? 1.0 : static_cast<double>(currentTime) / static_cast<double>(duration);
    const double progress = easing.valueForProgress(linear);

    if (force || (intervalStart.first > 0 && progress < intervalStart.first) ||
        (intervalEnd.first < 1 && progress > intervalEnd.first)) {
        findInterval(progress);
    }
    setCurrentValueForProgress(progress);
}

ZMVariantAnimation::ZMVariantAnimation(ZMAbstractAnimation* parent)
    : ZMVariantAnimation(*new ZMVariantAnimationPrivate, parent) {}

ZMVariantAnimation::ZMVariantAnimation(ZMVariantAnimationPrivate& dd, ZMAbstractAnimation* parent)
    : ZMAbstractAnimation(dd, parent) {}

ZMVariantAnimation::~ZMVariantAnimation() = default;

ZMVariantAnimationPrivate* ZMVariantAnimation::d() const { return static_cast<ZMVariantAnimationPrivate*>(d_ptr); }

void ZMVariantAnimation::setKeyValueAt(double step, const ZMDataType& value) {
    if (!(step >= 0 && step <= 1)) return;
    ZMVariantAnimationPrivate* d = this->d();
    if (step == 0) d->intervalStart = {0.0, value};
    if (step == 1) d->intervalEnd = {1.0, value};
    d->keyValues.Add(KeyValue(step, value));
    d->recalculateCurrentInterval(true);
}

ZMDataType ZMVariantAnimation::keyValueAt(double step) const {
    if (step == 0) return d()->intervalStart.second;
    if (step == 1) return d()->intervalEnd.second;
    return ZMDataType();
}

ZMVariantAnimation::KeyValues ZMVariantAnimation::keyValues() const { return d()->keyValues; }

void ZMVariantAnimation::setKeyValues(const KeyValues& values) { d()->keyValues = values; }

int ZMVariantAnimation::duration() const { return d()->duration; }

void ZMVariantAnimation::setDuration(int msecs) {
    ZMVariantAnimationPrivate* d = this->d();
    if (msecs < 0 || msecs == d->duration) return;
    d->duration = msecs;
    d->totalDurationChanged();
    d->recalculateCurrentInterval();
}

ZMEasingCurve ZMVariantAnimation::easingCurve() const { return d()->easing; }

void ZMVariantAnimation::setEasingCurve(const ZMEasingCurve& easing) {
    d()->easing = easing;
    d()->recalculateCurrentInterval();
}

ZMDataType ZMVariantAnimation::currentValue() const { return d()->currentValue; }

void ZMVariantAnimation::setCurrentValue(ZMDataType& value) { d()->currentValue = value; }

bool ZMVariantAnimation::getCurrentValue(float& value) {
    value = d()->currentValue.toFloat();
    return true;
}

void ZMVariantAnimation::updateCurrentTime(int) { d()->recalculateCurrentInterval(); }

void ZMVariantAnimation::updateState(State, State) {}

ZMDataType ZMVariantAnimation::interpolated(const ZMDataType& from, const ZMDataType& to, double progress) const {
    if (from.type() == ZMDataType::Float && to.type() == ZMDataType::Float) {
        // The general rule below for two floats, without its dispatch.
        float delta = to.floatField() - from.floatField();
        delta = delta * static_cast<float>(progress);
        return ZMDataType(from.floatField() + delta);
    }
    ZMDataType delta = to - from;
    delta * progress;
    return from + delta;
}

}  // namespace _tavmo_framework
