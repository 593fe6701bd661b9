#include "app/map/basemap/walklayers/WalkLayers.h"

#include <algorithm>
#include <cmath>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

namespace {

using namespace _tavmo_framework;

template <class Layer>
VHRESULT MakeLayer(const CVString& iid, void** out) {
    if (!out || iid != CVString(Layer::kInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    auto* layer = _tavmo_vi::VNew<Layer>(1, __FILE__, __LINE__);
    if (!layer) return _tavmo_vi::V_E_NOTIMPL;
    const VHRESULT st = layer->QueryInterface(iid, out);
    if (st != _tavmo_vi::V_S_OK) _tavmo_vi::VDelete(layer);
    return st;
}

bool Finite(double v) { return std::isfinite(v); }

// A Mercator x100 value that fits the elements' integer points.
bool FitsPoint(double v) { return Finite(v) && std::fabs(v) < 2147483647.0; }

}  // namespace

VHRESULT IVNavigationFactory::CreateInstance(const CVString& iid, void** out) {
    return MakeLayer<CZNavigationLayer>(iid, out);
}
VHRESULT IVWalkArRouteFactory::CreateInstance(const CVString& iid, void** out) {
    return MakeLayer<CZWalkArRouteLayer>(iid, out);
}
VHRESULT IVWalkIndoorLayerFactory::CreateInstance(const CVString& iid, void** out) {
    return MakeLayer<CZWalkIndoorLayer>(iid, out);
}
VHRESULT IVWalkTrackFactory::CreateInstance(const CVString& iid, void** out) {
    return MakeLayer<CZWalkTrackLayer>(iid, out);
}
VHRESULT IVWalkNaviLayerFactory::CreateInstance(const CVString& iid, void** out) {
    return MakeLayer<CWalkNaviLayer>(iid, out);
}
VHRESULT IVWalkArNodeLayerFactory::CreateInstance(const CVString& iid, void** out) {
    return MakeLayer<CWalkArNodeLayer>(iid, out);
}

namespace _tavmo_framework {

CWalkExtensionLayer::CWalkExtensionLayer(const char* interfaceId) : m_interfaceId(interfaceId) {
    m_walkLock.Create(nullptr, 0);
}

CWalkExtensionLayer::~CWalkExtensionLayer() = default;

VHRESULT CWalkExtensionLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(m_interfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return _tavmo_vi::V_S_OK;
}

void CWalkExtensionLayer::SetDataCallBackFunc(VLayerDataCallback callback) {
    if (!callback) return;
    m_hostCallback.store(callback, std::memory_order_release);
    CExtensionLayer::SetDataCallBackFunc(&CWalkExtensionLayer::Pull);
}

void CWalkExtensionLayer::ClearLayer() {
    {
        CVMutexLock lock(m_walkLock);
        m_elements.RemoveAll();
        OnElementsChanged(m_elements);
    }
    CExtensionLayer::ClearLayer();
}

int CWalkExtensionLayer::KeptElements(CVArray<CVBundle>& out) {
    CVMutexLock lock(m_walkLock);
    out = m_elements;
    return out.GetSize();
}

WalkLayerState CWalkExtensionLayer::State() {
    CVMutexLock lock(m_walkLock);
    return m_state;
}

bool CWalkExtensionLayer::ConvertElements(const CVArray<CVBundle>& in, CVArray<CVBundle>& out) {
    out = in;
    return true;
}

void CWalkExtensionLayer::ReadCar(const CVBundle& in, WalkLayerState& state) {
    state.carIndex = in.ContainsKey(CVString("carindex")) ? in.GetInt(CVString("carindex")) : state.carIndex;
    const CVString x("carpos_x"), y("carpos_y");
    if (in.ContainsKey(x) && in.ContainsKey(y)) {
        const double cx = in.GetDouble(x), cy = in.GetDouble(y);
        if (FitsPoint(cx) && FitsPoint(cy)) {
            state.carX = cx;
            state.carY = cy;
            state.hasCar = true;
        }
    }
    if (in.ContainsKey(CVString("dataupdate"))) state.dataUpdate = in.GetBool(CVString("dataupdate"));
}

void CWalkExtensionLayer::ReadSection(const CVBundle& in, WalkLayerState& state) {
    if (in.ContainsKey(CVString("wroute_sdx"))) state.sectionStart = in.GetInt(CVString("wroute_sdx"));
    if (in.ContainsKey(CVString("wroute_edx"))) state.sectionEnd = in.GetInt(CVString("wroute_edx"));
}

int CWalkExtensionLayer::Pull(CVBundle& out, unsigned long id, void*& context) {
    auto* self = dynamic_cast<CWalkExtensionLayer*>(reinterpret_cast<CExtensionLayer*>(id));
    return self ? self->PullData(out, id, context) : 0;
}

int CWalkExtensionLayer::PullData(CVBundle& out, unsigned long id, void*& context) {
    VLayerDataCallback host = m_hostCallback.load(std::memory_order_acquire);
    CVBundle in;
    if (!host || !host(in, id, context)) return 0;
    const CVString datasetKey("dataset");
    const CVArray<CVBundle>* delivered = in.GetBundleArray(datasetKey);
    if (!delivered && in.ContainsKey(datasetKey))
        CVLog::Log(_tavmo_vi::kLogWarn, "walk layer: a \"dataset\" that is no array was ignored");
    CVArray<CVBundle> converted;
    if (delivered && !ConvertElements(*delivered, converted)) {
        CVLog::Log(_tavmo_vi::kLogWarn, "walk layer: a delivery was refused, the elements shown stay");
        delivered = nullptr;
    }
    const bool clear = in.GetBool(CVString("cleardata"));
    CVArray<CVBundle> elements;
    bool changed = false;
    {
        CVMutexLock lock(m_walkLock);
        if (clear) {
            changed = m_elements.GetSize() > 0;
            m_elements.RemoveAll();
        }
        if (delivered) {
            if (MergeMode() == Merge::kAppend) {
                if (converted.GetSize() > 0) {
                    m_elements.Append(converted);
                    changed = true;
                }
            } else {
                m_elements.Swap(converted);
                changed = true;
            }
            const int over = m_elements.GetSize() - kMaxElements;
            if (over > 0) {
                m_elements.RemoveAt(0, over);
                CVLog::Log(_tavmo_vi::kLogWarn, "walk layer: %d oldest elements dropped", over);
            }
        }
        ReadState(in, m_state);
        if (changed) {
            OnElementsChanged(m_elements);
            elements = m_elements;
        }
    }
    if (!changed) return 0;
    out = in;
    out.Remove(CVString("cleardata"));
    out.SetBundleArray(datasetKey, elements);
    return 1;
}

void CZNavigationLayer::ReadState(const CVBundle& in, WalkLayerState& state) {
    ReadCar(in, state);
    if (in.ContainsKey(CVString("walk_is_ar"))) state.walkIsAr = in.GetBool(CVString("walk_is_ar"));
}

void CZWalkIndoorLayer::ReadState(const CVBundle& in, WalkLayerState& state) {
    ReadCar(in, state);
    ReadSection(in, state);
}

void CZWalkTrackLayer::ReadState(const CVBundle& in, WalkLayerState& state) {
    if (in.ContainsKey(CVString("dataupdate"))) state.dataUpdate = in.GetBool(CVString("dataupdate"));
}

void CZWalkArRouteLayer::ReadState(const CVBundle& in, WalkLayerState& state) {
    ReadCar(in, state);
    ReadSection(in, state);
    if (in.ContainsKey(CVString("wonroute"))) state.onRoute = in.GetBool(CVString("wonroute"));
    if (in.ContainsKey(CVString("warlev"))) {
        const float level = in.GetFloat(CVString("warlev"));
        if (std::isfinite(level)) state.arLevel = level;
    }
}

void CZWalkArRouteLayer::OnElementsChanged(const CVArray<CVBundle>& elements) {
    m_route.RemoveAll();
    for (int i = 0; i < elements.GetSize(); ++i) {
        const CVBundle& e = elements[i];
        CComplexPt geo;
        if (const CVString* text = e.GetString(CVString("geo")))
            CComplexPt::JsonToComplexPt(*text, geo);
        else if (const CVArray<double>* path = e.GetDoubleArray(CVString("path")))
            CComplexPt::DoubleArrToComplexPt(*path, geo);
        if (geo.GetType() != 2 || geo.GetPartSize() == 0) continue;
        m_route = *geo.GetPart(0);
        return;
    }
}

void CZWalkArRouteLayer::GetWalkARRouteDirection(float& bearing, float& length, float& third) {
    bearing = length = third = 0.0f;
    _VPoint a{}, b{};
    {
        CVMutexLock lock(m_walkLock);
        const int k = m_state.carIndex;
        if (k < 0 || k >= m_route.GetSize() - 1) return;
        a = m_route[k];
        b = m_route[k + 1];
    }
    const double dx = (static_cast<double>(b.x) - a.x) / 100.0, dy = (static_cast<double>(b.y) - a.y) / 100.0;
    const double d = std::hypot(dx, dy);
    if (!(d > 0.0)) return;
    double deg = std::atan2(dx, dy) * 180.0 / M_PI;
    if (deg < 0.0) deg += 360.0;
    bearing = static_cast<float>(deg);
    if (!(bearing < 360.0f)) bearing = 0.0f;  // a hair west of north
    length = static_cast<float>(d);
}

void CWalkNaviLayer::ReadState(const CVBundle& in, WalkLayerState& state) {
    const CVArray<CVBundle>* boards = in.GetBundleArray(CVString("dataset"));
    for (int i = 0; boards && i < boards->GetSize(); ++i) {
        const CVBundle& b = (*boards)[i];
        const CVString x("myposx"), y("myposy");
        if (b.GetInt(CVString("ty")) != 61 || !b.ContainsKey(x) || !b.ContainsKey(y)) continue;
        const double px = b.GetDouble(x), py = b.GetDouble(y);
        if (!Finite(px) || !Finite(py)) continue;
        state.myPosX = px;
        state.myPosY = py;
        state.hasMyPos = true;
    }
}

bool CWalkNaviLayer::ConvertElements(const CVArray<CVBundle>& in, CVArray<CVBundle>& out) {
    out.RemoveAll();
    for (int i = 0; i < in.GetSize(); ++i) {
        const CVBundle& b = in[i];
        if (b.GetInt(CVString("ty")) != 61) continue;
        const CVArray<double>* xs = b.GetDoubleArray(CVString("x"));
        const CVArray<double>* ys = b.GetDoubleArray(CVString("y"));
        if (!xs || !ys) continue;
        const int style = b.GetInt(CVString("bgresid"));
        const CVString text = b.GetStringOr(CVString("tx"));
        const int n = std::min(std::min(xs->GetSize(), ys->GetSize()), kMaxPositions);
        for (int k = 0; k < n; ++k) {
            const double x = (*xs)[k] * 100.0, y = (*ys)[k] * 100.0;
            if (!FitsPoint(x) || !FitsPoint(y)) continue;
            CComplexPt at;
            at.SetType(1);
            at.AddPoint(0, _VPoint{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))});
            CVString geo;
            if (!CComplexPt::ComplexPtToJson(at, geo)) continue;
            CVBundle mark;
            mark.SetInt(CVString("ty"), 1);
            mark.SetInt(CVString("nst"), style);
            mark.SetInt(CVString("fst"), style);
            mark.SetInt(CVString("in"), out.GetSize());
            mark.SetString(CVString("tx"), text);
            mark.SetString(CVString("geo"), geo);
            out.Add(mark);
        }
    }
    return true;
}

}  // namespace _tavmo_framework
