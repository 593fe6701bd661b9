// The jam index of the car navigation layer: per route the jams the host
// numbers, each with the user-reported events that apply to it.
// Threads: held by the layer under "LayerOriginDataMutex"; values are copied.
#pragma once

#include <cstdint>
#include <vector>

#include "vi/vos/VString.h"

namespace _tavmo_framework {

struct JamUgcEvent {
    int vt = 0;
    // The event applies while the car's shape index is not above this.
    int validToShapeIndex = 0;
    uint32_t eventIdLow = 0;
    uint32_t eventIdHigh = 0;
};

struct RouteJamInfo {
    int startShapeIndex = 0;
    // Inclusive.
    int endShapeIndex = 0;
    int jamIndex = 0;
    int vt = 0;
    int eventIdLow = -1;
    int eventIdHigh = -1;
    std::vector<JamUgcEvent> ugcEvents;
};

// The three route indices a click reads from the shown buffer.
struct ClickRoutes {
    int current = -1;
    int highlight = -1;
    int fast = -1;
    int Selected() const { return highlight != -1 ? highlight : current; }
};

}  // namespace _tavmo_framework
