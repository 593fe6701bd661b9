#include "app/map/basemap/animation/AnimationFrameworkInterpolator.h"

namespace animationframework {

namespace {

const double kBack = 1.70158;
const double kBackIn = 2.70158;
const double kBackInOutA = 3.5949095;
const double kBackInOutB = 2.5949095;

double Duration(const EasingInterpolatorConfig& c) { return static_cast<double>(c.duration); }
// Half the duration in whole milliseconds.
double Half(const EasingInterpolatorConfig& c) { return static_cast<double>(c.duration / 2); }
double End(const EasingInterpolatorConfig& c) { return c.startValue + c.change; }

}  // namespace

double Interpolator::GetValue(InterpolatorConfig&, double) { return 0.0; }

double EasingInterpolator::GetValue(EasingInterpolatorConfig&, double) { return 0.0; }

double EaseInQuadInterpolator::Ease(const EasingInterpolatorConfig& c, double t) {
    if (c.duration == 0) return End(c);
    const double p = t / Duration(c);
    return c.change * p * p + c.startValue;
}

double EaseOutQuadInterpolator::Ease(const EasingInterpolatorConfig& c, double t) {
    if (c.duration == 0) return End(c);
    const double p = t / Duration(c);
    return -c.change * p * (p - 2.0) + c.startValue;
}

double EaseInOutQuadInterpolator::Ease(const EasingInterpolatorConfig& c, double t) {
    if (c.duration < 2) return End(c);
    const double u = t / Half(c);
    if (u < 1.0) return c.change / 2.0 * u * u + c.startValue;
    return -c.change / 2.0 * ((u - 1.0) * (u - 3.0) - 1.0) + c.startValue;
}

double EaseInCubicInterpolator::Ease(const EasingInterpolatorConfig& c, double t) {
    if (c.duration == 0) return End(c);
    const double p = t / Duration(c);
    return c.change * p * p * p + c.startValue;
}

double EaseOutCubicInterpolator::Ease(const EasingInterpolatorConfig& c, double t) {
    if (c.duration == 0) return End(c);
    const double p = t / Duration(c) - 1.0;
    return c.change * (p * p * p + 1.0) + c.startValue;
}

double EaseInOutCubicInterpolator::Ease(const EasingInterpolatorConfig& c, double t) {
    if (c.duration < 2) return End(c);
    const double u = t / Half(c);
    if (u < 1.0) return c.change / 2.0 * u * u * u + c.startValue;
    const double w = u - 2.0;
    return c.change / 2.0 * (w * w * w + 2.0) + c.startValue;
}

double EaseInQuartInterpolator::Ease(const EasingInterpolatorConfig& c, double t) {
    if (c.duration == 0) return End(c);
    const double p = t / Duration(c);
    return c.change * p * p * p * p + c.startValue;
}

double EaseOutQuartInterpolator::Ease(const EasingInterpolatorConfig& c, double t) {
    if (c.duration == 0) return End(c);
    const double p = t / Duration(c) - 1.0;
    return -c.change * (p * p * p * p - 1.0) + c.startValue;
}

double EaseInOutQuartInterpolator::Ease(const EasingInterpolatorConfig& c, double t) {
    if (c.duration < 2) return End(c);
    const double u = t / Half(c);
    if (u < 1.0) return c.change / 2.0 * u * u * u * u + c.startValue;
    const double w = u - 2.0;
    return -c.change / 2.0 * (w * w * w * w - 2.0) + c.startValue;
}

double EaseInQuintInterpolator::Ease(const EasingInterpolatorConfig& c, double t) {
    if (c.duration == 0) return End(c);
    const double p = t / Duration(c);
    return c.change * p * p * p * p * p + c.startValue;
}

double EaseOutQuintInterpolator::Ease(const EasingInterpolatorConfig& c, double t) {
    if (c.duration == 0) return End(c);
    const double p = t / Duration(c) - 1.0;
    return c.change * (p * p * p * p * p + 1.0) + c.startValue;
}

double EaseInOutQuintInterpolator::Ease(const EasingInterpolatorConfig& c, double t) {
    if (c.duration < 2) return End(c);
    const double u = t / Half(c);
    if (u < 1.0) return c.change / 2.0 * u * u * u * u * u + c.startValue;
    const double w = u - 2.0;
    return c.change / 2.0 * (w * w * w * w * w + 2.0) + c.startValue;
}

double EaseInBackInterpolator::Ease(const EasingInterpolatorConfig& c, double t) {
    if (c.duration == 0) return End(c);
    const double p = t / Duration(c);
    return c.change * p * p * (kBackIn * p - kBack) + c.startValue;
}

double EaseOutBackInterpolator::Ease(const EasingInterpolatorConfig& c, double t) {
    if (c.duration == 0) return End(c);
    const double v = t / Duration(c) - 1.0;
    return c.change * ((kBackIn * v + kBack) * v * v + 1.0) + c.startValue;
}

double EaseInOutBackInterpolator::Ease(const EasingInterpolatorConfig& c, double t) {
    if (c.duration < 2) return End(c);
    const double u = t / Half(c);
    if (u < 1.0) return c.change / 2.0 * u * u * (kBackInOutA * u - kBackInOutB) + c.startValue;
    const double w = u - 2.0;
    return c.change / 2.0 * (w * w * (kBackInOutA * w + kBackInOutB) + 2.0) + c.startValue;
}

}  // namespace animationframework
