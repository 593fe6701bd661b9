// The guidance wrappers of the flat navigation API: each takes the guidance
// handle (a CNaviGuidanceControl from NL_Guidance_Create) and forwards to
// the control's operation of the same name.
//
// On a null handle: status forwarders and "done" wrappers answer 2, value
// getters 0, true-or-false wrappers 2, no-result wrappers do nothing.
// True-or-false wrappers answer 0 for true and 3 for false.
//
// Threads: host threads; see CNaviGuidanceControl.
#pragma once

#include "app/walk/logic/src/guidance/walk_navi_guidance_control.h"

namespace walk_navi {

// Life cycle. Create: 0, or 4 when memory runs out (not initialised).
// Release: 2 for null; Uninit, destruction, 0.
int NL_Guidance_Create(void** out);
int NL_Guidance_Release(void* h);

// Status forwarders: 2 for a null handle, else the control's result.
int NL_Guidance_Init(void* h, const _NLG_Config_t& config);
int NL_Guidance_SetLocateMode(void* h, _NE_Locate_Mode_Enum mode);
int NL_Guidance_GetLocateMode(void* h, _NE_Locate_Mode_Enum& mode);
int NL_Guidance_TriggerNetStatusChange(void* h, _NE_NetStatus_Enum status);
int NL_Guidance_TriggerGPSStarChange(void* h, const _NE_GPS_Star_t& star);
int NL_Guidance_TriggerSensorInfo(void* h, _NE_Sensor_Info_t& info);
int NL_Guidance_SetVehiclePos(void* h, const NLG_RouteNode_t& node);
int NL_Guidance_SetNaviNodes(void* h, const CVArray<NLG_RouteNode_t>& nodes);
int NL_Guidance_GetCurPosInfo(void* h, _NE_CurPosInfo_t& info);
int NL_Guidance_GetCalcMode(void* h, _NE_RoutePlan_Mode_Enum& mode);
int NL_Guidance_SearchRoutePlan(void* h, CVBundle request, int& requestId);
int NL_Guidance_GetProtobufResult(void* h, int kind, void** out, int& length);
int NL_Guidance_CalcRoute(void* h, const _NE_RouteData_ModeData_t& data);
// Also 2 when an element's third field (its data mode) is 0.
int NL_Guidance_CalcRoute(void* h, const CVArray<_NE_RouteData_ModeData_t>& entries);
int NL_Guidance_CancelCalcRoute(void* h);
int NL_Guidance_PauseReRouteCalcRoute(void* h);
int NL_Guidance_ResumeReRouteCalcRoute(void* h);
int NL_Guidance_RemoveRoute(void* h);
int NL_Guidance_PrepareRouteGuide(void* h);
int NL_Guidance_StartRouteGuide(void* h);
int NL_Guidance_PauseRouteGuide(void* h);
int NL_Guidance_ResumeRouteGuide(void* h);
int NL_Guidance_StopRouteGuide(void* h);
int NL_Guidance_SetBrowseStatus(void* h, int status);
int NL_Guidance_GetParagraph(void* h, _NE_Paragraph_t& paragraph, int index, int offset);
int NL_Guidance_GetFirstParagraph(void* h, _NE_Paragraph_t& paragraph);
int NL_Guidance_SetParagraphFocus(void* h, int index);
int NL_Guidance_GetRouteDataBuffer(void* h, unsigned& length, char* buffer);
int NL_Guidance_GetRouteInfo(void* h, _NE_RoutePlan_Mode_Enum mode, _NE_RouteInfo_t& out);
int NL_Guidance_GetRouteInfoItemPano(void* h, unsigned index, _NE_PanoramaRequestData_t& out);
int NL_Guidance_GetPOIPanoramaPosInfoTable(void* h, unsigned& count, _NE_POIPanoramaPosInfo_t* table);
int NL_Guidance_ReleasePanoramaRoute(void* h, _NE_PanoramaRoute_t& route);
int NL_Guidance_ReleasePanoramaImage(void* h, _NE_PanoramaMap_MessageContent_t& content);
// The panorama image message 4105 announces: out gets its own copy of the
// image, which the caller gives back with NL_Guidance_ReleasePanoramaImage.
int NL_Guidance_GetCurPanoImage(void* h, _NE_PanoramaMap_MessageContent_t& out);
int NL_Guidance_GetCurViaPoiPanoImage(void* h, _NE_PanoramaMap_MessageContent_t& out);
int NL_Guidance_ReleaseRouteInfo(void* h, _NE_RouteInfo_t& info);
// position in "zq09mc" integers, handed on in "gcj02ll".
int NL_Guidance_GetCurPanoramaRoute(void* h, unsigned index, const _NE_Pos_Ex_t& position, unsigned distance,
                                    _NE_PanoramaRoute_t& out);

// Done after the call: 2 for a null handle, else 0.
int NL_Guidance_SetNaviType(void* h, _NE_NaviType_Enum type);
int NL_Guidance_SetNaviMode(void* h, _NE_NaviMode_Enum mode);
int NL_Guidance_ShowArLayerInVPS(void* h, int show);
int NL_Guidance_SupportIndoorNavi(void* h, int on);
int NL_Guidance_GetCurCorrectDirection(void* h, int& direction);
int NL_Guidance_GetChangedFloorInfo(void* h, _NE_FloorInfo_t& out);
int NL_Guidance_SetNeedShowCrossArrow(void* h, int on);
int NL_Guidance_GetViewAllStatus(void* h, int& out);

// True or false: 2 for a null handle, 0 true, 3 false.
int NL_Guidance_GetCarPoint(void* h, _NE_Pos_t& out);       // map longitude/latitude
int NL_Guidance_GetCarPointOfMC(void* h, _NE_Pos_t& out);   // map Mercator metres
int NL_Guidance_GetParagraphBound(void* h, int paragraph, CVRect& rect);

// Value getters: 0 for a null handle.
int NL_Guidance_GetNaviType(void* h);
int NL_Guidance_PositionNearbyRoute(void* h, const _NE_Pos_t& pos, unsigned range);
int NL_Guidance_IsSupportIndoorNavi(void* h);
int NL_Guidance_GetNaviNodes(void* h, CVArray<NLG_RouteNode_t>& nodes);
int NL_Guidance_GetTrafficFacilities(void* h, CVArray<_NE_TrafficFacilities>& out);

// No result.
void NL_Guidance_SetNetStatistics(void* h, const _NE_Net_StatisticsTable_t& table);
void NL_Guidance_SetGuideTextMaxWordCnt(void* h, int count);
void NL_Guidance_NeedShowPoiPanoImage(void* h, int show);
void NL_Guidance_SetInitalGPS(void* h, CVArray<_NE_GPS_Pos_t>& fixes, _NE_CoordsType_Enum type);
void NL_Guidance_GetConnectedPois(void* h, CVArray<_NE_ConnectedPoi_t>& out);
void NL_Guidance_GetPois(void* h, CVArray<_NE_Poi_t>& out);
void NL_Guidance_GetIndoorAllPoi(void* h, CVArray<_NE_IndoorPoi_t>& out);
void NL_Guidance_GetIndoorPoi(void* h, CVString& building, CVString& floor, CVArray<_NE_IndoorPoi_t>& out);
void NL_Guidance_ShowFloor(void* h, CVString& building, CVString& floor);
void NL_Guidance_SetOriNaviOverlooking(void* h, int overlooking);
void NL_Guidance_SetCheatWeight(void* h, float weight);
void NL_Guidance_SetZoomLevel(void* h, float level);
void NL_Guidance_SetPhoneConfig(void* h, _NE_PhoneConfig_t config);

// The route nodes without the first and the last; 0 for a null handle.
int NL_Guidance_GetViaNaviNodes(void* h, CVArray<NLG_RouteNode_t>& out);
// 2 when either argument is null, else the control's result.
int NL_Guidance_GetNaviStatus(void* h, _NE_Guide_Status_t* status);
// The browse flag; 1 for a null handle or when no status is reported.
int NL_Guidance_IsBrowseStatus(void* h);
// 1 when the guide sub-status is 3 (off route); 0 for a null handle.
int NL_Guidance_IsNaviYawing(void* h);
// id = the launch time's low 24 bits, 1; 0 for a null handle.
int NL_Guidance_GetNavId(void* h, unsigned& id);
// Documented no-ops: the scene and the status are not passed on.
int NL_Guidance_SetNaviScene(void* h, _NE_NaviScene_Enum scene);
int NL_Guidance_SetOperateStatus(void* h, int status);
// Not provided: -1.
int NL_Guidance_SetNemaDemoParam(void* h, const unsigned short* param);
int NL_Guidance_SetAnalogNaviSpeed(void* h, int speed);

// Guide information and the fix pipeline (status forwarders: 2 for a null
// handle, else the control's result).
int NL_Guidance_GetSimpleMap(void* h, _NE_SimpleMap_MessageContent_t& out);
int NL_Guidance_GetHighlightPOI(void* h, _NE_HighLightPOI_Update_Type_Enum& type, _NE_HighlightPOIInfo_t& info);
int NL_Guidance_GetMatchRouteInfo(void* h, NE_MatchRoute_Info_t& out);
int NL_Guidance_GetLastLocationRouteInfo(void* h, NE_LastLocation_Info_t& out);
int NL_Guidance_GetRoutePlanResult(void* h, _NE_RoutePlan_Result_t& out);
int NL_GetRemainRouteInfo(void* h, _NE_RemainDistTime_MessageContent_t& out);
int NL_Guidance_TriggerGPSDataChange(void* h, const _NLG_GPS_Data& fix, _NE_CoordsType_Enum type);
int NL_Guidance_TriggerPDRDataChange(void* h, const _NLG_GPS_Data& fix, _NE_CoordsType_Enum type);
int NL_Guidance_ChangePDRStrategyConfig(void* h, const _NLG_PDR_Config_Data& config);
// Done after the call: 2 for a null handle, else 0.
int NL_Guidance_SetRotateMode(void* h, _Enum_Navi_Rotate_Mode mode);
// Value getters: 0 for a null handle.
int NL_Guidance_GetGPSDriftModeStatus(void* h);
int NL_Guidance_GetPDRModeStatus(void* h);
int NL_Guidance_GetPDRTurningCornerModeStatus(void* h);
int NL_Guidance_GetPDRUsingStatusInTurningCorner(void* h);
int NL_Guidance_GetRotateMode(void* h);
int NL_Guidance_GetFacePoiInfo(void* h, _NE_FacePoi_MessageContent_t& out);
int NL_Guidance_ChangeWalkDirectionStrategyConfig(void* h, const _NLG_SENSOR_USE_WALK_DIRECTION& config);
// No result.
void NL_Guidance_SetGPSDriftModeStatus(void* h, int status);
void NL_Guidance_SetPDRModeStatus(void* h, int status);
void NL_Guidance_SetPDRTurningCornerModeStatus(void* h, int status);
void NL_Guidance_SetYawByHMMStatus(void* h, int on);
void NL_Guidance_TriggerSensorVerification(void* h, int verified);
void NL_Guidance_GetPDRDataCollect(void* h, int& lost, int& drift, int& driftOffRoute);
void NL_Guidance_SetVdJsonString(void* h, const CVString& text);

// Maneuver kinds that are walking facilities (34-39, 56, 65, 66) and those
// shown to the user (also 67, 68): 1 or 0.
int NL_ManeuverKindIsWalkKind(_NE_Maneuver_Kind_Enum kind);
int NL_ManeuverKindIsNeedShow(_NE_Maneuver_Kind_Enum kind);

// Layer data, bounds and view (status forwarders: 2 for a null handle, else
// the control's result).
int NL_Guidance_GetShowNaviData(void* h, _NLG_ShowGuideData_Type_Enum type, CVBundle& out, unsigned long arg,
                                void*& extra);
int NL_Guidance_GetShowGuideLineData(void* h, CVBundle& out, unsigned long arg, void*& extra);
int NL_Guidance_GetShowIndoorRouteData(void* h, CVBundle& out, unsigned long arg, void*& extra);
int NL_Guidance_GetStartIndoorDoorShowGuideLineData(void* h, CVBundle& out, unsigned long arg, void*& extra);
int NL_Guidance_GetDestIndoorDoorShowGuideLineData(void* h, CVBundle& out, unsigned long arg, void*& extra);
int NL_Guidance_GetShowArRouteData(void* h, CVBundle& out, unsigned long arg, void*& extra);
int NL_Guidance_GetShowArNodeData(void* h, CVBundle& out, unsigned long arg, void*& extra);
int NL_Guidance_GetGuideboardData(void* h, CVArray<CVBundle>& boards);
// Fits the main map to the route.
int NL_Guidance_ZoomToRouteBound(void* h);
// Done after the call: 2 for a null handle, else 0.
int NL_Guidance_GetCarRotateAngle(void* h, double& out);
// True or false: 2 for a null handle, 0 true, 3 false.
int NL_Guidance_PlaySound(void* h, const unsigned short* text);
int NL_Guidance_GetNaviRouteBoundWithNoMargin(void* h, CVRect& rect);
int NL_Guidance_GetLeftNaviRouteBound(void* h, CVRect& rect);
int NL_Guidance_GetNaviRouteBound(void* h, CVRect& rect);
// Value getters: 0 for a null handle.
int NL_Guidance_SetARRouteResID(void* h, int first, int second);
int NL_Guidance_GetWalkCountData(void* h, CVBundle& out);
int NL_Guidance_GetTravelData(void* h, _NE_TravelData_t& out);
// No result.
void NL_Guidance_GetUploadRecordParamBundle(void* h, CVBundle& out);
void NL_Guidance_ShowNPCModel(void* h, int on);
void NL_Guidance_SetTrackRecordValid(void* h, int valid);
void NL_Guidance_SetAvageSpeed(void* h, float speed);

}  // namespace walk_navi
