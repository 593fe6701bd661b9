// CIndoorSurfaceDrawObj: the floor plan of one indoor tile: the regions of
// the tile's surface geo layer as flat triangles, one key per object set,
// and the border strips along their edges (left out along the tile's cut
// edges), one key per run. Drawing writes the stencil value 10 wherever a
// surface or border covers the screen.
//
// Buffers come in sets of at most 65,535 vertices (16-bit indices); a key's
// nParam names the set its range lies in.
//
// Threads: built on the map run loop with the tile, drawn on the GL thread
// after the tile is handed over; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/map/basemap/drawobj/IndoorDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBIndoorBuilding.h"
#include "app/map/basemap/vmap/indoor/IndoorGeometry.h"
#include "vi/com/render/render_engine.h"

namespace _tavmo_framework {

class CZVDBGeoLayer;

class CIndoorSurfaceDrawObj : public CIndoorDrawObj {
public:
    CIndoorSurfaceDrawObj();
    ~CIndoorSurfaceDrawObj() override;

    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void AddDrawOption(const IndoorDrawOptions* options) override;
    void ClearDrawOption() override;
    int IsValid() const override { return IsSurfaceValid(); }
    // Drops the border and surface keys; buffers and states stay.
    virtual void Release();

    int IsSurfaceValid() const { return !surfaceChunks.empty() && surfaceChunks[0].vertices ? 1 : 0; }
    int IsBorderValid() const { return !borderChunks.empty() && borderChunks[0].vertices ? 1 : 0; }

    // The triangles of every region of every styled set (the style value is
    // not read); with collect set, the floor outlines (mark 1) also go into
    // bounds.
    void CalculateIDRGridSurface(CZVDBGeoLayer* layer, unsigned level,
                                 CVArray<CZVDBIndoorBound, CZVDBIndoorBound&>& bounds, EMAPSTYLEMODE style,
                                 int collect);
    // The border strips of kind 1 (every region), 2 (floor outlines, in the
    // building style when it has a width) or 3 (the other regions).
    void CalculateIDRGridSurfaceBorder(CZVDBID* id, CZVDBGeoLayer* layer, unsigned level, int buildingStyle,
                                       EMAPSTYLEMODE style, int kind);

    void DrawObj(CMapStatus& status, int pass, DRAW_TYPE type);
    void DrawGridSurface(GridDrawLayerMan* man, CMapStatus& status, const IndoorDrawSurfaceOptions& options);
    void DrawGridSurfaceBorder(GridDrawLayerMan* man, CMapStatus& status, const IndoorDrawSurfaceOptions& options);
    // Uniform buffers and render states, once.
    void InitRenderStatus();

    int surfacePart = 0;  // 0 surfaces and all borders, 1 outline borders, 2 other borders
    CVArray<tagDrawKey, tagDrawKey&> surfaceKeys;
    CVArray<tagDrawKey, tagDrawKey&> borderKeys;
    _tavmo_vi::RenderStates surfaceStates;
    _tavmo_vi::RenderStates borderStates;
    std::vector<indoor::BufferSet> surfaceChunks;  // positions, indices
    std::vector<indoor::BufferSet> borderChunks;   // positions, texture coordinates, indices
    std::shared_ptr<_tavmo_vi::UniformBuffer> matrixUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> colourUniforms;
    uint8_t statesBuilt = 0;
    CVArray<IndoorDrawSurfaceOptions, const IndoorDrawSurfaceOptions&> drawOptions;

private:
    // Writes the matrix uniforms of man's tile; false when nothing can be drawn.
    bool WriteMatrix(_tavmo_vi::RenderEngine& engine, const GridDrawLayerMan* man, const CMapStatus& status,
                     float heightOffset);
};

}  // namespace _tavmo_framework

using _tavmo_framework::CIndoorSurfaceDrawObj;
