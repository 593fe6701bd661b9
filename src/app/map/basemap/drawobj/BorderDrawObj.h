// CBorderDrawObj: the outlines of the regions of one geo layer (road
// borders, area edges) as wide-line strips in their style's border colour
// and width, or along the style's texture. Outline sides that lie on the
// tile edge are cut out (split flag), so tile seams are not drawn.
//
// Shared mode: the strips live in the layer's cache under the short key and
// each object keeps the runs whose level bit is set for its step and
// request levels. Otherwise the strips are the object's own.
//
// Built on a tile-loading thread (flags, Init, FormatVBOKey, Calculate),
// drawn on the GL thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_types.h"

namespace _tavmo_framework {

class CBorderDrawObj : public CDrawObj {
public:
    // A coordinate this close to 0 or 1024 lies on the tile edge.
    static constexpr double kEdgeEpsilon = 1e-7;
    static constexpr float kTileSize = 1024.0f;

    CBorderDrawObj();
    ~CBorderDrawObj() override;

    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    void FormatVBOKey(CZVDBID* id, int level) override;

    // New strips of the layer's regions; null without a render engine.
    CVertexDataLine* CalculateData(CZVDBGeoLayer* layer, unsigned int level);
    void GenerateDrawKeys(unsigned int level, EMAPSCENE scene);
    void InitRenderSource();
    // Returns the vertex data and the keys' texture references.
    void Release();

    // Whether the segment a-b runs along the tile edge.
    static bool OnTileEdge(const _VPointF3& a, const _VPointF3& b);

    int8_t m_cStepLevel;
    int8_t m_cReqLevel;
    int m_bShared;
    CVertexDataLine* m_pVertexData;
    CVString m_strPtKey;
    CVString m_strTxKey;
    CVArray<tagDrawKey, tagDrawKey&> m_arrDrawKeys;
    int m_bSplit;
    _tavmo_vi::RenderStates m_stStates;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pVertUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pFragUniforms;
    std::shared_ptr<_tavmo_vi::TextureSampler> m_pSampler;

private:
    // Appends the strip of points and its data key (when it added vertices);
    // the index TrangleLine answered.
    static int Emit(CVertexDataLine& data, const _VPointF3* points, unsigned count, int split,
                    const CVertexDataLine::DataKey& key);
    // The outline of count points: pieces between the tile-edge sides.
    static void EmitRing(CVertexDataLine& data, const std::vector<_VPointF3>& points,
                         const CVertexDataLine::DataKey& key);
    const CVString& ShareKey() const;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CBorderDrawObj;
