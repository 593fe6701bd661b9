// CRouteGuideDirector: guidance of one route. It owns the route's guide
// points, the event list and the journey progress, keeps the last match
// result, and answers the engine's questions about the start, the status and
// the route paragraphs.
//
// The speak and sign writers are not attached yet: no paragraph queue is
// built (the paragraph queries answer 9) and the only events made are the
// start face-POI passed events of the guide points.
//
// Result codes: 1 success; 2 failure or nothing found; 3 out of memory;
// 4 bad argument; 9 no paragraph queue; 0 not found in a paragraph queue.
//
// Threads: the engine thread; the paragraph queries from any thread.
#pragma once

#include "app/walk/guidance/driver_guide/src/walk_routeguide_action.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_config.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_def.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_event.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_guidepoint.h"

namespace walk_navi {

class CRoutePanoramaData;

class CRouteGuideDirector {
public:
    CRouteGuideDirector();
    // Destroys the guide points and the events.
    ~CRouteGuideDirector();
    CRouteGuideDirector(const CRouteGuideDirector&) = delete;
    CRouteGuideDirector& operator=(const CRouteGuideDirector&) = delete;

    // Zeroes the progress, the match result and the sensor reading and drops
    // every event; keeps the guide points and the route.
    void Init(const CRGConfig* config, _NE_SoundMode_Enum soundMode);
    int SetNaviType(_NE_NaviType_Enum t);
    int SupportIndoorNavi(int on);
    int SetNaviScene(_NE_NaviScene_Enum s);
    int RemoveAllDeqActions();
    // Replaces the guide points by those of route (none for null): 1, or 3
    // when they cannot be allocated.
    int SetRouteResult(CRoute* route);
    int SetPanoramaData(CRoutePanoramaData* data);
    // 2 without guide points.
    int UpdatePanoMapData(unsigned addDist, int loaded);
    int TriggerSensorInfo(const _NE_Sensor_Info_t& info);
    int SetNaviStatus(_NE_Guide_Status_Enum status, _NE_Guide_SubStatus_Enum subStatus);
    int GetNaviStatus(_NE_Guide_Status_Enum& status, _NE_Guide_SubStatus_Enum& subStatus) const;
    // 2 without guide points (or, for the face POI, without one).
    int GetStartInfo(_RG_GP_Start_Info_t& out) const;
    int GetStartFacePoiInfo(_RG_GP_Start_Info_t& out) const;
    // 2: the texts come with the voice phrase table.
    int BuildStartFacePoiVoiceNoGPS(CVString& voice);
    int BuildStartFacePoiSimpleTextNoGPS(CVString& text, CVArray<_NE_StrSeparateIdx_t>& separators);
    // 4 for a null result; else 1 after the update.
    int SetMapMatchResult(const _Match_Result_t* result);
    int GetMapMatchResult(_Match_Result_t& out) const;
    int GetJourneyAddDist() const { return m_jp.addDist; }
    void SetStartFacePoiBuildTime(unsigned tick) { m_jp.startFacePoiBuildTime = tick; }
    const _RG_JourneyProgress_t& GetJourneyProgress() const { return m_jp; }
    const _RG_JourneyProgress_t& GetPreJourneyProgress() const { return m_preJp; }
    _NE_NaviScene_Enum GetNaviScene() const { return m_scene; }
    // The current route's guide points; null without a route.
    const CRGGuidePoints* GetGuidePoints() const { return m_guidePoints; }
    int ChangeGuideSetting(const _NE_Guide_Setting_t& setting);
    // The director's event list; it stays the director's.
    int PopupCurEvents(CRGEvents** events);

    // Paragraph queries: 9, there is no paragraph queue without the writers.
    int GetParagraphAction(_NE_Paragraph_t& paragraph, int index, int offset) const;
    int GetFirstParagraphAction(_NE_Paragraph_t& paragraph) const;
    int GetParagraphShapeIndex(int index, int offset, _NE_ParagraphShapeIndex_t& out) const;
    int GetParagraphShapePoints(CVArray<_NE_Pos_t>& points, int& insertDirect, int index, int offset) const;
    int GetLastParagraphSignActionID(int& id) const;
    int GetOutdoorLastParagraphSignActionID(int& id) const;
    int GetIndoorLastParagraphSignActionID(int& id, const _RouteID_t& routeId) const;

private:
    int UpdateJP();
    int Update();
    // Appends a start face-POI event of kind 11 or 13: 1; 3 out of memory;
    // 2 for an event without its record.
    int BuildStartFacePoiEvent(_RG_EventKind_Enum kind, const _RG_GP_Start_Info_t& info);
    void DestroyGuidePoints();
    void ClearEvents();

    const CRGConfig* m_config = nullptr;
    _NE_NaviType_Enum m_naviType = NE_NaviType_Walk;
    _NE_SoundMode_Enum m_soundMode = NE_SoundMode_None;
    CRGGuidePoints* m_guidePoints = nullptr;     // NNew block of one, owned
    _RG_JourneyProgress_t m_preJp{};
    _RG_JourneyProgress_t m_jp{};
    _NE_NaviScene_Enum m_scene = NE_NaviScene_Outdoor;
    int m_indoorSupport = 0;
    _NE_Guide_Setting_t m_guideSetting{};
    CRoute* m_route = nullptr;                   // not owned
    _Match_Result_t m_match{};
    CRGEvents m_events;
    int m_lastRemainDist = -1;
    _NE_Sensor_Info_t m_sensor{};
    CRoutePanoramaData* m_pano = nullptr;        // not owned
};

}  // namespace walk_navi
