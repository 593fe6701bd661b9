#include "app/map/basemap/animation/ZMEasingCurve.h"

#include <cmath>
#include <cstdlib>

namespace _tavmo_framework {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDefaultPeriod = 0.3;
constexpr double kDefaultAmplitude = 1.0;
constexpr double kDefaultOvershoot = 1.70158;
constexpr double kUnset = -1.0;

// Equal within a relative 1e-5; zero equals only zero.
bool fuzzyCompare(double x, double y) {
    return std::fabs(x - y) * 100000.0 <= std::fmin(std::fabs(x), std::fabs(y));
}

double sinProgress(double x) { return 0.5 * std::sin(kPi * x - kPi / 2) + 0.5; }

double smoothMix(double x) {
    double m = 1 - 2 * x + 0.3;
    if (!(m > 0)) return 0;
    if (!(m < 1)) return 1;
    return m;
}

double outIn(double (*out)(double), double (*in)(double), double t) {
    if (t < 0.5) return 0.5 * out(2 * t);
    return 0.5 * in(2 * t - 1) + 0.5;
}

using Plain = double (*)(double);

Plain plainFunction(int type) {
    static const Plain kTable[] = {
        easeNone,
        easeInQuad, easeOutQuad, easeInOutQuad, easeOutInQuad,
        easeInCubic, easeOutCubic, easeInOutCubic, easeOutInCubic,
        easeInQuart, easeOutQuart, easeInOutQuart, easeOutInQuart,
        easeInQuint, easeOutQuint, easeInOutQuint, easeOutInQuint,
        easeInSine, easeOutSine, easeInOutSine, easeOutInSine,
        easeInExpo, easeOutExpo, easeInOutExpo, easeOutInExpo,
        easeInCirc, easeOutCirc, easeInOutCirc, easeOutInCirc,
    };
    if (type >= 0 && type <= ZMEasingCurve::OutInCirc) return kTable[type];
    switch (type) {
        case ZMEasingCurve::InCurve: return easeInCurve;
        case ZMEasingCurve::OutCurve: return easeOutCurve;
        case ZMEasingCurve::SineCurve: return easeSineCurve;
        case ZMEasingCurve::CosineCurve: return easeCosineCurve;
        default: return nullptr;
    }
}

bool hasHolderType(int type) { return type >= ZMEasingCurve::InElastic && type <= ZMEasingCurve::OutInBounce; }

ZMEasingCurveFunction* holderFor(int type) {
    if (type >= ZMEasingCurve::InElastic && type <= ZMEasingCurve::OutInElastic)
        return new ElasticEase(type - ZMEasingCurve::InElastic);
    if (type >= ZMEasingCurve::InBack && type <= ZMEasingCurve::OutInBack)
        return new BackEase(type - ZMEasingCurve::InBack);
    if (type >= ZMEasingCurve::InBounce && type <= ZMEasingCurve::OutInBounce)
        return new BounceEase(type - ZMEasingCurve::InBounce);
    return new ZMEasingCurveFunction(ZMEasingCurveFunction::In);
}

const Plain* plainTarget(const ZMEasingCurve::EasingFunction& f) {
    return f ? f.target<Plain>() : nullptr;
}

}  // namespace

// ---- free functions -------------------------------------------------------

double easeNone(double t) { return t; }
double easeInQuad(double t) { return t * t; }
double easeOutQuad(double t) { return -t * (t - 2); }
double easeInOutQuad(double t) {
    double u = t * 2;
    if (u < 1) return u * u / 2;
    --u;
    return -0.5 * (u * (u - 2) - 1);
}
double easeOutInQuad(double t) { return outIn(easeOutQuad, easeInQuad, t); }

double easeInCubic(double t) { return t * t * t; }
double easeOutCubic(double t) {
    double v = t - 1;
    return v * v * v + 1;
}
double easeInOutCubic(double t) {
    double u = t * 2;
    if (u < 1) return 0.5 * u * u * u;
    u -= 2;
    return 0.5 * (u * u * u + 2);
}
double easeOutInCubic(double t) { return outIn(easeOutCubic, easeInCubic, t); }

double easeInQuart(double t) { return t * t * t * t; }
double easeOutQuart(double t) {
    double v = t - 1;
    return -(v * v * v * v - 1);
}
double easeInOutQuart(double t) {
    double u = t * 2;
    if (u < 1) return 0.5 * u * u * u * u;
    u -= 2;
    return -0.5 * (u * u * u * u - 2);
}
double easeOutInQuart(double t) { return outIn(easeOutQuart, easeInQuart, t); }

double easeInQuint(double t) { return t * t * t * t * t; }
double easeOutQuint(double t) {
    double v = t - 1;
    return v * v * v * v * v + 1;
}
double easeInOutQuint(double t) {
    double u = t * 2;
    if (u < 1) return 0.5 * u * u * u * u * u;
    u -= 2;
    return 0.5 * (u * u * u * u * u + 2);
}
double easeOutInQuint(double t) { return outIn(easeOutQuint, easeInQuint, t); }

double easeInSine(double t) { return t == 1.0 ? 1.0 : 1 - std::cos(t * kPi / 2); }
double easeOutSine(double t) { return std::sin(t * kPi / 2); }
double easeInOutSine(double t) { return -0.5 * (std::cos(kPi * t) - 1); }
double easeOutInSine(double t) { return outIn(easeOutSine, easeInSine, t); }

double easeInExpo(double t) {
    return (t == 0 || t == 1.0) ? t : std::pow(2.0, 10 * (t - 1)) - 0.001;
}
double easeOutExpo(double t) { return t == 1.0 ? 1.0 : 1.001 * (1 - std::pow(2.0, -10 * t)); }
double easeInOutExpo(double t) {
    if (t == 0.0) return 0.0;
    if (t == 1.0) return 1.0;
    double u = t * 2;
    if (u < 1) return 0.5 * std::pow(2.0, 10 * (u - 1)) - 0.0005;
    return 0.50025 * (2 - std::pow(2.0, -10 * (u - 1)));
}
double easeOutInExpo(double t) { return outIn(easeOutExpo, easeInExpo, t); }

double easeInCirc(double t) { return -(std::sqrt(1 - t * t) - 1); }
double easeOutCirc(double t) {
    double v = t - 1;
    return std::sqrt(1 - v * v);
}
double easeInOutCirc(double t) {
    double u = t * 2;
    if (u < 1) return -0.5 * (std::sqrt(1 - u * u) - 1);
    u -= 2;
    return 0.5 * (std::sqrt(1 - u * u) + 1);
}
double easeOutInCirc(double t) { return outIn(easeOutCirc, easeInCirc, t); }

double easeInElastic_helper(double t, double b, double c, double d, double a, double p) {
    if (t == 0) return b;
    double t_adj = t / d;
    if (t_adj == 1) return b + c;
    double s;
    if (a < std::fabs(c)) {
        a = c;
        s = p / 4.0;
    } else {
        s = p / (2 * kPi) * std::asin(c / a);
    }
    return b - a * std::pow(2.0, 10 * (t_adj - 1)) * std::sin(((t_adj - 1) * d - s) * (2 * kPi) / p);
}

double easeOutElastic_helper(double t, double /*b*/, double c, double /*d*/, double a, double p) {
    if (t == 0) return 0;
    if (t == 1) return c;
    double s;
    if (a < c) {
        a = c;
        s = p / 4.0;
    } else {
        s = p / (2 * kPi) * std::asin(c / a);
    }
    return a * std::pow(2.0, -10 * t) * std::sin((t - s) * (2 * kPi) / p) + c;
}

double easeInElastic(double t, double a, double p) { return easeInElastic_helper(t, 0, 1, 1, a, p); }
double easeOutElastic(double t, double a, double p) { return easeOutElastic_helper(t, 0, 1, 1, a, p); }
double easeInOutElastic(double t, double a, double p) {
    if (t == 0) return 0.0;
    double u = t * 2;
    if (u == 2) return 1.0;
    double s;
    if (a < 1) {
        a = 1;
        s = p / 4.0;
    } else {
        s = p / (2 * kPi) * std::asin(1 / a);
    }
    if (u < 1) return -0.5 * (a * std::pow(2.0, 10 * (u - 1)) * std::sin((u - 1 - s) * (2 * kPi) / p));
    return a * std::pow(2.0, -10 * (u - 1)) * std::sin((u - 1 - s) * (2 * kPi) / p) * 0.5 + 1.0;
}
double easeOutInElastic(double t, double a, double p) {
    if (t < 0.5) return easeOutElastic_helper(t * 2, 0, 0.5, 1.0, a, p);
    return easeInElastic_helper(2 * t - 1.0, 0.5, 0.5, 1.0, a, p);
}

double easeInBack(double t, double s) { return t * t * ((s + 1) * t - s); }
double easeOutBack(double t, double s) {
    double v = t - 1.0;
    return v * v * ((s + 1) * v + s) + 1;
}
double easeInOutBack(double t, double s) {
    // The factor is 1.525 rounded to single precision.
    s *= static_cast<double>(1.525f);
    double u = t * 2;
    if (u < 1) return 0.5 * (u * u * ((s + 1) * u - s));
    u -= 2;
    return 0.5 * (u * u * ((s + 1) * u + s) + 2);
}
double easeOutInBack(double t, double s) {
    if (t < 0.5) return easeOutBack(2 * t, s) / 2;
    return easeInBack(2 * t - 1, s) / 2 + 0.5;
}

double easeOutBounce_helper(double t, double c, double a) {
    if (t == 1.0) return c;
    if (t < (4 / 11.0)) return c * (7.5625 * t * t);
    if (t < (8 / 11.0)) {
        t -= (6 / 11.0);
        return -a * (1. - (7.5625 * t * t + .75)) + c;
    }
    if (t < (10 / 11.0)) {
        t -= (9 / 11.0);
        return -a * (1. - (7.5625 * t * t + .9375)) + c;
    }
    t -= (21 / 22.0);
    return -a * (1. - (7.5625 * t * t + .984375)) + c;
}
double easeOutBounce(double t, double a) { return easeOutBounce_helper(t, 1, a); }
double easeInBounce(double t, double a) { return 1.0 - easeOutBounce_helper(1.0 - t, 1.0, a); }
double easeInOutBounce(double t, double a) {
    if (t < 0.5) return easeInBounce(2 * t, a) / 2;
    return (t == 1.0) ? 1.0 : easeOutBounce(2 * t - 1, a) / 2 + 0.5;
}
double easeOutInBounce(double t, double a) {
    if (t < 0.5) return easeOutBounce_helper(t * 2, 0.5, a);
    return 1.0 - easeOutBounce_helper(2.0 - 2 * t, 0.5, a);
}

double easeInCurve(double t) {
    double m = smoothMix(t);
    return sinProgress(t) * m + t * (1 - m);
}
double easeOutCurve(double t) {
    double m = smoothMix(1 - t);
    return sinProgress(t) * m + t * (1 - m);
}
double easeSineCurve(double t) { return (std::sin(((t * kPi * 2)) - kPi * 0.5) + 1) / 2; }
double easeCosineCurve(double t) { return (std::cos(((t * kPi * 2)) - kPi * 0.5) + 1) / 2; }

double AccelerationDecelerationEase(double t) { return t * (3 + t * (t - 3)); }
double StreetDragInterpolator(double t) {
    double v = (1 + t) / 2;
    return -v * (v - 2);
}

// ---- holders --------------------------------------------------------------

ZMEasingCurveFunction::ZMEasingCurveFunction(int type, double period, double amplitude, double overshoot)
    : _t(type), _p(period), _a(amplitude), _o(overshoot) {}

ZMEasingCurveFunction::~ZMEasingCurveFunction() = default;

double ZMEasingCurveFunction::value(double t) { return t; }

ZMEasingCurveFunction* ZMEasingCurveFunction::copy() const { return new ZMEasingCurveFunction(_t, _p, _a, _o); }

bool ZMEasingCurveFunction::operator==(const ZMEasingCurveFunction& other) const {
    return _t == other._t && fuzzyCompare(_p, other._p) && fuzzyCompare(_a, other._a) &&
           fuzzyCompare(_o, other._o);
}

double ElasticEase::value(double t) {
    double p = _p < 0 ? kDefaultPeriod : _p;
    double a = _a < 0 ? kDefaultAmplitude : _a;
    switch (_t) {
        case In: return easeInElastic(t, a, p);
        case Out: return easeOutElastic(t, a, p);
        case InOut: return easeInOutElastic(t, a, p);
        case OutIn: return easeOutInElastic(t, a, p);
        default: return t;
    }
}

ZMEasingCurveFunction* ElasticEase::copy() const {
    ElasticEase* rv = new ElasticEase(_t);
    rv->_p = _p;
    rv->_a = _a;
    return rv;
}

double BackEase::value(double t) {
    double o = _o < 0 ? kDefaultOvershoot : _o;
    switch (_t) {
        case In: return easeInBack(t, o);
        case Out: return easeOutBack(t, o);
        case InOut: return easeInOutBack(t, o);
        case OutIn: return easeOutInBack(t, o);
        default: return t;
    }
}

ZMEasingCurveFunction* BackEase::copy() const {
    BackEase* rv = new BackEase(_t);
    rv->_o = _o;
    return rv;
}

double BounceEase::value(double t) {
    double a = _a < 0 ? kDefaultAmplitude : _a;
    switch (_t) {
        case In: return easeInBounce(t, a);
        case Out: return easeOutBounce(t, a);
        case InOut: return easeInOutBounce(t, a);
        case OutIn: return easeOutInBounce(t, a);
        default: return t;
    }
}

ZMEasingCurveFunction* BounceEase::copy() const {
    BounceEase* rv = new BounceEase(_t);
    rv->_a = _a;
    return rv;
}

// ---- the curve ------------------------------------------------------------

struct ZMEasingCurvePrivate {
    ZMEasingCurve::Type type = ZMEasingCurve::Linear;
    ZMEasingCurveFunction* params = nullptr;  // owned
    ZMEasingCurve::EasingFunction easingFunction{easeNone};
    Plain plain = easeNone;  // easingFunction's target when it is a plain function, else null

    void setFunction(const ZMEasingCurve::EasingFunction& f) {
        easingFunction = f;
        const Plain* target = plainTarget(f);
        plain = target ? *target : nullptr;
    }
};

ZMEasingCurve::ZMEasingCurve(Type type) : d_ptr(new ZMEasingCurvePrivate) { setType(type); }

ZMEasingCurve::ZMEasingCurve(const ZMEasingCurve& other) : d_ptr(new ZMEasingCurvePrivate(*other.d_ptr)) {
    if (other.d_ptr->params) d_ptr->params = other.d_ptr->params->copy();
}

ZMEasingCurve& ZMEasingCurve::operator=(const ZMEasingCurve& other) {
    if (this == &other) return *this;
    delete d_ptr->params;
    d_ptr->params = other.d_ptr->params ? other.d_ptr->params->copy() : nullptr;
    d_ptr->type = other.d_ptr->type;
    d_ptr->setFunction(other.d_ptr->easingFunction);
    return *this;
}

ZMEasingCurve::~ZMEasingCurve() {
    delete d_ptr->params;
    delete d_ptr;
}

ZMEasingCurve::Type ZMEasingCurve::type() const { return d_ptr->type; }

void ZMEasingCurve::setType(Type type) {
    if (d_ptr->type == type || static_cast<unsigned>(type) > static_cast<unsigned>(CosineCurve)) return;
    changeType(type);
}

void ZMEasingCurve::changeType(Type newType) {
    double amp = kUnset, period = kUnset, overshoot = kUnset;
    const bool hadHolder = d_ptr->params != nullptr;
    if (hadHolder) {
        amp = d_ptr->params->_a;
        period = d_ptr->params->_p;
        overshoot = d_ptr->params->_o;
        delete d_ptr->params;
        d_ptr->params = nullptr;
    }
    if (hasHolderType(newType)) {
        d_ptr->params = holderFor(newType);
        if (amp != kUnset) d_ptr->params->_a = amp;
        if (period != kUnset) d_ptr->params->_p = period;
        if (overshoot != kUnset) d_ptr->params->_o = overshoot;
        d_ptr->setFunction(nullptr);
    } else {
        // Parameters set earlier stay readable; the new type's own function
        // (or the custom one) drives the values.
        if (hadHolder) d_ptr->params = new ZMEasingCurveFunction(ZMEasingCurveFunction::In, period, amp, overshoot);
        if (newType != Custom) d_ptr->setFunction(plainFunction(newType));
    }
    d_ptr->type = newType;
}

ZMEasingCurveFunction* ZMEasingCurve::ensureHolder() {
    if (!d_ptr->params) d_ptr->params = holderFor(d_ptr->type);
    return d_ptr->params;
}

double ZMEasingCurve::amplitude() const { return d_ptr->params ? d_ptr->params->_a : kDefaultAmplitude; }
double ZMEasingCurve::period() const { return d_ptr->params ? d_ptr->params->_p : kDefaultPeriod; }
double ZMEasingCurve::overshoot() const { return d_ptr->params ? d_ptr->params->_o : kDefaultOvershoot; }
void ZMEasingCurve::setAmplitude(double amplitude) { ensureHolder()->_a = amplitude; }
void ZMEasingCurve::setPeriod(double period) { ensureHolder()->_p = period; }
void ZMEasingCurve::setOvershoot(double overshoot) { ensureHolder()->_o = overshoot; }

void ZMEasingCurve::setCustomType(const EasingFunction& func) {
    if (!func) return;
    d_ptr->setFunction(func);
    changeType(Custom);
}

ZMEasingCurve::EasingFunction ZMEasingCurve::customType() const {
    return d_ptr->type == Custom ? d_ptr->easingFunction : EasingFunction();
}

double ZMEasingCurve::valueForProgress(double progress) const {
    if (progress > 1.0) progress = 1.0;
    if (progress < 0.0) progress = 0.0;
    if (d_ptr->plain) return d_ptr->plain(progress);
    if (d_ptr->easingFunction) return d_ptr->easingFunction(progress);
    if (d_ptr->params) return d_ptr->params->value(progress);
    return progress;
}

bool ZMEasingCurve::operator==(const ZMEasingCurve& other) const {
    const Plain* mine = plainTarget(d_ptr->easingFunction);
    const Plain* theirs = plainTarget(other.d_ptr->easingFunction);
    if ((mine == nullptr) != (theirs == nullptr)) return false;
    if (mine && *mine != *theirs) return false;
    if (d_ptr->type != other.d_ptr->type) return false;
    const ZMEasingCurveFunction* a = d_ptr->params;
    const ZMEasingCurveFunction* b = other.d_ptr->params;
    if (a && b) return *a == *b;
    if (a || b) {
        return fuzzyCompare(amplitude(), other.amplitude()) && fuzzyCompare(period(), other.period()) &&
               fuzzyCompare(overshoot(), other.overshoot());
    }
    return true;
}

}  // namespace _tavmo_framework
