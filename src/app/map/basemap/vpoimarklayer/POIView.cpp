// The screen tests of a point: the view, the scale, the laid-out area.
#include <memory>

#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/PoiLayerShared.h"
#include "app/map/basemap/vpoimarklayer/POIDataInternal.h"
#include "vi/com/render/render_camera.h"

namespace _tavmo_framework {

bool CPOIData::ScaleVisible(const CMapStatus& status, const _VPointF2& point) const {
    std::shared_ptr<_tavmo_vi::RenderCamera> keep;
    const _tavmo_vi::RenderCamera* camera = CameraFor(m_pOwnerLayer, keep);
    return camera != nullptr && ScaleWith(*camera, status, point);
}

bool CPOIData::ScaleWith(const _tavmo_vi::RenderCamera& camera, const CMapStatus& status, const _VPointF2& point) {
    const _VPoint at{RoundHalfAway(point.x), RoundHalfAway(point.y)};
    const float scale = camera.get2DScale(at, status.overlooking);
    return RoundHalfAway((scale - 0.5f) * 10.0f) >= 1;
}

bool CPOIData::InLayoutArea(const CMapStatus& status, const _VPointF2& point) const {
    return LayoutArea::Of(status, m_LoaderMask.m_nOffset).Holds(point);
}

bool ProjectPlain(CBaseLayer* layer, const CMapStatus& status, float x, float y, float& sx, float& sy) {
    std::shared_ptr<_tavmo_vi::RenderCamera> keep;
    const _tavmo_vi::RenderCamera* camera = CameraFor(layer, keep);
    return camera != nullptr && poilayer::ProjectToScreen(*camera, static_cast<float>(x - status.centerX),
                                                    static_cast<float>(y - status.centerY), 0.0f, sx, sy);
}

int CPOIData::PtInWinBound(const CMapStatus& status, float x, float y) {
    float sx = 0.0f, sy = 0.0f;
    if (!ProjectPlain(m_pOwnerLayer, status, x, y, sx, sy)) return 0;
    return ScreenInWinBound(status, sx, sy);
}

int CPOIData::PtInMaskBound(const CMapStatus& status, float x, float y) {
    float sx = 0.0f, sy = 0.0f;
    if (!ProjectPlain(m_pOwnerLayer, status, x, y, sx, sy)) return 0;
    return ScreenInMaskBound(status, sx, sy);
}

int CPOIData::ScreenInWinBound(const CMapStatus& status, float sx, float sy) {
    return status.screenRect.PtInRect(RoundHalfAway(sx), RoundHalfAway(sy)) ? 1 : 0;
}

int CPOIData::ScreenInMaskBound(const CMapStatus& status, float sx, float sy) const {
    const _VPointF2 at{static_cast<float>(static_cast<int>(sx)), static_cast<float>(static_cast<int>(sy))};
    if (!ScaleVisible(status, at)) return 0;
    return InLayoutArea(status, at) ? 1 : 0;
}

}  // namespace _tavmo_framework
