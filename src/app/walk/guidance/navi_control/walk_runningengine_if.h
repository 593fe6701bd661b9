// CRunningEngineIF: the running-mode engine as its user sees it. A recorded
// run without a route: start, pause, resume and stop a run, hand in fixes and
// the running time; running information, vehicle refreshes, GPS state changes
// and spoken prompts come back as out-messages in the walking engine's frame
// and type numbers (fetched with GetMessageContent, freed with
// ReleaseMessageContent). Results: 1 success; 2 failure, not found or a
// stopped engine.
//
// Threads: operations from any caller thread; the out-message callback runs
// on the running thread "WalkRunEngine" with no engine lock held and may call
// GetMessageContent.
#pragma once

#include "app/walk/guidance/navi_control/walk_naviengine_control_def.h"
#include "app/walk/guidance/navi_control/walk_running_voice.h"
#include "vi/vos/VString.h"

namespace walk_navi {

// 1 counts as a stopped track.
enum _NE_Running_TackStatus : int { NE_Running_TrackStatus_Stopped = 1 };

// The user's own callbacks, carried in the configuration for its owner and
// never called by the engine: refresh the running layers, centre the map
// on (x, y) in map Mercator metres.
typedef void (*NE_RunningLayerUpdateFunc)();
typedef void (*NE_RunningMapCentreFunc)(double x, double y);

// The configuration of Create.
struct _NE_Running_Config_t {
    int leading[3];  // kept without being read (3, 1, 1)
    NE_OutMessageCallback outMessageCallback;
    void* userData;
    NE_RunningLayerUpdateFunc layerUpdate;  // kept without being read
    NE_RunningMapCentreFunc mapCentre;      // kept without being read
    _RE_RunningHistory_t history;
    CVString recordName;
    int cityId;
};

// The defaults: 3, 1, 1, then zeros, an empty name and city 0.
void InitNeRunningConfig(_NE_Running_Config_t& config);

// Type 15 content.
struct _NE_Running_MessageContent_t {
    int kind;  // 2
    unsigned distance;  // metres
    unsigned duration;  // seconds
    float pace;         // minutes per kilometre
    unsigned calories;
};

class CRunningEngineIF {
public:
    // A running engine (its thread started), or null when it cannot be made;
    // nothing is left allocated then.
    static CRunningEngineIF* Create(const _NE_Running_Config_t& config);
    // Null does nothing; an engine whose thread runs is stopped first.
    static void Release(CRunningEngineIF* engine);
    // Frees what the record owns (type 2 text, type 4 points, type 9 image),
    // then zero-fills the record.
    static void ReleaseMessageContent(_NE_OutMessage_t& msg);

    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual void SetLocateMode(_NE_Locate_Mode_Enum mode) = 0;
    virtual void GetLocateMode(_NE_Locate_Mode_Enum& mode) = 0;
    virtual int TriggerGPSPosChange(const _NE_GPS_Pos_t& fix) = 0;
    virtual int TriggerRecordTime(unsigned secs) = 0;
    // Bit 31: prompts on; bit 0: coaching and GPS prompts too.
    virtual int SwitchVoice(unsigned value) = 0;
    virtual void StartRecord() = 0;
    virtual void StopRecord() = 0;
    virtual void ResumeRecord() = 0;
    virtual void PauseRecord() = 0;
    virtual int SetTrackStatus(_NE_Running_TackStatus status) = 0;
    virtual int TriggerGPSStarChange(const _NE_GPS_Star_t& star) = 0;
    virtual int GetMessageContent(unsigned id, _NE_OutMessage_t& out) = 0;
    virtual int GetVerInfo(_Navi_Ver_t& ver) = 0;
    virtual int GetRunningTrackResult(_NE_RunningTrack_Result_t& out) = 0;
    virtual int GetFootMarkData(_NE_FootMarkResult_t& out) = 0;
    virtual int GetTravelData(_NE_TravelData_t& out) = 0;
    virtual ~CRunningEngineIF() = default;
};

}  // namespace walk_navi
