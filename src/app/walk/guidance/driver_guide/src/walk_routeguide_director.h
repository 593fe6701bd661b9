// CRouteGuideDirector: guidance of one route. It owns the route's guide
// points, the two action writers, the paragraph queue (the sign actions of
// the whole route, walking only), the event list and the journey progress,
// and keeps the last match result. Each match result on the route turns the
// writers' active actions into events (voice, sign, highlighted POI,
// remaining distance and time, start face-POI hint).
//
// Result codes: 1 success; 2 failure or nothing found; 3 out of memory;
// 4 bad argument; 9 no paragraph queue; 0 not found in a paragraph queue.
//
// Threads: the engine thread; the paragraph queries from any thread. The
// mutex guards the paragraph queue; it is a leaf (nothing under it calls
// out or takes another lock).
#pragma once

#include "app/walk/guidance/driver_guide/src/walk_routeguide_action.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_config.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_def.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_event.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_guidepoint.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_voice.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {

class CRoutePanoramaData;
class CRGSignAction;
class CRGSpeakAction;

class CRouteGuideDirector {
public:
    CRouteGuideDirector();
    // Destroys the guide points, the paragraph queue and the events.
    ~CRouteGuideDirector();
    CRouteGuideDirector(const CRouteGuideDirector&) = delete;
    CRouteGuideDirector& operator=(const CRouteGuideDirector&) = delete;

    // Zeroes the progress, the match result and the sensor reading, drops
    // every event and hands the configuration to the writers; keeps the
    // guide points, the paragraph queue and the route.
    void Init(const CRGConfig* config, _NE_SoundMode_Enum soundMode);
    int SetNaviType(_NE_NaviType_Enum t);
    int SupportIndoorNavi(int on);
    int SetNaviScene(_NE_NaviScene_Enum s);
    int RemoveAllDeqActions();
    // Replaces the guide points by those of route (none for null) and hands
    // the route to the writers: 1, or 3 when they cannot be allocated.
    int SetRouteResult(CRoute* route);
    int SetPanoramaData(CRoutePanoramaData* data);
    // 2 without guide points.
    int UpdatePanoMapData(unsigned addDist, int loaded);
    int TriggerSensorInfo(const _NE_Sensor_Info_t& info);
    // Under status 2 or 3, a change to sub-status 1 or 4 initialises the
    // writers and (walking) rebuilds the paragraph queue; then one update.
    // 1, or 3 when the update ran out of memory.
    int SetNaviStatus(_NE_Guide_Status_Enum status, _NE_Guide_SubStatus_Enum subStatus);
    int GetNaviStatus(_NE_Guide_Status_Enum& status, _NE_Guide_SubStatus_Enum& subStatus) const;
    // 2 without guide points (or, for the face POI, without one).
    int GetStartInfo(_RG_GP_Start_Info_t& out) const;
    int GetStartFacePoiInfo(_RG_GP_Start_Info_t& out) const;
    // The start face-POI hint for a start without a fix: 1, or 2 without a
    // face POI or with an empty name. The voice gets tokens appended; the
    // text and its separators are replaced.
    int BuildStartFacePoiVoiceNoGPS(CVString& voice);
    int BuildStartFacePoiSimpleTextNoGPS(CVString& text, CVArray<_NE_StrSeparateIdx_t>& separators);
    // 4 for a null result; 3 when an event could not be made (the events
    // made before stay queued); else 1.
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
    // The director's event list; it stays the director's. Always 1.
    int PopupCurEvents(CRGEvents** events);

    // Event builders; each fills event's record. BuildVoiceEvent: 1, or 3
    // when the voice text could not be allocated. The sign builders: 0 when
    // the sign is not of their kind (or a remaining distance is filtered
    // out), else 1 (the record may stay kind 0 when there is nothing to show).
    int BuildVoiceEvent(CRGSpeakAction* action, CRGEvent* event);
    int BuildSimpleMapEvent(CRGSignAction* action, CRGEvent* event);
    int BuildHighLightPOIEvent(CRGSignAction* action, CRGEvent* event);
    int BuildRemainInfoEvent(CRGSignAction* action, CRGEvent* event);
    // The nearest facility within 100 m ahead, else the last passed one: 1;
    // 0 without a route or a facility.
    int AddTrafficFacilitiesToSimpleMapEvent(CRGEvent* event);
    // The sign picture of a maneuver kind (1-40; others leave name). The
    // start (kind 1) also sets heading to the sensor heading in whole degrees.
    void GetSimpleMapFileName(_NE_Maneuver_Kind_Enum kind, CVString& name, unsigned& heading) const;
    // 1 passes rounded (it differs from the last remaining distance shown,
    // or none was shown) and makes it the last one; 0 filters it out.
    int FilterRemainInfoAction(int rounded);
    // True for a new start sign while the route has a start face POI (info
    // then holds its start information).
    bool StartFacePoiActionIsStartState(const CRGSignAction* action, _RG_GP_Start_Info_t& info) const;
    // Appends a start face-POI event of kind 11 or 13: 1; 3 out of memory;
    // 2 for an event without its record.
    int BuildStartFacePoiEvent(_RG_EventKind_Enum kind, const _RG_GP_Start_Info_t& info);

    // Paragraphs of the route overview; each query holds the mutex.
    // 1, or 3 out of memory (no queue then).
    int BuildParagraphActionQueue();
    // 9 without a queue; 0 out of range; 1 and the entry.
    int GetParagraphSignAction(CRGSignAction** out, int index, int offset) const;
    int GetFirstParagraphSignAction(CRGSignAction** out) const;
    // The first index whose action distance is at least distance (and of
    // the same route id in the first form): 1; 0 none; -1 stored without a
    // queue or action.
    int GetParagraphID(int& id, int distance, const _RouteID_t& routeId) const;
    int GetParagraphID(int& id, const CRGSignAction* action) const;
    int GetParagraphID(int& id, int distance) const;
    int GetParagraphAction(_NE_Paragraph_t& paragraph, int index, int offset) const;
    int GetFirstParagraphAction(_NE_Paragraph_t& paragraph) const;
    int GetLastParagraph(_NE_Paragraph_t& paragraph) const;
    int GetParagraphShapeIndex(int index, int offset, _NE_ParagraphShapeIndex_t& out) const;
    int GetParagraphShapePoints(CVArray<_NE_Pos_t>& points, int& insertDirect, int index, int offset) const;
    int GetLastParagraphSignActionID(int& id) const;
    int GetOutdoorLastParagraphSignActionID(int& id) const;
    int GetIndoorLastParagraphSignActionID(int& id, const _RouteID_t& routeId) const;

    // The writers, for tests and the engine's readers.
    CRGActionWriterControl& GetWriterControl() { return m_writers; }

private:
    int UpdateJP();
    int Update();
    // One event for one active action: 1 (queued or nothing to show), 3 out
    // of memory.
    int MakeEvent(CRGAction* action);
    void DestroyGuidePoints();
    void ClearEvents();
    void DeleteParagraphDeqActions();
    int MaxWords() const;
    void PictureName(_NE_Maneuver_Kind_Enum kind, CVString& name) const;
    // Unlocked forms of the paragraph queries; the caller holds the mutex.
    CRGSignAction* ParagraphAt(int i) const;
    // 9 without a queue, 0 out of range, else 1 and the entry (null when it
    // is not a sign action).
    int ParagraphEntry(int index, int offset, CRGSignAction** out) const;
    // The start road's name and the face POI's shortened name: false
    // without a face POI or with an empty name.
    bool StartFacePoiNames(CVString& road, CVString& poi) const;
    int ParagraphIdOf(int distance, const _RouteID_t* routeId) const;
    int FillParagraph(CRGSignAction* action, _NE_Paragraph_t& paragraph, bool full) const;
    int LastParagraphIdWhere(int& id, const _RouteID_t* routeId, bool outdoorOnly) const;

    const CRGConfig* m_config = nullptr;
    _NE_NaviType_Enum m_naviType = NE_NaviType_Walk;
    _NE_SoundMode_Enum m_soundMode = NE_SoundMode_None;
    CRGGuidePoints* m_guidePoints = nullptr;     // NNew block of one, owned
    CRGActionQueue* m_paragraphs = nullptr;      // NNew block of one, owned with its actions
    bool m_paragraphsOrdered = false;            // one route, distances not falling, no null
    mutable int m_paragraphHint = -1;  // the ordered queue's last answer, under m_mutex
    _RG_JourneyProgress_t m_preJp{};
    _RG_JourneyProgress_t m_jp{};
    _NE_NaviScene_Enum m_scene = NE_NaviScene_Outdoor;
    int m_indoorSupport = 0;
    CRGActionWriterControl m_writers;
    _NE_Guide_Setting_t m_guideSetting{};
    CRoute* m_route = nullptr;                   // not owned
    _Match_Result_t m_match{};
    CRGEvents m_events;
    CVArray<CRGAction*> m_active;  // the writers' active actions of the last update
    CRGEvent* m_spareEvent = nullptr;  // NNew, owned: an event a builder left empty
    int m_lastRemainDist = -1;
    _NE_Sensor_Info_t m_sensor{};
    CRoutePanoramaData* m_pano = nullptr;        // not owned
    CRGVCContainer m_phrases;
    mutable CNMutex m_mutex;                     // guards m_paragraphs and the status; a leaf
};

}  // namespace walk_navi
