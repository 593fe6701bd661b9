// CGridIndoorData: one data buffer of the indoor layer (shown, ready or
// building): one tile container per indoor tile (one floor of one
// building), the tile ids the view still misses and the buildings of its
// tiles. AddData turns the entities of an entity set into containers of
// floor surfaces (group key 103, parts 0-2), 3D rooms (104) and exterior
// shells (101).
//
// Counts: each entry of tiles and extraTiles holds one container reference
// (the pool of the owner layer holds none); each entry of buildings one
// building reference. A container whose last reference this buffer drops
// while the pool no longer lists it is destroyed then (through
// CGridIndoorLayer::DropReference); without an owner layer, at 0.
//
// Threads: filled on the map run loop while it is the building buffer, read
// on the GL thread while it is shown; one thread at a time per buffer.
#pragma once

#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBID.h"
#include "app/map/basemap/vectordata/ZVDBIndoorBuilding.h"
#include "app/map/basemap/vmap/VMapTypes.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class CGridIndoorLayer;

class CGridIndoorData : public CBaseLayerData {
public:
    // A building's answer for a floor name it does not list.
    static constexpr int kUnlistedFloor = 0x7FFFFFFF;

    CGridIndoorData() = default;
    ~CGridIndoorData() override;
    CGridIndoorData(const CGridIndoorData&) = delete;
    CGridIndoorData& operator=(const CGridIndoorData&) = delete;

    // Containers for the entities of set not in the buffer yet; extra
    // non-zero lists them in extraTiles instead of tiles.
    void AddData(CZVDBEntiySet* set, EMAPSTYLEMODE style, int extra);
    int IsExists(const CZVDBID* id) const;
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& GetData() { return tiles; }
    // The number of floor of the first listed building bid that lists it;
    // 0 when none does.
    int GetFloorNumber(const CVString& bid, const CVString& floor) const;
    // Lists a pooled container (the caller took its reference) and drops
    // the missing id at index; 0 for a null container.
    int AttachData(GridDrawLayerMan* container, int index, int ignored);
    int AttachData(GridDrawLayerMan* container);
    void Release() override;

    CGridIndoorLayer* Owner() const;

    CVArray<CZVDBID> missingIds;
    int maxObjects = 0;
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> tiles;
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> extraTiles;
    CVArray<CZVDBIndoorBuilding*, CZVDBIndoorBuilding*&> buildings;
    float lastSurfaceOrder = 0.0f;
    float lastHouseOrder = 0.0f;

private:
    // Builds the container of one entity; null when it cannot be made.
    GridDrawLayerMan* BuildTile(CZVDBEntiy& entity, EMAPSTYLEMODE style);
    // Drops one reference of each container of list and empties it.
    void DropTiles(CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& list);
};

}  // namespace _tavmo_framework

using _tavmo_framework::CGridIndoorData;
