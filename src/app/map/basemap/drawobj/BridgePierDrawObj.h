// CBridgePierDrawObj: the piers of one tile's bridge-pier geo layer (type 24)
// as vertical 30-sided columns from the ground up to each pier's height, in
// the lit wall colour of the set's 3-D style. The columns of a tile are one
// CVertexDataBridgePier (positions and colours, a plain triangle list)
// shared by key ("_bridge_pt", with the layer's scene) through the layer's
// cache.
//
// Stencil within a frame: the columns write 1 where they are drawn, so the
// ground shadows of raised road surfaces skip them. Nothing is drawn while
// the view is tilted by less than kMinOverlooking degrees.
//
// Built on a tile-loading thread (Init before FormatVBOKey, which needs the
// layer's scene, then Calculate), drawn and released on the GL thread.
#pragma once

#include <cstdint>
#include <memory>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_types.h"

namespace _tavmo_framework {

class CVertexDataBridgePier : public CVertexDataBase {
public:
    // One per pier of a styled set (an empty run when the pier is too low).
    struct VertexDataKey {
        int nFirstVertex = 0;
        int nVertexCount = 0;
        unsigned int nStyleId = 0;
    };

    CVertexDataBridgePier() = default;
    ~CVertexDataBridgePier() override = default;
    CVertexDataBridgePier(const CVertexDataBridgePier&) = delete;
    CVertexDataBridgePier& operator=(const CVertexDataBridgePier&) = delete;

    std::shared_ptr<_tavmo_vi::VertexBuffer> m_pVertices;  // _VPointF3 triangles
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_pColors;    // R, G, B, A bytes per vertex
    CVArray<VertexDataKey, VertexDataKey&> m_arrKeys;
};

class CBridgePierDrawObj : public CDrawObj {
public:
    static constexpr int kGroupKey = 24;
    // Points of the ring, the closing copy of the first included.
    static constexpr int kRingPoints = 31;
    static constexpr float kMinOverlooking = 5.0f;

    CBridgePierDrawObj();
    ~CBridgePierDrawObj() override;

    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    // Once per object: a repeated call first returns what the last one took.
    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    // "draw_geo_kind_left_right_top_bottom_order_scene_bridge_pt"; no key
    // before Init gave the object its layer.
    void FormatVBOKey(CZVDBID* id, int level) override;

    void GenerateDrawKeys(EMAPDISSTYLE kind, unsigned int level, EMAPSCENE scene);
    // Returns the cache reference and empties the draw keys.
    void Release();

    // The ring of a pier at (x, y), height z and radius r.
    static void Ring(float x, float y, float z, float r, _VPointF3 out[kRingPoints]);

    CVString m_strKey;
    CVertexDataBridgePier* m_pVertexData;
    CVArray<tagDrawKey, tagDrawKey&> m_arrDrawKeys;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pMatrixUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pFragUniforms;
    _tavmo_vi::RenderStates m_stStates;

private:
    CVertexDataBridgePier* BuildData(CZVDBGeoLayer* layer, unsigned int level, EMAPSCENE scene,
                                     _tavmo_vi::RenderEngine& engine);
    void InitRenderStates(_tavmo_vi::RenderEngine& engine);
};

}  // namespace _tavmo_framework

using _tavmo_framework::CBridgePierDrawObj;
using _tavmo_framework::CVertexDataBridgePier;
