// CGridData: one layer-data buffer of the base-map tile layer (shown, ready
// or building in the layer's data control). It lists the ids of the view
// tiles and thumbnail tiles still missing and the tile containers
// (GridDrawLayerMan) found for them. Containers are shared with the layer's
// tile pool: a buffer counts one reference per container it lists and gives
// it back in Release; it never destroys a listed container.
//
// BuildDrawData turns one decoded tile entity into a new container of draw
// objects chosen by geo-layer type through a type table (CGridDrawTable).
//
// Threads: one thread at a time per buffer: the map run loop for requests
// and thumbnail builds, a task-queue worker for a load task's carrier
// buffer. The pool is reached only through IGridDataPool, which locks.
#pragma once

#include <functional>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBID.h"
#include "app/map/basemap/vmap/VMapTypes.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

// Where a built container goes: the tile layer's pool.
class IGridDataPool {
public:
    virtual ~IGridDataPool() {}
    // Takes the container over and counts one reference for the buffer
    // that lists it; null is ignored.
    virtual void AddGridDataToPool(GridDrawLayerMan* man) = 0;
};

// The draw objects one geo layer becomes, in draw-list order (at most two),
// each with its draw-order step over the geo layer's order.
struct GridDrawMade {
    static constexpr int kMax = 2;
    CDrawObj* objs[kMax] = {nullptr, nullptr};
    float orderStep[kMax] = {0.0f, 0.0f};
    int count = 0;
    // Appends obj (null ignored); false when full (obj is not taken).
    bool Add(CDrawObj* obj, float step = 0.0f) {
        if (!obj || count >= kMax) return false;
        objs[count] = obj;
        orderStep[count++] = step;
        return true;
    }
};

// The type table: by geo-layer type code, the factory of that code's draw
// objects. A factory makes its objects with VNew and sets what their class
// keeps (shared vertex data, a copy of the tile id); the build then sets
// the draw flags of the code (SetDrawFlags), Init, the key, the group key
// and Calculate. A code without a row makes nothing.
class CGridDrawTable {
public:
    static constexpr int kFirstCode = 4;
    static constexpr int kLastCode = 30;
    using Factory = std::function<void(const CZVDBGeoLayer& geo, const CZVDBID& tileId, GridDrawMade& made)>;

    // Rows for the classes the engine has (4, 7, 8, 9, 15-20, 24-27, 29, 30).
    static const CGridDrawTable& Standard();

    CGridDrawTable() = default;
    // Replaces (or with an empty factory removes) the row of code; codes
    // outside kFirstCode..kLastCode are ignored.
    void Set(int code, Factory factory);
    // Depth test, depth write off and the deferred pass of code's index-th
    // object (15: depth tested, the first deferred; 16, 18, 20: depth
    // tested without writing depth; 17: depth tested).
    static void SetDrawFlags(CDrawObj& obj, int code, int index);
    // The row of code, null when there is none.
    const Factory* Find(int code) const;

private:
    Factory m_rows[kLastCode + 1];
};

class CGridData : public CBaseLayerData {
public:
    CGridData() = default;
    ~CGridData() override;
    CGridData(const CGridData&) = delete;
    CGridData& operator=(const CGridData&) = delete;

    // Gives back the reference of every listed container, empties the
    // lists and sets m_scene to 0. Destroys no container.
    void Release() override;
    // &m_arrTiles; m_arrThumbTiles follows it directly.
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*>* GetData() { return &m_arrTiles; }
    // Lists man as a view (thumbnail 0) or thumbnail tile; with removeId,
    // also drops the id at index of the matching id list. The caller has
    // counted the reference. Null is ignored.
    void AttachData(GridDrawLayerMan* man, int index, int thumbnail, int removeId);
    // Builds every entity of set; with a pool, each container enters it and
    // is listed here, without one it is destroyed at once.
    void AddData(CZVDBEntiySet* set, EMAPSTYLEMODE style, int thumbnail, IGridDataPool* pool);
    // A new container (VNew) of entity's draw objects; null for a null
    // entity or when the container cannot be allocated. With thumbnail the
    // key level is the owner layer's last status level rounded half away
    // from zero, written into entity's display level too.
    GridDrawLayerMan* BuildDrawData(CZVDBEntiy* entity, EMAPSTYLEMODE style, int thumbnail);

    // The table BuildDrawData uses (Standard when never set); must outlive
    // the buffer.
    void SetDrawTable(const CGridDrawTable* table) { m_pTable = table; }

    // The level thumbnails are built for from now on, in place of the owner
    // layer's last status level (builds outside a layer's requests).
    void SetThumbnailLevel(float level) {
        m_fThumbLevel = level;
        m_bThumbLevelSet = true;
    }

    // Rounds half away from zero (17.5 -> 18, -0.5 -> -1).
    static int RoundLevel(float level);

    CVArray<CZVDBID> m_arrMissingIds;
    CVArray<CZVDBID> m_arrThumbIds;
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> m_arrTiles;
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> m_arrThumbTiles;
    EMAPSCENE m_scene = static_cast<EMAPSCENE>(0);

private:
    // Hill-shade rasters (code 29) are built for an owner that is not a
    // grid layer, or a grid layer whose DEM switch is on.
    static constexpr int kTextureLayerCode = 29;
    bool DemAllowed() const;
    // The owner layer's map controller's applied scene; 0 without one.
    EMAPSCENE OwnerScene() const;

    const CGridDrawTable* m_pTable = nullptr;
    float m_fThumbLevel = 0.0f;
    bool m_bThumbLevelSet = false;
};

// Destroys a container (VNew block); null is ignored.
void DestroyGridContainer(GridDrawLayerMan* man);

}  // namespace _tavmo_framework

using _tavmo_framework::CGridData;
using _tavmo_framework::CGridDrawTable;
using _tavmo_framework::GridDrawMade;
using _tavmo_framework::IGridDataPool;
