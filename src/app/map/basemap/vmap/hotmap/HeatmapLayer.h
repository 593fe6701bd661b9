// CHeatmapLayer: the server's heat-map raster tiles over the map from level
// 11. Each request asks the data engine for the heat-map tile ids of the
// view and the loaded tiles one id at a time; each tile becomes a pooled
// container (GridDrawLayerMan) whose images become textures, drawn as quads
// placed and scaled for the status. A tile without heat map carries the
// configured default image, drawn as n x n copies over it. Ids not loaded
// yet stay pending and are asked again while the view stands still.
//
// Threads: Req, the pool and the engine's queries on the map run loop; Draw
// and texture creation on the GL thread. ClearLayer runs under the
// controller's draw lock (or before the layer is drawn), so no frame reads a
// container it destroys; pool eviction only destroys containers no buffer
// references.
#pragma once

#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"

namespace _tavmo_framework {

class CHeatmapLayer;

// One buffer: the ids still to load, the attached containers (one
// reference each) and the largest number of draw objects among them.
class CHeatmapData : public CBaseLayerData {
public:
    ~CHeatmapData() override { Release(); }
    // Drops the buffer's references (destroys nothing) and empties it.
    void Release() override;
    // Appends container and drops the pending id at index.
    int AttachData(GridDrawLayerMan* container, int index);
    // A container for each entity of set, into this buffer and the pool.
    void AddData(CZVDBEntiySet* set);
    CVArray<GridDrawLayerMan*>& GetData() { return m_tiles; }

    CHeatmapLayer* m_layer = nullptr;
    CVArray<CZVDBID> m_ids;
    int m_nDeepest = 0;
    CVArray<GridDrawLayerMan*> m_tiles;
};

class CHeatmapLayer : public IVHeatmaplayerInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_vheatmaplayer_control";
    static constexpr int kQueryType = 0x1000001;
    static constexpr int kNoHeatKind = -1;
    static constexpr float kMinLevel = 11.0f;
    static constexpr int kSetsPerPass = 5;
    static constexpr int kMinPool = 40;
    static constexpr int kDefaultImageCommand = 115;
    static constexpr int kWorldWidth = 40074348;
    static constexpr int kWrapWest = -10018514;
    static constexpr int kWrapEast = 10018660;

    CHeatmapLayer();
    ~CHeatmapLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus& status) override;
    using CLayerDefaults::Req;
    void ClearLayer() override;

    void GetHeatmapDataFromPool(CHeatmapData* data);
    // Sets taken this pass (a further pass is asked after more than 4).
    int LoadHeatmapData(CHeatmapData* data);
    void AddHeatmapDataToPool(GridDrawLayerMan* container);
    void CheckHemDefault();

    // For tests: the pool, its limit and the containers built so far.
    CVArray<GridDrawLayerMan*>& Pool() { return m_pool; }
    unsigned PoolLimit() const { return m_nPoolLimit; }
    long BuiltContainers() const { return m_nBuilt; }
    CHeatmapData& Buffer(EDATACONTROLTYPE type) {
        return *static_cast<CHeatmapData*>(m_dataControl.GetBufferData(type));
    }

private:
    friend class CHeatmapData;
    IVMapDataengineInterface* Engine() const { return static_cast<IVMapDataengineInterface*>(m_pDataEngine); }
    int Pass(CMapStatus& status, int request);
    void DrawHeatmapImage(GridDrawLayerMan* container, GridDrawObj* obj, CMapStatus& status);

    CHeatmapData m_data[3];
    unsigned m_nPoolLimit = 0;
    CVArray<GridDrawLayerMan*> m_pool;
    int m_bDefaultSent = 0;
    long m_nBuilt = 0;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CHeatmapData;
using _tavmo_framework::CHeatmapLayer;
