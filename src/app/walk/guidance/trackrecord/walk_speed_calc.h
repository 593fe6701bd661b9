// Smoothing of the trip statistics' raw values: CSpeedCalc keeps the current
// and fastest speed (m/s) from step speeds, CAltitudeCalc a smoothed altitude
// and the accumulated climb (metres) from fix altitudes. Both keep the last
// four samples in a ring and take a trimmed mean of them.
//
// Threads: one thread at a time per object.
#pragma once

#include "app/walk/guidance/util/walk_naviengine_def.h"

namespace walk_navi {

class CSpeedCalc {
public:
    CSpeedCalc();
    // Speeds, count and slot to 0; samples and navigation type kept.
    void Init();
    // Adds one step speed: cut at 30, its rise over the current speed
    // limited (3.5 for electric cycling, else 1.5). 1.
    int AddOneSpeed(float speed);
    void CalcCurrentSpeed();
    float GetCurrentSpeed() const { return m_curSpeed; }
    float GetFastSpeed() const { return m_fastSpeed; }
    void SetNaviType(_NE_NaviType_Enum type) { m_naviType = type; }

private:
    float m_prevSpeed = 0;
    float m_samples[4] = {};
    int m_count = 0;
    int m_next = 0;
    float m_fastSpeed = 0;
    float m_curSpeed = 0;
    int m_naviType = 0;
};

class CAltitudeCalc {
public:
    CAltitudeCalc();
    // Every field but the samples to 0.
    void Init();
    // Adds one altitude, clamped to within 5 m of the smoothed one. 1.
    int AddOneAltitude(float altitude, float accuracy);
    void CalcAltitude(float accuracy);
    float GetCurrentAltitude() const { return m_altitude; }
    float GetAltitudeDiff() const { return m_climb; }
    float GetReferenceAltitude() const { return m_reference; }

private:
    float m_prevAltitude = 0;
    float m_samples[4] = {};
    int m_count = 0;
    int m_next = 0;
    float m_altitude = 0;
    float m_climb = 0;
    float m_reference = 0;
    float m_windowSum = 0;
    int m_windowCount = 0;
};

// The trimmed mean of the first count samples (1 to 4): one sample itself,
// two their mean, more the sum less the largest and the smallest.
float TrimmedMean(const float* samples, int count);

}  // namespace walk_navi
