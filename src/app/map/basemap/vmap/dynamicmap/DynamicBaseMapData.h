// CDynamicBaseMapData: a geometry buffer of the dynamic map layer. One
// CalculateGeoObj turns the store's geometry layers (areas, buildings,
// lines) into tile draw objects, which the layer draws through a scene
// manager (buildings: through the base-map tile layer).
//
// Threads: built on the map run loop into the building buffer, drawn on
// the GL thread once shown (the layer's geometry data control).
#pragma once

#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/dynamicmap/DynamicDataManager.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class CDrawObj;

class CDynamicBaseMapData : public CBaseLayerData {
public:
    // Draw order of the buildings, among the tile layer's deferred objects.
    static constexpr float kHouseOrder = 16000.0f;

    CDynamicBaseMapData() = default;
    ~CDynamicBaseMapData() override;
    CDynamicBaseMapData(const CDynamicBaseMapData&) = delete;
    CDynamicBaseMapData& operator=(const CDynamicBaseMapData&) = delete;

    void Init(CBaseLayer* layer, CDynamicDataManager* manager);
    void Release() override;
    // Rebuilds the draw objects of the unnamed geometry and of the block
    // under key (empty: every block); flag non-zero gives buildings the
    // animation mode 9.
    void CalculateGeoObj(const CVString& key, CMapStatus& status, int flag);

    CVArray<CDrawObj*> m_arrDrawObj;  // owned

private:
    void Append(CZVDBGeoLayer* layer, int scene, int level, int flag);

    CDynamicDataManager* m_pManager = nullptr;
};

}  // namespace _tavmo_framework
