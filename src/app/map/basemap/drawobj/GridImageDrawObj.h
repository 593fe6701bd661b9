// CGridImageDrawObj: the raster images of one image geo layer of a tile, each
// a textured rectangle flat in the tile's plane, scaled from tile pixels to
// the current level and cut where the tile crosses the east or west edge of
// the world. The n-th image of a tile (n >= 1) is keyed tile key + "#n" in
// the layer's image group.
//
// Textures are made lazily in Draw (GL thread). Once a texture exists the
// record drops its image; the group entry keeps it, so a texture lost with
// the GL context is made again at the next draw.
//
// Built on a tile-loading thread (tile id copied in, Init, FormatVBOKey,
// group key, Calculate), drawn on the GL thread; never both at once.
#pragma once

#include <memory>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_types.h"

namespace _tavmo_framework {

// One image's rectangle before the matrix: corners in pixels of the
// current level and the texture's horizontal range.
struct tagGridImageQuad {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float u0 = 0.0f;
    float u1 = 1.0f;
};

class CGridImageDrawObj : public CDrawObj {
public:
    static constexpr double kWestEdge = -20037028.0;
    static constexpr double kEastEdge = 20037320.0;

    CGridImageDrawObj();
    ~CGridImageDrawObj() override;

    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    // Returns the group references and frees the records.
    void Release();

    // The rectangle of an image of w x h pixels at (sX, sY) of a tile with
    // bound and data level, drawn at level: scaled by 2^(level - data level)
    // and cut at the world's edges.
    static tagGridImageQuad MakeQuad(const CVRect& bound, int dataLevel, float level, short sX, short sY, float w,
                                     float h);

    // The tile's identifier, copied in by the tile builder.
    CZVDBID m_tileId;
    // The records (images, group keys, positions) in tile order.
    GridDrawObj m_images;
    _tavmo_vi::RenderStates m_states;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_pPositions;  // 4 x (x, y, z), rewritten per image
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_pTexCoords;  // 4 x (u, v), rewritten per image
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pVertUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pFragUniforms;

private:
    // The group entry of record with a valid texture, made from the image
    // the record or the entry holds; null when there is none.
    ImageTextrueRes* ValidTexture(tagGridImage& record);
};

}  // namespace _tavmo_framework

using _tavmo_framework::CGridImageDrawObj;
using _tavmo_framework::tagGridImageQuad;
