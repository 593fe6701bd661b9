// CHouseDrawObj: the buildings of one house geo layer of a tile as extruded
// blocks: walls (one lit colour per wall, optionally textured), flat roofs
// and roof outlines. The geometry of a tile is one CVertexDataHouse shared
// through the layer's cache under the "_house" key; the per-vertex wall
// colours are a CVertexDataHouseColor per wall-colour list, theme and scene.
//
// Drawn in two passes by the scene manager (group 8): a depth-only pass
// over all houses, then a colour pass with depth test less-or-equal, so a
// half-transparent house shows only its nearest surface. Houses show from
// map level 18; the layer's house animation raises and fades them.
//
// Built on a tile-loading thread (flags, Init, FormatVBOKey, group key,
// Calculate), drawn on the GL thread; never drawn while it is calculated or
// released.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_types.h"

namespace _tavmo_framework {

class CZVDBGeoObjSet;

// The wall colours of the styled object sets of a geo layer, in set order.
struct HouseStyleKey {
    std::vector<uint32_t> colours;
};

// The count XOR each of the first ten colours shifted left by its index.
struct HouseStyleKeyHash {
    size_t operator()(const HouseStyleKey& key) const;
};

struct HouseStyleKeyCompare {
    bool operator()(const HouseStyleKey& a, const HouseStyleKey& b) const { return a.colours == b.colours; }
};

class CVertexDataHouse : public CVertexDataBase {
public:
    enum Kind { kWalls = 0, kTops = 1, kOutlines = 2 };

    struct VertexDataKey {
        int nStart = 0;     // first wall vertex, top index or outline index
        int nCount = 0;
        int nStyleId = 0;
        int nKind = 0;      // Kind
        int nMask = 0;      // the geo object's view mask
        std::vector<SceneTracer>* pTracers = nullptr;  // VNew block, or null
    };

    // Vertices with their 16-bit indices; the part holds the indices
    // [nFirstIndex, nFirstIndex + nIndexCount) of its kind.
    struct IndexedPart {
        std::shared_ptr<_tavmo_vi::VertexBuffer> vertices;
        std::shared_ptr<_tavmo_vi::VertexBuffer> indices;
        int nFirstIndex = 0;
        int nIndexCount = 0;
    };

    CVertexDataHouse();
    ~CVertexDataHouse() override;
    CVertexDataHouse(const CVertexDataHouse&) = delete;
    CVertexDataHouse& operator=(const CVertexDataHouse&) = delete;

    // The number of a wall-colour list: its first number, or the next one
    // (stored) when new. found tells which.
    uint32_t StyleNumber(const HouseStyleKey& key, bool& found);

    std::shared_ptr<_tavmo_vi::VertexBuffer> m_pWallVertices;   // _VPointF3, six per wall, readable
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_pWallTexCoords;  // _VPointF2 per wall vertex
    std::vector<IndexedPart> m_arrTops;       // _VPointF3 roofs, triangles
    std::vector<IndexedPart> m_arrOutlines;   // _VPointF3 roof rings, segments
    std::vector<VertexDataKey> m_arrKeys;     // walls, then tops, then outlines
    // Distinguishes this record from any other in colour keys.
    const unsigned long long m_nSerial;

private:
    // Two tile builds that share this record may number lists at once.
    std::mutex m_styleLock;
    std::unordered_map<HouseStyleKey, uint32_t, HouseStyleKeyHash, HouseStyleKeyCompare> m_mapStyles{10};
};

// SetTracer for the house data keys.
inline void SetTracer(CVertexDataHouse::VertexDataKey& key, unsigned int mask, const CVArray<Scene_attr>* attrs) {
    struct Fields {
        int& mask;
        std::vector<SceneTracer>*& tracers;
    } fields{key.nMask, key.pTracers};
    SetTracer(fields, mask, attrs);
}

// One colour per wall vertex (red in the low byte).
class CVertexDataHouseColor : public CVertexDataBase {
public:
    ~CVertexDataHouseColor() override = default;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_pColors;
};

struct tagHouseDrawObjKey {
    float fRed = 0.0f;
    float fGreen = 0.0f;
    float fBlue = 0.0f;
    float fAlpha = 0.0f;
    int nStart = 0;
    int nCount = 0;
    CVString strTexture;  // wall texture in the layer's image group; empty: plain
    int nScene = 0;
    int nStyleId = 0;
    unsigned int nLevel = 0;
    bool bTextureRef = false;  // the key holds one image-group reference
};

class CHouseDrawObj : public CDrawObj {
public:
    static constexpr unsigned int kMinLevel = 18;
    static constexpr int kChunk = 30000;

    CHouseDrawObj();
    ~CHouseDrawObj() override;

    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    void Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order) override;
    void FormatVBOKey(CZVDBID* id, int level) override;
    bool SetDepthPass(int on) override {
        m_bDepthPass = on;
        return true;
    }
    bool IsNoDepthPass() const override { return m_bNoDepthPass != 0; }

    void InitRenderStates();
    // The three builders fill the parts of data (walls, tops, outlines).
    void CalculateSideFaceData(CVertexDataHouse& data, CZVDBGeoLayer* layer, unsigned int level);
    void CalculateTopFaceData(CVertexDataHouse& data, CZVDBGeoLayer* layer, unsigned int level);
    void CalculateLineData(CVertexDataHouse& data, CZVDBGeoLayer* layer, unsigned int level);
    // 1 when a new colour record was made (and filled), 0 when a cached one
    // was taken or none could be made.
    int CreateColorArrayIfNeeded(CZVDBGeoLayer* layer, unsigned int level);
    void GenerateDrawKeys(CZVDBGeoLayer* layer, unsigned int level);
    // Returns every cache and image reference; empties the keys.
    void Release();

    void DrawHouse(CMapStatus& status, DRAW_TYPE type);
    void DrawHouseDeep(CMapStatus& status, DRAW_TYPE type);

    int8_t m_cShowLevel;
    int8_t m_cDataLevel;
    CVString m_strVertexKey;
    CVString m_strColorKey;
    CVertexDataHouse* m_pVertexData;
    CVertexDataHouseColor* m_pColorData;
    CVArray<tagHouseDrawObjKey, tagHouseDrawObjKey&> m_arrDrawKeys;
    int m_bSkipTileEdges;
    int m_bNoDepthPass;
    _tavmo_vi::RenderStates m_stateTop;
    _tavmo_vi::RenderStates m_statePureSide;
    _tavmo_vi::RenderStates m_stateTexturedSide;
    _tavmo_vi::RenderStates m_stateDepth;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_ubMVP;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_ubAlpha;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_ubColor;
    int m_bDepthPass;

private:
    // The set's surface style with the height scale 1.0 (the style's own
    // record stays untouched); false when the set has none.
    bool SetStyle(CZVDBGeoObjSet& set, unsigned int level, tagMapDisSurface3DStyle& out) const;
    // Walks the styled sets and their house regions, grouping them into
    // keys of kind (start and count in the units count() gives).
    template <typename Count, typename Build>
    void GroupRegions(CVertexDataHouse& data, CZVDBGeoLayer* layer, unsigned int level, int kind, Count count,
                      Build build);
    // A new colour record for the data's walls, lit per wall; null when
    // it cannot be made.
    CVertexDataHouseColor* NewColorData(CZVDBGeoLayer* layer, unsigned int level);
    // The animation factor: progress rising, 1 - progress sinking.
    float AnimationFactor() const;
    // Writes the model-view-projection of height factor h into m_ubMVP.
    void WriteMatrix(const CMapStatus& status, float h);
    // Draws a run of the indexed parts of one kind in chunks.
    void DrawIndexed(_tavmo_vi::Render& render, const std::vector<CVertexDataHouse::IndexedPart>& parts,
                     _tavmo_vi::PrimitiveMode mode, int start, int count);
    // The keys of one kind: [first, first + n).
    void DrawWalls(_tavmo_vi::Render& render, int first, int n, bool textured, float f, const CMapStatus& status);
    void DrawColoured(_tavmo_vi::Render& render, const std::vector<CVertexDataHouse::IndexedPart>& parts,
                      _tavmo_vi::PrimitiveMode mode, int first, int n, float f);
    // Whether the layer is a base-map layer with height display off.
    bool HeightDisabled() const;
};

// Draws [start, start + count) in calls of at most CHouseDrawObj::kChunk
// elements; draw(first, n) makes one call.
template <typename DrawCall>
void DrawInChunks(int start, int count, DrawCall draw) {
    for (int done = 0; done < count; done += CHouseDrawObj::kChunk) {
        const int n = count - done < CHouseDrawObj::kChunk ? count - done : CHouseDrawObj::kChunk;
        draw(start + done, n);
    }
}

}  // namespace _tavmo_framework

using _tavmo_framework::CHouseDrawObj;
using _tavmo_framework::CVertexDataHouse;
using _tavmo_framework::CVertexDataHouseColor;
using _tavmo_framework::HouseStyleKey;
using _tavmo_framework::tagHouseDrawObjKey;
