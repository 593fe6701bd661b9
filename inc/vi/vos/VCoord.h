// Coordinate converters between WGS-84, GCJ-02 ("gcj02ll"), the map's own
// longitude/latitude ("zq09ll") and its Mercator metres ("zq09mc").
// Points are (x = longitude, y = latitude) in degrees, or (x, y) in metres.
//
// Formulas:
// - WGS-84 -> GCJ-02: the standard national offset. With x = lon - 105,
//   y = lat - 35:
//     T_lat = -100 + 2x + 3y + 0.2y^2 + 0.1xy + 0.2 sqrt|x|
//             + (20 sin 6pi x + 20 sin 2pi x) 2/3 + (20 sin pi y + 40 sin(pi y / 3)) 2/3
//             + (160 sin(pi y / 12) + 320 sin(pi y / 30)) 2/3
//     T_lon = 300 + x + 2y + 0.1x^2 + 0.1xy + 0.1 sqrt|x|
//             + (20 sin 6pi x + 20 sin 2pi x) 2/3 + (20 sin pi x + 40 sin(pi x / 3)) 2/3
//             + (150 sin(pi x / 12) + 300 sin(pi x / 30)) 2/3
//   on the Krasovsky ellipsoid (a = 6378245, e^2 = 0.00669342162296594323),
//   with m = 1 - e^2 sin^2(lat):
//     dlat = T_lat * 180 / (pi a (1 - e^2) / (m sqrt m))
//     dlon = T_lon * 180 / (pi a cos(lat) / sqrt m)
//   Applied only inside the national box (lon 72.0..137.9, lat 0.8..55.9);
//   outside it the converter reports that it did not convert.
// - GCJ-02 -> zq09ll: a small smooth offset of this library's own:
//     lon' = lon + 0.0065 + 0.00003 sin(pi lat / 30)
//     lat' = lat + 0.0060 + 0.00003 cos(pi lon / 30)
//   zq09ll -> GCJ-02 inverts it by fixed-point iteration (error < 1e-12 deg).
// - zq09ll <-> zq09mc: spherical Mercator, R = 6378137 m:
//     x = R lon (radians), y = R ln tan(pi/4 + lat/2); latitude is clamped to
//     +-85.05112878 degrees.
//
// Results: the int converters answer 0 on success and write *out; a
// non-zero answer means "did not convert" (outside the national box, or a
// coordinate that is not finite). On non-zero, *out receives the input
// unchanged (wgsll_to_zqll: the zq09ll of the unshifted input).
//
// Threads: any thread.
#pragma once

#include "vi/vos/VTypes.h"

namespace _tavmo_vi {

// zq09mc -> zq09ll.
_VDPoint mc2ll(const _VDPoint& mc);
// zq09ll -> zq09mc.
_VDPoint ll2mc(const _VDPoint& ll);
int zqll_to_gcjll(const _VDPoint& zq, _VDPoint* gcj);
int gcjll_to_zqll(const _VDPoint& gcj, _VDPoint* zq);
int wgsll_to_gcjll(const _VDPoint& wgs, _VDPoint* gcj);
int wgsll_to_zqll(const _VDPoint& wgs, _VDPoint* zq);

// Inside the box where the national offset applies.
bool IsInNationalBox(double lon, double lat);

}  // namespace _tavmo_vi
