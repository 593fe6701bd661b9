// Records of the walking engine's interface: the engine command record with
// its payloads, the out-message frame with its content records, the
// configuration handed to Create, and the enums of the interface.
//
// Every record is plain: zero-fill it whole before filling fields, copy it
// whole. Pointers keep their full width.
//
// Threads: plain values.
#pragma once

#include "app/walk/guidance/driver_guide/src/walk_routeguide_def.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_factory.h"
#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "app/walk/guidance/trackrecord/walk_count_def.h"
#include "app/walk/panodata/walk_panorama_data_if.h"

namespace walk_navi {

enum _NE_Locate_Mode_Enum : int { NE_LocateMode_None = 0, NE_LocateMode_RealGPS = 1, NE_LocateMode_Simulated = 2,
                                  NE_LocateMode_Off = 3 };
// 0 and 1 count as disconnected, 2 and 3 as connected.
enum _NE_NetStatus_Enum : int { NE_NetStatus_Connected = 3 };
// Coordinates of SetInitalGPS: 0 "wgs84ll", 1 "zq09mc", 2 "zq09ll".
enum _NE_CoordsType_Enum : int { NE_Coords_WGS84 = 0, NE_Coords_MC = 1, NE_Coords_ZQ09LL = 2 };
enum _NE_NaviMode_Enum : int { NE_NaviMode_None = 0 };

// The changed-floor information: ten words, zero until something fills
// them; every plan result clears it.
struct _NE_FloorInfo_t {
    int words[10];
};

// One route-information item, a step summary; zero-filled before filling.
struct _NE_RouteInfoItem_t {
    int maneuverKind;  // _NE_Maneuver_Kind_Enum
    unsigned short roadName[64];
    int length;    // metres
    int passTime;  // seconds
    int hasPanorama;
    _NE_Pos_t pos;
    int shapeIdx;
    unsigned startAngle;
    _NE_Rect_t mbr;  // "zq09mc"
};

// The route information of the current plan. The shape points and the items
// are NMalloc blocks owned by the record (CNaviEngineGuidanceIF::
// ReleaseRouteInfo frees them).
struct _NE_RouteInfo_t {
    int distance;  // metres, rounded for speech
    int time;      // seconds, rounded
    unsigned shapePointCount;
    _NE_Pos_t* shapePoints;
    unsigned itemCount;
    _NE_RouteInfoItem_t* items;
    CVString serverTime;
    CVArray<_NE_RouteNode_t> wayNodes;
    int firstStepShapeCount;
};

// A POI with street panorama beside the route.
struct _NE_POIPanoramaPosInfo_t {
    _NE_Pos_t pos;
    double bearing;  // degrees, from the POI to its projection on the route
    unsigned short name[32];  // at most 31 units, zero-terminated
};

struct _NE_PanoramaRequestData_t {
    char panoId[64];
    float endAngle;
    float pitch;
    float fov;
};

struct _NE_Guide_Status_t {
    int browseStatus;
    int paused;
    int status;     // _NE_Guide_Status_Enum
    int subStatus;  // _NE_Guide_SubStatus_Enum
};

// The current position as the last fix and its match left it.
struct _NE_CurPosInfo_t {
    float fixDirection;
    float fixSpeed;
    _NE_Pos_t fixPos;
    float matchedDirection;
    float matchedSpeed;
    _NE_Pos_t matchedPos;
    unsigned short roadName[64];
    int onRoute;
    unsigned routeDist;
};

// Engine version text, 32 bytes.
struct _Navi_Ver_t {
    char text[32];
};

// Engine commands (_Navi_Message_t kinds).
enum _Navi_Message_Kind_Enum : int {
    NC_Kind_None = 0,
    NC_Kind_SetCalcMode = 1,
    NC_Kind_CalcRoute = 2,
    NC_Kind_RemoveRoute = 3,
    NC_Kind_PrepareGuide = 4,
    NC_Kind_StartGuide = 5,
    NC_Kind_StopGuide = 6,
    NC_Kind_LocationResult = 7,
    NC_Kind_RoutePlanResult = 8,
    NC_Kind_GPSStateChange = 9,
    NC_Kind_RoutePanoDataResult = 10,
    NC_Kind_InitialGPS = 11,
    NC_Kind_NetBack = 12,
};

struct _NC_SetCalcMode_Message_t {
    _NE_RoutePlan_Mode_Enum calcMode;
};

struct _NC_CalcRoute_Message_t {
    int businessId;
    unsigned routeIndex;  // single request only
    int dataMode;
    int calcMode;
    intptr_t data;     // dataMode 0 only: the re-route flag
    unsigned length;   // dataMode 0 only: metres along the current route
    int entryCount;
    int form;          // 1 single, 2 multiple
};

// Commands without payload.
struct _NC_RemoveRoute_Message_t {
    int unused;
};
struct _NC_StartGuide_Message_t {
    int unused;
};
struct _NC_StopGuide_Message_t {
    int unused;
};

struct _NC_GPSStateChange_Message_t {
    int gpsState;      // 1 first fix, 2 fix regained, 3 fix lost
    int dataReceived;  // of the location result that caused it
};

struct _NE_InitialGPS_Message_t {
    _NE_GPS_Result_t results[5];
};

struct _Navi_Message_t {
    int kind;
    unsigned param;  // 0 from every poster
    union {
        _NC_SetCalcMode_Message_t setCalcMode;
        _NC_CalcRoute_Message_t calcRoute;
        _NC_RemoveRoute_Message_t removeRoute;
        _NC_StartGuide_Message_t startGuide;
        _NC_StopGuide_Message_t stopGuide;
        _NE_GPS_Result_t location;
        _NE_RoutePlan_Result_t planResult;
        _NC_GPSStateChange_Message_t gpsState;
        _NE_RoutePanoData_Result_t panoResult;
        _NE_InitialGPS_Message_t initialGPS;
    } payload;
};

// Out-message types.
enum _NE_OutMessage_Type_Enum : int {
    NE_OutMessage_SyncCallResult = 1,
    NE_OutMessage_PlaySound = 2,
    NE_OutMessage_NaviStateChange = 3,
    NE_OutMessage_MapRefresh = 4,
    NE_OutMessage_GPSStateChange = 5,
    NE_OutMessage_RoutePlanResult = 6,
    NE_OutMessage_SimpleMap = 7,
    NE_OutMessage_HighlightPoi = 8,
    NE_OutMessage_PanoramaMap = 9,
    NE_OutMessage_RemainDistTime = 10,
    NE_OutMessage_PanoDataResult = 11,
    NE_OutMessage_ParagraphFinish = 12,
    NE_OutMessage_CurrentSpeed = 13,
    NE_OutMessage_OnRoute = 14,
    NE_OutMessage_RunningInfo = 15,
    NE_OutMessage_FacePoi = 16,
    NE_OutMessage_MatchRouteInfo = 17,
};

// Type 2: a voice prompt; the text is an NMalloc block owned by the message.
struct _NE_PlaySound_MessageContent_t {
    int playType;
    int maneuverKind;
    int notifyNPC;
    int soundMode;
    _NE_Pos_t pos;
    int soundLevel;
    int routeDist;
    int guidePointDist;
    unsigned created;
    int vibrate;
    unsigned short* text;
    unsigned textLength;  // UTF-16 units, the terminating zero included
};

// Type 4: the map refresh record; the four arrays are NMalloc blocks owned by
// the message unless refreshKind is 4 (vehicle).
struct _NE_MapRefresh_MessageContent_t {
    float direction;
    int refreshKind;  // 1 route, 2 start, 3 destination, 4 vehicle, 7 erase, 8 floor route
    _NE_Pos_t* points;
    unsigned pointCount;
    _NE_Pos_t* arPoints;
    unsigned arPointCount;
    _NE_Route_DataSeparation_t* unverified;
    unsigned unverifiedCount;
    _NE_Pos_t vehiclePos;
    int unverifiedLink;
    int matchedShape[2];
    _NE_Pos_t* indoorPoints;
    unsigned indoorPointCount;
    int shapeIndex;
    int planMode;
    int arStartShapeIndex;
    int arEndShapeIndex;
    int directionTarget;
    _NE_Pos_t directionTargetPos;
    _NE_Pos_t matchedPos;
    unsigned routeDist;
    unsigned roadSpeed;
    double roadDirection;
    int useMatchedShapeAngle;
    _NE_Pos_t startDoorPos;
    _NE_Pos_t destDoorPos;
};

// Type 7: the sign panel. Fixed texts are zero-terminated; range counts
// never exceed their arrays.
struct _NE_SimpleMap_MessageContent_t {
    int simpleUpdateType;  // 1 show, 2 update, 3 hide
    int enGuideMapType;    // the panel concerns a POI already passed
    int POIIsPassingPOI;
    _NE_CrossShape_t crossShape;
    int nStartDist;
    int nRemainDist;
    int nRemainTime;
    int nParagraphLength;
    int reserved;
    int uid;
    unsigned short usIconFileName[64];
    unsigned iconId;
    unsigned short usGuideText[128];
    _NE_StrSeparateIdx_t guideSeps[32];
    unsigned guideSepCount;
    unsigned short usPOIGuideText[128];
    _NE_StrSeparateIdx_t poiSeps[32];
    unsigned poiSepCount;
    _NE_TrafficFacilities traffic;
    _NE_Pos_t gpPos;
    int enGuideType;
    int maneuverKind;
    unsigned nDistance2GP;
    int enSpliceType;
    int isPassedForLight;
    int nextStepTurnMsg;
    unsigned short nextRouteName[64];
    char building[32];
    char floor[8];
};

// Type 8: 1 show, 2 remove.
struct _NE_HighlightPOI_MessageContent_t {
    int updateType;
    _NE_HighlightPOIInfo_t info;
};

// Type 10.
struct _NE_RemainDistTime_MessageContent_t {
    int updateType;  // 1 show, 2 update, 3 hide
    int remainDist;  // metres
    int remainTime;  // seconds
};

// Type 17: the matched position on the route, in "zq09mc" metres.
struct NE_MatchRoute_Info_t {
    int status;
    double x;
    double y;
    unsigned routeDist;
};

struct _NE_OutMessage_t {
    unsigned id;
    _NE_OutMessage_Type_Enum type;
    union {
        int words[8];
        _NE_PlaySound_MessageContent_t playSound;
        _NE_MapRefresh_MessageContent_t mapRefresh;
        _NE_PanoramaMap_MessageContent_t panoramaMap;
        _NE_Speed_MessageContent_t speed;
        _NE_FacePoi_MessageContent_t facePoi;
        _NE_RoutePanoData_Result_t panoDataResult;
        NE_MatchRoute_Info_t matchRouteInfo;
        _NE_SimpleMap_MessageContent_t simpleMap;
        _NE_HighlightPOI_MessageContent_t highlightPoi;
        _NE_RemainDistTime_MessageContent_t remainDistTime;
    } content;
};

typedef void (*NE_OutMessageCallback)(void* userData, unsigned id, _NE_OutMessage_Type_Enum type);

// The configuration of Create, copied whole into the engine.
struct _NE_Config_t {
    int geoLocationOption;  // CGeoLocationControl::Init's enabled word
    _NE_SoundMode_Enum soundMode;
    int picWidth;
    int picHeight;
    int noSensor;  // kept only
    int picQuality;
    NE_OutMessageCallback outMessageCallback;
    void* userData;
    int guideTextMaxWordCnt;
};

static_assert(std::is_trivially_copyable<_Navi_Message_t>::value, "_Navi_Message_t is a plain record");
static_assert(std::is_trivially_copyable<_NE_OutMessage_t>::value, "_NE_OutMessage_t is a plain record");
static_assert(sizeof(_NC_CalcRoute_Message_t) >= 8 * 4, "eight words");

}  // namespace walk_navi
