#include "app/walk/logic/src/guidance/walk_navi_guidance_api.h"

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_navi_host_callbacks.h"

namespace walk_navi {
namespace {

CNaviGuidanceControl* Ctl(void* h) { return static_cast<CNaviGuidanceControl*>(h); }

}  // namespace

// Family bodies: a null handle answers the family's value.
#define NLG_STATUS(call) \
    if (!h) return 2;    \
    return Ctl(h)->call
#define NLG_DONE(call) \
    if (!h) return 2;  \
    Ctl(h)->call;      \
    return 0
#define NLG_TRUE(call) \
    if (!h) return 2;  \
    return Ctl(h)->call ? 0 : 3
#define NLG_VALUE(call) \
    if (!h) return 0;   \
    return Ctl(h)->call
#define NLG_VOID(call) \
    if (h) Ctl(h)->call

int NL_Guidance_GetSimpleMap(void* h, _NE_SimpleMap_MessageContent_t& out) { NLG_STATUS(GetSimpleMapInfo(out)); }
int NL_Guidance_GetHighlightPOI(void* h, _NE_HighLightPOI_Update_Type_Enum& type, _NE_HighlightPOIInfo_t& info) {
    NLG_STATUS(GetHighlightPOIInfo(type, info));
}
int NL_Guidance_GetMatchRouteInfo(void* h, NE_MatchRoute_Info_t& out) { NLG_STATUS(GetMatchRouteInfo(out)); }
int NL_Guidance_GetLastLocationRouteInfo(void* h, NE_LastLocation_Info_t& out) {
    NLG_STATUS(GetLastLocationInfo(out));
}
int NL_Guidance_GetRoutePlanResult(void* h, _NE_RoutePlan_Result_t& out) { NLG_STATUS(GetRoutePlanResult(out)); }
int NL_GetRemainRouteInfo(void* h, _NE_RemainDistTime_MessageContent_t& out) { NLG_STATUS(GetRemainRouteInfo(out)); }
int NL_Guidance_TriggerGPSDataChange(void* h, const _NLG_GPS_Data& fix, _NE_CoordsType_Enum type) {
    NLG_STATUS(TriggerGPSDataChange(fix, type));
}
int NL_Guidance_TriggerPDRDataChange(void* h, const _NLG_GPS_Data& fix, _NE_CoordsType_Enum type) {
    NLG_STATUS(TriggerPDRDataChange(fix, type));
}
int NL_Guidance_ChangePDRStrategyConfig(void* h, const _NLG_PDR_Config_Data& config) {
    NLG_STATUS(ChangePDRStrategyConfig(config));
}
int NL_Guidance_SetRotateMode(void* h, _Enum_Navi_Rotate_Mode mode) { NLG_DONE(SetRotateMode(mode)); }
int NL_Guidance_GetGPSDriftModeStatus(void* h) { NLG_VALUE(GetGPSDriftModeStatus()); }
int NL_Guidance_GetPDRModeStatus(void* h) { NLG_VALUE(GetPDRModeStatus()); }
int NL_Guidance_GetPDRTurningCornerModeStatus(void* h) { NLG_VALUE(GetPDRTurningCornerModeStatus()); }
int NL_Guidance_GetPDRUsingStatusInTurningCorner(void* h) { NLG_VALUE(GetPDRUsingStatusInTurningCorner()); }
int NL_Guidance_GetRotateMode(void* h) { NLG_VALUE(GetRotateMode()); }
int NL_Guidance_GetFacePoiInfo(void* h, _NE_FacePoi_MessageContent_t& out) { NLG_VALUE(GetFacePoiInfo(out)); }
int NL_Guidance_ChangeWalkDirectionStrategyConfig(void* h, const _NLG_SENSOR_USE_WALK_DIRECTION& config) {
    NLG_VALUE(ChangeSensorUseWalkDirecitonStrategyConfig(config));
}
void NL_Guidance_SetGPSDriftModeStatus(void* h, int status) { NLG_VOID(SetGPSDriftModeStatus(status)); }
void NL_Guidance_SetPDRModeStatus(void* h, int status) { NLG_VOID(SetPDRModeStatus(status)); }
void NL_Guidance_SetPDRTurningCornerModeStatus(void* h, int status) { NLG_VOID(SetPDRTurningCornerModeStatus(status)); }
void NL_Guidance_SetYawByHMMStatus(void* h, int on) { NLG_VOID(SetYAWSwitchByHMM(on)); }
void NL_Guidance_TriggerSensorVerification(void* h, int verified) { NLG_VOID(TriggerSensorVerification(verified)); }
void NL_Guidance_GetPDRDataCollect(void* h, int& lost, int& drift, int& driftOffRoute) {
    NLG_VOID(getPDRDataCollect(lost, drift, driftOffRoute));
}
void NL_Guidance_SetVdJsonString(void* h, const CVString& text) { NLG_VOID(SetVdJsonString(text)); }

int NL_Guidance_Create(void** out) {
    if (!out) return 3;
    CNaviGuidanceControl* c = NNew<CNaviGuidanceControl>(1, __FILE__, __LINE__);
    if (!c) return 4;
    *out = c;
    return 0;
}

int NL_Guidance_Release(void* h) {
    if (!h) return 2;
    Ctl(h)->Uninit();
    NDelete(Ctl(h));
    return 0;
}

int NL_Guidance_Init(void* h, const _NLG_Config_t& config) { NLG_STATUS(Init(config)); }
int NL_Guidance_SetLocateMode(void* h, _NE_Locate_Mode_Enum mode) { NLG_STATUS(SetLocateMode(mode)); }
int NL_Guidance_GetLocateMode(void* h, _NE_Locate_Mode_Enum& mode) { NLG_STATUS(GetLocateMode(mode)); }
int NL_Guidance_TriggerNetStatusChange(void* h, _NE_NetStatus_Enum status) {
    NLG_STATUS(TriggerNetStatusChange(status));
}
int NL_Guidance_TriggerGPSStarChange(void* h, const _NE_GPS_Star_t& star) { NLG_STATUS(TriggerGPSStarChange(star)); }
int NL_Guidance_TriggerSensorInfo(void* h, _NE_Sensor_Info_t& info) { NLG_STATUS(TriggerSensorInfo(info)); }
int NL_Guidance_SetVehiclePos(void* h, const NLG_RouteNode_t& node) { NLG_STATUS(SetVehiclePos(node)); }
int NL_Guidance_SetNaviNodes(void* h, const CVArray<NLG_RouteNode_t>& nodes) { NLG_STATUS(SetNaviNodes(nodes)); }
int NL_Guidance_GetCurPosInfo(void* h, _NE_CurPosInfo_t& info) { NLG_STATUS(GetCurPosInfo(info)); }
int NL_Guidance_GetCalcMode(void* h, _NE_RoutePlan_Mode_Enum& mode) { NLG_STATUS(GetCalcMode(mode)); }
int NL_Guidance_SearchRoutePlan(void* h, CVBundle request, int& requestId) {
    NLG_STATUS(SearchRoutePlan(request, requestId));
}
int NL_Guidance_GetProtobufResult(void* h, int kind, void** out, int& length) {
    NLG_STATUS(GetProtobufResult(kind, out, length));
}
int NL_Guidance_CalcRoute(void* h, const _NE_RouteData_ModeData_t& data) { NLG_STATUS(CalcRoute(data)); }
int NL_Guidance_CalcRoute(void* h, const CVArray<_NE_RouteData_ModeData_t>& entries) {
    if (!h) return 2;
    for (int i = 0; i < entries.GetSize(); ++i)
        if (entries[i].dataMode == 0) return 2;
    return Ctl(h)->CalcRoute(entries);
}
int NL_Guidance_CancelCalcRoute(void* h) { NLG_STATUS(CancelCalcRoute()); }
int NL_Guidance_PauseReRouteCalcRoute(void* h) { NLG_STATUS(PauseReRouteCalcRoute()); }
int NL_Guidance_ResumeReRouteCalcRoute(void* h) { NLG_STATUS(ResumeReRouteCalcRoute()); }
int NL_Guidance_RemoveRoute(void* h) { NLG_STATUS(RemoveRoute()); }
int NL_Guidance_PrepareRouteGuide(void* h) { NLG_STATUS(PrepareRouteGuide()); }
int NL_Guidance_StartRouteGuide(void* h) { NLG_STATUS(StartRouteGuide()); }
int NL_Guidance_PauseRouteGuide(void* h) { NLG_STATUS(PauseRouteGuide()); }
int NL_Guidance_ResumeRouteGuide(void* h) { NLG_STATUS(ResumeRouteGuide()); }
int NL_Guidance_StopRouteGuide(void* h) { NLG_STATUS(StopRouteGuide()); }
int NL_Guidance_SetBrowseStatus(void* h, int status) { NLG_STATUS(SetBrowseStatus(status)); }
int NL_Guidance_GetParagraph(void* h, _NE_Paragraph_t& paragraph, int index, int offset) {
    NLG_STATUS(GetParagraph(paragraph, index, offset));
}
int NL_Guidance_GetFirstParagraph(void* h, _NE_Paragraph_t& paragraph) { NLG_STATUS(GetFirstParagraph(paragraph)); }
int NL_Guidance_SetParagraphFocus(void* h, int index) { NLG_STATUS(SetParagraphFocus(index)); }
int NL_Guidance_GetRouteDataBuffer(void* h, unsigned& length, char* buffer) {
    NLG_STATUS(GetRouteDataBuffer(length, buffer));
}
int NL_Guidance_GetRouteInfo(void* h, _NE_RoutePlan_Mode_Enum mode, _NE_RouteInfo_t& out) {
    NLG_STATUS(GetRouteInfo(mode, out));
}
int NL_Guidance_GetRouteInfoItemPano(void* h, unsigned index, _NE_PanoramaRequestData_t& out) {
    NLG_STATUS(GetRouteInfoItemPano(index, out));
}
int NL_Guidance_GetPOIPanoramaPosInfoTable(void* h, unsigned& count, _NE_POIPanoramaPosInfo_t* table) {
    NLG_STATUS(GetPOIPanoramaPosInfoTable(count, table));
}
int NL_Guidance_ReleasePanoramaRoute(void* h, _NE_PanoramaRoute_t& route) { NLG_STATUS(ReleasePanoramaRoute(route)); }
int NL_Guidance_ReleasePanoramaImage(void* h, _NE_PanoramaMap_MessageContent_t& content) {
    NLG_STATUS(ReleasePanoramaImage(content));
}
int NL_Guidance_GetCurPanoImage(void* h, _NE_PanoramaMap_MessageContent_t& out) { NLG_STATUS(GetCurPanoImage(out)); }
int NL_Guidance_GetCurViaPoiPanoImage(void* h, _NE_PanoramaMap_MessageContent_t& out) {
    NLG_STATUS(GetCurViaPoiPanoImage(out));
}
int NL_Guidance_ReleaseRouteInfo(void* h, _NE_RouteInfo_t& info) { NLG_STATUS(ReleaseRouteInfo(info)); }
int NL_Guidance_GetCurPanoramaRoute(void* h, unsigned index, const _NE_Pos_Ex_t& position, unsigned distance,
                                    _NE_PanoramaRoute_t& out) {
    if (!h) return 2;
    _NE_Pos_t gcj{};
    if (!coordtrans("zq09mc", "gcj02ll", position.x, position.y, gcj.x, gcj.y)) return 3;
    return Ctl(h)->GetCurPanoramaRoute(index, gcj, distance, out);
}

int NL_Guidance_SetNaviType(void* h, _NE_NaviType_Enum type) { NLG_DONE(SetNaviType(type)); }
int NL_Guidance_SetNaviMode(void* h, _NE_NaviMode_Enum mode) { NLG_DONE(SetNaviMode(mode)); }
int NL_Guidance_ShowArLayerInVPS(void* h, int show) { NLG_DONE(ShowArLayersInVPS(show)); }
int NL_Guidance_SupportIndoorNavi(void* h, int on) { NLG_DONE(SupportIndoorNavi(on)); }
int NL_Guidance_GetCurCorrectDirection(void* h, int& direction) { NLG_DONE(GetCurCorrectDirection(direction)); }
int NL_Guidance_GetChangedFloorInfo(void* h, _NE_FloorInfo_t& out) { NLG_DONE(GetChangedFloorInfo(out)); }
int NL_Guidance_SetNeedShowCrossArrow(void* h, int on) { NLG_DONE(SetNeedShowCrossArrow(on)); }
int NL_Guidance_GetViewAllStatus(void* h, int& out) {
    if (!h) return 2;
    out = Ctl(h)->GetViewAllStatus();
    return 0;
}

int NL_Guidance_GetCarPoint(void* h, _NE_Pos_t& out) { NLG_TRUE(GetCarPoint(out, static_cast<_NE_CoordsType_Enum>(3))); }
int NL_Guidance_GetCarPointOfMC(void* h, _NE_Pos_t& out) { NLG_TRUE(GetCarPoint(out, NE_Coords_MC)); }
int NL_Guidance_GetParagraphBound(void* h, int paragraph, CVRect& rect) {
    NLG_TRUE(GetParagraphBound(paragraph, rect));
}

int NL_Guidance_GetNaviType(void* h) { NLG_VALUE(GetNaviType()); }
int NL_Guidance_PositionNearbyRoute(void* h, const _NE_Pos_t& pos, unsigned range) {
    NLG_VALUE(PositionNearbyRoute(pos, range));
}
int NL_Guidance_IsSupportIndoorNavi(void* h) { NLG_VALUE(IsSupportIndoorNavi()); }
int NL_Guidance_GetNaviNodes(void* h, CVArray<NLG_RouteNode_t>& nodes) { NLG_VALUE(GetNaviNodes(nodes)); }
int NL_Guidance_GetTrafficFacilities(void* h, CVArray<_NE_TrafficFacilities>& out) {
    NLG_VALUE(GetTrafficFacilities(out));
}

void NL_Guidance_SetNetStatistics(void* h, const _NE_Net_StatisticsTable_t& table) { NLG_VOID(SetNetStatistics(table)); }
void NL_Guidance_SetGuideTextMaxWordCnt(void* h, int count) { NLG_VOID(SetGuideTextMaxWordCnt(count)); }
void NL_Guidance_NeedShowPoiPanoImage(void* h, int show) { NLG_VOID(NeedShowPoiPanoImage(show)); }
void NL_Guidance_SetInitalGPS(void* h, CVArray<_NE_GPS_Pos_t>& fixes, _NE_CoordsType_Enum type) {
    NLG_VOID(SetInitalGPS(fixes, type));
}
void NL_Guidance_GetConnectedPois(void* h, CVArray<_NE_ConnectedPoi_t>& out) { NLG_VOID(GetConnectedPois(out)); }
void NL_Guidance_GetPois(void* h, CVArray<_NE_Poi_t>& out) { NLG_VOID(GetPois(out)); }
void NL_Guidance_GetIndoorAllPoi(void* h, CVArray<_NE_IndoorPoi_t>& out) { NLG_VOID(GetIndoorAllPoi(out)); }
void NL_Guidance_GetIndoorPoi(void* h, CVString& building, CVString& floor, CVArray<_NE_IndoorPoi_t>& out) {
    NLG_VOID(GetIndoorPoi(building, floor, out));
}
void NL_Guidance_ShowFloor(void* h, CVString& building, CVString& floor) { NLG_VOID(ShowFloor(building, floor)); }
void NL_Guidance_SetOriNaviOverlooking(void* h, int overlooking) { NLG_VOID(SetOriNaviOverlooking(overlooking)); }
void NL_Guidance_SetCheatWeight(void* h, float weight) { NLG_VOID(SetCheatWeight(weight)); }
void NL_Guidance_SetZoomLevel(void* h, float level) { NLG_VOID(SetZoomLevel(level)); }
void NL_Guidance_SetPhoneConfig(void* h, _NE_PhoneConfig_t config) { NLG_VOID(SetPhoneConfig(config)); }

#undef NLG_STATUS
#undef NLG_DONE
#undef NLG_TRUE
#undef NLG_VALUE
#undef NLG_VOID

int NL_Guidance_GetViaNaviNodes(void* h, CVArray<NLG_RouteNode_t>& out) {
    if (!h) return 0;
    const int r = Ctl(h)->GetNaviNodes(out);
    if (out.GetSize() > 1) {
        out.RemoveAt(out.GetSize() - 1);
        out.RemoveAt(0);
    }
    return r;
}

int NL_Guidance_GetNaviStatus(void* h, _NE_Guide_Status_t* status) {
    if (!h || !status) return 2;
    return Ctl(h)->GetNaviStatus(status);
}

int NL_Guidance_IsBrowseStatus(void* h) {
    if (!h) return 1;
    _NE_Guide_Status_t s{};
    if (Ctl(h)->GetNaviStatus(&s) != 0) return 1;
    return s.browseStatus;
}

int NL_Guidance_IsNaviYawing(void* h) {
    if (!h) return 0;
    _NE_Guide_Status_t s{};
    if (Ctl(h)->GetNaviStatus(&s) != 0) return 0;
    return s.subStatus == 3 ? 1 : 0;
}

int NL_Guidance_GetNavId(void* h, unsigned& id) {
    if (!h) return 0;
    id = NL_GetLaunchSystemTime() & 0xFFFFFFu;
    return 1;
}

int NL_Guidance_SetNaviScene(void* h, _NE_NaviScene_Enum) { return h ? 0 : 2; }
int NL_Guidance_SetOperateStatus(void*, int) { return 0; }
int NL_Guidance_SetNemaDemoParam(void*, const unsigned short*) { return -1; }
int NL_Guidance_SetAnalogNaviSpeed(void*, int) { return -1; }

int NL_ManeuverKindIsWalkKind(_NE_Maneuver_Kind_Enum kind) {
    return (kind >= 34 && kind <= 39) || kind == 56 || kind == 65 || kind == 66 ? 1 : 0;
}

int NL_ManeuverKindIsNeedShow(_NE_Maneuver_Kind_Enum kind) {
    return (kind >= 34 && kind <= 39) || kind == 56 || (kind >= 65 && kind <= 68) ? 1 : 0;
}

// Layer data, bounds and view --------------------------------------------------

int NL_Guidance_GetShowNaviData(void* h, _NLG_ShowGuideData_Type_Enum type, CVBundle& out, unsigned long arg,
                                void*& extra) {
    if (!h) return 2;
    return Ctl(h)->GetShowNaviData(type, out, arg, extra);
}
int NL_Guidance_GetShowGuideLineData(void* h, CVBundle& out, unsigned long arg, void*& extra) {
    if (!h) return 2;
    return Ctl(h)->GetShowGuideLineData(out, arg, extra);
}
int NL_Guidance_GetShowIndoorRouteData(void* h, CVBundle& out, unsigned long arg, void*& extra) {
    if (!h) return 2;
    return Ctl(h)->GetIndoorRouteData(out, arg, extra);
}
int NL_Guidance_GetStartIndoorDoorShowGuideLineData(void* h, CVBundle& out, unsigned long arg, void*& extra) {
    if (!h) return 2;
    return Ctl(h)->GetStartIndoorDoorShowGuideLineData(out, arg, extra);
}
int NL_Guidance_GetDestIndoorDoorShowGuideLineData(void* h, CVBundle& out, unsigned long arg, void*& extra) {
    if (!h) return 2;
    return Ctl(h)->GetDestIndoorDoorShowGuideLineData(out, arg, extra);
}
int NL_Guidance_GetShowArRouteData(void* h, CVBundle& out, unsigned long arg, void*& extra) {
    if (!h) return 2;
    return Ctl(h)->GetShowArRouteData(out, arg, extra);
}
int NL_Guidance_GetShowArNodeData(void* h, CVBundle& out, unsigned long arg, void*& extra) {
    if (!h) return 2;
    return Ctl(h)->GetShowArNodeData(out, arg, extra);
}
int NL_Guidance_GetGuideboardData(void* h, CVArray<CVBundle>& boards) {
    if (!h) return 2;
    return Ctl(h)->GetGuideboardData(boards);
}
int NL_Guidance_ZoomToRouteBound(void* h) {
    if (!h) return 2;
    return Ctl(h)->ZoomToRouteBound(NL_LogicMap_Main);
}
int NL_Guidance_GetCarRotateAngle(void* h, double& out) {
    if (!h) return 2;
    out = Ctl(h)->GetRotateAngle();
    return 0;
}
int NL_Guidance_PlaySound(void* h, const unsigned short* text) {
    if (!h) return 2;
    return Ctl(h)->PlaySound(text) ? 0 : 3;
}
int NL_Guidance_GetNaviRouteBoundWithNoMargin(void* h, CVRect& rect) {
    if (!h) return 2;
    return Ctl(h)->GetNaviRouteBoundWithNoMargin(rect) ? 0 : 3;
}
int NL_Guidance_GetLeftNaviRouteBound(void* h, CVRect& rect) {
    if (!h) return 2;
    return Ctl(h)->GetLeftNaviRouteBound(rect) ? 0 : 3;
}
int NL_Guidance_GetNaviRouteBound(void* h, CVRect& rect) {
    if (!h) return 2;
    return Ctl(h)->GetNaviRouteBound(rect) ? 0 : 3;
}
int NL_Guidance_SetARRouteResID(void* h, int first, int second) { return h ? Ctl(h)->SetARRouteResID(first, second) : 0; }
int NL_Guidance_GetWalkCountData(void* h, CVBundle& out) { return h ? Ctl(h)->GetFootMarkData(out) : 0; }
int NL_Guidance_GetTravelData(void* h, _NE_TravelData_t& out) { return h ? Ctl(h)->GetTravelData(out) : 0; }
void NL_Guidance_GetUploadRecordParamBundle(void* h, CVBundle& out) {
    if (h) Ctl(h)->GetUploadRecordParamBundle(out);
}
void NL_Guidance_ShowNPCModel(void* h, int on) {
    if (h) Ctl(h)->ShowNPCModel(on);
}
void NL_Guidance_SetTrackRecordValid(void* h, int valid) {
    if (h) Ctl(h)->SetTrackRecordValid(valid);
}
void NL_Guidance_SetAvageSpeed(void* h, float speed) {
    if (h) Ctl(h)->SetAvageSpeed(speed);
}

}  // namespace walk_navi
