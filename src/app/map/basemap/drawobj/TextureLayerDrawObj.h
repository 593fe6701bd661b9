// CTextureLayerDrawObj: the hill-shade rasters of one tile (geo type 29),
// each stretched over the tile's bound and drawn with the hill-shade shader
// (texels whose red is above 0.99 are transparent, the others darken the
// map). An image fades in over the half level below its minimum level and
// out over the half level above its maximum level.
//
// Decoded images live in the layer's image group under
// "texture_layer_<level>_<left>_<right>_<top>_<bottom>_<index>", index
// counting the tile's rasters, so a tile built again reuses them. An image
// over kMaxSide pixels a side, or one that does not decode, is refused.
//
// Built once on a tile-loading thread (FormatVBOKey, Calculate), then drawn
// on the GL thread; never both at once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/basemap/drawobj/TileDrawStates.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_types.h"

namespace _tavmo_framework {

class CZVDBGeoLayer;

struct ImageItem {
    ImageItem(const CVString& k, std::shared_ptr<_tavmo_vi::VImage> i, float o, uint8_t minLevel, uint8_t maxLevel,
              std::shared_ptr<_tavmo_vi::VertexBuffer> v, std::shared_ptr<_tavmo_vi::VertexBuffer> t,
              std::shared_ptr<_tavmo_vi::VertexBuffer> x)
        : key(k), opacity(o), image(std::move(i)), vertices(std::move(v)), texCoords(std::move(t)),
          indices(std::move(x)), minLevel(minLevel), maxLevel(maxLevel) {}

    CVString key;
    float opacity;  // 0 to 1
    std::shared_ptr<_tavmo_vi::VImage> image;
    std::shared_ptr<_tavmo_vi::VertexBuffer> vertices;   // 4 x 3 floats
    std::shared_ptr<_tavmo_vi::VertexBuffer> texCoords;  // 4 x 2 floats
    std::shared_ptr<_tavmo_vi::VertexBuffer> indices;    // 6 x uint16
    uint8_t minLevel;
    uint8_t maxLevel;
};

class CTextureLayerDrawObj : public CDrawObj {
public:
    // Largest side of a raster taken, in pixels.
    static constexpr int kMaxSide = 2048;

    CTextureLayerDrawObj();
    ~CTextureLayerDrawObj() override;

    void FormatVBOKey(CZVDBID* id, int index) override;
    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    // Gives back one image-group reference per item and drops the items.
    void Release();

    // The opacity at status level L of an image of opacity o shown from
    // level m to level M.
    static float Opacity(float L, float o, float m, float M);
    // The image of encoded bytes, RGB24 turned into RGB565; null (logged)
    // for bytes that do not decode or an image over kMaxSide a side.
    static std::shared_ptr<_tavmo_vi::VImage> DecodeRaster(const uint8_t* bytes, size_t length);

    const std::vector<ImageItem>& Items() const { return m_items; }

private:
    std::vector<ImageItem> m_items;
    CZVDBID m_tileId;
    _tavmo_vi::RenderStates m_states;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_vertUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_fragUniforms;
    PerEngine<_tavmo_vi::TextureSampler> m_sampler;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CTextureLayerDrawObj;
using _tavmo_framework::ImageItem;
