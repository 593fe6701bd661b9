// The host's data and questions for the layers that own them: the indoor
// map, the info bar, POI marks, items, pop-ups, location, overlays and SDK
// tiles. A layer named by a handle is used only when it is in the layer list
// and of the expected family.
#include <cmath>
#include <memory>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/control/FamilyRef.h"
#include "app/map/basemap/vmap/control/LBSStatisticsManager.h"

namespace {

constexpr int kIndoorAnimationLevel = 18;
constexpr unsigned int kPoiMarkLockWaitMs = 1000;

}  // namespace

CBaseLayer* CVMapControl::RetainListedLayer(const void* address) {
    if (!address) return nullptr;
    CVMutexLock l(m_layerLock);
    for (POSITION p = m_layerList.GetHeadPosition(); p;) {
        CBaseLayer* layer = m_layerList.GetNext(p);
        if (static_cast<const void*>(layer) != address) continue;
        layer->AddRef();
        return layer;
    }
    return nullptr;
}

namespace {

// The listed layer of family T under the bundle's handle key.
template <class T>
std::shared_ptr<T> HandleLayer(CVMapControl& c, const CVBundle& b, const char* key) {
    return AsFamily<T>(c.RetainListedLayer(b.GetHandle(CVString(key))));
}

template <class T>
std::shared_ptr<T> IdLayer(CVMapControl& c, unsigned long id) {
    return AsFamily<T>(c.RetainListedLayer(reinterpret_cast<const void*>(id)));
}

}  // namespace

// Indoor map

void CVMapControl::ShowBaseIndoorMap(int show) {
    for (CBaseLayer* const* slot : {&m_pBaseIndoor, &m_pIndoorPoi}) {
        auto layer = AsFamily<CBaseLayer>(RetainSlot(*slot));
        if (!layer) continue;
        layer->Show(show);
        layer->Updata();
    }
    RequestRedraw();
    if (show == 1) PostStatistics(STATINFO_INDOORMAP);
}

int CVMapControl::SwitchBaseIndoorMapFloor(CVString& floor, CVString bid) {
    auto indoor = AsFamily<IVBasemapIndoorLayerInterface>(RetainSlot(m_pBaseIndoor));
    if (!indoor) return 0;
    const int r = indoor->SwitchBaseIndoorMapFloor(floor, bid);
    if (r) {
        indoor->Updata();
        if (auto poi = AsFamily<CBaseLayer>(RetainSlot(m_pIndoorPoi))) poi->Updata();
    }
    return r;
}

int CVMapControl::GetFocusedBaseIndoorMapInfo(CVBundle& bundle) {
    auto indoor = AsFamily<IVBasemapIndoorLayerInterface>(RetainSlot(m_pBaseIndoor));
    return indoor ? indoor->GetFocusedBaseIndoorMapInfo(bundle) : 0;
}

int CVMapControl::IsBaseIndoorMapMode() {
    auto indoor = AsFamily<IVBasemapIndoorLayerInterface>(RetainSlot(m_pBaseIndoor));
    return indoor ? indoor->IsBaseIndoorMapMode() : 0;
}

int CVMapControl::IsPointInFocusIDRBorder(_VDPoint& pt) {
    auto indoor = AsFamily<IVBasemapIndoorLayerInterface>(RetainSlot(m_pBaseIndoor));
    return indoor ? indoor->IsPointInFocusIDRBorder(pt) : 0;
}

void CVMapControl::StartIndoorAnimation() {
    // The level the view is heading for, when an animation runs.
    if (std::lround(GetMapStatus(1).level) != kIndoorAnimationLevel) return;
    if (auto indoor = AsFamily<IVBasemapIndoorLayerInterface>(RetainSlot(m_pBaseIndoor))) indoor->RunIndoorAnimate();
}

// Info bar and POI marks

int CVMapControl::GetMapBarData(CVBundle& bundle) {
    auto bar = AsFamily<IVBarLayerInterface>(RetainSlot(m_pInfoBar));
    if (!bar || !bar->GetMapBarData(bundle)) return 0;
    CVBundle building;
    building.SetString(CVString("uid"), bundle.GetStringOr(CVString("uid")));
    if (GetFocusedBaseIndoorMapInfo(building)) {
        if (const CVString* floor = building.GetString(CVString("curfloor")))
            bundle.SetString(CVString("curfloor"), *floor);
    }
    return 1;
}

int CVMapControl::IsPointInFocusBarBorder(_VDPoint& pt, double tolerance) {
    auto bar = AsFamily<IVBarLayerInterface>(RetainSlot(m_pInfoBar));
    return bar ? bar->IsPointInFocusBarBorder(pt, tolerance) : 0;
}

int CVMapControl::GetPoiMarkData(CVBundle& bundle, CVRect& rect) {
    auto poi = AsFamily<IVBasemappoilayerInterface>(RetainSlot(m_pBasePoi));
    if (!poi) return 0;
    // A long frame is not waited for.
    CVMutexLock d(m_drawLock, kPoiMarkLockWaitMs);
    if (!d.IsLocked()) return 0;
    return poi->GetPoiMarkData(bundle, rect);
}

// Items, pop-ups and location

int CVMapControl::AddItemData(CVBundle& bundle) {
    if (!m_bInited) return 0;
    auto item = HandleLayer<IVItemlayerInterface>(*this, bundle, "itemaddr");
    if (!item) return 0;
    CVBundle copy = bundle;
    Invoke([item, copy] { item->AddItemData(copy); }, "add_itemda");
    return 1;
}

int CVMapControl::RemoveItemData(CVBundle& bundle, int flag) {
    auto item = HandleLayer<IVItemlayerInterface>(*this, bundle, "itemaddr");
    if (item) {
        CVBundle copy = bundle;
        Invoke([item, copy, flag] { item->RemoveItemData(copy, flag); }, "rm_itemda");
    }
    return 1;
}

int CVMapControl::GetVisibleItemData(unsigned long layer, CVBundle& bundle) {
    if (!layer) return 0;
    auto item = IdLayer<IVItemlayerInterface>(*this, layer);
    if (!item) return 0;
    item->GetVisibleData(bundle);
    return 1;
}

int CVMapControl::AddPopupData(CVBundle& bundle) {
    if (!m_bInited) return 0;
    auto layer = HandleLayer<CBaseLayer>(*this, bundle, "layeraddr");
    return layer ? layer->AddPopupData(bundle, GetMapStatus(0)) : 0;
}

int CVMapControl::SetLocationLayerData(CVBundle& bundle) {
    CVMutexLock d(m_drawLock);
    auto location = HandleLayer<IVLocationlayerInterface>(*this, bundle, "locationaddr");
    if (!location) return 0;
    CVBundle copy = bundle;
    location->SetLocationData(copy);
    return 1;
}

int CVMapControl::ClearLocationLayerData(CVBundle& bundle) {
    CVMutexLock d(m_drawLock);
    auto location = HandleLayer<IVLocationlayerInterface>(*this, bundle, "locationaddr");
    if (!location) return 0;
    location->ClearLocationData();
    return 1;
}

// Overlays

void CVMapControl::AddOneOverlayItem(CVBundle& bundle) {
    auto overlay = HandleLayer<IVSDKLayerInterface>(*this, bundle, "layer_addr");
    if (!overlay) return;
    CMapStatus status = GetMapStatus(0);
    overlay->AddOneItem(bundle, status);
}

void CVMapControl::AddOverlayItems(CVBundle* bundles, int count) {
    if (!bundles || count <= 0) return;
    for (int i = 0; i < count; ++i) AddOneOverlayItem(bundles[i]);
}

void CVMapControl::RemoveOneOverlayItem(CVBundle& bundle) {
    if (auto overlay = HandleLayer<IVSDKLayerInterface>(*this, bundle, "layer_addr")) overlay->RemoveOneItem(bundle);
}

void CVMapControl::UpdateOneOverlayItem(CVBundle& bundle) {
    auto overlay = HandleLayer<IVSDKLayerInterface>(*this, bundle, "layer_addr");
    if (!overlay) return;
    CMapStatus status = GetMapStatus(0);
    overlay->UpdateOneItem(bundle, status);
}

// SDK tiles

int CVMapControl::InitSDKTileDataEngine(CVBundle& bundle) {
    auto tiles = HandleLayer<IVSDKTilelayerInterface>(*this, bundle, "sdktileaddr");
    if (!tiles) return 0;
    bundle.SetString(CVString("tmpdataroot"), m_strTmpDataRoot);
    return tiles->InitSDKTileDataEngine(bundle);
}

int CVMapControl::UpdateSDKTilePara(CVBundle& bundle) {
    auto tiles = HandleLayer<IVSDKTilelayerInterface>(*this, bundle, "sdktileaddr");
    return tiles ? tiles->UpdateSDKTilePara(bundle) : 0;
}

int CVMapControl::CleanSDKTileDataCache(unsigned long layer) {
    if (!layer) return 0;
    auto tiles = IdLayer<IVSDKTilelayerInterface>(*this, layer);
    return tiles ? tiles->CleanSDKTileDataCache() : 0;
}

void CVMapControl::SetSDKTileData(unsigned long layer, CVBundle& bundle) {
    if (!layer) return;
    if (auto tiles = IdLayer<IVSDKTilelayerInterface>(*this, layer)) tiles->SetSDKTileData(bundle);
}
