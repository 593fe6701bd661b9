#include "app/map/basemap/animation/CAnimation.h"

#include <algorithm>
#include <cmath>

#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

enum Channel { kCx, kCy, kLevel, kXOff, kYOff, kRot, kTilt };

double Get(const CMapStatus& s, int c) {
    switch (c) {
        case kCx: return s.centerX;
        case kCy: return s.centerY;
        case kLevel: return s.level;
        case kXOff: return s.xOffset;
        case kYOff: return s.yOffset;
        case kRot: return s.rotation;
        default: return s.overlooking;
    }
}

void Set(CMapStatus& s, int c, double v) {
    switch (c) {
        case kCx: s.centerX = v; break;
        case kCy: s.centerY = v; break;
        case kLevel: s.level = static_cast<float>(v); break;
        case kXOff: s.xOffset = static_cast<float>(v); break;
        case kYOff: s.yOffset = static_cast<float>(v); break;
        case kRot: s.rotation = static_cast<float>(v); break;
        default: s.overlooking = static_cast<float>(v); break;
    }
}

void EndNotice(IVMapbaseInterface* map) { map->Update(39, 100, 0); }

}  // namespace

void CAnimation::StopAnimation() {
    m_bRunning = 0;
    std::fill(m_a1, m_a1 + kChannels, 0.0);
    std::fill(m_a2, m_a2 + kChannels, 0.0);
    m_bCurveMode = 0;
    m_bLevelDips = 0;
}

void CAnimation::StartAnimation(CMapStatus& from, CMapStatus& to, unsigned int durationMs) {
    StopAnimation();
    if (!m_pMap) return;
    m_pMap->OnResume();
    if (durationMs == 0) {
        m_pMap->SetMapStatus(to, 0, 300, 0);
        return;
    }
    m_nDuration = std::max(durationMs, 100u);
    m_end = to;
    m_start = from;
    // The two rotations within 180 degrees of each other.
    if (std::fabs(m_start.rotation - m_end.rotation) > 180.0f) {
        if (m_start.rotation < 0.0f)
            m_start.rotation += 360.0f;
        else if (m_end.rotation < 0.0f)
            m_end.rotation += 360.0f;
        else if (m_start.rotation > m_end.rotation)
            m_start.rotation -= 360.0f;
        else
            m_end.rotation -= 360.0f;
    }
    const double T = m_nDuration;
    const double q = T * T / 4.0;
    for (int c = 0; c < kChannels; ++c) {
        const double change = Get(m_end, c) - Get(m_start, c);
        const bool planar = c == kCx || c == kCy || c == kXOff || c == kYOff;
        if (planar ? std::fabs(change) <= 1e-7 : change == 0.0) continue;
        m_a1[c] = change / q;
        m_a2[c] = -m_a1[c];
    }
    // A long way dips the level to one that shows both centres.
    const CVRect& r = m_start.screenRect;
    const double dpi = m_start.dpiScale > 0.0f ? m_start.dpiScale : 1.0;
    const double reach =
        3.0 * std::max(r.Width(), r.Height()) * std::pow(2.0, 18.0 - m_start.level) / dpi;
    const double moved = std::max(std::fabs(m_end.centerX - m_start.centerX), std::fabs(m_end.centerY - m_start.centerY));
    if (moved >= reach && moved > 0.0) {
        CVRect both(static_cast<int>(std::min(m_start.centerX, m_end.centerX)),
                    static_cast<int>(std::max(m_start.centerY, m_end.centerY)),
                    static_cast<int>(std::max(m_start.centerX, m_end.centerX)),
                    static_cast<int>(std::min(m_start.centerY, m_end.centerY)));
        const float z = m_pMap->GetZoomToBound(both, r);
        if (z != 0.0f && z <= m_start.level && z <= m_end.level) {
            m_a1[kLevel] = (z - m_start.level) * 2.0 / q;
            m_a2[kLevel] = ((m_end.level - z) / q + m_a1[kLevel]) * 2.0;
            m_bLevelDips = 1;
        }
    }
    m_llStartTick = V_GetTickCountLL();
    m_bCurveMode = 1;
    m_bRunning = 1;
    m_bDragRotation = 0;
    m_pMap->Update(39, 101, static_cast<int>(m_llStartTick + m_nDuration));
}

void CAnimation::StartAnimation(CMapStatus& status, _VDPoint from, _VDPoint to, unsigned int speed,
                                unsigned int durationMs, EMAPCONTROLMODE mode) {
    StopAnimation();
    if (speed == 0 || !m_pMap) return;
    const double dx = from.x - to.x, dy = from.y - to.y;
    if (std::fabs(dx) <= 1e-7 && std::fabs(dy) <= 1e-7) return;
    m_pMap->OnResume();
    m_nDuration = std::max(durationMs, 100u);
    m_start = status;
    m_end = status;
    const double dist = std::sqrt(dx * dx + dy * dy);
    const double T = m_nDuration;
    if (static_cast<int>(mode) == 2) {
        const double width = status.screenRect.Width();
        const double radius = width / (2.0 * std::sin(3.14159265358979323846 / 2.0 / std::pow(2.0, status.level - 17.0)));
        const double angle = speed / 1000.0 * T * 0.5 * 360.0 / (radius * 2.0 * 3.14159265358979323846);
        const double rot = angle * dx / dist, tilt = angle * dy / dist;
        m_end.rotation = static_cast<float>(m_end.rotation + rot);
        m_end.overlooking = static_cast<float>(m_end.overlooking + tilt);
        m_a2[kRot] = -2.0 * rot / (T * T);
        m_a2[kTilt] = -2.0 * tilt / (T * T);
        m_llStartTick = V_GetTickCountLL() - m_nDuration;
        m_nDuration *= 2;
        m_bDragRotation = 1;
    } else {
        const double dpi = status.dpiScale > 0.0f ? status.dpiScale : 1.0;
        const double unit = std::pow(2.0, 18.0 - status.level) / dpi;
        const double vx = unit * speed * dx / (dist * 1000.0), vy = unit * speed * dy / (dist * 1000.0);
        m_a2[kCx] = -vx / T;
        m_a2[kCy] = -vy / T;
        m_end.centerX = m_start.centerX + vx * T / 2.0;
        m_end.centerY = m_start.centerY + vy * T / 2.0;
        m_llStartTick = V_GetTickCountLL();
        m_bDragRotation = 0;
    }
    m_bRunning = 1;
    m_pMap->Update(39, 101, static_cast<int>(m_llStartTick + m_nDuration));
}

double CAnimation::TwoPhase(int c, double start, double x) const {
    const double h = static_cast<double>(m_nDuration / 2);
    if (x <= h) return start + m_a1[c] * x * x / 2.0;
    const double v = (c == kLevel && m_bLevelDips) ? -m_a1[c] * h : m_a1[c] * h;
    const double y = x - h;
    return start + m_a1[c] * h * h / 2.0 + v * y + m_a2[c] * y * y / 2.0;
}

void CAnimation::Run(CMapStatus& status) {
    if (!m_bRunning || !m_pMap) return;
    const double x = static_cast<double>(V_GetTickCountLL() - m_llStartTick);
    if (x >= m_nDuration) {
        for (int c = 0; c < kChannels; ++c) Set(status, c, Get(m_end, c));
        StopAnimation();
        EndNotice(m_pMap);
        return;
    }
    const double T = m_nDuration;
    const double cubic = 1.0 - std::pow(1.0 - x / T, 3.0);
    const double quad = 1.0 - std::pow(1.0 - x / T, 2.0);
    for (int c = 0; c < kChannels; ++c) {
        if (std::fabs(m_a1[c]) <= 1e-7 && std::fabs(m_a2[c]) <= 1e-7) continue;
        const double s = Get(m_start, c), e = Get(m_end, c);
        const bool planar = c == kCx || c == kCy || c == kXOff || c == kYOff;
        if (m_bCurveMode && c == kLevel)
            Set(status, c, s + (e - s) * quad);
        else if (m_bCurveMode && c == kRot)
            Set(status, c, s + (e - s) * cubic);
        else if (planar && !m_bDragRotation)
            Set(status, c, s + (e - s) * cubic);
        else
            Set(status, c, TwoPhase(c, s, x));
    }
    _tavmo_vi::vi_map::CVMsg::PostMessage(41, 1, 0, m_pMap);
    m_pMap->Update(39, 102, static_cast<int>(m_llStartTick + m_nDuration));
    const MapStatusLimits l = m_pMap->GetMapStatusLimits();
    if (status.centerX < l.minCoorx || status.centerX > l.maxCoorx || status.centerY < l.minCoory ||
        status.centerY > l.maxCoory) {
        StopAnimation();
        EndNotice(m_pMap);
    }
}

}  // namespace _tavmo_framework
