// The overlay layer's hit test: pop-ups and markers by their screen box,
// polylines by the distance of the touch to their segments.
#include <algorithm>
#include <cmath>

#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/map/basemap/vmap/overlay/SDKLayer.h"

namespace _tavmo_framework {

namespace {

constexpr float kMinHitSide = 36.0f;
constexpr float kHitPi = 3.1415927f;

struct HitContext {
    const _tavmo_vi::RenderCamera* camera;
    double centreX, centreY;
    bool touchOnMap;  // whether the controller put the touch on the map, at touch
    _VDPoint touch;
};

// The touch on the map, asked of the controller before any lock is taken.
HitContext HitContextOf(const _tavmo_vi::RenderCamera* camera, IVMapbaseInterface* control, const CVPoint& p) {
    HitContext c{camera, 0.0, 0.0, false, _VDPoint{0, 0}};
    c.touchOnMap = control && control->ScrPtToGeoPoint(p, c.touch) != 0;
    return c;
}

bool HitScreenOf(const HitContext& c, double dx, double dy, double& sx, double& sy) {
    float fx = 0, fy = 0;
    if (!c.camera->world2Screen(static_cast<float>(dx), static_cast<float>(dy), 0.0f, fx, fy)) return false;
    if (!std::isfinite(fx) || !std::isfinite(fy)) return false;
    sx = fx;
    sy = fy;
    return true;
}

bool HitInRect(int left, int top, int right, int bottom, const CVPoint& p) {
    CVRect r(left, top, right, bottom);
    r.NormalizeRect();
    return r.PtInRect(p);
}

// The box of the marker's image turned by its rotation about the anchor.
bool HitMarker(const CSDKLayerDataModelMarker& m, double ax, double ay, const CVPoint& p) {
    if (m.isClickable == 0) return false;
    const float W = std::max(static_cast<float>(m.image_width), kMinHitSide);
    const float H = std::max(static_cast<float>(m.image_height), kMinHitSide);
    const float r = m.rotate * kHitPi / 180.0f;
    const float cr = std::cos(r), sr = std::sin(r);
    const float xs[2] = {-m.anchor_x * W, (1.0f - m.anchor_x) * W};
    const float ys[2] = {-m.anchor_y * H, (1.0f - m.anchor_y) * H};
    double lx = 0, hx = 0, ly = 0, hy = 0;
    for (int i = 0; i < 4; ++i) {
        const float x = xs[i & 1], y = ys[i >> 1];
        const double tx = ax + (x * cr + y * sr), ty = ay + (-x * sr + y * cr);
        lx = i ? std::min(lx, tx) : tx;
        hx = i ? std::max(hx, tx) : tx;
        ly = i ? std::min(ly, ty) : ty;
        hy = i ? std::max(hy, ty) : ty;
    }
    return HitInRect(OverlayTrunc(lx), OverlayTrunc(ly + m.y_offset), OverlayTrunc(hx), OverlayTrunc(hy + m.y_offset),
                  p);
}

bool HitPopup(const CSDKLayerDataModelPopup& m, double ax, double ay, const CVPoint& p) {
    const double W = std::max(static_cast<float>(m.image_width), kMinHitSide);
    const double H = std::max(static_cast<float>(m.image_height), kMinHitSide);
    const int left = OverlayTrunc(ax - m.anchor_x * W);
    const int top = OverlayTrunc(ay - m.anchor_y * H + m.y_offset);
    return HitInRect(left, top, OverlayTrunc(left + W), OverlayTrunc(top + H), p);
}

// The touch within tolerance of a segment's midpoint, or of the segment
// between its ends; the nearest qualifying distance decides.
bool HitPolyline(const CSDKLayerDataModelPolyline& m, const HitContext& c, unsigned tolerance) {
    if (m.isClickable == 0 || !c.touchOnMap) return false;
    double tx = 0, ty = 0;
    if (!HitScreenOf(c, c.touch.x - c.centreX, c.touch.y - c.centreY, tx, ty)) return false;
    const double cx = OverlayTrunc(c.centreX), cy = OverlayTrunc(c.centreY);
    const double tol = tolerance;
    double best = 268435455.0;
    const int n = m.draw_points.GetSize();
    for (int i = 0; i + 1 < n; ++i) {
        const double axw = m.draw_points[i].x + m.location_x, ayw = m.draw_points[i].y + m.location_y;
        const double bxw = m.draw_points[i + 1].x + m.location_x, byw = m.draw_points[i + 1].y + m.location_y;
        double mx = 0, my = 0;
        if (!HitScreenOf(c, OverlayTrunc((axw + bxw) * 0.5) - cx, OverlayTrunc((ayw + byw) * 0.5) - cy, mx, my)) continue;
        const double q = (tx - mx) * (tx - mx) + (ty - my) * (ty - my);
        if (q > -0.00001 && q < 0.00001) return true;
        if (std::sqrt(q) <= tol) {
            best = std::min(best, std::sqrt(q));
            continue;
        }
        double asx = 0, asy = 0, bsx = 0, bsy = 0;
        if (!HitScreenOf(c, axw - cx, ayw - cy, asx, asy) || !HitScreenOf(c, bxw - cx, byw - cy, bsx, bsy)) continue;
        const double abx = bsx - asx, aby = bsy - asy;
        const double ab = std::sqrt(abx * abx + aby * aby);
        if (!(ab > 0)) continue;  // both ends on one screen point
        const double atx = tx - asx, aty = ty - asy, btx = tx - bsx, bty = ty - bsy;
        // Beyond an end of the segment.
        if (abx * atx + aby * aty < 0 || -abx * btx - aby * bty < 0) continue;
        const double bt = std::sqrt(btx * btx + bty * bty);
        double dist = 0;
        if (bt > 0) {
            const double cosine = std::clamp((-abx * btx - aby * bty) / ab / bt, -1.0, 1.0);
            dist = std::sqrt(1.0 - cosine * cosine) * bt;
        }
        if (dist <= tol) best = std::min(best, dist);
    }
    return best <= tol;
}

bool HitItem(CSDKLayerDataModelBase* item, const HitContext& c, const CVPoint& p, unsigned tolerance) {
    // Hidden items are not drawn, so they are not hit either.
    if (!item || item->visibility == 0) return false;
    const int type = item->type;
    if (type != kOverlayPopup && type != kOverlayMarker && type != kOverlayPolyline) return false;
    if (type == kOverlayPolyline) return HitPolyline(*static_cast<CSDKLayerDataModelPolyline*>(item), c, tolerance);
    double sx = 0, sy = 0;
    if (!HitScreenOf(c, item->location_x - c.centreX, item->location_y - c.centreY, sx, sy)) return false;
    const double ax = OverlayTrunc(sx), ay = OverlayTrunc(sy);
    if (type == kOverlayMarker) return HitMarker(*static_cast<CSDKLayerDataModelMarker*>(item), ax, ay, p);
    return HitPopup(*static_cast<CSDKLayerDataModelPopup*>(item), ax, ay, p);
}

}  // namespace

int CSDKLayer::CheckClick(CSDKLayerDataModelBase* item, CVPoint& point, unsigned int tolerance, CVBundle&) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return 0;
    HitContext c = HitContextOf(engine->m_camera.get(), PinMapControl().get(), point);
    CVMutexLock lock(m_dataControl.Mutex());
    if (auto* shown = static_cast<CSDKLayerData*>(m_dataControl.GetBufferData(DATA_SHOWN))) {
        c.centreX = shown->CentreX();
        c.centreY = shown->CentreY();
    }
    return HitItem(item, c, point, tolerance) ? 1 : 0;
}

int CSDKLayer::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int tolerance) {
    if (!IsClickable() || !IsShown()) return 0;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return 0;
    HitContext c = HitContextOf(engine->m_camera.get(), PinMapControl().get(), point);
    CVString id;
    int type = 0;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        auto* shown = static_cast<CSDKLayerData*>(m_dataControl.GetBufferData(DATA_SHOWN));
        if (!shown) return 0;
        c.centreX = shown->CentreX();
        c.centreY = shown->CentreY();
        CSDKLayerDataModelBase** items = shown->GetData();
        // The item drawn last is on top.
        for (int i = shown->GetCount() - 1; i >= 0 && type == 0; --i) {
            if (!HitItem(items[i], c, point, tolerance)) continue;
            id = items[i]->id;
            type = items[i]->type;
        }
    }
    if (type == 0) return 0;
    CVBundle hit;
    const bool line = type == kOverlayPolyline;
    hit.SetInt(BUNDLE_KEY("ty"), line ? 90910 : 90909);
    hit.SetString(line ? BUNDLE_KEY("polyline_id") : BUNDLE_KEY("marker_id"), id);
    CVArray<CVBundle> set;
    set.Add(hit);
    result.SetBundleArray(BUNDLE_KEY("dataset"), set);
    return 1;
}

}  // namespace _tavmo_framework
