// CTrafficLayer: real-time (or predicted) traffic over the base map (tag
// "traffic"). Each data request asks the facade for the traffic tiles of the
// view (query 16) and turns each tile into one pooled container of line draw
// objects (order 15099); the grid layer draws them through GetDrawObjs, in
// the scene's deferred pass from level 18 outside driving navigation. Tiles
// not ready yet stay pending and are polled on unchanged views; the first
// tile with data after ForceWebReq tells the host (65289/96).
//
// Containers live while a buffer references them. Whatever the run loop
// drops (eviction, RecycleMemory, ClearLayer) is parked and freed by the GL
// thread at its next GetDrawObjs, once no buffer references it: the frame
// that may still draw it has ended by then.
//
// Threads: Req, RecycleMemory and ClearLayer on the map run loop;
// GetDrawObjs on the GL thread; SetStyleMode, ForceWebReq, the predicted time
// and CloudUpdate on any thread. m_parkLock guards the parked list only and
// is a leaf lock; ClearLayer takes the data control's mutex, then nothing.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "app/base/logstatistics/LogEngine.h"
#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vectordata/ZVDBReqContext.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "vi/vos/VLock.h"

namespace _tavmo_framework {

class CTrafficLayer;
class CZVDBEntiySet;

// One buffer of the layer's triple buffer: the tile containers it draws (one
// reference each) and the ids asked for whose traffic has not come yet.
class CTrafficData : public CBaseLayerData {
public:
    ~CTrafficData() override { Release(); }
    void Release() override;
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& GetData() { return m_arrTiles; }
    // Appends man (its reference already taken) and drops pending id at.
    void AttachData(int at, GridDrawLayerMan* man);
    // A container of line draw objects for each entity of set with traffic.
    void AddData(CZVDBEntiySet* set, EMAPSTYLEMODE style);

    CTrafficLayer* m_pLayer = nullptr;
    CVArray<CZVDBID> m_arrIds;
    int m_nMaxLayers = 0;
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> m_arrTiles;
};

class CTrafficLayer : public IVTrafficlayerInterface, public CCloudEventObserver {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_vtrafficlayer_control";
    static constexpr float kDrawOrder = 15099.0f;
    static constexpr int kLineLayerType = 31;
    static constexpr unsigned kDataMessage = 65289;
    static constexpr unsigned kFirstDataCode = 96;
    static constexpr float kDeferredLevel = 18.0f;

    CTrafficLayer();
    ~CTrafficLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus&, DRAW_TYPE) override {}
    int Req(CMapStatus& status) override;
    using CLayerDefaults::Req;
    void ClearLayer() override;
    void SetStyleMode(EMAPSTYLEMODE mode) override;
    void GetDrawObjs(CVArray<CDrawObj*, CDrawObj*>& out, CMapStatus& status, DRAW_TYPE type) override;
    void RecycleMemory(int all) override;
    int SetItsPreTime(int week, int hour, int minute) override;
    void GetItsPreTime(int& week, int& hour, int& minute) override;
    void ForceWebReq() override;
    int CloudUpdate(CVString& message, int& handled) override;

    // The traffic style a style mode selects; current for the others.
    static int StyleForMode(int mode, int current);
    static int RoundLevel(float level) {
        return level < 0.0f ? static_cast<int>(level - 0.5f) : static_cast<int>(level + 0.5f);
    }

    // Reuse: every pending id of data found in the pool is attached (one
    // reference more) and its container moved to the front.
    void GetGridDataFromPool(CTrafficData* data);
    // Takes the buffer's reference, puts man in front and parks unreferenced
    // containers from the back (never the last one left).
    void AddGridDataToPool(GridDrawLayerMan* man);

    // The scene the controller applied (0 without one).
    EMAPSCENE ControllerScene();

    // For tests.
    // The buffer in role type (shown, ready, building).
    CTrafficData& Buffer(EDATACONTROLTYPE type) { return *static_cast<CTrafficData*>(m_dataControl.GetBufferData(type)); }
    int PoolSize() const { return m_pool.GetSize(); }
    int ParkedCount();
    int TrafficStyle() const { return m_nTrafficStyle.load(std::memory_order_acquire); }
    int DepthSwitch() const { return m_bDepth.load(std::memory_order_acquire); }
    int ForceFlag() const { return m_bForce.load(std::memory_order_acquire); }
    int NoticeFlag() const { return m_bNotice.load(std::memory_order_acquire); }

private:
    IVMapDataengineInterface* Engine() const { return static_cast<IVMapDataengineInterface*>(m_pDataEngine); }
    // Ids of the view into data's pending list; non-zero on success.
    int AskIds(CMapStatus& status, CTrafficData* data, int request, int level);
    void Park(GridDrawLayerMan* man);
    // Frees parked containers no buffer references (all of them with all).
    void FreeParked(bool all);
    void InitCloudControl();

    std::atomic<int> m_nTrafficStyle{3};
    std::atomic<int> m_bForce{0};
    std::atomic<int> m_bNotice{0};
    CTrafficData m_data[3];
    // Run loop only; most recently used first.
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> m_pool;
    std::atomic<int> m_nWeek{0}, m_nHour{0}, m_nMinute{0};
    void* m_pCloudControl = nullptr;
    std::atomic<int> m_bDepth{1};
    std::shared_ptr<CZVDBReqContext> m_context;
    // Set by ClearLayer: the GL thread releases the shown buffer.
    std::atomic<int> m_bClearShown{0};
    CVMutex m_parkLock;
    std::vector<GridDrawLayerMan*> m_parked;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CTrafficData;
using _tavmo_framework::CTrafficLayer;
