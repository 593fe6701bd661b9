// The visible bound of a status, the load state that follows the animation,
// the layers' data requests and stable detection.
#include <atomic>
#include <cmath>
#include <algorithm>
#include <limits>
#include <vector>

#include "app/map/basemap/animation/ZMAnimation.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/control/LayerRef.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/android/VMsgNavi.h"
#include <cstring>

using namespace _tavmo_vi;
using navi_engine_map::_NE_Map_FunctionId_Enum;

namespace {


bool IsDrivingNavi(CVMapControl& c) { return c.IsNaviMode() && c.GetNaviStatus().naviState() != 5; }

// Whether the rectangle spanned by the bound has no width or no height.
bool BoundIsFlat(const CMapStatus& s) {
    int minX = s.geoBound[0].x, maxX = minX, minY = s.geoBound[0].y, maxY = minY;
    for (const CVPoint& p : s.geoBound) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return minX == maxX || minY == maxY;
}

void TakeBound(CMapStatus& cur, const CMapStatus& s) {
    for (int i = 0; i < 4; ++i) cur.geoBound[i] = s.geoBound[i];
    cur.overlooking = s.overlooking;
}

}  // namespace

CMapStatus CVMapControl::GetDrawStatus() {
    CVMutexLock l(m_statusLock);
    return m_drawStatus;
}

void CVMapControl::SetDrawStatusForTest(const CMapStatus& s) {
    CVMutexLock l(m_statusLock);
    m_drawStatus = s;
}

CMapStatus CVMapControl::GetReqStatus() {
    CVMutexLock l(m_statusLock);
    return m_reqStatus;
}

int CVMapControl::SetMapBound(CMapStatus& s) {
    const int mode = GetMapControlMode();
    if (mode != 1 && mode != 2 && mode != 6 && mode != 7) return 0;
    std::shared_ptr<RenderCamera> cam = GetCurrentCamera();
    if (!cam) return 0;
    const float density = cam->getDpiScale() > 0.0f ? cam->getDpiScale() : 1.0f;
    const _VPointF2 offset{s.xOffset / density, s.yOffset / density};
    const _VPointF2 screenOffset{s.screenOffsetX / density, s.screenOffsetY / density};
    const double u = std::pow(2.0, 18.0 - s.level);

    if (mode == 2) {
        {
            CVMutexLock l(m_limitsLock);
            m_limits.minOverlook = -180;
            m_limits.maxOverlook = -75;
        }
        cam->setCameraParams(offset, s.overlooking, s.rotation, static_cast<float>(u), s.bfpp != 0, screenOffset);
        const double fov = m_fFov;
        const double w = fov * 180.0 * u / (std::sin(fov / 2.0) * 2.0 * 3.14159265358979323846);
        const int lowX = static_cast<int>(std::ceil(s.rotation - w));
        const int highX = static_cast<int>(std::ceil(s.rotation + w));
        const int lowY = static_cast<int>(std::ceil(s.overlooking - w));
        const int highY = static_cast<int>(std::ceil(s.overlooking + w));
        s.geoBound[0] = CVPoint(lowX, highY);
        s.geoBound[1] = CVPoint(lowX, lowY);
        s.geoBound[2] = CVPoint(highX, lowY);
        s.geoBound[3] = CVPoint(highX, highY);
        return 1;
    }

    cam->setCameraParams(offset, s.overlooking, s.rotation, static_cast<float>(1.0 / u), s.bfpp != 0, screenOffset);
    CVRect r = s.screenRect;
    int k = 0;
    if (mode == 1 && s.overlooking < -55.0f) {
        // A horizon above the view lowers nothing; one below it keeps a row.
        const float sky = cam->getOffsetByOverlooking(s.overlooking);
        const int height = r.Height();
        k = sky > 0.0f ? static_cast<int>(std::min(sky, static_cast<float>(height > 0 ? height - 1 : 0))) : 0;
    } else if (mode == 1 && GetNaviStatus().naviState() == 1 && !m_bFullScreen.load()) {
        CVMutexLock l(m_drawRectLock);
        if (!m_drawRect.IsRectEmpty()) r = m_drawRect;
    }
    // Screen points by name: left-bottom, left-top, right-top, right-bottom.
    const _VPoint in[4] = {{r.left, r.bottom}, {r.left, r.top + k}, {r.right, r.top + k}, {r.right, r.bottom}};
    _VDPoint3 out[4] = {};
    const bool ok = cam->screen2WorldEx(out, in, 4, _VDPoint3{s.centerX, s.centerY, s.centerZ});
    if (mode != 7 || ok) m_skyOffset.store(k);
    if (!ok) return 0;
    for (int i = 0; i < 4; ++i) s.geoBound[i] = CVPoint(static_cast<int>(out[i].x), static_cast<int>(out[i].y));
    return 1;
}

int CVMapControl::NextLoadState(int state, bool running, bool endPhase, float progress) {
    if (!running) return (state >= 1 && state <= 4) ? 5 : 0;
    if (state == 0 || state == 5)
        state = 1;
    else if (state == 1)
        state = 2;
    else if (state == 3)
        state = 4;
    if ((endPhase || progress >= 0.85f) && state <= 2) state = 3;
    return state;
}

void CVMapControl::UpdataMapBound() {
    if (!m_renderEngine) return;
    int force = -1;  // -1: no request
    // The driver is read first: the animation lock comes before the status lock.
    bool running = false, endPhase = false;
    float progress = 0.0f;
    CMapStatus end;
    {
        CVMutexLock a(m_animLock);
        if (m_pDriver && m_pDriver->IsRunning()) {
            running = true;
            endPhase = m_pDriver->GetEndPhase() != 0;
            progress = m_pDriver->GetProgress();
            m_pDriver->GetEndValue(end);
        }
    }
    {
        CVMutexLock lock(m_statusLock);
        CMapStatus s = m_status;
        bool changed = false;
        {
            CVMutexLock l(m_drawRectLock);
            if (std::memcmp(&m_drawRect, &m_lastDrawRect, sizeof(CVRect)) != 0) {
                m_lastDrawRect = m_drawRect;
                changed = true;
            }
        }
        if (!CMapStatus::IsEqualMapBound(s, m_drawStatus)) changed = true;

        if (!changed) {
            if (!m_needLoad.load() && CMapStatus::IsEqualMapBound(m_reqStatus, m_drawStatus)) return;
            m_reqStatus = m_drawStatus;
            SetLoadState(0);
            force = 1;
        } else {
            s.naviStatus = GetNaviStatus();
            LimitMapStatus(s, GetMapControlMode() == 1 ? 1 : 0);
            int t = m_needLoad.load();
            if (IsDrivingNavi(*this)) {
                if (!SetMapBound(s)) return;
                SetLoadState(0);
                TakeBound(m_status, s);
                m_drawStatus = s;
                if (!CMapStatus::IsEqualMapBound(m_reqStatus, m_drawStatus)) {
                    m_reqStatus = m_drawStatus;
                    t = 1;
                }
            } else if (running) {
                SetLoadState(NextLoadState(GetLoadState(), true, endPhase, progress));
                if (!SetMapBound(end)) return;
                if (!CMapStatus::IsEqualMapBound(m_reqStatus, end)) {
                    m_reqStatus = end;
                    m_reqStatus.naviStatus = GetNaviStatus();
                    t = 1;
                }
                if (!SetMapBound(s)) return;
                TakeBound(m_status, s);
                m_drawStatus = s;
            } else {
                const int state = NextLoadState(GetLoadState(), false, false, 0.0f);
                SetLoadState(state);
                if (!SetMapBound(s)) return;
                TakeBound(m_status, s);
                m_drawStatus = s;
                if (!CMapStatus::IsEqualMapBound(m_reqStatus, m_drawStatus)) {
                    m_reqStatus = m_drawStatus;
                    force = 1;
                }
            }
            if (force < 0) {
                const int state = GetLoadState();
                if (t || state == 2 || state == 3 || state == 5) force = t ? 1 : 0;
            }
        }
    }
    if (force < 0) return;
    m_needLoad.store(0, std::memory_order_release);
    InvokeLayersReq(force);
}

void CVMapControl::InvokeLayersReq(int force) {
    m_bStable.store(0);
    const long long now = V_GetTickCountLL();
    const unsigned int timer5 = static_cast<unsigned int>(GetIntervalTime(static_cast<_NE_Map_FunctionId_Enum>(5)));
    if (IsDrivingNavi(*this) && timer5 > 5u) {
        if (GetIntervalTime(static_cast<_NE_Map_FunctionId_Enum>(1)) > m_intervalWindow.load()) {
            RemoveTimerId(static_cast<_NE_Map_FunctionId_Enum>(1));
            m_loadInterval.store(1000);
        }
        const CNaviStatus navi = GetNaviStatus();
        long long delay = navi.freeView() ? 0 : m_loadInterval.load();
        // A pending screenshot waits for no extra delay.
        if (navi.naviState() == 2 && GetScreenShotType() == 0) delay += 600;
        const int level = GetNaviLimitLevel();
        if (level == 2) delay += 1000;
        m_prevReqTick.store(m_lastReqTick.load());
        m_lastReqTick.store(now);
        if (level != 0 && delay > 0) {
            if (m_bDelayedReq.exchange(1)) return;
            Invoke(
                delay,
                [this] {
                    m_naviLimitLevel.store(2, std::memory_order_seq_cst);
                    m_bDelayedReq.store(0);
                    CMapStatus copy = GetReqStatus();
                    if (GetMapControlMode() == 7 || BoundIsFlat(copy)) copy = GetMapStatus(0);
                    std::vector<LayerRef> shown;
                    {
                        CVMutexLock l(m_layerLock);
                        for (POSITION p = m_layerList.GetHeadPosition(); p;) {
                            CBaseLayer* layer = m_layerList.GetNext(p);
                            if (layer && layer->IsShown()) shown.push_back(Hold(layer));
                        }
                    }
                    for (auto& layer : shown)
                        if (layer->IsShown()) layer->Req(copy);
                    shown.clear();
                    UpdateDrawFPS();
                },
                "delayreq");
            return;
        }
    } else {
        m_prevReqTick.store(m_lastReqTick.load());
        m_lastReqTick.store(now);
    }
    m_naviLimitLevel.store(2, std::memory_order_seq_cst);

    const int state = GetLoadState();
    if (state == 1 || state == 2) {
        if (now - m_lastBaseReqTick.load() < 60) return;
        m_lastBaseReqTick.store(now);
        CVMutexLock l(m_layerLock);
        if (!m_pBaseMap) return;
        LayerRef layer = Hold(m_pBaseMap);
        Invoke(
            [this, layer] {
                if (GetLoadState() != 2) return;
                CMapStatus copy = GetDrawStatus();
                layer->Req(copy);
                UpdateDrawFPS();
            },
            "mapcontrolreq");
        return;
    }
    const int flag = (state == 3 || state == 5) ? 1 : 0;
    if (!flag && !force) return;
    const long long tick = m_lastReqTick.load();
    const long long prev = m_prevReqTick.load();
    // Posted straight onto the run loop: one closure per layer, no copies.
    if (!m_pTaskGroup || m_pTaskGroup->m_bClosed.load(std::memory_order_acquire)) return;
    CVMapSchedule* sched = CVMapSchedule::GetInstance();
    CVRunLoopQueue* q = sched ? sched->RunLoopQueue() : nullptr;
    if (!q) return;
    static const std::string kName("mapcontrolreq");
    CVMutexLock l(m_layerLock);
    for (POSITION p = m_layerList.GetHeadPosition(); p;) {
        CBaseLayer* raw = m_layerList.GetNext(p);
        if (!raw || !raw->IsShown()) continue;
        q->Async(
            m_pTaskGroup,
            [this, layer = Hold(raw), flag, tick, prev] {
                // A stale request that came close after its predecessor gives
                // way to the newer one.
                if (!flag && tick != GetLastReqTick() && tick - prev < 200) return;
                CMapStatus copy = GetReqStatus();
                layer->CBaseLayer::Req(copy, flag);
                UpdateDrawFPS();
            },
            kName);
    }
}

void CVMapControl::AdjustLoadDataFrequency(const CMapStatus& target, int type, int speed) {
    float cur;
    {
        CVMutexLock l(m_statusLock);
        cur = m_status.level;
    }
    const double x = std::fabs(static_cast<double>(target.level) - cur);
    const unsigned int t = static_cast<unsigned int>(type);
    double interval;
    if (t & 0x10000000u) {
        if (x > 1.0 || (t & 0x00010000u))
            interval = 20;
        else if (x <= 0.1)
            interval = 500;
        else
            interval = 109.0 - 89.0 * x;
        m_intervalWindow.store(4);
    } else if ((t & 0x1000u) && x > 0.5) {
        interval = 100;
        m_intervalWindow.store(1);
    } else {
        interval = 1500.0 - 16.2 * speed - 0.065 * static_cast<double>(speed) * speed;
        // The speed term goes negative from 72 on.
        m_loadInterval.store(static_cast<unsigned int>(std::min(1500.0, std::max(20.0, interval))));
        return;
    }
    m_loadInterval.store(static_cast<unsigned int>(std::min(1500.0, std::max(20.0, interval))));
    SetNaviLimitLevel(NaviLimitLevel::LEVEL_0);
    StartRecordTime(static_cast<_NE_Map_FunctionId_Enum>(1));
}

void CVMapControl::UpdateStable(int busy) {
    if (busy) {
        m_bStable.store(0);
        return;
    }
    if (m_bStable.load() || m_bStableCheck.load()) return;
    const long long stamp = V_GetTickCountLL();
    m_stableStamp.store(stamp);
    m_bStableCheck.store(1);
    const unsigned int activity = m_activityTick.load();
    Invoke(
        600,
        [this, stamp, activity] {
            m_bStableCheck.store(0);
            if (!m_bStable.load() && m_stableStamp.load() == stamp && m_activityTick.load() == activity) {
                if (Update(39, 2, static_cast<int>(stamp)) == 0) return;
                m_activityTick.store(0xFFFFFFFFu);
                m_bStable.store(1);
                if (!m_bIsDup && m_pStyle) m_pStyle->PreLoadStyle();
                return;
            }
            UpdateStable(m_redrawEvent.NeedWait() ? 0 : 1);
        },
        "mapstable");
}

void CVMapControl::UpdateMapStatusImmediately() {
    CVMutexLock d(m_drawLock);
    UpdataMapBound();
}

