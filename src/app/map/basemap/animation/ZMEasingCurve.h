// Threads: one thread at a time per object; the free easing functions from any thread.
//
// ZMEasingCurve maps the linear progress of an animation (0 at its start, 1 at
// its end) to the eased progress its values follow. Type numbers are stable:
// other subsystems store them. Types 29-40 (elastic, back, bounce) run through
// a parameter holder; the others through a plain function. Curves are values:
// copies are deep.
#pragma once

#include <functional>

namespace _tavmo_framework {

// Parameters of the elastic, back and bounce families. The base class holds
// them for a curve of another type and returns the progress unchanged.
class ZMEasingCurveFunction {
public:
    // Variant within a family of four.
    enum Type { In = 0, Out = 1, InOut = 2, OutIn = 3 };

    explicit ZMEasingCurveFunction(int type = In, double period = 0.3, double amplitude = 1.0,
                                   double overshoot = 1.70158);
    virtual ~ZMEasingCurveFunction();
    virtual double value(double t);
    // A new holder of the same class; the caller deletes it.
    virtual ZMEasingCurveFunction* copy() const;
    // Same variant, and period, amplitude and overshoot equal within 1e-5 relative.
    bool operator==(const ZMEasingCurveFunction& other) const;

    int _t;
    double _p;
    double _a;
    double _o;
};

class ElasticEase : public ZMEasingCurveFunction {
public:
    explicit ElasticEase(int type = In) : ZMEasingCurveFunction(type) {}
    double value(double t) override;
    ZMEasingCurveFunction* copy() const override;  // period and amplitude only
};

class BackEase : public ZMEasingCurveFunction {
public:
    explicit BackEase(int type = In) : ZMEasingCurveFunction(type) {}
    double value(double t) override;
    ZMEasingCurveFunction* copy() const override;  // overshoot only
};

class BounceEase : public ZMEasingCurveFunction {
public:
    explicit BounceEase(int type = In) : ZMEasingCurveFunction(type) {}
    double value(double t) override;
    ZMEasingCurveFunction* copy() const override;  // amplitude only
};

struct ZMEasingCurvePrivate;

class ZMEasingCurve {
public:
    // Fixed underlying type: any int a caller passes is a value (unknown ones build Linear).
    enum Type : int {
        Linear = 0,
        InQuad, OutQuad, InOutQuad, OutInQuad,
        InCubic, OutCubic, InOutCubic, OutInCubic,
        InQuart, OutQuart, InOutQuart, OutInQuart,
        InQuint, OutQuint, InOutQuint, OutInQuint,
        InSine, OutSine, InOutSine, OutInSine,
        InExpo, OutExpo, InOutExpo, OutInExpo,
        InCirc, OutCirc, InOutCirc, OutInCirc,
        InElastic, OutElastic, InOutElastic, OutInElastic,
        InBack, OutBack, InOutBack, OutInBack,
        InBounce, OutBounce, InOutBounce, OutInBounce,
        InCurve, OutCurve, SineCurve, CosineCurve,
        Custom,
        NCurveTypes
    };
    using EasingFunction = std::function<double(double)>;

    // A type outside 0-44 gives a Linear curve.
    explicit ZMEasingCurve(Type type = Linear);
    ZMEasingCurve(const ZMEasingCurve& other);
    ZMEasingCurve& operator=(const ZMEasingCurve& other);
    ~ZMEasingCurve();

    Type type() const;
    // Ignored for the current type and for anything outside 0-44.
    void setType(Type type);

    // Holder values, or the defaults 1.0, 0.3 and 1.70158 without a holder.
    double amplitude() const;
    double period() const;
    double overshoot() const;
    // Store a parameter; for types outside 29-40 it does not change the values.
    void setAmplitude(double amplitude);
    void setPeriod(double period);
    void setOvershoot(double overshoot);

    // Makes the curve Custom; an empty function is ignored.
    void setCustomType(const EasingFunction& func);
    // The custom function for a Custom curve, else empty.
    EasingFunction customType() const;

    // Progress is clamped to [0, 1] first.
    double valueForProgress(double progress) const;

    bool operator==(const ZMEasingCurve& other) const;
    bool operator!=(const ZMEasingCurve& other) const { return !(*this == other); }

private:
    void changeType(Type newType);
    ZMEasingCurveFunction* ensureHolder();

    ZMEasingCurvePrivate* d_ptr;
};

// Free easing functions: progress in [0, 1] to eased progress.
double easeNone(double t);
double easeInQuad(double t);
double easeOutQuad(double t);
double easeInOutQuad(double t);
double easeOutInQuad(double t);
double easeInCubic(double t);
double easeOutCubic(double t);
double easeInOutCubic(double t);
double easeOutInCubic(double t);
double easeInQuart(double t);
double easeOutQuart(double t);
double easeInOutQuart(double t);
double easeOutInQuart(double t);
double easeInQuint(double t);
double easeOutQuint(double t);
double easeInOutQuint(double t);
double easeOutInQuint(double t);
double easeInSine(double t);
double easeOutSine(double t);
double easeInOutSine(double t);
double easeOutInSine(double t);
double easeInExpo(double t);
double easeOutExpo(double t);
double easeInOutExpo(double t);
double easeOutInExpo(double t);
double easeInCirc(double t);
double easeOutCirc(double t);
double easeInOutCirc(double t);
double easeOutInCirc(double t);
double easeInElastic_helper(double t, double b, double c, double d, double a, double p);
double easeOutElastic_helper(double t, double b, double c, double d, double a, double p);
double easeInElastic(double t, double a, double p);
double easeOutElastic(double t, double a, double p);
double easeInOutElastic(double t, double a, double p);
double easeOutInElastic(double t, double a, double p);
double easeInBack(double t, double s);
double easeOutBack(double t, double s);
double easeInOutBack(double t, double s);
double easeOutInBack(double t, double s);
double easeOutBounce_helper(double t, double c, double a);
double easeInBounce(double t, double a);
double easeOutBounce(double t, double a);
double easeInOutBounce(double t, double a);
double easeOutInBounce(double t, double a);
double easeInCurve(double t);
double easeOutCurve(double t);
double easeSineCurve(double t);
double easeCosineCurve(double t);

// Custom curves of the map-status animations.
double AccelerationDecelerationEase(double t);  // 1 - (1 - t)^3
double StreetDragInterpolator(double t);                 // 0.75 at 0, 1 at 1

}  // namespace _tavmo_framework
