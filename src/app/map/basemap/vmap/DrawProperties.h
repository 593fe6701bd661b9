// Process-wide properties the draw objects share during a frame.
#pragma once

#include <atomic>

class DrawProperties {
public:
    // Set to 0 by the frame before the layers draw.
    static void ResetMaxRoadSurfaceStyleNumber() { s_maxRoadSurfaceStyleNumber.store(0, std::memory_order_relaxed); }
    static void SetMaxRoadSurfaceStyleNumber(int n) { s_maxRoadSurfaceStyleNumber.store(n, std::memory_order_relaxed); }
    static int GetMaxRoadSurfaceStyleNumber() { return s_maxRoadSurfaceStyleNumber.load(std::memory_order_relaxed); }

private:
    static std::atomic<int> s_maxRoadSurfaceStyleNumber;
};
