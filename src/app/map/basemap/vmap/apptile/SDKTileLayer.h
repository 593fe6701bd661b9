// CSDKTileLayer: the "sdktile" layer. It shows the square tiles of a URL
// template or of the application within its level range and bound: the data
// engine turns the view into tile ids, each answered id becomes a tile record
// (GridDrawLayerMan with image holders), recent records are kept in a pool
// and complete tile lists reach the drawer through the three buffers of the
// data control. Ids not answered yet stay listed and are asked again on every
// request while the view stands still.
//
// Threads: Req, the pool and the engine's queries on the map run loop; Draw
// and texture creation on the GL thread; the four interface operations on the
// host's thread. The engine, the pool and the building and ready buffers are
// guarded by the data control's lock; levels and bound by the level lock
// (order: data control lock, then level lock, then the group lock).
// ClearLayer runs under the controller's draw lock, so no frame reads a
// record it destroys.
#pragma once

#include <atomic>

#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/apptile/ZVDEDataSDKTile.h"

namespace _tavmo_framework {

class CSDKTileLayer;

// One buffer: the ids still to load, the attached records (one reference
// each) and the largest number of draw objects among them.
class CSDKTileData : public CBaseLayerData {
public:
    ~CSDKTileData() override { Release(); }
    void Release() override;
    // Appends record and drops the id at index; 0 for a null record.
    int AttachData(GridDrawLayerMan* record, int index, int);
    // Builds a record for each entity of set into this buffer and the pool.
    void AddData(CZVDBEntiySet* set, int);
    CVArray<GridDrawLayerMan*>& GetData() { return m_tiles; }

    CSDKTileLayer* m_layer = nullptr;
    CVArray<CZVDBID> m_ids;
    int m_nDeepest = 0;
    CVArray<GridDrawLayerMan*> m_tiles;
};

class CSDKTileLayer : public IVSDKTilelayerInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_vsdktilelayer_control";
    static constexpr int kPoolMax = 200;
    static constexpr int kWorldWidth = 40074348;
    static constexpr int kWrapWest = -10018514;
    static constexpr int kWrapEast = 10018660;

    CSDKTileLayer();
    ~CSDKTileLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus& status) override;
    using CLayerDefaults::Req;
    void ClearLayer() override;
    void SetDataCallBackFunc(VLayerDataCallback fn) override;

    int InitSDKTileDataEngine(CVBundle& b) override;
    int UpdateSDKTilePara(CVBundle& b) override;
    int CleanSDKTileDataCache() override;
    void SetSDKTileData(CVBundle& b) override;

    // The intersection of view's bounding box with the bound as a
    // quadrangle; 0 when they do not overlap.
    int GetTileRound(const tagQuadrangle& view, tagQuadrangle& out);
    void GetSDKTileDataFromPool(CSDKTileData* buffer, int);
    int LoadSDKTileData(CSDKTileData* buffer);
    void AddSDKTileDataToPool(GridDrawLayerMan* record);

    // For tests: the pool (under the data control's lock) and its limit.
    CVArray<GridDrawLayerMan*>& Pool() { return m_pool; }
    int PoolLimit() const { return m_nPoolLimit; }
    void GetLevels(float& minLevel, float& maxLevel);
    // Records built since construction (run loop).
    long BuiltRecords() const { return m_nBuilt.load(std::memory_order_acquire); }

private:
    friend class CSDKTileData;
    void DrawSDKTileImage(GridDrawLayerMan* record, GridDrawObj* obj, CMapStatus& status);
    // The reload of Req; under the data control's lock.
    int Reload(CMapStatus& status, bool setLimit);
    // Pushed tiles still missing: one reload after the open request's time,
    // so a request never answered does not stop the asking.
    void AskAgainLater();

    CZVDEDataSDKTile m_engine;
    std::atomic<int> m_nEngineReady{0};
    float m_fMinLevel = 3.0f;
    float m_fMaxLevel = 21.0f;
    CVRect m_rcBound{0, 0, 0, 0};
    CVMutex m_levelLock;
    CSDKTileData m_data[3];
    CVArray<GridDrawLayerMan*> m_pool;
    int m_nPoolLimit = 0;
    VLayerDataCallback m_callback = nullptr;
    std::atomic<long> m_nBuilt{0};
    std::atomic<bool> m_bAskAgainPosted{false};
};

}  // namespace _tavmo_framework

using _tavmo_framework::CSDKTileData;
using _tavmo_framework::CSDKTileLayer;
