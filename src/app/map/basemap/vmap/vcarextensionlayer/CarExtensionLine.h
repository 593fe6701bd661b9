// Line helpers of the car extension data: the fast length, arcsine and sine
// of its strip builder (no library square root or trigonometry), the Bézier
// corner smoothing of plain lines, and the point comparison it uses.
//
// Units: whatever the caller's points are in; lengths in x and y only.
// Threads: any; the functions touch only their arguments.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vi/vos/VGeometry.h"
#include "vi/vos/VTypes.h"

namespace Utils {
// True when x, y and z each differ by less than 0.01.
inline bool PF3Equal(const _VPointF3& a, const _VPointF3& b) {
    return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f && std::fabs(a.z - b.z) < 0.01f;
}
}  // namespace Utils

namespace _tavmo_framework {

namespace carext_fast {

constexpr float kPi = 3.1415927410125732f;
constexpr float kTwoPi = 6.2831854820251465f;
constexpr float kHalfPi = 1.5707963705062866f;

// One Newton step of the inverse square root from the 0x5f3759df estimate:
// 1 / the fast length.
inline float InvLength(float dx, float dy) {
    const float q = dx * dx + dy * dy;
    uint32_t bits = 0;
    std::memcpy(&bits, &q, sizeof(bits));
    bits = 0x5f3759dfu - (bits >> 1);
    float y = 0.0f;
    std::memcpy(&y, &bits, sizeof(y));
    return y * (1.5f - 0.5f * q * y * y);
}

inline float Length(float dx, float dy) { return 1.0f / InvLength(dx, dy); }

// An inverse length to multiply by in place of dividing by the length, the
// length taken as at least 0.00001 (a zero or NaN length gives 100000).
inline float DivisorInv(float inv) { return inv >= 0.0f && inv <= 100000.0f ? inv : 100000.0f; }

inline float ArcSin(float u) {
    const float u2 = u * u;
    float p = 1570.005944165283f +
              u2 * (-2703.664106042975f + u2 * (2753.832624036205f + u2 * (-1527.866163211568f + 355.8344664968055f * u2)));
    p = 0.767998895934955f + u2 * (-12.131229199997044f + u2 * (111.6022805454461f + u2 * (-547.8511412592482f + u2 * p)));
    return u * (0.991408990431597f + u2 * p);
}

inline float ArcCos(float u) { return kHalfPi - ArcSin(u); }

// Parabolic sine, for x in (-pi, pi].
inline float Sin(float x) {
    float y = 1.27323954f * x - 0.405284735f * x * std::fabs(x);
    return y + 0.225f * (y * std::fabs(y) - y);
}

// Brings an angle into (-pi, pi] by one turn at most.
inline float Wrap(float a) {
    if (a > kPi) return a - kTwoPi;
    if (a <= -kPi) return a + kTwoPi;
    return a;
}

// Angle of (dx, dy) of length len, in [0, 2 pi).
inline float Direction(float dx, float dy, float len) {
    float u = dx / (len < 0.00001f ? 0.00001f : len);
    // The length is approximate: a ratio just past 1 stays on the curve.
    if (u > 1.0f) u = 1.0f;
    if (u < -1.0f) u = -1.0f;
    const float a = ArcCos(u);
    return dy < 0.0f ? kTwoPi - a : a;
}

}  // namespace carext_fast

// The smoothed points of a line: corners rounded by Bézier curves of about
// tol on each side, consecutive near-duplicates removed.
std::vector<_VPointF3> Smooth(const CComplexPt3D& line, float tol);

}  // namespace _tavmo_framework
