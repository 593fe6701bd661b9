#include "app/map/basemap/vgridlayer/GridLayer.h"

#include <cassert>

#include "app/map/basemap/drawobj/LineStreamStore.h"
#include "app/map/basemap/layer/TextureDataLoader.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

std::atomic<bool> g_bGridFirstLoad{true};

namespace {

// The message that marks the base POI layer for a new request.
constexpr unsigned int kTileMessage = 65289;
constexpr unsigned int kTileArrived = 11;
constexpr int kSatelliteQuery = 257;
constexpr int kBoundUpdating = 2;
constexpr int kDomDefaultCommand = 111;

void DestroyAll(CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& list) {
    for (int i = 0; i < list.GetSize(); ++i) DestroyGridContainer(list[i]);
    list.RemoveAll();
}

// Equal tile ids, display levels included (the landed equality leaves them
// aside), so a container built for another level never stands in.
bool SameViewTile(const CZVDBID& a, const CZVDBID& b) { return a.m_cViewLevel == b.m_cViewLevel && a == b; }

CVTaskQueue* WorkerQueue() {
    CVMapSchedule* schedule = CVMapSchedule::GetInstance();
    return schedule ? schedule->WorkerQueue() : nullptr;
}

}  // namespace

// ---- BIDLess

bool CGridLayer::BIDLess::operator()(const CZVDBID& a, const CZVDBID& b) const {
    if (a.m_cReqLevel != b.m_cReqLevel) return a.m_cReqLevel < b.m_cReqLevel;
    if (a.m_cViewLevel != b.m_cViewLevel) return a.m_cViewLevel < b.m_cViewLevel;
    if (a.m_rcBound.left != b.m_rcBound.left) return a.m_rcBound.left < b.m_rcBound.left;
    if (a.m_rcBound.bottom != b.m_rcBound.bottom) return a.m_rcBound.bottom < b.m_rcBound.bottom;
    const int32_t keyA = static_cast<int32_t>(a.m_nKeyFlag), keyB = static_cast<int32_t>(b.m_nKeyFlag);
    if (keyA != keyB) return keyA < keyB;
    return a.m_nIdKind < b.m_nIdKind;
}

bool CGridLayer::BIDLess::Same(const CZVDBID& a, const CZVDBID& b) {
    const BIDLess less;
    return !less(a, b) && !less(b, a);
}

// ---- the task

CLoadGridMapDataTask::CLoadGridMapDataTask(CGridLayer* layer, const CZVDBID& id)
    : CVTask(std::string()), m_pLayer(layer), m_id(id) {}

CLoadGridMapDataTask::~CLoadGridMapDataTask() = default;

void CLoadGridMapDataTask::Main() {
    if (IsCancelled() || !m_pLayer) return;
    m_pLayer->LoadMapDataTaskProc(this, m_id);
}

// ---- the layer

CGridLayer::CGridLayer() {
    for (CGridData& data : m_arrGridData) data.m_pOwnerLayer = this;
    m_dataControl.InitDataControl(&m_arrGridData[0], &m_arrGridData[1], &m_arrGridData[2]);
    m_pSky = VNew<CSkyDrawObj>(1, __FILE__, __LINE__);
    if (m_pSky) {
        m_pSky->m_pLayer = this;
        m_pSky->m_fOrder = kSkyOrder;
    }
    m_pTextureLoader = VNew<CTextureDataLoader>(1, __FILE__, __LINE__);
    m_poolMutex.Create("GridPool");
    m_extMutex.Create("GridExt");
    m_loadInfoMutex.Create("GridLoadInfo");
    m_vertexGroup.InitHashTable(97);
    m_imageGroup.InitHashTable(41);
    m_reqContext = std::make_shared<CZVDBReqContext>();
    m_fFadeFactor = 1.0f;
    m_nFadeDirection = 0;
}

CGridLayer::~CGridLayer() {
    // Tasks use the layer and add to its pool: none may run past this point.
    if (m_pTaskGroup) {
        for (auto& task : m_listTasks) task->SetCancel();
        if (CVTaskQueue* queue = WorkerQueue()) queue->CancelGroup(m_pTaskGroup);
        WaitForTasks(V_INFINITE);
    }
    m_listTasks.clear();
    m_setLoadingIds.clear();
    for (CGridData& data : m_arrGridData) data.Release();

    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> doomed;
    {
        CVMutexLock lock(m_poolMutex);
        for (POSITION pos = m_gridPool.GetHeadPosition(); pos;) doomed.Add(m_gridPool.GetNext(pos));
        for (int i = 0; i < m_arrOldPool.GetSize(); ++i) {
            GridDrawLayerMan* man = m_arrOldPool[i];
            bool listed = false;
            for (int k = 0; k < doomed.GetSize() && !listed; ++k) listed = doomed[k] == man;
            if (!listed) doomed.Add(man);
        }
        m_gridPool.RemoveAll();
        m_arrOldPool.RemoveAll();
    }
    DestroyAll(doomed);
    VDelete(m_pSky);
    m_pSky = nullptr;
    CVArray<CBaseLayer*, CBaseLayer*> ext;
    {
        CVMutexLock lock(m_extMutex);
        ext = std::move(m_arrExtLayer);
        m_arrExtLayer.RemoveAll();
    }
    for (int i = 0; i < ext.GetSize(); ++i)
        if (ext[i]) ext[i]->Release();

    m_bDomDefaultSent = 0;
    if (m_pTaskGroup) {
        m_pTaskGroup->m_event.CloseEvent();
        VDelete(m_pTaskGroup);
        m_pTaskGroup = nullptr;
    }
}

void CGridLayer::CheckLoaderThread() {
    const std::thread::id self = std::this_thread::get_id();
    if (m_loaderThread == std::thread::id()) m_loaderThread = self;
    if (m_loaderThread != self) VCallerBug("CGridLayer: the task list is the loader thread's own");
}

int CGridLayer::AppliedScene() const {
    CMapControlLink::Pin pin = m_mapControl.Get();
    auto* control = dynamic_cast<CVMapControl*>(pin.get());
    return control ? control->GetAppliedScene() : 0;
}

void CGridLayer::NotifyTileArrived() {
    CMapControlLink::Pin pin = m_mapControl.Get();
    if (pin) pin->Update(kTileMessage, kTileArrived, 0);
}

bool CGridLayer::BoundUpdating() const {
    CMapControlLink::Pin pin = m_mapControl.Get();
    auto* control = dynamic_cast<CVMapControl*>(pin.get());
    return control && control->GetLoadState() == kBoundUpdating;
}

int CGridLayer::PoolCount() {
    CVMutexLock lock(m_poolMutex);
    return m_gridPool.GetCount();
}

int CGridLayer::OldPoolCount() {
    CVMutexLock lock(m_poolMutex);
    return m_arrOldPool.GetSize();
}

CVArray<GridDrawLayerMan*, GridDrawLayerMan*> CGridLayer::PoolSnapshot() {
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> out;
    CVMutexLock lock(m_poolMutex);
    for (POSITION pos = m_gridPool.GetHeadPosition(); pos;) out.Add(m_gridPool.GetNext(pos));
    return out;
}

void CGridLayer::SweepOldPool(CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& doomed) {
    assert(m_poolMutex.IsLockedByCurrentThread());
    for (int i = m_arrOldPool.GetSize() - 1; i >= 0; --i) {
        GridDrawLayerMan* man = m_arrOldPool[i];
        if (man && man->GetRef() == 0 && doomed.Add(man) >= 0) m_arrOldPool.RemoveAt(i);
    }
}

void CGridLayer::AddGridDataToPool(GridDrawLayerMan* man) {
    if (!man) return;
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> doomed;
    {
        CVMutexLock lock(m_poolMutex);
        man->IncreaseRef();
        if (!m_gridPool.AddHead(man)) {
            // No node: the container cannot be pooled; the reference stays
            // with the buffer that lists it and its Release drops it.
            CVLog::Log(kLogError, "CGridLayer::AddGridDataToPool: out of memory");
        }
        while (m_gridPool.GetCount() > m_poolCapacity) {
            GridDrawLayerMan* tail = m_gridPool.GetTail();
            if (!tail || tail->GetRef() != 0 || doomed.Add(tail) < 0) break;
            m_gridPool.RemoveTail();
        }
        SweepOldPool(doomed);
    }
    DestroyAll(doomed);
}

void CGridLayer::GetGridDataFromPool(CGridData* data, int thumbnail) {
    if (!data) return;
    CVMutexLock lock(m_poolMutex);
    if (m_gridPool.IsEmpty()) return;
    CVArray<CZVDBID>& ids = thumbnail ? data->m_arrThumbIds : data->m_arrMissingIds;
    const int8_t statusLevel = static_cast<int8_t>(CGridData::RoundLevel(m_keptStatus.level));
    int i = 0;
    while (i < ids.GetSize()) {
        CZVDBID& id = ids[i];
        POSITION found = nullptr;
        for (POSITION pos = m_gridPool.GetHeadPosition(); pos;) {
            POSITION at = pos;
            GridDrawLayerMan* man = m_gridPool.GetNext(pos);
            if (!man) continue;
            bool match;
            if (thumbnail) {
                id.m_cViewLevel = man->m_id.m_cViewLevel;
                match = id == man->m_id;
            } else {
                match = SameViewTile(id, man->m_id);
            }
            if (match) {
                found = at;
                break;
            }
        }
        if (!found) {
            if (thumbnail) id.m_cViewLevel = statusLevel;
            ++i;
            continue;
        }
        GridDrawLayerMan* man = m_gridPool.GetAt(found);
        man->IncreaseRef();
        // Drops id i: the next id takes its index.
        data->AttachData(man, i, thumbnail, 1);
        if (found != m_gridPool.GetHeadPosition()) m_gridPool.MoveToHead(found);
    }
}

void CGridLayer::GetGridDataFromOldPool(CGridData* data) {
    if (!data || m_queryType == kSatelliteQuery || data->m_arrMissingIds.GetSize() == 0) return;
    {
        CMapControlLink::Pin pin = m_mapControl.Get();
        if (pin && pin->IsNaviMode()) return;
    }
    CVMutexLock lock(m_poolMutex);
    if (m_arrOldPool.GetSize() == 0) return;
    for (int i = 0; i < data->m_arrMissingIds.GetSize(); ++i) {
        for (int k = 0; k < m_arrOldPool.GetSize(); ++k) {
            GridDrawLayerMan* man = m_arrOldPool[k];
            if (man && SameViewTile(data->m_arrMissingIds[i], man->m_id)) {
                man->IncreaseRef();
                data->AttachData(man, i, 0, 0);
                break;
            }
        }
    }
}

bool CGridLayer::WaitForTasks(unsigned int limitMs) {
    if (!m_pTaskGroup) return true;
    const long long start = V_GetTickCountLL();
    while (m_pTaskGroup->m_nCount.load(std::memory_order_acquire) > 0) {
        unsigned int wait = V_INFINITE;
        if (limitMs != V_INFINITE) {
            const long long spent = V_GetTickCountLL() - start;
            if (spent >= limitMs) return false;
            wait = static_cast<unsigned int>(limitMs - spent);
        }
        // The event is set each time the count reaches 0; an earlier set
        // lets one wait through early, so the count is read again.
        m_pTaskGroup->m_event.Wait(wait);
    }
    return true;
}

int CGridLayer::LoadMapData(CGridData* data, int) {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine || !data) return 0;
    if (m_queryType == kSatelliteQuery && !CheckDomDefault()) return 0;
    if (data->m_arrMissingIds.GetSize() == 0) return 0;
    CheckLoaderThread();
    CVTaskQueue* queue = WorkerQueue();
    if (!queue) return 0;

    if (!m_pTaskGroup) {
        CVTaskGroup* group = VNew<CVTaskGroup>(1, __FILE__, __LINE__);
        if (!group) return 0;
        group->m_event.CreateEvent(1, static_cast<const char*>(nullptr));
        group->m_event.ResetEvent();
        m_pTaskGroup = group;
    }

    std::set<CZVDBID, BIDLess> wanted;
    for (int i = 0; i < data->m_arrMissingIds.GetSize(); ++i) wanted.insert(data->m_arrMissingIds[i]);

    for (auto it = m_listTasks.begin(); it != m_listTasks.end();) {
        const int state = (*it)->GetState();
        if (state == CVTask::STATE_FINISHED || state == CVTask::STATE_CANCELLED) {
            m_setLoadingIds.erase((*it)->GetId());
            it = m_listTasks.erase(it);
        } else {
            ++it;
        }
    }

    std::vector<CZVDBID> fresh, gone;
    for (const CZVDBID& id : wanted)
        if (!m_setLoadingIds.count(id)) fresh.push_back(id);
    for (const CZVDBID& id : m_setLoadingIds)
        if (!wanted.count(id)) gone.push_back(id);

    for (const CZVDBID& id : gone) {
        for (auto it = m_listTasks.begin(); it != m_listTasks.end(); ++it) {
            if (BIDLess::Same((*it)->GetId(), id)) {
                (*it)->SetCancel();
                m_listTasks.erase(it);
                break;
            }
        }
        m_setLoadingIds.erase(id);
    }

    m_pTaskGroup->m_event.ResetEvent();
    int started = 0;
    for (const CZVDBID& id : fresh) {
        CLoadGridMapDataTask* raw = VNew<CLoadGridMapDataTask>(1, __FILE__, __LINE__, this, id);
        if (!raw) continue;
        std::shared_ptr<CLoadGridMapDataTask> task(raw, [](CLoadGridMapDataTask* t) { VDelete(t); });
        queue->PushTask(task, m_pTaskGroup);
        m_setLoadingIds.insert(id);
        m_listTasks.push_back(std::move(task));
        ++started;
    }

    m_bSyncLoading.store(1, std::memory_order_release);
    bool first = true;
    if (g_bGridFirstLoad.compare_exchange_strong(first, false)) {
        if (!WaitForTasks(kFirstLoadWaitMs))
            CVLog::Log(kLogWarn, "CGridLayer::LoadMapData: first load still waiting after %u ms", kFirstLoadWaitMs);
    } else {
        WaitForTasks(kLaterLoadWaitMs);
    }
    NotifyTileArrived();
    m_bSyncLoading.store(0, std::memory_order_release);

    GetGridDataFromPool(data, 0);
    return started;
}

void CGridLayer::LoadMapDataTaskProc(CVTask* task, CZVDBID& id) {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return;
    CZVDBEntiySet* set = engine->GetBacks(static_cast<EZVDEQueryType>(m_queryType), &id, 1, nullptr);
    if (!set) return;
    const bool cancelled = task && task->IsCancelled();
    if (!cancelled && set->GetData().GetSize() > 0) {
        CGridData carrier;
        carrier.m_pOwnerLayer = this;
        carrier.AddData(set, static_cast<EMAPSTYLEMODE>(m_mapStyle), 0, this);
        // The pooled containers now count no buffer: the pool holds them.
        carrier.Release();
        if (!(task && task->IsCancelled()) && m_bSyncLoading.load(std::memory_order_acquire) == 0 &&
            !BoundUpdating()) {
            NotifyTileArrived();
            Updata();
        }
    }
    VDelete(set);
}

bool CGridLayer::CancelAndWait(unsigned int limitMs) {
    if (!m_pTaskGroup || m_listTasks.empty()) return true;
    for (auto& task : m_listTasks) {
        const int state = task->GetState();
        if (state != CVTask::STATE_FINISHED && state != CVTask::STATE_CANCELLED) task->SetCancel();
    }
    // Queued tasks leave the queue now instead of when a worker reaches them.
    if (CVTaskQueue* queue = WorkerQueue()) queue->CancelGroup(m_pTaskGroup);
    m_pTaskGroup->m_event.ResetEvent();
    if (!WaitForTasks(limitMs)) return false;
    // Every task has ended or left the queue (never to run): none loads.
    m_listTasks.clear();
    m_setLoadingIds.clear();
    return true;
}

void CGridLayer::CancelTask() {
    CheckLoaderThread();
    CancelAndWait(V_INFINITE);
}

void CGridLayer::ClearLayer() {
    m_dataControl.CancelSwap();
    m_arrGridData[1].Release();
    m_arrGridData[2].Release();
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> doomed;
    {
        CVMutexLock lock(m_poolMutex);
        for (POSITION pos = m_gridPool.GetTailPosition(); pos;) {
            POSITION at = pos;
            GridDrawLayerMan* man = m_gridPool.GetPrev(pos);
            // A container no list could take stays in the pool rather than being lost.
            if (man && (man->GetRef() == 0 ? doomed.Add(man) : m_arrOldPool.Add(man)) < 0) {
                CVLog::Log(kLogError, "CGridLayer::ClearLayer: out of memory");
                continue;
            }
            m_gridPool.RemoveAt(at);
        }
    }
    DestroyAll(doomed);
}

void CGridLayer::RecycleMemory(int hard) {
    IVMapDataengineInterface* engine = DataEngine();
    if (hard) {
        ClearLayer();
        m_arrGridData[0].Release();
        if (engine) engine->RecycleMemory(static_cast<EZVDEQueryType>(m_queryType), 0);
    } else {
        CVArray<GridDrawLayerMan*, GridDrawLayerMan*> doomed;
        {
            CVMutexLock lock(m_poolMutex);
            for (POSITION pos = m_gridPool.GetHeadPosition(); pos;) {
                POSITION at = pos;
                GridDrawLayerMan* man = m_gridPool.GetNext(pos);
                if (man && man->GetRef() == 0 && doomed.Add(man) >= 0) m_gridPool.RemoveAt(at);
            }
            SweepOldPool(doomed);
        }
        DestroyAll(doomed);
        if (engine) engine->RecycleMemory(static_cast<EZVDEQueryType>(m_queryType), m_nLastIdCount + 2);
    }
    m_groupLock.Lock();
    CVString key;
    for (POSITION pos = m_vertexGroup.GetStartPosition(); pos;) {
        void* v = nullptr;
        m_vertexGroup.GetNextAssoc(pos, key, v);
        auto* vertexData = static_cast<CVertexDataBase*>(v);
        if (vertexData && vertexData->m_nRefCount == 0) {
            delete vertexData;
            m_vertexGroup.RemoveKey(key);
        }
    }
    m_groupLock.Unlock();
    ReleaseSizedImageRes();
    // Line streams kept for later builds go back too.
    CLineStreamStore::Instance().Clear();
}

int CGridLayer::CheckDomDefault() {
    if (m_bDomDefaultSent) return 1;
    IVStyleInterface* style = GetStyle();
    DomDefaultImage image;
    if (!style || !style->GetDomDataDefaultImage(image.data, image.length)) return 0;
    if (IVMapDataengineInterface* engine = DataEngine()) {
        engine->OnCommand(static_cast<EZVDBAction>(kDomDefaultCommand), &image, nullptr);
        m_bDomDefaultSent = 1;
        return 1;
    }
    return 0;
}

}  // namespace _tavmo_framework
