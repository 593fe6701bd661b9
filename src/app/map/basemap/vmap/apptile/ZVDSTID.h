// The app tile grid: the level table gZVSTLayer, the tile ids of a rectangle
// (CZVDSTID_Query), their distance order around a centre and the engine's
// log line writer.
//
// The grid is anchored at the origin of the map's integer Mercator units (y
// grows northwards) and covers -33554432 .. 33554432 on both axes; a tile of
// level z (3 to 22) is a square of 2^(26 - z) units. An app tile id is a
// CZVDBID of kind kSDKTileIdKind: row index of the table (m_cLevelGroup), the
// row's minimum level (m_cGroupFirstLevel), its data level (m_cDataLevel),
// the tile level (m_cReqLevel, the "z" of URLs, keys and logs), the view level
// (m_cViewLevel), column and row (m_nCol, m_nRow) and the tile rectangle.
//
// Threads: any thread; the functions keep no state.
#pragma once

#include "app/map/basemap/vectordata/ZVDBID.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVRect;
using _tavmo_vi::CVString;

constexpr int kSDKTileIdKind = 16777232;  // 0x1000010
constexpr int kSDKTileWorldMin = -33554432;
constexpr int kSDKTileWorldMax = 33554432;
constexpr int kSDKTileLevelRows = 20;
// A view yields at most this many ids (per piece of the grid walk, and in all).
constexpr int kSDKTileMaxIds = 500;

// Row i is level 22 - i: minimum level, maximum level, data level, tile
// width, tile height (map units).
extern const int gZVSTLayer[kSDKTileLevelRows][5];

// The ids of the tiles meeting rect at level (rows from the south, columns
// from the west, at most kSDKTileMaxIds), `back` rows coarser than the
// level's own row. 0 for a null or empty rect, a level outside 3 to 22, a
// row past the table, or a rect outside the grid.
int CZVDSTID_Query(unsigned short level, CVRect* rect, CVArray<CZVDBID>& out, unsigned short back);

// The grid walk of CZVDSTID_Query for table row `row`: ids of tile level
// tileLevel asked for at viewLevel. 1 when at least one id was made.
int CZVDSTID_GetID(int row, int tileLevel, int viewLevel, const CVRect& rect, CVArray<CZVDBID>& out);

// The distance key of an id around centre: the Manhattan distance between
// centre and the id rectangle's centre (halves by arithmetic shift).
long long CZVDSTID_DistanceKey(const CZVDBID& id, const _tavmo_vi::CVPoint& centre);

// -1, 0 or 1 as a's key around centre (a CVPoint) is below, equal to or
// above b's.
int CZVDSTCallBack_Compare_ID(void const* a, void const* b, void const* centre);

// Sorts ids by the distance order around centre (equal keys in any order).
void CZVDSTID_SortByDistance(CVArray<CZVDBID>& ids, const _tavmo_vi::CVPoint& centre);

// Writes one finished line to the platform log at priority 4 ('%' kept).
void CZVDSTPrintLog(const CVString* line);
void CZVDSTPrintLog(const char* line);

// "(zoom_x_y) = z_x_y" lines: prefix followed by the tile level, column and
// row of id.
void CZVDSTPrintTileLog(const char* prefix, int zoom, int x, int y);

// url up to its query or fragment (keys live there), for logs.
CVString CZVDSTLogUrl(const CVString& url);
// prefix followed by CZVDSTLogUrl(url).
void CZVDSTPrintUrlLog(const char* prefix, const CVString& url);

}  // namespace _tavmo_framework
