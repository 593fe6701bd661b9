#include "app/walk/panodata/PanoDataEngine.h"

#include <cstring>

#include "app/map/protocol/walk_plan_message.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

using _tavmo_vi::vi_map::CVMsg;
using namespace walk_navi;

std::atomic<unsigned> CVPanoDataEngine::s_RoutePlanClientTime{0};

namespace {

bool IsOurs(const CVString& iid, void** out) { return out && iid.Compare(CVString(kPanoDataInterfaceId)) == 0; }

}  // namespace

VHRESULT IVPanoDataFactory::CreateInstance(const CVString& iid, void** out) {
    if (!IsOurs(iid, out)) return _tavmo_vi::V_E_NOTIMPL;
    CVPanoDataEngine* engine = _tavmo_vi::VNew<CVPanoDataEngine>(1, __FILE__, __LINE__);
    if (!engine) return _tavmo_vi::V_E_NOTIMPL;
    const VHRESULT status = engine->QueryInterface(iid, out);
    if (status != _tavmo_vi::V_S_OK) {
        _tavmo_vi::VDelete(engine);
        *out = nullptr;
    }
    return status;
}

CVPanoDataEngine::CVPanoDataEngine() = default;

CVPanoDataEngine::~CVPanoDataEngine() {
    m_ref.store(0);
    m_panoData.SetRouteResult(nullptr);  // no reply touches the route from here on
    m_panoData.Uninit();
    NDelete(m_route);
    m_route = nullptr;
}

VHRESULT CVPanoDataEngine::QueryInterface(const CVString& iid, void** out) {
    if (!IsOurs(iid, out)) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVPanoDataInterface*>(this);
    return _tavmo_vi::V_S_OK;
}

int CVPanoDataEngine::AddRef() { return ++m_ref; }

int CVPanoDataEngine::Release() {
    const int left = --m_ref;
    if (left == 0) _tavmo_vi::VDelete(this);
    return left;
}

int CVPanoDataEngine::Init(CVBundle& bundle) {
    static const unsigned short kName[] = {'R', 'o', 'u', 't', 'e', 'I', 'n', 'f', 'o', 'L', 'o', 'c', 'k', 0};
    m_routeInfoLock.Create(kName);
    const int buffer = bundle.GetInt(CVString("panobufferdist"));
    const int infoDist = bundle.GetInt(CVString("routeinfopanodist"));
    m_config.panoBufferDist = buffer ? buffer : 20;
    m_config.routeInfoPanoDist = infoDist ? infoDist : 30;
    m_config.callback = &CVPanoDataEngine::RequestPanoDataCallBack;
    m_config.user = this;
    m_panoData.Init(&m_config);
    return 1;
}

void CVPanoDataEngine::DropRoute() {
    m_panoData.SetRouteResult(nullptr);
    NDelete(m_route);
    m_route = nullptr;
}

int CVPanoDataEngine::SetRoute(void* data, int length) {
    s_RoutePlanClientTime.store(_tavmo_vi::V_GetTickCount());
    _tavmo_vi::CVMutexLock hold(m_routeInfoLock);
    if (!hold.IsLocked()) return 0;  // before Init
    // The panorama data lets go of the route (its requests cancelled) before
    // the route changes.
    m_panoData.SetRouteResult(nullptr);
    _WalkPlan plan;
    std::memset(&plan, 0, sizeof plan);
    if (!data || length <= 0 || !_tavmo_vi::nanopb_decode_walk_plan(data, length, &plan)) {
        _tavmo_vi::nanopb_release_walk_plan(&plan);
        DropRoute();
        return 0;
    }
    if (!m_route) m_route = NNew<CRoute>(1, __FILE__, __LINE__);
    if (!m_route) {
        _tavmo_vi::nanopb_release_walk_plan(&plan);
        return 0;
    }
    m_route->Clear();
    if (m_builder.GenerateRoute(plan, *m_route, 0, 0) != 0) {
        DropRoute();
        _tavmo_vi::nanopb_release_walk_plan(&plan);
        return 0;
    }
    m_route->Build();
    m_panoData.SetRouteResult(m_route);
    _tavmo_vi::nanopb_release_walk_plan(&plan);
    return 1;
}

bool CVPanoDataEngine::QueryDistance(unsigned index, unsigned& dist, unsigned& heading) const {
    unsigned count = 0;
    m_route->GetRouteInfoItemCnt(count);
    if (index >= count) return false;
    _RP_RouteInfoItem_t item;
    if (m_route->GetRouteInfoItemByIdx(index, item) != 1) return false;
    const unsigned span = static_cast<unsigned>(m_config.routeInfoPanoDist);
    const unsigned end = static_cast<unsigned>(item.addDist + item.length);
    heading = item.endAngle;
    if (index == 0) {
        dist = end > span ? end - span : 0;
        return true;
    }
    _RP_RouteInfoItem_t prev;
    if (m_route->GetRouteInfoItemByIdx(index - 1, prev) != 1) return false;
    const int before = static_cast<int>(end) - static_cast<int>(span);
    const int prevEnd = prev.addDist + prev.length;
    const int d = before > prevEnd ? before : prevEnd;
    dist = d > 0 ? static_cast<unsigned>(d) : 0;
    return true;
}

int CVPanoDataEngine::GetPanoIDData(unsigned index, CVBundle& out) {
    char text[64] = {};
    unsigned heading = 0;
    bool noPanorama = false;
    int answer = 0;
    {
        _tavmo_vi::CVMutexLock hold(m_routeInfoLock);
        if (!hold.IsLocked() || !m_route || m_route->GetLegSize() == 0) return 0;
        unsigned dist = 0;
        if (!QueryDistance(index, dist, heading)) return 0;
        const CRPLink* link = nullptr;
        if (m_route->GetLinkByAddDist(dist, &link) && link && !link->ExistPanoroma()) {
            noPanorama = true;
        } else {
            answer = m_panoData.GetPanoIDData(dist, text, sizeof text);
        }
    }
    if (noPanorama) {
        CVMsg::PostMessage(kMsgPanoIdData, 1, 0, nullptr);
        return 0;
    }
    if (answer != 1 || text[0] == 0) return 0;
    out.Clear();
    out.SetString(CVString("panoid"), CVString(text));
    out.SetFloat(CVString("heading"), static_cast<float>(heading));
    out.SetFloat(CVString("elevation"), 0.0f);
    out.SetFloat(CVString("fieldAngle"), 120.0f);
    return 1;
}

int CVPanoDataEngine::GetPanoRouteData(double x, double y, unsigned range, CVBundle& out) {
    _NE_PanoramaRoute_t points{};
    {
        _tavmo_vi::CVMutexLock hold(m_routeInfoLock);
        if (!hold.IsLocked() || !m_route || m_route->GetLegSize() == 0) return 0;
        _NE_Pos_t pos{x, y};
        if (!coordtrans("zq09mc", "gcj02ll", x, y, pos.x, pos.y)) return 0;
        if (m_panoData.GetPanoRouteData(pos, range, points) != 1 || points.count == 0 || !points.points) {
            ReleasePanoramaRoute(points);
            return 0;
        }
    }
    CVArray<double> coords;
    bool filled = coords.SetSize(static_cast<int>(points.count) * 2) != 0;
    for (unsigned i = 0; filled && i < points.count; ++i) {
        coords[static_cast<int>(2 * i)] = points.points[i].x;
        coords[static_cast<int>(2 * i + 1)] = points.points[i].y;
    }
    const int count = static_cast<int>(points.count);
    ReleasePanoramaRoute(points);
    if (!filled) return 0;
    out.Clear();
    out.SetInt(CVString("count"), count);
    out.SetDoubleArray(CVString("coor"), coords);
    return 1;
}

int CVPanoDataEngine::GetPanoImageData(unsigned key, float heading, float pitch, float fov, unsigned width,
                                       unsigned height, unsigned quality, unsigned& length, char* buffer,
                                       _NE_PanoImageCategory_t& category) {
    _NE_PanoramaImage_t image{};
    int answer = 0;
    {
        _tavmo_vi::CVMutexLock hold(m_routeInfoLock);
        if (!hold.IsLocked() || !m_route || m_route->GetLegSize() == 0) return 0;
        answer = m_panoData.GetPanoImageData(key, heading, pitch, fov, width, height, quality, image);
    }
    if (answer != 1) {
        CNaviUtility::ReleasePanoImage(image);
        return 0;
    }
    const unsigned capacity = length;
    length = image.length;
    category = static_cast<_NE_PanoImageCategory_t>(image.category);
    int result = 1;
    if (buffer) {
        if (image.length > capacity)
            result = 0;  // only the needed length
        else if (image.length)
            std::memcpy(buffer, image.bytes, image.length);
    }
    CNaviUtility::ReleasePanoImage(image);
    return result;
}

void CVPanoDataEngine::RequestPanoDataCallBack(void*, const _NE_RoutePanoData_Result_t& result) {
    const unsigned status = result.status == NE_RoutePanoData_Result_Success ? 0 : 1;
    if (result.type == NE_RoutePanoData_Type_ID)
        CVMsg::PostMessage(kMsgPanoIdData, status, 0, nullptr);
    else if (result.type == NE_RoutePanoData_Type_Route)
        CVMsg::PostMessage(kMsgPanoRouteData, status, 0, nullptr);
}

}  // namespace _tavmo_framework
