// Line helpers of the car extension data: the fast length, arcsine and sine
// of its strip builder (no library square root or trigonometry), the Bézier
// corner smoothing of plain lines, and the point comparison it uses.
//
// Units: whatever the caller's points are in; lengths in x and y only.
// Threads: any; the functions touch only their arguments.
#pragma once

#include <vector>

#include "vi/vos/VGeometry.h"
#include "vi/vos/VTypes.h"

namespace Utils {
// True when x, y and z each differ by less than 0.01.
bool PF3Equal(const _VPointF3& a, const _VPointF3& b);
}  // namespace Utils

namespace _tavmo_framework {

namespace carext_fast {
constexpr float kPi = 3.1415927410125732f;
constexpr float kTwoPi = 6.2831854820251465f;
constexpr float kHalfPi = 1.5707963705062866f;
// One Newton step of the inverse square root from the 0x5f3759df estimate.
float Length(float dx, float dy);
float ArcSin(float u);
float ArcCos(float u);
// Parabolic sine, for x in (-pi, pi].
float Sin(float x);
// Brings an angle into (-pi, pi] by one turn at most.
float Wrap(float a);
// Angle of (dx, dy) of length len, in [0, 2 pi).
float Direction(float dx, float dy, float len);
}  // namespace carext_fast

// The smoothed points of a line: corners rounded by Bézier curves of about
// tol on each side, consecutive near-duplicates removed.
std::vector<_VPointF3> Smooth(const CComplexPt3D& line, float tol);

}  // namespace _tavmo_framework
