#include "app/base/location/AppLocation.h"

#include <cmath>

#include "vi/vos/VCoord.h"
#include "vi/vos/VTimer.h"

namespace _tavmo_framework {

using _tavmo_vi::vi_map::CVGpsDetailInfo;
using _tavmo_vi::vi_map::CVGpsMan;

namespace {

bool RunsGps(int mode) { return mode == 2 || mode == 4; }

// The integer part of a fix's accuracy, bounded (the host's value).
int RadiusOf(float accuracy) {
    if (!(accuracy > -2147483520.0f && accuracy < 2147483520.0f)) return 0;
    return static_cast<int>(accuracy);
}

}  // namespace

CAppLocation::CAppLocation() = default;

CAppLocation::~CAppLocation() = default;

int CAppLocation::StartGps() {
    int ok = CVGpsMan::Initialize();
    if (ok && !m_bGpsStarted) {
        m_bGpsStarted = true;
        m_watch.arrived.store(false);
        CVGpsMan::AttachGpsObserver(&m_watch);
    }
    return ok;
}

int CAppLocation::StopGps() {
    if (m_bGpsStarted) {
        CVGpsMan::DetachGpsObserver(&m_watch);
        m_bGpsStarted = false;
    }
    m_watch.arrived.store(false);
    return CVGpsMan::UnInitialize();
}

bool CAppLocation::IsValid(const CVGpsDetailInfo& fix) const {
    return fix.nState == 3 || (fix.nState == 1 && m_watch.arrived.load());
}

int CAppLocation::SetLocationMode(int mode) {
    if (mode < 1 || mode > 4) return 0;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        if (mode == m_nMode) return 1;
        m_nMode = mode;
    }
    return RunsGps(mode) ? StartGps() : StopGps();
}

int CAppLocation::GetLocationMode() {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_nMode;
}

int CAppLocation::ResetGPSMode() {
    if (!RunsGps(GetLocationMode())) return 0;
    int stopped = StopGps();
    int started = StartGps();
    return stopped && started ? 1 : 0;
}

void CAppLocation::SetSpan(int spanMs) {
    if (spanMs >= 1) m_nSpan.store(spanMs);
}

int CAppLocation::Initialize() {
    int span = m_nSpan.load();
    if (span < 1) return 0;
    unsigned period = static_cast<unsigned>(span);
    return _tavmo_vi::vi_map::CVTimer::SetTimer(kTimerId, nullptr, nullptr, period, period, 0) == 0 ? 1 : 0;
}

int CAppLocation::UnInitialize() {
    _tavmo_vi::vi_map::CVTimer::KillTimer(kTimerId);
    StopGps();
    return 1;
}

_VDPoint CAppLocation::Coordinate_encrypt(double lon, double lat) {
    const _VDPoint wgs{lon, lat};
    _VDPoint gcj{0, 0};
    if (_tavmo_vi::wgsll_to_gcjll(wgs, &gcj) != 0) gcj = wgs;
    _VDPoint zq{0, 0};
    _tavmo_vi::gcjll_to_zqll(gcj, &zq);
    return _tavmo_vi::ll2mc(zq);
}

void CAppLocation::LocationProc() {
    if (!RunsGps(GetLocationMode())) return;
    CVGpsDetailInfo fix = CVGpsMan::GetLastLocation();
    if (!IsValid(fix)) return;
    _VDPoint mc = Coordinate_encrypt(fix.fLongitude, fix.fLatitude);
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_located.signal = 3;
        m_located.x = mc.x;
        m_located.y = mc.y;
    }
    tagLocationRecord current = GetLocationInfo();
    LocListener listener = m_listener.load();
    if (listener) {
        CVBundle record;
        RecordToBundle(current, record, true);
        listener(record);
    }
}

tagLocationRecord CAppLocation::GetLocationInfo() {
    CVGpsDetailInfo fix = CVGpsMan::GetLastLocation();
    const bool valid = IsValid(fix);
    _VDPoint mc{0, 0};
    if (valid) mc = Coordinate_encrypt(fix.fLongitude, fix.fLatitude);

    std::lock_guard<std::mutex> lk(m_lock);
    const int mode = m_nMode;
    if (RunsGps(mode) && valid) {
        // A fresh fix: returned as it is, radius uncut.
        m_fix.type = 4;
        m_fix.signal = 3;
        m_fix.x = mc.x;
        m_fix.y = mc.y;
        m_fix.radius = RadiusOf(fix.fAccuracy);
        m_fix.direction = fix.fDirection;
        m_fix.velocity = fix.fSpeed;
        m_fix.altitude = fix.fAltitude;
        m_fix.satellites = static_cast<unsigned short>(fix.sValue);
        m_current = m_fix;
        return m_current;
    }
    if (mode == 2) {
        m_fix.signal = 2;
        m_current = m_located;
    } else if (mode == 4) {
        m_fix.signal = 2;
        m_current = m_fix;
    } else if (mode == 3) {
        m_current = m_located;
    } else if (mode == 1) {
        m_current.type = 1;
        m_current.signal = 2;
    }
    if (m_current.radius > 2000) m_current.radius = 2000;
    return m_current;
}

void CAppLocation::RecordToBundle(const tagLocationRecord& r, CVBundle& out, bool withCells) {
    out.SetInt(CVString("Locationtype"), r.type);
    out.SetInt(CVString("Signalstate"), r.signal);
    if (withCells) {
        out.SetInt(CVString("Countrycode"), r.countryCode);
        out.SetInt(CVString("Networkcode"), r.networkCode);
        out.SetInt(CVString("Areacode"), r.areaCode);
        out.SetInt(CVString("Cellid"), r.cellId);
    }
    out.SetDouble(CVString("Locationptx"), r.x);
    out.SetDouble(CVString("Locationpty"), r.y);
    out.SetInt(CVString("Radius"), r.radius);
    out.SetFloat(CVString("Direction"), r.direction);
    out.SetFloat(CVString("Veloctiy"), r.velocity);
    out.SetFloat(CVString("Altitude"), r.altitude);
    out.SetInt(CVString("Satllitenum"), r.satellites);
}

}  // namespace _tavmo_framework
