#include "app/map/basemap/drawobj/BorderSurfaceDrawObj.h"

namespace _tavmo_framework {

CBorderSurfaceDrawObj::CBorderSurfaceDrawObj() : m_bDrawBorder(1), m_bDrawSurface(0) { m_nGroupKey = 15; }

void CBorderSurfaceDrawObj::Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order) {
    CDrawObj::Init(origin, layer, level, order);
    m_surface.CDrawObj::Init(origin, layer, level, order);
    m_border.CDrawObj::Init(origin, layer, level, order);
    m_surface.m_bDeferred = m_bDeferred;
}

void CBorderSurfaceDrawObj::Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style,
                                      EMAPSCENE scene) {
    // A surface that is not drawn is not built.
    if (m_bDrawSurface) m_surface.Calculate(layer, level, style, scene);
    m_border.Calculate(layer, level, style, scene);
}

void CBorderSurfaceDrawObj::Draw(CMapStatus& status, DRAW_TYPE type) {
    if (m_bDrawSurface) m_surface.Draw(status, type);
    if (m_bDrawBorder) m_border.Draw(status, type);
}

}  // namespace _tavmo_framework
