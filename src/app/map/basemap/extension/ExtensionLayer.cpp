#include "app/map/basemap/extension/ExtensionLayer.h"

#include <cmath>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

VHRESULT IVExtensionFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out || iid != CVString(CExtensionLayer::kInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    auto* layer = _tavmo_vi::VNew<CExtensionLayer>(1, __FILE__, __LINE__);
    if (!layer) return _tavmo_vi::V_E_NOTIMPL;
    const VHRESULT st = layer->QueryInterface(iid, out);
    if (st != _tavmo_vi::V_S_OK) _tavmo_vi::VDelete(layer);
    return st;
}

namespace _tavmo_framework {

namespace {

bool IsDataLoad(int need) {
    return need == CBaseLayer::LOAD_UPDATE || need == CBaseLayer::LOAD_CHANGED || need == CBaseLayer::LOAD_RESTED ||
           need == CBaseLayer::LOAD_PERIODIC;
}

}  // namespace

CExtensionLayer::CExtensionLayer() {
    m_highlightLock.Create(nullptr, 0);
    m_animationLock.Create(nullptr, 0);
    m_highlight.m_attr.m_nIn = -1;
    for (CExtensionData& d : m_data) d.Init(this);
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], nullptr);
    for (CRouteMarkData& m : m_routeMarks) m.Init(this, &m_routeSource);
    m_routeMarkControl.InitDataControl(&m_routeMarks[0], &m_routeMarks[1], &m_routeMarks[2]);
    m_updateType.store(0, std::memory_order_release);
    Show(1);
}

CExtensionLayer::~CExtensionLayer() {
    for (CExtensionData& d : m_data) d.Release();
    for (CRouteMarkData& m : m_routeMarks) m.Release();
}

VHRESULT CExtensionLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return _tavmo_vi::V_S_OK;
}

void CExtensionLayer::SetDataCallBackFunc(VLayerDataCallback callback) {
    if (callback) m_pfnCallback.store(callback, std::memory_order_release);
}

void CExtensionLayer::SetMapControl(IVMapbaseInterface* map) {
    CBaseLayer::SetMapControl(map);
    m_routeMarkControl.SetMapControl(map);
    m_pMap.store(map, std::memory_order_release);
}

int CExtensionLayer::IsNeedLoadPrejudge(CMapStatus&) { return m_nMarksPending.load() && m_nMarksPresent.load() ? 1 : 0; }

int CExtensionLayer::HighlightId() {
    CVMutexLock lock(m_highlightLock);
    return m_highlight.m_attr.m_nIn;
}

int CExtensionLayer::Req(CMapStatus& status) {
    const int need = IsNeedLoad(status);
    if (IsDataLoad(need)) {
        SetNeedLoadState(LOAD_NONE);
        VLayerDataCallback callback = m_pfnCallback.load(std::memory_order_acquire);
        if (!callback) return 0;
        CVBundle bundle;
        void* context = m_pCallbackContext;
        if (!callback(bundle, reinterpret_cast<unsigned long>(this), context)) return 0;
        int read = 0;
        {
            CVMutexLock lock(m_dataControl.Mutex());
            auto* ready = static_cast<CExtensionData*>(m_dataControl.GetBufferData(DATA_READY));
            if (ready) {
                ready->Release();
                read = ready->SetData(bundle, status);
                if (read) ready->SetNewDataFlag(1);
            }
        }
        if (!read) return 0;
        m_dataControl.SwapBuffers();
        m_cNewData.store(0);
        m_fDataLevel.store(status.level, std::memory_order_release);
        // The road names of the same bundle; the mask step lays them out.
        int marks = 0;
        if (auto* building = static_cast<CRouteMarkData*>(m_routeMarkControl.GetBufferData(DATA_BUILDING))) {
            building->Release();
            marks = building->SetData(bundle, status);
        }
        if (marks) {
            m_nMarksPresent.store(1);
            m_nMarksPending.store(1);
        } else {
            m_nMarksPresent.store(0);
            m_routeMarkControl.SwapBuffers();
        }
        return 1;
    }
    // Only the level changed: the buffer not shown follows it, unless it
    // holds data waiting to be shown.
    if (m_dataControl.GetSwapStatus()) return 0;
    CVMutexLock lock(m_dataControl.Mutex());
    auto* ready = static_cast<CExtensionData*>(m_dataControl.GetBufferData(DATA_READY));
    if (!ready || m_dataControl.GetSwapStatus() || ready->SmoothLevel() == RoundLevel(status.level)) return 0;
    auto* shown = static_cast<CExtensionData*>(m_dataControl.GetBufferData(DATA_SHOWN));
    ready->Release();
    if (m_cNewData.load() && shown && shown != ready) ready->RebuildFrom(*shown, status);
    return 0;
}

void CExtensionLayer::ClearLayer() {
    {
        CVMutexLock lock(m_dataControl.Mutex());
        if (auto* ready = static_cast<CExtensionData*>(m_dataControl.GetBufferData(DATA_READY))) ready->Release();
        m_data[2].Release();
    }
    // The emptied buffer is shown at the next draw, which frees the old one.
    m_dataControl.SwapBuffers();
    m_nClearPending.store(1, std::memory_order_release);
    {
        CVMutexLock lock(m_highlightLock);
        m_highlight.m_geoPt3D.Clean();
        m_highlight.m_attr.m_nIn = -1;
    }
    m_nMarksPending.store(0);
    m_nFlag.store(0);
    m_nMarksPresent.store(0);
    // The route-mark buffers belong to the run loop and the GL thread: they
    // are no longer drawn, and are emptied when they come round as the
    // building buffer.
    if (CollisionControl* collision = GetCollisionControl()) collision->Clear(GetCollisionOwner());
}

float CExtensionLayer::LineFraction(int i) {
    return i < m_animationValues.GetSize() ? m_animationValues[i] : 1.0f;
}

CExtensionData* CExtensionLayer::ShownData(CMapStatus& status) {
    int wait = 0;
    auto* data = static_cast<CExtensionData*>(m_dataControl.GetShowData(status, wait));
    if (m_nClearPending.load(std::memory_order_acquire)) {
        CVMutexLock lock(m_dataControl.Mutex());
        // A swap of fresh data pending: the buffer behind it is not the cleared one.
        if (m_dataControl.GetSwapStatus() == 0 && m_nClearPending.exchange(0)) {
            auto* old = static_cast<CExtensionData*>(m_dataControl.GetBufferData(DATA_READY));
            if (old && old != data) old->Release();
        }
    }
    return data;
}

bool CExtensionLayer::FocusElement(CGeoElement3D& out) {
    CVMutexLock lock(m_highlightLock);
    if (m_highlight.m_attr.m_nIn < 0) return false;
    out = m_highlight;
    return true;
}

void CExtensionLayer::SetFocusElement(const CGeoElement3D& element) {
    CVMutexLock lock(m_highlightLock);
    m_highlight = element;
}

void CExtensionLayer::Draw(CMapStatus& status, DRAW_TYPE type) {
    if (!IsShown()) return;
    CExtensionData* data = ShownData(status);
    if (!data) return;
    const int t = static_cast<int>(type);
    if (t == 0 || t == 1) {
        if (data->SmoothLevel() != RoundLevel(status.level)) data->CalculateGeoElement(status);
        DrawExtSurface(data, status);
        CGeoElement3D focus;
        bool focused = false;
        {
            CVMutexLock lock(m_highlightLock);
            if (m_highlight.m_attr.m_nIn != -1) {
                focus = m_highlight;
                focused = true;
            }
        }
        DrawExtGeoElement(data, status, focused ? &focus : nullptr);
        data->DrawTraffic(status, type);
    }
    if (t == 0 || t == 2) {
        int waitMarks = 0;
        auto* marks = static_cast<CRouteMarkData*>(m_routeMarkControl.GetShowData(status, waitMarks));
        if (marks && m_nMarksPresent.load()) marks->ForEachArcMark([&](sArcMark* mark) { DrawArc(mark, status, 0); });
        data->DrawMarks(status);
        RunPointMove(status, data->PointMoves());
        DrawTrackMove(status, data->TrackMoves());
    }
}

void CExtensionLayer::DrawExtSurface(CExtensionData* data, CMapStatus& status) {
    if (!data) return;
    const CVArray<CSurfaceDrawObj*>& surfaces = data->SurfaceObjects();
    for (int i = 0; i < surfaces.GetSize(); ++i) surfaces[i]->Draw(status, static_cast<DRAW_TYPE>(0));
}

void CExtensionLayer::DrawExtGeoElement(CExtensionData* data, CMapStatus& status, const CGeoElement3D* highlighted) {
    if (!data) return;
    const bool running = WithRouteAnimation([this](RouteAnimationManager& a) {
        if (!a.IsRunning()) {
            m_animationValues.RemoveAll();
            return false;
        }
        m_animationValues.SetSize(a.GetAnimation().ChannelCount());
        return a.GetAnimation().UpdateAnimation(m_animationValues);
    });
    if (!running) m_animationValues.RemoveAll();
    const bool track = WithRouteAnimation([](RouteAnimationManager& a) { return a.IsEnableTrack(); });
    const CVArray<ExtLineDrawObj*>& lines = data->LineObjects();
    for (int i = 0; i < lines.GetSize(); ++i) {
        const float fraction = LineFraction(i);
        lines[i]->Draw(status, fraction);
        if (highlighted) lines[i]->DrawLineElement(status, highlighted, fraction);
        _VDPoint3 at{0.0, 0.0, 0.0};
        if (track && lines[i]->GetPathPoint(fraction, at))
            UpdateTrackMovePoint(data->TrackMoves(), static_cast<unsigned int>(i), at);
    }
    if (running)
        if (IVMapbaseInterface* map = GetMapControl()) map->Update(39, 102, 0);
}

int CExtensionLayer::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int radius) {
    unsigned int distance = 0;
    if (!GetNearlyObjIDLine(result, point, radius, distance)) return 0;
    CVBundle car;
    car.SetInt(CVString("dis"), static_cast<int>(std::min(distance, 0x7FFFFFFFu)));
    result.SetBundle(CVString("mcar"), car);
    return 1;
}

int CExtensionLayer::GetNearlyObjIDLine(CVBundle&, CVPoint& point, unsigned int radius, unsigned int& distance) {
    if (!IsClickable() || !IsShown()) return 0;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return 0;
    auto* data = static_cast<CExtensionData*>(m_dataControl.GetBufferData(DATA_SHOWN));
    if (!data || data->CarStatus() != 1) return 0;
    CMapStatus status;
    {
        CMapControlLink::Pin map = PinMapControl();
        if (!map) return 0;
        status = map->GetMapStatus(0);
    }
    const _tavmo_vi::RenderCamera& camera = *engine->m_camera;
    const double cx = status.centerX, cy = status.centerY;
    auto project = [&](double x, double y, float& sx, float& sy) {
        return camera.world2Screen(static_cast<float>(x - cx), static_cast<float>(y - cy), 0.0f, sx, sy) &&
               std::isfinite(sx) && std::isfinite(sy);
    };
    float tx = 0.0f, ty = 0.0f;
    if (!project(point.x, point.y, tx, ty)) return 0;
    const float tolerance =
        static_cast<float>(radius) / static_cast<float>(std::pow(2.0, 18.0 - static_cast<double>(status.level)));
    double best = kNoHit;
    const CVArray<CGeoElement3D>& elements = data->GetData().m_elements;
    for (int e = 0; e < elements.GetSize(); ++e) {
        const CComplexPt3D& geo = elements[e].m_geoPt3D;
        if (geo.GetType() != 2) continue;
        for (int p = 0; p < geo.GetPartSize(); ++p) {
            const CVArray<_VPoint3>& part = *geo.GetPart(p);
            for (int k = 0; k + 1 < part.GetSize(); ++k) {
                const _VPoint3 a = part[k], b = part[k + 1];
                const long long mx = (static_cast<long long>(a.x) + b.x) / 2;
                const long long my = (static_cast<long long>(a.y) + b.y) / 2;
                float sx = 0.0f, sy = 0.0f;
                if (project(static_cast<double>(mx), static_cast<double>(my), sx, sy)) {
                    const double d = std::floor(std::hypot(sx - tx, sy - ty));
                    if (d == 0.0) {
                        distance = 0;
                        return 1;
                    }
                    if (d <= tolerance) {
                        best = d;
                        continue;
                    }
                }
                float ax, ay, bx, by;
                if (!project(a.x, a.y, ax, ay) || !project(b.x, b.y, bx, by)) continue;
                const double abx = bx - ax, aby = by - ay;
                const double dotA = abx * (tx - ax) + aby * (ty - ay);
                const double dotB = -abx * (tx - bx) - aby * (ty - by);
                if (dotA < 0.0 || dotB < 0.0) continue;
                const double lab = std::hypot(abx, aby), ltb = std::hypot(tx - bx, ty - by);
                if (lab <= 0.0) continue;
                const double cosB = ltb > 0.0 ? dotB / (lab * ltb) : 1.0;
                const double perpendicular = ltb * std::sqrt(std::max(0.0, 1.0 - cosB * cosB));
                if (perpendicular <= tolerance) best = perpendicular;
            }
        }
    }
    if (!(best < tolerance)) return 0;
    distance = static_cast<unsigned int>(best);
    return 1;
}

// ---- route marks

int CExtensionLayer::CaluateMask(CMapStatus& status, CLableMasker*, int force) {
    if (!IsShown() || !m_nMarksPresent.load()) return 0;
    IsNeedLoad(status);  // keeps the layer's view of the status current
    if (!force && !m_nMarksPending.load()) return 0;
    CRouteMarkData* building = RouteMarks(DATA_BUILDING);
    if (!building) return 0;
    CRouteMarkData* reference = nullptr;
    {
        // The newest layout: the ready buffer while its swap is pending, else
        // the shown one. The GL thread switches them under this lock; neither
        // becomes the building buffer before this thread swaps.
        CVMutexLock lock(m_routeMarkControl.Mutex());
        const bool ready = m_routeMarkControl.GetSwapStatus() != 0;
        reference = RouteMarks(ready ? DATA_READY : DATA_SHOWN);
    }
    building->Release();
    m_routeMarkControl.CancelSwap();
    m_nMarksPending.store(0);
    building->CalculateGeoElement(status);
    building->CalculateArcMask(reference, status);
    m_routeMarkControl.SwapBuffers();
    return 1;
}

void CExtensionLayer::DrawArc(sArcMark* mark, CMapStatus& status, unsigned int) {
    DrawRouteArc(*this, mark, status, m_arcMatrix);
}

// ---- moving marks

void CExtensionLayer::RunPointMove(CMapStatus& status, const PointMoveList& moves) {
    bool more = false;
    for (size_t i = 0; i < moves.size(); ++i) {
        std::shared_ptr<PointMoveAnimationPara> move = moves[i];
        if (!move || !move->mark) continue;
        float value = 1.0f;
        bool valued = false, running = false;
        // A record stopped by the other buffer has no animation: skipped.
        if (!move->Step(value, valued, running) || !valued) continue;
        if (!(value >= 0.0f)) value = 0.0f;
        if (value > 1.0f) value = 1.0f;
        _VDPoint3 point{0.0, 0.0, 0.0};
        float heading = 0.0f;
        move->GetCurrentAngleAndPoint(value, point, heading);
        move->mark->x = point.x;
        move->mark->y = point.y;
        move->mark->rotation = heading;
        move->mark->Draw(status, static_cast<DRAW_TYPE>(0));
        more = more || running;
    }
    if (more)
        if (IVMapbaseInterface* map = GetMapControl()) map->Update(39, 102, 0);
}

void CExtensionLayer::DrawTrackMove(CMapStatus& status, const TrackMoveList& moves) {
    for (size_t i = 0; i < moves.size(); ++i) {
        std::shared_ptr<TrackMoveAnimationPara> move = moves[i];
        if (move && move->mark) move->mark->Draw(status, static_cast<DRAW_TYPE>(0));
    }
}

void CExtensionLayer::UpdateTrackMovePoint(const TrackMoveList& moves, unsigned int index, const _VDPoint3& point) {
    if (index >= moves.size() || !moves[index] || !moves[index]->mark) return;
    moves[index]->mark->x = point.x;
    moves[index]->mark->y = point.y;
}

}  // namespace _tavmo_framework
