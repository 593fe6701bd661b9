// Per-tile containers. GridDrawLayerMan holds everything built for one tile
// entity: its draw objects, its raster-image holders, a copy of the tile id,
// its opacity and emptiness and, for indoor tiles, the indoor building (one
// reference, released once). GridDrawObj registers the decoded images of an
// image geo layer in the owning layer's image group and keeps one record per
// image; only a successful add is released again.
//
// Threads: built on a tile-loading thread and read afterwards; m_nRef is
// changed atomically by the layers' pools on both sides.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/basemap/vectordata/ZVDBIndoorBuilding.h"
#include "vi/com/image/vimage.h"

namespace _tavmo_framework {

class CZVDBGeoLayer;

struct tagGridImage {
    CVString strKey;
    short sX = 0;
    short sY = 0;
    short sFlag = 0;
    std::shared_ptr<_tavmo_vi::VImage> pImage;
    // The layer's image group took a reference under strKey.
    bool bInGroup = false;
};

class GridDrawObj {
public:
    enum { kImageLayer = 9, kTileKind = 65537 };

    GridDrawObj() = default;
    virtual ~GridDrawObj();
    GridDrawObj(const GridDrawObj&) = delete;
    GridDrawObj& operator=(const GridDrawObj&) = delete;

    // One record per image object with a decoded picture.
    void CalculateGridImage(CZVDBID* id, CZVDBGeoLayer* layer, unsigned int level);
    void ReleaseData();
    // The image-group key of a tile's first image; the n-th (n >= 1) adds "#n".
    static void FormatImageKey(CVString& key, const CZVDBID& id, int n);

    CBaseLayer* m_pLayer = nullptr;
    int m_nType = -1;
    CVArray<tagGridImage*, tagGridImage*> m_arrImages;
};

class GridDrawLayerMan {
public:
    GridDrawLayerMan() = default;
    ~GridDrawLayerMan();
    GridDrawLayerMan(const GridDrawLayerMan&) = delete;
    GridDrawLayerMan& operator=(const GridDrawLayerMan&) = delete;

    void IncreaseRef() { m_nRef.fetch_add(1, std::memory_order_acq_rel); }
    // Never destroys the container.
    void DecreaseRef() { m_nRef.fetch_sub(1, std::memory_order_acq_rel); }
    int GetRef() const { return m_nRef.load(std::memory_order_acquire); }
    int IsEmpty() const { return m_bEmpty; }
    // Destroys the holders and draw objects, releases the indoor building.
    // A second call finds nothing to do.
    void ReleaseData();

    CVArray<GridDrawObj*, GridDrawObj*> m_arrGridDrawObjs;
    int m_bEmpty = 0;
    float m_fAlpha = 0.0f;
    CZVDBID m_id;
    float m_fExtra = 0.0f;
    std::atomic<int> m_nRef{0};
    CVArray<CDrawObj*, CDrawObj*> m_arrDrawObjs;
    CZVDBIndoorBuilding* m_pIndoorBuilding = nullptr;
    short m_sMaxFloor = -1;
    int m_nIndoorState = 0;
};

class CZVDBEntiy;

// The container of an image-tile entity for owner: the entity's id and empty
// mark, opacity 1, one draw object per background geo layer (the images of
// image layers in owner's group). Null for an entity with no background
// layer and no empty mark, or without memory. depth rises to the number of
// background layers.
GridDrawLayerMan* BuildImageTileContainer(CZVDBEntiy* entity, CBaseLayer* owner, int& depth);

// A layer's pool of tile containers, most recently used first.
// Each id of ids found in pool: the container takes one reference, moves to
// the front and is handed to attach with the id's index (attach drops that
// id from ids).
void AttachPooledContainers(CVArray<GridDrawLayerMan*>& pool, CVArray<CZVDBID>& ids,
                            const std::function<void(GridDrawLayerMan*, int)>& attach);
// Puts container (with the reference its buffer holds) in front, then
// destroys unreferenced containers from the back while the pool is over
// limit.
void PoolContainer(CVArray<GridDrawLayerMan*>& pool, GridDrawLayerMan* container, long long limit);

}  // namespace _tavmo_framework

using _tavmo_framework::GridDrawLayerMan;
using _tavmo_framework::GridDrawObj;
using _tavmo_framework::tagGridImage;
