// CSurfaceDrawObj: the filled areas of one surface geo layer of a tile (land
// use, parks, water). Every region is triangulated once into a
// CVertexDataSurface shared by key through the layer's cache; regions of one
// object set with equal scene byte, scene masks and start level form one run
// of indices (a vertex-data key). Each visible run with a style becomes a
// draw key drawn as a tiled pattern, scrolling water or plain colour with a
// fade below its start level.
//
// A tile's triangles fill buffer pairs ("chunks") of at most kMaxChunkVertices
// vertices each (16-bit indices); a run never spans two chunks.
//
// Built once on a tile-loading thread (Init, FormatVBOKey, Calculate, or
// SetData), then drawn on the GL thread; never drawn while it is
// calculated or released.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_types.h"

namespace _tavmo_framework {

class CZVDBGeoBRegion2D;

class CVertexDataSurface : public CVertexDataBase {
public:
    // One vertex buffer (_VPointF3, origin-relative) and its 16-bit indices.
    struct Chunk {
        std::shared_ptr<_tavmo_vi::VertexBuffer> pVertexBuffer;
        std::shared_ptr<_tavmo_vi::VertexBuffer> pIndexBuffer;
    };
    struct VertexDataKey {
        int nIndexStart = 0;
        int nIndexCount = 0;
        int nStyleId = 0;
        unsigned int mask = 255;  // the regions' scene byte
        unsigned int nStartLevel = 0;
        std::vector<SceneTracer>* tracers = nullptr;  // VNew block, or null
        int nChunk = 0;
    };

    CVertexDataSurface() = default;
    ~CVertexDataSurface() override;
    CVertexDataSurface(const CVertexDataSurface&) = delete;
    CVertexDataSurface& operator=(const CVertexDataSurface&) = delete;

    std::vector<Chunk> m_vecChunks;
    CVArray<VertexDataKey, VertexDataKey&> m_arrKeys;
};

// The growing triangle arrays of a tile's areas, cut into chunks: a ring
// that would push the current chunk past its vertex limit starts the next.
class CSurfaceMesh {
public:
    using Chunk = CVertexDataSurface::Chunk;
    explicit CSurfaceMesh(int grow);
    // Flushes the current chunk first when count more vertices would not fit
    // it; true when it did.
    bool MakeRoom(unsigned count, _tavmo_vi::RenderEngine& engine, std::vector<Chunk>& chunks, int limit);
    // Uploads the current chunk (when it holds indices) and empties the arrays.
    void Flush(_tavmo_vi::RenderEngine& engine, std::vector<Chunk>& chunks);

    CVArray<_VPointF3, _VPointF3&> m_vertices;
    CVArray<unsigned short, unsigned short> m_indices;
};

struct tagSurfaceDrawKey {
    uint32_t nColor = 0;  // red in bits 0-7 .. alpha in 24-31
    int nIndexOffset = 0;
    int nIndexCount = 0;
    int nStyleId = 0;
    uint8_t cLevel = 0;
    uint8_t cStartLevel = 0;
    int nScene = 0;
    uint8_t cStyleByte = 0;
    int16_t sWaterId = -1;
    CVString strWaterTexture;
    CVString strPatternTexture;
    int nChunk = 0;
    // Texture-group references this key holds (kHeldPattern, kHeldWater).
    uint8_t cHeld = 0;
};

class CSurfaceDrawObj : public CDrawObj {
public:
    static constexpr int kMaxChunkVertices = 65534;
    static constexpr uint8_t kHeldPattern = 1;
    static constexpr uint8_t kHeldWater = 2;

    CSurfaceDrawObj();
    ~CSurfaceDrawObj() override;

    void Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order) override;
    // Also copies the tile identifier.
    void FormatVBOKey(CZVDBID* id, int level) override;
    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;

    void InitRenderStatus();
    void GenerateDrawKeys(EMAPDISSTYLE displayStyle, unsigned int level, EMAPSCENE scene);
    // Own vertex data from ready triangles (the arrays are emptied) and one
    // draw key, which takes no texture reference. Nothing without a render
    // engine, more than kMaxChunkVertices vertices or an index out of range.
    void SetData(CVArray<_VPointF3, _VPointF3&>& vertices, CVArray<unsigned short, unsigned short>& indices,
                 tagSurfaceDrawKey key);
    // One key under mvp, the object's model under the engine's camera.
    void DrawTrianglesWithKey(CMapStatus& status, tagSurfaceDrawKey& key, _tavmo_vi::RenderEngine& engine,
                              _tavmo_vi::Render& render, const float* mvp);
    // Returns the vertex data and the texture references the keys hold.
    void Release();

    int m_nPlacement;
    CVString m_strKey;
    CVertexDataSurface* m_pVertexData;
    CVArray<tagSurfaceDrawKey, tagSurfaceDrawKey&> m_arrDrawKeys;
    CZVDBID m_tileId;
    _tavmo_vi::RenderStates m_stPatternStates;
    _tavmo_vi::RenderStates m_stWaterStates;
    _tavmo_vi::RenderStates m_stPlainStates;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pPlainVert;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pPlainFrag;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pPatternVert;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pWaterVert;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pWaterFrag;

    // The blending pipeline of the area programs.
    static _tavmo_vi::RenderPiplineDescriptor AreaPipeline(_tavmo_vi::eKShaderType type);
    // The ring of a region's points ready to triangulate into out:
    // simplified when simplify (tolerance level), clamped at the world edge
    // of the tile (bound, data level). False for a ring of fewer than 3
    // points, a non-finite point or a ring that crosses itself.
    static bool PrepareRing(const _VPointF3* points, unsigned count, bool simplify, unsigned level, const CVRect& bound,
                            int dataLevel, std::vector<_VPointF3>& out);
    // The points simplified in hundredths of local units (tolerance
    // min(level, 15), z 0); false when a point is too far for them.
    static bool SimplifyRing(const _VPointF3* points, unsigned count, unsigned level, std::vector<_VPointF3>& out);
    // Whether two edges of the closed ring cross (shared end points apart).
    static bool RingCrossesItself(const _VPointF3* points, unsigned count);

private:
    CVertexDataSurface* BuildData(CZVDBGeoLayer* layer, unsigned int level, _tavmo_vi::RenderEngine& engine);
    // One more group reference of name (loaded through the style when the
    // group lacks it); false when none could be had.
    bool TakeTexture(const CVString& name);
    // The group entry of name with a valid texture, attached again when
    // needed; null when there is none.
    ImageTextrueRes* ValidTexture(const tagSurfaceDrawKey& key, const CVString& name, bool mipmap);
    bool DrawPattern(_tavmo_vi::Render& render, _tavmo_vi::RenderEngine& engine, const tagSurfaceDrawKey& key,
                     const float* mvp, const CVertexDataSurface::Chunk& chunk);
    bool DrawWater(_tavmo_vi::Render& render, _tavmo_vi::RenderEngine& engine, const tagSurfaceDrawKey& key,
                   const float* mvp, const CVertexDataSurface::Chunk& chunk);
    void DrawPlain(_tavmo_vi::Render& render, _tavmo_vi::RenderEngine& engine, const tagSurfaceDrawKey& key,
                   const float* mvp, const CVertexDataSurface::Chunk& chunk, float level);
};

}  // namespace _tavmo_framework

using _tavmo_framework::CSurfaceDrawObj;
using _tavmo_framework::CVertexDataSurface;
using _tavmo_framework::tagSurfaceDrawKey;
