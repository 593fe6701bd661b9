// CRoadGradientDrawObj: the colour-ramp polygons of a tile's road-gradient
// layer. Each polygon is triangulated once into a CVertexDataGradient shared
// by key through the layer's cache and drawn with the gradient program: the
// colour runs from the start style's colour at the start point to the end
// style's colour at the end point. With depth tested its polygon offset sits
// in front of the road surfaces drawn earlier in the frame.
//
// Triangles fill chunks of at most CSurfaceDrawObj::kMaxChunkVertices
// vertices; a polygon never spans two.
//
// Built once on a tile-loading thread (flags, Init, FormatVBOKey,
// Calculate), then drawn on the GL thread.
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

class CVertexDataGradient : public CVertexDataBase {
public:
    struct VertexDataKey {
        int nFirstIndex = 0;
        int nIndexCount = 0;
        float fStart[3] = {0.0f, 0.0f, 0.0f};
        float fEnd[3] = {0.0f, 0.0f, 0.0f};
        int nStartStyle = 0;
        int nEndStyle = 0;
        int mask = 255;
        std::vector<SceneTracer>* tracers = nullptr;  // VNew block, or null
        int nChunk = 0;
    };

    CVertexDataGradient() = default;
    ~CVertexDataGradient() override;
    CVertexDataGradient(const CVertexDataGradient&) = delete;
    CVertexDataGradient& operator=(const CVertexDataGradient&) = delete;

    std::vector<CVertexDataSurface::Chunk> m_vecChunks;
    CVArray<VertexDataKey, VertexDataKey&> m_arrKeys;
};

struct tagGradientDrawKey {
    int nFirstIndex = 0;
    int nIndexCount = 0;
    float fStart[3] = {0.0f, 0.0f, 0.0f};
    float fEnd[3] = {0.0f, 0.0f, 0.0f};
    float fStartColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float fEndColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int nChunk = 0;
};

class CRoadGradientDrawObj : public CDrawObj {
public:
    CRoadGradientDrawObj();
    ~CRoadGradientDrawObj() override;

    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    void Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order) override;
    void FormatVBOKey(CZVDBID* id, int level) override;

    void GenerateDrawKeys(EMAPDISSTYLE kind, unsigned int level, EMAPSCENE scene);
    void InitRenderStatus();
    // Drops the draw keys and the cache reference.
    void Release();

    uint8_t m_cReqLevel;
    uint8_t m_cStepLevel;
    CVString m_strKey;
    CVertexDataGradient* m_pVertexData;
    CVArray<tagGradientDrawKey, tagGradientDrawKey&> m_arrDrawKeys;
    _tavmo_vi::RenderStates m_stStates;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pVertUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pFragUniforms;

private:
    CVertexDataGradient* BuildData(CZVDBGeoLayer* layer, _tavmo_vi::RenderEngine& engine);
};

}  // namespace _tavmo_framework

using _tavmo_framework::CRoadGradientDrawObj;
using _tavmo_framework::CVertexDataGradient;
using _tavmo_framework::tagGradientDrawKey;
