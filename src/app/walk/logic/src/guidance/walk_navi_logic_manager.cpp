#include "app/walk/logic/src/guidance/walk_navi_logic_manager.h"

#include <mutex>

#include "app/walk/logic/src/guidance/walk_navi_guidance_api.h"
#include "app/walk/logic/src/map/walk_navi_map_api.h"
#include "app/walk/logic/src/map/walk_navi_small_map_control.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"

namespace walk_navi {

_NL_LogicManager_t* g_pstManager = nullptr;  // under ManagerLock()
int g_nRef = 0;                              // under ManagerLock()

namespace {

std::mutex& ManagerLock() {
    static std::mutex m;
    return m;
}

_NL_LogicManager_t* Rec(void* manager) { return static_cast<_NL_LogicManager_t*>(manager); }

// The handle a selector names.
void* MapOf(void* manager, _NL_LogicMap_Enum map) {
    if (map == NL_LogicMap_Main) return Rec(manager)->map;
    if (map == NL_LogicMap_Small) return Rec(manager)->smallMap;
    return nullptr;
}

bool NoMain(void* manager) { return !manager || !Rec(manager)->map; }

// Releases the sub-systems of a record taken off the books, then the record.
void Destroy(_NL_LogicManager_t* rec) {
    if (rec->map) {
        // The map's data callbacks are disconnected before the guidance that
        // serves them goes, and the guidance before the map it updates.
        NL_Map_PrepareToRelease(rec->map);
        if (rec->guidance) NL_Guidance_Release(rec->guidance);
        NL_Map_Release(rec->map);
    } else if (rec->guidance) {
        NL_Guidance_Release(rec->guidance);
    }
    if (rec->smallMap) NL_SmallMap_Release(rec->smallMap);
    _tavmo_vi::VDelete(rec);
}

_NLM_Config_t MapConfig(void* manager, const _NL_Config_t& config) {
    _NLM_Config_t c{};
    c.mapController = config.mapController;
    c.secondValue = config.secondMapValue;
    c.user = manager;
    c.showNavi = &NLG_GetShowNaviData;
    c.guideLine = &NLG_GetShowGuideLineData;
    c.startDoorGuideLine = &NLG_GetStartIndoorDoorShowGuideLineData;
    c.destDoorGuideLine = &NLG_GetDestIndoorDoorShowGuideLineData;
    c.arRoute = &NLA_GetArRouteData;
    c.arNode = &NLA_GetArNodeData;
    c.indoorRoute = &NLG_GetShowIndoorRouteData;
    c.postToUI = &NLM_PostMessageToUI;
    c.guideBoard = &NLG_GetGuideboardData;
    return c;
}

_NLG_Config_t GuidanceConfig(void* manager, const _NL_Config_t& config) {
    _NLG_Config_t g{};
    g.streetPicWidth = config.streetPicWidth;
    g.streetPicHeight = config.streetPicHeight;
    g.streetPicQuality = config.streetPicQuality;
    g.noSensor = config.noSensor;
    g.guideTextMaxWordCnt = config.guideTextMaxWordCnt == 0 ? 12 : config.guideTextMaxWordCnt;
    g.user = manager;
    _NLG_MapOperations_t& o = g.ops;
    o.updateLayer = &NLM_UpdateLayer;
    o.updateLayerByLayerID = &NLM_UpdateLayerByLayerID;
    o.setDataUpdataType = &NLM_SetDataUpdataType;
    o.locate = &NLM_Locate;
    o.moveTo = &NLM_MoveTo;
    o.rotateAnimation = &NLM_RotateAnimation;
    o.turn = &NLM_Turn;
    o.zoomToRect = &NLM_ZoomToRect;
    o.showLayer = &NLM_ShowLayer;
    o.setArMapStatusLimits = &NLM_SetArMapStatusLimits;
    o.resetMapStatusLimits = &NLM_ResetMapStatusLimits;
    o.showNaviLayer = &NLM_ShowNaviLayer;
    o.hideAllLayers = &NLM_HideAllLayers;
    o.showArLayers = &NLM_ShowArLayers;
    o.showBaseLayers = &NLM_ShowBaseLayers;
    o.setMapOffset = &NLM_SetMapOffset;
    o.getMapStatus = &NLM_GetMapStatus;
    o.mcPointToScrpt = &NLM_MCPointToScrpt;
    o.isMapAnimating = &NLM_IsMapAnimating;
    o.setMapStatus = &NLM_SetMapStatus;
    o.setBackgroundColor = &NLM_SetBackgroundColor;
    o.resetBackgroundColor = &NLM_ResetBackgroundColor;
    o.postMessageToUI = &NLM_PostMessageToUI;
    o.locate2 = &NLM_Locate;
    o.rotateAnimation2 = &NLM_RotateAnimation;
    o.getArRouteDirection = &NLM_GetArRouteDirection;
    return g;
}

}  // namespace

// Logic manager ------------------------------------------------------------

int NL_LogicManger_Create(void** out) {
    // Creation runs under the lock, so two racing creators make one record:
    // the second waits and takes a reference to the first one's.
    std::lock_guard<std::mutex> l(ManagerLock());
    if (!g_pstManager) {
        _NL_LogicManager_t* rec = _tavmo_vi::VNew<_NL_LogicManager_t>(1, __FILE__, __LINE__);
        if (!rec) {
            _tavmo_vi::CVLog::Log(_tavmo_vi::kLogError, "walk logic manager: no memory for the record");
            return 3;
        }
        *rec = _NL_LogicManager_t{};
        NL_Map_Create(&rec->map);
        NL_Guidance_Create(&rec->guidance);
        g_pstManager = rec;
    }
    ++g_nRef;
    if (out) *out = g_pstManager;
    return 0;
}

int NL_LogicManger_Init(void* manager, const _NL_Config_t& config) {
    if (!manager) return 3;
    const _NLM_Config_t mapConfig = MapConfig(manager, config);
    const int mapResult = NL_Map_Init(Rec(manager)->map, mapConfig);
    if (mapResult != 0) return mapResult;
    const int result = NL_Guidance_Init(Rec(manager)->guidance, GuidanceConfig(manager, config));
    if (result == 0) {
        _tavmo_vi::vi_map::CVHttpClient::EstabishMobileNetwork(-1);
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
    }
    return result;
}

int NL_LogicManger_Release(void* manager) {
    // The last release destroys under the lock: a creator racing it waits
    // and makes a new record instead of sharing sub-systems being released.
    std::lock_guard<std::mutex> l(ManagerLock());
    if (!g_pstManager || g_nRef <= 0 || manager != g_pstManager) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "walk logic manager: release of no live record");
        return 3;
    }
    if (--g_nRef > 0) return 0;
    _NL_LogicManager_t* rec = g_pstManager;
    g_pstManager = nullptr;
    Destroy(rec);
    return 0;
}

int NL_LogicManger_SmallMapCreate(void* manager) {
    if (!manager) return -1;
    return NL_SmallMap_Create(&Rec(manager)->smallMap);
}

int NL_LogicManger_SmallMapInit(void* manager, const _NL_Config_t& config) {
    if (!manager) return 3;
    return NL_SmallMap_Init(Rec(manager)->smallMap, MapConfig(manager, config));
}

int NL_LogicManger_SmallMapRelease(void* manager) {
    if (!manager) return -1;
    if (!Rec(manager)->smallMap) return 3;
    NL_SmallMap_Release(Rec(manager)->smallMap);
    Rec(manager)->smallMap = nullptr;
    return 0;
}

int NL_LogicManger_GetSubSysHandle(void* manager, _NL_SubSys_Type_Enum type, void** out) {
    if (!manager || !out) return 3;
    switch (type) {
        case NL_SubSys_Map: *out = Rec(manager)->map; break;
        case NL_SubSys_Guidance: *out = Rec(manager)->guidance; break;
        case NL_SubSys_SmallMap: *out = Rec(manager)->smallMap; break;
        default: break;
    }
    return 0;
}

// Map operations -----------------------------------------------------------

int NLM_UpdateLayer(void* manager, _NE_Map_Layer_Type_Enum type, _NL_LogicMap_Enum map) {
    if (!manager || type == -1 || type > 10) return type;
    return NL_Map_UpdateLayers(MapOf(manager, map), type);
}

void NLM_UpdateLayerByLayerID(void* manager, unsigned layer) {
    if (manager) NL_Map_UpdateLayerByLayerID(Rec(manager)->map, layer);
}

void NLM_SetDataUpdataType(void* manager, _NE_Map_Layer_Type_Enum type, EEXTENSIONUPDATATYPE updateType,
                           unsigned interval) {
    if (!manager) return;
    NL_Map_SetDataUpdataType(Rec(manager)->map, type, updateType, interval);
    if (Rec(manager)->smallMap) NL_Map_SetDataUpdataType(Rec(manager)->smallMap, type, updateType, interval);
}

int NLM_Locate(void* manager, const _NE_Pos_t& pos, _NL_LogicMap_Enum map) {
    if (NoMain(manager)) return -1;
    if (map == NL_LogicMap_Small) return NL_SmallMap_Locate(MapOf(manager, map), pos);
    return NL_Map_Locate(MapOf(manager, map), pos);
}

int NLM_MoveTo(void* manager, _VDPoint point, _NL_LogicMap_Enum map) {
    if (NoMain(manager)) return -1;
    return NL_Map_MoveTo(MapOf(manager, map), point);
}

int NLM_RotateAnimation(void* manager, int angle, _NL_LogicMap_Enum map) {
    if (NoMain(manager)) return 3;
    if (map == NL_LogicMap_Small)
        return NL_SmallMap_SetRotateAngleAnimation(MapOf(manager, map), NE_Map_Rotate_Rotation, angle);
    return NL_Map_SetRotateAngleAnimation(MapOf(manager, map), NE_Map_Rotate_Rotation, angle);
}

int NLM_Turn(void* manager, int angle, _NL_LogicMap_Enum map) {
    if (NoMain(manager)) return 3;
    if (map == NL_LogicMap_Small)
        return NL_SmallMap_SetRotateAngleAnimation(MapOf(manager, map), NE_Map_Rotate_Overlooking, angle);
    return NL_Map_SetRotateAngleAnimation(MapOf(manager, map), NE_Map_Rotate_Overlooking, angle);
}

int NLM_ZoomToRect(void* manager, const _NE_Rect_t& rect) {
    if (NoMain(manager)) return 3;
    return NL_Map_ZoomToRect(Rec(manager)->map, rect, 1);
}

int NLM_ShowLayer(void* manager, int show, _NL_LogicMap_Enum map, _NE_Map_Layer_Type_Enum type) {
    if (!manager) return 3;
    return NL_Map_ShowLayer(MapOf(manager, map), type, show);
}

int NLM_SetArMapStatusLimits(void* manager, _NL_LogicMap_Enum map) {
    if (!manager) return 3;
    NL_Map_SetArMapStatusLimits(MapOf(manager, map));
    return 0;
}

int NLM_ResetMapStatusLimits(void* manager, _NL_LogicMap_Enum map) {
    if (!manager) return 3;
    NL_Map_ResetMapStatusLimits(MapOf(manager, map));
    return 0;
}

int NLM_ShowNaviLayer(void* manager, int show, _NL_LogicMap_Enum map) {
    if (!manager) return 3;
    void* h = MapOf(manager, map);
    for (_NE_Map_Layer_Type_Enum t : {NE_Map_Layer_NaviRoute, NE_Map_Layer_NaviNode, NE_Map_Layer_GuideLine,
                                      NE_Map_Layer_DestIndoorDoorGuideLine, NE_Map_Layer_StartIndoorDoorGuideLine})
        NL_Map_ShowLayer(h, t, show);
    const int type = NL_Guidance_GetNaviType(Rec(manager)->guidance);
    NL_Map_ShowLayer(h, type == NE_NaviType_Cycle || type == NE_NaviType_EBike ? NE_Map_Layer_WalkNavi
                                                                                : NE_Map_Layer_IndoorRoute,
                     show);
    return 0;
}

int NLM_HideAllLayers(void* manager, _NL_LogicMap_Enum map) {
    if (!manager) return 3;
    NL_Map_HideAllLayers(MapOf(manager, map));
    return 0;
}

int NLM_ShowArLayers(void* manager, int show, _NL_LogicMap_Enum map) {
    if (!manager) return 3;
    NL_Map_ShowArLayers(MapOf(manager, map), show);
    return 0;
}

int NLM_ShowBaseLayers(void* manager, int show, _NL_LogicMap_Enum map) {
    if (!manager) return 3;
    NL_Map_ShowBaseLayers(MapOf(manager, map), show);
    return 0;
}

void NLM_SetMapOffset(void* manager, int value) {
    if (!NoMain(manager)) NL_Map_SetMapOffset(Rec(manager)->map, value);
}

CMapStatus NLM_GetMapStatus(void* manager, _NL_LogicMap_Enum map) {
    if (NoMain(manager)) return CMapStatus();
    return NL_Map_GetMapStatus(MapOf(manager, map));
}

int NLM_SetMapStatus(void* manager, CMapStatus status, int animation, int duration, _NL_LogicMap_Enum map) {
    if (NoMain(manager)) return 0;
    return NL_Map_SetMapStatus(MapOf(manager, map), status, animation, duration);
}

int NLM_MCPointToScrpt(void* manager, CVPoint point, CVPoint& out) {
    if (NoMain(manager)) return 0;
    return NL_Map_MCPointToScrPt(Rec(manager)->map, point, out);
}

int NLM_IsMapAnimating(void* manager, _NL_LogicMap_Enum map) {
    if (NoMain(manager)) return 0;
    return NL_Map_IsMapAnimating(MapOf(manager, map));
}

void NLM_SetBackgroundColor(void* manager, _VColor& colour) {
    if (manager) NL_Map_SetBackgroundColor(Rec(manager)->map, colour);
}

void NLM_ResetBackgroundColor(void* manager) {
    if (manager) NL_Map_ResetBackgroundColor(Rec(manager)->map);
}

int NLM_PostMessageToUI(void* manager, const _NL_UI_Message_Content_t& message) {
    if (!manager) return -1;
    _tavmo_vi::vi_map::CVMsg::PostMessage(message.id, 0, 0, nullptr);
    return 0;
}

int NLM_GetArRouteDirection(void* manager, float& a, float& b, float& c) {
    if (NoMain(manager)) return 0;
    NL_Map_GetRouteDirection(Rec(manager)->map, a, b, c);
    return 1;
}

int NLM_Rotate(void* manager, int angle) {
    if (NoMain(manager)) return 3;
    if (Rec(manager)->smallMap) NL_Map_SetRotateAngle(Rec(manager)->smallMap, NE_Map_Rotate_Rotation, angle);
    return NL_Map_SetRotateAngle(Rec(manager)->map, NE_Map_Rotate_Rotation, angle);
}

int NLM_IsBrowseStatusImp(void* manager) {
    if (!manager) return 1;
    return NL_Guidance_IsBrowseStatus(Rec(manager)->guidance);
}

// Data getters -----------------------------------------------------------------

namespace {

void* GuidanceOf(void* manager) { return manager ? Rec(manager)->guidance : nullptr; }

}  // namespace

int NLG_GetShowNaviData(void* manager, _NLG_ShowGuideData_Type_Enum type, CVBundle& out, unsigned long arg,
                        void*& extra) {
    if (!manager) return 3;
    return NL_Guidance_GetShowNaviData(GuidanceOf(manager), type, out, arg, extra);
}
int NLG_GetShowGuideLineData(void* manager, CVBundle& out, unsigned long arg, void*& extra) {
    if (!manager) return 3;
    return NL_Guidance_GetShowGuideLineData(GuidanceOf(manager), out, arg, extra);
}
int NLG_GetShowIndoorRouteData(void* manager, CVBundle& out, unsigned long arg, void*& extra) {
    if (!manager) return 3;
    return NL_Guidance_GetShowIndoorRouteData(GuidanceOf(manager), out, arg, extra);
}
int NLG_GetStartIndoorDoorShowGuideLineData(void* manager, CVBundle& out, unsigned long arg, void*& extra) {
    if (!manager) return 3;
    return NL_Guidance_GetStartIndoorDoorShowGuideLineData(GuidanceOf(manager), out, arg, extra);
}
int NLG_GetDestIndoorDoorShowGuideLineData(void* manager, CVBundle& out, unsigned long arg, void*& extra) {
    if (!manager) return 3;
    return NL_Guidance_GetDestIndoorDoorShowGuideLineData(GuidanceOf(manager), out, arg, extra);
}
int NLA_GetArRouteData(void* manager, CVBundle& out, unsigned long arg, void*& extra) {
    if (!manager) return 3;
    return NL_Guidance_GetShowArRouteData(GuidanceOf(manager), out, arg, extra);
}
int NLA_GetArNodeData(void* manager, CVBundle& out, unsigned long arg, void*& extra) {
    if (!manager) return 3;
    return NL_Guidance_GetShowArNodeData(GuidanceOf(manager), out, arg, extra);
}
int NLG_GetGuideboardData(void* manager, CVArray<CVBundle>& boards) {
    if (!manager) return -1;
    return NL_Guidance_GetGuideboardData(GuidanceOf(manager), boards);
}
int NLG_GetHighlightPOI(void* manager, int& type, _NE_HighlightPOIInfo_t& info) {
    if (!manager) return -1;
    info = _NE_HighlightPOIInfo_t{};
    _NE_HighLightPOI_Update_Type_Enum t = static_cast<_NE_HighLightPOI_Update_Type_Enum>(type);
    const int r = NL_Guidance_GetHighlightPOI(GuidanceOf(manager), t, info);
    type = t;
    return r;
}

}  // namespace walk_navi
