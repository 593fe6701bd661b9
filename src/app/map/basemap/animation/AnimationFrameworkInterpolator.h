// The shared easing interpolators of the standalone animation framework: the
// standard Penner equations turning an elapsed time t into a value, with d the
// duration, h = d / 2 in whole milliseconds, b the start value and c the change
// (end - start) of an EasingInterpolatorConfig. A duration (or half duration)
// of 0 gives b + c at once.
//
// Each class has one shared instance: GetInstance makes it on first use with
// no reference; Register adds one; Release takes one away and deletes the
// instance when none is left (or none was held), so the next GetInstance
// makes a new one. Instances come from CVMem.
//
// Threads: one thread (the framework is not locked).
#pragma once

#include "vi/vos/VMem.h"

namespace animationframework {

// Base of the interpolators' configurations.
struct InterpolatorConfig {};

struct EasingInterpolatorConfig : InterpolatorConfig {
    unsigned int duration = 0;  // ms
    double startValue = 0.0;
    double endValue = 0.0;  // not read by the formulas
    double change = 0.0;    // end - start
};

class Interpolator {
public:
    Interpolator() = default;
    Interpolator(const Interpolator&) = delete;
    Interpolator& operator=(const Interpolator&) = delete;

    // 0 for the base class.
    virtual double GetValue(InterpolatorConfig& config, double elapsed);
    virtual int GetInterpolatorType() { return m_nType; }
    // Does nothing for the base class.
    virtual void Release() {}
    virtual ~Interpolator() = default;

    int GetRefCount() const { return m_nRefCount; }

protected:
    int m_nRefCount = 0;
    int m_nType = 0;
};

class EasingInterpolator : public Interpolator {
public:
    using Interpolator::GetValue;
    // 0 for the base class.
    virtual double GetValue(EasingInterpolatorConfig& config, double elapsed);
    // One more reference.
    virtual void Register() { ++m_nRefCount; }
};

// One shared instance per class T, of type number Type.
template <class T, int Type>
class SharedEasingInterpolator : public EasingInterpolator {
public:
    using EasingInterpolator::GetValue;

    static T* GetInstance() {
        if (!m_pInterpolatorInstance) m_pInterpolatorInstance = _tavmo_vi::VNew<T>(1, __FILE__, __LINE__);
        return m_pInterpolatorInstance;
    }
    double GetValue(EasingInterpolatorConfig& config, double elapsed) override { return T::Ease(config, elapsed); }
    // Only the shared instance is ever deleted here.
    void Release() override {
        if (m_nRefCount > 0) --m_nRefCount;
        if (m_nRefCount > 0 || this != m_pInterpolatorInstance) return;
        m_pInterpolatorInstance = nullptr;
        _tavmo_vi::VDelete(static_cast<T*>(this));
    }

    static T* m_pInterpolatorInstance;

protected:
    SharedEasingInterpolator() { m_nType = Type; }
};

template <class T, int Type>
T* SharedEasingInterpolator<T, Type>::m_pInterpolatorInstance = nullptr;

#define ANIMATIONFRAMEWORK_EASING(Name, Type)                                        \
    class Name : public SharedEasingInterpolator<Name, Type> {                      \
    public:                                                                          \
        static double Ease(const EasingInterpolatorConfig& config, double elapsed); \
    };

ANIMATIONFRAMEWORK_EASING(EaseInQuadInterpolator, 1)
ANIMATIONFRAMEWORK_EASING(EaseOutQuadInterpolator, 2)
ANIMATIONFRAMEWORK_EASING(EaseInOutQuadInterpolator, 3)
ANIMATIONFRAMEWORK_EASING(EaseInCubicInterpolator, 4)
ANIMATIONFRAMEWORK_EASING(EaseOutCubicInterpolator, 5)
ANIMATIONFRAMEWORK_EASING(EaseInOutCubicInterpolator, 6)
ANIMATIONFRAMEWORK_EASING(EaseInQuartInterpolator, 7)
ANIMATIONFRAMEWORK_EASING(EaseOutQuartInterpolator, 8)
ANIMATIONFRAMEWORK_EASING(EaseInOutQuartInterpolator, 9)
ANIMATIONFRAMEWORK_EASING(EaseInQuintInterpolator, 10)
ANIMATIONFRAMEWORK_EASING(EaseOutQuintInterpolator, 11)
ANIMATIONFRAMEWORK_EASING(EaseInOutQuintInterpolator, 12)
ANIMATIONFRAMEWORK_EASING(EaseInBackInterpolator, 13)
ANIMATIONFRAMEWORK_EASING(EaseOutBackInterpolator, 14)
ANIMATIONFRAMEWORK_EASING(EaseInOutBackInterpolator, 15)

#undef ANIMATIONFRAMEWORK_EASING

}  // namespace animationframework
