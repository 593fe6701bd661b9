// Coordinate conversion between the named systems of the walking engine:
// "wgs84ll" (GPS), "gcj02ll" (the engine's working system), "zq09ll" (the
// map's own longitude/latitude) and "zq09mc" (its Mercator metres). A name is
// examined by its beginning and its last two characters. coordtrans only
// picks and chains the base library's converters (vi/vos/VCoord.h).
//
// Threads: any thread.
#pragma once

#include "app/walk/guidance/util/walk_naviengine_def.h"

namespace walk_navi {

// Converts (x, y) from the system from into to: 1 with both outputs written,
// 0 with the outputs untouched (unsupported pair, a converter that failed
// where its report counts, a non-finite input, a null or short name). The
// outputs may be the variables the inputs were read from.
int coordtrans(const char* from, const char* to, double x, double y, double& outX, double& outY);
// 1 when name begins with "wgs84", "gcj02" or "zq09" and ends in "ll" or "mc".
int valid(const char* name);

// 1 when x or y lies outside (-1e-6, 1e-6): (0, 0) is no position, nor NaN.
int IsPointValid(const _NE_Pos_t& pos);
// pos from "gcj02ll" to "zq09mc" in place; coordtrans's answer.
int CoordSysChange_LL2MCEx(_NE_Pos_t& pos);
// As LL2MCEx, then (on success) both coordinates times 100.
int CoordSysChange_LL2MC100Ex(_NE_Pos_t& pos);

}  // namespace walk_navi
