// CGuideLineDrawObj: the guide marks of one tile's geo layer of type 17,
// point marks with a direction. Each visible mark becomes a record that
// holds one reference on its style image in the layer's image group; it is
// drawn as that image on a flat quad turned by the mark's angle and sized
// from the image and the DPI scale.
//
// Built once on a tile-loading thread (tile identifier copied, flags, Init,
// group key, Calculate), then drawn on the GL thread; never drawn while it
// is calculated or released. It keeps no vertex data in the layer's cache:
// one quad is rewritten in two small buffers for every mark.
#pragma once

#include <memory>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_types.h"

namespace _tavmo_framework {

class CZVDBGeoBPointAngle;

class CGuideLineDrawObj : public CDrawObj {
public:
    struct GuideLine {
        float x = 0.0f;  // tile-local, relative to m_ptOrigin
        float y = 0.0f;
        float angle = 0.0f;    // degrees
        CVString strImageKey;  // empty when the style image could not be had
        float z = 0.0f;
    };

    CGuideLineDrawObj();
    ~CGuideLineDrawObj() override;

    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    // Gives back every record's image reference and empties the records.
    void Release();

    // The view mask of a mark for a map-scene attribute: the first matching
    // scene attribute's mask, else the mark's level mask.
    static int MarkMask(const CZVDBGeoBPointAngle& mark, int sceneAttr);
    // Width t and height b of a mark's quad for an image of w x h pixels at
    // a DPI scale (one that is not positive counts as 1); false for an
    // image without width or height.
    static bool QuadSize(unsigned int w, unsigned int h, float dpiScale, float& t, float& b);
    // The model matrix of mark g for the status: its world position wrapped
    // across the 180 degree meridian, the level scale (level 19 as 18) and
    // the turn by 360 - angle.
    void MarkMatrix(const GuideLine& g, const CMapStatus& status, _tavmo_vi::RenderMatrix& matrix) const;

    CZVDBID m_tileId;
    CVArray<GuideLine, GuideLine&> m_arrGuideLines;
    _tavmo_vi::RenderStates m_stStates;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_vbPos;  // 4 x 3 floats
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_vbTex;  // 4 x 2 floats
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_ubMVP;

private:
    // Creates what is missing of the states and buffers; false when
    // something cannot be made.
    bool InitRenderStates(_tavmo_vi::RenderEngine& engine);
};

}  // namespace _tavmo_framework

using _tavmo_framework::CGuideLineDrawObj;
