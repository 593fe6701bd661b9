// CIndoorSurface3DDrawObj: the 3D rooms of one indoor tile: the 3D regions
// of the tile's 3D geo layer raised into prisms of height 3 (units of level
// 18) with shaded walls, a flat top and an outline around the top, coloured
// by the 3D surface style of their set (one key per set and part). Walls and
// tops write the stencil value 10 where they draw.
//
// Buffers come in sets of at most 65,535 vertices; a key's nParam names the
// set its range lies in.
//
// Threads: built on the map run loop with the tile, drawn on the GL thread
// after the tile is handed over; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/map/basemap/drawobj/IndoorDrawObj.h"
#include "app/map/basemap/vmap/indoor/IndoorGeometry.h"
#include "vi/com/render/render_engine.h"

namespace _tavmo_framework {

class CZVDBGeoLayer;

class CIndoorSurface3DDrawObj : public CIndoorDrawObj {
public:
    // The height of every room.
    static constexpr float kRoomHeight = 3.0f;

    CIndoorSurface3DDrawObj();
    ~CIndoorSurface3DDrawObj() override;

    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void AddDrawOption(const IndoorDrawOptions* options) override;
    void ClearDrawOption() override;
    int IsValid() const override { return !topChunks.empty() && topChunks[0].vertices ? 1 : 0; }
    // Drops the keys and the tile container.
    virtual void Release();

    // Walls, tops and outlines of the rooms; nothing at level 17 or below
    // (height and style are not read).
    void CalculateIDRGridHouse(CZVDBGeoLayer* layer, unsigned level, double height, EMAPSTYLEMODE style);
    // Uniform buffers and render states, once.
    void InitRenderResource();

    void DrawObj(CMapStatus& status, int pass, DRAW_TYPE type);
    void DrawGridHouse(GridDrawLayerMan* man, CMapStatus& status, const IndoorDrawSurface3DOptions& options);

    std::vector<indoor::BufferSet> topChunks;  // positions, indices
    CVArray<tagDrawKey, tagDrawKey&> topKeys;
    CVArray<tagDrawKey, tagDrawKey&> wallKeys;  // first vertex, vertex count
    std::vector<indoor::BufferSet> wallChunks;  // positions, colours
    CVArray<tagDrawKey, tagDrawKey&> outlineKeys;
    std::vector<indoor::BufferSet> outlineChunks;  // positions, indices
    _tavmo_vi::RenderStates outlineStates;
    _tavmo_vi::RenderStates wallStates;
    _tavmo_vi::RenderStates blendedWallStates;
    _tavmo_vi::RenderStates topStates;
    std::shared_ptr<_tavmo_vi::UniformBuffer> matrixUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> colourUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> wallAlphaUniforms;
    uint8_t resourcesBuilt = 0;
    CVArray<IndoorDrawSurface3DOptions, const IndoorDrawSurface3DOptions&> drawOptions;

private:
    void DrawWalls(_tavmo_vi::Render& render, const IndoorDrawSurface3DOptions& options);
};

}  // namespace _tavmo_framework

using _tavmo_framework::CIndoorSurface3DDrawObj;
