// CNaviEngineControl: the walking navigation engine. It owns geo-location,
// the route planner, guidance, map matching, the route panorama data, the
// trip statistics and the track recorder; runs the engine thread
// "WalkNaviEngine", which takes commands from a queue one at a time; and
// hands every result out as a numbered _NE_OutMessage_t kept in its store
// until the user fetches it.
//
// Commands: PostMessage appends under "NaviEngineMessageDeque"; a posted
// location result (kind 7) first drops the results at the front of the queue
// that do not carry the fix-state-changed bit. The engine thread drains the
// queue completely before it looks at the stopped flag again.
//
// Out-messages: AppendOutMessage takes the next id (0 .. 4,294,967,294, then
// 0 again) and appends under "NaviEngineMessageContent", then calls the
// user's callback on the same thread with no engine lock held. The store
// keeps at most kMaxStoredMessages unfetched records; the oldest goes first.
//
// Lock order: "NaviEngineMessageDeque" is taken alone (never with another
// engine mutex). "RoutePlanOuterData" may be held while posting, so it comes
// before "NaviEngineMessageDeque". "NaviEngineMessageContent",
// "NaviEngineRouteInfo" and "NaviEngineCurPosInfo" are each taken alone:
// generators copy what they read under the last two, unlock, then store.
// The callback and command handlers run with none held.
//
// Threads: interface operations from any caller thread; handlers on the
// engine thread.
#pragma once

#include <atomic>

#include "app/walk/guidance/driver_guide/src/walk_routeguide.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_voice.h"
#include "app/walk/guidance/map_match/walk_mapmatch.h"
#include "app/walk/guidance/navi_control/walk_geolocation.h"
#include "app/walk/guidance/navi_control/walk_naviengine_config.h"
#include "app/walk/guidance/navi_control/walk_naviengine_if.h"
#include "app/walk/guidance/navi_control/walk_naviengine_ring.h"
#include "app/walk/guidance/navi_control/walk_naviengine_store.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_if.h"
#include "app/walk/guidance/util/walk_naviengine_deque.h"
#include "app/walk/guidance/trackrecord/walk_count.h"
#include "app/walk/panodata/walk_panorama_data_if.h"
#include "vi/vos/VThread.h"

namespace walk_navi {

class CTrackRecord;

// A caller-supplied route buffer (an NMalloc copy).
struct _NE_RouteOuterData_t {
    char* data;
    unsigned length;
};

typedef CNCommandRing<_Navi_Message_t> CNaviCommandRing;

class CNaviEngineControl : public CNaviEngineGuidanceIF, public CVThread {
public:
    static constexpr int kMaxStoredMessages = CNOutMessageStore::kMaxStoredMessages;

    CNaviEngineControl();
    ~CNaviEngineControl() override;

    // Named mutexes, events, configuration, components and the engine thread.
    // 1, or 0 when a mutex, an event or the thread cannot be made (the
    // engine must then be destroyed without Start).
    int Init(const _NE_Config_t& config);

    int Start() override;
    int Stop() override;
    int SetNaviType(_NE_NaviType_Enum type) override;
    int GetNaviType() override;
    int SetNaviMode(_NE_NaviMode_Enum mode) override;
    int GetNaviMode() override;
    int IsSupportIndoorNavi() override;
    int SupportIndoorNavi(int on) override;
    int SetNaviScene(_NE_NaviScene_Enum scene) override;
    int GetNaviScene() override;
    int GetChangedFloorInfo(_NE_FloorInfo_t& info) override;
    int GetOutdoorLastParagraphSignActionID(int& id) override;
    int GetIndoorLastParagraphSignActionID(int& id, const _RouteID_t& routeId) override;
    int SetNetStatistics(const _NE_Net_StatisticsTable_t& table) override;
    int SetGuideTextMaxWordCnt(int count) override;
    int SetLocateMode(_NE_Locate_Mode_Enum mode) override;
    int NeedShowPoiPanoImage(int show) override;
    int GetLocateMode(_NE_Locate_Mode_Enum& mode) override;
    int TriggerNetStatusChange(_NE_NetStatus_Enum status) override;
    int TriggerGPSPosChange(const _NE_GPS_Pos_t& fix) override;
    void SetInitalGPS(CVArray<_NE_GPS_Pos_t>& fixes, _NE_CoordsType_Enum type) override;
    int TriggerGPSStarChange(const _NE_GPS_Star_t& star) override;
    int TriggerSensorInfo(const _NE_Sensor_Info_t& info) override;
    int IsCanSetStartPos() override;
    int SetVehiclePos(const _NE_RouteNode_t& node) override;
    int PositionNearbyRoute(const _NE_Pos_t& pos, unsigned range) override;
    int PositionNearbyRouteUseCurrentCacheLinkId(const _NE_Pos_t& pos, unsigned range) override;
    int SetNaviNodes(const CVArray<_NE_RouteNode_t>& nodes) override;
    int GetNaviNodes(CVArray<_NE_RouteNode_t>& nodes) override;
    int GetTrafficFacilities(CVArray<_NE_TrafficFacilities>& out) override;
    int GetConnectedPois(CVArray<_NE_ConnectedPoi_t>& out) override;
    int GetPois(CVArray<_NE_Poi_t>& out) override;
    int IsRoutePassed(_RouteID_t id) override;
    int GetIndoorPoi(CVString& building, CVString& floor, CVArray<_NE_IndoorPoi_t>& out) override;
    int GetIndoorAllPoi(CVArray<_NE_IndoorPoi_t>& out) override;
    int GetIndoorPointIndexByFloor(CVString building, CVString floor, _RouteID_t& id, int& start, int& end) override;
    int ShowFloorRoute() override;
    int SetOrigNode(const _NE_RouteNode_t& node) override;
    int GetOrigNode(_NE_RouteNode_t& node) override;
    int GetSessionid(CVString& id) override;
    int SetDestNode(const _NE_RouteNode_t& node) override;
    int GetDestNode(_NE_RouteNode_t& node) override;
    int GetRouteStartNode(_NE_RouteNode_t& node) override;
    int GetRouteEndNode(_NE_RouteNode_t& node) override;
    int GetCurPosInfo(_NE_CurPosInfo_t& info) override;
    int GetCurCorrectDirection(int& direction) override;
    int SetCalcMode(_NE_RoutePlan_Mode_Enum mode) override;
    int GetCalcMode(_NE_RoutePlan_Mode_Enum& mode) override;
    int GetWayPoints(const CVArray<_NE_RouteNode_t>** out) override;
    int SearchRoutePlan(CVBundle request, int& requestId) override;
    int GetProtobufResult(int kind, void** out, int& length) override;
    int CalcRoute(const _NE_RouteData_ModeData_t& data) override;
    int CalcRoute(const CVArray<_NE_RouteData_ModeData_t>& entries) override;
    int CancelCalcRoute() override;
    int PauseReRouteCalcRoute() override;
    int ResumeReRouteCalcRoute() override;
    int RemoveRoute() override;
    int PrepareRouteGuide() override;
    int StartRouteGuide() override;
    int PauseRouteGuide() override;
    int ResumeRouteGuide() override;
    int StopRouteGuide() override;
    int SetBrowseStatus(int status) override;
    int GetNaviStatus(_NE_Guide_Status_t* status) override;
    int GetFirstStepShapeCounts() override;
    int GetParagraphShapePoints(CVArray<_NE_Pos_t>& points, int& insertDirect, int index, int offset) override;
    int GetParagraphShapeIndex(int index, int offset, _NE_ParagraphShapeIndex_t& out) override;
    int GetParagraph(_NE_Paragraph_t& paragraph, int index, int offset) override;
    int GetFirstParagraph(_NE_Paragraph_t& paragraph) override;
    int GetLastParagraphSignActionID(int& id) override;
    int SetParagraphFocus(int index) override;
    int IsRecordGPSTrack() override;
    int SetCurPosMatchRoad(int on) override;
    int IsMatchRoad() override;
    int GetRouteDataBuffer(unsigned& length, char* buffer) override;
    int GetRouteInfo(_NE_RoutePlan_Mode_Enum mode, _NE_RouteInfo_t& out) override;
    int GetRouteStepOrgPos(CVArray<CVArray<double>>& out) override;
    int GetRouteInfoItemPano(unsigned index, _NE_PanoramaRequestData_t& out) override;
    int GetPOIPanoramaPosInfoTable(unsigned& count, _NE_POIPanoramaPosInfo_t* table) override;
    int GetCurPanoramaRoute(const _NE_Pos_t& pos, unsigned range, _NE_PanoramaRoute_t& out) override;
    int ReleasePanoramaRoute(_NE_PanoramaRoute_t& route) override;
    int ReleasePanoramaImage(_NE_PanoramaMap_MessageContent_t& content) override;
    int GetMessageContent(unsigned id, _NE_OutMessage_t& out) override;
    int ChangeGuideSetting(const _NE_Guide_Setting_t& setting) override;
    int GetCurGuideSetting(_NE_Guide_Setting_t& setting) override;
    int GetVerInfo(_Navi_Ver_t& ver) override;
    int GetNaviLayerRefreshInterval(unsigned& ms) override;
    int OnceMatchOnRoute() override;
    int GetFootMarkData(_NE_FootMarkResult_t& out) override;
    int GetTravelData(_NE_TravelData_t& out) override;
    int GetWalkDist() override;
    int StartWalkRecord(const CVString& name, _NE_Pos_t start, _NE_Pos_t destination) override;
    int StopWalkRecord() override;
    int GetWalkLogData(_NE_WalkCount_Log_t& out) override;
    int SetTrackRecordValid(int valid) override;
    int IsTrackRecordValid() override;
    int StartTrackRecord() override;
    int GetUploadRecordParamBundle(CVBundle& out) override;
    int SetAvageSpeed(float speed) override;
    int GetRouteDataOfGCJ(CVArray<_NE_Pos_t>& out) override;
    int SetVdJsonString(CNaviEngineGuidanceIF* engine, const CVString& text) override;
    int SetYAWSwitchByHMM(CNaviEngineGuidanceIF* engine, int on) override;

    // Commands.
    // Appends msg (kind 7 drops stale results first) and wakes the engine
    // thread: SetEvent's answer; 0 when the queue cannot grow.
    int PostMessage(const _Navi_Message_t& msg);
    static unsigned int Run(void* engine);
    static void HandleMessage(CNaviEngineControl* engine, const _Navi_Message_t& msg);
    static void HandleSetInitialGPS(CNaviEngineControl* engine, const _NE_InitialGPS_Message_t& payload);

    // Out-messages.
    // Sets msg.id to a fresh id, stores a copy and calls the callback.
    // 1, or 0 when the store cannot grow (what msg owns is then freed).
    static int AppendOutMessage(CNaviEngineControl* engine, _NE_OutMessage_t& msg);
    void PostMessageToExternal(const _NE_OutMessage_t* msg, int unused);
    // Stores and posts a match route info message when r's route distance is
    // below 50 m.
    static void GenerateMatchRouteInfoMessage(CNaviEngineControl* engine, const _Match_Result_t& r);

    // Route information (engine thread builds it; callers copy it).
    // info := the route information of route: 1, 2 (no valid route, no
    // items, or the route became invalid), 5 (no memory). What info owned is
    // released first. Caller holds "NaviEngineRouteInfo" when info is the
    // engine's.
    static int BuildRouteInfo(CNaviEngineControl* engine, CRoute* route, const _NE_RoutePlan_Result_t& result,
                              _NE_RouteInfo_t& info);
    // to must own no blocks. Empty arrays give null blocks and count 0; 5 only
    // when a block cannot be taken (its count is then 0), else 1.
    static int CloneRouteInfo(const _NE_RouteInfo_t& from, _NE_RouteInfo_t& to);
    // BuildRouteInfo into the engine's record under its mutex.
    static int SetRouteInfo(CNaviEngineControl* engine, CRoute* route, const _NE_RoutePlan_Result_t& result);
    // The current route (the planner's; null removes it).
    static void SetCurrentRoute(CNaviEngineControl* engine, CRoute* route);
    // The panorama data's route, under the route-info lock that callers'
    // panorama queries hold.
    static void SetPanoramaRoute(CNaviEngineControl* engine, CRoute* route);
    // The last located fix and match result, written under
    // "NaviEngineCurPosInfo" (callers' generators read them under it).
    static void SetLastLocation(CNaviEngineControl* engine, const _NE_GPS_Result_t& fix, const _Match_Result_t& match);
    static void SetCorrectDirection(CNaviEngineControl* engine, int direction, int target, const _NE_Pos_t& targetPos);
    static int JudgeNeedUseMatchShapeAngle(int flag, const _Match_Result_t& r);

    // Play-sound messages (engine thread). Each posts at most one message.
    static void GenerateSpeakMessage(CNaviEngineControl* engine, CRGEvent* event, _Match_Result_t& r);
    static void GenerateGuideStartSpeakMessage(CNaviEngineControl* engine, int a);
    static void GenerateDestArriveSpeakMessage(CNaviEngineControl* engine, int simulated);
    static void GenerateGuideStopSpeakMessage(CNaviEngineControl* engine, int simulated);
    static void GenerateReRouteSuccessSpeakMessage(CNaviEngineControl* engine, const _NE_RoutePlan_Result_t& result);
    static void GenerateRoutePlanResultSpeakMessage(CNaviEngineControl* engine, const _NE_RoutePlan_Result_t& result);
    static void GenerateFarawayRouteSpeakMessage(CNaviEngineControl* engine);
    static void GenerateYawSpeakMessage(CNaviEngineControl* engine);
    static void GenerateGPSStatusSpeakMessage(CNaviEngineControl* engine, int normal);
    static void GenerateSpeedingSpeakMessage(CNaviEngineControl* engine);
    // speed: metres per second of the current fix.
    static void GenerateEBicycleSpeedingSpeakMessage(CNaviEngineControl* engine, float speed);
    static void GenerateIndoorSpeakMessage(CNaviEngineControl* engine, _NE_PlaySound_Type_Enum type,
                                           _RG_VoiceCode_Enum code, _NE_Maneuver_Kind_Enum maneuver);
    static void GenerateOutdoorToIndoorSpeakMessage(CNaviEngineControl* engine);
    static void GenerateIndoorToOutdoorSpeakMessage(CNaviEngineControl* engine);
    static void GenerateIndoorYawSpeakMessage(CNaviEngineControl* engine);
    static void GenerateIndoorDestArriveSpeakMessage(CNaviEngineControl* engine, int simulated);
    // Voice code strings of the prompts (appended to text).
    static void BuildStartVoice(CNaviEngineControl* engine, int a, CVString& text);
    static void BuildStartInfoVoice(CNaviEngineControl* engine, int a, CVString& text);
    static void BuildCloudStartInfoVoice(CNaviEngineControl* engine, int a, CVString& text);
    static void GenerateDestVoiceString(CNaviEngineControl* engine, int simulated, CVString& text);
    static void GenerateDestIndoorDoorVoiceString(CNaviEngineControl* engine, int simulated, const CVString& doorName,
                                                  CVString& text);

    // Map, sign and status messages.
    static void GenerateVehicleRefreshMessage(CNaviEngineControl* engine, _NE_Guide_Status_Enum s,
                                              const _NE_GPS_Result_t& fix, _Match_Result_t r);
    static void GenerateSimpleMapMessage(CNaviEngineControl* engine, CRGEvent* event);
    static void GeneratePanoMapMessage(CNaviEngineControl* engine, CRGEvent* event);
    static void GenerateHighLightPOIMessage(CNaviEngineControl* engine, CRGEvent* event);
    static void GenerateDestRemainDistTimeMessage(CNaviEngineControl* engine, CRGEvent* event);
    static void GenerateFacePoiMessage(CNaviEngineControl* engine, CRGEvent* event);
    // Face POIs by route distance (each POI's window is its last two extra words).
    static void GenerateNewFacePoiMessage(CNaviEngineControl* engine, _NE_Guide_Status_Enum s,
                                          const _NE_GPS_Result_t& fix, _Match_Result_t r);
    static void PostNewFacePoiMessage(CNaviEngineControl* engine, int dist, int show, const _NE_Poi_t& poi);
    static void GenerateHideSimpleMapMessage(CNaviEngineControl* engine);
    static void GenerateStartSimpleMapMessage(CNaviEngineControl* engine);
    // 1 when it posted, else 2.
    static int GenerateStartFacePoiSimpleMessage(CNaviEngineControl* engine);
    static void GenerateIndoorToOutdoorSimpleMapMessage(CNaviEngineControl* engine);
    static void GenerateOutdoorToIndoorSimpleMapMessage(CNaviEngineControl* engine);
    static void GenerateDestArriveSimpleMapAndRemainDistTimeMessage(CNaviEngineControl* engine);
    static void GeneratePanoDataResultMessage(CNaviEngineControl* engine, const _NE_RoutePanoData_Result_t& result);
    static void GenerateSpeedUpdateMessage(CNaviEngineControl* engine, const _NE_Speed_MessageContent_t& speed);

    // Command handlers (engine thread).
    static void HandleSetCalcModeMessage(CNaviEngineControl* engine, const _NC_SetCalcMode_Message_t& msg);
    static void HandleCalcRouteMessage(CNaviEngineControl* engine, unsigned param, const _NC_CalcRoute_Message_t& msg);
    static void HandleRemoveRouteMessage(CNaviEngineControl* engine, const _NC_RemoveRoute_Message_t& msg);
    static void HandlePrepareGuideMessage(CNaviEngineControl* engine, const _NC_StartGuide_Message_t& msg);
    static void HandleStartGuideMessage(CNaviEngineControl* engine, const _NC_StartGuide_Message_t& msg);
    static void HandleStopGuideMessage(CNaviEngineControl* engine, const _NC_StopGuide_Message_t& msg);
    static void HandleRoutePlanResult(CNaviEngineControl* engine, const _NE_RoutePlan_Result_t& result);
    static void HandleRoutePanoDataResult(CNaviEngineControl* engine, const _NE_RoutePanoData_Result_t& result);
    static void HandleGPSStateChange(CNaviEngineControl* engine, _NC_GPSStateChange_Message_t msg);
    static void HandleGeoLocationeMessage(CNaviEngineControl* engine, const _NE_GPS_Result_t& fix);
    static void HandleNetConectedReRoute(CNaviEngineControl* engine);
    static void HandleGeoLocationReRoute(CNaviEngineControl* engine);
    static void HandleRoutePlanResultReRoute(CNaviEngineControl* engine);
    // A new online plan from fix (from: the off-route reason, 0 without one).
    static void ReRoute(CNaviEngineControl* engine, const _NE_GPS_Result_t& fix, int from);
    static void ReRoute(CNaviEngineControl* engine, const _NE_GPS_Result_t& fix);

    // Located fixes and matching results (engine thread).
    // 1 keeps fix, 0 drops it.
    int CheckGPSData(const _NE_GPS_Result_t& last, const _Match_Result_t& lastMatch, WalkCount& count,
                     const _NE_GPS_Result_t& fix);
    void AddOriginalGPSTrackPoint(const _NE_GPS_Result_t& fix, const _Match_Result_t& match);
    static void HandleWayPointsPassed(CNaviEngineControl* engine, const _Match_Result_t& r);
    static void JudgeTrackmatchStatus(CNaviEngineControl* engine, _NE_Guide_Status_Enum& status);
    static int BuildCurVehicleInfo(CNaviEngineControl* engine, const _NE_GPS_Result_t& fix, const _Match_Result_t& r);
    static void BuildCurCorrectDirection(CNaviEngineControl* engine, const _NE_GPS_Result_t& fix,
                                         const _Match_Result_t& r, int flag);
    static void HandleMatchResult(CNaviEngineControl* engine, const _Match_Result_t& r);
    static void HandleYaw(CNaviEngineControl* engine, const _Match_Result_t& r);
    static void HandleOnRouteGuide(CNaviEngineControl* engine, _Match_Result_t& r);
    static void SendOutMessage(CNaviEngineControl* engine, _Match_Result_t& r);
    static int HasUnPassedWayPoints(CNaviEngineControl* engine, const _Match_Result_t& r);
    static void CalcDestRemainTime(CNaviEngineControl* engine, int dist, int& seconds);
    int SetTrackRecordRouteInfo(int reRoute);

    // Status and planning messages.
    static void GenerateNaviStateChangeMessage(CNaviEngineControl* engine);
    static void GenerateReRouteNaviStateChangeMessage(CNaviEngineControl* engine);
    static void GenerateOnRouteMessage(CNaviEngineControl* engine);
    static void GenerateParagraphFinishMessage(CNaviEngineControl* engine);
    static void GenerateSyncCallOperaResultMessage(CNaviEngineControl* engine, int opera);
    static void GenerateGPSStateChangeMessage(CNaviEngineControl* engine, int kind, int located);
    static void GenerateRouteResultMessage(CNaviEngineControl* engine, const _NE_RoutePlan_Result_t& result);
    static void GenerateRouteRefreshMessage(CNaviEngineControl* engine, CRoute* route);
    static void GenerateRouteEraseMessage(CNaviEngineControl* engine);
    static void GenerateStartUpdateMessage(CNaviEngineControl* engine, const _NE_RouteNode_t& node);
    static void GenerateDestUpdateMessage(CNaviEngineControl* engine, const _NE_RouteNode_t& node);

    // Planner and panorama callbacks (user = the engine).
    static void CalcRouteCallBack(void* user, const _NE_RoutePlan_Result_t& result);
    static void RequestPanoDataCallBack(void* user, const _NE_RoutePanoData_Result_t& result);

    int IsStopped() const { return m_stopped.load(); }
    CGeoLocationControl& GeoLocation() { return m_geoLocation; }
    const CNEConfig& Config() const { return m_neConfig; }

    // Receives every command the engine thread takes, instead of the
    // handlers. Tests and benchmarks only; set while no command is queued.
    // Returns once no call of the former tap is running (not to be called
    // from inside a tap).
    typedef void (*CommandTap)(void* user, const _Navi_Message_t& msg);
    void SetCommandTap(CommandTap tap, void* user);

private:
    friend class CNaviEngineControlPeer;

    // Fields of an engine prompt that differ between prompts.
    struct PromptFields {
        int playType;
        int maneuverKind;
        int notifyNPC = 1;
        int soundLevel = 0;
        bool atFix = false;  // position: the fix instead of the matched point
    };
    // Expands codes (an empty string gives no text) and posts a play sound.
    static void PostPrompt(CNaviEngineControl* engine, const PromptFields& f, const CVString& codes);
    // Whole metres from the last hand-set fix to the route's first point.
    static int StartDistance(CNaviEngineControl* engine);
    // A start panel of text with its first ranges (at most 32).
    static void PostStartPanel(CNaviEngineControl* engine, const CVString& text,
                               const CVArray<_NE_StrSeparateIdx_t>& seps);
    // Posts a type 7 message and sets the guide-message-sent flag when asked.
    static void PostSimpleMap(CNaviEngineControl* engine, const _NE_SimpleMap_MessageContent_t& content);
    // A map refresh of kind 4 or 8 from the caller's thread.
    int PostCallerRefresh(int kind, const _NE_Pos_t* pos);

    // A navi state change of status s and sub-status u.
    static void PostNaviState(CNaviEngineControl* engine, int s, int u);
    // A start (kind 2) or destination (kind 3) node update.
    static void PostNodeUpdate(CNaviEngineControl* engine, int kind, const _NE_Pos_t& pos);
    // Lets go of the current route everywhere (the planner frees it when it
    // calculates anew).
    void DetachRoute();
    // The route of plan mode 1 when the planner has a valid one, else null.
    CRoute* ValidPlanRoute();
    // Stops geo-location and waits at most ms for it to become idle.
    void StopGeoLocationAndWait(int ms);
    void RetryReRoute();

    void ClearModeDataArray();
    void FreeRouteBuffers();
    void ReleaseStoredMessages();
    int PostKind(int kind);

    _NE_Config_t m_config{};
    CNEConfig m_neConfig;
    CGeoLocationControl m_geoLocation;
    CRoutePlan m_routePlan;
    CRouteGuide m_routeGuide;
    CMapMatch m_mapMatch;
    CRoutePanoramaData m_panoramaData;
    CNEvent m_wake;
    CNEvent m_started;
    CNEvent m_exited;
    std::atomic<int> m_stopped{0};
    std::atomic<int> m_threadRunning{0};

    CNaviCommandRing m_queue;
    CNMutex m_queueMutex;  // "NaviEngineMessageDeque": m_queue, m_tap
    CommandTap m_tap = nullptr;
    bool m_tapBusy = false;  // the engine thread is inside m_tap
    void* m_tapUser = nullptr;

    std::atomic<int> m_guidePaused{1};
    std::atomic<int> m_browseStatus{1};
    std::atomic<int> m_matchRoad{1};
    int m_reRouteWord = -1;
    int m_reRouteWords[2] = {0, 0};

    CNOutMessageStore m_store{&CNaviEngineGuidanceIF::ReleaseMessageContent, "walk engine"};  // "NaviEngineMessageContent"

    CRGVCContainer m_voiceTable;
    _NE_GPS_Result_t m_lastFix{};    // see m_curPosMutex
    _Match_Result_t m_lastMatch{};
    std::atomic<int> m_netStatus{NE_NetStatus_Connected};
    _NE_GPS_Star_t m_lastStar{};
    _NE_Sensor_Info_t m_lastSensor{};

    // "NaviEngineRouteInfo": m_routeInfo, m_route, m_serverTime,
    // m_changedFloor and the panorama data's route (callers' panorama
    // queries run under it). Only the panorama data's own lock is taken
    // inside it.
    CNMutex m_routeInfoMutex;
    _NE_RouteInfo_t m_routeInfo{};
    _NE_FloorInfo_t m_changedFloor{};
    CRoute* m_route = nullptr;  // the planner's
    CVString m_serverTime;
    // "NaviEngineCurPosInfo": m_curPosInfo, m_lastFix, m_lastMatch (written
    // by the engine thread under it), the direction state and
    // m_lastManualFix (written by callers). Taken alone.
    CNMutex m_curPosMutex;
    _NE_CurPosInfo_t m_curPosInfo{};
    int m_correctDirection = -1;
    int m_directionTarget = 0;
    _NE_Pos_t m_directionTargetPos{};

    // Generator bookkeeping (engine thread).
    int m_simpleMapShown = 0;
    int m_panoMapShown = 0;
    unsigned m_startFacePoiTime = 0;     // ms
    CVArray<_NE_Poi_t> m_newFacePois;    // filled on the first call with a route
    int m_newFacePoiShown = 0;
    int m_newFacePoiIndex = -1;          // the POI last shown
    unsigned m_reRouteVoiceSecs = 0;     // last re-route success voice
    unsigned m_overSpeedStartSecs = 0;   // 0 when not over speed
    unsigned m_speedingVoiceSecs = 0;    // last speeding voice
    std::atomic<int> m_supportIndoor{0};

    std::atomic<unsigned> m_calcRouteStartTick{0};
    std::atomic<int> m_reRouteCount{0};
    std::atomic<int> m_guideMessageSent{0};
    _NE_GPS_Pos_t m_lastManualFix{};  // see m_curPosMutex

    _NE_Pos_t* m_shapeWindow = nullptr;  // NMalloc, kShapeWindow entries
    static constexpr int kShapeWindow = 200;
    int m_arriveHandled = 0;
    int m_arriveSimpleMap = 0;
    double m_nearestDestDist = 1000.0;
    _NE_RouteNode_t m_routeStartNode{};
    _NE_RouteNode_t m_routeEndNode{};

    CNMutex m_outerDataMutex;  // "RoutePlanOuterData": the route buffers
    _NE_RouteOuterData_t m_outerData{};
    CVArray<_NE_RouteOuterData_t, const _NE_RouteOuterData_t&> m_outerDataArray;

    std::atomic<int> m_naviType{NE_NaviType_Walk};
    std::atomic<int> m_naviMode{0};
    std::atomic<int> m_naviScene{0};
    int m_indoorSkip = 0;

    // Planning and guidance state (engine thread unless atomic).
    int m_planPending = 0;
    unsigned m_retryTick = 0;  // 0: no failed re-route waits
    unsigned m_reRouteStartTick = 0;
    unsigned m_reRouteDuration = 0;
    unsigned m_planDuration = 0;
    std::atomic<unsigned> m_planStartTick{0};
    std::atomic<int> m_reRoutePaused{0};
    std::atomic<int> m_guideStarted{0};
    unsigned m_crossTime = 0;  // ms since the last crossing at the last off-route judgement
    unsigned m_crossDist = 0;  // metres from it
    unsigned m_onceMatched = 0;
    unsigned m_weakVoiceTick = 0;
    int m_weakVoiceSpoken = 0;
    int m_planResultWord = 0;  // handed once to the track recorder
    std::atomic<int> m_gpsArrived{0};
    std::atomic<int> m_yawByHmm{0};
    CNMutex m_settingMutex;  // "NaviEngineSetting": m_vdJson, m_guideSetting. Taken alone.
    CVString m_vdJson;
    _NE_Guide_Setting_t m_guideSetting{};
    CVArray<_NE_Poi_t> m_pois;

    WalkCount m_walkCount;
    CTrackRecord* m_trackRecord = nullptr;  // NNew block, owned; may be null
};

}  // namespace walk_navi
