// Themes, scenes, style modes and the custom style: the host's requests and
// their application on the run loop.
#include <memory>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "app/map/basemap/vmap/control/FamilyRef.h"
#include "app/map/style/StyleExtension.h"
#include "app/map/style/StyleInterface.h"
#include "vi/vos/vsi/VMonitor.h"

using _tavmo_vi::vi_map::CVMsg;

namespace {

constexpr int kThemeWithMessage = 14;
constexpr int kSceneKeepingIntervals = 2;
constexpr int kModeWithoutStyleScene = 7;

CVString MapUrlOf(const CVBundle& b) {
    const CVString* url = b.GetString(CVString("map_url"));
    return url ? *url : CVString();
}

// The scene of a style mode; 0 outside 1 to 11.
int SceneOfStyleMode(int mode) {
    static const int kScenes[12] = {0, 0, 1, 2, 0, 0, 0, 0, 0, 6, 3, 0};
    return mode >= 1 && mode <= 11 ? kScenes[mode] : 0;
}

int ReadShared(CVRWLock& lock, const int& value) {
    lock.ReadLock();
    const int v = value;
    lock.Unlock();
    return v;
}

}  // namespace

void CVMapControl::RequestRedraw() {
    if (Update(39, 1, 0)) m_bRedrawRequested.store(1);
}

CBaseLayer* CVMapControl::RetainSlot(CBaseLayer* const& slot) {
    CVMutexLock l(m_layerLock);
    CBaseLayer* layer = slot;
    if (layer) layer->AddRef();
    return layer;
}

int CVMapControl::GetMapTheme() const { return ReadShared(m_lookLock, m_requestedTheme); }

int CVMapControl::GetMapSence() const { return ReadShared(m_lookLock, m_requestedScene); }

int CVMapControl::GetAppliedTheme() const { return ReadShared(m_lookLock, m_appliedTheme); }

int CVMapControl::GetAppliedScene() const { return ReadShared(m_lookLock, m_appliedScene); }

int CVMapControl::SetMapTheme(int theme, CVBundle const& bundle) {
    const CVString url = MapUrlOf(bundle);
    m_lookLock.WriteLock();
    const bool changed = theme != m_requestedTheme || url.Compare(m_requestedUrl) != 0;
    if (changed) {
        m_requestedUrl = url;
        m_requestedTheme = theme;
    }
    const int scene = m_requestedScene;
    m_lookLock.Unlock();
    if (changed)
        Invoke([this, theme, scene, url] { ApplyMapThemeScene(theme, static_cast<EMAPSCENE>(scene), url); },
               "maptheme");
    return 1;
}

int CVMapControl::SetMapTheme(int theme, EMAPSCENE scene, CVBundle const& bundle) {
    const CVString url = MapUrlOf(bundle);
    m_lookLock.WriteLock();
    const bool changed =
        theme != m_requestedTheme || scene != m_requestedScene || url.Compare(m_requestedUrl) != 0;
    if (changed) {
        m_requestedUrl = url;
        m_requestedTheme = theme;
        m_requestedScene = scene;
    }
    m_lookLock.Unlock();
    if (!changed) return 1;
    Invoke([this, theme, scene, url] { ApplyMapThemeScene(theme, scene, url); }, "");
    if (IsNaviMode()) {
        SetNaviLimitLevel(NaviLimitLevel::LEVEL_0);
        if (theme == kThemeWithMessage) {
            StartRecordTime(static_cast<navi_engine_map::_NE_Map_FunctionId_Enum>(5));
            RequestRedraw();
        }
    }
    return 1;
}

void CVMapControl::SetStyleForTest(IVStyleInterface* style) {
    if (style) style->AddRef();
    if (m_pStyle) m_pStyle->Release();
    m_pStyle = style;
}

int CVMapControl::SetSceneStylelist() {
    const CNaviStatus navi = GetNaviStatus();
    const int scene = navi.naviScene();
    std::vector<unsigned int> excluded;
    std::vector<unsigned int> allowed;
    int set = 0;
    if ((navi.naviState() == 1 || scene == 5 || scene == 6) && m_pStyle != nullptr && scene != 0) {
        const auto* des = static_cast<const _tavmo_vi::tagSceneDes*>(m_pStyle->GetSceneDesParam(scene));
        if (des != nullptr) {
            for (int i = 0; i < des->vecBlackList.GetSize(); ++i) excluded.push_back(des->vecBlackList[i]);
            for (int i = 0; i < des->vecWhiteList.GetSize(); ++i) allowed.push_back(des->vecWhiteList[i]);
            set = 1;
        }
    }
    _tavmo_framework::SetSceneStylelistImpl(excluded, allowed);
    return set;
}

void CVMapControl::SetNaviRoutes(
    const CVArray<CVArray<_VPointF3, _VPointF3&>*, CVArray<_VPointF3, _VPointF3&>*>& routes,
    const CVArray<unsigned int, unsigned int>& ids, float width) {
    _tavmo_framework::SetNaviRoutesImpl(routes, ids, width);
}

int CVMapControl::SetMapSence(EMAPSCENE scene) {
    m_lookLock.WriteLock();
    const bool changed = scene != m_requestedScene;
    if (changed) m_requestedScene = scene;
    const int theme = m_requestedTheme;
    const CVString url = m_requestedUrl;
    m_lookLock.Unlock();
    if (!changed) return 1;
    Invoke([this, theme, scene, url] { ApplyMapThemeScene(theme, scene, url); }, "mapscene");
    if (IsNaviMode()) {
        SetNaviLimitLevel(NaviLimitLevel::LEVEL_0);
        StartRecordTime(static_cast<navi_engine_map::_NE_Map_FunctionId_Enum>(5));
        RequestRedraw();
    }
    return 1;
}

int CVMapControl::SetStyleMode(EMAPSTYLEMODE mode) {
    if (static_cast<int>(mode) != m_styleMode.load(std::memory_order_acquire)) {
        SetMapSence(static_cast<EMAPSCENE>(SceneOfStyleMode(mode)));
        m_styleMode.store(mode, std::memory_order_release);
    }
    return 1;
}

void CVMapControl::RefreshStyledLayers() {
    for (CBaseLayer* layer : {m_pBaseMap, m_pBasePoi, m_pTraffic, m_pWalkNavi}) {
        if (!layer) continue;
        layer->ClearLayer();
        layer->Updata();
    }
}

void CVMapControl::ApplyMapThemeScene(int theme, EMAPSCENE scene, CVString const& url) {
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "ApplyMapThemeScene themeId = %d, scene = %d", theme,
                      static_cast<int>(scene));
    m_lookLock.ReadLock();
    const bool latest = theme == m_requestedTheme && scene == m_requestedScene && url.Compare(m_requestedUrl) == 0;
    m_lookLock.Unlock();
    // A later request posted its own task.
    if (!latest) return;
    // The applied look is written only here (run loop) and by Init.
    const int oldTheme = m_appliedTheme;
    if (oldTheme == theme && m_appliedScene == scene && m_appliedUrl.Compare(url) == 0) return;
    if (oldTheme != theme && (theme == kThemeWithMessage || oldTheme == kThemeWithMessage))
        CVMsg::PostMessage(65304, 1, theme == kThemeWithMessage ? 1 : 0);

    bool redraw = false;
    {
        CVMutexLock d(m_drawLock);
        if (auto* grid = dynamic_cast<IVBasemaplayerInterface*>(m_pBaseMap)) grid->CancelTask();
        // A theme the style engine does not have keeps the applied one.
        int applied = theme;
        if (m_pStyle && !m_pStyle->SetTheme(theme)) applied = oldTheme;
        const bool urlChanged = url.Compare(m_appliedUrl) != 0;
        const bool sceneChanged = scene != m_appliedScene;
        m_lookLock.WriteLock();
        m_appliedTheme = applied;
        if (urlChanged) m_appliedUrl = url;
        if (sceneChanged) m_appliedScene = scene;
        m_lookLock.Unlock();
        if (urlChanged && m_idataengine) {
            CVString command = url;
            m_idataengine->OnCommand(static_cast<EZVDBAction>(1101), &command, nullptr);
        }
        if (sceneChanged) {
            if (m_pStyle && GetMapControlMode() != kModeWithoutStyleScene) m_pStyle->SetMapSence(scene);
            CVMutexLock l(m_layerLock);
            for (POSITION p = m_layerList.GetHeadPosition(); p;) m_layerList.GetNext(p)->SetSceneMode(scene);
        }
        RefreshStyledLayers();
        const bool navi = IsNaviMode() && scene != kSceneKeepingIntervals;
        if (m_pBasePoi) m_pBasePoi->SetDataUpdataType(static_cast<EEXTENSIONUPDATATYPE>(4), navi ? 500 : 50);
        if (m_pTraffic)
            m_pTraffic->SetDataUpdataType(static_cast<EEXTENSIONUPDATATYPE>(10), navi ? 60000 : 30000);
        // Dropped and made again by the next frame, on the GL thread.
        m_bGridTextureStale.store(1, std::memory_order_release);
        if (IsNaviMode()) {
            SetNaviLimitLevel(NaviLimitLevel::LEVEL_0);
            if (applied == kThemeWithMessage) {
                StartRecordTime(static_cast<navi_engine_map::_NE_Map_FunctionId_Enum>(5));
                redraw = true;
            }
        }
    }
    if (redraw) RequestRedraw();
}

int CVMapControl::ImportMapTheme(int theme) {
    if (!m_idataengine) return 0;
    int value = theme;
    return m_idataengine->OnCommand(static_cast<EZVDBAction>(119), &value, nullptr);
}

int CVMapControl::InitCustomStyle(CVString const& a, CVString const& b) {
    if (!m_pStyle) return 0;
    int changed = 0;
    if (!m_pStyle->InitCustomStyle(a, b, changed) || !changed) return 0;
    if (!GetCustomStyleEnable()) return 0;
    Invoke(
        [this] {
            if (!m_pStyle || !m_pStyle->GetCustomStyleEnable()) return;
            {
                CVMutexLock d(m_drawLock);
                if (auto* grid = dynamic_cast<IVBasemaplayerInterface*>(m_pBaseMap)) grid->CancelTask();
                RefreshStyledLayers();
            }
            ResetImageRes();
        },
        "customstyle_enable");
    return 0;
}

void CVMapControl::SetCustomStyleEnable(int enable) {
    if (!m_pStyle) return;
    Invoke(
        [this, enable] {
            if (!m_pStyle || m_pStyle->GetCustomStyleEnable() == enable) return;
            {
                CVMutexLock d(m_drawLock);
                if (auto* grid = dynamic_cast<IVBasemaplayerInterface*>(m_pBaseMap)) grid->CancelTask();
                RefreshStyledLayers();
                m_pStyle->SetCustomStyleEnable(enable);
            }
            ResetImageRes();
        },
        "customstyle_enable");
}

int CVMapControl::GetCustomStyleEnable() const { return m_pStyle ? m_pStyle->GetCustomStyleEnable() : 0; }
