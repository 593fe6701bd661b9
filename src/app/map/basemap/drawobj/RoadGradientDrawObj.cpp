#include "app/map/basemap/drawobj/RoadGradientDrawObj.h"

#include <algorithm>
#include <cmath>

#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "app/map/basemap/vmap/DrawProperties.h"
#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/com/render/render_uniforms.h"

namespace _tavmo_framework {

namespace {

constexpr float kSamePoint = 1e-6f;

void Colour(uint32_t c, float* out) {
    out[0] = CVColor::m_table[c & 0xFF];
    out[1] = CVColor::m_table[(c >> 8) & 0xFF];
    out[2] = CVColor::m_table[(c >> 16) & 0xFF];
    out[3] = CVColor::m_table[(c >> 24) & 0xFF];
}

}  // namespace

CVertexDataGradient::~CVertexDataGradient() {
    for (int i = 0; i < m_arrKeys.GetSize(); ++i) VDelete(m_arrKeys[i].tracers);
    m_arrKeys.RemoveAll();
    m_vecChunks.clear();
}

CRoadGradientDrawObj::CRoadGradientDrawObj() : m_cReqLevel(0), m_cStepLevel(0), m_pVertexData(nullptr) {
    m_nGroupKey = 20;
    m_arrDrawKeys.SetSize(0, 64);
}

CRoadGradientDrawObj::~CRoadGradientDrawObj() { Release(); }

void CRoadGradientDrawObj::Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order) {
    CDrawObj::Init(origin, layer, level, order);
    InitRenderStatus();
}

void CRoadGradientDrawObj::FormatVBOKey(CZVDBID* id, int) {
    if (!id) return;
    FormatShortKey(m_strKey, *id, m_fOrder, "_gradient_pt");
    m_cReqLevel = static_cast<uint8_t>(id->m_cReqLevel);
    m_cStepLevel = static_cast<uint8_t>(id->m_cGroupFirstLevel);
}

void CRoadGradientDrawObj::InitRenderStatus() {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    m_stStates.pipeline =
        engine->createRenderPipelineWithDescriptor(CSurfaceDrawObj::AreaPipeline(_tavmo_vi::eKShaderGradient));
    _tavmo_vi::DepthStencilDescriptor depth;
    depth.depthCompareFunction = _tavmo_vi::eCompareAlways;
    depth.depthWriteEnabled = true;
    depth.stencilEnabled = false;
    depth.stencilCompareFunction = _tavmo_vi::eCompareAlways;
    depth.readMask = 0xFF;
    depth.writeMask = 0xFF;
    if (m_bDepthTest) {
        depth.depthCompareFunction = _tavmo_vi::eCompareLessEqual;
        m_stStates.polygonOffsetFactor = 0.0f;
        m_stStates.polygonOffsetUnits = -3.0f * static_cast<float>(DrawProperties::GetOrderForRoadGradient());
    }
    if (m_bNoDepthWrite) depth.depthWriteEnabled = false;
    m_stStates.depthStencil = engine->createDepthStencilWithDescriptor(depth);
    m_pVertUniforms = engine->createUniformBufferWithSize(112);
    m_pFragUniforms = engine->createUniformBufferWithSize(8);
}

void CRoadGradientDrawObj::Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    Release();
    CVertexDataBase* data = TakeVertexData(m_strKey, [&]() -> CVertexDataBase* { return BuildData(layer, *engine); });
    m_pVertexData = dynamic_cast<CVertexDataGradient*>(data);
    if (!m_pVertexData) {
        DropVertexData(m_strKey, data);
        return;
    }
    GenerateDrawKeys(MAPDIS_SURFACE, level, m_pLayer->GetSceneMode());
}

CVertexDataGradient* CRoadGradientDrawObj::BuildData(CZVDBGeoLayer* layer, _tavmo_vi::RenderEngine& engine) {
    auto* data = new CVertexDataGradient();
    if (!data) return nullptr;
    CSurfaceMesh mesh(512);
    std::vector<_VPointF3> ring;
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = layer ? layer->GetData(sets) : 0;
    const CVRect noBound(0, 0, 0, 0);
    for (int s = 0; s < setCount && sets; ++s) {
        CZVDBGeoObjSet* set = sets[s];
        if (!set) continue;
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            auto* g = dynamic_cast<CZVDBGeoRoadGradient*>(obj.get());
            if (!g) continue;
            if (!CSurfaceDrawObj::PrepareRing(g->GetDataF(), g->GetCount(), false, 0, noBound, 18, ring)) continue;
            const unsigned n = static_cast<unsigned>(ring.size());
            if (n > static_cast<unsigned>(CSurfaceDrawObj::kMaxChunkVertices)) continue;
            mesh.MakeRoom(n, engine, data->m_vecChunks, CSurfaceDrawObj::kMaxChunkVertices);
            const int first = mesh.m_indices.GetSize();
            if (g->m_bPointHeights)
                _tavmo_vi::vi_map::ZGLCreatePolySurfaceListCDT(mesh.m_vertices, mesh.m_indices, ring.data(), n, 0,
                                                               1.0f);
            else
                _tavmo_vi::vi_map::ZGLCreatePolySurfaceListF(mesh.m_vertices, mesh.m_indices, ring.data(), n, 0, 1.0f);
            const int count = mesh.m_indices.GetSize() - first;
            if (count == 0) continue;
            if (std::fabs(g->m_fAxisX0 - g->m_fAxisX1) < kSamePoint &&
                std::fabs(g->m_fAxisY0 - g->m_fAxisY1) < kSamePoint)
                continue;
            CVertexDataGradient::VertexDataKey key;
            key.nFirstIndex = first;
            key.nIndexCount = count;
            key.fStart[0] = g->m_fAxisX0;
            key.fStart[1] = g->m_fAxisY0;
            key.fEnd[0] = g->m_fAxisX1;
            key.fEnd[1] = g->m_fAxisY1;
            key.nStartStyle = static_cast<int>(g->m_nGradientValue0);
            key.nEndStyle = static_cast<int>(g->m_nGradientValue1);
            key.nChunk = static_cast<int>(data->m_vecChunks.size());
            SetTracer(key, g->m_cViewMask, g->GetSceneAttr());
            if (g->GetSceneAttr() && g->GetSceneAttr()->GetSize() == 0) {
                VDelete(key.tracers);
                key.tracers = nullptr;
            }
            if (data->m_arrKeys.Add(key) < 0) VDelete(key.tracers);
        }
    }
    mesh.Flush(engine, data->m_vecChunks);
    if (data->m_vecChunks.empty()) {
        delete data;
        return nullptr;
    }
    return data;
}

void CRoadGradientDrawObj::GenerateDrawKeys(EMAPDISSTYLE kind, unsigned int level, EMAPSCENE scene) {
    if (!m_pVertexData || !m_pLayer) return;
    IVStyleInterface* style = m_pLayer->GetStyle();
    if (!style) return;
    for (int i = 0; i < m_pVertexData->m_arrKeys.GetSize(); ++i) {
        const CVertexDataGradient::VertexDataKey& v = m_pVertexData->m_arrKeys[i];
        const int mask = GetSceneTracer(v.mask, v.tracers);
        if (!IsLevelVisible(mask, m_cStepLevel, m_cReqLevel)) continue;
        const auto* a = static_cast<const tagMapDisSurfaceStyle*>(
            style->GetResParam(static_cast<unsigned int>(v.nStartStyle), level, kind, scene));
        const auto* b = static_cast<const tagMapDisSurfaceStyle*>(
            style->GetResParam(static_cast<unsigned int>(v.nEndStyle), level, kind, scene));
        if (!a || !b || a->nKind != MAPDIS_SURFACE || b->nKind != MAPDIS_SURFACE) continue;
        tagGradientDrawKey key;
        key.nFirstIndex = v.nFirstIndex;
        key.nIndexCount = v.nIndexCount;
        std::copy(v.fStart, v.fStart + 3, key.fStart);
        std::copy(v.fEnd, v.fEnd + 3, key.fEnd);
        Colour(a->nValue2, key.fStartColor);
        Colour(b->nValue2, key.fEndColor);
        key.nChunk = v.nChunk;
        m_arrDrawKeys.Add(key);
    }
}

void CRoadGradientDrawObj::Release() {
    m_arrDrawKeys.RemoveAll();
    CVertexDataBase* data = m_pVertexData;
    DropVertexData(m_strKey, data);
    m_pVertexData = nullptr;
}

void CRoadGradientDrawObj::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!m_pLayer || !m_pVertexData || m_pVertexData->m_vecChunks.empty() || !m_pVertUniforms || !m_pFragUniforms)
        return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render || !engine->m_camera) return;
    if (m_bDepthTest)
        m_stStates.polygonOffsetUnits = DrawProperties::GetPolygonOffsetUnit(&status) *
                                        static_cast<float>(DrawProperties::GetOrderForRoadGradient());
    render->setRenderStatus(m_stStates);
    _tavmo_vi::RenderMatrix model;
    CLineDrawObj::TileMatrix(m_ptOrigin, m_nLevel, status, model);
    _tavmo_vi::Gradient_Vert_Uniforms vert{};
    engine->m_camera->getMVPMatrix(model, vert.u_MVPMatrix);
    _tavmo_vi::PositionColor_Frag_Uniforms frag{};
    frag.u_bUseColorAlpha = false;
    frag.u_fColorAlpha = 0.0f;
    m_pFragUniforms->updateUniforms(&frag);
    m_pFragUniforms->syncUniformData();
    render->setFragmentUniformBuffer(m_pFragUniforms, 0);
    int bound = -1;
    for (int i = 0; i < m_arrDrawKeys.GetSize(); ++i) {
        const tagGradientDrawKey& k = m_arrDrawKeys[i];
        if (k.nChunk < 0 || static_cast<size_t>(k.nChunk) >= m_pVertexData->m_vecChunks.size()) continue;
        const CVertexDataSurface::Chunk& chunk = m_pVertexData->m_vecChunks[static_cast<size_t>(k.nChunk)];
        if (!chunk.pVertexBuffer || !chunk.pIndexBuffer) continue;
        const unsigned vertices = chunk.pVertexBuffer->getBufferLength() / sizeof(_VPointF3);
        if (vertices < 1 || vertices > static_cast<unsigned>(CSurfaceDrawObj::kMaxChunkVertices)) continue;
        if (k.nFirstIndex < 0 || k.nIndexCount <= 0 ||
            static_cast<unsigned long long>(k.nFirstIndex) + static_cast<unsigned>(k.nIndexCount) >
                chunk.pIndexBuffer->getBufferLength() / 2u)
            continue;
        if (bound != k.nChunk) {
            render->setVertexBuffer(chunk.pVertexBuffer, 0);
            bound = k.nChunk;
        }
        vert.u_startPoint[0] = k.fStart[0];
        vert.u_startPoint[1] = k.fStart[1];
        vert.u_stopPoint[0] = k.fEnd[0];
        vert.u_stopPoint[1] = k.fEnd[1];
        std::copy(k.fStartColor, k.fStartColor + 4, vert.u_startColor);
        std::copy(k.fEndColor, k.fEndColor + 4, vert.u_stopColor);
        m_pVertUniforms->updateUniforms(&vert);
        m_pVertUniforms->syncUniformData();
        render->setVertexUniformBuffer(m_pVertUniforms, 1);
        render->drawIndexedPrimitives(_tavmo_vi::ePrimitiveTriangles, k.nIndexCount, _tavmo_vi::eIndexUInt16,
                                      chunk.pIndexBuffer, k.nFirstIndex);
    }
}

}  // namespace _tavmo_framework
