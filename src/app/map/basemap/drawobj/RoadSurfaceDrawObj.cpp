#include "app/map/basemap/drawobj/RoadSurfaceDrawObj.h"

#include <algorithm>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/DrawProperties.h"
#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/com/render/render_uniforms.h"

namespace _tavmo_framework {

namespace {

using Key = CVertexDataRoadSurface::VertexDataKey;

bool SameAttributes(const Key& key, const CZVDBGeoObj& obj) {
    return key.mask == obj.m_cViewMask && SameTracers(key.tracers, obj.GetSceneAttr());
}

bool BelowGround(const std::vector<_VPointF3>& ring) {
    return std::any_of(ring.begin(), ring.end(), [](const _VPointF3& p) { return p.z < 0.0f; });
}

// The keys of one build: the open key is appended when it covers indices.
class KeyBuilder {
public:
    KeyBuilder(CVertexDataRoadSurface& data, CSurfaceMesh& mesh) : m_data(data), m_mesh(mesh) {}
    ~KeyBuilder() { VDelete(m_key.tracers); }
    KeyBuilder(const KeyBuilder&) = delete;
    KeyBuilder& operator=(const KeyBuilder&) = delete;

    Key& Current() { return m_key; }
    // A new key at the current index of the set, with obj's attributes.
    void Start(int styleId, int ordinal, const CZVDBGeoObj& obj) {
        VDelete(m_key.tracers);
        m_key = Key();
        m_key.nStyleId = styleId;
        m_key.sSetOrdinal = static_cast<short>(ordinal);
        m_key.nIndexStart = m_mesh.m_indices.GetSize();
        m_key.nChunk = static_cast<int>(m_data.m_vecChunks.size());
        SetTracer(m_key, obj.m_cViewMask, obj.GetSceneAttr());
    }
    bool Covers() const { return m_mesh.m_indices.GetSize() > m_key.nIndexStart; }
    // Appends the open key when it covers indices; the next key starts with
    // the same attributes at the current index.
    void Close(bool elevated) {
        if (!Covers()) return;
        Key next = m_key;
        next.tracers = nullptr;
        if (m_key.tracers) {
            next.tracers = VNew<std::vector<SceneTracer>>(1, __FILE__, __LINE__);
            if (next.tracers) *next.tracers = *m_key.tracers;
        }
        m_key.nIndexCount = m_mesh.m_indices.GetSize() - m_key.nIndexStart;
        m_key.sElevated = elevated ? 1 : 0;
        if (m_data.m_arrKeys.Add(m_key) >= 0) m_key.tracers = nullptr;
        VDelete(m_key.tracers);
        m_key = next;
        m_key.nIndexStart = m_mesh.m_indices.GetSize();
        m_key.nChunk = static_cast<int>(m_data.m_vecChunks.size());
    }
    // Room for count more vertices: a full chunk is closed (key included)
    // and uploaded first. False when count can never fit.
    bool Room(unsigned count, bool elevated, _tavmo_vi::RenderEngine& engine) {
        if (count > static_cast<unsigned>(CRoadSurfaceDrawObj::kMaxChunkVertices)) return false;
        if (m_mesh.m_vertices.GetSize() > 0 &&
            static_cast<long long>(m_mesh.m_vertices.GetSize()) + count > CRoadSurfaceDrawObj::kMaxChunkVertices) {
            Close(elevated);
            m_mesh.Flush(engine, m_data.m_vecChunks);
            m_key.nIndexStart = 0;
            m_key.nChunk = static_cast<int>(m_data.m_vecChunks.size());
        }
        return true;
    }

private:
    CVertexDataRoadSurface& m_data;
    CSurfaceMesh& m_mesh;
    Key m_key;
};

// Points of a ring without its closing copy of the first.
size_t Corners(const std::vector<_VPointF3>& ring) {
    const size_t n = ring.size();
    return n > 1 && ring[0].x == ring[n - 1].x && ring[0].y == ring[n - 1].y ? n - 1 : n;
}

// The ring of a region as it is drawn: clamped at the world edge of the
// tile into a copy (the region keeps its points).
bool DrawnRing(const CZVDBGeoBRegion2D& region, const CZVDBID& id, std::vector<_VPointF3>& ring) {
    return CSurfaceDrawObj::PrepareRing(region.GetDataF(), region.GetCount(), false, 0, id.m_rcBound,
                                        id.m_cDataLevel, ring);
}

void Colour(uint32_t c, float* out) {
    out[0] = CVColor::m_table[c & 0xFF];
    out[1] = CVColor::m_table[(c >> 8) & 0xFF];
    out[2] = CVColor::m_table[(c >> 16) & 0xFF];
    out[3] = CVColor::m_table[(c >> 24) & 0xFF];
}

}  // namespace

CVertexDataRoadSurface::~CVertexDataRoadSurface() {
    for (int i = 0; i < m_arrKeys.GetSize(); ++i) VDelete(m_arrKeys[i].tracers);
    m_arrKeys.RemoveAll();
    m_vecChunks.clear();
}

CRoadSurfaceDrawObj::CRoadSurfaceDrawObj() : m_pTopData(nullptr), m_pSideData(nullptr) {
    m_nGroupKey = 15;
    m_arrTopKeys.SetSize(0, 64);
    m_arrSideKeys.SetSize(0, 64);
}

CRoadSurfaceDrawObj::~CRoadSurfaceDrawObj() { Release(); }

void CRoadSurfaceDrawObj::FormatVBOKey(CZVDBID* id, int) {
    if (!id) return;
    m_tileId = *id;
    FormatShortKey(m_strTopKey, *id, m_fOrder, "_roadsurf");
    FormatShortKey(m_strSideKey, *id, m_fOrder, "_roadsides");
}

void CRoadSurfaceDrawObj::Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE) {
    if (!m_pLayer || !m_pLayer->GetRenderEngine()) return;
    const EMAPSCENE scene = m_pLayer->GetSceneMode();
    CalculateTop(layer, level, style, scene);
    CalculateSides(layer, level, style, scene);
    GenerateDrawKeys(MAPDIS_SURFACE, level, scene);
    InitRenderStates();
}

CVertexDataRoadSurface* CRoadSurfaceDrawObj::TakeData(const CVString& key, Build build, CZVDBGeoLayer* layer,
                                                      unsigned int level, EMAPSCENE scene) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    // Without a key the cache keeps nothing: the object has no data.
    if (!engine || key.IsEmpty()) return nullptr;
    CVertexDataBase* data =
        TakeVertexData(key, [&]() -> CVertexDataBase* { return (this->*build)(layer, level, scene, *engine); });
    auto* surface = dynamic_cast<CVertexDataRoadSurface*>(data);
    if (!surface) DropVertexData(key, data);
    return surface;
}

void CRoadSurfaceDrawObj::CalculateTop(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE scene) {
    if (m_pTopData) return;
    m_pTopData = TakeData(m_strTopKey, &CRoadSurfaceDrawObj::BuildTop, layer, level, scene);
}

void CRoadSurfaceDrawObj::CalculateSides(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE scene) {
    if (m_pSideData) return;
    m_pSideData = TakeData(m_strSideKey, &CRoadSurfaceDrawObj::BuildSides, layer, level, scene);
}

CVertexDataRoadSurface* CRoadSurfaceDrawObj::BuildTop(CZVDBGeoLayer* layer, unsigned int, EMAPSCENE,
                                                      _tavmo_vi::RenderEngine& engine) {
    auto* data = new CVertexDataRoadSurface();
    if (!data) return nullptr;
    CSurfaceMesh mesh(1024);
    std::vector<_VPointF3> ring;
    std::vector<const CZVDBGeoBRegion2D*> ordered;
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = layer ? layer->GetData(sets) : 0;
    for (int p = 0; p < setCount && sets; ++p) {
        CZVDBGeoObjSet* set = sets[p];
        const CZVDBGeoObj* first = set ? FirstGeoObject(*set) : nullptr;
        if (!first) continue;
        // Flat regions first, then raised ones, each in the set's order.
        ordered.clear();
        for (int raised = 0; raised < 2; ++raised) {
            for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
                const auto* region = dynamic_cast<const CZVDBGeoBRegion2D*>(obj.get());
                if (region && (region->m_bHasHeight != 0) == (raised != 0)) ordered.push_back(region);
            }
        }
        KeyBuilder keys(*data, mesh);
        keys.Start(static_cast<int>(set->GetStyle()), p + 1, *first);
        bool havePrevious = false, prevElevated = false, prevBelow = false, prevHeight = false;
        for (const CZVDBGeoBRegion2D* region : ordered) {
            if (!DrawnRing(*region, m_tileId, ring)) continue;
            const bool below = BelowGround(ring);
            const bool height = region->m_bHasHeight != 0;
            if (havePrevious && keys.Covers() &&
                (below != prevBelow || height != prevHeight || !SameAttributes(keys.Current(), *region))) {
                keys.Close(prevElevated);
                SetTracer(keys.Current(), region->m_cViewMask, region->GetSceneAttr());
            } else if (havePrevious && !keys.Covers() && !SameAttributes(keys.Current(), *region)) {
                SetTracer(keys.Current(), region->m_cViewMask, region->GetSceneAttr());
            }
            havePrevious = true;
            prevBelow = below;
            prevHeight = height;
            prevElevated = height && !below;
            const unsigned n = static_cast<unsigned>(ring.size());
            if (!keys.Room(n, prevElevated, engine)) continue;
            if (region->m_bPointHeights && m_nGroupKey == 15)
                _tavmo_vi::vi_map::ZGLCreatePolySurfaceListCDT(mesh.m_vertices, mesh.m_indices, ring.data(), n, 0,
                                                               1.0f);
            else
                _tavmo_vi::vi_map::ZGLCreatePolySurfaceListF(mesh.m_vertices, mesh.m_indices, ring.data(), n, 0, 1.0f);
        }
        keys.Close(prevElevated);
    }
    mesh.Flush(engine, data->m_vecChunks);
    return data;
}

CVertexDataRoadSurface* CRoadSurfaceDrawObj::BuildSides(CZVDBGeoLayer* layer, unsigned int level, EMAPSCENE scene,
                                                        _tavmo_vi::RenderEngine& engine) {
    auto* data = new CVertexDataRoadSurface();
    if (!data) return nullptr;
    IVStyleInterface* style = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    CSurfaceMesh mesh(1024);
    std::vector<_VPointF3> ring;
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = layer && style ? layer->GetData(sets) : 0;
    for (int p = 0; p < setCount && sets; ++p) {
        CZVDBGeoObjSet* set = sets[p];
        const CZVDBGeoObj* first = set ? FirstGeoObject(*set) : nullptr;
        if (!first) continue;
        const auto* rec = static_cast<const tagMapDisSurfaceStyle*>(
            style->GetResParam(set->GetStyle(), level, MAPDIS_SURFACE, scene));
        if (!rec || rec->nKind != MAPDIS_SURFACE) continue;
        const float depth = rec->fRatio < kMinSideHeight ? kDefaultSideHeight : rec->fRatio;
        KeyBuilder keys(*data, mesh);
        keys.Start(static_cast<int>(set->GetStyle()), p + 1, *first);
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            const auto* region = dynamic_cast<const CZVDBGeoBRegion2D*>(obj.get());
            if (!region || !region->m_bHasHeight) continue;
            if (!SameAttributes(keys.Current(), *region)) {
                keys.Close(true);
                SetTracer(keys.Current(), region->m_cViewMask, region->GetSceneAttr());
            }
            if (m_nGroupKey != 15 || !DrawnRing(*region, m_tileId, ring) || Corners(ring) <= 2) continue;
            if (!keys.Room(static_cast<unsigned>(ring.size()) * 2u, true, engine)) continue;
            // Each outline point and its foot; a quad (two triangles) per edge.
            for (size_t i = 0; i < ring.size(); ++i) {
                const int l = mesh.m_vertices.GetSize();
                _VPointF3 top = ring[i];
                _VPointF3 foot{top.x, top.y, top.z - depth};
                mesh.m_vertices.Add(top);
                mesh.m_vertices.Add(foot);
                if (i == 0) continue;
                const unsigned short t[6] = {static_cast<unsigned short>(l - 2), static_cast<unsigned short>(l - 1),
                                             static_cast<unsigned short>(l),     static_cast<unsigned short>(l - 1),
                                             static_cast<unsigned short>(l + 1), static_cast<unsigned short>(l)};
                for (unsigned short v : t) mesh.m_indices.Add(v);
            }
        }
        keys.Close(true);
    }
    mesh.Flush(engine, data->m_vecChunks);
    return data;
}

void CRoadSurfaceDrawObj::GenerateDrawKeys(EMAPDISSTYLE displayStyle, unsigned int level, EMAPSCENE scene) {
    if (!m_pTopData || !m_pSideData) return;
    AppendKeys(*m_pTopData, false, displayStyle, level, scene);
    AppendKeys(*m_pSideData, true, displayStyle, level, scene);
}

void CRoadSurfaceDrawObj::AppendKeys(const CVertexDataRoadSurface& data, bool sides, EMAPDISSTYLE displayStyle,
                                     unsigned int level, EMAPSCENE scene) {
    IVStyleInterface* style = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    if (!style) return;
    for (int i = 0; i < data.m_arrKeys.GetSize(); ++i) {
        const Key& v = data.m_arrKeys[i];
        const int mask = GetSceneTracer(static_cast<int>(v.mask), v.tracers);
        if (!IsLevelVisible(mask, m_tileId.m_cGroupFirstLevel, m_tileId.m_cReqLevel)) continue;
        const auto* rec = static_cast<const tagMapDisSurfaceStyle*>(
            style->GetResParam(static_cast<unsigned int>(v.nStyleId), level, displayStyle, scene));
        if (!rec || rec->nKind != MAPDIS_SURFACE) continue;
        tagRoadSurfaceDrawKey key;
        Colour(sides ? static_cast<uint32_t>(rec->nValue10) : rec->nValue2, key.fColor);
        key.nIndexStart = v.nIndexStart;
        key.nIndexCount = v.nIndexCount;
        key.sSetOrdinal = v.sSetOrdinal;
        key.sElevated = v.sElevated;
        key.nChunk = v.nChunk;
        (sides ? m_arrSideKeys : m_arrTopKeys).Add(key);
    }
}

void CRoadSurfaceDrawObj::InitRenderStates() {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    using namespace _tavmo_vi;
    const RenderPiplineDescriptor plain = CSurfaceDrawObj::AreaPipeline(eKShaderPositionPureColor);
    RenderPiplineDescriptor shadow = plain;
    shadow.shaderType = eKShaderPositionPureColorShadow;
    shadow.colorAttachment.sourceRGBBlendFactor = eBlendZero;
    shadow.colorAttachment.destinationRGBBlendFactor = eBlendSourceColor;
    shadow.colorAttachment.sourceAlphaBlendFactor = eBlendZero;
    shadow.colorAttachment.destinationAlphaBlendFactor = eBlendSourceColor;

    DepthStencilDescriptor flat;
    flat.depthCompareFunction = eCompareLessEqual;
    flat.depthWriteEnabled = true;
    flat.stencilEnabled = false;
    DepthStencilDescriptor raised = flat;
    raised.stencilEnabled = true;
    raised.stencilCompareFunction = eCompareAlways;
    raised.stencilFailureOperation = eStencilKeep;
    raised.depthFailureOperation = eStencilReplace;
    raised.depthStencilPassOperation = eStencilReplace;
    DepthStencilDescriptor cast;
    cast.depthCompareFunction = eCompareAlways;
    cast.depthWriteEnabled = true;
    cast.stencilEnabled = true;
    cast.stencilCompareFunction = eCompareEqual;
    cast.stencilFailureOperation = eStencilKeep;
    cast.depthFailureOperation = eStencilIncrementClamp;
    cast.depthStencilPassOperation = eStencilIncrementClamp;

    m_stFlatStates.pipeline = engine->createRenderPipelineWithDescriptor(plain);
    m_stFlatStates.depthStencil = engine->createDepthStencilWithDescriptor(flat);
    m_stElevatedStates.pipeline = engine->createRenderPipelineWithDescriptor(plain);
    m_stElevatedStates.depthStencil = engine->createDepthStencilWithDescriptor(raised);
    m_stShadowStates.pipeline = engine->createRenderPipelineWithDescriptor(shadow);
    m_stShadowStates.depthStencil = engine->createDepthStencilWithDescriptor(cast);
    m_pMatrixUniforms = engine->createUniformBufferWithSize(64);
    m_pColorUniforms = engine->createUniformBufferWithSize(16);
}

void CRoadSurfaceDrawObj::Release() {
    CVertexDataBase* top = m_pTopData;
    DropVertexData(m_strTopKey, top);
    m_pTopData = nullptr;
    m_arrTopKeys.RemoveAll();
    CVertexDataBase* sides = m_pSideData;
    DropVertexData(m_strSideKey, sides);
    m_pSideData = nullptr;
    m_arrSideKeys.RemoveAll();
}

// Drawing.

void CRoadSurfaceDrawObj::Draw(CMapStatus& status, DRAW_TYPE type) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine || !engine->m_camera || !m_pMatrixUniforms || !m_pColorUniforms) return;
    _tavmo_vi::RenderMatrix model;
    GetModelMatrix(status, model);
    _tavmo_vi::MVPMatrix_Uniforms matrix{};
    engine->m_camera->getMVPMatrix(model, matrix.u_MVPMatrix);
    m_pMatrixUniforms->updateUniforms(&matrix);
    m_pMatrixUniforms->syncUniformData();
    DrawSides(status, type);
    DrawTop(status, type);
}

void CRoadSurfaceDrawObj::DrawTop(CMapStatus& status, DRAW_TYPE type) { DrawKeys(status, type, m_pTopData, m_arrTopKeys); }

void CRoadSurfaceDrawObj::DrawSides(CMapStatus& status, DRAW_TYPE type) {
    if (static_cast<int>(type) == kShadowDrawType) return;
    DrawKeys(status, type, m_pSideData, m_arrSideKeys);
}

void CRoadSurfaceDrawObj::DrawKeys(CMapStatus& status, DRAW_TYPE type, const CVertexDataRoadSurface* data,
                                   const CVArray<tagRoadSurfaceDrawKey, tagRoadSurfaceDrawKey&>& keys) {
    if (!data || !m_pLayer || !m_pLayer->GetRenderEngine()) return;
    for (int i = 0; i < keys.GetSize(); ++i) DrawTrianglesWithKey(status, keys[i], *data, type);
}

void CRoadSurfaceDrawObj::DrawTrianglesWithKey(CMapStatus& status, const tagRoadSurfaceDrawKey& key,
                                               const CVertexDataRoadSurface& data, DRAW_TYPE type) {
    if (key.nChunk < 0 || static_cast<size_t>(key.nChunk) >= data.m_vecChunks.size()) return;
    const CVertexDataRoadSurface::Chunk& chunk = data.m_vecChunks[static_cast<size_t>(key.nChunk)];
    if (!chunk.pVertexBuffer || !chunk.pIndexBuffer) return;
    const unsigned vertices = chunk.pVertexBuffer->getBufferLength() / sizeof(_VPointF3);
    if (vertices < 1 || vertices > static_cast<unsigned>(kMaxChunkVertices)) return;
    if (key.nIndexStart < 0 || key.nIndexCount <= 0 ||
        static_cast<unsigned long long>(key.nIndexStart) + static_cast<unsigned>(key.nIndexCount) >
            chunk.pIndexBuffer->getBufferLength() / 2u)
        return;
    const bool shadow = static_cast<int>(type) == kShadowDrawType;
    if (shadow && key.sElevated <= 0) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render) return;
    _tavmo_vi::SingleColor_Frag_Uniforms colour{};
    if (shadow) {
        m_stShadowStates.polygonOffsetFactor = 0.0f;
        m_stShadowStates.polygonOffsetUnits = 0.0f;
        render->setRenderStatus(m_stShadowStates);
        render->setStencilReferenceValue(0);
        const float c[4] = {kShadowShade, kShadowShade, kShadowShade, 1.0f};
        std::copy(c, c + 4, colour.u_color);
    } else {
        DrawProperties::UpdateMaxRoadSurfaceStyleNumber(key.sSetOrdinal);
        _tavmo_vi::RenderStates& states = key.sElevated > 0 ? m_stElevatedStates : m_stFlatStates;
        states.polygonOffsetFactor = 0.0f;
        states.polygonOffsetUnits =
            static_cast<float>(key.sSetOrdinal) * DrawProperties::GetPolygonOffsetUnit(&status);
        render->setRenderStatus(states);
        if (key.sElevated > 0) render->setStencilReferenceValue(1);
        std::copy(key.fColor, key.fColor + 4, colour.u_color);
    }
    render->setVertexBuffer(chunk.pVertexBuffer, 0);
    render->setVertexUniformBuffer(m_pMatrixUniforms, 1);
    m_pColorUniforms->updateUniforms(&colour);
    m_pColorUniforms->syncUniformData();
    render->setFragmentUniformBuffer(m_pColorUniforms, 0);
    render->drawIndexedPrimitives(_tavmo_vi::ePrimitiveTriangles, key.nIndexCount, _tavmo_vi::eIndexUInt16,
                                  chunk.pIndexBuffer, key.nIndexStart);
}

}  // namespace _tavmo_framework
