// CVMapControl: the map controller behind each map view: its component shape,
// the process-wide list of controllers, the view status with its limits and
// navigation words, the task group and Invoke, the layer and draw lists, the
// render engine and the frame. The operations that touch layers, the style
// engine or the renderers are defined in vmap/control, a module above the
// layer base; this header only names those types.
//
// Threads: Draw, InitRenderEngine, OnResize and surfaceDestroyed on the host's
// GL thread; posted work on "Map-runloop"; the rest on host threads.
// Lock order: the bus's channel lock (held while the 65289 handler runs),
// then m_mapListMutex, then the draw lock, then the layer lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTaskQueue.h"
#include "vi/vos/VList.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VEvent.h"
#include "vi/vos/VEventLoop.h"
#include "vi/vos/VMap.h"

class CBaseLayer;
namespace _tavmo_vi {
namespace vi_map {
class CTextRenderer;
class CTextureRenderer;
}  // namespace vi_map
}  // namespace _tavmo_vi
class IVMapDataengineInterface;
class CLBSStatisticsManager;
namespace _tavmo_framework {
class ZMAbstractAnimation;
class ZMAnimationDriver;
class CAnimation;
class CollisionControl;
}
namespace _tavmo_vi {
class RenderEngine;
class RenderTexture;
class TextureSampler;
}  // namespace _tavmo_vi

// One entry of the draw list: the layer operation the frame calls, the layer
// and the draw type handed to it.
struct DrawElement {
    void (CBaseLayer::*draw)(CMapStatus&, DRAW_TYPE) = nullptr;
    CBaseLayer* layer = nullptr;
    int type = 0;
};

// Animated parameters of water surfaces, advanced once per frame.
struct WaterWaveParams {
    float phase = 0.0f;
    float amplitude = 0.0f;
    unsigned int cycleStart = 0;
    unsigned int lastUpdate = 0;
    // Advances the 8000 ms cycle to the tick t and picks the amplitude by level.
    void Update(CMapStatus status);
    void UpdateAt(unsigned int t, float level);
};

// Always 1.0.
float GetFontScale(int);

// The process-wide smart scale-level table (SmartLevelManager of the
// traffic-data family) as the controller asks it. The family installs the
// getter of its table when it starts; without one there is no table.
class IVScaleLevelTable {
public:
    // The level the table gives for the position (x, y), or -1.
    virtual int GetScaleLevel(int x, int y) = 0;

protected:
    ~IVScaleLevelTable() = default;
};
// The table, created on first call; null when it cannot be had.
using VScaleLevelTableGetter = IVScaleLevelTable* (*)();
// Any thread; null removes the getter. Controllers that already fetched a
// table keep it.
void VSetScaleLevelTableGetter(VScaleLevelTableGetter getter);

// Process-wide debug switch: non-zero makes DrawDebugText draw its caption.
extern std::atomic<unsigned char> g_ComDebug;

// The first frame with map content: -1 at load; the base-map tile layer sets
// 0 after its first frame that drew tile objects; the controller's frame
// then posts (39, 300) once and sets 1. Any thread.
extern std::atomic<int> g_bTimeTestFirstFrameDraw;

class CVMapControl : public IVMapbaseInterface, public _tavmo_vi::vi_map::CVMsgObserver {
public:
    static constexpr const char* kClassId = "tavmo_map_vmap_0";
    static constexpr const char* kInterfaceId = "tavmo_map_vmap_control";

    // The process-wide first controller, built on first use (no reference
    // added); null when the allocation fails. Runs under the registry lock
    // when reached through the factory.
    static CVMapControl* GetInstance();
    // Takes c out of the list and queues its destruction on a scheduler
    // worker; on the thread where c's GL context is current (the host's GL
    // thread) it is destroyed there, once its running closures ended, so
    // that its GL objects are deleted in their context.
    static void RemoveMapControl(CVMapControl* c);
    // Whether c is a live, listed controller.
    static bool IsMapControlListed(CVMapControl* c);

    // Component
    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;

    // Status and limits
    CMapStatus GetMapStatus(int atEnd) override;
    void SetMapStatusLimits(MapStatusLimits& limits) override;
    MapStatusLimits GetMapStatusLimits() override;
    void SetMapStatusLimitsLevel(int minLevel, int maxLevel) override;
    void GetMapStatusLimitsLevel(int& minLevel, int& maxLevel) override;
    // Resets the limits for the current control mode.
    void UpdateMapControlLimited();
    // Clamps s by this controller's limits and its own tilt spring.
    void LimitMapStatus(CMapStatus& s, int boundByView);
    // Lowers the request-throttle level; never raises it.
    void SetNaviLimitLevel(NaviLimitLevel::Level level);
    // The smart scale level of (a, b): the table is fetched on first use and
    // kept; -1 while there is none.
    int GetScaleLevel(int a, int b) override;
    int GetNaviLimitLevel() const { return m_naviLimitLevel.load(std::memory_order_acquire); }
    void SetControlModeValue(int mode) { m_controlMode.store(mode, std::memory_order_release); }
    int GetMapControlMode() override { return m_controlMode.load(std::memory_order_acquire); }
    // Replaces the current status (a copy).
    void SetCurrentStatus(const CMapStatus& s);

    // Zoom to bound: the level at which a map rectangle fits a view of
    // width x height pixels, or a view rectangle keeping margins (integer
    // levels), or the continuous level. Any thread.
    float GetZoomToBound(CVRect bound, int width, int height) override;
    float GetZoomToBound(CVRect bound, CVRect view) override;
    float GetZoomToBoundF(CVRect bound, CVRect view) override;

    // Navigation words
    // A change of the navigation scene word sets the POI style lists again.
    void SetNaviStatus(const CNaviStatus& status) override;
    CNaviStatus GetNaviStatus() const;
    int IsNaviMode() override;
    // Gives the POI masker the excluded and allowed label styles of the
    // navigation scene (state 1 or scene 5 or 6): 1 when the style engine
    // describes that scene; otherwise empties both lists and answers 0.
    int SetSceneStylelist();
    // Route polylines (copied) and their ids that POI labels keep off.
    using IVMapbaseInterface::SetNaviRoutes;
    void SetNaviRoutes(const CVArray<CVArray<_VPointF3, _VPointF3&>*, CVArray<_VPointF3, _VPointF3&>*>& routes,
                       const CVArray<unsigned int, unsigned int>& ids, float width) override;

    // Posts onto the map run loop in this controller's task group; dropped
    // when there is no group, it is closed, or the scheduler is not ready.
    void Invoke(std::function<void()> const&& task, std::string const& name);
    void Invoke(long long delay, std::function<void()> const&& task, std::string const& name);
    CVTaskGroup* GetTaskGroup() const { return m_pTaskGroup; }

    // State the layers read
    int GetLoadState() const { return m_loadState.load(std::memory_order_acquire); }
    void SetLoadState(int s) { m_loadState.store(s, std::memory_order_release); }
    long long GetLastReqTick() const { return m_lastReqTick.load(std::memory_order_acquire); }
    void SetLastReqTick(long long t) { m_lastReqTick.store(t, std::memory_order_release); }
    int IsBackground() const { return m_bBackground.load(std::memory_order_acquire); }
    // Makes the next frame request the layers' data again.
    void SetNeedLoad(int need);
    int GetNeedLoad() const { return m_needLoad.load(std::memory_order_acquire); }
    int IsDuplicate() const { return m_bIsDup; }
    // The "low_memory" setting of Init.
    int IsLowMemory() const { return m_bLowMemory.load(std::memory_order_acquire); }
    // The view's data directory: the "cfgdataroot" of Init without its
    // trailing "cfg/a/"; empty before Init. Set once by Init, read after.
    CVString GetDataRoot() const { return m_strDataRoot; }

    // Life cycle
    void OnBackground() override;
    void OnForeground() override;
    void OnPause() override;
    void OnResume() override;
    void surfaceDestroyed() override;
    void OnResize(int width, int height) override;
    int IsPaused() const { return m_bPaused.load(std::memory_order_acquire); }
    int IsLandscape() const { return m_bLandscape ? 1 : 0; }
    // The creation step: base layers, data and style engines, both lists.
    // 0, or the failing registry status (everything made is released then).
    VHRESULT OnCreate();
    void OnDestory();
    // Detaches from the bus, closes and cancels the task group and waits for
    // its running closures (idempotent); runs before the destruction starts.
    void Quiesce();
    // Takes a share of the process-wide data engine, making it when no
    // controller uses one; 0 or the factory's failing status.
    VHRESULT UseDataEngine();
    IVMapbaseInterface* CreateDuplicate() override;
    int Init(CVBundle& bundle) override;
    int IsInitialised() const { return m_bInited; }
    static IVMapDataengineInterface* DataEngine() { return m_idataengine; }
    static int IsDataEngineInitialised() { return m_bInitDataEngine; }
    static int MapListCount();

    // Operations of the interface that other parts of the controller fill.
    void UpdateAnimalEndStatus(CMapStatus& end, CMapStatus& from, int) override;
    // Screenshots: requests on host threads, served by the next frame.
    void SaveScreenToLocal(CVString& path, CVBundle* rect) override;
    void SaveScreenToBuffer() override;
    int GetScreenBuffer(unsigned char** out) override;
    void ReleaseScreenBuffer(unsigned char** p) override;
    // Types 1, 2 and 4 with sizes from 1 to the screen's; 0 otherwise.
    int SetScreenShotParam(navi_engine_map::_NE_Map_ScreenShot_Param_t const& param) override;
    // A copy of the last navigation screenshot (freed with ReleaseScreenBuffer).
    int GetScreenShotImage(navi_engine_map::_NE_Map_ScreenShot_Image_t& image) override;
    int GetScreenShotImageSourceData(navi_engine_map::_NE_Map_ScreenShot_ImageData_t& data) override;
    int SetScreenShotParam_Base(_Shot_ScreenShot_Param_t const&) override { return 1; }
    int GetScreenShotImage_Base(_Shot_ScreenShot_Image_t&) override { return 1; }
    // The pending navigation screenshot type (0: none).
    int GetScreenShotType();
    // A navigation message for the host, sent by the frame once the draw
    // lock is released (id 0: none).
    struct HostPost {
        unsigned int id = 0;
        unsigned int arg = 0;
        int value = 0;
    };
    static void PostToHost(const HostPost& post);
    // Frame steps (draw lock held): 1 when the file was written and the frame
    // ends early.
    int FileScreenShotStep(const CMapStatus& frame);
    // The buffer's announcement when a requested buffer was filled.
    HostPost ScreenBufferStep(const CMapStatus& frame);
    // The layer pass on the two workers of the render task queue.
    int paralleRenderLayers(const CMapStatus& status);
    // The debug caption, when g_ComDebug is set (inside a frame).
    void DrawDebugText();
    // Navigation frame-rate window (the frame, after its end).
    void NaviFrameStatistics(unsigned int frameStart);
    // Opens the process-wide window at the first full frame.
    static void OpenFrameStatisticsWindow(unsigned int tick);
    // Replaces the render engine (hosts bringing their own engine; tests).
    void UseRenderEngine(std::shared_ptr<_tavmo_vi::RenderEngine> engine);
    int GetAnimationType() override;
    // Function timers: seconds of V_GetTimeSecs per id; -1 without a timer.
    void StartRecordTime(navi_engine_map::_NE_Map_FunctionId_Enum id) override;
    int GetIntervalTime(navi_engine_map::_NE_Map_FunctionId_Enum id) override;
    void RemoveTimerId(navi_engine_map::_NE_Map_FunctionId_Enum id) override;
    void StopAllAnimation() override;
    // Per frame: the bound of the current status and the layer requests.
    void UpdataMapBound();
    // Computes geoBound of s through the camera for the control mode; 1 when
    // it did.
    int SetMapBound(CMapStatus& s);
    // Posts the layers' data requests ("mapcontrolreq", "delayreq").
    void InvokeLayersReq(int force);
    // Sets the navigation load interval from the level change and speed.
    void AdjustLoadDataFrequency(const CMapStatus& target, int animationType, int speed);
    // Stable detection: posts (39, 2, stamp) 600 ms after the last busy frame.
    void UpdateStable(int busy);
    int IsStable() const { return m_bStable.load(std::memory_order_acquire); }
    // 1 while a frame is asked and not drawn yet (the redraw event is set).
    int IsFrameRequested() { return m_redrawEvent.NeedWait() ? 0 : 1; }
    unsigned int GetLoadInterval() const { return m_loadInterval.load(std::memory_order_acquire); }
    int GetSkyOffset() const { return m_skyOffset.load(std::memory_order_acquire); }
    CMapStatus GetDrawStatus();
    CMapStatus GetReqStatus();
    // The load state after one frame: an animation runs (with its end-phase
    // flag and progress) or does not.
    static int NextLoadState(int state, bool running, bool endPhase, float progress);
    void SetMapStatus(CMapStatus& s, int animation, unsigned int animationTime, int autoLink) override;
    void SetMapStatus(CMapStatus& s, EN_MAPSTATUS_ANIMATION_TYPE type, unsigned int animationTime) override;
    void SetNaviMapStatus(CMapStatus& s, ZMAnimationBuilder* builder) override;
    // Applies s at once, or hands builder (taken over) to the driver.
    void SetMapStatusInner(CMapStatus& s, ZMAnimationBuilder* builder, int stopRunning, int endPhaseNow);
    void UpdateMapStatusImmediately() override;
    void StopAnimation() override;
    void StopNaviAnimation();
    void StopUnNaviAnimation();
    void StopDragAnimation();
    int GetAnimationRemainTime() { return 0; }
    int GetDragMapAnimStatus() override;
    int GetUnNaviAnimStatus() override;
    int GetNaviAnimStatus() override;
    // Whether the map-status driver runs.
    int IsAnimationRunning();
    // Whether the map-status driver runs an animation.
    int IsRunning() override { return IsAnimationRunning(); }
    // Moves the map by a screen vector, at once or as a fling.
    void DragMap(CVPoint from, CVPoint to, unsigned int speed, unsigned int animationTime, int allControllers) override;
    void DragMapInner(CVPoint from, CVPoint to, unsigned int speed, unsigned int animationTime);
    // Stops the older animation (drags and control-mode changes).
    void StopOlderAnimation();

    // Messages, control modes, actions and memory.
    int SetMapControlMode(EMAPCONTROLMODE mode, int) override;
    int PerformAction(CVString const& url) override;
    void RecycleMemory(MapRecycleMemoryLevel::Type level) override;
    void entrySearchTopic(int type, CVString first, CVString second) override;
    void exitSearchTopic() override;
    int IsDeepRecycle() const { return m_bDeepRecycle.load(std::memory_order_acquire); }
    void SetBackgroundForTest(int b) { m_bBackground.store(b, std::memory_order_release); }
    // A controller that was not initialised takes a reference to style.
    void SetStyleForTest(IVStyleInterface* style);
    // 1 while a stable check waits for its 600 ms to pass.
    int StableCheckPendingForTest() const { return m_bStableCheck.load(); }
    void SetLowMemoryForTest(int on) { m_bLowMemory.store(on, std::memory_order_release); }
    void SetDrawStatusForTest(const CMapStatus& s);

    // Draw rate in navigation.
    void DetermineDrawTargetFPS(int kind, CMapStatus& from, CMapStatus& to, unsigned int durationMs);
    void UpdateDrawFPSByCarAnimation(CMapStatus& from, CMapStatus& to, unsigned int durationMs) override;
    void SetNaviMinDrawFPS(int fps) override;
    void SetNaviMaxDrawFPS(int fps) override;
    int GetNaviMaxDrawFPS() const { return m_maxDrawFps.load(std::memory_order_acquire); }
    int IsNeedDraw() override;
    // The rate and duration of the last rate request (navigation drawing).
    double GetLastRequestedFps() const { return m_lastFps.load(std::memory_order_acquire); }
    // Serves a pending navigation screenshot (the frame, draw lock held):
    // the announcement of a served request.
    HostPost ScreenShot(CMapStatus& status);
    // One step of the map-status animation (the frame, draw lock held).
    void RunAnimation();

    // Render engine and rendering settings
    float GetDpiScale() const override { return m_fDpiScale.load(std::memory_order_acquire); }
    void SetDpiScale(float scale) override;
    void InitRenderEngine(_tavmo_vi::eRender_Engine_Type type, void* window, int width, int height) override;
    void AttachRenderEngine(CBaseLayer* layer);
    std::shared_ptr<_tavmo_vi::RenderCamera> GetCurrentCamera() const override;
    // Host threads may ask while the GL thread sets the engine.
    std::shared_ptr<_tavmo_vi::RenderEngine> GetRenderEngine() const { return std::atomic_load(&m_renderEngine); }
    std::shared_ptr<_tavmo_vi::vi_map::CTextRenderer> GetTextRenderer() const { return m_textRenderer; }
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> GetTextureRenderer() const { return m_textureRenderer; }
    int GetMapRenderType() override { return 2; }
    _VColor GetBkgColor() override;
    void SetBgkColor(_VColor& color) override;
    void ResetBgkColor() override;
    unsigned int GetBackgroundColour() const { return m_bkgColor.load(std::memory_order_acquire); }
    void SetDrawRect(CVRect rect) override;
    void SetDrawFullScreen(int full) override { m_bFullScreen.store(full, std::memory_order_release); }
    void SetDraw3D(int d) override { m_bDraw3D.store(d, std::memory_order_release); }
    WaterWaveParams* GetWaterWaveParams() { return &m_waterWave; }
    int GetGpuResetFlag() const { return m_bGpuReset.load(std::memory_order_acquire); }

    // Frame
    int Draw() override;
    int CheckTextrue();
    void ReleaseBaseImageTexure();
    void ResetImageRes() override;
    void ResetIDRImageRes();
    void ReloadMapStyle();
    // Draw-rate callback: posts (39, 1, 1) in navigation drawing.
    void TriggerDraw();
    void UpdateDrawFPS() override;
    void UpdateDrawFPS(double fps, int durationMs) override;
    // The base texture slots, in the order background grid, road, road
    // halo, road hat, road halo hat; then the four sky textures.
    std::shared_ptr<_tavmo_vi::RenderTexture> BaseTexture(int i) const;
    // The sampler made beside base texture i (0-4), or null.
    std::shared_ptr<_tavmo_vi::TextureSampler> BaseSampler(int i) const;
    static constexpr int kBaseTextureCount = 5;
    // A 1 x 1 opaque white texture and a linear sampler, made with the
    // render engine at the first call and again after the engine or its GPU
    // objects change. GL thread.
    std::shared_ptr<_tavmo_vi::RenderTexture> GetDefaultTexture() override;
    std::shared_ptr<_tavmo_vi::TextureSampler> GetDefaultSampler() override;
    static constexpr int kSkyTextureCount = 4;

    // Layer list and draw list
    unsigned long AddLayer(VLayerDataCallback cb, EEXTENSIONUPDATATYPE type, unsigned int interval, CVString tag) override;
    unsigned long AddNavigationLayer(VLayerDataCallback cb, EEXTENSIONUPDATATYPE type, unsigned int interval,
                                     CVString tag) override;
    unsigned long InsertLayerAt(int pos, VLayerDataCallback cb, EEXTENSIONUPDATATYPE type, unsigned int interval,
                                CVString tag) override;
    unsigned long InsertNavigationLayerAt(int pos, VLayerDataCallback cb, EEXTENSIONUPDATATYPE type,
                                          unsigned int interval, CVString tag) override;
    unsigned long InsertWalkNaviLayerAt(int pos, VLayerDataCallback cb, EEXTENSIONUPDATATYPE type,
                                        unsigned int interval, CVString tag) override;
    int AddLayerReq(void* layer, CVString const& tag, int before) override;
    int AddLayerDraw(void* layer, int drawType, CVString const& tag, int before) override;
    int RemoveLayer(unsigned long id) override;
    int RemoveLayerInternal(unsigned long id);
    void ClearLayer(unsigned long id) override;
    void ClearLayerInternal(unsigned long id);
    void ClearSDKLayer(unsigned long id) override;
    int RemoveAllLayer() override;
    void ReleaseAllLayers();
    void ShowLayers(unsigned long id, int show) override;
    int LayersIsShow(unsigned long id) override;
    void SetLayersClickable(unsigned long id, int clickable) override;
    int SwitchLayer(unsigned long a, unsigned long b) override;
    unsigned long GetLayerIDByTag(CVString const& tag) override;
    int GetLayerPos(unsigned long id) override;
    int GetLayerPosByTag(CVString const& tag) override;
    int GetDrawListPos(unsigned long id);
    int GetDrawPosByTag(CVString const& tag);
    void SetDataUpdataType(unsigned long id, EEXTENSIONUPDATATYPE type, unsigned int interval) override;
    void UpdataLayers(unsigned long id) override;
    void UpdataBaseLayers() override;
    void RegistCarNaviLayer();
    IVStyleInterface* GetStyle() override { return m_pStyle; }
    // The requested theme and scene.
    int GetMapTheme() const override;
    int GetMapSence() const override;
    // Snapshots for inspection: layers in list order; draw entries in order.
    CVArray<CBaseLayer*, CBaseLayer*> LayerListSnapshot();
    CVArray<DrawElement, DrawElement&> DrawListSnapshot();
    int GetInsertAfterTrafficCounter() const { return m_nInsertAfterTraffic; }
    CBaseLayer* BaseMapLayer() const { return m_pBaseMap; }
    CBaseLayer* BasePoiLayer() const { return m_pBasePoi; }
    // The view's collision control (made by OnCreate, deleted after the layers).
    _tavmo_framework::CollisionControl* GetCollisionControl() const { return m_pCollisionControl; }

    // Look: requests store the requested theme, scene and map URL and post
    // a task that applies them on the run loop while they are the latest.
    int SetMapTheme(int theme, CVBundle const& bundle) override;
    int SetMapTheme(int theme, EMAPSCENE scene, CVBundle const& bundle) override;
    int SetMapSence(EMAPSCENE scene) override;
    void ApplyMapThemeScene(int theme, EMAPSCENE scene, CVString const& url);
    int ImportMapTheme(int theme) override;
    int SetStyleMode(EMAPSTYLEMODE mode) override;
    int GetStyleMode() override { return m_styleMode.load(std::memory_order_acquire); }
    int InitCustomStyle(CVString const& a, CVString const& b) override;
    void SetCustomStyleEnable(int enable) override;
    int GetCustomStyleEnable() const override;
    // The applied look.
    int GetAppliedTheme() const;
    int GetAppliedScene() const;

    // Layer switches: checked on the caller's thread, applied on the run loop.
    void ShowSatelliteMap(int show, int second) override;
    void SetPreSatelliteMode(EMAPCONTROLMODE mode) override;
    int GetPreSatelliteMode();
    void ShowStreetRoadMap(int show) override;
    void ShowTrafficMap(int show) override;
    void ShowHotMap(int show, int type, CVString const& uid) override;
    void ClearMistmapLayer() override;
    void ShowWalkNaviLayer(int show) override;
    int SetItsPreTime(int a, int b, int c) override;
    int SetLayerSceneMode(unsigned long id, EMAPSCENE scene) override;
    int BeginLocationLayerAnimation() override;
    void SetRecommendPOIScene(RECOMMEND_POI_SCENE scene) override;
    void ShowUniversalLayer(CVBundle& bundle) override;
    void SetUniversalFilter(CVString& filter) override;
    void SetDrawHouseHeightEnable(int enable) override;
    int GetDrawHouseHeightEnable() override;
    void SetDEMEnable(int enable) override;
    int GetDEMEnable() const override;
    void EnablePOIAnimation(int enable) override;
    void SetWalkSmallMode(int on) override { m_bWalkSmallMode.store(on, std::memory_order_release); }
    int IsWalkSmallMode() override { return m_bWalkSmallMode.load(std::memory_order_acquire); }

    // Indoor map, info bar and POI marks: forwarded to the fixed slots.
    void ShowBaseIndoorMap(int show) override;
    int SwitchBaseIndoorMapFloor(CVString& floor, CVString bid) override;
    int GetFocusedBaseIndoorMapInfo(CVBundle& bundle) override;
    int IsBaseIndoorMapMode() override;
    int IsPointInFocusIDRBorder(_VDPoint& pt) override;
    void StartIndoorAnimation() override;
    int SetIndoorNaviFocuseFloor(CVString&, CVString floor) override { return floor.IsEmpty() ? 0 : 1; }
    int GetMapBarData(CVBundle& bundle) override;
    int IsPointInFocusBarBorder(_VDPoint& pt, double tolerance) override;
    int GetPoiMarkData(CVBundle& bundle, CVRect& rect) override;
    // Items, pop-ups, location, overlays and SDK tiles: the layer named by a
    // handle of the bundle (or a layer id), when it is listed and of the family.
    int AddItemData(CVBundle& bundle) override;
    int RemoveItemData(CVBundle& bundle, int flag) override;
    int GetVisibleItemData(unsigned long layer, CVBundle& bundle) override;
    int AddPopupData(CVBundle& bundle) override;
    int SetLocationLayerData(CVBundle& bundle) override;
    int ClearLocationLayerData(CVBundle& bundle) override;
    void AddOneOverlayItem(CVBundle& bundle) override;
    void AddOverlayItems(CVBundle* bundles, int count) override;
    void RemoveOneOverlayItem(CVBundle& bundle) override;
    void UpdateOneOverlayItem(CVBundle& bundle) override;
    int InitSDKTileDataEngine(CVBundle& bundle) override;
    int UpdateSDKTilePara(CVBundle& bundle) override;
    int CleanSDKTileDataCache(unsigned long layer) override;
    void SetSDKTileData(unsigned long layer, CVBundle& bundle) override;
    // The listed layer at the address, with a reference the caller releases;
    // null for an address not in the layer list (never dereferenced).
    CBaseLayer* RetainListedLayer(const void* address);

    // Screen and world conversions through the engine's camera (0 without
    // an engine, outputs untouched), snapping onto a route, the AR route's
    // direction. Any thread.
    int ScrPtToGeoPoint(CVPoint p, _VDPoint& out) override;
    int GeoPointToScrpt(CVPoint p, CVPoint& out) override;
    int GeoPointToScrpt(_VDPoint p, _VDPoint& out) override;
    int GeoPointToScrpt4IndoorPOI(_VDPoint3& p, _VDPoint& out) override;
    int GeoPointToScrptForWalkAR(_VDPoint p, _VDPoint& out) override;
    int GetProjectionPt(CVBundle& request, _VDPoint& out) override;
    void GetWalkARRouteDirection(unsigned long id, float& a, float& b, float& c) override;

    // Picking: one layer (an id in the layer list) or every layer with the
    // hits ranked; refused while another view animates or when the draw or
    // layer lock stays taken for a second. Pointer events go to the shown
    // layers in list order; focus and pop-up tests to the layer of the id.
    int GetNearlyObjID(unsigned long id, CVPoint& point, CVBundle& result, int arg) override;
    void MouseEvent(int a, int b, int c) override;
    void SetFocus(unsigned long id, unsigned int a, int b, CVBundle& bundle) override;
    int IsPressedOnPopup(CMapStatus& status, CVPoint& point, unsigned long id) override;
    // The conversions' view: this thread's copy of the camera with the
    // centre and level of the current status, taken again when either moved;
    // null without a render engine. Valid until this thread's next call.
    struct ProjectionView;
    const ProjectionView* CurrentView();
    // m_statusLock held: the centre or level of m_status may have changed.
    void StatusChanged();
    // Whether another listed controller's status animation runs.
    int IsOtherViewRunning();

    // Offline cities, the city directory and the caches: data-engine
    // commands on the caller's thread; 0 without a data engine.
    int OnRecordAdd(int city) override;
    int OnUsrcityMsgInterval(int interval) override;
    int OnRecordStart(int city, int all, int type) override;
    int OnRecordSuspend(int city, int all, int type) override;
    int OnRecordReload(int city, int all) override;
    int OnRecordRemove(int city, int all) override;
    int OnRecordImport(int first, int second) override;
    int OnRecordGetAll(CVBundle& out) override;
    int OnRecordGetAt(int city, CVBundle& out) override;
    int IsLcalmapDownloading();
    int OnSchcityGet(CVString const& text, CVBundle& out) override;
    int OnHotcityGet(CVBundle& out) override;
    int GetCityInfoByID(CVBundle& io) override;
    int GetVMPMapCityInfo(CVBundle& io) override;
    int GetHotMapCityInfo(CVBundle const& in) override;
    int OnWifilogRecordAdd(int value) override;
    int CleanCache(EN_MAPLAYER_TYPE type) override;
    int GetCacheSize(EN_MAPLAYER_TYPE type) override;
    int CloseCache() override;
    int ResumeCache() override;
    int SaveCache() override;

    // Usage statistics and performance records.
    // 1 while fewer than three bursts were recorded and the rounded level
    // is 13, 14 or 15.
    int IsNeedPsStatis();
    // Begins a performance record and arms the frame's burst when wanted.
    void BeginPerfRecord();
    // The frame's step: appends while armed and closes the burst when the
    // layers are quiet (draw lock held).
    void PerfFrameStep(int busy);
    int GetPerfCounter() const { return m_psCounter.load(std::memory_order_acquire); }
    // The poster: made and initialised on the first entry into the list,
    // released by the destructor. PostStatistics(-1) is the map-load report,
    // other values the feature report of that type.
    void InitStatistics();
    void PostStatistics(int type);
    void UnInitStatistics();
    void PrintTimeArray(CVArray<unsigned int, unsigned int&>&, const CVString&) {}

    // Redraw requests (message 39) and the tile-loaded refresh (65289, 11).
    int Update(unsigned int msgId, unsigned int arg1, int arg2) override;

    // Message-bus observer.
    // Message-bus observer.
    int Update(void* data, unsigned int msgId, unsigned int arg1, int arg2) override;

    // Built by GetInstance and CreateDuplicate; destroyed through
    // RemoveMapControl.
    CVMapControl();
    virtual ~CVMapControl();

protected:
    // Puts this controller at the tail of the list (end of Init); true when
    // it was not listed before.
    bool AddToMapList();

private:
    // The draw entry that calls Draw on layer.
    static DrawElement MakeEntry(CBaseLayer* layer, int type);
    // Valid: 0 <= pos < count and the entry exists.
    POSITION DrawNodeAt(int pos);
    void PlaceDrawEntries(CBaseLayer* layer, const CVString& tag, bool navigation);
    void PrepareLayer(CBaseLayer* layer, const CVString& tag, VLayerDataCallback cb, EEXTENSIONUPDATATYPE type,
                      unsigned int interval, bool sceneAndEngine);
    // Gives the layers of the draw list their owner ids (1, 2, ... by first
    // entry) and releases the masks from the first id that changed. Draw
    // lock held (or the controller not yet shared).
    void RenumberCollisionOwners();
    unsigned long InsertAt(int kind, int pos, VLayerDataCallback cb, EEXTENSIONUPDATATYPE type,
                           unsigned int interval, CVString tag);
    void RemoveFromDrawList(CBaseLayer* layer);
    void RegisterMask(CBaseLayer* layer);
    void MonitorRecord(int type, int level, const char* action, const CVBundle* bundle);
    void SetPaused(int p) { m_bPaused.store(p, std::memory_order_release); }
    // Update(39, 1, 0), noting a request that went out.
    void RequestRedraw();
    // The layer of a fixed slot, read under the layer lock, with a reference
    // the caller releases; null for an empty slot.
    CBaseLayer* RetainSlot(CBaseLayer* const& slot);
    // Draw lock held: clears and refreshes the styled base layers (base map,
    // base POI, traffic, walking navigation).
    void RefreshStyledLayers();

    std::atomic<int> m_nRef{0};
    int m_bIsDup = 0;
    bool m_bUsesDataEngine = false;  // holds a share of m_idataengine (list lock)
    std::atomic<float> m_fDpiScale{1.0f};
    CVTaskGroup* m_pTaskGroup = nullptr;

    CVMutex m_statusLock;  // guards the three statuses
    CMapStatus m_status;
    CMapStatus m_drawStatus;
    CMapStatus m_reqStatus;
    // Names the centre and level of m_status: a process-wide unique number,
    // new after every change (StatusChanged).
    std::atomic<unsigned long long> m_statusStamp{0};
    CVMutex m_limitsLock;
    MapStatusLimits m_limits;
    MapTiltSpring m_spring;
    bool m_bLandscape = false;
    CVMutex m_naviLock;
    CNaviStatus m_naviStatus;

    std::atomic<int> m_controlMode{0};
    std::atomic<int> m_naviLimitLevel{2};
    std::atomic<IVScaleLevelTable*> m_pScaleTable{nullptr};
    std::atomic<int> m_loadState{0};
    std::atomic<long long> m_lastReqTick{0};
    std::atomic<int> m_bBackground{0};
    std::atomic<int> m_needLoad{1};

    // Look: applied and requested theme, scene and map URL, written under
    // m_lookLock (taken last, never held while calling out); the applied look
    // changes only on the run loop under the draw lock, or in Init.
    mutable CVRWLock m_lookLock;
    int m_appliedScene = 0;
    int m_requestedScene = 0;
    int m_appliedTheme = 1;
    int m_requestedTheme = 0;
    CVString m_requestedUrl;
    CVString m_appliedUrl;
    std::atomic<int> m_styleMode{1};
    // Set by a theme change; the next texture check remakes the grid texture.
    std::atomic<int> m_bGridTextureStale{0};
    // Switches.
    std::atomic<int> m_bSatellite{0};
    CVMutex m_preSatelliteLock;  // taken last
    int m_preSatelliteMode = 0;
    int m_heatmapType = 0;  // run loop
    std::atomic<int> m_bWalkSmallMode{0};
    CVString m_strTmpDataRoot;
    CVString m_strDataRoot;
    std::atomic<unsigned int> m_bkgColor{0xFFF0F2F5u};

    // Named layer slots.
    CBaseLayer* m_pBaseMap = nullptr;
    CBaseLayer* m_pBasePoi = nullptr;
    CBaseLayer* m_pTraffic = nullptr;
    CBaseLayer* m_pWalkNavi = nullptr;
    CBaseLayer* m_pHeatmap = nullptr;
    CBaseLayer* m_pBaseIndoor = nullptr;
    CBaseLayer* m_pIndoorPoi = nullptr;
    CBaseLayer* m_pInfoBar = nullptr;
    CBaseLayer* m_pCarNaviRoute = nullptr;
    IVStyleInterface* m_pStyle = nullptr;

    // Order: draw lock, then layer lock (both re-entrant).
    CVList<CBaseLayer*, CBaseLayer*> m_layerList{10};
    CVList<DrawElement, DrawElement&> m_drawList{10};
    _tavmo_framework::CollisionControl* m_pCollisionControl = nullptr;
    int m_nCollisionOwners = 0;  // owner ids given out, under the draw lock
    CVMutex m_drawLock;
    CVMutex m_layerLock;
    std::atomic<int> m_bPaused{1};
    std::atomic<int> m_bFrameDrawing{1};
    int m_bInited = 0;
    int m_nInsertAfterTraffic = -1;
    std::atomic<int> m_bGpuReset{0};
    std::atomic<int> m_bIdrImageReset{0};
    std::atomic<int> m_bLayersBusy{1};
    std::atomic<int> m_bLowMemory{0};
    std::atomic<int> m_bFullScreen{1};
    std::atomic<int> m_bDraw3D{1};
    CVMutex m_drawRectLock;
    CVRect m_drawRect;
    WaterWaveParams m_waterWave;

    // Animations: owned, deleted by the destructor or OnDestory.
    _tavmo_framework::ZMAbstractAnimation* m_pNaviAnimation = nullptr;
    _tavmo_framework::ZMAbstractAnimation* m_pUnNaviAnimation = nullptr;
    _tavmo_framework::ZMAbstractAnimation* m_pDragAnimation = nullptr;
    // The map-status driver and the slots above: under m_animLock (order:
    // draw lock, then m_animLock, then m_statusLock). The driver is made by
    // OnCreate; the end value of a running animation is mirrored under the
    // status lock for GetMapStatus(1).
    CVMutex m_animLock;
    _tavmo_framework::ZMAnimationDriver* m_pDriver = nullptr;
    // The older animation: bound by OnCreate, stopped by drags and mode changes.
    _tavmo_framework::CAnimation* m_pOlderAnimation = nullptr;
    int m_bAnimEndValid = 0;
    CMapStatus m_animEnd;
    // Serialises SetNaviMapStatus.
    CVMutex m_naviStatusLock;
    // Function timers, under their own lock (taken last).
    CVMutex m_timerLock;
    CVMapULongToULong m_timers{10};

    // GL objects: made and dropped on the GL thread under the draw lock.
    std::shared_ptr<_tavmo_vi::RenderEngine> m_renderEngine;
    std::shared_ptr<_tavmo_vi::vi_map::CTextRenderer> m_textRenderer;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> m_textureRenderer;
    std::shared_ptr<_tavmo_vi::RenderTexture> m_baseTextures[kBaseTextureCount];
    std::shared_ptr<_tavmo_vi::TextureSampler> m_baseSamplers[kBaseTextureCount];
    std::shared_ptr<_tavmo_vi::RenderTexture> m_skyTextures[kSkyTextureCount];
    // The default texture and sampler and the engine they were made with
    // (compared, never used). A leaf lock: nothing is called while it is held.
    std::mutex m_defaultTextureLock;
    std::shared_ptr<_tavmo_vi::RenderTexture> m_defaultTexture;
    std::shared_ptr<_tavmo_vi::TextureSampler> m_defaultSampler;
    const void* m_defaultTextureEngine = nullptr;

    // Redraw state (ticks of V_GetTickCount).
    std::atomic<unsigned int> m_activityTick{0xFFFFFFFFu};
    std::atomic<unsigned int> m_frameEndTick{0};
    std::atomic<unsigned int> m_frameStartTick{0};
    std::atomic<int> m_bStable{0};
    std::atomic<int> m_bRedrawRequested{0};
    CVThreadEvent m_redrawEvent;
    std::atomic<int> m_lastPostedLevel{0};

    // Screenshots. Lock order: the draw lock, then lock, then fileLock or
    // bufferLock; none is held while posting or calling a layer.
    struct ShotState {
        ShotState() {
            lock.Create(nullptr, 1);
            fileLock.Create(nullptr, 1);
            bufferLock.Create(nullptr, 1);
        }
        ~ShotState() {
            _tavmo_vi::CVMem::Deallocate(last);
            _tavmo_vi::CVMem::Deallocate(buffer);
        }
        CVMutex lock;  // request, last picture, served count
        navi_engine_map::_NE_Map_ScreenShot_Param_t request;
        navi_engine_map::_NE_Map_ScreenShot_Param_t lastInfo;
        unsigned char* last = nullptr;  // top row first
        unsigned int servedType2 = 0;    // type-2 pictures taken
        std::mutex servedMutex;
        std::condition_variable served;
        CVMutex fileLock;  // path and rectangle
        CVString path;
        int rect[4] = {0, 0, 0, 0};
        std::atomic<int> bufferRequest{0};
        CVMutex bufferLock;
        unsigned char* buffer = nullptr;
        std::shared_ptr<_tavmo_vi::CVTaskQueue> renderQueue;  // GL thread only
    } m_shot;

    // Bound and requests (ticks of V_GetTickCountLL).
    CVRect m_lastDrawRect;
    std::atomic<int> m_skyOffset{0};
    float m_fFov = 1.0471976f;
    std::atomic<long long> m_prevReqTick{0};
    std::atomic<long long> m_lastBaseReqTick{0};
    std::atomic<unsigned int> m_loadInterval{1500};
    std::atomic<int> m_intervalWindow{0};
    std::atomic<int> m_bDelayedReq{0};
    std::atomic<int> m_bStableCheck{0};
    std::atomic<long long> m_stableStamp{0};
    // Control modes.
    CMapStatus m_savedStatus;
    std::vector<int> m_savedShows;
    std::atomic<int> m_bDeepRecycle{0};
    // Draw rate.
    std::atomic<int> m_maxDrawFps{16};
    std::atomic<unsigned int> m_lastSmallDraw{0};
    std::atomic<double> m_lastFps{0.0};

    // Usage statistics poster (made on the first entry into the list) and
    // the performance-record state.
    std::atomic<CLBSStatisticsManager*> m_pStatistics{nullptr};
    std::atomic<int> m_psCounter{0};
    std::atomic<int> m_psArmed{0};
    std::atomic<unsigned int> m_psStartTick{0};
    std::atomic<int> m_psFrames{0};

    // Last member: its callback reaches this controller, so it goes first.
    _tavmo_vi::DrawFPSController m_drawFps;

    static CVMapControl* m_pMapControl;
    static CVList<CVMapControl*, CVMapControl*>* m_pMapList;
    // Guards m_pMapList and m_pMapControl. Taken inside bus deliveries, so
    // nothing attaches to or detaches from the bus while holding it.
    static CVMutex m_mapListMutex;
    // Under m_mapListMutex: the shared engine and how many controllers use it.
    static IVMapDataengineInterface* m_idataengine;
    static int m_nDataEngineUsers;
    static int m_bInitDataEngine;
};

// The factory registered under "tavmo_map_vmap_0": answers
// "tavmo_map_vmap_control" with the first controller.
struct IVMapbaseFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

namespace _tavmo_framework {
// Splits "engine://<target>/<path>[/][?k=v&...]"; 0 without the prefix, a '/'
// after it, or a path. Keys and values are taken literally.
int ParseAction(CVString const& url, CVString& target, CVString& path, CVBundle& params);
}  // namespace _tavmo_framework
