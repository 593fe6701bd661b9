// The tile layer as a component: its factory, its interface id, the style
// and satellite switches and the extension layers.
#include "app/map/basemap/vgridlayer/GridLayer.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

VHRESULT IVBasemapFactory::CreateInstance(const CVString& iid, void** out) {
    CGridLayer* layer = _tavmo_vi::VNew<CGridLayer>(1, __FILE__, __LINE__);
    if (!layer) return V_E_NOTIMPL;
    const VHRESULT st = layer->QueryInterface(iid, out);
    if (st != V_S_OK) {
        _tavmo_vi::VDelete(layer);
        if (out) *out = nullptr;
    }
    return st;
}

namespace _tavmo_framework {

namespace {
constexpr int kVectorQuery = 1;
constexpr int kSatelliteQuery = 257;
}  // namespace

VHRESULT CGridLayer::QueryInterface(const CVString& id, void** out) {
    if (!out || id.Compare(CVString(kInterfaceId)) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return V_S_OK;
}

int CGridLayer::MapStyleFor(int styleMode, int queryType) {
    const bool satellite = queryType == kSatelliteQuery;
    switch (styleMode) {
        case 1:
        case 2:
        case 3:
            return satellite ? 5 : 0;
        case 4:
            return satellite ? 9 : 7;
        case 5:
            return satellite ? 12 : 10;
        case 6:
            return satellite ? 15 : 14;
        case 11:
            return 21;
        default:
            return -1;
    }
}

void CGridLayer::SetStyleMode(EMAPSTYLEMODE mode) {
    CBaseLayer::SetStyleMode(mode);
    const int style = MapStyleFor(static_cast<int>(GetStyleMode()), m_queryType);
    if (style >= 0) m_mapStyle = style;
}

void CGridLayer::ShowSatelliteMap(int show, int vectorOnTop) {
    const int wanted = show ? kSatelliteQuery : kVectorQuery;
    if (m_queryType != wanted) {
        m_queryType = wanted;
        ClearLayer();
    }
    m_bVectorOnSatellite = show ? vectorOnTop : 1;
    SetStyleMode(GetStyleMode());
}

void CGridLayer::AddExtLayer(CBaseLayer* layer) {
    if (!layer) return;
    layer->AddRef();
    bool added;
    {
        CVMutexLock lock(m_extMutex);
        added = m_arrExtLayer.Add(layer) >= 0;
    }
    if (!added) {
        CVLog::Log(kLogError, "CGridLayer::AddExtLayer: out of memory");
        layer->Release();
    }
}

void CGridLayer::RemoveExtLayer(CBaseLayer* layer) {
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
    // Outside the lock: the last reference may destroy the layer.
    if (found) layer->Release();
}

int CGridLayer::ExtLayerCount() {
    CVMutexLock lock(m_extMutex);
    return m_arrExtLayer.GetSize();
}

void CGridLayer::GetLoadInfo(CVArray<int, int>& out) {
    CVMutexLock lock(m_loadInfoMutex);
    out = m_arrLoadInfo;
}

CVString CGridLayer::GetCurrentCity() {
    CVMutexLock lock(m_loadInfoMutex);
    return m_strCurCity;
}

}  // namespace _tavmo_framework
