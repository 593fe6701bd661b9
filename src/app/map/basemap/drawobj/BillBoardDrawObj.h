// CBillBoardDrawObj: the billboards of one tile (geo type 27): icons that
// stand upright on their anchor, face the camera and keep one size on
// screen at every level. One group per icon style (object set), each drawn
// with one indexed draw; the corners are rewritten every frame from the
// camera's right and up vectors.
//
// Units: anchors in map units relative to the tile origin (level 18);
// widths and heights in screen units. Built once on a tile-loading thread
// (Init, Calculate), then drawn on the GL thread; never both at once. Each
// group holds one image-group reference to its icon until Release.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/basemap/drawobj/TileDrawStates.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_types.h"

namespace _tavmo_framework {

class CZVDBGeoLayer;

struct BillboardItem {
    float x, y, z;  // anchor: the middle of the bottom edge
    float width, height;
};

struct BillboardGroup {
    CVString key;
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    std::unique_ptr<std::vector<BillboardItem>> items;
};

class CBillBoardDrawObj : public CDrawObj {
public:
    // Billboards a 16-bit index reaches (4 vertices each).
    static constexpr size_t kMaxShortBillboards = 16383;

    CBillBoardDrawObj();
    ~CBillBoardDrawObj() override;

    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void DrawBillboard(CMapStatus& status, DRAW_TYPE type, bool);
    // The camera's up and right vectors (rows 2 and 1 of its model-view
    // matrix); zero without a camera.
    void BillboardGetUpRightVector(float* up, float* right) const;
    // Gives back the icon references and drops groups and buffers.
    void Release();

    // Writes the four corners (bottom left, top left, top right, bottom
    // right) and texture coordinates of n billboards scaled by s, texture
    // extent (u, v), into pos (12 floats each) and tex (8 floats each).
    static void WriteCorners(const BillboardItem* items, size_t n, const float right[3], const float up[3], float s,
                             float u, float v, float* pos, float* tex);

    const std::vector<BillboardGroup>& Groups() const { return m_groups; }
    _tavmo_vi::IndexType IndexType() const { return m_indexType; }
    const std::shared_ptr<_tavmo_vi::VertexBuffer>& Positions() const { return m_positions; }

private:
    std::vector<BillboardGroup> m_groups;
    _tavmo_vi::RenderStates m_states;
    bool m_bStates = false;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_positions;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_texCoords;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_indices;
    _tavmo_vi::IndexType m_indexType = _tavmo_vi::eIndexUInt16;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_vertUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_fragUniforms;
    PerEngine<_tavmo_vi::TextureSampler> m_sampler;
};

}  // namespace _tavmo_framework

using _tavmo_framework::BillboardItem;
using _tavmo_framework::CBillBoardDrawObj;
