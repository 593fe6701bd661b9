// CVNaviLogicMapControl: the walking layers on one map view and the map
// status operations the walk map API and the logic manager use.
//
// One process-wide instance (GetInstance/Release count references). Init
// takes the map controller from the configuration and creates the nine
// walking layers, hidden and not clickable; each layer's data callback asks
// the guidance side through a getter of the configuration.
//
// Locks, in the order they may be taken:
//  1. m_lock (class-wide): the instance pointer, the reference count and the
//     stored configuration; held while a data callback's getter runs, so the
//     getter takes the guidance route mutex after it.
//  2. m_statusLock (per instance, re-entrant): every read-modify-write of
//     the map status, so that concurrent zoom and rotate lose no step. Only
//     the map controller is called under it.
// The map controller's own locks come after both.
//
// Threads: any thread; data callbacks on the map's run-loop thread.
#pragma once

#include <atomic>

#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/walk/logic/src/map/walk_navi_map_def.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VLock.h"

namespace walk_navi {

using _tavmo_vi::CVMutex;

// angle brought into [0, 360) with one remainder (non-finite: 0).
float NormaliseAngle(float angle);

class CVNaviLogicMapControl {
public:
    // The layers in handle-slot order.
    enum LayerSlot {
        kSlotWalkNavi,
        kSlotNaviNode,
        kSlotGuideLine,
        kSlotDestDoorGuideLine,
        kSlotStartDoorGuideLine,
        kSlotNaviRoute,
        kSlotArRoute,
        kSlotArNode,
        kSlotIndoorRoute,
        kSlotCount
    };

    // The instance, made on first use, with one more reference; null when
    // it cannot be allocated.
    static CVNaviLogicMapControl* GetInstance();
    // Drops one reference; the count left (the instance goes at 0).
    // Virtual, as are Init and PrepareToRelease: the small map's handle
    // goes through the same API.
    virtual int Release();
    // From now on every data callback yields no data.
    virtual void PrepareToRelease();
    // Removes the layers of a previous controller, then creates the layers
    // on the configuration's controller: 1, or 0 without a controller.
    virtual int Init(const _NLM_Config_t& config);
    int InitBaseMapControl(const _NLM_Config_t& config);
    int BaseMapControlIsNull() const { return m_mapController.load() ? 0 : 1; }

    // Layers by type: 0 (doing nothing) without a controller or for a type
    // that names no layer.
    int ShowLayers(int type, int show);
    int HideAllLayers();
    int LayersIsShow(int type);
    int UpdateLayers(int type);
    int ClearLayer(int type);
    int SetFocus(int type, unsigned a, int b, CVBundle& bundle);
    int SetDataUpdataType(int type, EEXTENSIONUPDATATYPE updateType, unsigned interval);
    unsigned long GetLayerIdByType(int type);
    int ShowBaseLayers(int show);
    int ShowArLayers(int show);
    int GetARRouteDirection(float& a, float& b, float& c);
    int UpdateLayerByLayerID(unsigned long handle);
    int RemoveLayer(unsigned long handle);
    int GetLayerPos(unsigned long handle);
    int SetLayersClickable(unsigned long handle, int clickable);
    int UpdataBaseLayers();
    unsigned long AddLayer(VLayerDataCallback cb, EEXTENSIONUPDATATYPE type, unsigned interval, CVString tag);
    unsigned long InsertLayerAt(int pos, VLayerDataCallback cb, EEXTENSIONUPDATATYPE type, unsigned interval,
                                CVString tag);
    unsigned long InsertNavigationLayerAt(int pos, VLayerDataCallback cb, EEXTENSIONUPDATATYPE type,
                                          unsigned interval, CVString tag);
    void RemoveAllLayers();
    int GetNearlyObjID(unsigned long, CVPoint&, CVBundle&, int) { return 1; }

    // Map status: the target status (the end of a running animation, else
    // the current one). 1, or 0 without a controller.
    int GetMapStatus(CMapStatus& out);
    int SetMapStatus(CMapStatus& status, int animation, unsigned duration);
    int MoveTo(CMapStatus& status, unsigned duration);
    int MoveTo(_VPoint point, int animate);
    int SetLevel(float level);
    int ZoomTo(int level);
    int SetOverlook(float angle);
    // angle brought into [0, 360).
    int SetRotate(float angle, int unused = 0);
    float GetRotate();
    int SetScreenSize(CVRect& rect);
    int SetMapOffset(int flag);
    int GetMapBound(CVPoint (&bound)[4]);
    float GetZoomToBound(CVRect bound);
    int SetArMapStatusLimits();
    int ResetMapStatusLimits();
    int UpdateMapStatusImmediately();
    void SetAnimEndTime(unsigned tick);
    unsigned GetAnimEndTime() const { return m_animEndTime.load(); }
    // 1 while the controller animates or within 80 ms after the end time
    // of a timed move.
    int IsMapAnimating();
    int DragMap(CVPoint from, CVPoint to, unsigned a, unsigned b);

    // Projection and view.
    int ScrPtToGeoPoint(CVPoint screen, CVPoint& out);
    int GeoPointToScrpt(CVPoint mercator, CVPoint& out);
    int GeoPointToScrptForWalkAR(_VDPoint mercator, _VDPoint& out);
    int SaveScreenToLocal(CVString& path);
    int AttachDC(void* dc);
    int OnPause();
    int OnResume();
    int Draw();
    int ResetImageRes();
    int GetMapRenderType();
    int ShowSatelliteMap(int a, int b);
    int SetBackgroundColor(_VColor& colour);
    int ResetBackgroundColor();
    int ImportVmpMapRecord();
    int RemoveVmpMapRecord(int id);
    void UpdateWindSize(int width, int height);
    CVSize GetWindSize() const { return m_windSize; }

    // Held by the walk map API around its own read-modify-write.
    CVMutex& StatusLock() { return m_statusLock; }

    // Data callbacks of the layers: 1 when the layer got data.
    static int GetNaviRouteDataCallback(CVBundle& out, unsigned long arg, void*& extra);
    static int GetNaviNodeDataCallback(CVBundle& out, unsigned long arg, void*& extra);
    static int GetGuideLineDataCallback(CVBundle& out, unsigned long arg, void*& extra);
    static int GetStartIndoorDoorGuideLineDataCallback(CVBundle& out, unsigned long arg, void*& extra);
    static int GetDestIndoorDoorGuideLineDataCallback(CVBundle& out, unsigned long arg, void*& extra);
    static int GetArRouteDataCallback(CVBundle& out, unsigned long arg, void*& extra);
    static int GetArNodeDataCallback(CVBundle& out, unsigned long arg, void*& extra);
    static int GetIndoorRouteDataCallback(CVBundle& out, unsigned long arg, void*& extra);
    static int GetGuidePopLayerDataCallback(CVBundle& out, unsigned long arg, void*& extra);

    // Status limits for augmented-reality and normal use.
    static MapStatusLimits ArLimits();
    static MapStatusLimits NormalLimits();

    // Made and destroyed through GetInstance and Release only.
    CVNaviLogicMapControl();
    virtual ~CVNaviLogicMapControl();
    CVNaviLogicMapControl(const CVNaviLogicMapControl&) = delete;
    CVNaviLogicMapControl& operator=(const CVNaviLogicMapControl&) = delete;

protected:
    // The layer handle of a type, or 0.
    unsigned long HandleOfType(int type) const;
    // Adds one layer per the row's add kind, stores the handle, hides it and
    // makes it not clickable.
    enum AddKind { kAdd, kInsertNavigation, kInsertWalkNavi };
    void CreateLayer(IVMapbaseInterface* c, LayerSlot slot, AddKind kind, int pos, const char* tag,
                     VLayerDataCallback cb, EEXTENSIONUPDATATYPE updateType, unsigned interval);
    // Under lock: when *instance and its user handle are present,
    // call(config) with the stored configuration; 1 when it answered 0.
    template <class Self, class Call>
    static int CallGetterOf(CVMutex& lock, Self* const& instance, Call call) {
        CVMutexLock l(lock);
        Self* self = instance;
        if (!self || !self->m_config.user) return 0;
        return call(self->m_config) == 0 ? 1 : 0;
    }
    template <class Call>
    static int CallGetter(Call call) {
        return CallGetterOf(ClassLock(), m_pclThis, call);
    }
    // A plain mutex made on first use, never destroyed (class-wide locks).
    static CVMutex* NewClassLock();
    // The status operations with their constants, under m_statusLock.
    template <class Change>
    int ChangeStatus(int animation, unsigned duration, Change change);
    // The map controller, or null.
    IVMapbaseInterface* Controller() const { return m_mapController.load(); }

    std::atomic<IVMapbaseInterface*> m_mapController{nullptr};
    int m_refCount = 0;
    _NLM_Config_t m_config{};  // under m_lock
    std::atomic<unsigned long> m_layers[kSlotCount];
    CVSize m_windSize;
    std::atomic<unsigned> m_animEndTime{0};
    std::atomic<int> m_animEndSet{0};
    CVMutex m_statusLock;

    static CVNaviLogicMapControl* m_pclThis;  // under ClassLock()
    // m_lock: created on first use.
    static CVMutex& ClassLock();

    friend class CVNaviLogicSmallMapControl;
};

}  // namespace walk_navi
