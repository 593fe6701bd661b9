// CRunningControl: the logic-side control of the running mode. It owns the
// running engine and a voice queue, passes the host's fixes to the engine,
// turns the engine's out-messages into spoken prompts, layer refreshes, map
// re-centring and UI messages, and keeps the records the two running layers
// ("walktrack", the line run so far; "walktracknode", the start) read.
//
// It never calls the map itself: the layer-update and map-centre callbacks
// of its engine configuration do (set by Init).
//
// Lock: the route mutex "WNaviRouteMutex" guards the GPS-state copy, the
// running-info queue, the track points, the car point and the start point.
// It is taken alone; no bus send, callback, voice or engine call runs while
// it is held. The layer getters run under the API's lock (taken first).
//
// Threads: commands from host threads; the engine callback and its handlers
// on the engine's thread; Update on the sender's thread of a 7001; the layer
// getters on the map's threads.
#pragma once

#include <atomic>

#include "app/walk/guidance/navi_control/walk_runningengine_if.h"
#include "app/walk/guidance/util/walk_naviengine_deque.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/logic/src/guidance/walk_navi_guidance_control.h"
#include "app/walk/guidance/trackrecord/walk_count_def.h"
#include "app/walk/voice/src/walk_voice_if.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VMsg.h"

namespace walk_navi {

// The running-info queue keeps the newest records up to this count.
constexpr int kMaxRunningInfos = 64;
// Bytes of a GPS-state out-message kept (from its third word on).
constexpr int kRunningGpsStateBytes = 376;

class CRunningControl : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    CRunningControl();
    ~CRunningControl() override;
    CRunningControl(const CRunningControl&) = delete;
    CRunningControl& operator=(const CRunningControl&) = delete;

    // 7001 with sub-type 3 sent by this control: refreshes both layers and,
    // unless the track status is 1, centres the map on the car point.
    // Always 0 (delivery goes on).
    int Update(void* pointer, unsigned message, unsigned wParam, int lParam) override;

    // Clears the kept records, makes and starts the voice, then the engine:
    // 0; 3 when the voice or the engine cannot be made or an engine exists.
    int Init(const _NE_Running_Config_t& config);
    // Detaches from the bus, stops the engine (joining its thread) and
    // releases it, then stops the voice. Safe to call twice.
    void Uninit();
    bool HasEngine() const { return m_engine.load() != nullptr; }
    CRunningEngineIF* Engine() const { return m_engine.load(); }

    // The engine's out-message callback (user is the control).
    static void RunningEngineCallback(void* user, unsigned id, _NE_OutMessage_Type_Enum type);

    // Host commands: 0 done, 2 no engine (where said), 3 failure.
    int TriggerGPSDataChange(const _NLG_GPS_Data& fix, _NE_CoordsType_Enum type);
    int TriggerRecordTime(unsigned secs);
    int TriggerGPSStarChange(const _NE_GPS_Star_t& star);
    int StartRecord();
    int StopRecord();
    int ResumeRecord();
    int PauseRecord();
    void SetTrackStatus(_NE_Running_TackStatus status) { m_trackStatus.store(status); }
    bool IsStopTrackStatus() const { return m_trackStatus.load() == NE_Running_TrackStatus_Stopped; }
    int SwitchVoice(unsigned value);
    int GetRunningTrackResult(_tavmo_vi::CVBundle& out);
    // The oldest running-info record, taken off the queue: 0; 3 when empty.
    int GetRunningInfo(_NE_Running_MessageContent_t& out);
    int GetMessageContent(unsigned id, _NE_OutMessage_t& out);
    int ReleaseMessageContent(_NE_OutMessage_t& msg);
    bool GetTravelData(_NE_TravelData_t& out);
    // The car point in map Mercator metres (cut to whole units): 1; 0 when
    // no car point is set.
    int GetCarPoint(_NE_Pos_t& out);

    // Layer data: "walktrack" hands over the points added since the last
    // call, led by the last point it handed over before; "walktracknode"
    // the start point. Both 0.
    int GetRunningTrackLayerDataCallback(_tavmo_vi::CVBundle& out, unsigned long layer, void*& user);
    int GetRunningPositionLayerDataCallback(_tavmo_vi::CVBundle& out, unsigned long layer, void*& user);

    // One line element: "ty" 2, "nst", "fst", "in", "of" 0 and "geo" (the
    // points cut to integers). 0.
    static int BuildRouteLineBundle(_tavmo_vi::CVBundle& b, const _tavmo_vi::CVArray<_NE_Pos_t>& points, int in,
                                    int nst, int fst);

    void UpdateRunningLayer();
    void MapMoveToCenter(const _VDPoint& centre);
    static int PostMessageToClient(unsigned id, unsigned wParam, int lParam, void* pointer);

private:
    friend class CRunningControlPeer;

    void Dispatch(_NE_OutMessage_t& msg);
    void PlaySound(_NE_OutMessage_t& msg);
    void MapRefresh(_NE_OutMessage_t& msg);
    void GPSChange(_NE_OutMessage_t& msg);
    void RunningInfoUpdate(_NE_OutMessage_t& msg);
    static int PostMessageToUI(unsigned id, unsigned wParam, int lParam);
    // Makes and starts the voice: 1, or 0 (nothing kept).
    int MakeVoice();

    std::atomic<CRunningEngineIF*> m_engine{nullptr};
    CNMutex m_routeMutex;  // "WNaviRouteMutex": the fields marked "route"
    _NE_Running_Config_t m_config;
    unsigned char m_gpsState[kRunningGpsStateBytes] = {};  // route
    CNDeque<_NE_Running_MessageContent_t> m_runningInfos;  // route, newest kMaxRunningInfos
    std::atomic<walk_voice::CVoiceIF*> m_voice{nullptr};
    _NLG_GPS_Data m_lastFix{};  // route (GCJ-02)
    std::atomic<int> m_trackStatus{NE_Running_TrackStatus_Stopped};
    _tavmo_vi::CVArray<_NE_Pos_t> m_trackPoints;  // route, Mercator x100, not yet taken by the layer
    _NE_Pos_t m_lastTaken{};                        // route: the last point the layer took
    _NE_Pos_t m_carPoint{};                         // route, Mercator x100
    std::atomic<unsigned> m_voiceSwitch{0};
    int m_cleared = 0;       // route: "walktrack" was once told to clear
    _NE_Pos_t m_startPoint{};  // route, Mercator x100
    std::atomic<int> m_attached{0};
};

}  // namespace walk_navi
