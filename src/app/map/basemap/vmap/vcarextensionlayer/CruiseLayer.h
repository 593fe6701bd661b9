// CCruiseLayer: the car extension layer of the cruise view. It draws the
// cruise points (type 6006; type 8 turned to its "dir", style 442 with its
// text below) and, through its cruise car, the car of a reply that holds a
// car element (6007); a reply without one draws nothing.
//
// Threads: as CCarExtensionLayer.
#pragma once

#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionLayer.h"

namespace _tavmo_framework {

class CCruiseLayer : public CCarExtensionLayer {
public:
    static constexpr const char* kClassId = "tavmo_map_vcruiselayer_0";
    static constexpr const char* kInterfaceId = "tavmo_map_vcruiselayer_control";

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void DrawPointGeoElement(CGeoElement3D& element, CMapStatus& status, int focus);
};

}  // namespace _tavmo_framework
