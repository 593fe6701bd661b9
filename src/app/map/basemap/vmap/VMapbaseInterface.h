// IVMapbaseInterface: the map controller's interface. The order of the
// operations is fixed between the controller and every holder; an operation
// a controller does not override answers the body given here.
// Threads: Draw, InitRenderEngine, OnResize and surfaceDestroyed on the host's
// GL thread; the others on any thread, changes posted onto "Map-runloop".
#pragma once

#include <memory>

#include "app/map/basemap/vmap/MapStatus.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/VMapTypes.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_types.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_vi {
class RenderTexture;
class TextureSampler;
}  // namespace _tavmo_vi

class IVMapbaseInterface : public IVInterface {
public:
    virtual VHRESULT QueryInterface(CVString const&, void**) { return V_E_NOTIMPL; }
    virtual int Release() { return 0; }
    virtual int AddRef() { return 0; }
    virtual int Init(CVBundle&) { return 0; }
    virtual int Draw() { return -1; }
    virtual void OnPause() {}
    virtual void OnResume() {}
    virtual void OnBackground() {}
    virtual void OnForeground() {}
    virtual void ResetImageRes() {}
    virtual int GetMapRenderType() { return 0; }
    virtual void SetMapStatus(CMapStatus&, int, unsigned int, int) {}
    virtual CMapStatus GetMapStatus(int) { return CMapStatus(); }
    virtual void SetMapStatusLimits(MapStatusLimits&) {}
    virtual MapStatusLimits GetMapStatusLimits() { return MapStatusLimits{}; }
    virtual void DragMap(CVPoint, CVPoint, unsigned int, unsigned int, int) {}
    virtual float GetZoomToBound(CVRect, CVRect) { return 0.0f; }
    virtual float GetZoomToBoundF(CVRect, CVRect) { return 0.0f; }
    virtual float GetZoomToBound(CVRect, int, int) { return 0.0f; }
    virtual void ShowSatelliteMap(int, int) {}
    virtual void ShowStreetRoadMap(int) {}
    virtual void ShowTrafficMap(int) {}
    virtual void ShowHotMap(int, int, CVString const&) {}
    virtual int GetHotMapCityInfo(CVBundle const&) { return 0; }
    virtual void ShowMistMap(int, CVString const&) {}
    virtual void ClearMistmapLayer() {}
    virtual void ShowIndoorMap(int) {}
    virtual int SetCurFocus(_VPoint) { return 0; }
    virtual int SwitchFloor(short&) { return 0; }
    virtual int GetIndoorDetail(CVBundle&) { return 0; }
    virtual int IsIndoorMode() { return 0; }
    virtual void EnterIndoorMode() {}
    virtual void ExitIndoorMode() {}
    virtual void ShowBaseIndoorMap(int) {}
    virtual int SwitchBaseIndoorMapFloor(CVString&, CVString) { return 0; }
    virtual int GetFocusedBaseIndoorMapInfo(CVBundle&) { return 0; }
    virtual int IsBaseIndoorMapMode() { return 0; }
    virtual int IsPointInFocusIDRBorder(_VDPoint&) { return 0; }
    virtual void ShowLayers(unsigned long, int) {}
    virtual int LayersIsShow(unsigned long) { return 0; }
    virtual void SetLayersClickable(unsigned long, int) {}
    virtual void UpdataLayers(unsigned long) {}
    virtual void UpdataBaseLayers() {}
    virtual unsigned long AddLayer(int (*)(CVBundle&, unsigned long, void*&), EEXTENSIONUPDATATYPE, unsigned int, CVString) { return 0; }
    virtual int SwitchLayer(unsigned long, unsigned long) { return 0; }
    virtual unsigned long AddNavigationLayer(int (*)(CVBundle&, unsigned long, void*&), EEXTENSIONUPDATATYPE, unsigned int, CVString) { return 0; }
    virtual unsigned long InsertWalkNaviLayerAt(int, int (*)(CVBundle&, unsigned long, void*&), EEXTENSIONUPDATATYPE, unsigned int, CVString) { return static_cast<unsigned long>(-1); }
    virtual void ShowWalkNaviLayer(int) {}
    virtual int RemoveAllLayer() { return -1; }
    virtual int RemoveLayer(unsigned long) { return -1; }
    virtual void ClearLayer(unsigned long) {}
    virtual void ClearSDKLayer(unsigned long) {}
    virtual int GetLayerPos(unsigned long) { return -1; }
    virtual unsigned long GetLayerIDByTag(CVString const&) { return static_cast<unsigned long>(-1); }
    virtual int GetLayerPosByTag(CVString const&) { return -1; }
    virtual unsigned long InsertLayerAt(int, int (*)(CVBundle&, unsigned long, void*&), EEXTENSIONUPDATATYPE, unsigned int, CVString) { return static_cast<unsigned long>(-1); }
    virtual unsigned long InsertNavigationLayerAt(int, int (*)(CVBundle&, unsigned long, void*&), EEXTENSIONUPDATATYPE, unsigned int, CVString) { return static_cast<unsigned long>(-1); }
    virtual int GetNearlyObjID(unsigned long, CVPoint&, CVBundle&, int) { return 0; }
    virtual void MouseEvent(int, int, int) {}
    virtual void SetFocus(unsigned long, unsigned int, int, CVBundle&) {}
    virtual int SetMapControlMode(EMAPCONTROLMODE, int) { return 0; }
    virtual int ScrPtToGeoPoint(CVPoint, _VDPoint&) { return 0; }
    virtual int GeoPointToScrpt(CVPoint, CVPoint&) { return 0; }
    virtual int GeoPointToScrpt(_VDPoint, _VDPoint&) { return 0; }
    virtual int GeoPointToScrptForWalkAR(_VDPoint, _VDPoint&) { return 0; }
    virtual int GetProjectionPt(CVBundle&, _VDPoint&) { return 0; }
    virtual void SaveScreenToLocal(CVString&, CVBundle*) {}
    virtual void AttachDC(void*) {}
    virtual int SetItsPreTime(int, int, int) { return 0; }
    virtual int OnRecordAdd(int) { return 0; }
    virtual int OnUsrcityMsgInterval(int) { return 0; }
    virtual int OnRecordStart(int, int, int) { return 0; }
    virtual int OnRecordSuspend(int, int, int) { return 0; }
    virtual int OnRecordReload(int, int) { return 0; }
    virtual int OnRecordRemove(int, int) { return 0; }
    virtual int OnRecordGetAll(CVBundle&) { return 0; }
    virtual int OnRecordGetAt(int, CVBundle&) { return 0; }
    virtual int OnRecordImport(int, int) { return 0; }
    virtual int OnHotcityGet(CVBundle&) { return 0; }
    virtual int OnSchcityGet(CVString const&, CVBundle&) { return 0; }
    virtual int OnWifilogRecordAdd(int) { return 0; }
    virtual int CleanCache(EN_MAPLAYER_TYPE) { return 0; }
    virtual int CloseCache() { return 0; }
    virtual int ResumeCache() { return 0; }
    virtual int GetCacheSize(EN_MAPLAYER_TYPE) { return -1; }
    virtual int SetStyleMode(EMAPSTYLEMODE) { return 0; }
    virtual int SetLayerSceneMode(unsigned long, EMAPSCENE) { return 0; }
    virtual int GetStyleMode() { return 0; }
    virtual int SetMapTheme(int, CVBundle const&) { return 0; }
    virtual int GetMapTheme() const { return 0; }
    virtual int ImportMapTheme(int) { return 0; }
    virtual int SetMapSence(EMAPSCENE) { return 0; }
    virtual int GetMapSence() const { return 0; }
    virtual int GetVMPMapCityInfo(CVBundle&) { return 0; }
    virtual int GetCityInfoByID(CVBundle&) { return 0; }
    virtual int AddPopupData(CVBundle&) { return 0; }
    virtual int AddItemData(CVBundle&) { return 0; }
    virtual int AddRtPopData(CVBundle&) { return 0; }
    virtual int RemoveItemData(CVBundle&, int) { return 0; }
    virtual int SetLocationLayerData(CVBundle&) { return 0; }
    virtual int ClearLocationLayerData(CVBundle&) { return 0; }
    virtual int RemoveRtPopData(CVBundle&) { return 0; }
    virtual int IsPressedOnPopup(CMapStatus&, CVPoint&, unsigned long) { return 0; }
    virtual int IsRunning() { return 0; }
    virtual void SetDataUpdataType(unsigned long, EEXTENSIONUPDATATYPE, unsigned int) {}
    virtual int SaveCache() { return 0; }
    virtual void StopAnimation() {}
    virtual int GetMapControlMode() { return 0; }
    virtual void SetDrawHouseHeightEnable(int) {}
    virtual int GetDrawHouseHeightEnable() { return 1; }
    virtual int GetStreetCityInfo(CVBundle&) { return 0; }
    virtual int GetCurrentStreetId(CVString&) { return 0; }
    virtual int GetCurrentStreetInfo(CVBundle&) { return 0; }
    virtual int QueryThumbImage(CVString&) { return 0; }
    virtual void CancelThumbImageRequest() {}
    virtual int EnterIndoorNavi(CVString const&) { return 1; }
    virtual int ExitIndoorNavi() { return 1; }
    virtual int SetIndoorNaviFocuseFloor(CVString&, CVString) { return 0; }
    virtual int SetIndoorNaviRenderStatus(CVBundle&) { return 0; }
    virtual int GetIndoorNaviFloor(CVBundle&, CVPoint&, unsigned int) { return 0; }
    virtual int CanIndoorNaviZoomRotate(float, float) { return 0; }
    virtual int setIndoorNaviRouteData(CVBundle&) { return 0; }
    virtual int StreetSwitchToID(CVString const&, int) { return 0; }
    virtual int StreetSwitchToID(CVString const&, CVString const&, int, int, int) { return 0; }
    virtual int StreetSwitchToUID(CVString const&, CVString const&) { return 0; }
    virtual int StreetSwitchToIID(CVString const&, CVString const&, int) { return 0; }
    virtual int SetStreetPOIUID(CVString&) { return 0; }
    virtual void SetTargetStreetCustomMarkerVisibility(int, CVString) {}
    virtual void SetAllStreetCustomMarkerVisibility(int) {}
    virtual void AddStreetCustomMarker(CVString&, _VDPoint3&, unsigned int, unsigned int, char*, float, float) {}
    virtual void RemoveStreetCustomMaker(CVString&) {}
    virtual void RemoveStreetAllCustomMarker() {}
    virtual void SetStreetMarkerClickable(CVString&, int) {}
    virtual int IsStreetPOIMarkerShown() { return 0; }
    virtual void ShowStreetPOIMarker(int) {}
    virtual int GetStreetCustomMarkerStatus() { return 0; }
    virtual int GetStreetArrowStatus() { return 0; }
    virtual void SetStreetArrowShow(int) {}
    virtual int IsStreetRoadClickable() { return 0; }
    virtual void SetStreetRoadClickable(int) {}
    virtual IVMapbaseInterface* CreateDuplicate() { return nullptr; }
    virtual int Update(unsigned int, unsigned int, int) { return -1; }
    virtual void SetPreSatelliteMode(EMAPCONTROLMODE) {}
    virtual int ShowParticleEffect(EN_MAP_APP_ACTION) { return 0; }
    virtual int ShowParticleEffect(EN_PARTICLE_EFFECT_TYPE, bool) { return 0; }
    virtual int ShowParticleEffect(CVString const&, int) { return 0; }
    virtual void CloseParticleEffect(CVString const&) {}
    virtual int IsParticleRunning() { return 0; }
    virtual void ShowTrafficUGCMap(int) {}
    virtual void SetTrafficUGCData(CVBundle&) {}
    virtual void UnFocusTrafficUGCLabel() {}
    virtual void FocusTrafficUGCLabel() {}
    virtual int GetMapBarData(CVBundle&) { return 0; }
    virtual int IsPointInFocusBarBorder(_VDPoint&, double) { return 0; }
    virtual int PerformAction(CVString const&) { return 0; }
    virtual _VColor GetBkgColor() { return _VColor(); }
    virtual void SetBgkColor(_VColor&) {}
    virtual void ResetBgkColor() {}
    virtual void UpdateMapStatusImmediately() {}
    virtual void SetNaviStatus(CNaviStatus const&) = 0;
    virtual void UpdateAnimalEndStatus(CMapStatus&, CMapStatus&, int) = 0;
    virtual int GetUnNaviAnimStatus() { return 0; }
    virtual int GetNaviAnimStatus() { return 0; }
    virtual int GetDragMapAnimStatus() { return 0; }
    virtual int AddLayerReq(void*, CVString const&, int) { return 0; }
    virtual int AddLayerDraw(void*, int, CVString const&, int) { return 0; }
    virtual int IsNaviMode() = 0;
    virtual IVStyleInterface* GetStyle() { return nullptr; }
    virtual void SaveScreenToBuffer() {}
    virtual int GetScreenShotImageSourceData(navi_engine_map::_NE_Map_ScreenShot_ImageData_t&) { return 0; }
    virtual int GetScreenBuffer(unsigned char**) { return 0; }
    virtual void ReleaseScreenBuffer(unsigned char**) {}
    virtual int SetScreenShotParam(navi_engine_map::_NE_Map_ScreenShot_Param_t const&) = 0;
    virtual int SetScreenShotParam_Base(_Shot_ScreenShot_Param_t const&) { return 0; }
    virtual int GetScreenShotImage(navi_engine_map::_NE_Map_ScreenShot_Image_t&) = 0;
    virtual int GetScreenShotImage_Base(_Shot_ScreenShot_Image_t&) { return 0; }
    virtual void SetNaviMapStatus(CMapStatus&, ZMAnimationBuilder*) {}
    virtual int GetAnimationType() = 0;
    virtual void StartRecordTime(navi_engine_map::_NE_Map_FunctionId_Enum) = 0;
    virtual int GetIntervalTime(navi_engine_map::_NE_Map_FunctionId_Enum) = 0;
    virtual void RemoveTimerId(navi_engine_map::_NE_Map_FunctionId_Enum) = 0;
    virtual void StopAllAnimation() = 0;
    virtual int IsNeedDraw() { return 1; }
    virtual void SetNaviMinDrawFPS(int) {}
    virtual void SetNaviMaxDrawFPS(int) {}
    virtual void SetDrawRect(CVRect) {}
    virtual int SetMapTheme(int, EMAPSCENE, CVBundle const&) { return 0; }
    virtual void StartIndoorAnimation() {}
    virtual void GetWalkARRouteDirection(unsigned long, float&, float&, float&) {}
    virtual int IsWalkSmallMode() { return 0; }
    virtual void SetWalkSmallMode(int) {}
    virtual int GetPoiMarkData(CVBundle&, CVRect&) { return 0; }
    virtual void SetNaviRoutes(CVArray<CVArray<_VPointF3, _VPointF3&>*, CVArray<_VPointF3, _VPointF3&>*> const&, float) {}
    virtual void SetDrawFullScreen(int) {}
    virtual void SetDraw3D(int) {}
    virtual int GeoPointToScrpt4IndoorPOI(_VDPoint3&, _VDPoint&) { return 0; }
    virtual void SetNaviRoutes(CVArray<CVArray<_VPointF3, _VPointF3&>*, CVArray<_VPointF3, _VPointF3&>*> const&, CVArray<unsigned int, unsigned int> const&, float) {}
    virtual void SetMapStatus(CMapStatus&, EN_MAPSTATUS_ANIMATION_TYPE, unsigned int) {}
    virtual void SetDpiScale(float) {}
    virtual void SetTestSwitch(int) {}
    virtual float GetDpiScale() const = 0;
    virtual int GetVisibleItemData(unsigned long, CVBundle&) { return 0; }
    virtual void RecycleMemory(MapRecycleMemoryLevel::Type) {}
    virtual void AddOneOverlayItem(CVBundle&) {}
    virtual void AddOverlayItems(CVBundle*, int) {}
    virtual void RemoveOneOverlayItem(CVBundle&) {}
    virtual void UpdateOneOverlayItem(CVBundle&) {}
    virtual int InitSDKTileDataEngine(CVBundle&) { return 0; }
    virtual int UpdateSDKTilePara(CVBundle&) { return 0; }
    virtual int CleanSDKTileDataCache(unsigned long) { return 0; }
    virtual void SetSDKTileData(unsigned long, CVBundle&) {}
    virtual void ShowUniversalLayer(CVBundle&) {}
    virtual void ClearUniversalLayer() {}
    virtual void SetUniversalFilter(CVString&) {}
    virtual void SetUniversalFocusId(CVString&) {}
    virtual int BeginLocationLayerAnimation() { return 0; }
    virtual void UpdateDrawFPSByCarAnimation(CMapStatus&, CMapStatus&, unsigned int) {}
    virtual void InitRenderEngine(_tavmo_vi::eRender_Engine_Type, void*, int, int) = 0;
    virtual void OnResize(int, int) = 0;
    virtual std::shared_ptr<_tavmo_vi::RenderCamera> GetCurrentCamera() const = 0;
    virtual void SetRecommendPOIScene(RECOMMEND_POI_SCENE) {}
    virtual int GetScaleLevel(int, int) { return -1; }
    virtual void UpdateDrawFPS() {}
    virtual void UpdateDrawFPS(double, int) {}
    virtual void entrySearchTopic(int, CVString, CVString) {}
    virtual void exitSearchTopic() {}
    virtual void showFootMarkGrid(int, CVString const&) {}
    virtual void updateFootMarkGrid() {}
    virtual void SetMapStatusLimitsLevel(int, int) {}
    virtual void GetMapStatusLimitsLevel(int&, int&) {}
    virtual void EnablePOIAnimation(int) {}
    virtual int InitCustomStyle(CVString const&, CVString const&) { return 0; }
    virtual void SetCustomStyleEnable(int) {}
    virtual int GetCustomStyleEnable() const { return 0; }
    virtual void SetDEMEnable(int) {}
    virtual int GetDEMEnable() const { return 0; }
    virtual void surfaceDestroyed() {}
    // The texture and sampler that lines without a texture of their own are
    // drawn with; the controller renews them with its render engine. Null
    // here. GL thread.
    virtual std::shared_ptr<_tavmo_vi::RenderTexture> GetDefaultTexture() { return nullptr; }
    virtual std::shared_ptr<_tavmo_vi::TextureSampler> GetDefaultSampler() { return nullptr; }
protected:
    IVMapbaseInterface() = default;
    IVMapbaseInterface(const IVMapbaseInterface&) = default;
    IVMapbaseInterface& operator=(const IVMapbaseInterface&) = default;
};
