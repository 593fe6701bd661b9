// The route model of the car navigation layer: the reply's route lists
// taken per version, the car's shape indices, the animation trigger and the
// car inputs (run loop).
#include <cfloat>
#include <climits>
#include <cmath>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "vi/vos/vsi/android/VMsgNavi.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

using NaviFastMath::ToInt32;

bool ToFloat(double v, float& out) {
    if (!(v >= -FLT_MAX && v <= FLT_MAX)) return false;
    out = static_cast<float>(v);
    return true;
}

const CVArray<double>* Array(const CVBundle& b, const char* pattern, int route) {
    CVString key;
    key.Format(pattern, route);
    return b.GetDoubleArray(key);
}

struct RouteLists {
    VVector<_VPoint3> shape;
    VVector<int> indices;
    VVector<RouteSegmentStyle> styles;
    VVector<RouteNodeStyle> nodes;
};

// Route i of the reply; false (lists unusable) when an array is missing,
// its length does not fit, or a number is NaN, infinite or out of range.
bool ReadRoute(const CVBundle& reply, int i, RouteLists& r) {
    const CVArray<double>* shape = Array(reply, "shape_%d", i);
    const CVArray<double>* index = Array(reply, "index_%d", i);
    const CVArray<double>* style = Array(reply, "style_%d", i);
    const CVArray<double>* node = Array(reply, "node_%d", i);
    if (!shape || !index || !style || !node) return false;
    const int ns = shape->GetSize(), ni = index->GetSize(), nt = style->GetSize(), nn = node->GetSize();
    if (ns % 3 != 0 || ni * 3 != ns || nt % 3 != 0 || nn % 4 != 0) return false;
    r.shape.reserve(static_cast<size_t>(ni));
    for (int k = 0; k < ns; k += 3) {
        // Plain locals: a point filled field by field and then copied whole
        // is read back before its stores land.
        int x = 0, y = 0, z = 0;
        if (!ToInt32((*shape)[k], x) || !ToInt32((*shape)[k + 1], y) || !ToInt32((*shape)[k + 2], z)) return false;
        r.shape.push_back(_VPoint3{x, y, z});
    }
    r.indices.reserve(static_cast<size_t>(ni));
    for (int k = 0; k < ni; ++k) {
        int v = 0;
        if (!ToInt32((*index)[k], v)) return false;
        r.indices.push_back(v);
    }
    for (int k = 0; k < nt; k += 3) {
        RouteSegmentStyle s;
        if (!ToInt32((*style)[k], s.start) || !ToInt32((*style)[k + 1], s.end) || !ToInt32((*style)[k + 2], s.style))
            return false;
        r.styles.push_back(s);
    }
    for (int k = 0; k < nn; k += 4) {
        RouteNodeStyle n;
        if (!ToFloat((*node)[k], n.position.x) || !ToFloat((*node)[k + 1], n.position.y) ||
            !ToFloat((*node)[k + 2], n.position.z) || !ToInt32((*node)[k + 3], n.style))
            return false;
        r.nodes.push_back(n);
    }
    return true;
}

}  // namespace

int CZCarNavigationLayer::ParseMRouteData(CMapStatus& status, CVBundle& reply) {
    const CVString kCurrent("current_route_index"), kHighlight("highlight_route_index");
    m_currentRouteIndex.store(reply.GetInt(kCurrent), std::memory_order_release);
    m_highlightRouteIndex.store(reply.GetInt(kHighlight), std::memory_order_release);
    const int version = reply.GetInt(CVString("version"));
    if (version == RouteVersion()) return 0;

    ResetRouteModel();
    m_routeVersion.store(version, std::memory_order_release);
    m_currentRouteIndex.store(reply.GetInt(kCurrent), std::memory_order_release);
    m_highlightRouteIndex.store(reply.GetInt(kHighlight), std::memory_order_release);

    int count = reply.GetInt(CVString("count"));
    if (count < 0 || count > kMaxRoutes) count = 0;  // Req refuses these replies first
    if (count > 0) {
        {
            CVMutexLock indices(m_shapeIndicesMutex);
            m_currentShapeIndices.resize(static_cast<size_t>(count));
        }
        const size_t n = static_cast<size_t>(count);
        m_originShapes.resize(n);
        m_originIndices.resize(n);
        m_originStyles.resize(n);
        m_originNodes.resize(n);
        for (int i = 0; i < count; ++i) {
            RouteLists r;
            if (!ReadRoute(reply, i, r)) continue;
            const size_t at = static_cast<size_t>(i);
            m_originShapes[at].swap(r.shape);
            m_originIndices[at].swap(r.indices);
            m_originStyles[at].swap(r.styles);
            m_originNodes[at].swap(r.nodes);
        }
        const bool animate = reply.GetBool(CVString("banimation"));
        if (!animate) {
            m_routeAnimationArmed.store(1, std::memory_order_release);
            m_routeAnimationRunning.store(0, std::memory_order_release);
        } else if (AnimationArmed()) {
            m_routeAnimationRunning.store(1, std::memory_order_release);
        } else if (!AnimationRunning()) {
            m_postAnimationEnd.store(1, std::memory_order_release);
        }
    }

    {
        CVMutexLock origin(m_originMutex);
        for (int r = 0; r < 3; ++r) {
            m_routeStartPoints[r].RemoveAll();
            if (r >= static_cast<int>(m_originShapes.size())) continue;
            const VVector<_VPoint3>& shape = m_originShapes[static_cast<size_t>(r)];
            if (shape.size() > static_cast<size_t>(INT_MAX) || !m_routeStartPoints[r].SetSize(static_cast<int>(shape.size())))
                continue;  // out of memory: no start points
            _VPoint* out = m_routeStartPoints[r].GetData();
            for (size_t k = 0; k < shape.size(); ++k) out[k] = _VPoint{shape[k].x / 100, shape[k].y / 100};
        }
        for (int r = 0; r < 3; ++r) BuildClickBlocks(r);
    }
    {
        CVMutexLock cache(m_cacheMutex);
        m_routesCache.clear();
    }
    CalculateMRoute(20, _VPointF3{static_cast<float>(status.centerX), static_cast<float>(status.centerY),
                                  static_cast<float>(status.centerZ)});
    return 1;
}

void CZCarNavigationLayer::ResetRouteModel() {
    m_routeVersion.store(0, std::memory_order_release);
    m_currentRouteIndex.store(-1, std::memory_order_release);
    m_highlightRouteIndex.store(-1, std::memory_order_release);
    m_originShapes.clear();
    m_originIndices.clear();
    m_originStyles.clear();
    m_originNodes.clear();
}

int CZCarNavigationLayer::UpdateMCurrentShapeIndices(CVBundle& bundle) {
    CVMutexLock indices(m_shapeIndicesMutex);
    const CVArray<double>* values = bundle.GetDoubleArray(CVString("shape_indices"));
    if (!values) return 1;
    for (int i = 0; i < values->GetSize(); ++i) {
        int v = -1;
        if (!ToInt32((*values)[i], v)) v = -1;  // unreadable: no current index
        UpdateCurrentShapeIndex(i, v);
    }
    return 1;
}

int CZCarNavigationLayer::UpdateCurrentShapeIndex(int route, int index) {
    if (route < 0 || route >= static_cast<int>(m_currentShapeIndices.size())) return 0;
    VVector<int>& list = m_currentShapeIndices[static_cast<size_t>(route)];
    if (index < 0) {
        list.clear();
        return 0;
    }
    if (list.empty()) {
        list.push_back(index);
        return 1;
    }
    if (index < list.back()) {
        list.clear();
        list.push_back(index);
        return 1;
    }
    if (index == list.back()) return 1;
    if (list.size() >= 2) list.erase(list.begin(), list.end() - 1);
    list.push_back(index);
    return 1;
}

int CZCarNavigationLayer::SetNaviCarPos(CMapStatus& status, int type, unsigned int duration, CVBundle& bundle) {
    float precision = 0.0f;
    if (!ToFloat(bundle.GetDouble(CVString("car_prec")), precision)) precision = 0.0f;
    m_carPrecision.store(precision, std::memory_order_release);
    m_carFree.store(bundle.GetBool(CVString("car_free")) ? 1 : 0, std::memory_order_release);
    m_carPrecisionLevel.store(bundle.GetInt(CVString("car_prec_lb")), std::memory_order_release);
    UpdateMCurrentShapeIndices(bundle);
    if (m_car) m_car->SetNaviCarPos(status, type, duration, bundle);
    return 1;
}

void CZCarNavigationLayer::EndRouteAnimation() {
    m_routeAnimationRunning.store(0, std::memory_order_release);
    m_routeAnimationArmed.store(0, std::memory_order_release);
    PostAnimationEnd();
}

void CZCarNavigationLayer::PostAnimationEnd() { vi_navi::CVMsg::PostMessage(kAnimationEndMessage, 0, 0); }

void CZCarNavigationLayer::PublishRouteShapes(bool empty) {
    CollisionControl* control = GetCollisionControl();
    if (!control) return;
    std::shared_ptr<RouteShapes> shapes = std::allocate_shared<RouteShapes>(VSTLAllocator<RouteShapes>());
    if (!empty) *shapes = m_originShapes;
    control->SetMRouteShape(std::move(shapes));
}
