#include "app/walk/guidance/driver_guide/src/walk_routeguide.h"

#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {

namespace {

int OneOrTwo(int r) { return r == 1 ? 1 : 2; }

}  // namespace

CRouteGuide::CRouteGuide() : m_director(NNew<CRouteGuideDirector>(1, __FILE__, __LINE__)) {}

CRouteGuide::~CRouteGuide() { NDelete(m_director); }

void CRouteGuide::Init(const CRGConfig* config, _NE_SoundMode_Enum soundMode) {
    if (m_director) m_director->Init(config, soundMode);
}

int CRouteGuide::SetNaviType(_NE_NaviType_Enum t) { return m_director ? m_director->SetNaviType(t) : 2; }

int CRouteGuide::SupportIndoorNavi(int on) { return m_director ? m_director->SupportIndoorNavi(on) : 2; }

int CRouteGuide::SetNaviScene(_NE_NaviScene_Enum s) { return m_director ? m_director->SetNaviScene(s) : 2; }

int CRouteGuide::RemoveAllDeqActions() { return m_director ? m_director->RemoveAllDeqActions() : 2; }

int CRouteGuide::SetRouteResult(CRoute* route) {
    return m_director ? OneOrTwo(m_director->SetRouteResult(route)) : 2;
}

int CRouteGuide::SetPanoramaData(CRoutePanoramaData* data) {
    return m_director ? OneOrTwo(m_director->SetPanoramaData(data)) : 2;
}

int CRouteGuide::UpdatePanoMapData(unsigned addDist, int loaded) {
    return m_director ? OneOrTwo(m_director->UpdatePanoMapData(addDist, loaded)) : 2;
}

int CRouteGuide::TriggerSensorInfo(const _NE_Sensor_Info_t& info) {
    return m_director ? OneOrTwo(m_director->TriggerSensorInfo(info)) : 2;
}

int CRouteGuide::SetNaviStatus(_NE_Guide_Status_Enum status, _NE_Guide_SubStatus_Enum subStatus) {
    return m_director ? OneOrTwo(m_director->SetNaviStatus(status, subStatus)) : 2;
}

int CRouteGuide::GetNaviStatus(_NE_Guide_Status_Enum& status, _NE_Guide_SubStatus_Enum& subStatus) {
    return m_director ? OneOrTwo(m_director->GetNaviStatus(status, subStatus)) : 2;
}

int CRouteGuide::GetStartInfo(_RG_GP_Start_Info_t& out) {
    return m_director ? OneOrTwo(m_director->GetStartInfo(out)) : 2;
}

int CRouteGuide::GetStartFacePoiInfo(_RG_GP_Start_Info_t& out) {
    return m_director ? OneOrTwo(m_director->GetStartFacePoiInfo(out)) : 2;
}

int CRouteGuide::BuildStartFacePoiVoiceNoGPS(CVString& voice) {
    return m_director ? OneOrTwo(m_director->BuildStartFacePoiVoiceNoGPS(voice)) : 2;
}

int CRouteGuide::BuildStartFacePoiSimpleTextNoGPS(CVString& text, CVArray<_NE_StrSeparateIdx_t>& separators) {
    return m_director ? OneOrTwo(m_director->BuildStartFacePoiSimpleTextNoGPS(text, separators)) : 2;
}

int CRouteGuide::GetParagraphAction(_NE_Paragraph_t& paragraph, int index, int offset) {
    return m_director ? OneOrTwo(m_director->GetParagraphAction(paragraph, index, offset)) : 2;
}

int CRouteGuide::GetParagraphShapeIndex(int index, int offset, _NE_ParagraphShapeIndex_t& out) {
    return m_director ? OneOrTwo(m_director->GetParagraphShapeIndex(index, offset, out)) : 2;
}

int CRouteGuide::GetParagraphShapePoints(CVArray<_NE_Pos_t>& points, int& insertDirect, int index, int offset) {
    return m_director ? OneOrTwo(m_director->GetParagraphShapePoints(points, insertDirect, index, offset)) : 2;
}

int CRouteGuide::GetMapMatchResult(_Match_Result_t& out) { return m_director ? m_director->GetMapMatchResult(out) : 2; }

int CRouteGuide::GetJourneyAddDist() { return m_director ? m_director->GetJourneyAddDist() : 0; }

int CRouteGuide::GetOutdoorLastParagraphSignActionID(int& id) {
    return m_director ? OneOrTwo(m_director->GetOutdoorLastParagraphSignActionID(id)) : 2;
}

int CRouteGuide::GetIndoorLastParagraphSignActionID(int& id, const _RouteID_t& routeId) {
    return m_director ? OneOrTwo(m_director->GetIndoorLastParagraphSignActionID(id, routeId)) : 2;
}

int CRouteGuide::GetLastParagraphSignActionID(int& id) {
    return m_director ? OneOrTwo(m_director->GetLastParagraphSignActionID(id)) : 2;
}

int CRouteGuide::GetFirstParagraphAction(_NE_Paragraph_t& paragraph) {
    return m_director ? OneOrTwo(m_director->GetFirstParagraphAction(paragraph)) : 2;
}

void CRouteGuide::SetStartFacePoiBuildTime(unsigned tick) {
    if (m_director) m_director->SetStartFacePoiBuildTime(tick);
}

int CRouteGuide::SetMapMatchResult(const _Match_Result_t* result) {
    return m_director ? OneOrTwo(m_director->SetMapMatchResult(result)) : 2;
}

int CRouteGuide::PopupCurActions(CRGEvents** events) {
    return m_director ? OneOrTwo(m_director->PopupCurEvents(events)) : 2;
}

void CRouteGuide::ChangeGuideSetting(const _NE_Guide_Setting_t& setting) {
    if (m_director) m_director->ChangeGuideSetting(setting);
}

}  // namespace walk_navi
