// Records of the walk map side: layer types, map points, rotation types and
// the map configuration that the logic manager fills for the walk map
// control.
#pragma once

#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_def.h"
#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VTempl.h"

namespace walk_navi {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVBundle;

// The walking layers by type; 6, 8 and values above 10 name no layer.
enum _NE_Map_Layer_Type_Enum : int {
    NE_Map_Layer_NaviNode = 0,
    NE_Map_Layer_NaviRoute = 1,
    NE_Map_Layer_GuideLine = 2,
    NE_Map_Layer_StartIndoorDoorGuideLine = 3,
    NE_Map_Layer_DestIndoorDoorGuideLine = 4,
    NE_Map_Layer_WalkNavi = 5,
    NE_Map_Layer_IndoorRoute = 7,
    NE_Map_Layer_ArRoute = 9,
    NE_Map_Layer_ArNode = 10,
};

enum _NE_Map_Rotate_Type_Enum : int { NE_Map_Rotate_Rotation = 1, NE_Map_Rotate_Overlooking = 2 };

// What the show-navi getter is asked for: 1 nodes, 3 the route, 4 the
// small map's route.
enum _NLG_ShowGuideData_Type_Enum : int {
    NLG_ShowGuideData_NaviNode = 1,
    NLG_ShowGuideData_NaviRoute = 3,
    NLG_ShowGuideData_SmallRoute = 4,
};

// A Mercator or screen point in whole units.
struct _NE_Map_Point_t {
    int x;
    int y;
};

// The message record of the logic manager's post-to-UI function.
struct _NL_UI_Message_Content_t;

// Getters of the guidance side: 0 when the output was filled.
typedef int (*NLG_ShowNaviDataGetter)(void* user, _NLG_ShowGuideData_Type_Enum type, CVBundle& out, unsigned long arg,
                                      void*& extra);
typedef int (*NLG_LayerDataGetter)(void* user, CVBundle& out, unsigned long arg, void*& extra);
typedef int (*NLM_PostMessageToUIFunc)(void* user, const _NL_UI_Message_Content_t& message);
typedef int (*NLG_HighlightPOIGetter)(void* user, int& updateType, _NE_HighlightPOIInfo_t& info);
typedef int (*NLG_GuideboardGetter)(void* user, CVArray<CVBundle>& boards);

// The map configuration: zero-initialise, then fill.
struct _NLM_Config_t {
    IVMapbaseInterface* mapController;  // not owned
    int secondValue;                    // handed through
    void* user;                         // passed back to every getter; cleared by PrepareToRelease
    NLG_ShowNaviDataGetter showNavi;
    NLG_LayerDataGetter guideLine;
    NLG_LayerDataGetter startDoorGuideLine;
    NLG_LayerDataGetter destDoorGuideLine;
    NLG_LayerDataGetter arRoute;
    NLG_LayerDataGetter arNode;
    NLG_LayerDataGetter indoorRoute;
    NLM_PostMessageToUIFunc postToUI;
    NLG_HighlightPOIGetter highlightPoi;
    NLG_GuideboardGetter guideBoard;
};

}  // namespace walk_navi
