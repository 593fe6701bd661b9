// Plain records of walking guidance: word ranges of guide texts, the
// crossing picture, the highlighted POI, the panorama and
// face-POI contents of events, guide-point information records, the journey
// progress, and the enums of events and guidance status.
//
// Every record is trivially copyable: value-initialise and copy whole.
// Fixed UTF-16 texts are zero-terminated.
#pragma once

#include <cstring>

#include "app/walk/guidance/route_plan/src/walk_routeplan_factory.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_result.h"
#include "app/walk/guidance/util/walk_naviengine_def.h"

namespace walk_navi {

enum _NE_SoundMode_Enum : int { NE_SoundMode_None = 0, NE_SoundMode_Text = 1 };
enum _NE_Sound_Level_Enum : int { NE_SoundLevel_None = 0 };
enum _NE_Guide_Type_Enum : int { NE_GuideType_None = 0 };
enum _NE_Dist_SpliceText_Type_Enum : int { NE_DistSplice_None = 0 };
enum _NE_Word_Type_Enum : unsigned { NE_WordType_Plain = 0 };
enum _NE_Guide_Status_Enum : int {
    NE_GuideStatus_None = 0,
    NE_GuideStatus_NotGuiding = 1,
    NE_GuideStatus_Real = 2,
    NE_GuideStatus_Simulated = 3,
    NE_GuideStatus_IndoorSwitch = 4,
};
enum _NE_Guide_SubStatus_Enum : int {
    NE_GuideSubStatus_None = 0,
    NE_GuideSubStatus_Start = 1,
    NE_GuideSubStatus_OnRoute = 2,
    NE_GuideSubStatus_OffRoute = 3,
    NE_GuideSubStatus_Replanned = 4,
    NE_GuideSubStatus_PartArrived = 5,
};

// Event kinds.
enum _RG_EventKind_Enum : int {
    RG_Event_None = 0,
    RG_Event_Speak = 1,
    RG_Event_SimpleMapShow = 2,
    RG_Event_SimpleMapUpdate = 3,
    RG_Event_SimpleMapHide = 4,
    RG_Event_RemainShow = 5,
    RG_Event_RemainUpdate = 6,
    RG_Event_RemainHide = 7,
    RG_Event_HighlightShow = 8,
    RG_Event_HighlightUpdate = 9,
    RG_Event_HighlightHide = 10,
    RG_Event_FacePoiShow = 11,
    RG_Event_FacePoiPassed = 13,
};

// One word range of a guide text, in UTF-16 code units.
struct _NE_StrSeparateIdx_t {
    unsigned unIdx;
    unsigned unWordCnt;
    unsigned unLineNo;
    unsigned bHighLight;
    _NE_Word_Type_Enum enWordType;
};

// The crossing picture of a sign.
struct _NE_CrossShape_t {
    _NE_Pos_t points[100];
    unsigned pointCount;  // at most 100
    double scale;
    int unverifiedData;
    int turnFlag;  // 1 unless the maneuver is straight on
};

// Empties shape without touching its points.
inline void ClearCrossShape(_NE_CrossShape_t& shape) {
    shape.pointCount = 0;
    shape.scale = 0;
    shape.unverifiedData = 0;
    shape.turnFlag = 0;
}

// Copies from's fields and its first pointCount points (at most 100) into
// to; to's other points keep their values.
inline void CopyCrossShape(const _NE_CrossShape_t& from, _NE_CrossShape_t& to) {
    const unsigned n = from.pointCount < 100 ? from.pointCount : 100;
    if (&from != &to) std::memcpy(to.points, from.points, n * sizeof from.points[0]);
    to.pointCount = from.pointCount;
    to.scale = from.scale;
    to.unverifiedData = from.unverifiedData;
    to.turnFlag = from.turnFlag;
}

struct _NE_HighlightPOIInfo_t {
    int valid;
    _NE_Pos_t pos;
    unsigned short name[32];
};


struct _NE_FacePoi_MessageContent_t {
    int subType;  // 1 hint shown, 3 POI passed
    int facePoiWords[8];
};

struct _NE_PanoramaMap_MessageContent_t {
    int lead;
    _NE_PanoramaImage_t image;  // owned by the holder
    char panoId[64];
    int construction[4];
    float heading;
    float pitch;
};

// Guide information records of one guide point.
struct _RG_GP_Cross_Info_t {
    int turnKind;
    int walkKind;
    int further[2];
    int fCrossNumToTurn;
    int fCrossDistToTurn;  // metres
    int nextStepRoadWidth;
    int nextStepRoadLevel;
};

struct _RG_GP_Start_Info_t {
    _NE_Pos_t startNode;
    int projDist;     // metres from the asked start to the route start
    int startDir;     // degrees, angle of the first link
    unsigned short startName[32];
    unsigned short roadName[32];
    unsigned short facePoiName[32];
    int facePoiWords[8];
    int facePoiFurther[6];
    int further[2];
    int facePoiAddDist;  // metres along the route
};

struct _RG_GP_Dest_Info_t {
    int zero[4];
    int word;
    int arriveDir;  // degrees, last shape point to end node
    int further;
    unsigned short destName[32];
    unsigned short lastLinkName[32];
};

struct _RG_GP_Construction_Info_t {
    int words[4];
    int addDist;  // metres along the route
    int further[2];
    unsigned short name[32];
    char panoId[64];
    float panoHeading;
    float panoPitch;
};

struct _RG_GP_Waypoint_Info_t {
    int zero[4];
    int word;
    int zero2[2];
    unsigned short name[32];
    char spare[64];
};

struct _RG_GP_Indoor_Info_t {
    int poiType;  // _NE_ConnectedPoiType_Enum: 1 lift, 2 escalator, 3 stairs, 4 security check
    char buildingId[32];
    char floorId[8];
};

// The walker's progress along the route as guidance sees it; handed to the
// action writers on every update and copied whole.
struct _RG_JourneyProgress_t {
    int onRoute;      // 1 after a match on the route
    int addDist;      // metres along the route of the matched position
    float matchValue;
    _NE_Pos_t matchPos;
    _Route_ShapeID_t matchShape;
    _NE_Guide_Status_Enum guideStatus;
    _NE_Guide_SubStatus_Enum guideSubStatus;
    int lastMatchField;
    unsigned startFacePoiBuildTime;  // ms
    int journeyAddDist;              // the same as addDist
    int indoorMatch;
    int indoorValue;
};

// The host's sensor reading; the first word is the heading in degrees.
struct _NE_Sensor_Info_t {
    float heading;
    int words[8];
};

// Where a paragraph's stretch lies in the route shape; the points are in
// Mercator coordinates times 100.
struct _NE_ParagraphShapeIndex_t {
    _RouteID_t routeId;
    _NE_Pos_t startPos;
    int startShapeIdx;
    int endShapeIdx;  // exclusive
    _NE_Pos_t endPos;
};

// One paragraph of the route overview list.
struct _NE_Paragraph_t {
    int id;  // -1 when none
    int length;
    unsigned short guideText[128];
    _NE_StrSeparateIdx_t separators[32];
    unsigned separatorCount;
    _NE_Maneuver_Kind_Enum maneuverKind;
    char simpleMapFile[64];
    _NE_Pos_t crossPos;  // first point of the crossing picture, else zero
    _NE_Pos_t gpPos;
    char buildingId[32];
    char floorId[8];
};

}  // namespace walk_navi
