// Tile ids of a view: the map tiles of a level group's grid that cover a
// rectangle, and the order of tile ids by their distance from a point.
//
// Two grid tables: the one of format 2000 data and the one of every other
// format. Each row gathers a range of display levels onto one grid of
// x1*x2*x3*x4 by y1*y2*y3*y4 tiles over the world square of +-2^25 units.
// At most kZVMDIDMaxIds ids are produced, southern rows first, each row from
// west to east.
//
// Threads: no state; any thread may call any function at any time.
#pragma once

#include "app/map/basemap/vectordata/ZVDBID.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

constexpr int kZVMDIDMaxIds = 500;

// Margin counts (each below 256) packed as left|top|right|bottom bytes.
void PackSide(unsigned& out, unsigned left, unsigned top, unsigned right, unsigned bottom);
void UnPackSide(unsigned packed, unsigned& left, unsigned& top, unsigned& right, unsigned& bottom);

// The ids covering rect at level, coarser rows away from the level's own
// row. skipOwnGroup with coarser 0 gives nothing at a group's first level.
// aligned, when given, receives the clipped rect widened to whole tiles.
// 1 when at least one id was produced.
int CZVMDID_Query(unsigned short level, CVRect* rect, CVArray<CZVDBID>& ids, unsigned short coarser, int skipOwnGroup,
                  unsigned int margins, CVRect* aligned, int keyFlag, int format2000);

// CZVMDID_Query's ids ordered as CZVMTCallBack_Compare_ID orders them from
// point (nearest first), equal distances in the order CZVMDID_Query gives.
int CZVMDID_QueryNearest(unsigned short level, CVRect* rect, CVArray<CZVDBID>& ids, CVPoint const& point,
                         unsigned short coarser, int skipOwnGroup, unsigned int margins, CVRect* aligned, int keyFlag,
                         int format2000);

// The same over an explicit grid: world cut into x1 x y1 blocks, each into
// x2 x y2, x3 x y3, then x4 x y4 tiles. Tiles whose bound leaves the int
// range (only reachable through wide margins) are left out.
int CZVMDID_GetID(unsigned short level, CVRect* rect, unsigned short group, unsigned short firstLevel,
                  unsigned short dataLevel, unsigned short reqLevel, CVRect* world, int x1, int y1, int x2, int y2,
                  int x3, int y3, int x4, int y4, CVArray<CZVDBID>& ids, unsigned int margins, CVRect* aligned,
                  int keyFlag);

// CZVMTQSorter comparison: -1 when a's centre is nearer point (a CVPoint) in
// Manhattan distance, 1 when b's is, 0 on a tie or a null argument.
int CZVMTCallBack_Compare_ID(void const* a, void const* b, void const* point);

}  // namespace _tavmo_framework
