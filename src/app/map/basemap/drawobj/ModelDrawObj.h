// The detailed 3-D buildings of a tile (geo layer type 25). CModelDrawObjset
// makes one CModelDrawObj per building of every styled object set and draws
// them. A model is lit with fixed light constants and drawn with one texture
// per sub-mesh when it has textures and texture coordinates, else in its
// style's colour; a plain model whose uid is the focus or search-focus uid
// is drawn in the focus colour.
//
// Textures come as encoded bytes from the network: a picture whose header
// (PNG, GIF or JPEG frame header) announces more than kMaxTextureSide on a
// side is refused before decoding.
// Texture slots keep their positions: a sub-mesh whose slot is empty (no
// picture, refused, or not decodable) is not drawn.
//
// Threads: built on a tile-loading thread, drawn on the GL thread, never
// both at once. SetFocusUid and SetSearchFocusUid may run on any thread;
// m_UidLock guards the two uids (a leaf lock: nothing is called under it).
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_types.h"

namespace _tavmo_framework {

class CZVDBGeoBuilding3D;

// The focus style (display style 3) of highlighted buildings.
extern const unsigned int g_FocusStyleid;

class CModelDrawObj : public CDrawObj {
public:
    static constexpr unsigned kMaxTextureSide = 512;
    static constexpr float kAmbient = 0.98f;
    static constexpr float kDiffuse = 0.23f;

    CModelDrawObj();
    ~CModelDrawObj() override;

    // Fills the model from building; style and focusStyle are surface-3D
    // records, focusStyle may be null. key is not used.
    void Calculate(CZVDBGeoBuilding3D* building, const tagMapDisSurface3DStyle* style,
                   const tagMapDisSurface3DStyle* focusStyle, const CVString& key);
    using CDrawObj::Calculate;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void DrawDeep(CMapStatus&, DRAW_TYPE) {}
    // Drops buffers, keys and the texture references.
    void Release();

    static void SetFocusUid(const CVString& uid);
    static void SetSearchFocusUid(const CVString& uid);
    // Whether uid is the focus or, else, the search-focus uid (an empty
    // focus matches nothing).
    static bool IsFocused(const CVString& uid);

    // The picture of encoded bytes for a model texture: RGB24 repacked as
    // RGB565; null when the header announces a side above kMaxTextureSide,
    // the bytes do not decode or the decoded picture is too large.
    static std::shared_ptr<_tavmo_vi::VImage> DecodeTexture(const unsigned char* data, int length);

    std::shared_ptr<_tavmo_vi::VertexBuffer> m_pPositions;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_pNormals;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_pTexCoords;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pColorUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pLightUniforms;
    _tavmo_vi::RenderStates m_statePlain;
    _tavmo_vi::RenderStates m_stateTextured;
    CVArray<tagDrawKey, tagDrawKey&> m_arrDrawKeys;
    std::vector<int> m_vecTextureIndices;
    // One slot per texture of the building, in its order; an empty key
    // marks a slot without a usable picture.
    std::vector<std::pair<CVString, std::shared_ptr<_tavmo_vi::VImage>>> m_vecTextures;
    CVString m_strUid;
    float m_fColor[4];
    float m_fFocusColor[4];

private:
    bool InitRenderStates(_tavmo_vi::RenderEngine& engine);
    // The group entry of slot index with a valid texture, or null.
    ImageTextrueRes* SlotTexture(int index);

    static std::mutex m_UidLock;
    static CVString m_strFoucsPoiUid;        // guarded by m_UidLock
    static CVString m_strSearchFoucsPoiUid;  // guarded by m_UidLock
};

class CModelDrawObjset : public CDrawObj {
public:
    CModelDrawObjset();
    ~CModelDrawObjset() override;

    void FormatVBOKey(CZVDBID* id, int level) override;
    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void Release();

    CVArray<CModelDrawObj*, CModelDrawObj*> m_arrModels;
    CVString m_strKey;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CModelDrawObj;
using _tavmo_framework::CModelDrawObjset;
