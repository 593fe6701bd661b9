#include "app/map/basemap/vmap/dynamicmap/DynamicBaseMapData.h"

#include "app/map/basemap/drawobj/BorderDrawObj.h"
#include "app/map/basemap/drawobj/HouseDrawObj.h"
#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/drawobj/PoiMarkObj.h"
#include "app/map/basemap/drawobj/SurfaceDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

constexpr unsigned kGeoLevel = 18;
constexpr int kSceneIndoorNavi = 5;

// The first object of the layer's first set as T; null when there is none
// or it is of another class.
template <class T>
T* FirstObj(CZVDBGeoLayer* layer) {
    if (layer->GetSize() < 1 || !layer->m_arrObjSets[0]) return nullptr;
    std::vector<std::shared_ptr<CZVDBGeoObj>>& objs = layer->m_arrObjSets[0]->GetData();
    if (objs.empty()) return nullptr;
    return dynamic_cast<T*>(objs[0].get());
}

const EMAPSTYLEMODE kStyle0 = static_cast<EMAPSTYLEMODE>(0);
const EMAPSCENE kScene0 = static_cast<EMAPSCENE>(0);

}  // namespace

CDynamicBaseMapData::~CDynamicBaseMapData() { Release(); }

void CDynamicBaseMapData::Init(CBaseLayer* layer, CDynamicDataManager* manager) {
    m_pOwnerLayer = layer;
    m_pManager = manager;
}

void CDynamicBaseMapData::Release() {
    for (int i = 0; i < m_arrDrawObj.GetSize(); ++i) VDelete(m_arrDrawObj[i]);
    m_arrDrawObj.RemoveAll();
}

void CDynamicBaseMapData::CalculateGeoObj(const CVString& key, CMapStatus& status, int flag) {
    Release();
    if (!m_pManager) return;
    CDMapGeoLayerArray gathered;
    for (int i = 0; i < m_pManager->m_arrGeoLayers.GetSize(); ++i) gathered.Add(m_pManager->m_arrGeoLayers[i]);
    auto gather = [&gathered](void* value) {
        auto* arr = static_cast<CDMapGeoLayerArray*>(value);
        if (!arr) return;
        for (int i = 0; i < arr->GetSize(); ++i) gathered.Add((*arr)[i]);
    };
    if (key.IsEmpty()) {
        POSITION pos = m_pManager->m_mapGeoLayers.GetStartPosition();
        while (pos) {
            void* value = nullptr;
            m_pManager->m_mapGeoLayers.GetNextAssoc(pos, value);
            gather(value);
        }
    } else {
        void* value = nullptr;
        if (m_pManager->m_mapGeoLayers.Lookup(key, value)) gather(value);
    }
    const int scene = m_pManager->m_nScene;
    const int level = CPoiMarkObj::RoundLevel(status.level);
    for (int i = 0; i < gathered.GetSize(); ++i)
        if (gathered[i]) Append(gathered[i], scene, level, flag);
}

void CDynamicBaseMapData::Append(CZVDBGeoLayer* layer, int scene, int level, int flag) {
    const int lastSetting = scene == kSceneIndoorNavi ? 1 : 0;
    const float order = static_cast<float>(layer->m_nDrawOrder);
    const unsigned statusLevel = level < 0 ? 0u : static_cast<unsigned>(level);
    switch (layer->m_nType) {
        case 7: {
            auto* area = FirstObj<CZVDBGeoBLocalRegino2D>(layer);
            if (!area) return;
            const _VDPoint origin{area->m_dOriginX, area->m_dOriginY};
            auto* surface = _tavmo_vi::VNew<CSurfaceDrawObj>(1, __FILE__, __LINE__);
            if (!surface) return;
            surface->m_bDepthTest = scene == kSceneIndoorNavi ? 0 : 1;
            surface->m_nUserFlag = lastSetting;
            surface->Init(origin, m_pOwnerLayer, kGeoLevel, order);
            surface->m_nGroupKey = 7;
            surface->Calculate(layer, kGeoLevel, kStyle0, kScene0);
            m_arrDrawObj.Add(surface);
            if (!area->m_nBorder) return;
            auto* border = _tavmo_vi::VNew<CBorderDrawObj>(1, __FILE__, __LINE__);
            if (!border) return;
            border->m_bSplit = 0;
            border->m_nUserFlag = lastSetting;
            border->Init(origin, m_pOwnerLayer, kGeoLevel, 0.0f);
            border->m_nGroupKey = 7;
            border->Calculate(layer, statusLevel, kStyle0, kScene0);
            m_arrDrawObj.Add(border);
            return;
        }
        case 8: {
            auto* house3d = FirstObj<CZVDBGeoHuse3D>(layer);
            if (!house3d) return;
            auto* house = _tavmo_vi::VNew<CHouseDrawObj>(1, __FILE__, __LINE__);
            if (!house) return;
            house->m_nAnimMode = flag ? 9 : 0;
            house->m_bSkipTileEdges = 0;
            house->m_bNoDepthPass = 1;
            house->m_nUserFlag = lastSetting;
            house->Init(_VDPoint{house3d->m_dOriginX, house3d->m_dOriginY}, m_pOwnerLayer, kGeoLevel, order);
            house->m_fOrder = kHouseOrder;
            house->m_nGroupKey = 8;
            house->Calculate(layer, kGeoLevel, kStyle0, kScene0);
            m_arrDrawObj.Add(house);
            return;
        }
        case 4: {
            auto* arc = FirstObj<CZVDBGeoBLocalArc>(layer);
            if (!arc) return;
            auto* line = _tavmo_vi::VNew<CLineDrawObj>(1, __FILE__, __LINE__);
            if (!line) return;
            line->m_bNoDepthWrite = 1;
            line->m_nUserFlag = lastSetting;
            line->Init(_VDPoint{arc->m_dOriginX, arc->m_dOriginY}, m_pOwnerLayer, kGeoLevel, 0.0f);
            line->m_nGroupKey = 4;
            line->Calculate(layer, statusLevel, kStyle0, kScene0);
            m_arrDrawObj.Add(line);
            return;
        }
        default:
            return;
    }
}

}  // namespace _tavmo_framework
