// CRouteGuide: the guidance facade the navigation engine owns. It holds one
// CRouteGuideDirector and forwards every operation to it; most results are
// folded to 1 (the director's 1) or 2 (anything else).
//
// Without a director (its allocation failed) every operation answers 2 and
// changes nothing.
//
// Threads: as CRouteGuideDirector.
#pragma once

#include "app/walk/guidance/driver_guide/src/walk_routeguide_director.h"

namespace walk_navi {

class CRouteGuide {
public:
    CRouteGuide();
    ~CRouteGuide();
    CRouteGuide(const CRouteGuide&) = delete;
    CRouteGuide& operator=(const CRouteGuide&) = delete;

    void Init(const CRGConfig* config, _NE_SoundMode_Enum soundMode);
    int SetNaviType(_NE_NaviType_Enum t);
    int SupportIndoorNavi(int on);
    int SetNaviScene(_NE_NaviScene_Enum s);
    int RemoveAllDeqActions();
    int SetRouteResult(CRoute* route);
    int SetPanoramaData(CRoutePanoramaData* data);
    int UpdatePanoMapData(unsigned addDist, int loaded);
    int TriggerSensorInfo(const _NE_Sensor_Info_t& info);
    int SetNaviStatus(_NE_Guide_Status_Enum status, _NE_Guide_SubStatus_Enum subStatus);
    int GetNaviStatus(_NE_Guide_Status_Enum& status, _NE_Guide_SubStatus_Enum& subStatus);
    int GetStartInfo(_RG_GP_Start_Info_t& out);
    int GetStartFacePoiInfo(_RG_GP_Start_Info_t& out);
    int BuildStartFacePoiVoiceNoGPS(CVString& voice);
    int BuildStartFacePoiSimpleTextNoGPS(CVString& text, CVArray<_NE_StrSeparateIdx_t>& separators);
    int GetParagraphAction(_NE_Paragraph_t& paragraph, int index, int offset);
    int GetParagraphShapeIndex(int index, int offset, _NE_ParagraphShapeIndex_t& out);
    int GetParagraphShapePoints(CVArray<_NE_Pos_t>& points, int& insertDirect, int index, int offset);
    int GetMapMatchResult(_Match_Result_t& out);
    // 0 without a director.
    int GetJourneyAddDist();
    int GetOutdoorLastParagraphSignActionID(int& id);
    int GetIndoorLastParagraphSignActionID(int& id, const _RouteID_t& routeId);
    int GetLastParagraphSignActionID(int& id);
    int GetFirstParagraphAction(_NE_Paragraph_t& paragraph);
    void SetStartFacePoiBuildTime(unsigned tick);
    int SetMapMatchResult(const _Match_Result_t* result);
    // The director's event list (it stays the director's); pop its events.
    int PopupCurActions(CRGEvents** events);
    void ChangeGuideSetting(const _NE_Guide_Setting_t& setting);

    // The director, for the engine's own readers; null when it could not be made.
    const CRouteGuideDirector* GetDirector() const { return m_director; }

private:
    CRouteGuideDirector* m_director = nullptr;  // NNew block of one, owned
};

}  // namespace walk_navi
