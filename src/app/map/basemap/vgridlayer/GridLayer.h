// CGridLayer: the base-map tile layer. This part holds its loader half: the
// pool of built tiles (GridDrawLayerMan containers, most recently used at
// the head) beside the old pool of containers that left it while a buffer
// still counted them, one load task per missing tile on the map
// scheduler's workers, their cancellation, and the layer's memory
// recycling. The requests that drive it and the drawing come with the rest
// of the layer (Req and Draw are the interface defaults until then).
//
// A container is destroyed only at reference count 0, and always outside
// m_poolMutex. Counts change atomically.
//
// Threads: LoadMapData, GetGridDataFromPool, GetGridDataFromOldPool,
// CancelTask, ClearLayer and RecycleMemory on the loader thread (the map
// run loop; m_setLoadingIds and m_listTasks are its own, checked in debug
// builds); LoadMapDataTaskProc on the task-queue workers;
// AddGridDataToPool from both. The destructor cancels the layer's queued
// tasks (they leave the queue) and waits for its running ones before it
// frees anything, so it may also run on one of the scheduler's workers.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <set>
#include <thread>

#include "app/map/basemap/ImageCache.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vgridlayer/GridData.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "vi/vos/VList.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VTaskQueue.h"

namespace _tavmo_framework {

class CGridLayer;

// The in record of data-engine command 111: the satellite map's default
// tile image (the bytes stay the style's).
struct DomDefaultImage {
    unsigned char* data = nullptr;
    int length = 0;
};

// Set at load; cleared by the first LoadMapData of the process that waits.
extern std::atomic<bool> g_bGridFirstLoad;

// Loads and builds one tile for its layer.
class CLoadGridMapDataTask : public CVTask {
public:
    // layer is not counted: it waits for its tasks before it goes.
    CLoadGridMapDataTask(CGridLayer* layer, const CZVDBID& id);
    ~CLoadGridMapDataTask() override;
    void Main() override;

    const CZVDBID& GetId() const { return m_id; }

private:
    CGridLayer* m_pLayer;
    CZVDBID m_id;
};

class CGridLayer : public IVBasemaplayerInterface, public IGridDataPool {
public:
    // Orders tile ids by request level, display level, bound left, bound
    // bottom, extra key and kind (each signed); equal in all six is the
    // same loading tile.
    struct BIDLess {
        bool operator()(const CZVDBID& a, const CZVDBID& b) const;
        static bool Same(const CZVDBID& a, const CZVDBID& b);
    };

    // The first load of the process waits at most this long (ms), later
    // loads kLaterLoadWaitMs.
    static constexpr unsigned int kFirstLoadWaitMs = 5000;
    static constexpr unsigned int kLaterLoadWaitMs = 200;
    static constexpr int kDefaultPoolCapacity = 40;
    static constexpr unsigned int kImageCacheCapacity = 40;

    CGridLayer();
    ~CGridLayer() override;
    CGridLayer(const CGridLayer&) = delete;
    CGridLayer& operator=(const CGridLayer&) = delete;

    // IGridDataPool and the interface's slot.
    void AddGridDataToPool(GridDrawLayerMan* man) override;

    // Attaches every pooled container that matches a missing id (flag 0:
    // view ids, display levels compared too; flag 1: thumbnail ids, display
    // level aside) and moves it to the head of the pool.
    void GetGridDataFromPool(CGridData* data, int thumbnail);
    // Attaches old-pool containers of missing view ids, keeping the ids.
    void GetGridDataFromOldPool(CGridData* data);
    // Starts a task per missing id not loading yet, cancels the tasks of
    // ids no longer asked for, waits a little and attaches what arrived.
    // The number of tasks started; the second argument is unused.
    int LoadMapData(CGridData* data, int unused = 0);
    // One tile, on a worker: asks the data engine, builds, pools.
    void LoadMapDataTaskProc(CVTask* task, CZVDBID& id);
    // Cancels every queued task and waits for the running ones.
    void CancelTask() override;
    // Empties the pool and the buffers not shown.
    void ClearLayer() override;
    // Frees what nothing shows; hard also empties the shown buffer.
    void RecycleMemory(int hard) override;
    // 1 once the satellite map's default image went to the data engine.
    int CheckDomDefault() override;

    int GetDEMEnable() const override { return m_bDEM; }
    void SetDEMEnable(int on) override { m_bDEM = on; }

    // The buffers of the data control: 0 shown, 1 ready, 2 building.
    CGridData* GetGridData(int i) { return i >= 0 && i < 3 ? &m_arrGridData[i] : nullptr; }
    // The applied theme scene of the map controller; 0 without one.
    int AppliedScene() const;

    // Pool state for diagnostics and tests (each under m_poolMutex).
    int PoolCount();
    int OldPoolCount();
    // The pool from head to tail, copied.
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> PoolSnapshot();
    int LoadingCount() const { return static_cast<int>(m_setLoadingIds.size()); }
    // The task list, oldest first, copied (loader thread).
    std::list<std::shared_ptr<CLoadGridMapDataTask>> TaskSnapshot() const { return m_listTasks; }
    int IsSyncLoading() const { return m_bSyncLoading.load(std::memory_order_acquire); }

    int m_mapStyle = 0;
    int m_queryType = 1;
    int m_poolCapacity = kDefaultPoolCapacity;
    int m_nLastIdCount = 0;

protected:
    IVMapDataengineInterface* DataEngine() const { return static_cast<IVMapDataengineInterface*>(m_pDataEngine); }
    // Update(65289, 11, 0) on the map controller, when there is one.
    void NotifyTileArrived();
    // Whether the controller's bound-update state is 2.
    bool BoundUpdating() const;
    // Sets the cancel flag of every listed task not ended, takes the queued
    // ones out of the queue and waits (limit ms, V_INFINITE: none) until
    // the group has no task pending. true when none is pending.
    bool CancelAndWait(unsigned int limitMs);
    // Waits at most limitMs for the group's pending count to reach 0.
    bool WaitForTasks(unsigned int limitMs);
    void CheckLoaderThread();
    // Moves the old-pool containers nothing counts to doomed. Pool lock held.
    void SweepOldPool(CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& doomed);

    CGridData m_arrGridData[3];
    // Most recently used at the head. Guarded by m_poolMutex with m_arrOldPool.
    CVList<GridDrawLayerMan*, GridDrawLayerMan*> m_gridPool{10};
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> m_arrOldPool;
    int m_bDomDefaultSent = 0;
    int m_bDEM = 1;
    CVTaskGroup* m_pTaskGroup = nullptr;
    // Loader thread only.
    std::set<CZVDBID, BIDLess> m_setLoadingIds;
    std::list<std::shared_ptr<CLoadGridMapDataTask>> m_listTasks;
    // Guards the pool and the old pool; a leaf lock (nothing is called and
    // no container destroyed while it is held).
    CVMutex m_poolMutex;
    // Read by the workers.
    std::atomic<int> m_bSyncLoading{0};
    ImageCache m_imageCache{kImageCacheCapacity};

private:
    std::thread::id m_loaderThread;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CGridLayer;
using _tavmo_framework::CLoadGridMapDataTask;
