// CIsolationLineDrawObj: the isolation lines of one tile (geo type 30) as
// low walls. Each line becomes a flat ribbon around its polyline (miter
// joins on the inner side of a turn, arcs on the outer side, optional round
// caps), lifted to the line's height as a top face, with vertical walls
// along the ribbon's outline. Colours and textures come from the set's
// surface-3D style: the first colour and texture for tops, the second for
// walls.
//
// Units: tile units of the object's level (2^(18 - level) map units), the
// units of the line's points. Built once on a tile-loading thread
// (Init, Calculate), then drawn on the GL thread; never both at once.
// Calculate reads a copy of each line's points: the tile model is shared.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/basemap/drawobj/TileDrawStates.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_types.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

class CZVDBGeoLayer;

// A list grown by resize is written once, by the code that fills it, not
// zeroed first.
template <typename T>
using DefaultInitAllocator = _tavmo_vi::VDefaultInitAllocator<std::allocator<T>>;

class CIsolationLineDrawObj : public CDrawObj {
public:
    // The builders' lists: grown without zeroing.
    template <typename T>
    using VertexList = std::vector<T, DefaultInitAllocator<T>>;

    // One line's flat ribbon: its outline (closed back to the first point),
    // positions with texture coordinates, and triangle indices.
    struct Ribbon {
        VertexList<_VPointF3> outline;
        VertexList<_VPointF3> positions;
        VertexList<_VPointF2> texCoords;
        VertexList<uint32_t> indices;
        // Scratch of the builder, kept so that a reused ribbon allocates
        // nothing once warm: the positions on the left and the right walk,
        // the unit direction and the length of every segment.
        VertexList<uint32_t> left, right;
        VertexList<_VPointF2> directions;
        VertexList<float> lengths;
        void Clear() {
            outline.clear();
            positions.clear();
            texCoords.clear();
            indices.clear();
            left.clear();
            right.clear();
            directions.clear();
            lengths.clear();
        }
    };

    // Cap flags of GenerateRibbonPoints.
    static constexpr int kStartCap = 2;
    static constexpr int kEndCap = 4;
    // Angular step of arc joins and caps (radians).
    static constexpr float kArcStep = 0.25892165f;
    // Largest coordinate and width the ribbon builder takes (tile units).
    static constexpr float kMaxCoordinate = 1.0e6f;

    CIsolationLineDrawObj();
    ~CIsolationLineDrawObj() override;

    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    // Gives back the texture references of the keys and drops the keys.
    void Release();

    // Erases points within 1e-4 in x and y of the last kept one (z ignored).
    static void DeleteRepeatPonits(std::vector<_VPointF3>& points);
    // atan2f(y1 - y0, x1 - x0).
    static float LineAngle(float x0, float y0, float x1, float y1);
    // Appends the inner points of an arc around (x, y) from angle from
    // towards to (the shorter way round for a turn; a half turn for caps),
    // stepping kArcStep counter-clockwise (direction 0) or clockwise.
    // Neither end is emitted; nothing for non-finite input.
    static void GenerateArcPoints(std::vector<_VPointF3>& out, float x, float y, float z, float radius,
                                  int direction, float from, float to);
    // The ribbon of one line of half-width width. Texture coordinates
    // repeat every texWidth units along and texHeight units across. Empty
    // for fewer than 2 points, a width not in (0, kMaxCoordinate], or any
    // coordinate that is not finite or beyond kMaxCoordinate.
    static void GenerateRibbonPoints(const std::vector<_VPointF3>& points, int flags, float width, float texWidth,
                                     float texHeight, Ribbon& out);
    // Appends the walls of an outline from its z up to z + height; nothing
    // when |height| < 1e-4.
    static void GenerateSidePoints(VertexList<_VPointF3>& positions, VertexList<uint32_t>& indices,
                                   const VertexList<_VPointF3>& outline, VertexList<_VPointF2>& texCoords,
                                   float height, float texWidth, float texHeight);
    // Appends a ribbon lifted by height, its indices moved past the
    // positions already there.
    static void GenerateTopPoints(VertexList<_VPointF3>& positions, VertexList<uint32_t>& indices,
                                  const VertexList<_VPointF3>& ribbon, const VertexList<uint32_t>& ribbonIndices,
                                  float height);

    // Read by tests.
    const std::vector<tagDrawKey>& TopKeys() const { return m_topKeys; }
    const std::vector<tagDrawKey>& SideKeys() const { return m_sideKeys; }
    const std::shared_ptr<_tavmo_vi::VertexBuffer>& TopPositions() const { return m_topPositions; }
    const std::shared_ptr<_tavmo_vi::VertexBuffer>& TopTexCoords() const { return m_topTexCoords; }
    const std::shared_ptr<_tavmo_vi::VertexBuffer>& SidePositions() const { return m_sidePositions; }
    const std::shared_ptr<_tavmo_vi::VertexBuffer>& TopIndices() const { return m_topIndices; }
    const std::shared_ptr<_tavmo_vi::VertexBuffer>& SideIndices() const { return m_sideIndices; }
    _tavmo_vi::IndexType TopIndexType() const { return m_topIndexType; }
    _tavmo_vi::IndexType SideIndexType() const { return m_sideIndexType; }

private:
    // A texture name of a style: the texture size (texel size / 8), and
    // whether the image loaded and has its group reference.
    bool TextureSize(const CVString& name, EMAPSCENE scene, float& width, float& height, bool& loaded);
    // The index buffer of indices: 16-bit up to 65,535 vertices, else 32-bit.
    std::shared_ptr<_tavmo_vi::VertexBuffer> IndexBuffer(_tavmo_vi::RenderEngine& engine,
                                                         const VertexList<uint32_t>& indices, size_t vertices,
                                                         _tavmo_vi::IndexType& type) const;
    void DrawKeys(_tavmo_vi::Render& render, const std::shared_ptr<_tavmo_vi::DepthStencilState>& depth,
                  const std::shared_ptr<_tavmo_vi::TextureSampler>& sampler, const std::vector<tagDrawKey>& keys,
                  const std::shared_ptr<_tavmo_vi::VertexBuffer>& positions,
                  const std::shared_ptr<_tavmo_vi::VertexBuffer>& texCoords,
                  const std::shared_ptr<_tavmo_vi::VertexBuffer>& indices, _tavmo_vi::IndexType indexType);

    std::vector<tagDrawKey> m_topKeys;
    std::vector<tagDrawKey> m_sideKeys;
    // Texture names whose group reference this object holds.
    std::vector<CVString> m_textureRefs;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_topPositions;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_topTexCoords;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_sidePositions;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_sideTexCoords;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_topIndices;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_sideIndices;
    _tavmo_vi::IndexType m_topIndexType = _tavmo_vi::eIndexUInt16;
    _tavmo_vi::IndexType m_sideIndexType = _tavmo_vi::eIndexUInt16;
    std::shared_ptr<_tavmo_vi::PiplineState> m_colourPipeline;
    std::shared_ptr<_tavmo_vi::PiplineState> m_texturePipeline;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_fragUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_vertUniforms;
    // Made on the first draw and again when the engine changes.
    PerEngine<_tavmo_vi::DepthStencilState> m_depthStencil;
    PerEngine<_tavmo_vi::TextureSampler> m_sampler;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CIsolationLineDrawObj;
