// The running mode's flat API: each NL_RunningEngine_ function forwards to
// the Running_Control_ function of the same operation, which drives the one
// process-wide CRunningControl and the two running layers on the map handle
// given to Create.
//
// Results: 0 done, 2 no control (or no engine, or no map handle where
// said), 3 failure, 4 out of memory.
//
// Lock: one API lock guards the control pointer, the map handle and the two
// layer ids. No map call is made while it is held; the layer data callbacks
// hold it (then the control's route mutex) while the control fills their
// bundle, so Release waits for a callback under way before the control goes.
//
// Threads: any host thread; the layer callbacks on the map's threads; the
// layer-update and map-centre callbacks on the engine's thread.
#pragma once

#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/walk/logic/src/running/walk_running_control.h"
#include "app/walk/guidance/util/walk_navi_host_callbacks.h"

namespace walk_navi {

// The configuration of Init (the host's "last_max_dis", "last_max_dur",
// "target_dis", "uid" and "city_id").
struct _NL_RunningConfig_t {
    int lastMaxDistance;  // metres
    int lastMaxDuration;  // seconds
    int targetDistance;   // metres
    CVString uid;
    int cityId;
};

// Running figures for the host (GetRunningInfo leaves it untouched).
struct _RunningInfo {
    unsigned distance;
    unsigned duration;
    float pace;
    unsigned calories;
};

// Null map: 2. Keeps the first non-null map until Release. A control that
// exists: 0; else makes one: 0, or 4 without memory.
int NL_RunningEngine_Create(void* map);
// Removes both layers (those with an id), forgets the map, then destroys
// the control (its engine stopped and joined first). Always 0.
int NL_RunningEngine_Release();
// No control or map: 2. An engine that runs already: 3 and no layer added.
// Otherwise adds "walktrack" and "walktracknode", then starts the voice and
// the engine; when that fails (3) the two layers are removed again.
int NL_RunningEngine_Init(const _NL_RunningConfig_t& config);
int NL_RunningEngine_TriggerGPSDataChange(const _NLG_GPS_Data& fix, _NE_CoordsType_Enum type);
int NL_RunningEngine_TriggerRecordTime(unsigned int seconds);
// Share the speech registries of walking guidance. 0.
int NL_RunningEngine_RegisterTTS(NL_PlayTTSForManeuverFunc func);
int NL_RunningEngine_RegisterTTSWithPlaySoundInfo(NL_PlayTTSWithPlaySoundInfoFunc func);
int NL_RunningEngine_GetRunningTrackResult(_tavmo_vi::CVBundle& out);
int NL_RunningEngine_StartRecord();
int NL_RunningEngine_StopRecord();
int NL_RunningEngine_ResumeRecord();
int NL_RunningEngine_PauseRecord();
int NL_RunningEngine_SetTrackStatus(_NE_Running_TackStatus status);
int NL_RunningEngine_SwitchVoice(unsigned int value);
// 0; out untouched.
int NL_RunningEngine_GetRunningInfo(_RunningInfo& out);

int Running_Control_Create(void* map);
int Running_Control_Release();
int Running_Control_Init(const _NL_RunningConfig_t& config);
int Running_Control_TriggerGPSDataChange(const _NLG_GPS_Data& fix, _NE_CoordsType_Enum type);
int Running_Control_TriggerRecordTime(unsigned int seconds);
int Running_Control_RegisterTTS(NL_PlayTTSForManeuverFunc func);
int Running_Control_RegisterTTSWithPlaySoundInfo(NL_PlayTTSWithPlaySoundInfoFunc func);
int Running_Control_GetRunningTrackResult(_tavmo_vi::CVBundle& out);
int Running_Control_StartRecord();
int Running_Control_StopRecord();
int Running_Control_ResumeRecord();
int Running_Control_PauseRecord();
int Running_Control_SetTrackStatus(_NE_Running_TackStatus status);
int Running_Control_SwitchVoice(unsigned int value);
// Adds the two layers on map: 0; 2 for a null map.
int Running_MapControl_Init(IVMapbaseInterface* map);

// Layer data callbacks of "walktrack" and "walktracknode": 2 without a
// control, else 1 with the bundle filled.
int running_map_control_callback(_tavmo_vi::CVBundle& out, unsigned long layer, void*& user);
int running_map_control_callback2(_tavmo_vi::CVBundle& out, unsigned long layer, void*& user);
// 2 for a null control, else the control's getter.
int GetRunningTrackLayerDataCallback(CRunningControl* control, _tavmo_vi::CVBundle& out, unsigned long layer, void*& user);
int GetRunningPositionLayerDataCallback(CRunningControl* control, _tavmo_vi::CVBundle& out, unsigned long layer, void*& user);
// Handed to the engine: refreshes both layers; centres the map on (x, y),
// map Mercator metres, in an animated move of 300 ms.
void running_control_callback();
void running_control_callback2(double x, double y);

// The control, or null (tests).
CRunningControl* Running_Control_Get();

}  // namespace walk_navi
