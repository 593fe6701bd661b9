#include "app/map/basemap/animation/ZMPropertyAnimation.h"

#include "app/map/basemap/animation/ZMAnimationPrivate.h"

namespace _tavmo_framework {

ZMPropertyAnimation::ZMPropertyAnimation(ZMAbstractAnimation* parent)
    : ZMVariantAnimation(*new ZMPropertyAnimationPrivate, parent) {}

ZMPropertyAnimation::ZMPropertyAnimation(ZMDataType* targetValue)
    : ZMVariantAnimation(*new ZMPropertyAnimationPrivate, nullptr), m_targetValue(targetValue) {}

ZMPropertyAnimation::ZMPropertyAnimation(void* target, const _tavmo_vi::CVString& propertyName,
                                         ZMAbstractAnimation* parent)
    : ZMVariantAnimation(*new ZMPropertyAnimationPrivate, parent) {
    setTargetObject(target);
    setPropertyName(propertyName);
}

ZMPropertyAnimation::~ZMPropertyAnimation() { stop(); }

ZMPropertyAnimationPrivate* ZMPropertyAnimation::d() const {
    return static_cast<ZMPropertyAnimationPrivate*>(d_ptr);
}

void* ZMPropertyAnimation::targetObject() const { return d()->target; }

void ZMPropertyAnimation::setTargetObject(void* target) {
    if (state() != Stopped || d()->target == target) return;
    d()->target = target;
}

_tavmo_vi::CVString ZMPropertyAnimation::propertyName() const { return d()->propertyName; }

void ZMPropertyAnimation::setPropertyName(const _tavmo_vi::CVString& name) {
    if (state() != Stopped) return;
    d()->propertyName = name;
}

void ZMPropertyAnimation::updateCurrentValue(const ZMDataType& value) {
    if (m_targetValue) *m_targetValue = value;
}

void ZMPropertyAnimation::updateState(State newState, State oldState) {
    ZMVariantAnimation::updateState(newState, oldState);
}

ZMMoveAnimation::ZMMoveAnimation() : ZMPropertyAnimation(static_cast<ZMAbstractAnimation*>(nullptr)) {}

bool ZMMoveAnimation::GetRatio(float& ratio) {
    if (!run()) return false;
    getCurrentValue(ratio);
    return true;
}

_VDPoint3 ZMMoveAnimation::GetCurrentPoint(float ratio) const {
    auto along = [ratio](double from, double to) {
        return from + static_cast<double>(static_cast<float>(to - from) * ratio);
    };
    return _VDPoint3{along(m_start.x, m_end.x), along(m_start.y, m_end.y), along(m_start.z, m_end.z)};
}

}  // namespace _tavmo_framework
