// The controller's creation step, duplicates, destruction, initialisation
// from the host's bundle and the host's life-cycle calls.
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "app/map/basemap/animation/CAnimation.h"
#include "app/map/basemap/animation/ZMAnimation.h"
#include "app/map/basemap/animation/ZMSequentialAnimationGroup.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "app/map/basemap/vmap/control/LayerRef.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/com/render/texture_renderer.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/opengl_es/gl_shader_cache_helper.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VThreadEventMan.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitor.h"
#include "vi/vos/vsi/VMonitorVI.h"

using _tavmo_vi::vi_map::CVMsg;

namespace {

// Registers the factory (a class id registered before keeps its factory) and
// creates the component; out holds what the factory answered.
VHRESULT CreateComponent(const char* clsid, VComFactoryFn factory, const char* iid, void** out) {
    *out = nullptr;
    if (factory) CVComServer::ComRegist(CVString(clsid), factory);
    const VHRESULT st = CVComServer::ComCreateInstance(CVString(clsid), CVString(iid), out);
    if (st != V_S_OK) return st;
    return *out ? V_S_OK : V_E_FAIL;
}

// Once per class id and process: a layer family this build does not carry.
void LogMissingFamily(const char* clsid) {
    static std::mutex lock;
    static std::set<std::string> logged;
    {
        std::lock_guard<std::mutex> l(lock);
        if (!logged.insert(clsid).second) return;
    }
    CVLog::Log(kLogInfo, "CVMapControl::OnCreate: the view goes without %s (not built)", clsid);
}

void ReleaseLayer(CBaseLayer*& layer) {
    if (layer) layer->Release();
    layer = nullptr;
}

void DeleteAnimation(_tavmo_framework::ZMAbstractAnimation*& a) {
    delete a;
    a = nullptr;
}

}  // namespace

void CVMapControl::MonitorRecord(int type, int level, const char* action, const CVBundle* bundle) {
    CMonitorVI* m = CMonitorVI::QueryInstance();
    if (!m) return;
    unsigned int secs = 0, ms = 0;
    V_GetTimeMilliSecs(secs, ms);
    m->AddLog(type, level, static_cast<long long>(secs) * 1000 + ms, CVString(action), bundle);
    CMonitorVI::ReleaseInstance();
}

VHRESULT CVMapControl::OnCreate() {
    if (!m_pCollisionControl) m_pCollisionControl = VNew<_tavmo_framework::CollisionControl>(1, __FILE__, __LINE__);
    if (!m_pCollisionControl) return V_E_FAIL;
    if (!m_pNaviAnimation) m_pNaviAnimation = new _tavmo_framework::ZMSequentialAnimationGroup(nullptr);
    if (!m_pDriver) {
        m_pDriver = VNew<_tavmo_framework::ZMAnimationDriver>(1, __FILE__, __LINE__);
        if (!m_pDriver) return V_E_FAIL;
        m_pDriver->Init(this);
        // Frame requests and message 41 go out after the controller's locks.
        m_pDriver->SetHoldNotices(true);
    }
    if (!m_pOlderAnimation) {
        m_pOlderAnimation = VNew<_tavmo_framework::CAnimation>(1, __FILE__, __LINE__);
        if (!m_pOlderAnimation) return V_E_FAIL;
        m_pOlderAnimation->InitAnimation(this);
    }

    struct Step {
        const char* clsid;
        VComFactoryFn factory;
        const char* iid;
        CBaseLayer** slot;
        int clickable;
    };
    const Step steps[] = {
        {"tavmo_map_vbaselayer_0", &IVBasemapFactory::CreateInstance, "tavmo_map_vbaselayer_control", &m_pBaseMap, 0},
        {"tavmo_map_vbaseindoorlayer_0", &IVBasemapIndoorFactory::CreateInstance,
         "tavmo_map_vbaseindoorlayer_control", &m_pBaseIndoor, 1},
        {"tavmo_map_vtrafficlayer_0", &IVTrafficFactory::CreateInstance, "tavmo_map_vtrafficlayer_control",
         &m_pTraffic, 0},
        {"tavmo_map_vheatmaplayer_0", &IVHeatmapFactory::CreateInstance, "tavmo_map_vheatmaplayer_control",
         &m_pHeatmap, 0},
        {"tavmo_map_vbarlayer_0", &IVBarLayerFactory::CreateInstance, "tavmo_map_vbarlayer_control", &m_pInfoBar, 0},
        {"tavmo_map_vbasepoilayer_0", &IVBasemappoiFactory::CreateInstance, "tavmo_map_vbasepoilayer_control",
         &m_pBasePoi, 1},
        {"tavmo_map_vbaseindoorpoilayer_0", &IVBasemappoiIndoorFactory::CreateInstance,
         "tavmo_map_vbaseindoorpoilayer_control", &m_pIndoorPoi, 1},
    };
    const int drawTypes[] = {0, 0, 0, 0, 1, 1, 1};
    for (int i = 0; i < 7; ++i) {
        void* out = nullptr;
        const VHRESULT st = CreateComponent(steps[i].clsid, steps[i].factory, steps[i].iid, &out);
        if (st == V_E_NOTIMPL && i > 0) {
            // A family not built yet: the view goes without it (its slot stays null).
            LogMissingFamily(steps[i].clsid);
            continue;
        }
        if (st != V_S_OK) {
            OnDestory();
            return st;
        }
        CBaseLayer* layer = static_cast<CBaseLayer*>(out);
        *steps[i].slot = layer;
        if (steps[i].clickable) layer->SetClickable(1);
        DrawElement e = MakeEntry(layer, drawTypes[i]);
        m_drawList.AddTail(e);
    }
    // The indoor POI layer's labels are masked with the base POI layer's.
    RegisterMask(m_pIndoorPoi);
    if (m_pBasePoi) {
        DrawElement second = MakeEntry(m_pBasePoi, 2);
        m_drawList.AddTail(second);
    }
    RenumberCollisionOwners();

    {
        const VHRESULT st = UseDataEngine();
        if (st != V_S_OK) {
            OnDestory();
            return st;
        }
    }
    {
        void* out = nullptr;
        const VHRESULT st =
            CreateComponent("tavmo_map_style_0", &IVStyleFactory::CreateInstance, "tavmo_map_style_engine", &out);
        if (st != V_S_OK) {
            OnDestory();
            return st;
        }
        m_pStyle = static_cast<IVStyleInterface*>(out);
    }
    if (m_pTraffic) m_pTraffic->Show(0);
    {
        CVMutexLock d(m_drawLock);
        CVMutexLock l(m_layerLock);
        for (CBaseLayer* layer : {m_pBaseMap, m_pTraffic, m_pHeatmap, m_pBaseIndoor, m_pBasePoi, m_pIndoorPoi, m_pInfoBar})
            if (layer) m_layerList.AddTail(layer);
    }
    CVComServer::ComRegist(CVString("tavmo_map_vextensionlayer_0"), &IVExtensionFactory::CreateInstance);
    CVComServer::ComRegist(CVString("tavmo_map_vdynamicmaplayer_0"), &IVDynamicMapLayerFactory::CreateInstance);
    {
        CVMutexLock d(m_drawLock);
        CVMutexLock l(m_layerLock);
        for (POSITION pos = m_layerList.GetHeadPosition(); pos;) {
            CBaseLayer* layer = m_layerList.GetNext(pos);
            layer->SetMapControl(this);
            if (m_renderEngine) AttachRenderEngine(layer);
        }
    }
    if (!m_bIsDup) RegistCarNaviLayer();
    return V_S_OK;
}

VHRESULT CVMapControl::UseDataEngine() {
    {
        CVMutexLock lock(m_mapListMutex);
        if (m_idataengine) {
            ++m_nDataEngineUsers;
            m_bUsesDataEngine = true;
            return V_S_OK;
        }
    }
    // Made outside the list lock: a factory may attach to the bus.
    void* out = nullptr;
    const VHRESULT st = CreateComponent("tavmo_map_vmapdata_0", &IVMapDataengineFactory::CreateInstance,
                                        "tavmo_map_vmapdata_engine", &out);
    if (st != V_S_OK) return st;
    IVMapDataengineInterface* made = static_cast<IVMapDataengineInterface*>(out);
    {
        CVMutexLock lock(m_mapListMutex);
        if (!m_idataengine) {
            m_idataengine = made;
            made = nullptr;
        }
        ++m_nDataEngineUsers;
        m_bUsesDataEngine = true;
    }
    // Another controller made one meanwhile: that one is shared.
    if (made) made->Release();
    return V_S_OK;
}

void CVMapControl::OnDestory() {
    CVMutexLock d(m_drawLock);
    CVMutexLock l(m_layerLock);
    // Every layer made is released once; both lists and all slots end empty.
    std::set<CBaseLayer*> layers;
    for (POSITION pos = m_layerList.GetHeadPosition(); pos;) layers.insert(m_layerList.GetNext(pos));
    for (CBaseLayer** slot : {&m_pBaseMap, &m_pBasePoi, &m_pTraffic, &m_pWalkNavi, &m_pHeatmap, &m_pBaseIndoor,
                              &m_pIndoorPoi, &m_pInfoBar, &m_pCarNaviRoute}) {
        if (*slot) layers.insert(*slot);
        *slot = nullptr;
    }
    m_layerList.RemoveAll();
    m_drawList.RemoveAll();
    m_nCollisionOwners = 0;
    for (CBaseLayer* layer : layers) {
        layer->SetMapControl(nullptr);
        layer->SetCollisionControl(nullptr, 0);
        CBaseLayer* p = layer;
        ReleaseLayer(p);
    }
    if (m_pStyle) m_pStyle->Release();
    m_pStyle = nullptr;
    DeleteAnimation(m_pNaviAnimation);
    DeleteAnimation(m_pUnNaviAnimation);
    DeleteAnimation(m_pDragAnimation);
}

void CVMapControl::Quiesce() {
    CVMsg::DetachMsgObserver(65289, this);
    if (!m_pTaskGroup) return;
    m_pTaskGroup->m_bClosed.store(true, std::memory_order_release);
    CVMapSchedule* sched = CVMapSchedule::GetInstance();
    CVRunLoopQueue* q = sched ? sched->RunLoopQueue() : nullptr;
    if (q) q->CancelGroup(m_pTaskGroup);
    m_pTaskGroup->m_event.ResetEvent();
    // Closures of this controller already running finish first.
    m_pTaskGroup->WaitIdle();
}

CVMapControl::~CVMapControl() {
    Quiesce();
    _tavmo_vi::vi_map::CVThreadEventMan::GetIntance()->Reset(300);
    // The shared data engine goes with the last controller that uses it,
    // taken under the list lock so that two destructors never both release
    // it and a controller being created never keeps one being released.
    IVMapDataengineInterface* engine = nullptr;
    {
        CVMutexLock lock(m_mapListMutex);
        if (m_bUsesDataEngine && --m_nDataEngineUsers == 0) {
            engine = m_idataengine;
            m_idataengine = nullptr;
            m_bInitDataEngine = 0;
        }
        m_bUsesDataEngine = false;
    }
    {
        CVMutexLock d(m_drawLock);
        CVMutexLock l(m_layerLock);
        delete m_pTaskGroup;
        m_pTaskGroup = nullptr;
        ReleaseAllLayers();
        // After the layers, which may still have held it.
        VDelete(m_pCollisionControl);
        m_pCollisionControl = nullptr;
        DeleteAnimation(m_pNaviAnimation);
        DeleteAnimation(m_pUnNaviAnimation);
        DeleteAnimation(m_pDragAnimation);
        {
            CVMutexLock a(m_animLock);
            VDelete(m_pDriver);
            m_pDriver = nullptr;
            VDelete(m_pOlderAnimation);
            m_pOlderAnimation = nullptr;
        }
        if (m_pStyle) m_pStyle->Release();
        m_pStyle = nullptr;
        ReleaseBaseImageTexure();
        m_textRenderer.reset();
        m_textureRenderer.reset();
        std::atomic_store(&m_renderEngine, std::shared_ptr<_tavmo_vi::RenderEngine>());
    }
    if (engine) engine->Release();
    m_redrawEvent.Close();
    UnInitStatistics();
}

IVMapbaseInterface* CVMapControl::CreateDuplicate() {
    CVMapControl* c = VNew<CVMapControl>(1, __FILE__, __LINE__);
    if (!c) return nullptr;
    void* out = nullptr;
    c->QueryInterface(CVString(kInterfaceId), &out);
    c->m_bIsDup = 1;
    if (c->OnCreate() != V_S_OK) {
        // Not listed yet: the last release destroys it on a worker.
        c->Release();
        return nullptr;
    }
    CVBundle empty;
    c->Init(empty);
    c->SetDpiScale(GetDpiScale());
    return c;
}

int CVMapControl::Init(CVBundle& b) {
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "%s", "CVMapControl::Init 0");
    auto str = [&b](const char* key) {
        const CVString* s = b.GetString(CVString(key));
        return s ? *s : CVString();
    };
    auto has = [&b](const char* key) { return b.GetString(CVString(key)) != nullptr; };
    const CVString cfg = str("cfgdataroot"), vmp = str("vmpdataroot"), tmp = str("tmpdataroot"),
                   past = str("tmpdatapast"), import = str("importroot"), styleRes = str("stylerespath"),
                   idr = str("idrdataroot");
    const CVBundle* view = b.GetBundle(CVString("viewsize"));
    if (void* anr = b.GetHandle(CVString("anr_cb"))) {
        if (CVMapSchedule* s = CVMapSchedule::GetInstance())
            s->SetAnrCallback(reinterpret_cast<CVMapSchedule::AnrCallback>(anr));
    }
    if (has("tmpdataroot")) m_strTmpDataRoot = tmp;
    CVMapSchedule::GetInstance();
    {
        void* out = nullptr;
        CreateComponent("tavmo_map_diagnosemonitor_0", &IVDiagnoseMonitorFactory::CreateInstance,
                        "tavmo_map_diagnosemonitor_interface", &out);
        if (out) static_cast<IVInterface*>(out)->Release();
    }
    // The shader cache lives in the data directory above "cfg/a/".
    if (has("cfgdataroot")) {
        const CVString tail("cfg/a/");
        CVString dir = cfg;
        if (dir.GetLength() >= tail.GetLength() && dir.Right(tail.GetLength()).Compare(tail) == 0)
            dir = dir.Left(dir.GetLength() - tail.GetLength());
        _tavmo_vi::ShaderCacheHelper::SetStrDbPath(dir);
        m_strDataRoot = dir;
    }
    const int cx = view ? view->GetInt(CVString("cx")) : 0;
    const int cy = view ? view->GetInt(CVString("cy")) : 0;
    {
        CVMutexLock lock(m_statusLock);
        m_status.screenRect = CVRect(0, 0, cx, cy);
    }
    const int ndpi = b.GetInt(CVString("ndpi"));
    const float fdpi = b.GetFloat(CVString("fdpi"));
    const int mapTmp = b.GetInt(CVString("maptmpmax")), domTmp = b.GetInt(CVString("domtmpmax")),
              itsTmp = b.GetInt(CVString("itstmpmax")), ssgTmp = b.GetInt(CVString("ssgtmpmax"));
    const bool pathChange = b.GetBool(CVString("pathchange"));
    if (b.ContainsKey(CVString("low_memory"))) m_bLowMemory.store(b.GetBool(CVString("low_memory")) ? 1 : 0);
    m_lookLock.WriteLock();
    if (b.ContainsKey(CVString("maptheme"))) m_appliedTheme = m_requestedTheme = b.GetInt(CVString("maptheme"));
    if (b.ContainsKey(CVString("mapscene"))) m_appliedScene = m_requestedScene = b.GetInt(CVString("mapscene"));
    m_lookLock.Unlock();
    const int screenType = ndpi >= 181 ? 2 : 1;
    auto initEngine = [&]() {
        return m_idataengine->Init(cfg, styleRes, idr, vmp, tmp, past, import, CVSize(cx, cy), screenType, mapTmp,
                                   domTmp, itsTmp, ssgTmp);
    };
    if (pathChange && m_idataengine) return initEngine();

    if (m_pStyle) {
        if (has("idrdataroot") && has("stylerespath")) {
            // A missing or non-positive density counts as a standard screen.
            const float scale = fdpi > 0.0f ? fdpi / 310.0f : 1.0f;
            if (m_renderEngine && m_renderEngine->getRender()) m_renderEngine->getRender()->setDisplayDensity(scale);
            SetDpiScale(scale);
            CVLog::Log(4, "the map engine style init");
            m_pStyle->InitResParam(styleRes, idr, ndpi, 0, scale);
        } else {
            m_pStyle->InitResParam(CVString(""), CVString(""), 0, 0, 1.0f);
        }
        m_pStyle->SetTheme(m_appliedTheme);
        m_pStyle->SetMapSence(static_cast<EMAPSCENE>(m_appliedScene));
    }
    if (!m_bIsDup) {
        CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "%s", "CVMapControl::Init 1");
        CVBundle e;
        e.SetString(CVString("pos"), CVString("1"));
        if (has("stylerespath")) e.SetString(CVString("strSytleResPath"), styleRes);
        if (has("idrdataroot")) e.SetString(CVString("strIdrStyleResPath"), idr);
        MonitorRecord(2280, 1, "mapcontrol_init", &e);
    }
    int result = 0;
    if (m_idataengine && m_bInitDataEngine == 0) {
        if (m_bLowMemory.load()) m_idataengine->SetLowMemoryMode(m_bLowMemory.load());
        result = initEngine();
    } else {
        result = m_bInitDataEngine;
    }
    m_bInitDataEngine = result;
    if (result == 0) {
        // Nothing is configured or listed; a later Init tries again.
        CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "%s", "CVMapControl::Init 2");
        CVBundle e;
        e.SetString(CVString("pos"), CVString("1"));
        e.SetInt(CVString("bRet"), 0);
        MonitorRecord(2280, 1, "mapcontrol_init", &e);
        return 0;
    }
    struct Row {
        CBaseLayer* layer;
        int type;
        unsigned int interval;
    };
    const Row rows[] = {{m_pBaseMap, 6, 50},      {m_pBasePoi, 4, 50},    {m_pTraffic, 10, 30000},
                        {m_pHeatmap, 10, 180000}, {m_pBaseIndoor, 4, 100}, {m_pIndoorPoi, 4, 100},
                        {m_pInfoBar, 6, 500}};
    for (const Row& r : rows) {
        if (!r.layer) continue;
        r.layer->SetDataEngine(m_idataengine);
        r.layer->AttachSytleMan(m_pStyle);
        r.layer->SetDataUpdataType(static_cast<EEXTENSIONUPDATATYPE>(r.type), r.interval);
    }
    if (m_pBaseMap) {
        m_pBaseMap->SetTag(CVString("basemap"));
        if (auto* grid = dynamic_cast<IVBasemaplayerInterface*>(m_pBaseMap)) {
            if (m_pBaseIndoor) grid->AddExtLayer(m_pBaseIndoor);
            if (m_pTraffic) grid->AddExtLayer(m_pTraffic);
        }
    }
    if (m_pBasePoi) m_pBasePoi->SetTag(CVString("basepoi"));
    if (m_pTraffic) m_pTraffic->SetTag(CVString("traffic"));
    if (m_pHeatmap) m_pHeatmap->Show(0);
    if (m_pBaseIndoor) m_pBaseIndoor->Show(1);
    if (m_pIndoorPoi) {
        m_pIndoorPoi->SetTag(CVString("poiindoormarklayer"));
        m_pIndoorPoi->Show(1);
    }
    if (m_pInfoBar) m_pInfoBar->Show(1);
    // Control mode 1 with its limits.
    SetControlModeValue(1);
    UpdateMapControlLimited();
    if (m_appliedScene != 0) {
        CVMutexLock l(m_layerLock);
        for (POSITION pos = m_layerList.GetHeadPosition(); pos;)
            m_layerList.GetNext(pos)->SetSceneMode(static_cast<EMAPSCENE>(m_appliedScene));
    }
    m_bInited = 1;
    if (AddToMapList()) InitStatistics();
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "CVMapControl::Init 3. bRet = %d", result);
    PostStatistics(-1);
    return result;
}

void CVMapControl::OnPause() {
    if (m_bPaused.exchange(1) == 1) return;
    // The controller travels as the message's pointer, never cut to an int.
    Update(39, 0, 0);
    m_activityTick.store(0xFFFFFFFFu);
    UpdateDrawFPS();
}

void CVMapControl::OnResume() {
    m_bPaused.store(0);
    m_activityTick.store(V_GetTickCount());
    Update(39, 1, 0);
    m_bFrameDrawing.store(1);
    m_needLoad.store(1);
    m_bLayersBusy.store(1);
    UpdateDrawFPS();
}

void CVMapControl::OnBackground() {
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "%s", "OnBackground");
    // A city package that is downloading keeps its threads going.
    if (!IsLcalmapDownloading()) _tavmo_vi::vi_map::CVThreadEventMan::GetIntance()->Reset(1);
    m_bBackground.store(1, std::memory_order_release);
    if (m_pBasePoi) m_pBasePoi->OnBackGround();
    for (const char* tag : {"dynamicmap", "dynamiclimit"}) {
        const unsigned long id = GetLayerIDByTag(CVString(tag));
        if (id != 0 && id != static_cast<unsigned long>(-1)) {
            CVMutexLock l(m_layerLock);
            if (m_layerList.Find(reinterpret_cast<CBaseLayer*>(id))) reinterpret_cast<CBaseLayer*>(id)->OnBackGround();
        }
    }
    UpdateDrawFPS();
}

void CVMapControl::OnForeground() {
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "%s", "OnForeground");
    Update(39, 4, 0);
    _tavmo_vi::vi_map::CVThreadEventMan::GetIntance()->Set(1, 0);
    UpdateDrawFPS();
    if (m_bBackground.load() && !m_bIsDup && m_idataengine)
        m_idataengine->OnCommand(static_cast<EZVDBAction>(217), nullptr, nullptr);
    m_bBackground.store(0, std::memory_order_release);
    // A deep recycle in the background dropped the layers' data: every shown
    // layer loads again, though the view did not change. The layers are
    // asked after the layer lock is released.
    if (m_bDeepRecycle.exchange(0)) {
        std::vector<LayerRef> shown;
        {
            CVMutexLock l(m_layerLock);
            for (POSITION p = m_layerList.GetHeadPosition(); p;) {
                CBaseLayer* layer = m_layerList.GetNext(p);
                if (layer && layer->IsShown()) shown.push_back(Hold(layer));
            }
        }
        for (LayerRef& layer : shown) layer->Updata();
    }
}

void CVMapControl::surfaceDestroyed() {
    CVMutexLock d(m_drawLock);
    if (m_renderEngine) m_renderEngine->surfaceDestroyed();
}

void CVMapControl::OnResize(int width, int height) {
    CVMutexLock d(m_drawLock);
    if (m_renderEngine) m_renderEngine->resize(width, height);
    m_bLandscape = height < width;
}
