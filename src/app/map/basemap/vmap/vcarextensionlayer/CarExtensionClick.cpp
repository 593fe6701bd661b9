// Taps on the car extension layer: arc callouts and the fast-arrival icon
// first (parking mode), then the nearest point or line element, all measured
// on the screen of the last frame drawn.
#include <cmath>
#include <limits>

#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionLayer.h"
#include "vi/com/render/render_camera.h"

using namespace _tavmo_vi;

namespace _tavmo_framework {

namespace {

// A projection of the drawn status; false when it fails.
bool Project(CoordinateTranslator& t, double x, double y, _VPointF2& out) {
    // The large centre in the origin, the small remainder in the point.
    const _VPointF3 o{static_cast<float>(t.Status().centerX), static_cast<float>(t.Status().centerY), 0.0f};
    const _VPointF3 r{static_cast<float>(x - o.x), static_cast<float>(y - o.y), 0.0f};
    if (!t.WorldToScreen(&out, &r, 1, o)) return false;
    return std::isfinite(out.x) && std::isfinite(out.y) && std::fabs(out.x) < 1e9f && std::fabs(out.y) < 1e9f;
}

_VPoint Truncated(const _VPointF2& p) { return _VPoint{static_cast<int>(p.x), static_cast<int>(p.y)}; }

// Distance from p to the segment a-b.
double SegmentDistance(const _VPointF2& p, const _VPointF2& a, const _VPointF2& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

unsigned int ToDistance(double d) {
    if (!(d >= 0.0)) return std::numeric_limits<unsigned int>::max();
    return d >= 4294967295.0 ? std::numeric_limits<unsigned int>::max() : static_cast<unsigned int>(d);
}

CVString UserDataOf(CCarExtensionData& shown, int in) {
    CVArray<CGeoElement3D>& elements = shown.GetData()->m_elements;
    for (int i = 0; i < elements.GetSize(); ++i)
        if (elements[i].m_attr.m_nIn == in) return elements[i].m_attr.m_strUserData;
    return CVString();
}

int StyleOf(CCarExtensionData& shown, int in) {
    CVArray<CGeoElement3D>& elements = shown.GetData()->m_elements;
    for (int i = 0; i < elements.GetSize(); ++i)
        if (elements[i].m_attr.m_nIn == in) return elements[i].m_attr.m_nNormalStyle;
    return -1;
}

void FillFixed(CVBundle& r, bool pkgfast, const CVString& ud, int pkgty, int in, double x, double y) {
    r.SetString(CVString("tx"), CVString());
    r.SetInt(CVString("dis"), 1);
    r.SetBool(CVString("pkgfast"), pkgfast);
    r.SetInt(CVString("ty"), 4);
    r.SetString(CVString("ud"), ud);
    r.SetInt(CVString("pkgty"), pkgty);
    r.SetInt(CVString("of"), 0);
    r.SetInt(CVString("in"), in);
    r.SetDouble(CVString("fLongitude"), x);
    r.SetDouble(CVString("fLatitude"), y);
    r.SetBool(CVString("navi"), true);
}

}  // namespace

int CCarExtensionLayer::PointInRect(const CVRect& rect, const _VPoint& p) {
    return rect.left <= p.x && p.x <= rect.right && rect.top <= p.y && p.y <= rect.bottom ? 1 : 0;
}

// Under the data-control lock: the arc callout under the tap.
static int LabelHit(CCarExtensionData& shown, CoordinateTranslator& t, const CVPoint& point,
                    const std::vector<std::pair<CVString, CVRect>>& rects, CVBundle& result) {
    _VPointF2 tap{0, 0};
    if (!Project(t, point.x, point.y, tap)) return 0;
    const _VPoint px = Truncated(tap);
    for (const auto& arc : shown.Arcs()) {
        for (const auto& r : rects) {
            if (!(r.first == arc.first)) continue;
            if (!r.second.IsRectEmpty() && CCarExtensionLayer::PointInRect(r.second, px)) {
                const PKGArcDrawInfo& a = arc.second;
                FillFixed(result, a.hasTag != 0, UserDataOf(shown, a.index), 2, a.index, a.x, a.y);
                return 1;
            }
            break;
        }
    }
    return 0;
}

// Under the data-control lock: the fast-arrival icon's box under the tap.
static int FastHit(CCarExtensionData& shown, CoordinateTranslator& t, const CVPoint& point, CVBundle& result) {
    const PKGArcFastArrivalDraw& rec = shown.FastArrival();
    if (rec.styleId == -1 || rec.x == 0) return 0;
    _VPointF2 tap{0, 0}, anchor{0, 0};
    if (!Project(t, point.x, point.y, tap) || !Project(t, rec.x, rec.y, anchor)) return 0;
    const double c = t.Status().dpiScale;
    CVRect box;
    box.left = static_cast<int>(anchor.x);
    box.right = static_cast<int>(anchor.x + 95.0 * c);
    if (rec.side == 1) {
        box.left = static_cast<int>(anchor.x - 95.0 * c);
        box.right = static_cast<int>(anchor.x);
    }
    box.top = static_cast<int>(anchor.y - 85.0 * c);
    box.bottom = static_cast<int>(anchor.y);
    if (!CCarExtensionLayer::PointInRect(box, Truncated(tap))) return 0;
    const int style = StyleOf(shown, rec.elementIndex);
    FillFixed(result, true, UserDataOf(shown, rec.elementIndex), style < 0 ? 0 : GetPkgArcInfoStyleID2IconType(style),
              rec.elementIndex, rec.x, rec.y);
    return 1;
}

static bool FastArrivalModes(int mode) { return mode == 0 || mode == 2 || mode == 5; }

CCarExtensionLayer::DrawnSnapshot CCarExtensionLayer::Drawn() {
    CVMutexLock l(m_drawnLock);
    return m_drawn;
}

template <class Hit>
int CCarExtensionLayer::OnShown(Hit hit) {
    const DrawnSnapshot snap = Drawn();
    CVMutexLock lock(m_dataControl.Mutex());
    CCarExtensionData* shown = ShownBuffer();
    if (!shown) return 0;
    CoordinateTranslator t(snap.status, GetRenderEngine());
    return hit(*shown, t, snap);
}

int CCarExtensionLayer::CheckLabelClickEvent(const CMapStatus& status, const CVPoint& point, CVBundle& result) {
    if (FocusElement().m_attr.m_nIn != -1 || status.naviStatus.naviState() == 5) return 0;
    return OnShown([&](CCarExtensionData& shown, CoordinateTranslator& t, const DrawnSnapshot& snap) {
        return LabelHit(shown, t, point, snap.arcRects, result);
    });
}

int CCarExtensionLayer::CheckFastArrivalClickEvent(const CMapStatus& status, const CVPoint& point, CVBundle& result) {
    if (!FastArrivalModes(status.naviStatus.naviState())) return 0;
    return OnShown([&](CCarExtensionData& shown, CoordinateTranslator& t, const DrawnSnapshot&) {
        return FastHit(shown, t, point, result);
    });
}

int CCarExtensionLayer::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int radius) {
    if (!IsClickable() || !IsShown()) return 0;
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return 0;
    CMapStatus current;
    {
        CMapControlLink::Pin map = PinMapControl();
        if (map) current = map->GetMapStatus(0);
    }
    const bool focused = FocusElement().m_attr.m_nIn != -1;
    const DrawnSnapshot snap = Drawn();
    CVMutexLock lock(m_dataControl.Mutex());
    CCarExtensionData* shown = ShownBuffer();
    if (!shown) return 0;
    CoordinateTranslator t(snap.status, engine);
    const int mode = m_tagMode.load(std::memory_order_acquire);
    if (mode == kTagParking) {
        if (!focused && current.naviStatus.naviState() != 5 && LabelHit(*shown, t, point, snap.arcRects, result))
            return 1;
        if (FastArrivalModes(current.naviStatus.naviState()) && FastHit(*shown, t, point, result)) return 1;
    }
    const float s = static_cast<float>(std::pow(2.0, 18.0 - static_cast<double>(snap.status.level)));
    const float f = engine->m_camera->getDpiScale();
    const float threshold = f * (30.0f + static_cast<float>(radius) / s);
    const unsigned int T = threshold >= 4294967295.0f || !(threshold >= 0.0f)
                               ? (threshold >= 0.0f ? std::numeric_limits<unsigned int>::max() : 0u)
                               : static_cast<unsigned int>(threshold);
    // Offsets written by a frame of this very reply.
    const bool offsetsValid = snap.drawn && snap.generation == GenerationOf(shown);
    _VPointF2 tap{0, 0};
    if (!Project(t, point.x, point.y, tap)) return 0;
    CVArray<CGeoElement3D>& elements = shown->GetData()->m_elements;
    bool found = false;
    unsigned int best = 0;
    int bestIndex = -1;
    for (int i = 0; i < elements.GetSize(); ++i) {
        CGeoElement3D& e = elements[i];
        const Attribute& a = e.m_attr;
        if (a.m_nType == 1 || a.m_nType == 2) continue;
        const int type = e.m_geoPt3D.GetType();
        const CVArray<_VPoint3>* part = e.m_geoPt3D.GetPart(0);
        if (!part || part->GetSize() == 0) continue;
        unsigned int d = 0;
        if (type == 1) {
            _VPointF2 p{0, 0};
            if (!Project(t, (*part)[0].x, (*part)[0].y, p)) continue;
            const int k =
                offsetsValid && i < static_cast<int>(snap.offsets.size()) ? snap.offsets[static_cast<size_t>(i)] : 0;
            double cy = p.y + static_cast<double>(k);
            if (k == 0 && mode == kTagNaviNode) cy -= 38.0 * f;
            const double dx = tap.x - p.x, dy = tap.y - cy;
            d = ToDistance(std::sqrt(dx * dx + dy * dy));
        } else if (type == 2) {
            double nearest = std::numeric_limits<double>::infinity();
            _VPointF2 prev{0, 0};
            bool havePrev = false;
            for (int j = 0; j < part->GetSize(); ++j) {
                _VPointF2 p{0, 0};
                if (!Project(t, (*part)[j].x, (*part)[j].y, p)) {
                    havePrev = false;
                    continue;
                }
                const double dd = havePrev ? SegmentDistance(tap, prev, p) : SegmentDistance(tap, p, p);
                if (dd < nearest) nearest = dd;
                prev = p;
                havePrev = true;
            }
            if (!std::isfinite(nearest)) continue;
            d = ToDistance(nearest);
        } else {
            continue;
        }
        if (d > T) continue;
        if (!found || d < best) {
            found = true;
            best = d;
            bestIndex = i;
        }
    }
    if (!found) return 0;
    const CGeoElement3D& e = elements[bestIndex];
    const Attribute& a = e.m_attr;
    CVBundle r;
    r.SetString(CVString("tx"), a.m_strText);
    r.SetInt(CVString("dis"), static_cast<int>(best > static_cast<unsigned int>(INT32_MAX) ? INT32_MAX : best));
    bool pkgfast = false;
    for (const auto& arc : shown->Arcs())
        if (arc.second.index == a.m_nIn) {
            pkgfast = arc.second.hasTag != 0;
            break;
        }
    r.SetBool(CVString("pkgfast"), pkgfast);
    r.SetInt(CVString("ty"), a.m_nType);
    r.SetString(CVString("ud"), a.m_strUserData);
    r.SetInt(CVString("pkgty"), GetPkgArcInfoStyleID2IconType(a.m_nNormalStyle));
    r.SetInt(CVString("of"), a.m_nOf);
    r.SetInt(CVString("in"), a.m_nIn);
    if (!a.m_extParam.IsEmpty()) r.SetBundle(CVString("extparam"), a.m_extParam);
    if (e.m_geoPt3D.GetType() == 1) {
        const CVArray<_VPoint3>* part = e.m_geoPt3D.GetPart(0);
        r.SetDouble(CVString("fLongitude"), static_cast<double>((*part)[0].x));
        r.SetDouble(CVString("fLatitude"), static_cast<double>((*part)[0].y));
    }
    r.SetBool(CVString("navi"), true);
    result = r;
    return 1;
}

}  // namespace _tavmo_framework
