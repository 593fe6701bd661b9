// Cuts an extract into the block units of one level group: one
// BlockUnitMessage per tile that a feature meets.
//
// Layers, in this order when not empty: 7 areas (a set per kind), 8
// buildings, 4 roads (a set per class, the smallest class first, so larger
// roads draw over smaller ones), 5 road names (a set per class, in the
// roads' order), 3 POIs (a set per category); precision 100, view masks
// 255. Draw orders: areas 100, roads 200, buildings 300, road names 400,
// POIs 500. Lines and rings
// are running sums in tile units from the tile's left and bottom, sign in bit
// 0; POIs are map units from the same corner. Groups 0-1 hold everything;
// group 2 roads of classes 1-10 with their names, and areas; group 3 classes
// 1-4 with their names, and areas.
//
// Only tiles over the extract's box are made. A feature that would meet more
// than kMaxFeatureTiles tiles of a group (a shape spanning much of the
// world) is left out of that group.
//
// A line meets a tile when one of its segments has a point in the closed
// tile rectangle, and is written as the run from its first to its last such
// segment; a ring meets a tile when an edge does or the tile's centre is
// inside it, and is written clipped to the tile (Sutherland-Hodgman); a POI
// belongs to the tile whose half-open rectangle holds it. A building's
// height is in tile units: metres x 1/cos(latitude of its ring's first node)
// x 2^(data level - 18), rounded, 1 to 65535. An object that rounds to a
// point is still written, so counts match the features that meet a tile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "osm_extract.h"

namespace osmtiles {

struct TileGroup {
    int group = 0;
    int firstLevel = 0;
    int dataLevel = 0;
    int64_t size = 0;  // tile width and height in map units
};

// Level groups 0 to 3 of the engine's grid; false when the grid gives none.
bool LevelGroups(std::vector<TileGroup>& out);

struct Unit {
    std::string key;    // the tile id's store key (key flag 0)
    std::string bytes;  // the encoded BlockUnitMessage
    int roads = 0, areas = 0, buildings = 0, pois = 0;
};

constexpr size_t kMaxFeatureTiles = 100000;

// The units of group g, in key order; false when a tile has no id. The
// features left out of the group are added to capped by their origin.
bool MakeUnits(const Extract& extract, const TileGroup& g, std::vector<Unit>& out, std::vector<std::string>& capped);

// The map-unit rectangle (left, top, right, bottom) of a WGS-84 box.
void BoxToMap(const double box[4], int64_t rect[4]);

}  // namespace osmtiles
