// Geo-location: keeps the latest fix, decides fixed or lost (no fix for 10 s),
// suppresses jitter while the walker stands still and posts one location
// result at a time to the engine (command kind 7); a change between fixed
// and lost is posted as kind 9.
//
// CGLRealGPS holds the latest fix, CGeoLocation the locate mode, the loss
// test and the change flags, CGeoLocationControl the thread "WalkGeoLocation".
//
// Time: V_GetTickCountEx (moved by CVTestClock). While active the thread
// waits at most 100 ms at a time and checks the interval on that clock.
//
// Threads: fixes and settings arrive on caller threads; the thread fetches
// and posts. Lock order: "GeoLocationMutex" and "GPSStateMutex" are never
// held together, and neither is held while posting.
#pragma once

#include <atomic>

#include "app/walk/guidance/navi_control/walk_naviengine_control_def.h"
#include "app/walk/guidance/util/android/walk_navi_event.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VThread.h"

namespace walk_navi {

class CNaviEngineControl;

class CGLConfig {
public:
    unsigned m_locationInterval = 1000;  // ms
    int m_reserved = 0;
};

class CGLRealGPS {
public:
    void Init(const CGLConfig* config) { m_config = config; }
    int TriggerGPSPosChange(const _NE_GPS_Pos_t& fix);
    int TriggerGPSStarChange(const _NE_GPS_Star_t& star);
    int FetchLocationResult(_NE_GPS_Result_t& out);

private:
    const CGLConfig* m_config = nullptr;
    _NE_GPS_Result_t m_result{};
};

class CGeoLocation {
public:
    enum { kLoseMs = 10000 };
    void Init(const CGLConfig* config);
    int SetLocateMode(_NE_Locate_Mode_Enum mode);
    int GetLocateMode(_NE_Locate_Mode_Enum& mode) const;
    int TriggerGPSPosChange(const _NE_GPS_Pos_t& fix);
    int TriggerGPSStarChange(const _NE_GPS_Star_t& star);
    // 1 with the last good fix copied; 0 while lost or never fixed.
    int GetVehiclePos(_NE_GPS_Pos_t& out) const;
    bool IsLose(const _NE_GPS_Pos_t& fix) const;
    // 1 a result from the source, 0 none (mode 3 or another mode), 2 no valid
    // position (last result kept).
    int FetchLocationResult(_NE_GPS_Result_t& out);

private:
    friend class CNaviEngineControlPeer;
    CGLRealGPS m_realGPS;
    _NE_GPS_Result_t m_last{};
    _NE_Locate_Mode_Enum m_mode = NE_LocateMode_RealGPS;
    const CGLConfig* m_config = nullptr;
};

class CGeoLocationControl : public CVThread {
public:
    CGeoLocationControl() = default;
    ~CGeoLocationControl() override;
    CGeoLocationControl(const CGeoLocationControl&) = delete;
    CGeoLocationControl& operator=(const CGeoLocationControl&) = delete;

    // 1, or 0 when a mutex cannot be made.
    int Init(CNaviEngineControl* engine, const CGLConfig* config, int enabled);
    // Starts the thread and waits until it runs: 1, or 0 when it cannot start.
    int Start();
    // Ends the thread and waits for it. Safe without Start.
    int Stop();
    int IsIdle() const { return m_idle.load(); }
    int SetLocateMode(_NE_Locate_Mode_Enum mode);
    int GetLocateMode(_NE_Locate_Mode_Enum& mode);
    int TriggerGPSPosChange(const _NE_GPS_Pos_t& fix);
    int TriggerGPSStarChange(const _NE_GPS_Star_t& star);
    int IsPosFixed() const { return m_posFixed.load(); }
    int IsCanSetVehiclePos();
    int SetVehiclePos(const _NE_Pos_t& pos);
    int GetVehiclePos(_NE_GPS_Pos_t& out);
    void StartGeoLocation();
    void StopGeoLocation();
    // Waits until the thread is idle: 1, or 0 after ms (wall clock).
    int WaitIdle(int ms);
    void GetLocationInterval(unsigned& ms) const { ms = static_cast<unsigned>(m_interval.load()); }
    void SetGPSStateInit();
    int GetGPSState() const { return m_gpsState.load(); }
    // Results fetched by the thread so far (tests wait on it).
    unsigned FetchCount() const { return m_fetches.load(); }
    // Fixes handed in by TriggerGPSPosChange, and how many of them the last
    // finished fetch had seen (a replay waits for its fix's fetch on it).
    unsigned TriggerCount() const { return m_triggers.load(); }
    unsigned FetchedTriggerCount() const { return m_fetchedTriggers.load(); }
    // Passes of the thread past its wait (with or without a fetch).
    unsigned WakeCount() const { return m_wakes.load(); }

private:
    friend class CNaviEngineControlPeer;
    static unsigned int Run(void* self);
    void Loop();
    // One fetch: the jitter filter, then kind 9 on a state change and kind 7.
    // Answers the trigger count the fetch saw.
    unsigned FetchAndPost();
    void Post(const _Navi_Message_t& msg);

    CGeoLocation m_geoLocation;
    std::atomic<int> m_enabled{0};
    std::atomic<int> m_active{0};
    CNEvent m_wake;
    CNEvent m_started;
    CNEvent m_exited;
    CNEvent m_idleEvent;  // set each time the thread goes idle
    _NE_GPS_Result_t m_stored{};
    CNMutex m_mutex;  // "GeoLocationMutex": m_geoLocation, m_stored
    std::atomic<int> m_stop{0};
    const CGLConfig* m_config = nullptr;
    CNaviEngineControl* m_engine = nullptr;
    std::atomic<int> m_interval{-1};  // ms; -1 without limit
    std::atomic<int> m_posFixed{0};
    std::atomic<int> m_idle{1};
    std::atomic<int> m_gpsState{0};
    CNMutex m_gpsStateMutex;  // "GPSStateMutex": writes of m_gpsState
    int m_repeat = 0;         // the thread's own
    unsigned m_lastTick = 0;  // the thread's own
    std::atomic<int> m_running{0};
    std::atomic<unsigned> m_fetches{0};
    std::atomic<unsigned> m_wakes{0};
    std::atomic<unsigned> m_triggers{0};         // raised under m_mutex
    std::atomic<unsigned> m_fetchedTriggers{0};  // after the fetch's posts
};

}  // namespace walk_navi
