// Records of the flat navigation API: the host's configuration, the
// guidance configuration with its table of map operations, the host's
// route node, the UI message record, the logic manager record and the
// selectors of sub-systems and maps.
//
// Every record is plain: zero-fill it whole before filling fields.
//
// Threads: plain values.
#pragma once

#include "app/map/basemap/vmap/MapStatus.h"
#include "app/walk/logic/src/map/walk_navi_map_def.h"
#include "vi/vos/VGeometry.h"

namespace walk_navi {

using _tavmo_vi::CVPoint;

// Result codes of the flat API.
enum : int {
    NL_Ret_Success = 0,
    NL_Ret_Partial = 1,
    NL_Ret_NullHandle = 2,
    NL_Ret_Fail = 3,
    NL_Ret_NoMemory = 4,
    NL_Ret_NotProvided = -1,
};

// Handles of the logic manager record: 0 map, 1 guidance, 2 small map.
enum _NL_SubSys_Type_Enum : int { NL_SubSys_Map = 0, NL_SubSys_Guidance = 1, NL_SubSys_SmallMap = 2 };

// 0 the main map, 1 the small map; any other value selects no map.
enum _NL_LogicMap_Enum : int { NL_LogicMap_Main = 0, NL_LogicMap_Small = 1 };

// The host's configuration of NL_LogicManger_Init.
struct _NL_Config_t {
    unsigned short dataPath[256];     // not read
    IVMapbaseInterface* mapController;  // not owned
    int secondMapValue;               // handed to the map side
    int streetPicWidth;
    int streetPicHeight;
    int streetPicQuality;
    int noSensor;
    int guideTextMaxWordCnt;  // 0 stands for 12
};

// A message for the host; the first field is the bus message id.
struct _NL_UI_Message_Content_t {
    unsigned id;
    unsigned wParam;
    int lParam;
};

// The map operations handed to the guidance control; the first argument is
// the user handle of the configuration.
typedef int (*NLM_UpdateLayerFunc)(void*, _NE_Map_Layer_Type_Enum, _NL_LogicMap_Enum);
typedef void (*NLM_UpdateLayerByLayerIDFunc)(void*, unsigned);
typedef void (*NLM_SetDataUpdataTypeFunc)(void*, _NE_Map_Layer_Type_Enum, EEXTENSIONUPDATATYPE, unsigned);
typedef int (*NLM_LocateFunc)(void*, const _NE_Pos_t&, _NL_LogicMap_Enum);
typedef int (*NLM_MoveToFunc)(void*, _VDPoint, _NL_LogicMap_Enum);
typedef int (*NLM_AngleFunc)(void*, int, _NL_LogicMap_Enum);
typedef int (*NLM_ZoomToRectFunc)(void*, const _NE_Rect_t&);
typedef int (*NLM_ShowLayerFunc)(void*, int, _NL_LogicMap_Enum, _NE_Map_Layer_Type_Enum);
typedef int (*NLM_MapFunc)(void*, _NL_LogicMap_Enum);
typedef int (*NLM_ShowFunc)(void*, int, _NL_LogicMap_Enum);
typedef void (*NLM_SetMapOffsetFunc)(void*, int);
typedef CMapStatus (*NLM_GetMapStatusFunc)(void*, _NL_LogicMap_Enum);
typedef int (*NLM_MCPointToScrptFunc)(void*, CVPoint, CVPoint&);
typedef int (*NLM_SetMapStatusFunc)(void*, CMapStatus, int, int, _NL_LogicMap_Enum);
typedef void (*NLM_SetBackgroundColorFunc)(void*, _VColor&);
typedef void (*NLM_ResetBackgroundColorFunc)(void*);
typedef int (*NLM_GetArRouteDirectionFunc)(void*, float&, float&, float&);

// The 26 map operations in table order.
struct _NLG_MapOperations_t {
    NLM_UpdateLayerFunc updateLayer;
    NLM_UpdateLayerByLayerIDFunc updateLayerByLayerID;
    NLM_SetDataUpdataTypeFunc setDataUpdataType;
    NLM_LocateFunc locate;
    NLM_MoveToFunc moveTo;
    NLM_AngleFunc rotateAnimation;
    NLM_AngleFunc turn;
    NLM_ZoomToRectFunc zoomToRect;
    NLM_ShowLayerFunc showLayer;
    NLM_MapFunc setArMapStatusLimits;
    NLM_MapFunc resetMapStatusLimits;
    NLM_ShowFunc showNaviLayer;
    NLM_MapFunc hideAllLayers;
    NLM_ShowFunc showArLayers;
    NLM_ShowFunc showBaseLayers;
    NLM_SetMapOffsetFunc setMapOffset;
    NLM_GetMapStatusFunc getMapStatus;
    NLM_MCPointToScrptFunc mcPointToScrpt;
    NLM_MapFunc isMapAnimating;
    NLM_SetMapStatusFunc setMapStatus;
    NLM_SetBackgroundColorFunc setBackgroundColor;
    NLM_ResetBackgroundColorFunc resetBackgroundColor;
    NLM_PostMessageToUIFunc postMessageToUI;
    NLM_LocateFunc locate2;
    NLM_AngleFunc rotateAnimation2;
    NLM_GetArRouteDirectionFunc getArRouteDirection;
};

// The guidance configuration the manager builds for the guidance control.
struct _NLG_Config_t {
    int streetPicWidth;
    int streetPicHeight;
    int streetPicQuality;
    int noSensor;
    int guideTextMaxWordCnt;
    void* user;  // the logic manager handle
    _NLG_MapOperations_t ops;
};

// The host's route node.
struct NLG_RouteNode_t {
    int type;  // the host gives 1
    int cityId;
    int serial;
    int pass;
    int reserved[2];
    char building[32];
    char floor[8];
    _NE_Pos_t displayPos;
    _NE_Pos_t routeEndPos;
    char uid[32];
    int word;
    _NE_Pos_t pos;  // GCJ-02 degrees
    unsigned short name[128];
};

// The logic manager record: handles, each null when absent.
struct _NL_LogicManager_t {
    void* guidance;
    void* map;
    void* smallMap;
};

}  // namespace walk_navi
