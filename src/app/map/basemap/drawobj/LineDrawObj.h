// CLineDrawObj: the polylines of one line geo layer of a tile (roads and the
// other lines drawn with a line style). Each arc becomes a triangle strip
// (CShapeAlgorithm::TrangleLine, caps on) in one CVertexDataLine; strips of
// one style are merged into draw keys that carry colour, width, option and
// texture:
//   simple keys  plain one-pixel lines (width byte 1), one per run;
//   body keys    road bodies (halo and capped roads) and pattern textures;
//   halo keys    the casings of halo roads, the body keys in the halo colour;
//   arrow keys   icons repeated along the line.
// Every body or arrow key with a texture holds one texture-group reference,
// returned by Release; a shared vertex data holds one cache reference.
//
// Built once on a tile-loading thread (flags, Init, FormatVBOKey, group key,
// Calculate), then drawn on the GL thread; never drawn while it is
// calculated or released.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_types.h"
#include "vi/com/render/render_uniforms.h"

namespace _tavmo_framework {

class CZVDBGeoObjSet;

// The strips of all polylines of one geo layer.
class CVertexDataLine : public CVertexDataBase {
public:
    struct DataKey {
        int nFirst = 0;      // first vertex of the polyline's strip
        int nCount = 0;      // its vertex count
        int nStyleId = 0;    // style id of the arc's object set
        int nExtraWidth = 0; // the arc's width value; non-zero: extra-width byte
        int nMask = 0;       // the arc's 8-bit view mask
        unsigned int nLength = 0;  // the strip's length along the line
        std::vector<SceneTracer>* pTracers = nullptr;  // VNew block, or null
    };

    CVertexDataLine() = default;
    ~CVertexDataLine() override;
    CVertexDataLine(const CVertexDataLine&) = delete;
    CVertexDataLine& operator=(const CVertexDataLine&) = delete;

    std::vector<DataKey> m_vecKeys;
    // Emptied (memory released) once moved into the matching buffer.
    std::vector<_VPointF4> m_vecVertices;
    std::vector<_VPointF3> m_vecNormals;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_pVertexBuffer;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_pNormalBuffer;
};

// SetTracer for the line data keys (mask nMask, tracers pTracers).
inline void SetTracer(CVertexDataLine::DataKey& key, unsigned int mask, const CVArray<Scene_attr>* attrs) {
    struct Fields {
        int& mask;
        std::vector<SceneTracer>*& tracers;
    } fields{key.nMask, key.pTracers};
    SetTracer(fields, mask, attrs);
}

struct tagLineDrawKey {
    tagLineDrawKey();

    uint32_t nColor;         // red in bits 0-7 .. alpha in 24-31
    float fWidth;            // half the style width, pixels
    int nStyleId;
    unsigned int nLength;    // strip length along the line
    uint8_t arrLevelWidth[28];  // style width per level; 255 not looked up
    uint8_t bLevelInterp;    // 1: width interpolated between levels
    uint8_t cLevel;          // level the key was made for
    short sExtraWidth;       // low 16 bits of the data key's nExtraWidth
    short sOption;           // option of the textured line program, 0-4
    int nFirst;
    int nCount;
    CVString strTexName;     // image name of a pattern texture
    CVString strTexKey;      // texture-group key; empty: untextured
    CVString strTexKey2;     // a second texture-group key (released too)
    // GetLineWidth's last interpolated width and what it was made of: the
    // bits of the level and scale, and the two level widths (a pan leaves
    // them all alike). valid false: none yet.
    struct WidthMemo {
        bool valid = false;
        uint32_t level = 0;
        uint32_t scale = 0;
        float result = 0.0f;
        uint8_t lo = 0, hi = 0;
        uint8_t loWidth = 255, hiWidth = 255;
    } widthMemo;
};

class CLineDrawObj : public CDrawObj {
public:
    // A stream of an object without a key stays in memory up to this size.
    static constexpr size_t kMaxStreamBytes = 4096;

    CLineDrawObj();
    ~CLineDrawObj() override;

    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    void Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order) override;
    void FormatVBOKey(CZVDBID* id, int level) override;
    bool SetHaloPass(int on) override {
        m_bHaloPass = on;
        return true;
    }

    // New vertex data of the layer's arcs (null only when none can be made).
    CVertexDataLine* CalculateData(CZVDBGeoLayer* layer, unsigned int level, _tavmo_vi::RenderEngine* engine);
    void GenerateDrawKeys(unsigned int level, EMAPSCENE scene);
    // A run is [first, end) of the data keys: equal style id and mask.
    void GenerateSimpleLineKeys(const CVertexDataLine::DataKey* first, const CVertexDataLine::DataKey* end,
                                const tagMapDisLineStyle* line, unsigned int level, EMAPSCENE scene);
    void GeneratePolyLineKeys(const CVertexDataLine::DataKey* first, const CVertexDataLine::DataKey* end,
                              const tagMapDisLineStyle* line, unsigned int level, EMAPSCENE scene);
    void GenerateArrowKeys(const CVertexDataLine::DataKey* first, const CVertexDataLine::DataKey* end,
                           const tagMapDisLineStyle* line, tagMapDisIconStyle* icon, unsigned int level,
                           EMAPSCENE scene);
    // Returns every cache and texture reference; empties the keys.
    void Release();

    // Drawing (GL thread). The halo pass draws the plain lines and the
    // halos, the body pass the bodies, patterns and icons.
    // Half the key's width in local units at the status level (scale is
    // one pixel in local units): per-level style widths interpolated, or
    // the extra width / 20 added.
    float GetLineWidth(tagLineDrawKey& key, const CMapStatus& status, float scale);
    // The model matrix of the truncated origin (wrapped across the
    // 180 degree meridian) for the status.
    void TransfromMatirx(CMapStatus& status, _tavmo_vi::RenderMatrix& matrix);
    void InitRenderStatus();
    void DrawSimpleRoad(CMapStatus& status);
    void DrawGridRoad(CMapStatus& status);
    void DrawGridRoadHalo(CMapStatus& status);
    void DrawTextureLineWithDrawKey(CMapStatus& status, tagLineDrawKey& key,
                                    _tavmo_vi::VectorLineTexture_Vert_Uniforms& vert,
                                    _tavmo_vi::VectorLineTexture_Frag_Uniforms& frag, float glToPixel,
                                    float widthScale);

    // Helpers the footmark line shares.
    // Keyed data: both streams in GPU buffers; without a key only a stream
    // larger than kMaxStreamBytes goes (the vector's memory released).
    static void PlaceStreams(_tavmo_vi::RenderEngine* engine, CVertexDataLine& data, bool keyed);
    // Binds the position (slot 0) and normal (slot 1) streams: buffers, or
    // the vectors' bytes unless gpuOnly. The position stream's vertex count,
    // or -1 when a stream cannot be bound.
    static int BindStreams(_tavmo_vi::Render& render, const CVertexDataLine& data, bool gpuOnly);
    // Whether the run of count vertices from first lies within vertices.
    static bool RunFits(int first, int count, int vertices) {
        return first >= 0 && count > 0 && static_cast<long long>(first) + count <= vertices;
    }
    // The model matrix of a truncated origin, wrapped across the 180 degree
    // meridian, at objectLevel for the status.
    static void TileMatrix(const _VDPoint& origin, unsigned int objectLevel, const CMapStatus& status,
                           _tavmo_vi::RenderMatrix& matrix);
    // The calling thread's model matrix for one draw, its content left by the
    // last draw (load it first): a fresh RenderMatrix allocates its stack.
    static _tavmo_vi::RenderMatrix& DrawModel();
    // The "_PolyLine_pt" / "_PolyLine_tx" keys with a class name before
    // the suffix ("" for roads): the short form, or the long one with level.
    static void FormatLineKeys(CVString& pt, CVString& tx, const CZVDBID& id, int level, float order,
                               bool shortForm, const char* name);
    // The line programs' pipeline: premultiplied blending, all channels.
    static _tavmo_vi::RenderPiplineDescriptor LinePipeline(_tavmo_vi::eKShaderType type);

    // "<name>_<b1>_<b2>_<b3>" of a pattern texture, "<name>_<b1>_<b4>_<b2>_<b3>"
    // of an icon (b4 the icon's further variant byte).
    static void FormatTextureKey(CVString& key, const tagMapDisLineStyle& line);
    static void FormatIconKey(CVString& key, const tagMapDisIconStyle& icon);

    int8_t m_cShowLevel;
    int8_t m_cLevel;
    int m_bHaloPass;
    int m_bShareVertexData;
    CVertexDataLine* m_pVertexData;
    CVString m_strPtKey;
    CVString m_strTxKey;
    CVArray<tagLineDrawKey, tagLineDrawKey&> m_arrBodyKeys;
    CVArray<tagLineDrawKey, tagLineDrawKey&> m_arrArrowKeys;
    CVArray<tagLineDrawKey, tagLineDrawKey&> m_arrHaloKeys;
    CVArray<tagDrawKey, tagDrawKey&> m_arrSimpleKeys;
    _tavmo_vi::RenderStates m_stLineStates;
    _tavmo_vi::RenderStates m_stTextureStates;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pLineVertUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pLineFragUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pTexVertUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_pTexFragUniforms;
    int m_bRenderReady;
    // Vertices of the streams bound for the current pass.
    int m_nBoundVertices = 0;

protected:
    // The length of a strip [first, end): the w of its last vertex with
    // w > 0, truncated; 0 when none.
    static unsigned int StripLength(const std::vector<_VPointF4>& vertices, size_t first, size_t end);
    static unsigned int StripLength(const _VPointF4* vertices, size_t first, size_t end);
    // Appends key to keys with one more texture reference (none needed for
    // an untextured key; style loads a missing image); false when the
    // reference cannot be had.
    bool AppendWithTexture(CVArray<tagLineDrawKey, tagLineDrawKey&>& keys, tagLineDrawKey& key,
                           tagMapDisStyle* style, EMAPSCENE scene);
    // Of the sets drawn with their style's texture (arrow and single-texture
    // lines): the set's line style when it is wider than 1 and its texture
    // named name could be had (one lookup reference taken), else null.
    const tagMapDisLineStyle* TakeSetTexture(unsigned int styleId, unsigned int level, EMAPSCENE scene,
                                             CVString& name);
    // The frame of the objects that lay their set's texture along lines
    // (arrow and single-texture lines): own vertex data; for each set whose
    // line style is wider than 1 and whose texture could be had, walk gets
    // the set, its style and a key started at the current vertex with the
    // texture name, style id and level; it appends its keys (each with one
    // texture reference through image) and answers whether the set's
    // lookup reference became a key's own. Then the streams go to the GPU.
    using SetWalk = std::function<bool(CZVDBGeoObjSet& set, const tagMapDisLineStyle& line, tagLineDrawKey& key,
                                       tagMapDisIconStyle& image)>;
    void CalculateTexturedSets(CZVDBGeoLayer* layer, unsigned int level, EMAPSCENE scene, const SetWalk& walk);
    // Whether a geo object shows at the copied levels in the style's scene.
    bool IsObjectVisible(CZVDBGeoObj& obj) const;
    // Own vertex data: both streams to GPU buffers when any vertex was made.
    void MoveOwnDataToGpu();

private:
    // Polygon-offset units of road lines when depth is tested.
    void ApplyOffset(_tavmo_vi::RenderStates& states, CMapStatus& status) const;
    // The textured program's vertex and fragment records for status.
    void TextureRecords(CMapStatus& status, const _tavmo_vi::RenderMatrix& model,
                        _tavmo_vi::VectorLineTexture_Vert_Uniforms& vert,
                        _tavmo_vi::VectorLineTexture_Frag_Uniforms& frag, float& glToPixel,
                        float& widthScale) const;
    // Writes, syncs and binds both records of the textured program, then
    // draws the key's strip; a strip past the bound streams is skipped.
    void DrawTextured(_tavmo_vi::Render& render, const tagLineDrawKey& key,
                      _tavmo_vi::VectorLineTexture_Vert_Uniforms& vert,
                      _tavmo_vi::VectorLineTexture_Frag_Uniforms& frag);
    // The cache key of the data: m_strPtKey when shared, else none.
    const CVString& ShareKey() const;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CLineDrawObj;
using _tavmo_framework::CVertexDataLine;
using _tavmo_framework::tagLineDrawKey;
