// The logic manager: one process-wide record holding the guidance, map and
// small-map handles. NL_LogicManger_Create counts references to it;
// NL_LogicManger_Init wires the map side and the guidance side to each
// other (each gets a table of the other's operations) and starts the
// network layer.
//
// The NLM_ functions are the map operations handed to the guidance control;
// each takes the logic manager handle first and acts on the map its
// selector names (0 main, 1 small, another value no map).
//
// Lock: the record pointer and its count sit under one mutex, held while
// the record's sub-systems are created and released, so creation happens
// once per process however many threads race; it comes before every lock
// of the map and guidance sub-systems, and nothing it calls creates or
// releases a manager.
//
// Threads: host threads; the NLM_ functions also on the engine's thread.
#pragma once

#include "app/walk/logic/src/guidance/walk_navi_logic_def.h"

namespace walk_navi {

// 0, or 3 when the record cannot be allocated (out untouched).
int NL_LogicManger_Create(void** out);
// 3 for a null manager, NL_Map_Init's nonzero result, else NL_Guidance_Init's.
int NL_LogicManger_Init(void* manager, const _NL_Config_t& config);
// 3 unless manager is the live record with a positive count; 0.
int NL_LogicManger_Release(void* manager);
int NL_LogicManger_SmallMapCreate(void* manager);
int NL_LogicManger_SmallMapInit(void* manager, const _NL_Config_t& config);
int NL_LogicManger_SmallMapRelease(void* manager);
// 3 for a null manager or out; types 0-2 write the handle, others leave out.
int NL_LogicManger_GetSubSysHandle(void* manager, _NL_SubSys_Type_Enum type, void** out);

// Map operations.
int NLM_UpdateLayer(void* manager, _NE_Map_Layer_Type_Enum type, _NL_LogicMap_Enum map);
void NLM_UpdateLayerByLayerID(void* manager, unsigned layer);
void NLM_SetDataUpdataType(void* manager, _NE_Map_Layer_Type_Enum type, EEXTENSIONUPDATATYPE updateType,
                           unsigned interval);
int NLM_Locate(void* manager, const _NE_Pos_t& pos, _NL_LogicMap_Enum map);
int NLM_MoveTo(void* manager, _VDPoint point, _NL_LogicMap_Enum map);
int NLM_RotateAnimation(void* manager, int angle, _NL_LogicMap_Enum map);
int NLM_Turn(void* manager, int angle, _NL_LogicMap_Enum map);
int NLM_ZoomToRect(void* manager, const _NE_Rect_t& rect);
int NLM_ShowLayer(void* manager, int show, _NL_LogicMap_Enum map, _NE_Map_Layer_Type_Enum type);
int NLM_SetArMapStatusLimits(void* manager, _NL_LogicMap_Enum map);
int NLM_ResetMapStatusLimits(void* manager, _NL_LogicMap_Enum map);
int NLM_ShowNaviLayer(void* manager, int show, _NL_LogicMap_Enum map);
int NLM_HideAllLayers(void* manager, _NL_LogicMap_Enum map);
int NLM_ShowArLayers(void* manager, int show, _NL_LogicMap_Enum map);
int NLM_ShowBaseLayers(void* manager, int show, _NL_LogicMap_Enum map);
void NLM_SetMapOffset(void* manager, int value);
CMapStatus NLM_GetMapStatus(void* manager, _NL_LogicMap_Enum map);
int NLM_SetMapStatus(void* manager, CMapStatus status, int animation, int duration, _NL_LogicMap_Enum map);
int NLM_MCPointToScrpt(void* manager, CVPoint point, CVPoint& out);
int NLM_IsMapAnimating(void* manager, _NL_LogicMap_Enum map);
void NLM_SetBackgroundColor(void* manager, _VColor& colour);
void NLM_ResetBackgroundColor(void* manager);
// Posts the message id with (0, 0); -1 for a null manager.
int NLM_PostMessageToUI(void* manager, const _NL_UI_Message_Content_t& message);
int NLM_GetArRouteDirection(void* manager, float& a, float& b, float& c);
int NLM_Rotate(void* manager, int angle);
int NLM_IsBrowseStatusImp(void* manager);

// Data getters handed to the map side: each forwards to the guidance
// wrapper of the same purpose; 3 for a null manager (-1 for the board and
// highlight getters).
int NLG_GetShowNaviData(void* manager, _NLG_ShowGuideData_Type_Enum type, CVBundle& out, unsigned long arg,
                        void*& extra);
int NLG_GetShowGuideLineData(void* manager, CVBundle& out, unsigned long arg, void*& extra);
int NLG_GetShowIndoorRouteData(void* manager, CVBundle& out, unsigned long arg, void*& extra);
int NLG_GetStartIndoorDoorShowGuideLineData(void* manager, CVBundle& out, unsigned long arg, void*& extra);
int NLG_GetDestIndoorDoorShowGuideLineData(void* manager, CVBundle& out, unsigned long arg, void*& extra);
int NLA_GetArRouteData(void* manager, CVBundle& out, unsigned long arg, void*& extra);
int NLA_GetArNodeData(void* manager, CVBundle& out, unsigned long arg, void*& extra);
int NLG_GetGuideboardData(void* manager, CVArray<CVBundle>& boards);
// Zeroes info first; nothing in the system calls it.
int NLG_GetHighlightPOI(void* manager, int& type, _NE_HighlightPOIInfo_t& info);

}  // namespace walk_navi
