// CIndoorExteriorDrawObj: the one-storey shell of an indoor building in one
// tile: side walls shaded per vertex, a flat top and the top's outline, all
// 6.0 high, drawn once per held exterior option (height offset and scale,
// alpha, colour overrides, depth test). Everything it draws writes the
// stencil value 10.
//
// CIndoorExteriorExDrawObj draws another exterior's geometry once per
// option of its own, as that of the focused building.
//
// Walls, tops and outlines come in buffer sets of at most 65,535 vertices (a
// key's nParam names its set); the wall colours are kept in memory, so a
// pass may recolour them.
//
// Threads: built on the map run loop with the tile, drawn on the GL thread
// after the tile is handed over; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/map/basemap/drawobj/IndoorDrawObj.h"
#include "app/map/basemap/vmap/indoor/IndoorGeometry.h"
#include "app/map/basemap/vectordata/ZVDBIndoorBuilding.h"
#include "vi/com/render/render_engine.h"

namespace _tavmo_framework {

class CIndoorExteriorDrawObj : public CIndoorDrawObj {
public:
    // The height of the shell.
    static constexpr float kShellHeight = 6.0f;

    CIndoorExteriorDrawObj();
    ~CIndoorExteriorDrawObj() override;

    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void AddDrawOption(const IndoorDrawOptions* options) override;
    void ClearDrawOption() override;
    int IsValid() const override { return !topChunks.empty() && topChunks[0].vertices ? 1 : 0; }
    // Drops the draw keys; the buffers stay.
    virtual void Release();

    // Walls (unless noWalls), tops and outlines of the outlines; walls and
    // outline lines along the tile's border are left out with skipTileEdges.
    // Outlines of fewer than 3 points, of no area or not finite build nothing.
    void CalculateIDRExterior(CVArray<CZVDBIndoorBound, CZVDBIndoorBound&>& outlines, unsigned short level,
                              int styleId, int wallStyleId, GridDrawLayerMan* container, int noWalls,
                              int skipTileEdges);
    // Uniform buffers and render states, once a render engine exists.
    void InitRenderResource();
    // One pass of option over the tile of container.
    void DrawGridExteriors(GridDrawLayerMan* container, CMapStatus& status, const IndoorDrawExteriorsOptions& option,
                           int isFocus);

    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // edge colour of the style
    std::vector<indoor::BufferSet> wallChunks;  // positions, colours kept in memory
    CVArray<tagDrawKey, tagDrawKey&> wallKeys;  // first vertex, vertex count
    std::vector<indoor::BufferSet> topChunks;   // positions, indices
    CVArray<tagDrawKey, tagDrawKey&> topKeys;
    std::vector<indoor::BufferSet> outlineChunks;  // positions, indices
    CVArray<tagDrawKey, tagDrawKey&> outlineKeys;
    uint8_t renderStatusReady = 0;
    _tavmo_vi::RenderStates wallStates;
    _tavmo_vi::RenderStates topStates;
    _tavmo_vi::RenderStates wallStatesDepth;
    _tavmo_vi::RenderStates topStatesDepth;
    std::shared_ptr<_tavmo_vi::UniformBuffer> mvpUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> colourUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> alphaUniforms;
    float heightFactor = 1.0f;
    CVArray<IndoorDrawExteriorsOptions, const IndoorDrawExteriorsOptions&> options;

private:
    void DrawWalls(_tavmo_vi::Render& render, const IndoorDrawExteriorsOptions& option);
    // The builder's wall colours, written back before a pass that gives no
    // wall colour after one that did.
    std::vector<std::vector<uint32_t>> m_builtWallColours;  // per wall set
    bool m_wallsRecoloured = false;
};

class CIndoorExteriorExDrawObj : public CIndoorDrawObj {
public:
    CIndoorExteriorExDrawObj() { m_nGroupKey = -1; }
    ~CIndoorExteriorExDrawObj() override;

    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void AddDrawOption(const IndoorDrawOptions* options) override;

    CIndoorExteriorDrawObj* exterior = nullptr;  // not owned
    CVArray<IndoorDrawExteriorsOptions, const IndoorDrawExteriorsOptions&> options;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CIndoorExteriorDrawObj;
using _tavmo_framework::CIndoorExteriorExDrawObj;
