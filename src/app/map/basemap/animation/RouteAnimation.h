// Route-growth channels: ParallelAnimation plays independent float channels
// (one property animation each, after its own delay); the extension layer
// reads each channel as the drawn fraction of one route line.
// RouteAnimationManager holds the channels and the layer's three flags.
//
// Units: delays and durations in ms of the 64-bit monotonic tick.
// Ownership: the channels are owned and deleted by ReleaseAnimate, the next
// StartAnimation or the destructor; the controller is not owned.
// Threads: one thread at a time per object (the layer keeps its data and
// draw calls apart).
#pragma once

#include "app/map/basemap/animation/ZMAbstractAnimation.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class ParallelAnimation {
public:
    ParallelAnimation() = default;
    ~ParallelAnimation();
    ParallelAnimation(const ParallelAnimation&) = delete;
    ParallelAnimation& operator=(const ParallelAnimation&) = delete;

    // The controller told to redraw while channels run.
    void Init(IVMapbaseInterface* map) { m_pMap = map; }

    void AddDelayTime(unsigned int ms) { m_delays.Add(ms); }
    void AddDurationTime(int ms) { m_durations.Add(ms); }
    void AddStartValue(float v) { m_starts.Add(v); }
    void AddEndValue(float v) { m_ends.Add(v); }
    // A ZMEasingCurve::Type number.
    void AddEasingCurve(int type) { m_curves.Add(type); }
    void SetDelayTimes(const CVArray<unsigned int>& v) { m_delays.Copy(v); }
    void SetDurationTimes(const CVArray<int>& v) { m_durations.Copy(v); }
    void SetStartValues(const CVArray<float>& v) { m_starts.Copy(v); }
    void SetEndValues(const CVArray<float>& v) { m_ends.Copy(v); }
    void SetEasingCurves(const CVArray<int>& v) { m_curves.Copy(v); }

    // Turns the collected parameters into started channels and empties the
    // lists; lists of different lengths (or none) are kept and nothing starts.
    void StartAnimation();
    // Steps every channel into values (0 for a channel that took no step) and
    // asks for a frame; false, progress 0 and values untouched when no
    // channel runs or values has another length.
    bool UpdateAnimation(CVArray<float>& values);
    void StopAnimation();
    bool IsRunning() const;
    // The smallest value of the last update.
    float GetCurrentProgress() const { return m_fProgress; }
    // Started channels, and the values collected for the next start (delays,
    // durations, start values, end values, curves).
    int ChannelCount() const { return m_channels.GetSize(); }
    void GetCollectedCounts(int counts[5]) const {
        counts[0] = m_delays.GetSize();
        counts[1] = m_durations.GetSize();
        counts[2] = m_starts.GetSize();
        counts[3] = m_ends.GetSize();
        counts[4] = m_curves.GetSize();
    }
    void ReleaseAnimate();

private:
    CVArray<unsigned int> m_delays;
    CVArray<int> m_durations;
    CVArray<float> m_starts;
    CVArray<float> m_ends;
    CVArray<int> m_curves;
    CVArray<ZMAbstractAnimation*> m_channels;  // owned
    IVMapbaseInterface* m_pMap = nullptr;
    float m_fProgress = 0.0f;
};

class RouteAnimationManager {
public:
    ParallelAnimation& GetAnimation() { return m_animation; }
    void SetNeedAnimate(int need) { m_nNeedAnimate = need; }
    int IsNeedAnimate() const { return m_nNeedAnimate; }
    void EnableTrack(bool on) { m_bTrack = on; }
    bool IsEnableTrack() const { return m_bTrack; }
    void SetAnimationEnd(bool end) { m_bEnd = end; }
    bool IsAnimationEnd() const { return m_bEnd; }
    bool IsRunning() const { return m_animation.IsRunning(); }

private:
    ParallelAnimation m_animation;
    int m_nNeedAnimate = 0;
    bool m_bTrack = false;
    bool m_bEnd = false;
};

}  // namespace _tavmo_framework
