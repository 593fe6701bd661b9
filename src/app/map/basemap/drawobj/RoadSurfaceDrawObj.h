// CRoadSurfaceDrawObj: the road-surface regions of one tile geo layer as 3-D
// geometry. Regions are triangulated at their heights into tops (flat ones
// of a set before raised ones); raised regions get walls hanging from their
// outline. Tops and walls are two vertex data shared by key ("_roadsurf",
// "_roadsides") through the layer's cache.
//
// Stencil within a frame: raised tops and walls write 1; in the deferred
// pass (draw type 3) each raised top casts a ground shadow (x 0.85) only
// where the stencil is still 0 and raises it, so a pixel darkens once.
//
// Built on a tile-loading thread (tile id, FormatVBOKey, Init, Calculate),
// drawn and released on the GL thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/basemap/drawobj/SurfaceDrawObj.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_types.h"

namespace _tavmo_framework {

class CZVDBGeoBRegion2D;

class CVertexDataRoadSurface : public CVertexDataBase {
public:
    using Chunk = CVertexDataSurface::Chunk;
    struct VertexDataKey {
        int nIndexStart = 0;
        int nIndexCount = 0;
        int nStyleId = 0;
        short sSetOrdinal = 0;  // 1-based position of the object set
        short sElevated = 0;
        unsigned int mask = 255;                      // default level mask
        std::vector<SceneTracer>* tracers = nullptr;  // VNew block, or null
        int nChunk = 0;
    };

    CVertexDataRoadSurface() = default;
    ~CVertexDataRoadSurface() override;
    CVertexDataRoadSurface(const CVertexDataRoadSurface&) = delete;
    CVertexDataRoadSurface& operator=(const CVertexDataRoadSurface&) = delete;

    // Buffer pairs of at most kMaxChunkVertices vertices (_VPointF3, 16-bit
    // indices); a key never spans two.
    std::vector<Chunk> m_vecChunks;
    CVArray<VertexDataKey, VertexDataKey&> m_arrKeys;
};

struct tagRoadSurfaceDrawKey {
    float fColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int nIndexStart = 0;
    int nIndexCount = 0;
    short sSetOrdinal = 0;
    short sElevated = 0;
    int nChunk = 0;
};

class CRoadSurfaceDrawObj : public CDrawObj {
public:
    static constexpr int kMaxChunkVertices = CSurfaceDrawObj::kMaxChunkVertices;
    // Wall depth when the style's side height is below kMinSideHeight.
    static constexpr float kDefaultSideHeight = 3.0f;
    static constexpr float kMinSideHeight = 0.1f;
    static constexpr float kShadowShade = 0.85f;
    static constexpr int kShadowDrawType = 3;

    CRoadSurfaceDrawObj();
    ~CRoadSurfaceDrawObj() override;

    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    // Also copies the tile identifier.
    void FormatVBOKey(CZVDBID* id, int level) override;

    void CalculateTop(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene);
    void CalculateSides(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene);
    void GenerateDrawKeys(EMAPDISSTYLE displayStyle, unsigned int level, EMAPSCENE scene);
    void InitRenderStates();
    void DrawTop(CMapStatus& status, DRAW_TYPE type);
    void DrawSides(CMapStatus& status, DRAW_TYPE type);
    void DrawTrianglesWithKey(CMapStatus& status, const tagRoadSurfaceDrawKey& key,
                              const CVertexDataRoadSurface& data, DRAW_TYPE type);
    // Returns both cache references and empties the draw keys.
    void Release();

    CVString m_strTopKey;
    CVertexDataRoadSurface* m_pTopData;
    CVArray<tagRoadSurfaceDrawKey, tagRoadSurfaceDrawKey&> m_arrTopKeys;
    CVString m_strSideKey;
    CVertexDataRoadSurface* m_pSideData;
    CVArray<tagRoadSurfaceDrawKey, tagRoadSurfaceDrawKey&> m_arrSideKeys;
    CZVDBID m_tileId;
    _tavmo_vi::RenderStates m_stFlatStates;
    _tavmo_vi::RenderStates m_stElevatedStates;
    _tavmo_vi::RenderStates m_stShadowStates;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pMatrixUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pColorUniforms;

private:
    using Build = CVertexDataRoadSurface* (CRoadSurfaceDrawObj::*)(CZVDBGeoLayer*, unsigned int, EMAPSCENE,
                                                                    _tavmo_vi::RenderEngine&);
    // The cached data of key, else the built one offered to the cache.
    CVertexDataRoadSurface* TakeData(const CVString& key, Build build, CZVDBGeoLayer* layer, unsigned int level,
                                     EMAPSCENE scene);
    CVertexDataRoadSurface* BuildTop(CZVDBGeoLayer* layer, unsigned int level, EMAPSCENE scene,
                                     _tavmo_vi::RenderEngine& engine);
    CVertexDataRoadSurface* BuildSides(CZVDBGeoLayer* layer, unsigned int level, EMAPSCENE scene,
                                       _tavmo_vi::RenderEngine& engine);
    void AppendKeys(const CVertexDataRoadSurface& data, bool sides, EMAPDISSTYLE displayStyle, unsigned int level,
                    EMAPSCENE scene);
    void DrawKeys(CMapStatus& status, DRAW_TYPE type, const CVertexDataRoadSurface* data,
                  const CVArray<tagRoadSurfaceDrawKey, tagRoadSurfaceDrawKey&>& keys);
};

}  // namespace _tavmo_framework

using _tavmo_framework::CRoadSurfaceDrawObj;
using _tavmo_framework::CVertexDataRoadSurface;
using _tavmo_framework::tagRoadSurfaceDrawKey;
