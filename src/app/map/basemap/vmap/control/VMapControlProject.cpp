// Conversions between screen pixels and world points through the engine's
// camera, snapping onto a route, and the AR walking route's direction. Any
// thread: each call reads the current status and holds the camera through a
// shared pointer for its duration.
#include <cmath>
#include <memory>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/control/FamilyRef.h"
#include "app/map/basemap/vmap/control/RouteSnap.h"
#include "vi/com/render/render_camera.h"

using _tavmo_vi::RenderCamera;

namespace {

constexpr int kIndoorHeightLevel = 18;

// The whole level nearest to level (halves away from zero).
int NearestWholeLevel(float level) { return static_cast<int>(level < 0 ? level - 0.5f : level + 0.5f); }

}  // namespace

void CVMapControl::GetStatusCentre(double& x, double& y, float& level) {
    CVMutexLock l(m_statusLock);
    x = m_status.centerX;
    y = m_status.centerY;
    level = m_status.level;
}

int CVMapControl::ScrPtToGeoPoint(CVPoint p, _VDPoint& out) {
    std::shared_ptr<RenderCamera> cam = GetCurrentCamera();
    if (!cam) return 0;
    double wx = 0, wy = 0;
    if (!cam->screen2World(p.x, p.y, wx, wy)) return 0;
    double cx = 0, cy = 0;
    float level = 0;
    GetStatusCentre(cx, cy, level);
    out.x = wx + cx;
    out.y = wy + cy;
    return 1;
}

int CVMapControl::GeoPointToScrpt(CVPoint p, CVPoint& out) {
    std::shared_ptr<RenderCamera> cam = GetCurrentCamera();
    if (!cam) return 0;
    double cx = 0, cy = 0;
    float level = 0;
    GetStatusCentre(cx, cy, level);
    // The centre is truncated first; the difference is taken in 64 bits.
    const long long dx = static_cast<long long>(p.x) - static_cast<long long>(std::trunc(cx));
    const long long dy = static_cast<long long>(p.y) - static_cast<long long>(std::trunc(cy));
    float sx = 0, sy = 0;
    if (!cam->world2Screen(static_cast<float>(dx), static_cast<float>(dy), 0.0f, sx, sy)) return 0;
    if (!std::isfinite(sx) || !std::isfinite(sy) || std::fabs(sx) >= 2147483648.0f || std::fabs(sy) >= 2147483648.0f)
        return 0;
    out.x = static_cast<int>(sx);
    out.y = static_cast<int>(sy);
    return 1;
}

namespace {

// A world point relative to the current status centre, with the camera that
// projects it; no camera without an engine.
struct Relative {
    std::shared_ptr<RenderCamera> cam;
    float x = 0, y = 0;
    float level = 0;
};

Relative RelativeTo(CVMapControl& c, double px, double py) {
    Relative r;
    r.cam = c.GetCurrentCamera();
    if (!r.cam) return r;
    double cx = 0, cy = 0;
    c.GetStatusCentre(cx, cy, r.level);
    r.x = static_cast<float>(px - cx);
    r.y = static_cast<float>(py - cy);
    return r;
}

}  // namespace

int CVMapControl::GeoPointToScrpt(_VDPoint p, _VDPoint& out) {
    const Relative r = RelativeTo(*this, p.x, p.y);
    float sx = 0, sy = 0;
    if (!r.cam || !r.cam->world2Screen(r.x, r.y, 0.0f, sx, sy)) return 0;
    out.x = sx;
    out.y = sy;
    return 1;
}

int CVMapControl::GeoPointToScrpt4IndoorPOI(_VDPoint3& p, _VDPoint& out) {
    const Relative r = RelativeTo(*this, p.x, p.y);
    if (!r.cam) return 0;
    const int whole = NearestWholeLevel(r.level);
    float height = 0.0f;
    if (whole == kIndoorHeightLevel) {
        height = static_cast<float>(p.z);
    } else if (whole > kIndoorHeightLevel) {
        _VDPoint flat{p.x, p.y};
        auto indoor = AsFamily<IVBasemapIndoorLayerInterface>(RetainSlot(m_pBaseIndoor));
        if (indoor && indoor->IsPointInFocusIDRUpOutlines(flat)) height = static_cast<float>(p.z);
    }
    float sx = 0, sy = 0;
    if (!r.cam->world2Screen(r.x, r.y, height, sx, sy)) return 0;
    out.x = sx;
    out.y = sy;
    return 1;
}

int CVMapControl::GeoPointToScrptForWalkAR(_VDPoint p, _VDPoint& out) {
    const Relative r = RelativeTo(*this, p.x, p.y);
    if (!r.cam) return 0;
    float sx = 0, sy = 0;
    if (r.cam->world2ScreenForWalkAR(r.x, r.y, 0.0f, sx, sy)) {
        out.x = sx;
        out.y = sy;
        return 1;
    }
    // Behind the camera: the pixel x left behind, measured from the right edge.
    const CVRect rect = GetDrawStatus().screenRect;
    out.x = rect.left <= sx && sx <= rect.right ? static_cast<double>(sx) - rect.right : 0.0;
    out.y = sy;
    return 0;
}

int CVMapControl::GetProjectionPt(CVBundle& request, _VDPoint& out) { return SnapPointToRoute(request, out); }

void CVMapControl::GetWalkARRouteDirection(unsigned long id, float& a, float& b, float& c) {
    CBaseLayer* layer = nullptr;
    {
        CVMutexLock l(m_layerLock);
        for (POSITION p = m_layerList.GetHeadPosition(); p;) {
            CBaseLayer* x = m_layerList.GetNext(p);
            if (x && x == reinterpret_cast<CBaseLayer*>(id)) {
                layer = x;
                layer->AddRef();
                break;
            }
        }
    }
    if (!layer) return;
    if (layer->GetTag().Compare(CVString("walkarroute")) != 0) {
        layer->Release();
        return;
    }
    if (auto route = AsFamily<IVWalkArRouteLayerInterface>(layer)) route->GetWalkARRouteDirection(a, b, c);
}
