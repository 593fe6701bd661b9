// The frame state of an animated GIF icon: kept by the POI layer under a
// mark's key and by the route-animation draw object under an item's GIF key.
#pragma once

#include <cstdint>

namespace _tavmo_framework {

struct GIFFrameContext {
    uint32_t frameIndex = 0;  // the frame now shown
    int64_t lastTick = 0;     // V_GetTickCountLL when that frame was shown
    uint32_t delay = 0;       // display time of that frame, ms
    uint16_t level = 0;       // the mark's level when the context was made
};

}  // namespace _tavmo_framework

using _tavmo_framework::GIFFrameContext;
