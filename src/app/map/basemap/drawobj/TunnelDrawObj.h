// CTunnelDrawObj: the tunnels of one tile's tunnel geo layer (type 26) as
// tubes along their centre lines: two side walls, an arched roof shaded from
// the wall-base colour to the apex colour, and at up to two cross-sections a
// gate band following the mouth's outline in one colour. The geometry of a
// tile is one CVertexDataTunnel (five buffers, 16-bit indices) shared by key
// ("_tunnel") through the layer's cache.
//
// Colours come from the line style of the tunnel's set: the first colour word
// is the roof apex, the second the wall base, the third the gate.
//
// Built on a tile-loading thread (FormatVBOKey, which also copies the tile
// id, Init, Calculate), drawn and released on the GL thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_types.h"

namespace _tavmo_framework {

class CZVDBGeoTunnel;

class CVertexDataTunnel : public CVertexDataBase {
public:
    // One run of consecutive tunnels with one style, view mask and tracers.
    struct VertexDataKey {
        int nSideStart = 0;  // in side indices
        int nSideCount = 0;
        int nGateStart = 0;  // in gate indices
        int nGateCount = 0;
        unsigned int nStyleId = 0;
        unsigned int mask = 255;                      // the objects' view mask
        std::vector<SceneTracer>* tracers = nullptr;  // VNew block, or null
    };

    CVertexDataTunnel() = default;
    ~CVertexDataTunnel() override;
    CVertexDataTunnel(const CVertexDataTunnel&) = delete;
    CVertexDataTunnel& operator=(const CVertexDataTunnel&) = delete;

    std::shared_ptr<_tavmo_vi::VertexBuffer> m_pGateVertices;  // _VPointF3
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_pGateIndices;   // uint16 triangles
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_pSideVertices;  // _VPointF3
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_pSideIndices;   // uint16 triangles
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_pSideColors;    // R, G, B, A bytes per side vertex
    CVArray<VertexDataKey, VertexDataKey&> m_arrKeys;
};

struct tagTunnelDrawKey {
    float fRed = 0.0f;  // gate colour
    float fGreen = 0.0f;
    float fBlue = 0.0f;
    float fAlpha = 0.0f;
    int nSideStart = 0;
    int nSideCount = 0;
    int nGateStart = 0;
    int nGateCount = 0;
};

class CTunnelDrawObj : public CDrawObj {
public:
    static constexpr int kGroupKey = 26;
    // Most vertices a 16-bit index can reach, per mesh.
    static constexpr int kMaxVertices = 65535;
    // Points of one roof arch, pairs of one gate band.
    static constexpr int kArchPoints = 11;
    static constexpr int kGatePairs = 13;

    CTunnelDrawObj();
    ~CTunnelDrawObj() override;

    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    // Once per object: a repeated call first returns what the last one took.
    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    // "geo_kind_left_right_top_bottom_order_tunnel"; also copies the tile id.
    void FormatVBOKey(CZVDBID* id, int level) override;

    void CalculateData(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene);
    void GenerateDrawKeys(EMAPDISSTYLE kind, unsigned int level, EMAPSCENE scene);
    void DrawSide(CMapStatus& status, DRAW_TYPE type);
    void DrawGate(CMapStatus& status, DRAW_TYPE type);
    // Returns the cache reference and empties the draw keys; the render
    // objects stay.
    void Release();

    // The angle of (dx, dy) in [0, 2 pi): acos of the cosine (the length
    // floored at 0.00001), mirrored when dy is not positive.
    static float DirectionAngle(float dx, float dy);
    // A colour between a and b at t = ((v - lo) / (hi - lo))^2 capped at 1;
    // alpha is a's.
    static uint32_t BlendColour(uint32_t a, uint32_t b, float lo, float hi, float v);

    CVString m_strKey;
    CVertexDataTunnel* m_pVertexData;
    CVArray<tagTunnelDrawKey, tagTunnelDrawKey&> m_arrDrawKeys;
    CZVDBID m_tileId;
    _tavmo_vi::RenderStates m_stGateStates;
    _tavmo_vi::RenderStates m_stSideStates;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pMatrixUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pGateUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pSideUniforms;

private:
    CVertexDataTunnel* BuildData(CZVDBGeoLayer* layer, unsigned int level, EMAPSCENE scene,
                                 _tavmo_vi::RenderEngine& engine);
    void InitRenderStates(_tavmo_vi::RenderEngine& engine);
};

}  // namespace _tavmo_framework

using _tavmo_framework::CTunnelDrawObj;
using _tavmo_framework::CVertexDataTunnel;
using _tavmo_framework::tagTunnelDrawKey;
