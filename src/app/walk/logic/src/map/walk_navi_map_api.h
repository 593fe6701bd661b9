// The walk map API: flat functions on a map handle (a CVNaviLogicMapControl,
// from NL_Map_Create or NL_SmallMap_Create), for the host bridge and the
// logic manager.
//
// Results: 0 success, -1 null handle (or null output where checked), 3
// failure; the tables of each function say where the control's own answer
// is returned instead. A null handle touches nothing.
//
// The zoom, rotate and move functions read the control's target status,
// change it and hand it back while holding the control's status lock, so
// concurrent calls lose no step. NL_Map_SetLevel, NL_Map_ZoomIn,
// NL_Map_ZoomOut (when they change the level) and NL_Map_ZoomToRect end by
// posting message 4097 (0, 0, no data) on the map message bus.
//
// Threads: any thread.
#pragma once

#include "app/walk/logic/src/map/walk_navi_map_control.h"

namespace walk_navi {

// The message posted after a level change.
constexpr unsigned kMsgMapLevelChanged = 4097;

// Life cycle
int NL_Map_Create(void** out);
int NL_Map_PrepareToRelease(void* h);
// -1 null; 0 when the last reference went; 3 while references remain.
int NL_Map_Release(void* h);
// 3 for a null handle or a failed Init, else 0 (the map is resumed).
int NL_Map_Init(void* h, const _NLM_Config_t& config);
void NL_Map_OnPause(void* h);
void NL_Map_OnResume(void* h);

// Forwarders
int NL_Map_FocusItem(void* h, _NE_Map_Layer_Type_Enum type, int a, int b);
int NL_Map_ShowLayer(void* h, _NE_Map_Layer_Type_Enum type, int show);
int NL_Map_UpdateLayers(void* h, _NE_Map_Layer_Type_Enum type);
int NL_Map_ClearLayer(void* h, _NE_Map_Layer_Type_Enum type);
int NL_Map_UpdateLayerByLayerID(void* h, unsigned long id);
int NL_Map_UpdataBaseLayers(void* h);
int NL_Map_LayerIsShow(void* h, _NE_Map_Layer_Type_Enum type, int& out);
int NL_Map_ResetImageRes(void* h);
int NL_Map_HideAllLayers(void* h);
void NL_Map_UpdateWindSize(void* h, int width, int height);
void NL_Map_SetMapOffset(void* h, int flag);
void NL_Map_DragMap(void* h, CVPoint from, CVPoint to, unsigned a, unsigned b);
void NL_Map_ShowSatelliteMap(void* h, int a, int b);
void NL_Map_SetDataUpdataType(void* h, _NE_Map_Layer_Type_Enum type, EEXTENSIONUPDATATYPE updateType,
                              unsigned interval);
void NL_Map_SetBackgroundColor(void* h, _VColor& colour);
void NL_Map_ResetBackgroundColor(void* h);
void NL_Map_UpdateMapStatusImmediately(void* h);
void NL_Map_ShowBaseLayers(void* h, int show);
void NL_Map_ShowArLayers(void* h, int show);
void NL_Map_SetArMapStatusLimits(void* h);
void NL_Map_ResetMapStatusLimits(void* h);
int NL_Map_ImportVmpMapRecord(void* h);
int NL_Map_RemoveVmpMapRecord(void* h, int id);
int NL_Map_GetRouteDirection(void* h, float& a, float& b, float& c);
float NL_Map_GetZoomToBound(void* h, CVRect bound);
int NL_Map_IsMapAnimating(void* h);
int NL_Map_MCPointToScrPt(void* h, CVPoint mercator, CVPoint& out);
// path: a zero-terminated UTF-16 path; null answers -1.
int NL_Map_SaveScreen(void* h, const short* path);
int NL_Map_SetScreenSize(void* h, int width, int height);

// Map status
int NL_Map_GetMapStatus(void* h, CMapStatus& out);
CMapStatus NL_Map_GetMapStatus(void* h);
int NL_Map_SetMapStatus(void* h, CMapStatus status, int animation, int duration);
int NL_Map_SetMapStatus(void* h, CMapStatus& status);
int NL_Map_MoveToMapStatus(void* h, CMapStatus& status, unsigned duration);
int NL_Map_GetLevel(void* h, float& out);
int NL_Map_GetRotateAngle(void* h, float& out);
int NL_Map_GetTurnAngle(void* h, float& out);
// The target centre in GCJ-02 degrees.
int NL_Map_GetCenterPoint(void* h, _NE_Pos_t& out);

// Points: 0, 3 when the control's conversion failed, -1 for a null handle.
int NL_Map_ScrPtToGeoPoint(void* h, const _NE_Map_Point_t& screen, _NE_Map_Point_t& out);
int NL_Map_GeoPointToScrPt(void* h, const _NE_Map_Point_t& mercator, _NE_Map_Point_t& out);
int NL_Map_GeoPointToScrPtForAR(void* h, const _NE_Map_Point_t& mercator, _NE_Map_Point_t& out);
int NL_Map_GetGeoPosByScreenPos(void* h, const _NE_Map_Point_t& screen, _NE_Pos_t& out);
int NL_Map_GetScreenPosByGeoPos(void* h, const _NE_Pos_t& gcj, _NE_Map_Point_t& out);

// Status computations
// -1 for a null handle or level <= 0 (nothing posted); 0 when the control
// took the level, else 3.
int NL_Map_SetLevel(void* h, float level);
int NL_Map_ZoomIn(void* h, int& atLimit);
int NL_Map_ZoomOut(void* h, int& atLimit);
int NL_Map_ZoomToRect(void* h, const _NE_Rect_t& rect, int centre);
int NL_Map_Move(void* h, const _NE_Map_Point_t& from, const _NE_Map_Point_t& to);
int NL_Map_MoveTo(void* h, const _NE_Map_Point_t& screen, int duration);
int NL_Map_MoveTo(void* h, _VDPoint point);
int NL_Map_Rotate(void* h, _NE_Map_Rotate_Type_Enum type, int angle);
int NL_Map_SetRotateAngle(void* h, _NE_Map_Rotate_Type_Enum type, int angle);
int NL_Map_SetRotateAngleAnimation(void* h, _NE_Map_Rotate_Type_Enum type, int angle);
int NL_Map_Locate(void* h, const _NE_Pos_t& gcj);

// The duration (ms) of an animated turn by gap degrees.
unsigned RotateAnimationDuration(int gap);

}  // namespace walk_navi
