// CAppLocation: the work of the location component. A location mode starts
// or stops the host's GPS (vi_map::CVGpsMan); a periodic step (platform
// timer 1090, whose bus message 17 the component hands to LocationProc)
// turns the last valid fix into the located record and tells the listener.
//
// A fix is valid at state 3, or at state 1 (the state of every fix the host
// hands over) once a fix arrived after this object started the GPS.
// Positions reach the map as WGS-84 -> GCJ-02 (WGS-84 itself outside the
// offset's area) -> zq09ll -> zq09mc.
//
// Threads: SetLocationMode, ResetGPSMode, Initialize and UnInitialize one
// thread at a time (they start and stop the GPS); LocationProc on the bus
// thread; the rest any thread. m_lock guards the mode and the three
// records; nothing is called out under it (the listener runs after it is
// released).
#pragma once

#include <atomic>
#include <mutex>

#include "app/base/location/VLocationInterface.h"
#include "vi/vos/VTypes.h"
#include "vi/vos/vsi/android/VGpsMan.h"

namespace _tavmo_framework {

// One location record.
struct tagLocationRecord {
    int type;
    int signal;  // 3: located by a fresh fix; 2: not
    int countryCode;
    int networkCode;
    int areaCode;
    int cellId;
    double x;  // zq09mc
    double y;
    int radius;  // m
    float direction;
    float velocity;
    float altitude;
    int satellites;
};

class CAppLocation {
public:
    enum { kTimerId = 1090 };

    CAppLocation();
    virtual ~CAppLocation();

    // 1 unchanged; else the result of starting (2, 4) or stopping (1, 3) the
    // GPS; 0 for another mode, which leaves the mode as it was.
    int SetLocationMode(int mode);
    int GetLocationMode();
    // Modes 2 and 4: stops and restarts the GPS, 1 when both worked; else 0.
    int ResetGPSMode();
    // Arms timer 1090 with the span as first delay and period, without end.
    int Initialize();
    // Removes timer 1090 and stops the GPS.
    int UnInitialize();
    // ms between steps; values below 1 are ignored.
    void SetSpan(int spanMs);
    int GetSpan() const { return m_nSpan.load(); }
    void SetListener(LocListener listener) { m_listener.store(listener); }

    // The periodic step: in the modes 2 and 4 a valid fix becomes the
    // located record and the listener gets the current record.
    void LocationProc();
    // The current record by mode (see the .cpp); a radius above 2000 is cut
    // to 2000 except on a fresh fix.
    tagLocationRecord GetLocationInfo();

    // The 13 keys ("Locationtype" ... "Satllitenum"); without the four cell
    // keys when withCells is false.
    static void RecordToBundle(const tagLocationRecord& r, CVBundle& out, bool withCells);
    // WGS-84 degrees to zq09mc.
    static _VDPoint Coordinate_encrypt(double lon, double lat);

private:
    // Counts fixes that reach the GPS observers while this object runs it.
    class FixWatch : public _tavmo_vi::vi_map::CVGpsObserver {
    public:
        void Update(const _tavmo_vi::vi_map::CVGpsDetailInfo*) override { arrived.store(true); }
        std::atomic<bool> arrived{false};
    };

    int StartGps();
    int StopGps();
    bool IsValid(const _tavmo_vi::vi_map::CVGpsDetailInfo& fix) const;

    std::mutex m_lock;  // guards m_nMode and the three records
    int m_nMode = 0;
    tagLocationRecord m_current{};
    tagLocationRecord m_fix{};      // the last valid fix, converted
    tagLocationRecord m_located{};  // written by LocationProc
    std::atomic<int> m_nSpan{-1};
    std::atomic<LocListener> m_listener{nullptr};
    bool m_bGpsStarted = false;  // by this object; mode-changing thread only
    FixWatch m_watch;
};

}  // namespace _tavmo_framework
