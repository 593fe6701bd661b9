// The map's data message (65289), control modes, engine action strings,
// search topics, memory recycling and the navigation draw rate.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitor.h"

using namespace _tavmo_vi;

namespace {

void RefreshIfShown(CBaseLayer* l) {
    if (l && l->IsShown()) l->Updata();
}

}  // namespace

namespace _tavmo_framework {

int ParseAction(CVString const& url, CVString& target, CVString& path, CVBundle& params) {
    static const char kPrefix[] = "engine://";
    const int n = 9;
    if (url.GetLength() < n) return 0;
    for (int i = 0; i < n; ++i)
        if (url.GetAt(i) != static_cast<unsigned short>(kPrefix[i])) return 0;
    const int slash = url.Find('/', n);
    if (slash < 0) return 0;
    target = url.Mid(n, slash - n);
    const int q = url.Find('?', slash + 1);
    path = q < 0 ? url.Mid(slash + 1) : url.Mid(slash + 1, q - slash - 1);
    if (path.GetLength() > 0 && path.GetAt(path.GetLength() - 1) == '/') path = path.Left(path.GetLength() - 1);
    if (path.GetLength() == 0) return 0;
    if (q < 0) return 1;
    int sep = q;
    for (;;) {
        const int eq = url.Find('=', sep + 1);
        if (eq < 0) return 1;
        const CVString key = url.Mid(sep + 1, eq - sep - 1);
        const int amp = url.Find('&', eq + 1);
        if (amp < 0) {
            params.SetString(key, url.Mid(eq + 1));
            return 1;
        }
        params.SetString(key, url.Mid(eq + 1, amp - eq - 1));
        sep = amp;
    }
}

}  // namespace _tavmo_framework

int CVMapControl::Update(void*, unsigned int msgId, unsigned int code, int param) {
    if (msgId != 65289) return 0;
    // Runs fn on every listed controller, or on this one alone.
    auto each = [this](auto fn) {
        CVMutexLock l(m_mapListMutex);
        if (m_pMapList && m_pMapList->GetCount() > 1) {
            for (POSITION p = m_pMapList->GetHeadPosition(); p;) fn(m_pMapList->GetNext(p));
        } else {
            fn(this);
        }
    };
    switch (code) {
        case 11:
            each([param](CVMapControl* c) {
                if (param) RefreshIfShown(c->m_pBaseMap);
                RefreshIfShown(c->m_pBasePoi);
            });
            return 1;
        case 13:
            if (param == 1)
                Invoke(
                    [this] {
                        {
                            CVMutexLock l(m_layerLock);
                            if (auto* grid = dynamic_cast<IVBasemaplayerInterface*>(m_pBaseMap)) grid->CancelTask();
                        }
                        ResetImageRes();
                    },
                    "mapresUpdate");
            return 0;
        case 14:
            if (param == 1) ResetIDRImageRes();
            return 0;
        case 15:
            if (m_pCarNaviRoute && m_pCarNaviRoute->IsShown()) m_pCarNaviRoute->Updata();
            return 0;
        case 21:
            each([](CVMapControl* c) { RefreshIfShown(c->m_pTraffic); });
            return 1;
        case 31:
            RefreshIfShown(m_pBaseMap);
            RefreshIfShown(m_pBasePoi);
            return 1;
        case 32:
            if (m_pHeatmap && m_pHeatmap->IsShown()) {
                if (param == 1)
                    Invoke(
                        [this] {
                            CVMutexLock d(m_drawLock);
                            if (m_pHeatmap) m_pHeatmap->ClearLayer();
                        },
                        "clear_heatmap");
                else
                    m_pHeatmap->Updata();
            }
            return 1;
        case 33:
        case 100:
        case 108:
        case 112:
            return 1;  // slots this engine never fills
        case 51:
            if (param) RefreshIfShown(m_pBaseIndoor);
            RefreshIfShown(m_pIndoorPoi);
            return 0;
        case 105:
            if (m_pInfoBar) m_pInfoBar->Updata();
            return 0;
        case 106:
            Invoke(
                [this] {
                    CVMutexLock l(m_mapListMutex);
                    if (m_bInitDataEngine && m_idataengine) {
                        m_idataengine->ReleaseCacheData();
                        m_idataengine->OnCommand(static_cast<EZVDBAction>(302), nullptr, nullptr);
                    }
                    CVMutexLock d(m_drawLock);
                    for (POSITION p = m_pMapList ? m_pMapList->GetHeadPosition() : nullptr; p;) {
                        CVMapControl* c = m_pMapList->GetNext(p);
                        if (c->m_pBaseMap && c->m_pBaseMap->IsShown()) c->m_pBaseMap->ClearLayer();
                        if (c->m_pBasePoi && c->m_pBasePoi->IsShown()) c->m_pBasePoi->ClearLayer();
                    }
                },
                "map_invalidata");
            return 0;
        case 109:
            if (param == 1) Invoke([] {}, "mapUniversalUpdate");  // the universal slot stays empty
            return 0;
        case 110:
            if (m_idataengine) {
                m_idataengine->OnCommand(static_cast<EZVDBAction>(1506), nullptr, nullptr);
            }
            return 0;
        case 114: {
            float level;
            {
                CVMutexLock l(m_statusLock);
                level = m_status.level;
            }
            if (std::fabs(level) > 0.000001f && !m_bIsDup) UpdateMapStatusImmediately();
            return 1;
        }
        case 2081: {
            auto walk = [this, param] {
                CVMutexLock l(m_layerLock);
                for (POSITION p = m_layerList.GetHeadPosition(); p;) {
                    CBaseLayer* layer = m_layerList.GetNext(p);
                    if (!layer || !layer->IsShown() || layer->GetTag().Compare(CVString("sdktile")) != 0) continue;
                    if (param == 1) {
                        layer->AddRef();
                        std::shared_ptr<CBaseLayer> ref(layer, [](CBaseLayer* x) { x->Release(); });
                        Invoke(
                            [this, ref] {
                                CVMutexLock d(m_drawLock);
                                ref->ClearLayer();
                            },
                            "clear_sdktilemap");
                    } else {
                        layer->Updata();
                    }
                }
            };
            CVMutexLock l(m_mapListMutex);
            if (m_pMapList && m_pMapList->GetCount() > 1) {
                if (m_pMapList->Find(this)) walk();
            } else {
                walk();
            }
            return 0;
        }
        default:
            return 0;
    }
}

int CVMapControl::SetMapControlMode(EMAPCONTROLMODE requested, int) {
    const int mode = static_cast<int>(requested);
    if (mode == GetMapControlMode()) return mode;
    m_drawLock.Lock();
    StopOlderAnimation();
    StopAnimation();
    if (mode == 6) {
        SetControlModeValue(6);
        CVRect rect;
        {
            CVMutexLock s(m_statusLock);
            m_status.controlModeFlag = 1;
            rect = m_status.screenRect;
        }
        OnResize(rect.Width(), rect.Height());
        {
            CVMutexLock l(m_layerLock);
            m_savedShows.clear();
            for (POSITION p = m_layerList.GetHeadPosition(); p;) {
                CBaseLayer* layer = m_layerList.GetNext(p);
                if (!layer) continue;
                m_savedShows.push_back(layer->IsShown());
                if (layer->IsShown()) layer->Show(0);
                if (layer == m_pBaseMap || layer == m_pBasePoi) {
                    layer->AddRef();
                    std::shared_ptr<CBaseLayer> ref(layer, [](CBaseLayer* x) { x->Release(); });
                    Invoke([ref] { ref->ClearLayer(); }, "clear_basemap");
                }
            }
        }
        CVMutexLock s(m_statusLock);
        m_savedStatus = m_status;
        m_status.level = 18.0f;
        m_status.overlooking = -30.0f;
        StatusChanged();
    } else if (mode == 7) {
        SetControlModeValue(7);
        UpdateMapControlLimited();
    } else if (mode == 1) {
        const int previous = GetMapControlMode();
        SetControlModeValue(1);
        auto* indoor = dynamic_cast<IVBasemapIndoorLayerInterface*>(m_pBaseIndoor);
        if (indoor && indoor->IsBaseIndoorMapMode() && (previous == 2 || previous == 3)) {
            {
                CVMutexLock l(m_limitsLock);
                m_limits.maxLevel = 22;
                m_limits.minLevel = 3;
                m_limits.maxOverlook = 0;
                m_limits.minOverlook = -45;
                m_limits.maxCoorx = 20037320;
                m_limits.minCoorx = -20037028;
                m_limits.maxCoory = 19454486;
                m_limits.minCoory = -15955043;
            }
            SetPreSatelliteMode(static_cast<EMAPCONTROLMODE>(5));
        } else {
            UpdateMapControlLimited();
        }
        {
            CVMutexLock s(m_statusLock);
            CMapStatus restored = m_savedStatus;
            restored.centerX = m_status.centerX;
            restored.centerY = m_status.centerY;
            restored.centerZ = m_status.centerZ;
            restored.screenRect = m_status.screenRect;
            restored.controlModeFlag = 0;
            m_status = restored;
            StatusChanged();
        }
        {
            CVMutexLock l(m_layerLock);
            size_t n = 0;
            for (POSITION p = m_layerList.GetHeadPosition(); p && n < m_savedShows.size();) {
                CBaseLayer* layer = m_layerList.GetNext(p);
                if (layer) layer->Show(m_savedShows[n++]);
            }
        }
        if (m_pBaseMap) m_pBaseMap->Updata();
        if (m_pBasePoi) m_pBasePoi->Updata();
    }
    m_drawLock.Unlock();
    // The controller travels as the message's pointer, never cut to an int.
    if (Update(39, 1, 0)) m_bRedrawRequested.store(1);
    return GetMapControlMode();
}

int CVMapControl::PerformAction(CVString const& url) {
    CVString target, path;
    CVBundle params;
    if (!_tavmo_framework::ParseAction(url, target, path, params)) return 0;
    if (target.Compare(CVString("indoor")) != 0 || path.Compare(CVString("switchfloor")) != 0) return 0;
    const CVString* floor = params.GetString(CVString("floor"));
    const CVString* bid = params.GetString(CVString("bid"));
    CVString f = floor ? *floor : CVString();
    return SwitchBaseIndoorMapFloor(f, bid ? *bid : CVString());
}

void CVMapControl::entrySearchTopic(int type, CVString, CVString) {
    if (type == 0) return;
    Invoke([] {}, "entrySearchTopic");  // the topic-POI slot stays empty
}

void CVMapControl::exitSearchTopic() { Invoke([] {}, "exitSearchTopic"); }

void CVMapControl::RecycleMemory(MapRecycleMemoryLevel::Type level) {
    const int lv = static_cast<int>(level);
    CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine",
                      "CVMapControl::RecycleMemory level = %d, m_bIsDup = %d, m_bOnBackround = %d", lv, m_bIsDup,
                      IsBackground());
    if (m_bIsDup || (lv != 0 && lv != 1)) return;
    auto light = [this] {
        CVMutexLock l(m_layerLock);
        for (POSITION p = m_layerList.GetHeadPosition(); p;)
            if (CBaseLayer* layer = m_layerList.GetNext(p)) layer->RecycleMemory(0);
    };
    if (!IsBackground() || lv == 0) {
        Invoke(light, "");
        return;
    }
    m_bDeepRecycle.store(1);
    Invoke(
        [this] {
            CVMutexLock d(m_drawLock);
            {
                CVMutexLock l(m_layerLock);
                for (POSITION p = m_layerList.GetHeadPosition(); p;)
                    if (CBaseLayer* layer = m_layerList.GetNext(p)) layer->RecycleMemory(1);
            }
            if (m_textRenderer) m_textRenderer->clear();
        },
        "");
}

void CVMapControl::DetermineDrawTargetFPS(int kind, CMapStatus& from, CMapStatus& to, unsigned int durationMs) {
    if (durationMs == 0 || GetMapControlMode() == 7) return;
    const double d1 = std::fmod(std::fmod(static_cast<double>(to.rotation - from.rotation), 360.0) + 360.0, 360.0);
    const double d2 = std::fmod(std::fmod(static_cast<double>(from.rotation - to.rotation), 360.0) + 360.0, 360.0);
    const double turn = d1 < d2 ? d1 : d2;
    const float dx = static_cast<float>(to.centerX - from.centerX);
    const float dy = static_cast<float>(to.centerY - from.centerY);
    const float s = dx * dx + dy * dy;
    // Fast inverse square root with one Newton step.
    std::uint32_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    bits = 0x5F3759DFu - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof y);
    y = y * (1.5f - 0.5f * s * y * y);
    const float distance = 1.0f / y;
    float level;
    {
        CVMutexLock l(m_statusLock);
        level = m_status.level;
    }
    const float pixels = distance / std::pow(2.0f, 18.0f - level);
    const double ms = static_cast<double>(durationMs);
    double move = pixels / ms * 1000.0;
    double turnSpeed = turn / ms * 1000.0;
    const double zoom = std::fabs(static_cast<double>(to.level) - from.level) / ms * 1000.0 * 20.0;
    if (kind != 3) {
        move *= 0.5;
        turnSpeed *= 5.0;
    }
    double rate = std::max(turnSpeed, std::max(move, zoom));
    rate = std::min(rate, static_cast<double>(m_maxDrawFps.load()));
    m_lastFps.store(rate);
    UpdateDrawFPS(rate, static_cast<int>(durationMs));
}

void CVMapControl::UpdateDrawFPSByCarAnimation(CMapStatus& from, CMapStatus& to, unsigned int durationMs) {
    const CNaviStatus navi = GetNaviStatus();
    if (navi.offsetOverride() || navi.freeView() || navi.northUp()) DetermineDrawTargetFPS(3, from, to, durationMs);
}

void CVMapControl::SetNaviMinDrawFPS(int fps) { UpdateDrawFPS(static_cast<double>(fps), 1000); }

void CVMapControl::SetNaviMaxDrawFPS(int fps) {
    const int v = fps == 0 ? 16 : fps;
    m_maxDrawFps.store(v < 3 ? 3 : v);
}

int CVMapControl::IsNeedDraw() {
    if (!IsWalkSmallMode()) return 1;
    const unsigned int now = V_GetTickCount();
    if (now - m_lastSmallDraw.load() < 100) return 0;
    m_lastSmallDraw.store(now);
    return 1;
}
