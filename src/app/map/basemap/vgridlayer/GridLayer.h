// CGridLayer: the base-map tile layer. The map controller makes it through
// IVBasemapFactory ("tavmo_map_vbaselayer_control"), calls Req on its run
// loop and Draw on the GL thread.
//
// Loader half: the pool of built tiles (GridDrawLayerMan containers, most
// recently used at the head) beside the old pool of containers that left it
// while a buffer still counted them, one load task per missing tile on the
// map scheduler's workers, their cancellation, and the layer's memory
// recycling. Req fills the building buffer of the data control from the
// pool, loads the rest, stands coarser thumbnails in for holes and swaps.
//
// Drawer half: Draw reads only the shown buffer. It paints a background
// under every tile (a colour under loaded tiles, the controller's grid
// texture under missing ones), then the thumbnail scene and the view scene
// with the sky and the extension layers' objects; it runs the house fade.
//
// A container is destroyed only at reference count 0, and always outside
// m_poolMutex. Counts change atomically.
//
// Threads: Req, LoadMapData, GetGridDataFromPool, GetGridDataFromOldPool,
// CancelTask, ClearLayer, RecycleMemory, ShowSatelliteMap, SetStyleMode and
// the switches on the loader thread (the map run loop; m_setLoadingIds and
// m_listTasks are its own, checked in debug builds); LoadMapDataTaskProc on
// the task-queue workers; AddGridDataToPool from both. Draw, GetBaseRoadData,
// GetBackgroundColor and IsFullDrawInScreenRect on the GL thread.
// AddExtLayer, RemoveExtLayer, GetLoadInfo and GetCurrentCity from any
// thread. The destructor cancels the layer's queued tasks (they leave the
// queue) and waits for its running ones before it frees anything, so it may
// also run on one of the scheduler's workers.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "app/map/basemap/drawobj/ImageCache.h"
#include "app/map/basemap/drawobj/SceneManger.h"
#include "app/map/basemap/drawobj/SkyDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBReqContext.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vgridlayer/GridData.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "vi/vos/VList.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VTaskQueue.h"

namespace _tavmo_framework {

class CGridLayer;
class CZVDCUserdatRecord;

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

    static constexpr const char* kInterfaceId = "tavmo_map_vbaselayer_control";
    // Per-request tile limits (the pool never shrinks below them).
    static constexpr int kRequestLimit = 40;
    static constexpr int kLowMemoryRequestLimit = 20;
    // The house fade runs this long (ms) from a start this far in the past.
    static constexpr unsigned int kHouseFadeMs = 500;
    static constexpr unsigned int kHouseFadeHeadStartMs = 200;
    static constexpr float kHouseLevel = 18.0f;
    // Draw order of the sky; group key of indoor stencil objects.
    static constexpr float kSkyOrder = 8100.0f;
    static constexpr int kIndoorGroupKey = 105;

    CGridLayer();
    ~CGridLayer() override;
    CGridLayer(const CGridLayer&) = delete;
    CGridLayer& operator=(const CGridLayer&) = delete;

    // Component: the layer itself (one more reference) for kInterfaceId and
    // a non-null out; else 0x80004001.
    VHRESULT QueryInterface(const CVString& id, void** out) override;

    // Requests (loader thread). 1 when a buffer was prepared and swapped.
    int Req(CMapStatus& status) override;
    using CLayerDefaults::Req;
    // Keeps status and its corners unless the level is the same and the
    // view lies inside the kept corners' bounding rectangle.
    void RenewMapExtBound(CMapStatus& status);
    // Builds the thumbnail tiles the engine holds, on this thread; the count.
    int LoadThumbnailMapData(CGridData* data);
    // Posts 790 (1, 0) on the navigation bus once, when the report switch
    // is on and the buffer's view tiles are complete.
    void CheckFirstLoaded(CGridData* data);

    // Drawing (GL thread).
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    // Advances the house fade by the tick count.
    void House_Animation();
    void InitRenderResources();
    // Fills id's bound with colour (nothing at alpha 1e-5 or less).
    void DrawGridBackColor(const CZVDBID& id, CMapStatus& status, EMAPSCENE scene, const tagCOLOR4F& colour);
    // Fills id's bound with the controller's repeating grid texture.
    void DrawGridBackGround(const CZVDBID& id, CMapStatus& status);
    // The shown scene's background at the status level, red in the lowest byte.
    unsigned int GetBackgroundColor(CMapStatus& status) override;
    int IsFullDrawInScreenRect(CMapStatus& status) override;
    // Appends deep copies of the road legs of the shown view tiles' draw
    // objects; 1 when out holds a leg afterwards. Never swaps buffers.
    int GetBaseRoadData(
        CVArray<navi_engine_map::_NE_Map_BaseRoad_Leg_t, navi_engine_map::_NE_Map_BaseRoad_Leg_t&>& out) override;

    // Switches, style and extension layers.
    void SetStyleMode(EMAPSTYLEMODE mode) override;
    void SetDrawHouseHeightEnable(int on) override { m_bHouseHeight = on; }
    int GetDrawHouseHeightEnable() override { return m_bHouseHeight; }
    void ShowSatelliteMap(int show, int vectorOnTop) override;
    // The layer is referenced while listed (a layer added twice twice).
    void AddExtLayer(CBaseLayer* layer) override;
    // Removes (and releases) the first entry of layer.
    void RemoveExtLayer(CBaseLayer* layer) override;
    void GetLoadInfo(CVArray<int, int>& out) override;
    CVString GetCurrentCity() override;
    int ExtLayerCount();

    // The online-grid traversal (a diagnostic; loader thread or a thread of
    // its own, never beside Req). 0 without a data engine, a data directory
    // or a city list; else 1 once it ended or was cancelled.
    int TraversOnlineGrids(CZVDCUserdatRecord& record);
    // Fetches the buffer's missing tiles one by one and marks the window done.
    int TraversOnlineGrids(CGridData* data, CZVDCUserdatRecord& record);
    // The traversal's pauses (ms) go to sleeper instead of the clock.
    using TraversalSleeper = std::function<void(unsigned int ms)>;
    void SetTraversalSleeper(TraversalSleeper sleeper);
    // Any thread: the traversal stops before its next window or pause.
    void CancelTraversal() { m_bTraversalCancel.store(1, std::memory_order_release); }
    // The style column of a style mode for the query type; -1 keeps the current.
    static int MapStyleFor(int styleMode, int queryType);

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
    int m_bFirstLoadPosted = 0;
    int m_bDrawnOnce = 0;
    int m_bVectorOnSatellite = 1;

protected:
    // The controller's low-memory mode and whether it navigates (mode 1-3).
    bool LowMemory() const;
    bool NaviQuery() const;
    // Steps of Req after the building buffer is taken; each returns 0 when
    // the engine gives no id set.
    int ReqChanged(CMapStatus& status, CGridData& data, unsigned short level, int limit);
    int ReqNaviReload(CMapStatus& status, CGridData& data, unsigned short level);
    int ReqUpdate(CMapStatus& status, CGridData& data, unsigned short level);
    int ReqSwapPending(CMapStatus& status, CGridData& data, unsigned short level);
    // GetIDSet into the missing ids and their count; 0 when it fails.
    int QueryViewIds(CGridData& data, unsigned short level, tagQuadrangle& quad, int navi);
    // Pooled view tiles, a load of the rest, pooled thumbnails for the holes.
    void PoolLoadAndStandIn(CGridData& data, unsigned short level, tagQuadrangle& quad);
    // GetIDTab into the thumbnail ids; true when the engine gave some.
    bool QueryThumbIds(CGridData& data, unsigned short level, tagQuadrangle& quad);
    // Under m_poolMutex: the workers read it while they pool.
    void SetPoolCapacity(int capacity);
    void FinishReq(CGridData& data);
    // The quad and the scene of one pass of Draw.
    void DrawPass(CSceneManger& scene, CGridData& shown, int thumbnail, CMapStatus& status, DRAW_TYPE type);
    // Sets the quad's model matrix and positions; false without resources.
    bool PrepareQuad(const CZVDBID& id, CMapStatus& status, float& w, float& h);
    void SetHouseFlags(float level);
    // false once the traversal is cancelled.
    bool TraversalPause(unsigned int ms);
    // The view's data directory with a closing "/"; empty without one.
    CVString TraversalRoot() const;

    int m_bHouseHeight = 1;
    unsigned int m_houseFadeStart = 0;
    float m_fLastLevel = 0.0f;
    // Set when the traversal's window load ended; polled by the traversal.
    std::atomic<int> m_bTraversalReady{0};
    std::atomic<int> m_bTraversalCancel{0};
    TraversalSleeper m_traversalSleep;
    // Guards m_arrLoadInfo and m_strCurCity; a leaf lock.
    CVMutex m_loadInfoMutex;
    CVArray<int, int> m_arrLoadInfo;
    CVString m_strCurCity;
    CSkyDrawObj* m_pSky = nullptr;
    // Guards m_arrExtLayer and the scene drawing that uses its objects.
    // Order: this lock, then the extension layer's own locks.
    CVMutex m_extMutex;
    CVArray<CBaseLayer*, CBaseLayer*> m_arrExtLayer;
    CMapStatus m_extMapStatus;
    CVPoint m_extBound[4];
    std::shared_ptr<CZVDBReqContext> m_reqContext;
    // Render resources of the background quads (GL thread).
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_vbPosition;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_vbTexCoord;
    _tavmo_vi::RenderStates m_colorStatus;
    _tavmo_vi::RenderStates m_gridStatus;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_ubMVP;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_ubColor;
    unsigned char m_bRenderReady = 0;
    // Per-frame scratch of Draw, kept so a steady frame allocates nothing.
    _tavmo_vi::RenderMatrix m_quadModel;
    CSceneManger m_thumbScene;
    CSceneManger m_viewScene;
    CVArray<CDrawObj*, CDrawObj*> m_extObjs;
    // The extension layers of the frame, each counted while it draws.
    CVArray<CBaseLayer*, CBaseLayer*> m_extLayersDrawn;
    std::vector<CDrawObj*> m_stencilObjs;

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
