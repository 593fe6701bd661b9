// The POI mark layer as a component: factory, style switches, requests with
// their destination status and extension elements, and its lifecycle.
#include "app/map/basemap/vpoimarklayer/PoiMarkLayer.h"

#include <cmath>

#include "app/map/basemap/layer/TextureDataLoader.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CPoiMarkLayer;

VHRESULT IVBasemappoiFactory::CreateInstance(const CVString& iid, void** out) {
    CPoiMarkLayer* layer = _tavmo_vi::VNew<CPoiMarkLayer>(1, __FILE__, __LINE__);
    if (!layer) {
        if (out) *out = nullptr;
        return V_E_NOTIMPL;
    }
    const VHRESULT st = layer->QueryInterface(iid, out);
    if (st != V_S_OK) {
        _tavmo_vi::VDelete(layer);
        if (out) *out = nullptr;
    }
    return st;
}

namespace _tavmo_framework {

namespace {

constexpr int kBoundUpdating = 2;
constexpr int kSatelliteStyle = 5;

int RoundLevel(float level) {
    return static_cast<int>(level < 0.0f ? level - 0.5f : level + 0.5f);
}

CVMapControl* ControlOf(const CMapControlLink::Pin& pin) { return dynamic_cast<CVMapControl*>(pin.get()); }

bool Near(double a, double b, double eps) { return std::fabs(a - b) <= eps; }

bool SameStatus(const CMapStatus& a, const CMapStatus& b) {
    if (&a == &b) return true;
    if (!Near(a.centerX, b.centerX, 1e-7) || !Near(a.centerY, b.centerY, 1e-7)) return false;
    if (!Near(a.level, b.level, 1e-6) || !Near(a.overlooking, b.overlooking, 1e-6) ||
        !Near(a.rotation, b.rotation, 1e-6))
        return false;
    if (a.screenRect != b.screenRect || a.bfpp != b.bfpp) return false;
    for (int i = 0; i < 4; ++i)
        if (a.geoBound[i].x != b.geoBound[i].x || a.geoBound[i].y != b.geoBound[i].y) return false;
    if (!Near(a.xOffset, b.xOffset, 1e-7) || !Near(a.yOffset, b.yOffset, 1e-7) ||
        !Near(a.screenOffsetX, b.screenOffsetX, 1e-7) || !Near(a.screenOffsetY, b.screenOffsetY, 1e-7))
        return false;
    return a.GetPanoId() == b.GetPanoId() && a.siAngle == b.siAngle && a.isBirdEye == b.isBirdEye &&
           a.ssExt == b.ssExt;
}

}  // namespace

CPoiMarkLayer::CPoiMarkLayer() {
    for (CPOIData& data : m_arrPoiData) {
        data.m_pOwnerLayer = this;
        data.SetRankTest(true);
    }
    m_dataControl.InitDataControl(&m_arrPoiData[0], &m_arrPoiData[1], &m_arrPoiData[2]);
    m_pTextureLoader = _tavmo_vi::VNew<CTextureDataLoader>(1, __FILE__, __LINE__);
    m_imageGroup.InitHashTable(100);
    m_fadeOutInterp.Init(0.0, 1.0, kFadeMs);
    m_fadeInInterp.Init(0.0, 1.0, kFadeMs);
    m_extMutex.Create("PoiMarkExt", 1);
    m_destMutex.Create("PoiMarkDest", 1);
    Show(1);
    InitRoadHashMap();
}

CPoiMarkLayer::~CPoiMarkLayer() {
    // The shared masker asks its last layer for route collisions: not this
    // one once it is gone.
    if (CPOIData::m_LoaderMask.m_pLayer == this) CPOIData::m_LoaderMask.m_pLayer = nullptr;
    if (m_arrRoadHashMap) {
        m_arrRoadHashMap->RemoveAll();
        _tavmo_vi::VDelete(m_arrRoadHashMap);
        m_arrRoadHashMap = nullptr;
    }
    for (CPOIData& data : m_arrPoiData) data.Release();
    CVMapStringToPtr none1(10), none2(10);
    ClearAlphaAnimationValue(m_mapPoiAlpha, none1, none2);
    ClearAlphaAnimationValue(m_mapArcAlpha, none1, none2);
    m_mapGifFrame.clear();
    CVArray<PoiMarkExtElement> elements;
    CVArray<CBaseLayer*> layers;
    {
        CVMutexLock lock(m_extMutex);
        elements = m_arrPoiMarkExt;
        layers = m_arrExtLayer;
        m_arrPoiMarkExt.RemoveAll();
        m_arrExtLayer.RemoveAll();
    }
    for (int i = 0; i < elements.GetSize(); ++i) {
        elements[i].layer->SetDependentLayer(nullptr);
        elements[i].layer->Release();
    }
    for (int i = 0; i < layers.GetSize(); ++i) layers[i]->Release();
}

VHRESULT CPoiMarkLayer::QueryInterface(const CVString& id, void** out) {
    if (!out || id.Compare(CVString(kInterfaceId)) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return V_S_OK;
}

void CPoiMarkLayer::SetStyleMode(EMAPSTYLEMODE mode) {
    CBaseLayer::SetStyleMode(mode);
    const bool satellite = m_satelliteMode == kSatelliteStyle;
    switch (static_cast<int>(GetStyleMode())) {
        case 1:
        case 2:
        case 3: m_mapStyle = satellite ? 5 : 0; break;
        case 4: m_mapStyle = satellite ? 9 : 7; break;
        case 5: m_mapStyle = satellite ? 12 : 10; break;
        case 6: m_mapStyle = satellite ? 15 : 14; break;
        case 9: m_mapStyle = 19; break;
        case 11: m_mapStyle = 21; break;
        default: break;
    }
}

void CPoiMarkLayer::ShowSatelliteMap(int show, int) {
    m_satelliteMode = show ? kSatelliteStyle : 0;
    SetStyleMode(GetStyleMode());
}

void CPoiMarkLayer::ShowStreetMap(int open) { CPOIData::m_isOpenStreet = open; }

void CPoiMarkLayer::EnablePOIAnimation(int enable) { m_bPoiAnimation = enable != 0 ? 1 : 0; }

void CPoiMarkLayer::SetRecommendPOIScene(RECOMMEND_POI_SCENE scene) {
    CPOIData::m_intervePOIManager.SetRecommendPOIScene(scene);
    CVMutexLock lock(m_dataControl.Mutex());
    if (auto* shown = static_cast<CPOIData*>(m_dataControl.GetBufferData(DATA_SHOWN))) shown->m_bNoInherit = 1;
}

bool CPoiMarkLayer::NaviMode() {
    CMapControlLink::Pin pin = m_mapControl.Get();
    return pin && pin->IsNaviMode() != 0;
}

// ---- destination status

void CPoiMarkLayer::SetDestMapStatus(const CMapStatus& status, int force) {
    {
        CMapControlLink::Pin pin = m_mapControl.Get();
        if (pin && pin->IsNaviMode()) {
            CVMapControl* control = ControlOf(pin);
            if (!control || control->GetAppliedScene() != 2) return;
        }
    }
    CVMutexLock lock(m_destMutex);
    m_bDestPending = (std::fabs(status.level - m_fLastDestLevel) <= 0.01f || force != 0) ? 1 : 0;
    m_destMapStatus = status;
    m_fLastDestLevel = status.level;
}

int CPoiMarkLayer::IsDestPending() {
    CVMutexLock lock(m_destMutex);
    return m_bDestPending;
}

// ---- extension elements

void CPoiMarkLayer::AddPoiMarkExtLayer(PoiMarkExtElement& e) {
    if (!e.layer || e.layer == this) return;
    e.layer->AddRef();
    bool added;
    {
        CVMutexLock lock(m_extMutex);
        added = m_arrPoiMarkExt.Add(e) >= 0;
    }
    if (!added) {
        CVLog::Log(kLogError, "CPoiMarkLayer::AddPoiMarkExtLayer: out of memory");
        e.layer->Release();
        return;
    }
    e.layer->SetDependentLayer(this);
}

void CPoiMarkLayer::RemovePoiMarkExtLayer(CBaseLayer* layer) {
    bool found = false;
    {
        CVMutexLock lock(m_extMutex);
        for (int i = 0; i < m_arrPoiMarkExt.GetSize(); ++i) {
            if (m_arrPoiMarkExt[i].layer == layer) {
                m_arrPoiMarkExt.RemoveAt(i);
                found = true;
                break;
            }
        }
    }
    if (!found) return;
    layer->SetDependentLayer(nullptr);
    layer->Release();  // outside the lock: it may be the last reference
}

void CPoiMarkLayer::AddExtLayer(CBaseLayer* layer) {
    if (!layer || layer == this) return;
    layer->AddRef();
    bool added;
    {
        CVMutexLock lock(m_extMutex);
        added = m_arrExtLayer.Add(layer) >= 0;
    }
    if (!added) {
        CVLog::Log(kLogError, "CPoiMarkLayer::AddExtLayer: out of memory");
        layer->Release();
    }
}

void CPoiMarkLayer::RemoveExtLayer(CBaseLayer* layer) {
    bool found = false;
    {
        CVMutexLock lock(m_extMutex);
        for (int i = 0; i < m_arrExtLayer.GetSize(); ++i) {
            if (m_arrExtLayer[i] == layer) {
                m_arrExtLayer.RemoveAt(i);
                found = true;
                break;
            }
        }
    }
    if (found) layer->Release();
}

int CPoiMarkLayer::ExtElementCount() {
    CVMutexLock lock(m_extMutex);
    return m_arrPoiMarkExt.GetSize();
}

int CPoiMarkLayer::ExtLayerCount() {
    CVMutexLock lock(m_extMutex);
    return m_arrExtLayer.GetSize();
}

CVArray<PoiMarkExtElement> CPoiMarkLayer::RetainElements() {
    CVArray<PoiMarkExtElement> copy;
    CVMutexLock lock(m_extMutex);
    copy = m_arrPoiMarkExt;
    for (int i = 0; i < copy.GetSize(); ++i) copy[i].layer->AddRef();
    return copy;
}

void CPoiMarkLayer::ReleaseElements(CVArray<PoiMarkExtElement>& elements) {
    for (int i = 0; i < elements.GetSize(); ++i) elements[i].layer->Release();
    elements.RemoveAll();
}

int CPoiMarkLayer::CaluatePoiMarkExt(CMapStatus& status, int force,
                                     std::shared_ptr<_tavmo_vi::RenderCamera> camera) {
    if (!GetRenderEngine()) return 0;
    CLableMasker& masker = CPOIData::m_LoaderMask;
    masker.Clear();
    masker.m_nOffset = NaviMode() ? 0 : 256;
    masker.m_fFactor = camera ? camera->getProjectionScale() : 1.0f;
    // Calls into the elements run on a retained copy, outside m_extMutex.
    CVArray<PoiMarkExtElement> elements = RetainElements();
    int result = 0;
    if (force == 0) {
        for (int i = 0; i < elements.GetSize(); ++i)
            if (elements[i].layer->IsShown()) result |= elements[i].layer->IsNeedLoadPrejudge(status);
        if (result == 0) {
            ReleaseElements(elements);
            return 0;
        }
        force = 1;
        result = 0;
    }
    CPOIData::m_arrExtraLabel.RemoveAll();
    for (int i = 0; i < elements.GetSize(); ++i) {
        const PoiMarkExtElement& e = elements[i];
        if (!e.layer->IsShown() || !e.calculateMask) continue;
        result |= (e.layer->*e.calculateMask)(status, &masker, force);
    }
    ReleaseElements(elements);
    return result;
}

void CPoiMarkLayer::SubmitPoiMarkExt() {
    CVArray<PoiMarkExtElement> elements = RetainElements();
    for (int i = 0; i < elements.GetSize(); ++i)
        if (elements[i].submitMask) (elements[i].layer->*elements[i].submitMask)();
    ReleaseElements(elements);
}

// ---- requests

int CPoiMarkLayer::Req(CMapStatus& status) {
    auto* engine = static_cast<IVMapDataengineInterface*>(GetDataEngine());
    std::shared_ptr<_tavmo_vi::RenderEngine> render = GetRenderEngine();
    if (!engine || !render) return 0;

    int need = IsNeedLoad(status);
    if (need == LOAD_SWAP_PENDING) {
        m_dataControl.CancelSwap();
        need = static_cast<int>(GetUpdateType());
    }
    if (need == LOAD_CHANGED) {
        bool boundUpdating = false;
        {
            CMapControlLink::Pin pin = m_mapControl.Get();
            CVMapControl* control = ControlOf(pin);
            boundUpdating = control && control->GetLoadState() == kBoundUpdating;
        }
        if (CPOIData::m_bPausePOI || boundUpdating) return 1;
    }

    CMapStatus dest;
    bool destRequest = false;
    {
        CVMutexLock lock(m_destMutex);
        if (m_bDestPending) {
            dest = m_destMapStatus;
            m_bDestPending = 0;
            destRequest = true;
        }
    }
    CMapStatus& view = destRequest ? dest : status;

    CLableMasker& masker = CPOIData::m_LoaderMask;
    masker.m_pLayer = this;
    masker.m_mapStatus = view;
    CPOIData::m_intervePOIManager.Clear();
    std::shared_ptr<_tavmo_vi::RenderCamera> camera = render->m_camera;
    masker.BuildNaviRoutesGrid(view, camera);

    const int force = (need == LOAD_UPDATE || need == LOAD_CHANGED || need == LOAD_RESTED || destRequest) ? 1 : 0;
    const int ext = CaluatePoiMarkExt(view, force, camera);
    // The masker keeps the status the elements were asked with.
    masker.m_pLayer = this;
    masker.m_mapStatus = view;

    int result;
    if (destRequest || need == LOAD_UPDATE || need == LOAD_RESTED || ext != 0) {
        result = 1;
        SetNeedLoadState(LOAD_NONE);
        auto* building = static_cast<CPOIData*>(m_dataControl.GetBufferData(DATA_BUILDING));
        auto* shown = static_cast<CPOIData*>(m_dataControl.GetBufferData(DATA_SHOWN));
        if (building) {
            const CVPoint* g = view.geoBound;
            tagQuadrangle quad{g[0].x, g[0].y, g[1].x, g[1].y, g[2].x, g[2].y, g[3].x, g[3].y};
            const auto level = static_cast<unsigned short>(RoundLevel(view.level));
            // The set belongs to the data engine.
            CZVDBEntiySet* set = engine->GetLable(static_cast<EZVDEQueryType>(1), level, &quad,
                                                  ZVDE_LABEL_ALL, nullptr);
            if (set && set->IsValid()) {
                masker.BuildNaviRoutesGrid(view, camera);
                building->Release();
                m_dataControl.CancelSwap();
                building->m_fLevel = view.level;
                building->m_fRotation = view.rotation;
                building->m_fOverlooking = view.overlooking;
                const float shownChange = shown ? shown->m_fChangeLevel : 0.0f;
                const bool changed =
                    !shown || std::fabs(static_cast<double>(view.level) - static_cast<double>(shownChange)) >= 0.01;
                building->m_fChangeLevel = changed ? view.level : shownChange;
                if (destRequest) building->m_bLevelChanged = changed ? 1 : 0;
                building->m_bKeepMissed = NaviMode() ? 0 : 1;
                CPOIData* prev = (shown && !shown->m_bNoInherit) ? shown : nullptr;
                building->SetData(prev, &CPOIData::m_intervePOIManager, set, view, static_cast<EMAPSTYLE>(m_mapStyle),
                                  ZVDE_LABEL_ALL, 1, destRequest ? 1 : 0, 1);
                m_dataControl.SwapBuffers();
            }
        }
    } else {
        result = need == LOAD_SWAP_PENDING ? 1 : 0;
    }
    SubmitPoiMarkExt();
    return result;
}

// ---- layer operations

void CPoiMarkLayer::ClearLayer() {
    m_dataControl.CancelSwap();
    {
        CVMutexLock lock(m_dataControl.Mutex());
        if (auto* shown = static_cast<CPOIData*>(m_dataControl.GetBufferData(DATA_SHOWN))) shown->m_bNoInherit = 1;
    }
    auto* ready = static_cast<CPOIData*>(m_dataControl.GetBufferData(DATA_READY));
    auto* building = static_cast<CPOIData*>(m_dataControl.GetBufferData(DATA_BUILDING));
    if (ready) ready->Release();
    if (building) building->Release();
    Updata();
}

int CPoiMarkLayer::IsFullDrawInScreenRect(CMapStatus& status) {
    CVMutexLock lock(m_dataControl.Mutex());
    auto* shown = static_cast<CPOIData*>(m_dataControl.GetBufferData(DATA_SHOWN));
    return shown && SameStatus(shown->m_status, status) ? 1 : 0;
}

CPOIData* CPoiMarkLayer::ShownLocked() { return static_cast<CPOIData*>(m_dataControl.GetBufferData(DATA_SHOWN)); }

void CPoiMarkLayer::OnBackGround() {
    std::unordered_map<CVString, GIFFrameContext, CVStringHash> empty(10);
    m_mapGifFrame.swap(empty);
}

void CPoiMarkLayer::AdjustPOICenter(CVPoint& offset, _EIconAlignType align, ImageTextrueRes* icon, float k) {
    _VPointF2 p{0.0f, 0.0f};
    CPOIData::AdjustPOICenter(p, align, icon, k);
    offset.x = static_cast<int>(p.x);
    offset.y = static_cast<int>(-p.y);
}

}  // namespace _tavmo_framework
