#include "app/map/basemap/animation/Interpolator.h"

namespace _tavmo_framework {

namespace {

// The back-ease constants are single-precision values used in double
// arithmetic.
const double kBackOutA = static_cast<double>(4.70158f);
const double kBackOutB = static_cast<double>(3.70158f);
const double kBackInOutA = 3.59490966796875;
const double kBackInOutB = 2.59490966796875;

// The change as the value formulas take it: through a float.
double FloatChange(double start, double end) { return static_cast<double>(static_cast<float>(end - start)); }
// Half the change, halved in float.
double HalfFloatChange(double start, double end) {
    return static_cast<double>(static_cast<float>(end - start) * 0.5f);
}

}  // namespace

double Interpolator::GetValue(double) { return 0.0; }

double AccelerationDecelerationInterpolator::GetValue(double x) {
    const double t = m_dDuration;
    if (t <= 0.0) return m_dEnd - m_dStart;
    return (m_dEnd - m_dStart) * (x * x * x / 6.0 - t * x * x / 2.0 + t * t * x / 2.0) / (t * t * t / 6.0);
}

double DecelarationInterpolator::GetValue(double x) {
    const double t = m_dDuration;
    if (t <= 0.0) return m_dEnd - m_dStart;
    return (m_dEnd - m_dStart) * 2.0 / (t * t) * (x * t - x * x / 2.0);
}

double AccelerationInterpolator::GetValue(double x) {
    const double t = m_dDuration;
    if (t <= 0.0) return m_dEnd - m_dStart;
    return x * ((m_dEnd - m_dStart) * x) / (t * t);
}

double EaseBackOutInterpolator::GetValue(double x) {
    if (m_dDuration <= 0.0) return m_dEnd;
    const double u = x / m_dDuration - 1.0;
    const double d = FloatChange(m_dStart, m_dEnd);
    return m_dStart + d * ((u * kBackOutA + kBackOutB) * u * u + 1.0);
}

double BackEaseInOutInterpolator::GetValue(double x) {
    if (m_dDuration <= 0.0) return m_dEnd;
    const double u = x / (m_dDuration / 2.0);
    const double d = HalfFloatChange(m_dStart, m_dEnd);
    if (u < 1.0) return m_dStart + d * (u * kBackInOutA - kBackInOutB) * u * u;
    const double w = u - 2.0;
    return m_dStart + d * ((w * kBackInOutA + kBackInOutB) * w * w + 2.0);
}

double QuintEaseOutInterpolator::GetValue(double x) {
    if (m_dDuration <= 0.0) return m_dEnd;
    const double u = x / m_dDuration - 1.0;
    const double d = FloatChange(m_dStart, m_dEnd);
    return m_dStart + (u * u * u * u * u + 1.0) * d;
}

double QuintEaseInOutInterpolator::GetValue(double x) {
    if (m_dDuration <= 0.0) return m_dEnd;
    const double u = x / (m_dDuration / 2.0);
    const double d = HalfFloatChange(m_dStart, m_dEnd);
    if (u < 1.0) return m_dStart + d * u * u * u * u * u;
    const double w = u - 2.0;
    return m_dStart + (w * w * w * w * w + 2.0) * d;
}

}  // namespace _tavmo_framework
