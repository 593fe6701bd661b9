// Layer switches: the host's request is checked on its own thread and
// applied by a named task on the run loop; a few flags are forwarded at once.
#include <cmath>
#include <memory>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "app/map/basemap/vmap/control/FamilyRef.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/android/VMsgNavi.h"

namespace {

using LayerPtr = std::shared_ptr<CBaseLayer>;

constexpr int kMaxSatelliteLevel = 20;

struct LevelTiltLimits {
    int maxLevel, minLevel, maxOverlook, minOverlook;
};

// The limits without satellite imagery, by the pre-satellite mode.
LevelTiltLimits LimitsWithoutSatellite(int preSatelliteMode) {
    switch (preSatelliteMode) {
        case 2: return {20, 18, -75, -180};
        case 4: return {20, 4, 0, -45};
        case 5: return {22, 3, 0, -45};
        case 6: return {22, 18, 0, -45};
        case 7: return {21, 3, 0, -45};
        default: return {21, 4, 0, -45};
    }
}

void Refresh(const LayerPtr& layer) {
    if (layer) layer->Updata();
}

}  // namespace

void CVMapControl::SetPreSatelliteMode(EMAPCONTROLMODE mode) {
    CVMutexLock l(m_preSatelliteLock);
    m_preSatelliteMode = mode;
}

int CVMapControl::GetPreSatelliteMode() {
    CVMutexLock l(m_preSatelliteLock);
    return m_preSatelliteMode;
}

void CVMapControl::ShowSatelliteMap(int show, int second) {
    if (m_bSatellite.exchange(show, std::memory_order_acq_rel) == show) return;
    Invoke(
        [this, show, second] {
            if (std::lround(GetMapStatus(0).level) > kMaxSatelliteLevel) return;
            const LevelTiltLimits r = show ? LevelTiltLimits{20, 4, 0, -45} : LimitsWithoutSatellite(GetPreSatelliteMode());
            const MapStatusLimits world = MapStatusLimits::Defaults();
            MapStatusLimits limits = GetMapStatusLimits();
            limits.maxLevel = r.maxLevel;
            limits.minLevel = r.minLevel;
            limits.maxOverlook = r.maxOverlook;
            limits.minOverlook = r.minOverlook;
            limits.maxCoorx = world.maxCoorx;
            limits.minCoorx = world.minCoorx;
            limits.maxCoory = world.maxCoory;
            limits.minCoory = world.minCoory;
            SetMapStatusLimits(limits);
            auto grid = AsFamily<IVBasemaplayerInterface>(RetainSlot(m_pBaseMap));
            auto poi = AsFamily<IVBasemappoilayerInterface>(RetainSlot(m_pBasePoi));
            {
                CVMutexLock d(m_drawLock);
                if (grid) grid->ShowSatelliteMap(show, second);
                if (poi) poi->ShowSatelliteMap(show, second);
            }
            if (grid) grid->Updata();
            if (poi) poi->Updata();
            // Indoor maps are hidden under satellite imagery.
            for (CBaseLayer* const* slot : {&m_pBaseIndoor, &m_pIndoorPoi}) {
                LayerPtr indoor = AsFamily<CBaseLayer>(RetainSlot(*slot));
                if (!indoor) continue;
                indoor->Show(show ? 0 : 1);
                indoor->Updata();
            }
            Refresh(AsFamily<CBaseLayer>(RetainSlot(m_pInfoBar)));
            m_bSatellite.store(show, std::memory_order_release);
        },
        "show_satelite");
}

void CVMapControl::ShowStreetRoadMap(int show) {
    Invoke(
        [this, show] {
            {
                CVMutexLock d(m_drawLock);
                CVMutexLock l(m_layerLock);
                if (auto* poi = dynamic_cast<IVBasemappoilayerInterface*>(m_pBasePoi)) {
                    poi->ShowStreetMap(show);
                    poi->Updata();
                }
            }
            RequestRedraw();
            m_activityTick.store(V_GetTickCount());
        },
        "show_streetroad");
}

void CVMapControl::ShowTrafficMap(int show) {
    LayerPtr traffic = AsFamily<CBaseLayer>(RetainSlot(m_pTraffic));
    if (!traffic) return;
    Invoke(
        [this, show, traffic] {
            if (traffic->IsShown() == show) return;
            traffic->Show(show);
            if (show) {
                if (auto* t = dynamic_cast<IVTrafficlayerInterface*>(traffic.get())) t->ForceWebReq();
                g_bItsSwitchToShow.store(1);
            } else {
                CVMutexLock d(m_drawLock);
                traffic->ClearLayer();
            }
            traffic->Updata();
            RequestRedraw();
            _tavmo_vi::vi_navi::CVMsg::PostMessage(791, static_cast<unsigned int>(show), 0);
        },
        "clear_traffic");
}

void CVMapControl::ShowHotMap(int show, int type, CVString const& uid) {
    LayerPtr heatmap = AsFamily<CBaseLayer>(RetainSlot(m_pHeatmap));
    if (!heatmap) return;
    Invoke(
        [this, show, type, uid, heatmap] {
            if (heatmap->IsShown() == show) return;
            heatmap->Show(show);
            if (show && m_idataengine && type != m_heatmapType) {
                m_heatmapType = type;
                CVMutexLock d(m_drawLock);
                VHeatMapTypeCommand command;
                command.type = type;
                command.uid = uid;
                // The store reads the type from in and the uid through out.
                void* uidOut = &command.uid;
                m_idataengine->OnCommand(static_cast<EZVDBAction>(803), &command.type, &uidOut);
                heatmap->ClearLayer();
            }
            heatmap->Updata();
            RequestRedraw();
        },
        "clear_heatmap");
}

void CVMapControl::ClearMistmapLayer() {
    // There is no mist-map layer: only its cache is cleaned.
    Invoke(
        [this] {
            CVMutexLock d(m_drawLock);
            CleanCache(static_cast<EN_MAPLAYER_TYPE>(8));
        },
        "claer_mistmap");
}

void CVMapControl::ShowWalkNaviLayer(int show) {
    {
        LayerPtr walk = AsFamily<CBaseLayer>(RetainSlot(m_pWalkNavi));
        if (!walk || walk->IsShown() == show) return;
    }
    Invoke(
        [this, show] {
            // The slot may have been emptied meanwhile.
            LayerPtr walk = AsFamily<CBaseLayer>(RetainSlot(m_pWalkNavi));
            if (!walk) return;
            walk->Show(show);
            if (!show) {
                CVMutexLock d(m_drawLock);
                walk->ClearLayer();
            }
        },
        "show_walknavi");
}

int CVMapControl::SetItsPreTime(int a, int b, int c) {
    LayerPtr traffic = AsFamily<CBaseLayer>(RetainSlot(m_pTraffic));
    if (!traffic) return 0;
    Invoke(
        [this, a, b, c, traffic] {
            auto* its = dynamic_cast<IVTrafficlayerInterface*>(traffic.get());
            int x = 0, y = 0, z = 0;
            if (its) its->GetItsPreTime(x, y, z);
            if (x == a && y == b && z == c) return;
            if (m_idataengine) m_idataengine->OnCommand(static_cast<EZVDBAction>(406), nullptr, nullptr);
            CVMutexLock d(m_drawLock);
            traffic->ClearLayer();
            traffic->Updata();
            if (its) its->SetItsPreTime(a, b, c);
        },
        "setitspretime");
    return 1;
}

int CVMapControl::SetLayerSceneMode(unsigned long id, EMAPSCENE scene) {
    CVMutexLock l(m_layerLock);
    LayerPtr layer = AsFamily<CBaseLayer>(RetainListedLayer(reinterpret_cast<const void*>(id)));
    if (!layer) return 0;
    Invoke(
        [this, layer, scene] {
            CVMutexLock d(m_drawLock);
            layer->SetSceneMode(scene);
            layer->ClearLayer();
            layer->Updata();
        },
        "set_scene");
    return 1;
}

int CVMapControl::BeginLocationLayerAnimation() {
    Invoke(
        [this] {
            CVMutexLock d(m_drawLock);
            const unsigned long id = GetLayerIDByTag(CVString("location"));
            if (id == static_cast<unsigned long>(-1)) return;
            auto location = AsFamily<IVLocationlayerInterface>(RetainListedLayer(reinterpret_cast<const void*>(id)));
            if (location) location->BeginLocationAnimation();
        },
        "LocationLayerAnimation");
    return 1;
}

void CVMapControl::SetRecommendPOIScene(RECOMMEND_POI_SCENE scene) {
    auto poi = AsFamily<IVBasemappoilayerInterface>(RetainSlot(m_pBasePoi));
    if (!poi) return;
    Invoke(
        [poi, scene] {
            poi->SetRecommendPOIScene(scene);
            poi->Updata();
        },
        "set_recPoiScene");
}

void CVMapControl::ShowUniversalLayer(CVBundle& bundle) {
    const int collision = bundle.GetInt(CVString("collisionType"));
    if (collision < 1 || collision > 3) return;
    VUniversalLayerCommand command;
    command.text = bundle.GetStringOr(CVString("layerType"));
    command.controller = this;
    command.collision = collision;
    const bool aggregated = collision == 3;
    if (aggregated) {
        command.aggregated = 1;
        command.styleId = bundle.GetInt(CVString("aggreStyleId"));
        command.levelFrom = bundle.GetInt(CVString("aggreLevelFrom"));
        command.levelTo = bundle.GetInt(CVString("aggreLevelTo"));
        command.radius = bundle.GetInt(CVString("aggreRadius"));
    }
    // There is no universal layer: the data engine alone takes the parameters.
    Invoke(
        [command]() mutable {
            if (m_idataengine) m_idataengine->OnCommand(static_cast<EZVDBAction>(1504), &command, nullptr);
        },
        aggregated ? "Universal_setAggParams" : "Universal_setParams");
}

void CVMapControl::SetUniversalFilter(CVString& filter) {
    VUniversalLayerCommand command;
    command.text = filter;
    Invoke(
        [command]() mutable {
            if (m_idataengine) m_idataengine->OnCommand(static_cast<EZVDBAction>(1505), &command, nullptr);
        },
        "Universal_setFilter");
}

void CVMapControl::SetDrawHouseHeightEnable(int enable) {
    if (auto grid = AsFamily<IVBasemaplayerInterface>(RetainSlot(m_pBaseMap))) grid->SetDrawHouseHeightEnable(enable);
}

int CVMapControl::GetDrawHouseHeightEnable() {
    auto grid = AsFamily<IVBasemaplayerInterface>(RetainSlot(m_pBaseMap));
    return grid ? grid->GetDrawHouseHeightEnable() : 0;
}

void CVMapControl::SetDEMEnable(int enable) {
    if (auto grid = AsFamily<IVBasemaplayerInterface>(RetainSlot(m_pBaseMap))) grid->SetDEMEnable(enable);
}

int CVMapControl::GetDEMEnable() const {
    auto grid = AsFamily<IVBasemaplayerInterface>(const_cast<CVMapControl*>(this)->RetainSlot(m_pBaseMap));
    return grid ? grid->GetDEMEnable() : 0;
}

void CVMapControl::EnablePOIAnimation(int enable) {
    if (auto poi = AsFamily<IVBasemappoilayerInterface>(RetainSlot(m_pBasePoi))) poi->EnablePOIAnimation(enable);
}
