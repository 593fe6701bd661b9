// CSDKHeatMapLayer: the "tile" layer. Each request lists the square tiles of
// the map's tile grid (2^(26 - L) units at rounded level L, 3 to 22) that
// cover the view; a tile drawn without a texture asks the application for its
// image through the layer data callback (type 89076) and keeps it as a
// texture under its key. Past four screens' worth of textures the least
// recently drawn are dropped (they ask again when seen) and the host is told
// with message 999, at most once a frame.
//
// Threads: Req on the map run loop (data control lock, then the tile list
// lock); Draw, the callback and the textures on the GL thread; ClearLayer on
// the caller's thread (tile list lock only).
#pragma once

#include <string>
#include <unordered_map>

#include "app/map/basemap/layer/LayerInterfaces.h"

namespace _tavmo_framework {

class CSDKHeatMapLayer;

// One tile of the grid.
class CSDKHeatMapLayerDataModel {
public:
    virtual ~CSDKHeatMapLayerDataModel() = default;
    virtual void Copy(const CSDKHeatMapLayerDataModel& o) { *this = o; }

    CVString key;
    void* image_data = nullptr;
    int image_width = 0;
    int image_height = 0;
    unsigned short zoom = 0;
    int tile_width = 0;
    int tile_height = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    int top = 0;
    int tile_x = 0;
    int tile_y = 0;
};

class CSDKHeatMapLayerData : public CBaseLayerData {
public:
    ~CSDKHeatMapLayerData() override { Release(); }
    void Release() override;
    void SetLayer(CSDKHeatMapLayer* layer);
    // Releases the held tiles, then holds a copy of each of count models.
    void SetData(CSDKHeatMapLayerDataModel** models, int count, CMapStatus& status);
    CSDKHeatMapLayerDataModel** GetData() { return m_tiles.GetData(); }
    int GetCount() const { return m_tiles.GetSize(); }

private:
    CSDKHeatMapLayer* m_layer = nullptr;
    CVArray<CSDKHeatMapLayerDataModel*> m_tiles;
};

class CSDKHeatMapLayer : public IVSDKHeatMapLayerInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_vsdkheatmaplayer_control";
    static constexpr int kMaxTiles = 5000;
    static constexpr int kRequestType = 89076;
    static constexpr unsigned kTextureMessage = 999;
    // An answer wider or taller than this is refused.
    static constexpr int kMaxImageSide = 4096;

    CSDKHeatMapLayer();
    ~CSDKHeatMapLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus& status) override;
    using CLayerDefaults::Req;
    void ClearLayer() override;
    void SetDataCallBackFunc(VLayerDataCallback fn) override { m_callback.store(fn); }
    void ClearCache() override;

    // Rebuilds the tile list for level and rect (tile list lock held).
    void QueryData(unsigned short level, CVRect* rect);
    // The tile side at a rounded level; 0 outside 3 to 22.
    static int TileSide(int level);
    // The texture limit for a screen of w x h.
    static int TextureLimit(int w, int h) { return 4 * (w / 256 + 2) * (h / 256 + 2); }
    // For tests: the tiles of the list (under its lock) and the textures kept.
    int TileCount();
    int KeptTextures();

private:
    void DrawOneItem(CSDKHeatMapLayerDataModel* m, CMapStatus& status);
    // Takes the callback's answer into a texture under m's key; 1 on success.
    int FetchImage(CSDKHeatMapLayerDataModel* m);
    void DeleteTiles();
    // Drops the least recently drawn textures past the limit; 1 when over it.
    int TrimTextures(const CMapStatus& status);

    CSDKHeatMapLayerData m_data[3];
    CVArray<CSDKHeatMapLayerDataModel*> m_tiles;
    CVMutex m_tileLock;
    std::atomic<VLayerDataCallback> m_callback{nullptr};
    // GL thread (and the destructor): key -> frame the texture was last drawn.
    CVMutex m_keptLock;
    std::unordered_map<std::string, unsigned long long> m_kept;
    unsigned long long m_frame = 0;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CSDKHeatMapLayer;
using _tavmo_framework::CSDKHeatMapLayerData;
using _tavmo_framework::CSDKHeatMapLayerDataModel;
