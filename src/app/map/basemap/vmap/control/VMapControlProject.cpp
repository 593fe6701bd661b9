// Conversions between screen pixels and world points through the engine's
// camera, snapping onto a route, and the AR walking route's direction. Any
// thread: each call projects with this thread's copy of the camera and of
// the current status's centre, taken again under the status lock when the
// camera's stamp or the status stamp moved.
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/control/FamilyRef.h"
#include "app/map/basemap/vmap/control/RouteSnap.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"

using _tavmo_vi::RenderCamera;

namespace {

constexpr int kIndoorHeightLevel = 18;

// The whole level nearest to level (halves away from zero).
int NearestWholeLevel(float level) { return static_cast<int>(level < 0 ? level - 0.5f : level + 0.5f); }

std::atomic<unsigned long long> g_statusStamps{0};

}  // namespace

struct CVMapControl::ProjectionView {
    unsigned long long statusStamp = 0;
    unsigned long long cameraStamp = 0;
    std::optional<RenderCamera> camera;  // constant-initialised: no first-use guard
    double cx = 0, cy = 0;
    float level = 0;
};

void CVMapControl::StatusChanged() {
    m_statusStamp.store(g_statusStamps.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
}

namespace {

// Both stamps are unique across controllers and cameras, so one copy per
// thread serves any controller: equal stamps mean equal content.
thread_local CVMapControl::ProjectionView t_view;

// Takes the camera and the centre again (apart, so that the check inlines).
__attribute__((noinline)) const CVMapControl::ProjectionView* Renew(
    CVMapControl& control, CVMutex& statusLock, const CMapStatus& status,
    const std::atomic<unsigned long long>& statusStamp) {
    const std::shared_ptr<RenderCamera> cam = control.GetCurrentCamera();
    if (!cam) return nullptr;
    CVMapControl::ProjectionView& view = t_view;
    // The frame changes the camera under the status lock.
    CVMutexLock l(statusLock);
    view.cameraStamp = cam->stamp();
    view.camera.emplace(*cam);
    view.statusStamp = statusStamp.load(std::memory_order_relaxed);
    view.cx = status.centerX;
    view.cy = status.centerY;
    view.level = status.level;
    return &view;
}

}  // namespace

// Inline: the conversions below are its only callers.
inline const CVMapControl::ProjectionView* CVMapControl::CurrentView() {
    const unsigned long long status = m_statusStamp.load(std::memory_order_acquire);
    const _tavmo_vi::RenderEngine* engine = m_renderEngine.get();
    const RenderCamera* live = engine ? engine->m_camera.get() : nullptr;
    if (!live) return nullptr;
    const ProjectionView& view = t_view;
    if (view.statusStamp == status && view.cameraStamp == live->stamp()) return &view;
    return Renew(*this, m_statusLock, m_status, m_statusStamp);
}

int CVMapControl::ScrPtToGeoPoint(CVPoint p, _VDPoint& out) {
    const ProjectionView* v = CurrentView();
    if (!v) return 0;
    double wx = 0, wy = 0;
    if (!v->camera->screen2World(p.x, p.y, wx, wy)) return 0;
    out.x = wx + v->cx;
    out.y = wy + v->cy;
    return 1;
}

int CVMapControl::GeoPointToScrpt(CVPoint p, CVPoint& out) {
    const ProjectionView* v = CurrentView();
    if (!v) return 0;
    // The centre is truncated first; the difference is taken in 64 bits.
    const long long dx = static_cast<long long>(p.x) - static_cast<long long>(std::trunc(v->cx));
    const long long dy = static_cast<long long>(p.y) - static_cast<long long>(std::trunc(v->cy));
    float sx = 0, sy = 0;
    if (!v->camera->world2Screen(static_cast<float>(dx), static_cast<float>(dy), 0.0f, sx, sy)) return 0;
    if (!std::isfinite(sx) || !std::isfinite(sy) || std::fabs(sx) >= 2147483648.0f || std::fabs(sy) >= 2147483648.0f)
        return 0;
    out.x = static_cast<int>(sx);
    out.y = static_cast<int>(sy);
    return 1;
}

int CVMapControl::GeoPointToScrpt(_VDPoint p, _VDPoint& out) {
    const ProjectionView* v = CurrentView();
    float sx = 0, sy = 0;
    if (!v || !v->camera->world2Screen(static_cast<float>(p.x - v->cx), static_cast<float>(p.y - v->cy), 0.0f, sx, sy))
        return 0;
    out.x = sx;
    out.y = sy;
    return 1;
}

int CVMapControl::GeoPointToScrpt4IndoorPOI(_VDPoint3& p, _VDPoint& out) {
    const ProjectionView* v = CurrentView();
    if (!v) return 0;
    const float x = static_cast<float>(p.x - v->cx), y = static_cast<float>(p.y - v->cy);
    const int whole = NearestWholeLevel(v->level);
    float height = 0.0f;
    float sx = 0, sy = 0;
    if (whole > kIndoorHeightLevel) {
        // The layer may convert on this thread too, renewing the view.
        const RenderCamera camera = *v->camera;
        _VDPoint flat{p.x, p.y};
        auto indoor = AsFamily<IVBasemapIndoorLayerInterface>(RetainSlot(m_pBaseIndoor));
        if (indoor && indoor->IsPointInFocusIDRUpOutlines(flat)) height = static_cast<float>(p.z);
        if (!camera.world2Screen(x, y, height, sx, sy)) return 0;
    } else {
        if (whole == kIndoorHeightLevel) height = static_cast<float>(p.z);
        if (!v->camera->world2Screen(x, y, height, sx, sy)) return 0;
    }
    out.x = sx;
    out.y = sy;
    return 1;
}

int CVMapControl::GeoPointToScrptForWalkAR(_VDPoint p, _VDPoint& out) {
    const ProjectionView* v = CurrentView();
    if (!v) return 0;
    float sx = 0, sy = 0;
    if (v->camera->world2ScreenForWalkAR(static_cast<float>(p.x - v->cx), static_cast<float>(p.y - v->cy), 0.0f, sx,
                                        sy)) {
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
