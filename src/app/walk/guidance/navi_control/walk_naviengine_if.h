// CNaviEngineGuidanceIF: the walking navigation engine as its user sees it.
// 102 operations in a fixed slot order and four statics. Results: 1 success;
// 2 failure, not found or a stopped engine; 3 data still being fetched;
// 5 no memory; 6 buffer too small.
//
// Threads: operations from any caller thread; the out-message callback runs
// on the thread that produced the message, with no engine lock held.
#pragma once

#include "app/walk/guidance/driver_guide/src/walk_routeguide_action.h"
#include "app/walk/guidance/navi_control/walk_naviengine_control_def.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace walk_navi {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVBundle;
using _tavmo_vi::CVString;

class CNaviEngineGuidanceIF {
public:
    // A running engine (its engine thread started), or null when it cannot be
    // made; nothing is left allocated then.
    static CNaviEngineGuidanceIF* Create(const _NE_Config_t& config);
    // Null does nothing; a running engine is stopped first.
    static void Release(CNaviEngineGuidanceIF* engine);
    // Frees what the record owns (type 2 text, type 4 arrays unless its
    // refresh kind is 4, type 9 image), then zero-fills the record.
    static void ReleaseMessageContent(_NE_OutMessage_t& msg);
    // Frees the way nodes, the shape points and the items and clears their
    // counts; the server time text stays.
    static void ReleaseRouteInfo(_NE_RouteInfo_t& info);

    virtual int Start() = 0;  // 1
    virtual int Stop() = 0;  // 2
    virtual int SetNaviType(_NE_NaviType_Enum type) = 0;  // 3
    virtual int GetNaviType() = 0;  // 4
    virtual int SetNaviMode(_NE_NaviMode_Enum mode) = 0;  // 5
    virtual int GetNaviMode() = 0;  // 6
    virtual int IsSupportIndoorNavi() = 0;  // 7
    virtual int SupportIndoorNavi(int on) = 0;  // 8
    virtual int SetNaviScene(_NE_NaviScene_Enum scene) = 0;  // 9
    virtual int GetNaviScene() = 0;  // 10
    virtual int GetChangedFloorInfo(_NE_FloorInfo_t& info) = 0;  // 11
    virtual int GetOutdoorLastParagraphSignActionID(int& id) = 0;  // 12
    virtual int GetIndoorLastParagraphSignActionID(int& id, const _RouteID_t& routeId) = 0;  // 13
    virtual int SetNetStatistics(const _NE_Net_StatisticsTable_t& table) = 0;  // 14
    virtual int SetGuideTextMaxWordCnt(int count) = 0;  // 15
    virtual int SetLocateMode(_NE_Locate_Mode_Enum mode) = 0;  // 16
    virtual int NeedShowPoiPanoImage(int show) = 0;  // 17
    virtual int GetLocateMode(_NE_Locate_Mode_Enum& mode) = 0;  // 18
    virtual int TriggerNetStatusChange(_NE_NetStatus_Enum status) = 0;  // 19
    virtual int TriggerGPSPosChange(const _NE_GPS_Pos_t& fix) = 0;  // 20
    virtual void SetInitalGPS(CVArray<_NE_GPS_Pos_t>& fixes, _NE_CoordsType_Enum type) = 0;  // 21
    virtual int TriggerGPSStarChange(const _NE_GPS_Star_t& star) = 0;  // 22
    virtual int TriggerSensorInfo(const _NE_Sensor_Info_t& info) = 0;  // 23
    virtual int IsCanSetStartPos() = 0;  // 24
    virtual int SetVehiclePos(const _NE_RouteNode_t& node) = 0;  // 25
    virtual int PositionNearbyRoute(const _NE_Pos_t& pos, unsigned range) = 0;  // 26
    virtual int PositionNearbyRouteUseCurrentCacheLinkId(const _NE_Pos_t& pos, unsigned range) = 0;  // 27
    virtual int SetNaviNodes(const CVArray<_NE_RouteNode_t>& nodes) = 0;  // 28
    virtual int GetNaviNodes(CVArray<_NE_RouteNode_t>& nodes) = 0;  // 29
    virtual int GetTrafficFacilities(CVArray<_NE_TrafficFacilities>& out) = 0;  // 30
    virtual int GetConnectedPois(CVArray<_NE_ConnectedPoi_t>& out) = 0;  // 31
    virtual int GetPois(CVArray<_NE_Poi_t>& out) = 0;  // 32
    virtual int IsRoutePassed(_RouteID_t id) = 0;  // 33
    virtual int GetIndoorPoi(CVString& building, CVString& floor, CVArray<_NE_IndoorPoi_t>& out) = 0;  // 34
    virtual int GetIndoorAllPoi(CVArray<_NE_IndoorPoi_t>& out) = 0;  // 35
    virtual int GetIndoorPointIndexByFloor(CVString building, CVString floor, _RouteID_t& id, int& start, int& end) = 0;  // 36
    virtual int ShowFloorRoute() = 0;  // 37
    virtual int SetOrigNode(const _NE_RouteNode_t& node) = 0;  // 38
    virtual int GetOrigNode(_NE_RouteNode_t& node) = 0;  // 39
    virtual int GetSessionid(CVString& id) = 0;  // 40
    virtual int SetDestNode(const _NE_RouteNode_t& node) = 0;  // 41
    virtual int GetDestNode(_NE_RouteNode_t& node) = 0;  // 42
    virtual int GetRouteStartNode(_NE_RouteNode_t& node) = 0;  // 43
    virtual int GetRouteEndNode(_NE_RouteNode_t& node) = 0;  // 44
    virtual int GetCurPosInfo(_NE_CurPosInfo_t& info) = 0;  // 45
    virtual int GetCurCorrectDirection(int& direction) = 0;  // 46
    virtual int SetCalcMode(_NE_RoutePlan_Mode_Enum mode) = 0;  // 47
    virtual int GetCalcMode(_NE_RoutePlan_Mode_Enum& mode) = 0;  // 48
    virtual int GetWayPoints(const CVArray<_NE_RouteNode_t>** out) = 0;  // 49
    virtual int SearchRoutePlan(CVBundle request, int& requestId) = 0;  // 50
    virtual int GetProtobufResult(int kind, void** out, int& length) = 0;  // 51
    virtual int CalcRoute(const _NE_RouteData_ModeData_t& data) = 0;  // 52
    virtual int CalcRoute(const CVArray<_NE_RouteData_ModeData_t>& entries) = 0;  // 53
    virtual int CancelCalcRoute() = 0;  // 54
    virtual int PauseReRouteCalcRoute() = 0;  // 55
    virtual int ResumeReRouteCalcRoute() = 0;  // 56
    virtual int RemoveRoute() = 0;  // 57
    virtual int PrepareRouteGuide() = 0;  // 58
    virtual int StartRouteGuide() = 0;  // 59
    virtual int PauseRouteGuide() = 0;  // 60
    virtual int ResumeRouteGuide() = 0;  // 61
    virtual int StopRouteGuide() = 0;  // 62
    virtual int SetBrowseStatus(int status) = 0;  // 63
    virtual int GetNaviStatus(_NE_Guide_Status_t* status) = 0;  // 64
    virtual int GetFirstStepShapeCounts() = 0;  // 65
    virtual int GetParagraphShapePoints(CVArray<_NE_Pos_t>& points, int& insertDirect, int index, int offset) = 0;  // 66
    virtual int GetParagraphShapeIndex(int index, int offset, _NE_ParagraphShapeIndex_t& out) = 0;  // 67
    virtual int GetParagraph(_NE_Paragraph_t& paragraph, int index, int offset) = 0;  // 68
    virtual int GetFirstParagraph(_NE_Paragraph_t& paragraph) = 0;  // 69
    virtual int GetLastParagraphSignActionID(int& id) = 0;  // 70
    virtual int SetParagraphFocus(int index) = 0;  // 71
    virtual int IsRecordGPSTrack() = 0;  // 72
    virtual int SetCurPosMatchRoad(int on) = 0;  // 73
    virtual int IsMatchRoad() = 0;  // 74
    virtual int GetRouteDataBuffer(unsigned& length, char* buffer) = 0;  // 75
    virtual int GetRouteInfo(_NE_RoutePlan_Mode_Enum mode, _NE_RouteInfo_t& out) = 0;  // 76
    virtual int GetRouteStepOrgPos(CVArray<CVArray<double>>& out) = 0;  // 77
    virtual int GetRouteInfoItemPano(unsigned index, _NE_PanoramaRequestData_t& out) = 0;  // 78
    virtual int GetPOIPanoramaPosInfoTable(unsigned& count, _NE_POIPanoramaPosInfo_t* table) = 0;  // 79
    virtual int GetCurPanoramaRoute(const _NE_Pos_t& pos, unsigned range, _NE_PanoramaRoute_t& out) = 0;  // 80
    virtual int ReleasePanoramaRoute(_NE_PanoramaRoute_t& route) = 0;  // 81
    virtual int ReleasePanoramaImage(_NE_PanoramaMap_MessageContent_t& content) = 0;  // 82
    virtual int GetMessageContent(unsigned id, _NE_OutMessage_t& out) = 0;  // 83
    virtual int ChangeGuideSetting(const _NE_Guide_Setting_t& setting) = 0;  // 84
    virtual int GetCurGuideSetting(_NE_Guide_Setting_t& setting) = 0;  // 85
    virtual int GetVerInfo(_Navi_Ver_t& ver) = 0;  // 86
    virtual int GetNaviLayerRefreshInterval(unsigned& ms) = 0;  // 87
    virtual int OnceMatchOnRoute() = 0;  // 88
    virtual int GetFootMarkData(_NE_FootMarkResult_t& out) = 0;  // 89
    virtual int GetTravelData(_NE_TravelData_t& out) = 0;  // 90
    virtual int GetWalkDist() = 0;  // 91
    virtual int StartWalkRecord(const CVString& name, _NE_Pos_t start, _NE_Pos_t destination) = 0;  // 92
    virtual int StopWalkRecord() = 0;  // 93
    virtual int GetWalkLogData(_NE_WalkCount_Log_t& out) = 0;  // 94
    virtual int SetTrackRecordValid(int valid) = 0;  // 95
    virtual int IsTrackRecordValid() = 0;  // 96
    virtual int StartTrackRecord() = 0;  // 97
    virtual int GetUploadRecordParamBundle(CVBundle& out) = 0;  // 98
    virtual int SetAvageSpeed(float speed) = 0;  // 99
    virtual int GetRouteDataOfGCJ(CVArray<_NE_Pos_t>& out) = 0;  // 100
    virtual int SetVdJsonString(CNaviEngineGuidanceIF* engine, const CVString& text) = 0;  // 101
    virtual int SetYAWSwitchByHMM(CNaviEngineGuidanceIF* engine, int on) = 0;  // 102

protected:
    CNaviEngineGuidanceIF() = default;
    // Not virtual: engines are destroyed through Release.
    ~CNaviEngineGuidanceIF() = default;
};

}  // namespace walk_navi
