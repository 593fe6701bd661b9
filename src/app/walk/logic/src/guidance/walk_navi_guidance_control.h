// CNaviGuidanceControl: the logic-side control of one walking or cycling
// navigation. It owns the navigation engine and the voice queue, passes the
// host's commands and settings to the engine, switches the walking layers
// and keeps the route and walker records that the layer and information
// getters read. It never calls the map directly: every map action goes
// through the map-operation table of its configuration, with the user
// handle as first argument.
//
// Results: 0 done, 1 partly done, 3 failure or no engine; a few operations
// answer -1 without an engine, as their comments say. The engine answers 1
// for success.
//
// Lock: the route mutex "WNaviRouteMutex" guards the position, route and
// record fields (marked below). It is taken alone and without a time limit;
// no map operation, bus send or engine call runs while it is held. When a
// walking layer asks for data the walk map control's lock is already held,
// so the order is map-control lock, then route mutex.
//
// Threads: commands from host threads; engine messages on the engine's
// thread; self-messages (7001) are handled on the sender's thread.
#pragma once

#include <atomic>

// The engine interface reads the guide setting record of the action header.
#include "app/comserver/VIntegralInterface.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_action.h"
#include "app/walk/guidance/navi_control/walk_naviengine_if.h"
#include "app/walk/guidance/util/walk_naviengine_deque.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/logic/src/guidance/walk_navi_logic_def.h"
#include "app/walk/voice/src/walk_voice_if.h"
#include "vi/vos/VMsg.h"

namespace walk_navi {

// Message ids on the map message bus.
constexpr unsigned kMsgWalkSelf = 7001;           // the walking controls' self-message
constexpr unsigned kMsgBaseEngineNaviType = 65304;  // navigation type for the base engine
// Sub-types of 7001 sent by the commands.
enum : unsigned {
    kSelfRouteRefresh = 2,
    kSelfFollowWalker = 3,
    kSelfStartNode = 4,
    kSelfDestNode = 9,
    kSelfHighlight = 11,
    kSelfSensor = 12,
};

// Route refresh bits: main route layer, small-map route, AR route, indoor route.
constexpr int kRefreshAll = 0x8888;

// The route geometry and information the route refresh keeps (under the
// route mutex). Positions are Mercator x100.
struct CNaviSysRoute {
    int present = 0;
    CVArray<_NE_Pos_t> shapePoints;
    CVArray<_NE_Pos_t> arPoints;
    CVArray<_NE_Route_DataSeparation_t> unverified;
    CVArray<_NE_Pos_t> indoorPoints;
    _NE_RouteInfo_t info{};

    // Present 0, arrays emptied, route information released.
    void Clear();
    bool HasPoints() const { return shapePoints.GetSize() > 0 || indoorPoints.GetSize() > 0; }
};

// The host's phone configuration.
struct _NE_PhoneConfig_t {
    int first;
    int second;
    char name[32];
};

enum _Enum_Navi_Route_Style : int { Navi_Route_Style_None = 0, Navi_Route_Style_Normal = 1 };
enum _Enum_Navi_Rotate_Mode : int { Navi_Rotate_Mode_Follow = 0, Navi_Rotate_Mode_North = 1 };
enum _NE_HighLightPOI_Update_Type_Enum : int { NE_HighLightPOI_None = 0, NE_HighLightPOI_Show = 1,
                                               NE_HighLightPOI_Hide = 2 };

// UI messages posted to the host.
enum : unsigned {
    kMsgUiNaviStatus = 4098,
    kMsgUiRoutePlan = 4099,
    kMsgUiSimpleMap = 4100,
    kMsgUiRemainInfo = 4101,
    kMsgUiSyncResult = 4102,
    kMsgUiGpsState = 4103,
    kMsgUiPanoData = 4104,
    kMsgUiPanoMap = 4105,
    kMsgUiParagraphFinish = 4106,
    kMsgUiSpeed = 4107,
    kMsgUiPanoShow = 4108,
    kMsgUiOnRoute = 4110,
    kMsgUiNotifyNpc = 4111,
    kMsgUiFacePoi = 4114,
    kMsgUiMatchRoute = 4115,
    kMsgUiShapeIndex = 4116,
};

// A fix from the host (GPS or dead reckoning). Positions in the input
// system until stored, GCJ-02 degrees once stored; receiveTime is wall-clock
// seconds set by the control.
struct _NLG_GPS_Data {
    double longitude;
    double latitude;
    float speed;      // m/s
    float direction;  // degrees clockwise from north
    float accuracy;   // m
    float altitude;   // m
    float driftProbability;  // (0.5, 1.0] marks a drifting fix
    int extraValue1;
    int extraValue2;
    int locationType;  // 9 for dead reckoning
    int receiveTime;
    char building[32];
    char floor[8];
};

// The dead-reckoning strategy (seconds, metres, m/s).
struct _NLG_PDR_Config_Data {
    int usePDRMaxTimeWhenGPSLost;
    int usePDRMaxTimeWhenGPSDrift;
    float limitSpeedByJudgeGPSDrift;
    int radiusByJudgeOnRoute;
    int limitDisByJudgeUsePDRToGPS;
    int noGPSLimitTimeByJudgeGPSLost;
    int itUsePDRMaxTimeWhenCrossingACorner;
    int ftUsePDRLimitLengthToCorner;
};

// The walk-direction strategy (seconds, metres, degrees).
struct _NLG_SENSOR_USE_WALK_DIRECTION {
    int OpenWalkDirectionSwitch;
    int itUseWalkDirectionMaxTime;
    int itJudgeMaxTimeFromStartNavi;
    int itLocNumCanJudgWalkDirection;
    int itUseWalkDirectionMaxAddDist;
    int itUseWalkDirectionDiffAngle;
    int itForseWalkDontRelyOnSensorVeri;
};

// The last location handed to the engine and the engine's matched position,
// both "zq09mc" metres.
struct NE_LastLocation_Info_t {
    int status;
    double xMm;
    double yMm;
    int isPDR;
    double x;
    double y;
};

constexpr int kLocationTypePdr = 9;
// The simple-map queue keeps the newest records up to this count.
constexpr int kMaxSimpleMaps = 16;

// Speaks a play-sound message's text with its settings (TTS mode when it
// asks); a null voice speaks nothing. The message content stays the caller's.
void SpeakPlaySound(walk_voice::CVoiceIF* voice, const _NE_PlaySound_MessageContent_t& c);

class CNaviGuidanceControl : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    CNaviGuidanceControl();
    ~CNaviGuidanceControl() override;
    CNaviGuidanceControl(const CNaviGuidanceControl&) = delete;
    CNaviGuidanceControl& operator=(const CNaviGuidanceControl&) = delete;

    // Self-messages (7001): sub-types 2-7, 9, 11, 12; others do nothing.
    // A 7001 from another sender is ignored (its pointer is neither this
    // control nor null).
    int Update(void* pointer, unsigned message, unsigned wParam, int lParam) override;

    // Life cycle. Init: 3 when a voice or the engine cannot be made, and 3
    // at once, changing nothing, when an engine already exists.
    int Init(const _NLG_Config_t& config);
    void Uninit();
    void ClearData();

    // The engine's out-message callback (user is the control).
    static void NaviEngineCallback(void* user, unsigned id, _NE_OutMessage_Type_Enum type);

    // Settings and queries passed to the engine.
    void SetNetStatistics(const _NE_Net_StatisticsTable_t& table);
    void SetGuideTextMaxWordCnt(int count);
    void NeedShowPoiPanoImage(int show);
    int SetNaviType(_NE_NaviType_Enum type);
    int PostBaseEngineNaviType(_NE_NaviType_Enum type, int value);
    int GetNaviType();
    int SetNaviMode(_NE_NaviMode_Enum mode);
    int GetNaviMode();
    int SetLocateMode(_NE_Locate_Mode_Enum mode);
    int GetLocateMode(_NE_Locate_Mode_Enum& mode);
    int TriggerNetStatusChange(_NE_NetStatus_Enum status);
    void SetInitalGPS(CVArray<_NE_GPS_Pos_t>& fixes, _NE_CoordsType_Enum type);
    int TriggerGPSStarChange(const _NE_GPS_Star_t& star);
    int TriggerSensorInfo(_NE_Sensor_Info_t& info);
    int GetCurPosInfo(_NE_CurPosInfo_t& info);
    int GetCalcMode(_NE_RoutePlan_Mode_Enum& mode);
    int PauseReRouteCalcRoute();
    int ResumeReRouteCalcRoute();
    int GetRouteInfo(_NE_RoutePlan_Mode_Enum mode, _NE_RouteInfo_t& out);
    int GetPOIPanoramaPosInfoTable(unsigned& count, _NE_POIPanoramaPosInfo_t* table);
    int ReleasePanoramaRoute(_NE_PanoramaRoute_t& route);
    int ReleasePanoramaImage(_NE_PanoramaMap_MessageContent_t& content);
    // The kept panorama map record with its own copy of the image, which the
    // caller releases (ReleasePanoramaImage); 0. GetCurPanoImage leaves the
    // heading and pitch zero, GetCurViaPoiPanoImage copies them too.
    int GetCurPanoImage(_NE_PanoramaMap_MessageContent_t& out);
    int GetCurViaPoiPanoImage(_NE_PanoramaMap_MessageContent_t& out);
    void GetChangedFloorInfo(_NE_FloorInfo_t& out);
    int GetMessageContent(unsigned id, _NE_OutMessage_t& out);
    int GetParagraphShapeIndex(int index, int offset, _NE_ParagraphShapeIndex_t& out);
    int GetParagraphShapePoints(CVArray<_NE_Pos_t>& points, int& count, int index, int offset);
    int GetParagraphShapePoints(CVArray<_NE_Pos_t>& points, int index, int offset);
    int GetParagraph(_NE_Paragraph_t& paragraph, int index, int offset);
    int GetFirstParagraph(_NE_Paragraph_t& paragraph);
    void GetCurCorrectDirection(int& direction);
    void GetConnectedPois(CVArray<_NE_ConnectedPoi_t>& out);
    void GetPois(CVArray<_NE_Poi_t>& out);
    void GetIndoorAllPoi(CVArray<_NE_IndoorPoi_t>& out);
    void GetIndoorPoi(CVString& building, CVString& floor, CVArray<_NE_IndoorPoi_t>& out);
    void SupportIndoorNavi(int on);
    void SetNaviScene(_NE_NaviScene_Enum scene);
    int GetTrafficFacilities(CVArray<_NE_TrafficFacilities>& out);
    int GetProtobufResult(int kind, void** out, int& length);
    int SetBrowseStatus(int status);
    int GetNaviStatus(_NE_Guide_Status_t* status);
    int GetRouteDataBuffer(unsigned& length, char* buffer);
    int IsSupportIndoorNavi();
    int GetNaviScene();
    int OnceMatchOnRoute();
    int PositionNearbyRouteUseCurrentCacheLinkId(const _NE_Pos_t& pos, unsigned range);
    int GetRouteInfoItemPano(unsigned index, _NE_PanoramaRequestData_t& out);
    int GetCurPanoramaRoute(unsigned index, const _NE_Pos_t& pos, unsigned range, _NE_PanoramaRoute_t& out);
    // pos in "zq09mc"; the engine's value, 0 without engine.
    int PositionNearbyRoute(const _NE_Pos_t& pos, unsigned range);
    int ReleaseRouteInfo(_NE_RouteInfo_t& info);
    int ReleaseMessageContent(_NE_OutMessage_t& msg);
    int IsBrowseStatus();
    void ShowFloor(CVString& building, CVString& floor);
    int SetParagraphFocus(int index);
    void SwitchRouteStyle(_Enum_Navi_Route_Style style) { m_routeStyle.store(style); }
    int PostMessageToUI(unsigned id, unsigned wParam, int lParam);
    int PostMessageToClient(unsigned id, unsigned wParam, int lParam, void* pointer);

    // Route nodes: 3 without engine; SetNaviNodes also 3 for fewer than two
    // nodes or when the engine refuses them.
    int SetNaviNodes(const CVArray<NLG_RouteNode_t>& nodes);
    int GetNaviNodes(CVArray<NLG_RouteNode_t>& nodes);

    // Route planning and guidance.
    int SearchRoutePlan(CVBundle request, int& requestId);
    int CalcRoute(const _NE_RouteData_ModeData_t& data);
    int CalcRoute(const CVArray<_NE_RouteData_ModeData_t>& entries);
    int CancelCalcRoute();
    int RemoveRoute();
    int PrepareRouteGuide();
    int StartRouteGuide();
    int PauseRouteGuide();
    int ResumeRouteGuide();
    int StopRouteGuide();
    int SetVehiclePos(const NLG_RouteNode_t& node);
    static int ConvertRouteNodeNLG2NE(const NLG_RouteNode_t& in, _NE_RouteNode_t& out);
    static int ConvertRouteNodeNE2NLG(const _NE_RouteNode_t& in, NLG_RouteNode_t& out);

    // Map operations of the control.
    void ShowArLayers(int show);
    void ShowArLayersInVPS(int show);
    void ShowBaseLayers(int show);
    void UpdateNaviNodes();
    int UpdateRouteLayer();
    void SetMapStatusIndoorMode(_NL_LogicMap_Enum map, int on);
    void GetMapDirectionAndHeading(_NL_LogicMap_Enum map, int& direction, int& overlooking);
    bool GetParagraphBound(int paragraph, CVRect& rect);
    int GetARRoutetDirection(float& a, float& b, float& c);

    // Walker and status.
    // kind 3: map longitude/latitude, else Mercator metres. 1 when produced.
    int GetCarPoint(_NE_Pos_t& out, _NE_CoordsType_Enum kind);
    // -1 without engine; 1 guiding, 2 browsing, 3 paused, 0 both.
    int GetNaviSysStatus();
    void InitCarPos();
    int GetViewAllStatus() const { return m_viewAllStatus.load(); }
    void SetNeedShowCrossArrow(int on) { m_crossArrow.store(on); }
    void SetOperateStatus(int status) { m_operateStatus.store(status); }
    void SetCheatWeight(float weight) { m_cheatWeight.store(weight); }
    void SetZoomLevel(float level) { m_zoomLevel.store(level); }
    void SetOriNaviOverlooking(int overlooking) { m_normalOverlooking.store(overlooking); }
    void SetPhoneConfig(_NE_PhoneConfig_t config);

    // Operations nothing in the system calls.
    int IsRoutePassed(_RouteID_t id);
    void HideIndoorGuideLines();
    int HasStartIndoorDoor();
    int HasDestIndoorDoor();
    // The bounding box, in integer hundred-thousandths of a degree (left,
    // top = north, right, bottom = south), of the rectangle of half-width
    // width metres laid along the segment from -> to (GCJ-02 degrees); a
    // metre counts as 1e-5 degree, as the engine's planar distances do. A
    // single point gives the square of half-side width. Positions outside
    // the globe, a width that is not a number or above 1000 km: an empty
    // rectangle and a log line.
    static CVRect CalcRectViaPoint(const _NE_Pos_t& from, const _NE_Pos_t& to, double width);

    CNaviEngineGuidanceIF* Engine() const { return m_engine; }

    // Layer data (walk_navi_guidance_bundles.cpp). Each fills out under the
    // route mutex; the engine and the map are asked before it is taken. The
    // route-family operations answer 0 when they filled the bundle and -1
    // when there is nothing new; the last two arguments are not read.
    int GetShowNaviData(_NLG_ShowGuideData_Type_Enum type, CVBundle& out, unsigned long arg, void*& extra);
    int GetNaviRouteData(CVBundle& out, unsigned long arg, void*& extra);
    int GetNaviSmallRouteData(CVBundle& out, unsigned long arg, void*& extra);
    int GetIndoorRouteData(CVBundle& out, unsigned long arg, void*& extra);
    int GetShowArRouteData(CVBundle& out, unsigned long arg, void*& extra);
    // One line element: "ty" 2, "nst", "fst", "in", "of" 0 and "geo".
    static int BuildRouteLineBundle(CVBundle& out, CVArray<_VPoint>* points, int in, int nst, int fst);
    int BuildUnpassedRouteLineBundle(CVBundle& out, CVArray<_VPoint>* points, int in);
    int BuildHighLightRouteLineBundle(CVBundle& out, CVArray<_VPoint>* points, int in);
    // 0 with "dataset", 3 with nothing written when no element was built.
    int GetNaviNodeData(CVBundle& out, unsigned long arg, void*& extra);
    int GetShowGuideLineData(CVBundle& out, unsigned long arg, void*& extra);
    int GetStartIndoorDoorShowGuideLineData(CVBundle& out, unsigned long arg, void*& extra);
    int GetDestIndoorDoorShowGuideLineData(CVBundle& out, unsigned long arg, void*& extra);
    int GetShowArNodeData(CVBundle& out, unsigned long arg, void*& extra);
    // Appends the guide boards (cycling, map level 17 and above); 0.
    int GetGuideboardData(CVArray<CVBundle>& boards);
    // Guide-line builders, route mutex held: at most one element, "in" = in.
    int AddCarposToCurRouteProjectPosGuideline(CVArray<CVBundle>& out, int in);
    int AddStartIndoorDoorGuideLine(CVArray<CVBundle>& out, int in);
    int AddDestIndoorDoorGuideLine(CVArray<CVBundle>& out, int in);
    int AddRouteEndToDestGuideline(CVArray<CVBundle>& out, int in);
    static void AddStartAndEndGuidelineStyle(CVBundle& out);
    static void AddIndoorDoorGuideLineStyle(CVBundle& out);

    // Route bounds, copies and view angles (walk_navi_sysroute.cpp).
    // Rectangles in Mercator metres, top the larger y; 1 when produced, 0
    // with the rectangle unchanged otherwise.
    int GetNaviRouteBound(CVRect& rect);
    int GetNaviRouteBoundWithNoMargin(CVRect& rect);
    int GetLeftNaviRouteBound(CVRect& rect);
    int GetNaviRouteBoundFullView(CVRect& rect, int unused);
    int GetNaviRouteNodeBound(CVRect& rect, int index, _NE_Pos_t& nodePos);
    // 3 when there is no route rectangle, else 0.
    int ZoomToRouteBound(_NL_LogicMap_Enum map);
    int GetNaviRouteAllData(CVArray<_NE_Pos_t>& out);
    int GetNaviRouteData(CVArray<_NE_Pos_t>& points, CVArray<_NE_Route_DataSeparation_t>& sections);
    int GetRouteDataOfGCJ(CVArray<_NE_Pos_t>& out);
    float CalcSmoothAngle(float angle);
    float CalcRotateAngle(float target, float current);
    static float CalcARPitchSmoothAngle(float pitch);
    // Always 1; the last argument is not read.
    int SmoothARMapstatusAngle(CMapStatus& status, float overlooking, float rotation, float unused);
    // The point distance units from from towards to; out is kept when the
    // two points are less than one unit apart.
    static void GetThePoint(_VPoint from, _VPoint to, int distance, _VPoint& out);
    void ResetARRouteResID();
    int SetARRouteResID(int first, int second);
    void GetARRouteResID(int& first, int& second);
    void GetIndoorPointIndexByFloor(CVString building, CVString floor, _RouteID_t& id, int& start, int& end);
    // 0 without engine or footmark, else 1 with the bundle filled.
    int GetFootMarkData(CVBundle& out);
    int GetTravelData(_NE_TravelData_t& out);
    float GetRotateAngle();
    void ShowNPCModel(int on) { m_npcModel.store(on); }
    int SetTrackRecordValid(int valid);
    int IsTrackRecordValid();
    int GetUploadRecordParamBundle(CVBundle& out);
    int SetAvageSpeed(float speed);
    // 0 for a null or empty text or without voice; else queued, 1.
    int PlaySound(const unsigned short* text);

    // Guide information for the UI (walk_navi_guidance_info.cpp). Copies are
    // made under the route mutex.
    int GetSimpleMapInfo(_NE_SimpleMap_MessageContent_t& out);      // 3 when none is queued
    int JustGetSimpleMapInfo(_NE_SimpleMap_MessageContent_t& out);  // 3, out unchanged
    int GetHighlightPOIInfo(_NE_HighLightPOI_Update_Type_Enum& type, _NE_HighlightPOIInfo_t& info);
    int GetRemainRouteInfo(_NE_RemainDistTime_MessageContent_t& out);
    int GetFacePoiInfo(_NE_FacePoi_MessageContent_t& out);
    int GetMatchRouteInfo(NE_MatchRoute_Info_t& out);
    int GetRoutePlanResult(_NE_RoutePlan_Result_t& out);
    // -1 before any fix reached the engine.
    int GetLastLocationInfo(NE_LastLocation_Info_t& out);
    void SetRotateMode(_Enum_Navi_Rotate_Mode mode) { m_rotateMode.store(mode); }
    int GetRotateMode() const { return m_rotateMode.load(); }

    // The location fix pipeline (walk_navi_guidance_fix.cpp). 0 done, 3 no
    // engine or the engine refused the fix. Each operation holds the
    // pipeline mutex throughout; host threads only.
    int TriggerGPSDataChange(const _NLG_GPS_Data& fix, _NE_CoordsType_Enum type);
    int TriggerPDRDataChange(const _NLG_GPS_Data& fix, _NE_CoordsType_Enum type);
    int TriggerLocationDataChange(const _NLG_GPS_Data& fix);
    // 0 undecided, 1 compass trusted, 2 GPS course used.
    int judgeShouldUseGPSCourseAsSensor(const _NLG_GPS_Data& fix);
    int UsePDRWhenGPSLost(_NLG_GPS_Data pdr);
    int UsePDRWhenGPSIsDrift(_NLG_GPS_Data gps);
    int UsePDRWhenIsCrossingCorner(_NLG_GPS_Data gps);
    static double GetDistanceBetweenTwoPoins(_NLG_GPS_Data a, _NLG_GPS_Data b);
    static int isATurningCornerType(_NE_Maneuver_Kind_Enum kind);
    int ChangePDRStrategyConfig(const _NLG_PDR_Config_Data& config);
    int ChangeSensorUseWalkDirecitonStrategyConfig(const _NLG_SENSOR_USE_WALK_DIRECTION& config);
    void TriggerSensorVerification(int verified) { m_sensorVerified.store(verified); }
    void SetGPSDriftModeStatus(int s) { m_driftModeStatus.store(s); }
    int GetGPSDriftModeStatus() const { return m_driftModeStatus.load(); }
    void SetPDRModeStatus(int s) { m_pdrModeStatus.store(s); }
    int GetPDRModeStatus() const { return m_pdrModeStatus.load(); }
    void SetPDRTurningCornerModeStatus(int s) { m_pdrCornerModeStatus.store(s); }
    int GetPDRTurningCornerModeStatus() const { return m_pdrCornerModeStatus.load(); }
    int GetPDRUsingStatusInTurningCorner();
    void makePDRDataReleatedCollect(_NLG_GPS_Data first, _NLG_GPS_Data second);
    void getPDRDataCollect(int& lost, int& drift, int& driftOffRoute);
    void SetVdJsonString(const CVString& text);
    void SetYAWSwitchByHMM(int on);

    // Walk-end operation data and its signatures (walk_navi_operation_data.cpp).
    // Keys are settings (VSK_WALK_APP_KEY, VSK_WALK_OPERATION_DES_KEY,
    // VSK_WALK_PRIVATE_DES_TEMPLATE), never logged; an unset key signs
    // nothing. The signing operations answer 1, or 0 with sign and des
    // untouched (no engine, no key, a server time under 5 characters, an
    // empty text); des comes URL-encoded.
    // Adds the operation data to b; 0 without engine (b untouched).
    int AddOperationData(CVBundle& b);
    int GetNormalWalkPrivateSignDes(CVBundle& b, CVString& sign, CVString& des);
    int GetOperationPrivateSignDes(CVString& sign, CVString& des);
    // Sets "keycontent" in b to the private cipher, then signs b with the
    // application key and the operation DES key.
    int GetOperationDataSignDes(CVBundle& b, CVString& sign, CVString& des);
    // "keycontent" and the operation data into b, then the component's
    // PostIntegralData(b, base + "interfaces/ksf/save"); 0 for a null
    // component, no engine, no key or no usable base (the component is then
    // not asked).
    int UploadWalkNavIntegral(IVIntegralInterface* component, CVString& unused, CVBundle& b);
    // Seconds since the route plan was asked for.
    long GetDurationTime();
    // The kept route information's server time ("" before a plan).
    void GetRoutePlanServerTime(CVString& out);
    // The engine's walked distance in whole metres; 0 without engine.
    unsigned GetNormalWalkAddDist();
    // The engine's walk record, with the route's start and destination
    // (Mercator x100); 0 without engine.
    int StartWalkRecord(const CVString& name);
    int StopWalkRecord();

private:
    friend class CNaviGuidanceControlPeer;

    // Holders of the table entries: each does nothing without the table and
    // the user handle.
    int MapUpdateLayer(_NE_Map_Layer_Type_Enum type, _NL_LogicMap_Enum map);
    int MapShowLayer(int show, _NL_LogicMap_Enum map, _NE_Map_Layer_Type_Enum type);
    void MapShowNaviLayer(int show, _NL_LogicMap_Enum map);
    void MapHideAllLayers(_NL_LogicMap_Enum map);
    void MapArLimits(_NL_LogicMap_Enum map);
    void MapNormalLimits(_NL_LogicMap_Enum map);
    // The route layers of one map (types 1, 2, 4, 3, and 7 while walking).
    void RefreshRouteLayers(_NL_LogicMap_Enum map);
    // Under the route mutex.
    void ClearRouteLocked();
    void ReleaseKeptPanoImage();
    // The kept panorama record into out (zeroed first), its image cloned.
    void CopyKeptPanoImage(_NE_PanoramaMap_MessageContent_t& out, bool withAngles);
    // 0 when the engine answered 1, else 3 (also without engine).
    static int Code(int engineAnswer) { return engineAnswer == 1 ? 0 : 3; }
    // The operation table and user handle, copied under m_opsLock.
    bool Ops(_NLG_MapOperations_t& ops, void*& user);

    CNaviEngineGuidanceIF* m_engine = nullptr;
    CNMutex m_routeMutex;  // "WNaviRouteMutex"

    // Under m_routeMutex.
    _NE_Pos_t m_startPos{};
    _NE_Pos_t m_destPos{};
    float m_rotation = 0;
    int m_unverified = 0;
    _NE_Pos_t m_carPos{};
    _NE_Pos_t m_projPos{};
    int m_carIndex = 0;
    int m_sectionStart = 0;
    int m_sectionEnd = 0;
    double m_refreshValue = 0;
    int m_statusWord = 0;
    unsigned m_refreshTick = 0;
    _RouteID_t m_matchedRouteId{};
    _NE_CrossShape_t m_crossShape{};
    int m_guideLineFlag = 0;
    _NE_Pos_t m_guideLinePoint{};
    _NE_Pos_t m_startDoor{};
    _NE_Pos_t m_destDoor{};
    CNaviSysRoute m_route;
    int m_gpsState[94] = {};
    _NE_RoutePlan_Result_t m_planResult{};
    int m_panoDataStates[2] = {3, 3};
    CNDeque<_NE_SimpleMap_MessageContent_t> m_simpleMaps;
    _NE_PanoramaMap_MessageContent_t m_panoramaMap{};
    _NE_FloorInfo_t m_changedFloor{};  // nothing fills it yet
    _NE_Sensor_Info_t m_sensor{};
    CVString m_shownBuilding;
    CVString m_shownFloor;

    // The clear flag: one bit per route consumer (0x8, 0x80, 0x800, 0x8000),
    // all set by an erase; TakeClear answers and clears one consumer's bit.
    void SetClearAll() { m_clearFlag.store(kRefreshAll); }
    bool TakeClear(int bit) { return (m_clearFlag.fetch_and(~bit) & bit) != 0; }
    // The route layer's line elements, route mutex held: the navigating
    // split by unverified sections, or the browsing split around the
    // focused paragraph (focusWord: the paragraph-focus word before the
    // request cleared its bit).
    void BuildRouteElements(bool navi, bool haveParagraph, const _NE_ParagraphShapeIndex_t& para, int focusWord,
                            CVArray<CVBundle>& dataset);
    // A copy of the route shape with the start and destination nodes
    // appended; false for a route without shape points.
    bool ShapeWithEnds(CVArray<_NE_Pos_t>& points);
    // Route-line styles of the current request.
    std::atomic<int> m_offRoute{0};

    // Engine messages (walk_navi_guidance_messages.cpp).
    void Dispatch(_NE_OutMessage_t& msg);
    void HandleSyncOperaResult(_NE_OutMessage_t& msg);
    void PlaySound(unsigned id, _NE_OutMessage_t& msg);
    void NaviStatusChange(unsigned id, _NE_OutMessage_t& msg);
    void MapRefresh(unsigned id, _NE_OutMessage_t& msg);
    void GPSChange(unsigned id, _NE_OutMessage_t& msg);
    void RoutePlanResult(unsigned id, _NE_OutMessage_t& msg);
    void SimpleMapUpdate(unsigned id, _NE_OutMessage_t& msg);
    void HighLightPOIUpdate(unsigned id, _NE_OutMessage_t& msg);
    void PanoMapUpdate(unsigned id, _NE_OutMessage_t& msg);
    void RemainInfoUpdate(unsigned id, _NE_OutMessage_t& msg);
    void PanoDataResult(unsigned id, _NE_OutMessage_t& msg);
    void ParagraphFinishInfoUpdate(unsigned id, _NE_OutMessage_t& msg);
    void CurrentSpeedUpdate(unsigned id, _NE_OutMessage_t& msg);
    void OnRoute(unsigned id, _NE_OutMessage_t& msg);
    void FacePoiUpdate(unsigned id, _NE_OutMessage_t& msg);
    void MatchRouteInfoUpdate(unsigned id, _NE_OutMessage_t& msg);
    void ShapeIndexUpdate();
    void RouteRefresh(_NE_MapRefresh_MessageContent_t& c);
    void VehicleRefresh(_NE_MapRefresh_MessageContent_t& c);
    // Map following.
    void UpdateNaviForMap();
    void UpdateNaviForNormallMap(_NL_LogicMap_Enum map);
    void SensorViewUpdate();
    int MapIsAnimating(_NL_LogicMap_Enum map);
    void MapMoveTo(const _NE_Pos_t& carMc100, _NL_LogicMap_Enum map);
    // The fix pipeline, pipeline mutex held.
    void BuildEngineFixLocked(const _NLG_GPS_Data& fix, int naviType, _NE_GPS_Pos_t& rec);
    void SetStrategyDefaults();
    static void ToGcj(_NLG_GPS_Data& fix, _NE_CoordsType_Enum type);

    _NE_Pos_t m_guidePointPos{};  // the newest sign's guide point, unconverted
    int m_highlightType = 0;
    _NE_HighlightPOIInfo_t m_highlight{};
    _NE_RemainDistTime_MessageContent_t m_remain{};
    _NE_FacePoi_MessageContent_t m_facePoi{};
    NE_MatchRoute_Info_t m_matchRoute{};
    CVArray<CVArray<double>> m_stepOrgPos;
    // Corner data of the newest simple-map record taken by the host.
    struct CornerData {
        int maneuverKind = 0;
        int paragraphLength = 0;
        int remainDist = 0;
        unsigned distance2GP = 0;
        int uid = 0;
    } m_corner;  // under m_routeMutex

    // The fix pipeline's state, under m_fixMutex (taken alone, before
    // m_routeMutex when both are needed).
    CNMutex m_fixMutex;
    _NLG_GPS_Data m_curGps{};
    _NLG_GPS_Data m_prevGps{};
    _NLG_GPS_Data m_pdrFix{};
    _NLG_GPS_Data m_lastLocation{};
    int m_pdrUsing = 0;  // 0 GPS, 1 lost, 2 drift, 3 corner
    long long m_lostStart = 0;
    long long m_driftStart = 0;
    long long m_cornerStart = 0;
    int m_cornerUid = 0;
    _NLG_PDR_Config_Data m_pdrConfig{};
    _NLG_SENSOR_USE_WALK_DIRECTION m_walkConfig{};
    _NLG_GPS_Data m_firstFix{};
    CVArray<_NLG_GPS_Data> m_history;
    long long m_courseChosenTime = 0;
    float m_storedCourse = 0;
    std::atomic<int> m_courseState{0};
    std::atomic<int> m_pdrModeStatus{0};
    std::atomic<int> m_pdrCornerModeStatus{0};
    std::atomic<int> m_sensorVerified{0};
    std::atomic<float> m_refHeading{0};
    std::atomic<int> m_lastLocationSet{0};

    // The table, copied by Init (under m_opsLock: engine messages read it).
    CNMutex m_opsLock;
    void* m_user = nullptr;
    _NLG_MapOperations_t m_ops{};
    _NE_Config_t m_engineConfig{};

    walk_voice::CVoiceIF* m_voice = nullptr;
    std::atomic<int> m_routeStyle{Navi_Route_Style_Normal};
    std::atomic<int> m_refreshMask{kRefreshAll};
    std::atomic<int> m_paragraphFocusMask{0};
    std::atomic<int> m_crossArrow{1};
    std::atomic<int> m_lastGpsState{1};
    std::atomic<int> m_viewAllStatus{0};
    std::atomic<int> m_focusedParagraph{-1};
    std::atomic<int> m_clearFlag{0};
    std::atomic<int> m_sensorValid{0};
    std::atomic<int> m_panoRouteIndex{0};
    std::atomic<int> m_guideStopped{0};
    std::atomic<int> m_normalOverlooking{-50};
    std::atomic<long long> m_guideStartTime{0};
    std::atomic<int> m_npcModel{0};
    std::atomic<int> m_driftModeStatus{0};
    std::atomic<int> m_pdrCounters[3] = {};
    int m_arRouteResIds[2] = {};
    std::atomic<int> m_operateStatus{0};
    _NE_PhoneConfig_t m_phoneConfig{};  // under m_opsLock
    std::atomic<int> m_netStatus{0};
    std::atomic<float> m_cheatWeight{1.0f};
    std::atomic<float> m_zoomLevel{25.0f};
    std::atomic<int> m_rotateMode{0};
};

// Answers 0 and leaves the angles as they are.
int GetSensorAngle(float& a, float& b, float& c);

}  // namespace walk_navi
