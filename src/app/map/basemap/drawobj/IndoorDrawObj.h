// CIndoorDrawObj: the base of the indoor map's draw objects, as far as the
// base map needs it: a floor number. Objects of group key 105 that are
// indoor draw objects are the indoor stencil masks; the base-map tile layer
// attaches those of floors below 0 to its scene and lets every one of them
// draw its mask after the scene.
// Threads: built on a loader thread, then read on the GL thread only.
#pragma once

#include "app/map/basemap/drawobj/DrawObj.h"

namespace _tavmo_framework {

class CIndoorDrawObj : public CDrawObj {
public:
    static constexpr int kNoFloor = -9999;
    static constexpr int kStencilGroupKey = 105;

    int GetFloorNo() const { return m_nFloorNo; }

protected:
    int m_nFloorNo = kNoFloor;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CIndoorDrawObj;
