#include "app/walk/guidance/trackrecord/walk_speed_calc.h"

namespace walk_navi {

float TrimmedMean(const float* samples, int count) {
    if (count <= 0) return 0;
    if (count == 1) return samples[0];
    if (count == 2) return (samples[0] + samples[1]) / 2;
    float largest = samples[0] > 0 ? samples[0] : 0;
    float smallest = samples[0] < 32767 ? samples[0] : 32767;
    float sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += samples[i];
        if (samples[i] > largest) largest = samples[i];
        if (samples[i] < smallest) smallest = samples[i];
    }
    return (sum - largest - smallest) / static_cast<float>(count - 2);
}

CSpeedCalc::CSpeedCalc() { Init(); }

void CSpeedCalc::Init() {
    m_prevSpeed = m_curSpeed = m_fastSpeed = 0;
    m_count = m_next = 0;
}

int CSpeedCalc::AddOneSpeed(float speed) {
    int slot = m_next > 3 ? 0 : m_next;
    m_prevSpeed = m_curSpeed;
    if (speed > 30.0f) speed = 30.0f;
    float limit = m_naviType == NE_NaviType_EBike ? 3.5f : 1.5f;
    if (speed - m_curSpeed >= limit) speed = m_curSpeed + limit;
    m_samples[slot] = speed;
    m_next = slot + 1;
    if (m_count < 4) ++m_count;
    CalcCurrentSpeed();
    if (m_curSpeed > m_fastSpeed) m_fastSpeed = m_curSpeed;
    return 1;
}

void CSpeedCalc::CalcCurrentSpeed() {
    if (m_count >= 3) {
        // The two newest samples: the one just written and the one before it.
        int newest = m_next - 1;
        int previous = newest == 0 ? 3 : newest - 1;
        if (m_samples[newest] < 0.15f && m_samples[previous] < 0.15f) {
            m_curSpeed = (m_samples[newest] + m_samples[previous]) / 2;
            return;
        }
    }
    m_curSpeed = TrimmedMean(m_samples, m_count);
}

CAltitudeCalc::CAltitudeCalc() { Init(); }

void CAltitudeCalc::Init() {
    m_prevAltitude = m_altitude = m_climb = m_reference = m_windowSum = 0;
    m_count = m_next = m_windowCount = 0;
}

int CAltitudeCalc::AddOneAltitude(float altitude, float accuracy) {
    int slot = m_next > 3 ? 0 : m_next;
    m_next = slot + 1;
    m_prevAltitude = m_altitude;
    if (m_altitude > 1) {
        if (altitude < m_altitude - 5) altitude = m_altitude - 5;
        if (altitude > m_altitude + 5) altitude = m_altitude + 5;
    }
    m_samples[slot] = altitude;
    if (m_count < 4) ++m_count;
    CalcAltitude(accuracy);
    return 1;
}

void CAltitudeCalc::CalcAltitude(float accuracy) {
    m_altitude = TrimmedMean(m_samples, m_count);
    if (m_count == 4 && accuracy < 35 && m_windowCount <= 7) {
        m_windowSum += m_altitude;
        ++m_windowCount;
    }
    if (m_windowCount > 7) {
        float a = m_windowSum / static_cast<float>(m_windowCount);
        m_windowSum = 0;
        m_windowCount = 0;
        if (a > 1) {
            if (m_reference < 1) {
                m_reference = a;
            } else if (m_reference > 1 && a > m_reference + 1.8f) {
                m_climb += (a - m_reference) * 0.25f;
                m_reference = a - 0.45f;
            } else if (m_reference > 1 && m_reference > a + 1.8f) {
                m_reference = a + 0.45f;
            }
        }
    }
}

}  // namespace walk_navi
