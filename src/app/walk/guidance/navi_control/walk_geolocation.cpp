#include "app/walk/guidance/navi_control/walk_geolocation.h"

#include <cstring>
#include <ctime>

#include "app/walk/guidance/navi_control/walk_naviengine_control.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"

namespace walk_navi {

namespace {

const unsigned short kGeoLocationMutex[] = {'G', 'e', 'o', 'L', 'o', 'c', 'a', 't', 'i', 'o', 'n',
                                            'M', 'u', 't', 'e', 'x', 0};
const unsigned short kGPSStateMutex[] = {'G', 'P', 'S', 'S', 't', 'a', 't', 'e', 'M', 'u', 't', 'e', 'x', 0};

constexpr unsigned kFixStateChanged = 1u;
constexpr unsigned kPositionChanged = 4u;
constexpr double kMovedUnits = 0.5;    // 0.00001-degree units
constexpr unsigned kMovedMs = 1500;
constexpr unsigned kRepeatResetMs = 1800;
constexpr int kRepeatLimit = 7;
constexpr int kActiveSliceMs = 100;

}  // namespace

int CGLRealGPS::TriggerGPSPosChange(const _NE_GPS_Pos_t& fix) {
    m_result.fix = fix;
    m_result.dataReceived = 1;
    return 1;
}

int CGLRealGPS::TriggerGPSStarChange(const _NE_GPS_Star_t& star) {
    m_result.star = star;
    m_result.dataReceived = 1;
    return 1;
}

int CGLRealGPS::FetchLocationResult(_NE_GPS_Result_t& out) {
    out = m_result;
    return 1;
}

void CGeoLocation::Init(const CGLConfig* config) {
    m_config = config;
    m_realGPS.Init(config);
}

int CGeoLocation::SetLocateMode(_NE_Locate_Mode_Enum mode) {
    m_mode = mode;
    return 1;
}

int CGeoLocation::GetLocateMode(_NE_Locate_Mode_Enum& mode) const {
    mode = m_mode;
    return 1;
}

int CGeoLocation::TriggerGPSPosChange(const _NE_GPS_Pos_t& fix) {
    _NE_GPS_Pos_t copy = fix;
    copy.tick = V_GetTickCountEx();
    if (m_mode == NE_LocateMode_RealGPS) m_realGPS.TriggerGPSPosChange(copy);
    return 1;
}

int CGeoLocation::TriggerGPSStarChange(const _NE_GPS_Star_t& star) {
    if (m_mode == NE_LocateMode_RealGPS) m_realGPS.TriggerGPSStarChange(star);
    return 1;
}

int CGeoLocation::GetVehiclePos(_NE_GPS_Pos_t& out) const {
    if (m_last.fixState == 0) return 0;
    out = m_last.fix;
    return 1;
}

bool CGeoLocation::IsLose(const _NE_GPS_Pos_t& fix) const {
    return fix.tick != 0 && V_GetTickCountEx() - fix.tick >= static_cast<unsigned>(kLoseMs);
}

int CGeoLocation::FetchLocationResult(_NE_GPS_Result_t& out) {
    out = _NE_GPS_Result_t{};
    int code;
    if (m_mode == NE_LocateMode_RealGPS) {
        m_realGPS.FetchLocationResult(out);
        code = 1;
    } else if (m_mode == NE_LocateMode_Off) {
        code = 0;
    } else {
        m_last = out;
        return 0;
    }
    if (!IsPointValid(out.fix.pos)) return 2;
    if (out.fix.speed < 0.0f) out.fix.speed = 0.0f;
    if (IsLose(out.fix)) {
        out.fix = m_last.fix;
        out.fixState = 0;
        if (m_last.fixState != 0) out.changeFlags |= kFixStateChanged;
    } else {
        out.fixState = 1;
        if (m_last.fixState != 1) out.changeFlags |= kFixStateChanged;
        if (std::memcmp(&out.fix, &m_last.fix, sizeof(out.fix)) != 0) out.changeFlags |= kPositionChanged;
    }
    m_last = out;
    return code;
}

CGeoLocationControl::~CGeoLocationControl() { Stop(); }

int CGeoLocationControl::Init(CNaviEngineControl* engine, const CGLConfig* config, int enabled) {
    m_engine = engine;
    m_config = config;
    m_enabled.store(enabled);
    m_stored = _NE_GPS_Result_t{};
    m_geoLocation.Init(config);
    int ok = m_mutex.Create(kGeoLocationMutex);
    ok &= m_gpsStateMutex.Create(kGPSStateMutex);
    m_repeat = 0;
    return ok;
}

int CGeoLocationControl::Start() {
    if (m_running.load()) return 1;
    m_gpsState.store(0);
    m_stop.store(0);
    if (!CreateThread(&CGeoLocationControl::Run, this, 0, "WalkGeoLocation")) return 0;
    m_running.store(1);
    m_started.Wait(0);
    return 1;
}

int CGeoLocationControl::Stop() {
    if (!m_running.load()) return 1;
    m_stop.store(1);
    m_wake.SetEvent();
    m_exited.Wait(0);
    Join();
    m_running.store(0);
    return 1;
}

int CGeoLocationControl::SetLocateMode(_NE_Locate_Mode_Enum mode) {
    {
        CNLocked lock(m_mutex);
        m_geoLocation.SetLocateMode(mode);
    }
    if (mode == NE_LocateMode_RealGPS && m_config) m_interval.store(static_cast<int>(m_config->m_locationInterval));
    m_wake.SetEvent();
    return 1;
}

int CGeoLocationControl::GetLocateMode(_NE_Locate_Mode_Enum& mode) {
    CNLocked lock(m_mutex);
    return m_geoLocation.GetLocateMode(mode);
}

int CGeoLocationControl::TriggerGPSPosChange(const _NE_GPS_Pos_t& fix) {
    if (!m_enabled.load()) return 2;
    {
        CNLocked lock(m_mutex);
        m_geoLocation.TriggerGPSPosChange(fix);
        m_triggers.fetch_add(1);
        if (IsPointValid(fix.pos)) m_posFixed.store(1);
        _NE_Locate_Mode_Enum mode = NE_LocateMode_None;
        m_geoLocation.GetLocateMode(mode);
        if (mode == NE_LocateMode_RealGPS) m_active.store(1);
    }
    m_wake.SetEvent();
    return 1;
}

int CGeoLocationControl::TriggerGPSStarChange(const _NE_GPS_Star_t& star) {
    if (!m_enabled.load()) return 2;
    {
        CNLocked lock(m_mutex);
        m_geoLocation.TriggerGPSStarChange(star);
    }
    m_wake.SetEvent();
    return 1;
}

int CGeoLocationControl::IsCanSetVehiclePos() {
    CNLocked lock(m_mutex);
    return m_stored.fixState == 0 ? 1 : 0;
}

int CGeoLocationControl::SetVehiclePos(const _NE_Pos_t& pos) {
    _Navi_Message_t msg{};
    {
        CNLocked lock(m_mutex);
        if (m_stored.fixState != 0) return 1;
        m_stored.fix.pos = pos;
        msg.kind = NC_Kind_LocationResult;
        msg.payload.location = m_stored;
    }
    Post(msg);
    return 1;
}

int CGeoLocationControl::GetVehiclePos(_NE_GPS_Pos_t& out) {
    CNLocked lock(m_mutex);
    m_geoLocation.GetVehiclePos(out);
    return 1;
}

void CGeoLocationControl::StartGeoLocation() {
    m_active.store(1);
    m_wake.SetEvent();
}

void CGeoLocationControl::StopGeoLocation() {
    m_active.store(0);
    m_wake.SetEvent();
}

int CGeoLocationControl::WaitIdle(int ms) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (m_idle.load() || !m_running.load()) return 1;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (spent >= ms) return 0;
        m_idleEvent.Wait(static_cast<int>(ms - spent));
    }
}

void CGeoLocationControl::SetGPSStateInit() {
    CNLocked lock(m_gpsStateMutex);
    m_gpsState.store(0);
}

void CGeoLocationControl::Post(const _Navi_Message_t& msg) {
    if (m_engine) m_engine->PostMessage(msg);
}

unsigned CGeoLocationControl::FetchAndPost() {
    unsigned seen = 0;
    _Navi_Message_t state{};
    _Navi_Message_t located{};
    bool postState = false;
    {
        CNLocked lock(m_mutex);
        seen = m_triggers.load();
        _NE_GPS_Result_t n{};
        if (m_geoLocation.FetchLocationResult(n) != 1) return seen;
        _NE_GPS_Result_t& r = m_stored;
        unsigned t = n.fix.tick;
        bool stateChange = (n.changeFlags & kFixStateChanged) && n.fixState != r.fixState;
        bool moved = false;
        if ((n.changeFlags & kPositionChanged) && IsPointValid(n.fix.pos)) {
            moved = CGeoMath::Geo_DescartesDistance(r.fix.pos, n.fix.pos) > kMovedUnits ||
                    t - r.fix.tick >= kMovedMs;
            if (moved && t - m_lastTick > kRepeatResetMs)
                m_repeat = 0;
            else
                ++m_repeat;
        } else {
            ++m_repeat;
        }
        m_lastTick = t;
        if (n.dataReceived == 0) return seen;
        if (!moved && !stateChange && m_repeat > kRepeatLimit) return seen;
        r.changeFlags = n.changeFlags;
        r.dataReceived = n.dataReceived;
        if (stateChange) {
            int code = n.fixState == 0 ? 3 : (m_gpsState.load() != 0 ? 2 : 1);
            state.kind = NC_Kind_GPSStateChange;
            state.payload.gpsState.gpsState = code;
            state.payload.gpsState.dataReceived = n.dataReceived;
            postState = true;
            r.changeFlags |= kFixStateChanged;
            m_posFixed.store(r.fixState);
            r.fixState = n.fixState;
        }
        if (moved) {
            r.changeFlags |= kPositionChanged;
            r.fix = n.fix;
        }
        located.kind = NC_Kind_LocationResult;
        located.payload.location = r;
    }
    if (postState) {
        {
            CNLocked lock(m_gpsStateMutex);
            m_gpsState.store(state.payload.gpsState.gpsState);
        }
        Post(state);
    }
    Post(located);
    return seen;
}

unsigned int CGeoLocationControl::Run(void* self) {
    static_cast<CGeoLocationControl*>(self)->Loop();
    return 0;
}

void CGeoLocationControl::Loop() {
    m_started.SetEvent();
    m_lastTick = 0;
    unsigned lastFetch = V_GetTickCountEx();
    while (!m_stop.load()) {
        // Wake on a signal or once the interval has passed on the engine's
        // tick; slices of at most 100 ms while active.
        for (;;) {
            if (m_stop.load()) break;
            int interval = m_interval.load();
            int slice;
            if (interval < 0) {
                slice = m_active.load() ? kActiveSliceMs : 0;
            } else {
                unsigned elapsed = V_GetTickCountEx() - lastFetch;
                if (elapsed >= static_cast<unsigned>(interval)) break;
                unsigned remain = static_cast<unsigned>(interval) - elapsed;
                slice = static_cast<int>(remain);
                if (m_active.load() && slice > kActiveSliceMs) slice = kActiveSliceMs;
            }
            int r = m_wake.Wait(slice);
            if (r != CNEvent::kTimedOut) break;
        }
        lastFetch = V_GetTickCountEx();
        if (!m_active.load()) {
            m_idle.store(1);
            m_idleEvent.SetEvent();
            m_wakes.fetch_add(1);
            if (m_stop.load()) break;
            continue;
        }
        m_idle.store(0);
        // This fetch reads whatever was signalled before it: a wake-up still
        // pending would only fetch the same data once more.
        m_wake.ResetEvent();
        m_fetchedTriggers.store(FetchAndPost());
        m_fetches.fetch_add(1);
        m_wakes.fetch_add(1);
    }
    m_idle.store(1);
    m_idleEvent.SetEvent();
    m_exited.SetEvent();
}

}  // namespace walk_navi
