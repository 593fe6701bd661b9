// Depth-offset orders the draw objects share during one frame: raised road
// surfaces raise the largest style number while they draw; road gradients
// and road lines drawn later take their orders from it. The value belongs to
// the drawing thread (thread_local), so two GL threads do not mix.
#pragma once

class CMapStatus;

class DrawProperties {
public:
    // Set to 0 by the frame before the layers draw.
    static void ResetMaxRoadSurfaceStyleNumber() { s_nMaxRoadSurfaceStyleNumber = 0; }
    // Raises the value to n when n is greater.
    static void UpdateMaxRoadSurfaceStyleNumber(short n) {
        if (n > s_nMaxRoadSurfaceStyleNumber) s_nMaxRoadSurfaceStyleNumber = n;
    }
    static short GetMaxRoadSurfaceStyleNumber() { return s_nMaxRoadSurfaceStyleNumber; }
    static short GetOrderForRoadBorder() { return 0; }
    static short GetOrderForRoadGradient() { return static_cast<short>(s_nMaxRoadSurfaceStyleNumber + 1); }
    static short GetOrderForRoadLines() { return static_cast<short>(s_nMaxRoadSurfaceStyleNumber + 3); }
    static float GetPolygonOffsetUnit(CMapStatus*) { return -3.0f; }

private:
    static thread_local short s_nMaxRoadSurfaceStyleNumber;
};
