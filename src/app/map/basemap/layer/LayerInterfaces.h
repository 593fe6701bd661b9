// The interfaces of the layer families the map controller holds in its named
// slots. Each continues CBaseLayer's operations with its own; every operation
// has a default body, which a family's layer overrides.
#pragma once

#include <atomic>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "vi/vos/VMem.h"

class CLableMasker;

namespace _tavmo_framework {
// The POI layout's shared label masker, for the map controller (defined with
// the POI layout): route polylines (copied) and their ids that labels keep
// off, and the excluded and allowed label style ids of a navigation scene.
void SetNaviRoutesImpl(const CVArray<CVArray<_VPointF3, _VPointF3&>*, CVArray<_VPointF3, _VPointF3&>*>& routes,
                       const CVArray<unsigned int, unsigned int>& ids, float width);
void SetSceneStylelistImpl(std::vector<unsigned int>& excluded, std::vector<unsigned int>& allowed);
}  // namespace _tavmo_framework

namespace navi_engine_map {
struct _NE_Map_Item_t;
struct _NE_Map_BaseRoad_Leg_t;
}

// A layer taking part in the base POI layer's label masking: the two mask
// operations (either may be null) and the layer.
struct PoiMarkExtElement {
    int (CBaseLayer::*calculateMask)(CMapStatus&, CLableMasker*, int) = nullptr;
    void (CBaseLayer::*submitMask)() = nullptr;
    CBaseLayer* layer = nullptr;
};

// The bodies a layer interface gives the base operations it does not use:
// not implemented, nothing drawn, loaded, focused, hit or cleared. Adds no
// operation of its own.
class CLayerDefaults : public CBaseLayer {
public:
    VHRESULT QueryInterface(const CVString&, void**) override { return V_E_NOTIMPL; }
    void Draw(CMapStatus&, DRAW_TYPE) override {}
    int Req(CMapStatus&) override { return 0; }
    using CBaseLayer::Req;
    void SetFocus(unsigned int, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle&, CVPoint&, unsigned int) override { return 0; }
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override {}
};

class IVBasemaplayerInterface : public CLayerDefaults {
public:
    virtual int DrawHouse(CMapStatus&) { return 0; }
    virtual void SetDrawHouseHeightEnable(int) {}
    virtual int GetDrawHouseHeightEnable() { return 1; }
    virtual void ShowSatelliteMap(int, int) {}
    virtual void AddExtLayer(CBaseLayer*) {}
    virtual int GetBaseRoadData(
        CVArray<navi_engine_map::_NE_Map_BaseRoad_Leg_t, navi_engine_map::_NE_Map_BaseRoad_Leg_t&>&) {
        return 0;
    }
    // The frame's clear colour for the status (red in the lowest byte).
    virtual unsigned int GetBackgroundColor(CMapStatus&) { return 0; }
    virtual void SetDEMEnable(int) {}
    virtual int GetDEMEnable() const { return 0; }
    virtual void GetLoadInfo(CVArray<int, int>&) {}
    virtual CVString GetCurrentCity() { return CVString(); }
    virtual void RemoveExtLayer(CBaseLayer*) {}
    virtual void CancelTask() {}
    virtual void AddGridDataToPool(_tavmo_framework::GridDrawLayerMan*) {}
    // 1 once the satellite map's default image is with the data engine.
    virtual int CheckDomDefault() { return 0; }
};

class IVBasemappoilayerInterface : public CLayerDefaults {
public:
    virtual void ShowSatelliteMap(int, int) {}
    virtual void AddPoiMarkExtLayer(PoiMarkExtElement&) {}
    virtual void RemovePoiMarkExtLayer(CBaseLayer*) {}
    virtual void AddExtLayer(CBaseLayer*) {}
    virtual int GetBaseRoadName(const CMapStatus&, navi_engine_map::_NE_Map_ScreenShot_ImageData_t&) { return 0; }
    virtual int GetPoiMarkData(CVBundle&, CVRect&) { return 0; }
    virtual void SetDestMapStatus(const CMapStatus&, int) {}
    virtual void SetOppoiLayer(CBaseLayer*) {}
    virtual void SetRecommendPOIScene(RECOMMEND_POI_SCENE) {}
    virtual void ShowStreetMap(int) {}
    virtual int GetStreetPoiMessage(CVString&, CVString&, CVPoint&) { return 0; }
    virtual void EnablePOIAnimation(int) {}
};

class IVBasemapIndoorLayerInterface : public CLayerDefaults {
public:
    virtual int DrawHouse(CMapStatus&) { return 0; }
    virtual int SwitchBaseIndoorMapFloor(CVString&, CVString) { return 0; }
    virtual int GetFocusedBaseIndoorMapInfo(CVBundle&) { return 0; }
    virtual int IsBaseIndoorMapMode() { return 0; }
    virtual int IsPointInFocusIDRBorder(_VDPoint&) { return 0; }
    virtual int IsPointInFocusIDRUpOutlines(_VDPoint&) { return 0; }
    virtual void RunIndoorAnimate() {}
    virtual CVString GetFocusIndoorBid() { return CVString(); }
    virtual void GetCurrentBidAndFloor(CVString& bid, CVString& floor) = 0;
};

// The indoor POI layer: a precise hit test at a world point and the height
// of its last hit label (its part in the base POI layer's label masking is
// CBaseLayer's CaluateMask and SubmitMask).
class IVBasemapPoiIndoorLayerInterface : public CLayerDefaults {
public:
    virtual int GetNearlyObjIDPrecisely(CVBundle&, _VDPoint&, unsigned int) { return 0; }
    virtual float GetPOIHeight(float, CVString&, _VDPoint&) { return 0.0f; }
};

// The dynamic map layer (tags "dynamicmap" and "dynamiclimit").
class IVDynamicMapLayerInterface : public CLayerDefaults {};

// The AR walking route: the direction of the route ahead. A mixin beside the
// layer's own chain (the AR route layer is an extension layer); reached from
// a CBaseLayer by dynamic_cast.
class IVWalkArRouteLayerInterface {
public:
    virtual ~IVWalkArRouteLayerInterface() = default;
    virtual void GetWalkARRouteDirection(float&, float&, float&) {}
};

class IVCarNavigationInterface : public CBaseLayer {
public:
    virtual int GetNavigationLayerCarPosition(CMapStatus&, _VPointF3&) { return 0; }
    virtual int SetNaviCarPos(CMapStatus&, int, unsigned int, CVBundle&) { return 0; }
    virtual int SetCarImageToMap(unsigned int, unsigned int, unsigned char*, unsigned int, unsigned int) { return 0; }
    virtual void ClearCarImage() {}
    virtual void SetAnimationGlobalSwitch(int) {}
    virtual int GetClickEvent(const CMapStatus&, const CVPoint&, const CVPoint&, navi_engine_map::_NE_Map_Item_t&) {
        return 0;
    }
    virtual void SetGuideArrowShape(const std::vector<_VPoint3>&) {}
    // Drops the layer's cached GPU resources (GL context lost).
    virtual void ClearResCache() {}
};

// Set to 1 by the controller when traffic is switched on; the traffic
// layer's next request reads and clears it. Any thread.
extern std::atomic<int> g_bItsSwitchToShow;

class IVTrafficlayerInterface : public CLayerDefaults {
public:
    // The prediction time (week, hour, minute); 1 when the traffic data took it.
    virtual int SetItsPreTime(int, int, int) { return 0; }
    virtual void GetItsPreTime(int&, int&, int&) {}
    // The next request goes to the server whatever its timing.
    virtual void ForceWebReq() {}
};

class IVHeatmaplayerInterface : public CLayerDefaults {};

// A family factory's body: one Layer (VNew) answering iid, stored in *out;
// on a refusal the layer is destroyed and *out cleared; without memory *out
// is cleared and 0x80004001 answered.
template <class Layer>
VHRESULT CreateLayerInstance(const CVString& iid, void** out) {
    auto* layer = _tavmo_vi::VNew<Layer>(1, __FILE__, __LINE__);
    if (!layer) {
        if (out) *out = nullptr;
        return _tavmo_vi::V_E_NOTIMPL;
    }
    const VHRESULT st = layer->QueryInterface(iid, out);
    if (st != _tavmo_vi::V_S_OK) {
        _tavmo_vi::VDelete(layer);
        if (out) *out = nullptr;
    }
    return st;
}

// The compass layer: adds no operation of its own.
class IVCompasslayerInterface : public CLayerDefaults {};

class IVBarLayerInterface : public CLayerDefaults {
public:
    // The focused bar ("uid" among its keys); 0 without one.
    virtual int GetMapBarData(CVBundle&) { return 0; }
    // Hit test of the focused bar outlines, with a tolerance when positive.
    virtual int IsPointInFocusBarBorder(_VDPoint&, double) { return 0; }
    virtual void SetAOIBorderFilter(CVString const&, int) {}
};

class IVItemlayerInterface : public CLayerDefaults {
public:
    using CLayerDefaults::GetNearlyObjID;
    // The status is not used.
    virtual int GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int arg, CMapStatus&) {
        return GetNearlyObjID(result, point, arg);
    }
    virtual int AddItemData(const CVBundle&) { return 0; }
    virtual int RemoveItemData(const CVBundle&, int) { return 0; }
    // The visible items of the shown data; 0 when hidden or without data.
    virtual int GetVisibleData(CVBundle&) { return 0; }
    virtual int IsPressedOnItem(CMapStatus&, CVPoint&) { return 0; }
};

// The application's overlay items. A pop-up bundle handed to the layer is
// added as one item.
class IVSDKLayerInterface : public CLayerDefaults {
public:
    int AddPopupData(CVBundle& bundle, const CMapStatus& status) override {
        CMapStatus s = status;
        AddOneItem(bundle, s);
        return 1;
    }
    virtual void AddOneItem(CVBundle const&, CMapStatus&) {}
    virtual void RemoveOneItem(CVBundle const&) {}
    virtual void UpdateOneItem(CVBundle const&, CMapStatus&) {}
};

class IVSDKTilelayerInterface : public CLayerDefaults {
public:
    // Keys "datasource", "url", "tmpdataroot", "sdktiletmpmax".
    virtual int InitSDKTileDataEngine(CVBundle&) { return 0; }
    virtual int UpdateSDKTilePara(CVBundle&) { return 0; }
    virtual int CleanSDKTileDataCache() { return 0; }
    virtual void SetSDKTileData(CVBundle&) {}
};

// The application's heat-map images per tile.
class IVSDKHeatMapLayerInterface : public CLayerDefaults {
public:
    // Every texture kept is given up; each tile asks again when next drawn.
    virtual void ClearCache() {}
};

class IVLocationlayerInterface : public CLayerDefaults {
public:
    virtual int SetLocationData(CVBundle&) { return 0; }
    virtual int ClearLocationData() { return 0; }
    // Starts the location animation at the next draw; 1.
    virtual int BeginLocationAnimation() { return 0; }
};
