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

// 1 when -1e-6 < x < 1e-6 (NaN is not zero); IsNotZero is its negation.
int IsZero(double x);
int IsNotZero(double x);
// 1 when x or y lies outside (-1e-6, 1e-6): (0, 0) is no position, nor NaN.
int IsPointValid(const _NE_Pos_t& pos);
// Mercator integers ("zq09mc") to GCJ-02 degrees; coordtrans's answer.
int CoordSysChange_MC2LL(const _NE_Pos_Ex_t& mc, _NE_Pos_t& out);
// GCJ-02 degrees to Mercator, each coordinate truncated toward zero (times
// 100 first for LL2MC100). out is left as it was when the conversion fails or
// the value does not fit an int.
void CoordSysChange_LL2MC(const _NE_Pos_t& pos, _NE_Pos_Ex_t& out);
void CoordSysChange_LL2MC100(const _NE_Pos_t& pos, _NE_Pos_Ex_t& out);
// pos from "gcj02ll" to "zq09mc" in place; coordtrans's answer.
int CoordSysChange_LL2MCEx(_NE_Pos_t& pos);
// As LL2MCEx, then (on success) both coordinates times 100.
int CoordSysChange_LL2MC100Ex(_NE_Pos_t& pos);

// The scrambler of doubles kept in trip records: every nibble of the eight
// bytes (memory order) goes through one fixed permutation of 0..15, which is
// part of the record file format. Obfuscation, not protection.
// DecryDouble(EncryDouble(x)) gives x back bit for bit, NaN payloads included.
double EncryDouble(double value);
double DecryDouble(double value);
// The permutation's entry for nibble (only the low four bits count).
unsigned char GetEncryByte(unsigned char nibble);
// The nibble whose entry is value; 0 when no entry equals value.
unsigned char GetDecryByte(unsigned char value);

}  // namespace walk_navi
