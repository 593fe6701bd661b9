// Seeded traffic over an extract's main roads, as the traffic service
// answers it: per traffic tile one state record and one shape record.
//
// Roads of classes 1 to 5 go into every traffic tile of levels 15, 16 and 18
// (the engine's traffic grid) that one of their segments meets, as the run
// from the first to the last such segment, in tile units from the tile's
// left and bottom (precision 100), all under one style kTrafficStyle. Each
// road has one state, 1 to 4, drawn from a generator seeded with the seed
// and the road's index; it shows in style kTrafficStyle + state.
//
// Writes DIR/vtra/<key>.state.bin and <key>.shape.bin (key: the tile id's
// request key, GetMapRID), each a 16-byte record head (stamp 0, 0, length,
// 0: raw) and a BlockUnitMessage of city 131 (layer 32 for states, 31 for
// shapes), and DIR/traffic.json: {"attribution", "seed", "style",
// "roads": [{"origin", "class", "name", "state", "tiles"}]}.
#pragma once

#include <string>

#include "osm_extract.h"

namespace osmtiles {

constexpr int kTrafficStyle = 5000;

// Writes the traffic of extract into dir; false with a reason in error.
bool WriteTraffic(const Extract& extract, const std::string& dir, unsigned seed, std::string& error);

}  // namespace osmtiles
