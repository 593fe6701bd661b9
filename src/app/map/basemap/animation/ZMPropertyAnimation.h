// Threads: one thread at a time per object.
//
// ZMPropertyAnimation: a value animation that copies every new value into a
// ZMDataType owned by its creator (which must outlive the animation). The
// target object and property name are only stored.
//
// ZMMoveAnimation: a property animation of a ratio, applied by its users to
// the segment between two 3-D points.
#pragma once

#include "app/map/basemap/animation/ZMVariantAnimation.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

class ZMPropertyAnimationPrivate;

class ZMPropertyAnimation : public ZMVariantAnimation {
public:
    explicit ZMPropertyAnimation(ZMAbstractAnimation* parent = nullptr);
    explicit ZMPropertyAnimation(ZMDataType* targetValue);
    ZMPropertyAnimation(void* target, const _tavmo_vi::CVString& propertyName,
                        ZMAbstractAnimation* parent = nullptr);
    // Stops the animation first.
    ~ZMPropertyAnimation() override;

    void* targetObject() const;
    // Only while Stopped.
    void setTargetObject(void* target);
    _tavmo_vi::CVString propertyName() const;
    // Only while Stopped.
    void setPropertyName(const _tavmo_vi::CVString& name);

    // For the groups' step of a plain leaf (isPlainLeaf()): setCurrentTime(msecs)
    // in one go while msecs stays inside a single forward loop between the
    // float keys at 0 and 1; the new value in value. False, with nothing
    // changed, where the general step is needed.
    inline bool stepInsideLoop(int msecs, float& value);

protected:
    void updateCurrentValue(const ZMDataType& value) override;
    void updateState(State newState, State oldState) override;

private:
    ZMPropertyAnimationPrivate* d() const;
    ZMDataType* m_targetValue = nullptr;  // not owned
};

class ZMMoveAnimation : public ZMPropertyAnimation {
public:
    ZMMoveAnimation();
    ZMMoveAnimation* asMove() override { return this; }

    void SetStartPoint(const _VDPoint3& p) { m_start = p; }
    void SetEndPoint(const _VDPoint3& p) { m_end = p; }
    // Steps the animation; true and the ratio when a step was taken.
    bool GetRatio(float& ratio);
    // start + (end - start) x ratio per coordinate; the difference is scaled in float.
    _VDPoint3 GetCurrentPoint(float ratio) const;

private:
    _VDPoint3 m_start{0, 0, 0};
    _VDPoint3 m_end{0, 0, 0};
};

}  // namespace _tavmo_framework
