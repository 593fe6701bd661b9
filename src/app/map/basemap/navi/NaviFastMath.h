// NaviFastMath: the small numeric helpers of the car-navigation layers: a
// fast arctangent, rounding half away from zero, the level key of cached
// route geometry, and checked conversions of reply numbers (doubles) to
// integers. Lengths use SpatialUtils::FastLength.
//
// Units: FastAtan2 in radians; LevelKey takes a map level.
// Threads: pure functions; any thread.
#pragma once

#include <cmath>
#include <cstdint>

namespace _tavmo_framework {
namespace NaviFastMath {

constexpr int kMinLevelKey = 4;
constexpr int kMaxLevelKey = 20;

// atan2(y, x) by the rational form z / (1 + 0.28 z^2), within about 0.005
// rad; 0 for (0, 0) and for NaN input.
inline float FastAtan2(float y, float x) {
    constexpr float kPi = 3.14159265f, kHalfPi = 1.57079633f;
    if (!(std::isfinite(x) && std::isfinite(y))) return 0.0f;
    if (x == 0.0f) {
        if (y > 0.0f) return kHalfPi;
        if (y < 0.0f) return -kHalfPi;
        return 0.0f;
    }
    const float z = y / x;
    float a;
    if (std::fabs(z) < 1.0f) {
        a = z / (1.0f + 0.28f * z * z);
        if (x < 0.0f) return y < 0.0f ? a - kPi : a + kPi;
        return a;
    }
    a = kHalfPi - z / (z * z + 0.28f);
    return y < 0.0f ? a - kPi : a;
}

// v rounded half away from zero (2.5 -> 3, -2.5 -> -3); NaN stays NaN.
inline double RoundHalfAway(double v) { return v >= 0.0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5); }

// The level key of a map level: rounded half away from zero, clamped to
// 4 .. 20. NaN gives 20 (the key every route version builds).
inline int LevelKey(double level) {
    if (std::isnan(level)) return kMaxLevelKey;
    const double r = RoundHalfAway(level);
    if (r < kMinLevelKey) return kMinLevelKey;
    if (r > kMaxLevelKey) return kMaxLevelKey;
    return static_cast<int>(r);
}

// v truncated toward zero into out; false (out untouched) for NaN, an
// infinity or a value outside the int32 range.
inline bool ToInt32(double v, int& out) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
    out = static_cast<int>(v);
    return true;
}

// A 64-bit id sent as a double: finite values in [0, 2^64) truncated, those
// from 2^63 on taken through 2^63 so that no conversion overflows; 0 else.
inline uint64_t ToUid(double v) {
    constexpr double k2p63 = 9223372036854775808.0;
    if (!(v >= 0.0 && v < 2.0 * k2p63)) return 0;
    if (v < k2p63) return static_cast<uint64_t>(v);
    return static_cast<uint64_t>(v - k2p63) + (uint64_t{1} << 63);
}

}  // namespace NaviFastMath
}  // namespace _tavmo_framework
