// CRunningEngineControl: the running-mode engine. Its thread "WalkRunEngine"
// takes commands (start, stop, resume, pause, located fix) from a queue one at
// a time, feeds accepted fixes to the trip statistics, reports running
// information, the vehicle position and GPS losses and recoveries, and speaks
// progress and coaching prompts as the voice switch allows. It wakes at least
// every 3.5 s to check the GPS: no fix accepted for 10 s counts as lost.
//
// The running duration comes from the host (TriggerRecordTime) or, once
// StartTimer armed it, from timer 876123 (bus message 17, seen by Update).
//
// Locks, each taken alone: "RunningEngineMessageDeque" (the command queue),
// "RunningEngineMessageContent" (the out-message store), "WalkCount" (the trip
// statistics), and two of this engine's own for the satellite record and the
// timer's bookkeeping. The callback and the handlers run with none held.
//
// Threads: interface operations from any caller thread; handlers, fix
// handling and the GPS check on the running thread; Update on the bus
// thread (or a sender's thread).
#pragma once

#include <atomic>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_voice.h"
#include "app/walk/guidance/navi_control/walk_naviengine_config.h"
#include "app/walk/guidance/navi_control/walk_naviengine_ring.h"
#include "app/walk/guidance/navi_control/walk_naviengine_store.h"
#include "app/walk/guidance/navi_control/walk_runningengine_if.h"
#include "app/walk/guidance/util/android/walk_navi_event.h"
#include "app/walk/guidance/trackrecord/walk_count.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VThread.h"

namespace walk_navi {

enum _Running_Message_Kind_Enum : int {
    RE_Kind_None = 0,
    RE_Kind_StartRecord = 1,
    RE_Kind_StopRecord = 2,
    RE_Kind_ResumeRecord = 3,
    RE_Kind_PauseRecord = 4,
    RE_Kind_Location = 5,
};

// One command of the queue; location is used by kind 5.
struct _Running_Message_t {
    int kind;
    int word;
    _NE_GPS_Result_t location;
};

struct _RE_GPSStateChange_Message_t {
    int state;  // 2 located, 3 lost
    int locationKind;
};

struct _NE_RunningInfo_t {
    unsigned distance;  // metres
    unsigned duration;  // seconds
    float pace;         // minutes per kilometre; 0 before any distance
    unsigned calories;
};

enum _Running_Speak_Type_Enum : int { RE_Speak_Accompany = 0, RE_Speak_Suggestion = 1 };

class CRunningEngineControl : public CRunningEngineIF,
                              public _tavmo_vi::CVThread,
                              public _tavmo_vi::vi_map::CVMsgObserver {
public:
    static constexpr unsigned kTimerId = 876123;
    static constexpr unsigned kVoiceOn = 0x80000000u;
    static constexpr unsigned kVoiceSuggestions = 0x1u;

    CRunningEngineControl();
    ~CRunningEngineControl() override;

    // Mutexes, configuration, voices and the running thread: 1, or 0 when a
    // mutex, an event or the thread cannot be made.
    int Init(const _NE_Running_Config_t& config);
    // Releases the stored records and sets the stopped flag.
    void UnInit();

    int Start() override;
    int Stop() override;
    void SetLocateMode(_NE_Locate_Mode_Enum) override {}
    void GetLocateMode(_NE_Locate_Mode_Enum&) override {}
    int TriggerGPSPosChange(const _NE_GPS_Pos_t& fix) override;
    int TriggerRecordTime(unsigned secs) override;
    int SwitchVoice(unsigned value) override;
    void StartRecord() override;
    void StopRecord() override;
    void ResumeRecord() override;
    void PauseRecord() override;
    int SetTrackStatus(_NE_Running_TackStatus status) override;
    int TriggerGPSStarChange(const _NE_GPS_Star_t& star) override;
    int GetMessageContent(unsigned id, _NE_OutMessage_t& out) override;
    int GetVerInfo(_Navi_Ver_t& ver) override;
    int GetRunningTrackResult(_NE_RunningTrack_Result_t& out) override;
    int GetFootMarkData(_NE_FootMarkResult_t& out) override;
    int GetTravelData(_NE_TravelData_t& out) override;

    // Message 17 with parameter kTimerId: the timer's bookkeeping, 1; else 0.
    int Update(void* data, unsigned msg, unsigned param, int arg2) override;
    // Observes message 17 and arms timer kTimerId every 1,000 ms.
    void StartTimer();
    // Stops observing and kills the timer.
    void StopTimer();

    int CanStartRecord() const { return m_recording.load(); }
    int IsStopTrackStatus() const { return m_trackStatus.load() == NE_Running_TrackStatus_Stopped; }
    int IsCanSetStartPos() const { return !m_stopped.load() && m_lastFixState.load() == 0; }
    int IsStopped() const { return m_stopped.load(); }

    // Appends msg (kind 5 first drops the fixes waiting at the front) and
    // wakes the thread: 1, or 0 when stopped or the queue cannot grow.
    int PostRunningMessageQueue(const _Running_Message_t& msg);

    static unsigned int Run(void* engine);
    static void HandleMessage(CRunningEngineControl* e, const _Running_Message_t& msg);
    static void HandleStartRecordMessage(CRunningEngineControl* e);
    static void HandleStopRecordMessage(CRunningEngineControl* e);
    static void HandleResumeRecordMessage(CRunningEngineControl* e);
    static void HandlePauseRecordMessage(CRunningEngineControl* e);
    static void HandleGeoLocationeMessage(CRunningEngineControl* e, const _NE_GPS_Result_t& r);
    static void HandleRunningInfo(CRunningEngineControl* e, const _NE_RunningInfo_t& info);
    static void HandleGPSStateChange(CRunningEngineControl* e, const _RE_GPSStateChange_Message_t& m);
    // True when pos has a receipt tick and 10 s have passed since.
    static bool IsLoseGPS(const _NE_GPS_Pos_t& pos);

    // Out-messages (running thread).
    static void GenerateRunningInfoMessage(CRunningEngineControl* e, const _NE_RunningInfo_t& info);
    static void GenerateVehicleRefreshMessage(CRunningEngineControl* e, const _NE_GPS_Result_t& r);
    static void GenerateSpeedUpdateMessage(CRunningEngineControl* e);
    static void GenerateSpeakMessage(CRunningEngineControl* e);
    static void GenerateStartSpeakMessage(CRunningEngineControl* e);
    static void GenerateAccompanySpeakMessage(CRunningEngineControl* e, const CVString& text);
    static void GenerateSugSpeakMessage(CRunningEngineControl* e, const CVString& text);
    static void GenerateGPSStatusSpeakMessage(CRunningEngineControl* e, int normal);
    // Zero-fills msg as a type 2 record with the common fields of a prompt.
    static void InitSpeakMessage(CRunningEngineControl* e, _NE_OutMessage_t& msg, int playType);
    // Speaks the voice code string codes when the switch allows type; msg
    // comes from InitSpeakMessage. 1 posted, 0 not.
    static int SendSpeakMessage(CRunningEngineControl* e, const CVString& codes, _NE_OutMessage_t& msg,
                                _Running_Speak_Type_Enum type);
    static int SendMessageToExternal(CRunningEngineControl* e, const _NE_OutMessage_t* msg);
    static void SendOutMessage(CRunningEngineControl*) {}

private:
    friend class CRunningEngineControlPeer;

    // Stores msg under a fresh id and calls the callback: 1, or 0 when the
    // store cannot grow.
    static int AppendOutMessage(CRunningEngineControl* e, _NE_OutMessage_t& msg);
    int PostKind(int kind);
    // InitSpeakMessage then SendSpeakMessage: 1 posted, 0 not.
    static int Speak(CRunningEngineControl* e, const CVString& codes, int playType, _Running_Speak_Type_Enum type);
    // The text of codes into msg, then stored and posted: 1, or 0.
    static int PostVoice(CRunningEngineControl* e, const CVString& codes, _NE_OutMessage_t& msg);
    // Statistics under the statistics mutex.
    int AddPoint(const _NE_GPS_Pos_t& fix);

    _NE_Running_Config_t m_config;
    CNEConfig m_neConfig;
    CNEvent m_wake;
    CNEvent m_started;
    CNEvent m_exited;
    std::atomic<int> m_stopped{0};
    std::atomic<int> m_threadRunning{0};
    std::atomic<unsigned> m_passes{0};  // loop passes, for tests

    CNCommandRing<_Running_Message_t> m_queue;
    CNMutex m_queueMutex;  // "RunningEngineMessageDeque": m_queue

    CNOutMessageStore m_store{&CRunningEngineIF::ReleaseMessageContent, "running engine"};  // "RunningEngineMessageContent"

    // Running thread only, after Init.
    CRGVCContainer m_voiceTable;
    _NE_GPS_Result_t m_lastResult;
    std::atomic<int> m_lastFixState{0};
    unsigned m_lastWeakVoiceTick = 0;
    int m_weakVoiceSaid = 0;
    int m_lastGPSState = 2;
    CRunningAccompanyVoice m_accompanyVoice;
    CRunningSugVoice m_sugVoice;

    CNMutex m_starMutex;  // m_star
    _NE_GPS_Star_t m_star{};

    std::atomic<int> m_trackStatus{NE_Running_TrackStatus_Stopped};
    std::atomic<unsigned> m_voiceSwitch{0};
    std::atomic<int> m_recording{0};
    std::atomic<int> m_recordStarted{0};
    std::atomic<unsigned> m_runningDuration{0};
    std::atomic<int> m_externalDuration{0};
    // Taken alone: StartRecord and the timer's message both count time.
    CNMutex m_timerMutex;  // m_recordTimeMs, m_lastTimerTick
    unsigned m_recordTimeMs = 0;
    unsigned m_lastTimerTick = 0;
    std::atomic<int> m_timerStarted{0};

    CNMutex m_statMutex;  // "WalkCount": m_walkCount
    WalkCount m_walkCount;
};

}  // namespace walk_navi
