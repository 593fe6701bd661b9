#include "app/map/basemap/animation/ZMDataType.h"

#include <climits>
#include <cmath>

namespace _tavmo_framework {

namespace {

// Toward zero, saturating; NaN gives 0.
int truncToInt(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return INT_MAX;
    if (x <= -2147483648.0) return INT_MIN;
    return static_cast<int>(x);
}

int saturate(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

template <class T>
T combine(int op, T a, T b) {
    switch (op) {
        case 0: return a + b;
        case 1: return a - b;
        default: return a * b;
    }
}

}  // namespace

ZMDataType ZMDataType::apply(Op op, double x, float xf, int xi) {
    switch (m_type) {
        case Int: m_iValue = saturate(combine<long long>(op, m_iValue, xi)); break;
        case Float: m_fValue = combine<float>(op, m_fValue, xf); break;
        case Double: m_dValue = combine<double>(op, m_dValue, x); break;
        case Invalid: break;
    }
    return *this;
}

ZMDataType ZMDataType::operator+(int x) { return apply(Add, x, static_cast<float>(x), x); }
ZMDataType ZMDataType::operator+(float x) { return apply(Add, x, x, truncToInt(x)); }
ZMDataType ZMDataType::operator+(double x) { return apply(Add, x, static_cast<float>(x), truncToInt(x)); }
ZMDataType ZMDataType::operator-(int x) { return apply(Sub, x, static_cast<float>(x), x); }
ZMDataType ZMDataType::operator-(float x) { return apply(Sub, x, x, truncToInt(x)); }
ZMDataType ZMDataType::operator-(double x) { return apply(Sub, x, static_cast<float>(x), truncToInt(x)); }
ZMDataType ZMDataType::operator*(int x) { return apply(Mul, x, static_cast<float>(x), x); }
ZMDataType ZMDataType::operator*(float x) { return apply(Mul, x, x, truncToInt(x)); }
ZMDataType ZMDataType::operator*(double x) { return apply(Mul, x, static_cast<float>(x), truncToInt(x)); }

ZMDataType ZMDataType::applyValue(Op op, const ZMDataType& b) {
    switch (b.m_type) {
        case Int: return apply(op, b.m_iValue, static_cast<float>(b.m_iValue), b.m_iValue);
        case Float: return apply(op, b.m_fValue, b.m_fValue, truncToInt(b.m_fValue));
        case Double: return apply(op, b.m_dValue, static_cast<float>(b.m_dValue), truncToInt(b.m_dValue));
        case Invalid: break;
    }
    return *this;
}

ZMDataType ZMDataType::operator*(const ZMDataType& b) { return applyValue(Mul, b); }

ZMDataType operator+(const ZMDataType& a, const ZMDataType& b) {
    ZMDataType r = a;
    return r.applyValue(ZMDataType::Add, b);
}

ZMDataType operator-(const ZMDataType& a, const ZMDataType& b) {
    ZMDataType r = a;
    return r.applyValue(ZMDataType::Sub, b);
}

int ZMDataType::toInt() const {
    switch (m_type) {
        case Int: return m_iValue;
        case Float: return truncToInt(m_fValue);
        case Double: return truncToInt(m_dValue);
        case Invalid: break;
    }
    return 0;
}

double ZMDataType::toDouble() const {
    switch (m_type) {
        case Int: return m_iValue;
        case Float: return m_fValue;
        case Double: return m_dValue;
        case Invalid: break;
    }
    return 0;
}

}  // namespace _tavmo_framework
