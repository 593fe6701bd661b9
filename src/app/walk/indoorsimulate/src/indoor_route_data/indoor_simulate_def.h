// Plain records of the indoor route simulator shared by the route model and
// the simulator core: step and shape-point ids, the POI event and the parse
// input.
//
// Threads: plain values; one thread at a time may change a record.
#pragma once

#include <cstdint>

namespace walk_navi {

struct IndoorSimulateStepId {
    int legIndex;
    int stepIndex;
};

struct ShapePointId {
    int legIndex;
    int stepIndex;
    int reserved1;  // not read
    int reserved2;  // not read
    int shapeIndex;
};

// state: 1 approaching, 0 passed.
struct Walk_IndoorSimulate_PoiInfo {
    int legIndex;
    int stepIndex;
    int poiIndex;
    int state;
};

// The bytes of one bare walk-plan message; the caller keeps them alive for
// the parse.
struct WalkRoute {
    int reserved;  // not read
    const char* buffer;
    uint32_t length;
};

}  // namespace walk_navi
