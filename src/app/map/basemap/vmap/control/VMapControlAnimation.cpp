// Setting the map status (at once or through the map-status driver), the
// frame's animation step, stopping and queries, dragging and flinging, and
// the function timers.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "app/map/basemap/animation/CAnimation.h"
#include "app/map/basemap/animation/ZMAnimation.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/android/VMsgNavi.h"

using namespace _tavmo_vi;
using _tavmo_framework::ZMAnimationDriver;
using navi_engine_map::_NE_Map_FunctionId_Enum;

namespace {

constexpr int kArcAnimation = 0x10000100;

// v as an int, held at the int range (v is never NaN here).
int SaturatedInt(double v) {
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

// A host status that cannot be clamped: a level, centre or angle that is not
// a number, or an angle without a finite value.
bool Unusable(const CMapStatus& s) {
    return std::isnan(s.level) || std::isnan(s.centerX) || std::isnan(s.centerY) || !std::isfinite(s.rotation) ||
           !std::isfinite(s.overlooking);
}

// Level by the limits, and a centre further than one world beyond them
// brought to that distance (one wrap or clamp of Limit then lands it), all
// as doubles, before anything is cut to an int.
void ClampBeforeBound(CMapStatus& s, const MapStatusLimits& l) {
    l.LimitLevel(s);
    const double w = static_cast<double>(l.maxCoorx) - l.minCoorx;
    const double h = static_cast<double>(l.maxCoory) - l.minCoory;
    s.centerX = std::min(l.maxCoorx + w, std::max(l.minCoorx - w, s.centerX));
    s.centerY = std::min(l.maxCoory + h, std::max(l.minCoory - h, s.centerY));
}

bool SameRect(const CVRect& a, const CVRect& b) {
    return a.left == b.left && a.right == b.right && a.bottom == b.bottom && a.top == b.top;
}

// The geographic bound of s from its centre and level.
void BoundFromCentre(CMapStatus& s) {
    const double u = std::pow(2.0, 18.0 - s.level);
    double halfW = std::trunc((s.screenRect.Width() / 2) * u);
    double halfH = std::trunc((s.screenRect.Height() / 2) * u);
    if (s.screenRect.Width() == 0 || s.screenRect.Height() == 0) halfW = halfH = std::trunc(u * 400);
    const double cx = s.centerX, cy = s.centerY;
    s.geoBound[0] = CVPoint(SaturatedInt(cx - halfW), SaturatedInt(cy - halfH));
    s.geoBound[1] = CVPoint(SaturatedInt(cx - halfW), SaturatedInt(cy + halfH));
    s.geoBound[2] = CVPoint(SaturatedInt(cx + halfW), SaturatedInt(cy + halfH));
    s.geoBound[3] = CVPoint(SaturatedInt(cx + halfW), SaturatedInt(cy - halfH));
}

// A builder of scene 1 made through CVMem; null (logged) when it cannot be.
ZMAnimationBuilder* NewMapBuilder() {
    auto* b = VNew<ZMAnimationBuilder>(1, __FILE__, __LINE__, navi_engine_map::ANIMATION_SCENE_MAP);
    if (!b) CVLog::Log(kLogWarn, "CVMapControl::SetMapStatus: no memory for an animation; status unchanged");
    return b;
}

}  // namespace

// ---- Setting the status ----------------------------------------------------

// Steps shared by both host setters: offsets, scale, navigation level
// notice, bound and limits. False when s cannot be used.
static bool PrepareHostStatus(CVMapControl& c, CMapStatus& s, bool reevaluateFps) {
    if (Unusable(s)) {
        CVLog::Log(kLogWarn, "CVMapControl::SetMapStatus: a level, centre or angle that is not a number; ignored");
        return false;
    }
    const CMapStatus cur = c.GetMapStatus(0);
    if (!SameRect(s.screenRect, cur.screenRect)) {
        const CMapStatus end = c.GetMapStatus(1);
        s.xOffset = end.xOffset;
        s.yOffset = end.yOffset;
        if (reevaluateFps) c.UpdateDrawFPS();
    }
    s.dpiScale = c.GetDpiScale();
    if (c.IsNaviMode()) {
        const CNaviStatus navi = c.GetNaviStatus();
        if (navi.offsetOverride() == 0 && navi.freeView() == 0) {
            const CMapStatus end = c.GetMapStatus(1);
            s.xOffset = end.xOffset;
            s.yOffset = end.yOffset;
        }
        const float reference = c.IsAnimationRunning() ? c.GetMapStatus(1).level : cur.level;
        if (std::fabs(s.level - reference) > 1e-6f) {
            float level = s.level;
            vi_navi::CVMsg::SendMessage(786, 0, &level);
        }
    }
    ClampBeforeBound(s, c.GetMapStatusLimits());
    BoundFromCentre(s);
    c.LimitMapStatus(s, c.GetMapControlMode() == 1 && cur.level >= s.level ? 1 : 0);
    return true;
}

void CVMapControl::SetMapStatus(CMapStatus& s, int animation, unsigned int animationTime, int) {
    if (!PrepareHostStatus(*this, s, true)) return;
    ZMAnimationBuilder* builder = nullptr;
    if (animation) {
        builder = NewMapBuilder();
        if (!builder) return;
        CMapStatus cur = GetMapStatus(0);
        builder->Init(cur, s, animationTime);
    }
    SetMapStatusInner(s, builder, 1, 0);
    if (animationTime) UpdateDrawFPS(60.0, static_cast<int>(animationTime) + 2000);
}

void CVMapControl::SetMapStatus(CMapStatus& s, EN_MAPSTATUS_ANIMATION_TYPE type, unsigned int animationTime) {
    if (!PrepareHostStatus(*this, s, false)) return;
    const int t = static_cast<int>(type);
    ZMAnimationBuilder* builder = nullptr;
    if (t == 1 || t == 2) {
        builder = NewMapBuilder();
        if (!builder) return;
        CMapStatus cur = GetMapStatus(0);
        if (t == 1)
            builder->Init(cur, s, animationTime);
        else
            builder->InitLocalizerAnimation(cur, s, animationTime);
    }
    SetMapStatusInner(s, builder, (t >= 0 && t <= 2) ? 1 : 0, 0);
    if (animationTime) UpdateDrawFPS(60.0, static_cast<int>(animationTime) + 2000);
}

void CVMapControl::SetMapStatusInner(CMapStatus& s, ZMAnimationBuilder* builder, int stopRunning, int endPhaseNow) {
    s.dpiScale = GetDpiScale();
    const int mode = GetMapControlMode();
    if (mode == 1 && s.overlooking < 0.0f && s.isBirdEye) s.overlooking = 0.0f;
    if (mode == 2 && s.overlooking >= 0.0f) s.overlooking = -90.0f;
    {
        CVMutexLock a(m_animLock);
        CVMutexLock l(m_statusLock);
        m_status.SetPanoId(s.GetPanoId());
    }
    if (builder) {
        const int type = builder->GetAnimationType();
        if (builder->GetScene() != navi_engine_map::ANIMATION_SCENE_NAVI) StopAnimation();
        bool started = false;
        ZMAnimationDriver::Notice notice;
        {
            CVMutexLock a(m_animLock);
            if (m_pDriver) {
                m_pDriver->SetAnimationBuilder(builder);
                m_pDriver->SetEndPhase(endPhaseNow);
                started = m_pDriver->Start() != 0;
                notice = m_pDriver->TakeNotice();
            } else {
                VDelete(builder);
            }
            CVMutexLock l(m_statusLock);
            if (started) {
                m_pDriver->GetEndValue(m_animEnd);
                m_bAnimEndValid = 1;
            } else {
                m_status = s;
                StatusChanged();
                m_bAnimEndValid = 0;
            }
        }
        ZMAnimationDriver::Deliver(static_cast<IVMapbaseInterface*>(this), notice);
        if (!started) {
            SetNaviLimitLevel(NaviLimitLevel::LEVEL_1);
            if (type == kArcAnimation) vi_navi::CVMsg::PostMessage(788, kArcAnimation, 0);
        }
        BeginPerfRecord();
    } else {
        if (auto* poi = dynamic_cast<IVBasemappoilayerInterface*>(m_pBasePoi)) {
            const CMapStatus old = GetMapStatus(0);
            poi->SetDestMapStatus(old, 0);
        }
        if (stopRunning) StopAnimation();
        {
            CVMutexLock l(m_statusLock);
            m_status = s;
            StatusChanged();
        }
        SetDpiScale(GetDpiScale());
        SetNaviLimitLevel(NaviLimitLevel::LEVEL_1);
        OnResume();
        vi_map::CVMsg::PostMessage(41, 1, 0, static_cast<IVMapbaseInterface*>(this));
    }
    UpdateDrawFPS();
}

void CVMapControl::SetNaviMapStatus(CMapStatus& s, ZMAnimationBuilder* builder) {
    const int type = builder ? builder->GetAnimationType() : 0;
    const unsigned int time = builder ? builder->GetAnimationTime() : 0;
    if (s.centerX == 0.0 || s.centerY == 0.0 || s.level == 0.0f || Unusable(s)) {
        if (builder) VDelete(builder);
        return;
    }
    {
        CMapStatus cur = GetMapStatus(0);
        DetermineDrawTargetFPS(1, cur, s, time);
    }
    AdjustLoadDataFrequency(s, type, 0);
    {
        CVMutexLock n(m_naviStatusLock);
        const CMapStatus cur = GetMapStatus(0);
        const int jump = static_cast<int>(s.level - cur.level);
        if (jump > 2 || jump < -2) {
            CVMutexLock l(m_layerLock);
            if (m_pBaseMap) m_pBaseMap->BumpUpdateSeq();
        }
        if (s.screenRect.Width() == 0 || s.screenRect.Height() == 0) s.screenRect = cur.screenRect;
        {
            CVMutexLock l(m_statusLock);
            m_status.screenRect = s.screenRect;
        }
        s.naviStatus = GetNaviStatus();
        LimitMapStatus(s, GetMapControlMode() == 1 && cur.level >= s.level ? 1 : 0);
        if (s.naviStatus.naviScene() == 5) {
            if (std::shared_ptr<RenderCamera> cam = GetCurrentCamera()) {
                // Host conversions copy the camera under the status lock.
                CVMutexLock l(m_statusLock);
                cam->setFov(s.level >= 13.0f && s.level <= 21.0f ? 55.0f : 9.0f);
            }
        }
        if (builder) {
            if (builder->GetScene() == navi_engine_map::ANIMATION_SCENE_NAVI) {
                const CMapStatus end = GetMapStatus(1);
                s.xOffset = end.xOffset;
                s.yOffset = end.yOffset;
                s.screenOffsetX = end.screenOffsetX;
                s.screenOffsetY = end.screenOffsetY;
            }
            CMapStatus start;
            ZMAnimationDriver::Notice notice;
            {
                CVMutexLock a(m_animLock);
                CVMutexLock l(m_statusLock);
                if (m_pDriver && m_pDriver->IsRunning()) {
                    m_pDriver->Run(m_status);
                    StatusChanged();
                    notice = m_pDriver->TakeNotice();
                }
                start = m_status;
            }
            ZMAnimationDriver::Deliver(static_cast<IVMapbaseInterface*>(this), notice);
            builder->UpdateStartValue(start);
            builder->UpdateEndValue(s);
        }
        const int endPhase = (IsNaviMode() && s.naviStatus.naviState() != 5) ? 0 : 1;
        SetMapStatusInner(s, builder, 1, endPhase);
        CVMutexLock l(m_statusLock);
        m_status.xOffset = s.xOffset;
        m_status.yOffset = s.yOffset;
        m_status.screenOffsetX = s.screenOffsetX;
        m_status.screenOffsetY = s.screenOffsetY;
    }
    if (GetNaviStatus().keepPaused() == 0) OnResume();
}

// ---- The frame's step, stops and queries ------------------------------------

void CVMapControl::RunAnimation() {
    bool ended = false;
    int type = 0;
    ZMAnimationDriver::Notice notice;
    {
        CVMutexLock a(m_animLock);
        if (m_pDriver && m_pDriver->IsRunning()) {
            type = m_pDriver->GetBuilder() ? m_pDriver->GetBuilder()->GetAnimationType() : 0;
            const CNaviStatus navi = GetNaviStatus();
            CVMutexLock l(m_statusLock);
            const int running = m_pDriver->Run(m_status);
            notice = m_pDriver->TakeNotice();
            m_status.naviStatus = navi;
            LimitMapStatus(m_status, 1);
            StatusChanged();
            if (!running) {
                m_bAnimEndValid = 0;
                ended = true;
            }
        }
    }
    ZMAnimationDriver::Deliver(static_cast<IVMapbaseInterface*>(this), notice);
    if (ended && type == kArcAnimation) vi_navi::CVMsg::PostMessage(788, kArcAnimation, 0);
    if (GetNaviStatus().northUp()) {
        CVMutexLock l(m_statusLock);
        m_status.rotation = 0.0f;
    }
}

void CVMapControl::StopAnimation() {
    CVMutexLock a(m_animLock);
    if (m_pDriver && m_pDriver->IsRunning()) {
        m_pDriver->Stop();
        CVMutexLock l(m_statusLock);
        m_bAnimEndValid = 0;
    }
}

void CVMapControl::StopNaviAnimation() {
    CVMutexLock a(m_animLock);
    if (m_pNaviAnimation) m_pNaviAnimation->stop();
}

void CVMapControl::StopUnNaviAnimation() {
    CVMutexLock a(m_animLock);
    if (m_pUnNaviAnimation) m_pUnNaviAnimation->stop();
}

void CVMapControl::StopDragAnimation() {
    CVMutexLock a(m_animLock);
    if (m_pDragAnimation) m_pDragAnimation->stop();
}

void CVMapControl::StopAllAnimation() {
    StopNaviAnimation();
    StopUnNaviAnimation();
    StopDragAnimation();
    CVMapControl* first = nullptr;
    {
        CVMutexLock l(m_mapListMutex);
        first = m_pMapControl;
        if (first) first->AddRef();
    }
    if (!first) return;
    first->Update(39, 100, 0);
    first->Release();
}

int CVMapControl::IsAnimationRunning() {
    CVMutexLock a(m_animLock);
    return m_pDriver && m_pDriver->IsRunning() ? 1 : 0;
}

int CVMapControl::GetAnimationType() {
    CVMutexLock a(m_animLock);
    if (!m_pDriver || !m_pDriver->IsRunning() || !m_pDriver->GetBuilder()) return 0;
    return m_pDriver->GetBuilder()->GetAnimationType();
}

namespace {
int RunsScene(ZMAnimationDriver* d, navi_engine_map::EN_ANIMATION_SCENE scene) {
    return d && d->IsRunning() && d->GetBuilder() && d->GetBuilder()->GetScene() == scene ? 1 : 0;
}
}  // namespace

int CVMapControl::GetDragMapAnimStatus() {
    CVMutexLock a(m_animLock);
    return RunsScene(m_pDriver, navi_engine_map::ANIMATION_SCENE_DRAG);
}

int CVMapControl::GetUnNaviAnimStatus() {
    CVMutexLock a(m_animLock);
    return RunsScene(m_pDriver, navi_engine_map::ANIMATION_SCENE_MAP);
}

int CVMapControl::GetNaviAnimStatus() {
    CVMutexLock a(m_animLock);
    return RunsScene(m_pDriver, navi_engine_map::ANIMATION_SCENE_NAVI);
}

void CVMapControl::UpdateAnimalEndStatus(CMapStatus& end, CMapStatus& from, int) {
    end.level = from.level;
    end.rotation = from.rotation;
    end.overlooking = from.overlooking;
    end.centerX = from.centerX;
    end.centerY = from.centerY;
    end.centerZ = from.centerZ;
}

// ---- Drag --------------------------------------------------------------------

void CVMapControl::DragMap(CVPoint from, CVPoint to, unsigned int speed, unsigned int animationTime,
                           int allControllers) {
    if (GetNaviStatus().naviState() == 4) return;
    SetNaviLimitLevel(NaviLimitLevel::LEVEL_1);
    if (!allControllers) {
        DragMapInner(from, to, speed, animationTime);
        return;
    }
    // A snapshot holding each view, walked outside the list lock.
    std::vector<CVMapControl*> views;
    {
        CVMutexLock l(m_mapListMutex);
        if (m_pMapList) {
            for (POSITION p = m_pMapList->GetHeadPosition(); p;) {
                CVMapControl* c = m_pMapList->GetNext(p);
                if (!c) continue;
                c->AddRef();
                views.push_back(c);
            }
        }
    }
    for (CVMapControl* c : views) {
        c->DragMapInner(from, to, speed, animationTime);
        c->Release();
    }
}

void CVMapControl::DragMapInner(CVPoint from, CVPoint to, unsigned int speed, unsigned int animationTime) {
    if (!m_renderEngine) return;
    std::shared_ptr<RenderCamera> cam = GetCurrentCamera();
    if (!cam) return;
    StopOlderAnimation();
    StopAnimation();
    const int mode = GetMapControlMode();
    if (mode == 1 || mode == 6) {
        const CMapStatus cur = GetMapStatus(0);
        const CVRect& r = cur.screenRect;
        const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        const int sx = static_cast<int>(static_cast<float>(cx) + static_cast<float>(to.x - from.x));
        const int sy = static_cast<int>(static_cast<float>(cy) + static_cast<float>(to.y - from.y));
        double w1x = 0, w1y = 0, w2x = 0, w2y = 0;
        const bool ok = cam->screen2World(cx, cy, w1x, w1y) && cam->screen2World(sx, sy, w2x, w2y);
        if (ok && speed) {
            auto* builder = VNew<ZMAnimationBuilder>(1, __FILE__, __LINE__, navi_engine_map::ANIMATION_SCENE_DRAG);
            if (!builder) {
                CVLog::Log(kLogWarn, "CVMapControl::DragMap: no memory for a fling; ignored");
                return;
            }
            CMapStatus start = cur;
            _VDPoint w1{w1x, w1y};
            _VDPoint e{w1x + 0.4 * (w2x - w1x), w1y + 0.4 * (w2y - w1y)};
            const unsigned int dragSpeed = static_cast<unsigned int>(speed * 0.4);
            builder->Init(start, w1, e, dragSpeed, animationTime);
            ZMAnimationDriver::Notice notice;
            {
                CVMutexLock a(m_animLock);
                if (m_pDriver) {
                    m_pDriver->SetAnimationBuilder(builder);
                    m_pDriver->SetEndPhase(dragSpeed <= 5000 ? 1 : 0);
                    if (m_pDriver->Start()) {
                        CVMutexLock l(m_statusLock);
                        m_pDriver->GetEndValue(m_animEnd);
                        m_bAnimEndValid = 1;
                    }
                    notice = m_pDriver->TakeNotice();
                } else {
                    VDelete(builder);
                }
            }
            ZMAnimationDriver::Deliver(static_cast<IVMapbaseInterface*>(this), notice);
        } else if (ok) {
            vi_map::CVMsg::PostMessage(41, 1, 0, static_cast<IVMapbaseInterface*>(this));
            {
                CVMutexLock l(m_statusLock);
                m_status.centerX += w1x - w2x;
                m_status.centerY += w1y - w2y;
                LimitMapStatus(m_status, mode == 1 ? 1 : 0);
                StatusChanged();
            }
            if (auto* poi = dynamic_cast<IVBasemappoilayerInterface*>(m_pBasePoi)) {
                const CMapStatus end = GetMapStatus(1);
                poi->SetDestMapStatus(end, 0);
            }
            Update(39, 103, static_cast<int>(animationTime));
        }
    }
    UpdateDrawFPS(60.0, static_cast<int>(animationTime) + 2000);
    BeginPerfRecord();
    m_activityTick.store(V_GetTickCount());
}

void CVMapControl::StopOlderAnimation() {
    CVMutexLock a(m_animLock);
    if (m_pOlderAnimation) m_pOlderAnimation->StopAnimation();
}

// ---- Function timers -----------------------------------------------------------

void CVMapControl::StartRecordTime(_NE_Map_FunctionId_Enum id) {
    const unsigned long now = V_GetTimeSecs();
    CVMutexLock l(m_timerLock);
    m_timers.SetAt(static_cast<unsigned long>(id), now);
}

int CVMapControl::GetIntervalTime(_NE_Map_FunctionId_Enum id) {
    const unsigned long now = V_GetTimeSecs();
    CVMutexLock l(m_timerLock);
    unsigned long start = 0;
    if (!m_timers.Lookup(static_cast<unsigned long>(id), start)) return -1;
    return static_cast<int>(now - start);
}

void CVMapControl::RemoveTimerId(_NE_Map_FunctionId_Enum id) {
    CVMutexLock l(m_timerLock);
    m_timers.RemoveKey(static_cast<unsigned long>(id));
}
