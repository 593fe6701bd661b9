#include "app/map/basemap/vmap/VMapControl.h"

#include <mutex>
#include <new>

#include "app/map/basemap/vmap/VMapSchedule.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/VMonitor.h"

CVMapControl* CVMapControl::m_pMapControl = nullptr;
CVList<CVMapControl*, CVMapControl*>* CVMapControl::m_pMapList = nullptr;
CVMutex CVMapControl::m_mapListMutex;
IVMapDataengineInterface* CVMapControl::m_idataengine = nullptr;
int CVMapControl::m_nDataEngineUsers = 0;
int CVMapControl::m_bInitDataEngine = 0;

std::atomic<int> g_bTimeTestFirstFrameDraw{-1};

namespace {
std::atomic<VScaleLevelTableGetter> g_scaleLevelTableGetter{nullptr};
std::once_flag g_listOnce;
// The list lock and the list are made once and live for the process.
void EnsureList(CVMutex& m, CVList<CVMapControl*, CVMapControl*>*& list) {
    std::call_once(g_listOnce, [&] {
        m.Create(nullptr, 1);
        list = new CVList<CVMapControl*, CVMapControl*>();
    });
}
}  // namespace

CVMapControl::CVMapControl() : m_drawFps([this] { TriggerDraw(); }) {
    // Views made without GetInstance take the shared list lock too.
    EnsureList(m_mapListMutex, m_pMapList);
    m_statusLock.Create(nullptr, 1);
    StatusChanged();
    m_limitsLock.Create(nullptr, 1);
    m_naviLock.Create(nullptr, 1);
    m_drawLock.Create(nullptr, 1);
    m_layerLock.Create(nullptr, 1);
    m_drawRectLock.Create(nullptr, 1);
    m_animLock.Create(nullptr, 1);
    m_naviStatusLock.Create(nullptr, 1);
    m_timerLock.Create(nullptr, 1);
    m_preSatelliteLock.Create(nullptr, 1);
    m_limits = MapStatusLimits::Defaults();
    m_pTaskGroup = new (std::nothrow) CVTaskGroup();
    if (m_pTaskGroup) {
        m_pTaskGroup->m_event.CreateEvent(1);
        m_pTaskGroup->m_event.ResetEvent();
    }
    m_redrawEvent.Create(301);
    _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(65289, this);
}

CVMapControl* CVMapControl::GetInstance() {
    EnsureList(m_mapListMutex, m_pMapList);
    {
        CVMutexLock lock(m_mapListMutex);
        if (m_pMapControl) return m_pMapControl;
    }
    // Built without the list lock: the constructor attaches to the bus, whose
    // deliveries take the list lock.
    CVMapControl* c = VNew<CVMapControl>(1, __FILE__, __LINE__);
    if (!c) return nullptr;
    // A failed creation step has released what it made; nothing is handed out.
    if (c->OnCreate() != V_S_OK) {
        VDelete(c);
        return nullptr;
    }
    CVMapControl* first = nullptr;
    {
        CVMutexLock lock(m_mapListMutex);
        if (!m_pMapControl) m_pMapControl = c;
        first = m_pMapControl;
    }
    // Another caller built the first controller meanwhile: it stays the one.
    if (first != c) VDelete(c);
    return first;
}

int CVMapControl::MapListCount() {
    EnsureList(m_mapListMutex, m_pMapList);
    CVMutexLock lock(m_mapListMutex);
    return m_pMapList->GetCount();
}

bool CVMapControl::AddToMapList() {
    EnsureList(m_mapListMutex, m_pMapList);
    CVMutexLock lock(m_mapListMutex);
    if (POSITION pos = m_pMapList->Find(this)) {
        m_pMapList->RemoveAt(pos);
        m_pMapList->AddTail(this);
        return false;
    }
    m_pMapList->AddTail(this);
    return true;
}

bool CVMapControl::IsMapControlListed(CVMapControl* c) {
    EnsureList(m_mapListMutex, m_pMapList);
    CVMutexLock lock(m_mapListMutex);
    return c && m_pMapList->Find(c) != nullptr;
}

void CVMapControl::RemoveMapControl(CVMapControl* c) {
    if (!c) return;
    EnsureList(m_mapListMutex, m_pMapList);
    {
        CVMutexLock lock(m_mapListMutex);
        if (m_pMapControl == c) m_pMapControl = nullptr;
        if (POSITION pos = m_pMapList->Find(c)) m_pMapList->RemoveAt(pos);
        if (c->m_pTaskGroup) c->m_pTaskGroup->m_bClosed.store(true, std::memory_order_release);
    }
    // Outside the list lock: the bus holds its channel lock while its
    // observers run, and this controller's handler takes the list lock. A
    // delivery that still reaches c meanwhile finds it alive and closed.
    _tavmo_vi::vi_map::CVMsg::DetachMsgObserver(65289, c);
    CVMapSchedule* sched = CVMapSchedule::GetInstance();
    if (sched && sched->RunLoopQueue() && c->m_pTaskGroup) sched->RunLoopQueue()->CancelGroup(c->m_pTaskGroup);
    // Not from inside its own frame, which the destruction would pull away.
    const std::shared_ptr<_tavmo_vi::RenderEngine> engine = c->GetRenderEngine();
    const bool glThread = engine && engine->isContextCurrent() && !c->m_drawLock.IsLockedByCurrentThread();
    if (sched && sched->WorkerQueue() && !glThread) {
        // Its running closures end before its destruction starts: they may
        // still call its virtual operations.
        sched->WorkerQueue()->PushClosure(
            [c] {
                c->Quiesce();
                VDelete(c);
            },
            nullptr);
    } else {
        c->Quiesce();
        VDelete(c);
    }
}

VHRESULT CVMapControl::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid.Compare(CVString(kInterfaceId)) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVMapbaseInterface*>(this);
    return V_S_OK;
}

int CVMapControl::AddRef() { return m_nRef.fetch_add(1, std::memory_order_acq_rel) + 1; }

int CVMapControl::Release() {
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "%s", "MapControl Release");
    int n = m_nRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) RemoveMapControl(this);
    return n;
}

CMapStatus CVMapControl::GetMapStatus(int atEnd) {
    CMapStatus copy;
    {
        CVMutexLock lock(m_statusLock);
        copy = atEnd && m_bAnimEndValid ? m_animEnd : m_status;
    }
    copy.naviStatus = GetNaviStatus();
    return copy;
}

void CVMapControl::SetCurrentStatus(const CMapStatus& s) {
    CVMutexLock lock(m_statusLock);
    m_status = s;
    StatusChanged();
}

void CVMapControl::SetMapStatusLimits(MapStatusLimits& limits) {
    CVMutexLock lock(m_limitsLock);
    if (&limits != &m_limits) m_limits = limits;
}

MapStatusLimits CVMapControl::GetMapStatusLimits() {
    CVMutexLock lock(m_limitsLock);
    return m_limits;
}

void CVMapControl::SetMapStatusLimitsLevel(int minLevel, int maxLevel) {
    CVMutexLock lock(m_limitsLock);
    m_limits.minLevel = minLevel < 3 ? 3 : minLevel;
    m_limits.maxLevel = maxLevel < 22 ? maxLevel : 21;
}

void CVMapControl::GetMapStatusLimitsLevel(int& minLevel, int& maxLevel) {
    CVMutexLock lock(m_limitsLock);
    minLevel = m_limits.minLevel;
    maxLevel = m_limits.maxLevel;
}

void CVMapControl::UpdateMapControlLimited() {
    struct Row {
        int maxLevel, minLevel, maxOverlook, minOverlook;
    };
    Row r{21, 4, 0, -45};
    switch (GetMapControlMode()) {
        case 2: r = {20, 18, -75, -180}; break;
        case 4: r = {20, 4, 0, -45}; break;
        case 5: r = {22, 3, 0, -45}; break;
        case 6: r = {22, 18, 0, -45}; break;
        case 7: r = {21, 3, 0, -45}; break;
        default: break;
    }
    const MapStatusLimits world = MapStatusLimits::Defaults();
    CVMutexLock lock(m_limitsLock);
    m_limits.maxLevel = r.maxLevel;
    m_limits.minLevel = r.minLevel;
    m_limits.maxOverlook = r.maxOverlook;
    m_limits.minOverlook = r.minOverlook;
    m_limits.maxCoorx = world.maxCoorx;
    m_limits.minCoorx = world.minCoorx;
    m_limits.maxCoory = world.maxCoory;
    m_limits.minCoory = world.minCoory;
}

void CVMapControl::LimitMapStatus(CMapStatus& s, int boundByView) {
    CVMutexLock lock(m_limitsLock);
    m_limits.Limit(s, boundByView, m_bLandscape, m_spring);
}

void CVMapControl::SetNaviLimitLevel(NaviLimitLevel::Level level) {
    int cur = m_naviLimitLevel.load(std::memory_order_acquire);
    while (level < cur && !m_naviLimitLevel.compare_exchange_weak(cur, level, std::memory_order_acq_rel)) {
    }
}

void VSetScaleLevelTableGetter(VScaleLevelTableGetter getter) {
    g_scaleLevelTableGetter.store(getter, std::memory_order_release);
}

int CVMapControl::GetScaleLevel(int a, int b) {
    IVScaleLevelTable* table = m_pScaleTable.load(std::memory_order_acquire);
    if (!table) {
        const VScaleLevelTableGetter get = g_scaleLevelTableGetter.load(std::memory_order_acquire);
        table = get ? get() : nullptr;
        if (!table) return -1;
        m_pScaleTable.store(table, std::memory_order_release);
    }
    return table->GetScaleLevel(a, b);
}

void CVMapControl::SetNaviStatus(const CNaviStatus& status) {
    bool sceneChanged = false;
    {
        CVMutexLock lock(m_naviLock);
        sceneChanged = m_naviStatus.naviScene() != status.naviScene();
        m_naviStatus = status;
    }
    if (sceneChanged) SetSceneStylelist();
}

CNaviStatus CVMapControl::GetNaviStatus() const {
    CVMutexLock lock(const_cast<CVMutex&>(m_naviLock));
    return m_naviStatus;
}

int CVMapControl::IsNaviMode() {
    const int s = GetNaviStatus().naviState();
    return (s == 1 || s == 2 || s == 3 || s == 5) ? 1 : 0;
}

void CVMapControl::SetNeedLoad(int need) {
    m_needLoad.store(need, std::memory_order_release);
    if (!need) return;
    Update(39, 1000, 0);
    UpdateDrawFPS();
}

void CVMapControl::Invoke(std::function<void()> const&& task, std::string const& name) {
    if (!m_pTaskGroup || m_pTaskGroup->m_bClosed.load(std::memory_order_acquire)) return;
    CVMapSchedule* sched = CVMapSchedule::GetInstance();
    CVRunLoopQueue* q = sched ? sched->RunLoopQueue() : nullptr;
    if (!q) return;
    q->Async(m_pTaskGroup, std::move(task), name);
}

void CVMapControl::Invoke(long long delay, std::function<void()> const&& task, std::string const& name) {
    if (!m_pTaskGroup || m_pTaskGroup->m_bClosed.load(std::memory_order_acquire)) return;
    CVMapSchedule* sched = CVMapSchedule::GetInstance();
    CVRunLoopQueue* q = sched ? sched->RunLoopQueue() : nullptr;
    if (!q) return;
    q->After(m_pTaskGroup, std::move(task), delay, name);
}

VHRESULT IVMapbaseFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out) return V_E_NOTIMPL;
    if (iid.Compare(CVString(CVMapControl::kInterfaceId)) != 0) return V_E_NOTIMPL;
    CVMapControl* c = CVMapControl::GetInstance();
    if (!c) return V_E_NOTIMPL;
    return c->QueryInterface(iid, out);
}
