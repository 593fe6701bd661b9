// CAnimation: the controller's own older map-status animation. It moves a
// status from a start to an end over a duration by per-channel profiles
// (centre x, centre y, level, x offset, y offset, rotation, overlooking), or
// glides after a drag. Run writes one step into a status.
//
// Units: times in ms of V_GetTickCountLL; angles in degrees.
// Ownership: the controller is not owned.
// Threads: the caller keeps the calls apart (nothing is locked).
#pragma once

#include "app/map/basemap/animation/Interpolator.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

class CAnimation {
public:
    static constexpr int kChannels = 7;

    CAnimation() = default;
    ~CAnimation() { StopAnimation(); }
    CAnimation(const CAnimation&) = delete;
    CAnimation& operator=(const CAnimation&) = delete;

    void InitAnimation(IVMapbaseInterface* map) { m_pMap = map; }
    void StopAnimation();
    int IsRunning() const { return m_bRunning; }
    // From one status to another; 0 ms hands to to the controller at once.
    void StartAnimation(CMapStatus& from, CMapStatus& to, unsigned int durationMs);
    // The glide after a drag from the screen point from to to.
    void StartAnimation(CMapStatus& status, _VDPoint from, _VDPoint to, unsigned int speed, unsigned int durationMs,
                        EMAPCONTROLMODE mode);
    void Run(CMapStatus& status);

private:
    double TwoPhase(int channel, double start, double x) const;

    IVMapbaseInterface* m_pMap = nullptr;  // not owned
    CMapStatus m_start;
    CMapStatus m_end;
    unsigned int m_nDuration = 0;
    long long m_llStartTick = 0;
    int m_bRunning = 0;
    double m_a1[kChannels] = {0};
    double m_a2[kChannels] = {0};
    int m_bCurveMode = 0;
    AccelerationDecelerationInterpolator m_interpolator;
    int m_bDragRotation = 0;
    int m_bLevelDips = 0;
};

}  // namespace _tavmo_framework
