// CBorderSurfaceDrawObj: a region layer's raised road surface and outline in
// one object. Init and Calculate go to both members (the surface only while
// the draw-surface switch is on); Draw to each whose switch is on.
#pragma once

#include "app/map/basemap/drawobj/BorderDrawObj.h"
#include "app/map/basemap/drawobj/RoadSurfaceDrawObj.h"

namespace _tavmo_framework {

class CBorderSurfaceDrawObj : public CDrawObj {
public:
    CBorderSurfaceDrawObj();
    ~CBorderSurfaceDrawObj() override = default;

    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    void Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order) override;
    void Release() {}

    CRoadSurfaceDrawObj m_surface;
    CBorderDrawObj m_border;
    int m_bDrawBorder;
    int m_bDrawSurface;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CBorderSurfaceDrawObj;
