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
enum : unsigned { kSelfRouteRefresh = 2, kSelfFollowWalker = 3, kSelfSensor = 12 };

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

class CNaviGuidanceControl : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    CNaviGuidanceControl();
    ~CNaviGuidanceControl() override;
    CNaviGuidanceControl(const CNaviGuidanceControl&) = delete;
    CNaviGuidanceControl& operator=(const CNaviGuidanceControl&) = delete;

    // Self-messages (7001).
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

    CNaviEngineGuidanceIF* Engine() const { return m_engine; }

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
    // 0 when the engine answered 1, else 3 (also without engine).
    static int Code(int engineAnswer) { return engineAnswer == 1 ? 0 : 3; }
    void ResetArRouteResIds() { m_arRouteResIds[0] = m_arRouteResIds[1] = 0; }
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
    _NE_Sensor_Info_t m_sensor{};
    CVString m_shownBuilding;
    CVString m_shownFloor;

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

}  // namespace walk_navi
