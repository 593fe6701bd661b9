// Enumerations and records the controller interface names. Their values are
// given by the parts of the controller that use them; until then they are
// open integer enumerations.
// Threads: plain values, any thread.
#pragma once

#include <cstdint>

#include "vi/vos/VBundle.h"
#include "vi/vos/VTypes.h"

// Layer update policy bits.
enum EEXTENSIONUPDATATYPE : int {
    EXTENSION_UPDATE_NONE = 1,
    EXTENSION_UPDATE_ON_CHANGE = 2,
    EXTENSION_UPDATE_ON_REST = 4,
    EXTENSION_UPDATE_PERIODIC = 8,
};
enum EMAPCONTROLMODE : int {};
enum EN_MAPLAYER_TYPE : int {};
enum EMAPSTYLEMODE : int {};
enum EMAPSCENE : int {};
enum EN_MAP_APP_ACTION : int {};
enum EN_PARTICLE_EFFECT_TYPE : int {};
enum EN_MAPSTATUS_ANIMATION_TYPE : int {};
enum RECOMMEND_POI_SCENE : int {};
enum DRAW_TYPE : int {};
struct MapRecycleMemoryLevel {
    enum Type : int {};
};
struct NaviLimitLevel {
    enum Level : int { LEVEL_0 = 0, LEVEL_1 = 1, LEVEL_2 = 2 };
};

struct _Shot_ScreenShot_Param_t;
struct _Shot_ScreenShot_Image_t;
namespace navi_engine_map {
// A navigation screenshot request; type 0 is none.
struct _NE_Map_ScreenShot_Param_t {
    int type = 0;
    int width = 0;
    int height = 0;
};
// A navigation screenshot: width x height pixels of 4 bytes, top row first.
// data is a CVMem block the receiver frees with ReleaseScreenBuffer.
struct _NE_Map_ScreenShot_Image_t {
    int type = 0;
    int width = 0;
    int height = 0;
    unsigned char* data = nullptr;
};
// One road leg of the base map: its value and its shape in map units.
struct _NE_Map_BaseRoad_Leg_t {
    unsigned int value = 0;
    CVArray<_VPoint, _VPoint&> points;
};
// One road name shown on the map: its category, text, glyph points in
// reading order and glyph angles in degrees.
struct _NE_Map_BaseRoad_Name_t {
    unsigned int category = 0;
    CVString name;
    CVArray<_VPoint, _VPoint&> points;
    CVArray<float, float&> angles;
};
// The road data of a view: the base map's legs and the shown road names.
struct _NE_Map_ScreenShot_ImageData_t {
    CVArray<_NE_Map_BaseRoad_Leg_t, _NE_Map_BaseRoad_Leg_t&> legs;
    CVArray<_NE_Map_BaseRoad_Name_t, _NE_Map_BaseRoad_Name_t&> roadNames;
    CVArray<_NE_Map_BaseRoad_Name_t, _NE_Map_BaseRoad_Name_t&> markedRoadNames;
};
enum _NE_Map_FunctionId_Enum : int {};
}  // namespace navi_engine_map

namespace _tavmo_framework {
class ZMAnimationBuilder;
}
using _tavmo_framework::ZMAnimationBuilder;
class IVStyleInterface;

// Layer data callback of the layer-adding operations: (bundle to fill,
// layer id, user pointer slot).
typedef int (*VLayerDataCallback)(CVBundle&, unsigned long, void*&);
