#include "app/map/basemap/drawobj/BridgePierDrawObj.h"

#include <cmath>
#include <vector>

#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

// Vertices of one tile's columns; later piers are left out (and logged).
constexpr size_t kMaxTileVertices = 1u << 22;

bool Finite(const CZVDBGeoBridgePier& p) {
    return std::isfinite(p.m_fX) && std::isfinite(p.m_fY) && std::isfinite(p.m_fZ) && std::isfinite(p.m_fRadius);
}

template <typename T>
std::shared_ptr<_tavmo_vi::VertexBuffer> Upload(_tavmo_vi::RenderEngine& engine, const std::vector<T>& items) {
    return engine.createBufferWithBytes(items.data(), static_cast<unsigned>(items.size() * sizeof(T)),
                                        _tavmo_vi::eStorageModeGPU);
}

}  // namespace

CBridgePierDrawObj::CBridgePierDrawObj() : m_pVertexData(nullptr) {
    m_nGroupKey = kGroupKey;
    m_arrDrawKeys.SetSize(0, 64);
}

CBridgePierDrawObj::~CBridgePierDrawObj() { Release(); }

void CBridgePierDrawObj::Ring(float x, float y, float z, float r, _VPointF3 out[kRingPoints]) {
    out[0] = _VPointF3{x + r, y, z};
    for (int k = 1; k < kRingPoints; ++k) {
        const float a = static_cast<float>(k) * 6.2831855f / 30.0f;
        out[k] = _VPointF3{static_cast<float>(x + r * std::cos(static_cast<double>(a))),
                           static_cast<float>(y + r * std::sin(static_cast<double>(a))), z};
    }
}

void CBridgePierDrawObj::FormatVBOKey(CZVDBID* id, int) {
    if (!id || !m_pLayer) return;
    const CVRect& b = id->m_rcBound;
    m_strKey.Format("%d_%d_%d_%d_%d_%d_%d_%d_%d_bridge_pt", static_cast<int>(id->m_cDrawLevel),
                    static_cast<int>(id->m_cDataLevel), id->m_nIdKind, b.left, b.right, b.top, b.bottom,
                    static_cast<int>(m_fOrder), static_cast<int>(m_pLayer->GetSceneMode()));
}

void CBridgePierDrawObj::Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    Release();
    const EMAPSCENE scene = m_pLayer->GetSceneMode();
    CVertexDataBase* data =
        TakeVertexData(m_strKey, [&]() -> CVertexDataBase* { return BuildData(layer, level, scene, *engine); });
    m_pVertexData = dynamic_cast<CVertexDataBridgePier*>(data);
    if (!m_pVertexData) {
        DropVertexData(m_strKey, data);
        return;
    }
    GenerateDrawKeys(MAPDIS_SURFACE3D, level, scene);
}

CVertexDataBridgePier* CBridgePierDrawObj::BuildData(CZVDBGeoLayer* layer, unsigned int level, EMAPSCENE scene,
                                                     _tavmo_vi::RenderEngine& engine) {
    IVStyleInterface* styles = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    if (!styles) return nullptr;
    auto* data = new CVertexDataBridgePier();
    if (!data) return nullptr;
    std::vector<_VPointF3> vertices;
    std::vector<uint32_t> colours;
    vertices.reserve(1024);
    colours.reserve(1024);
    _VPointF3 ring[kRingPoints];
    // One column's walls: the wall builder caps its lists at 16-bit indices.
    _tavmo_vi::vi_map::VertexArray wall;
    _tavmo_vi::vi_map::ColorArray wallColours;
    bool logged = false;
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = layer ? layer->GetData(sets) : 0;
    for (int p = 0; p < setCount && sets; ++p) {
        CZVDBGeoObjSet* set = sets[p];
        if (!set || set->GetData().empty()) continue;
        const auto* style = static_cast<const tagMapDisSurface3DStyle*>(
            styles->GetResParam(set->GetStyle(), level, MAPDIS_SURFACE3D, scene));
        if (!style || style->nKind != MAPDIS_SURFACE3D) continue;
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            const std::shared_ptr<CZVDBGeoBridgePier> pier = std::dynamic_pointer_cast<CZVDBGeoBridgePier>(obj);
            if (!pier) continue;
            CVertexDataBridgePier::VertexDataKey key;
            key.nFirstVertex = static_cast<int>(vertices.size());
            key.nStyleId = set->GetStyle();
            wall.RemoveAll();
            wallColours.RemoveAll();
            if (Finite(*pier)) {
                Ring(pier->m_fX, pier->m_fY, pier->m_fZ, pier->m_fRadius, ring);
                _tavmo_vi::vi_map::ZGLCreatePolyHouseSideListF(wall, wallColours, ring, kRingPoints,
                                                               static_cast<unsigned>(style->nValue8),
                                                               static_cast<uint16_t>(style->nValue2), 1.0f, 1);
            }
            const size_t n = static_cast<size_t>(wall.GetSize());
            if (n == static_cast<size_t>(wallColours.GetSize()) && n > 0) {
                if (vertices.size() + n <= kMaxTileVertices) {
                    vertices.insert(vertices.end(), wall.GetData(), wall.GetData() + n);
                    colours.insert(colours.end(), wallColours.GetData(), wallColours.GetData() + n);
                } else if (!logged) {
                    CVLog::LogTag(kLogWarn, "BridgePierDrawObj", "piers past %zu vertices left out", kMaxTileVertices);
                    logged = true;
                }
            }
            key.nVertexCount = static_cast<int>(vertices.size()) - key.nFirstVertex;
            data->m_arrKeys.Add(key);
        }
    }
    if (vertices.empty() || colours.empty()) {
        delete data;
        return nullptr;
    }
    data->m_pVertices = Upload(engine, vertices);
    data->m_pColors = Upload(engine, colours);
    return data;
}

void CBridgePierDrawObj::GenerateDrawKeys(EMAPDISSTYLE kind, unsigned int level, EMAPSCENE scene) {
    IVStyleInterface* styles = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    if (!m_pVertexData || !styles) return;
    for (int i = 0; i < m_pVertexData->m_arrKeys.GetSize(); ++i) {
        const CVertexDataBridgePier::VertexDataKey& v = m_pVertexData->m_arrKeys[i];
        if (!styles->GetResParam(v.nStyleId, level, kind, scene)) continue;
        tagDrawKey key;
        key.nStyleId = static_cast<int>(v.nStyleId);
        key.nFirstVertex = v.nFirstVertex;
        key.nVertexCount = v.nVertexCount;
        m_arrDrawKeys.Add(key);
    }
}

void CBridgePierDrawObj::Release() {
    CVertexDataBase* data = m_pVertexData;
    DropVertexData(m_strKey, data);
    m_pVertexData = nullptr;
    m_arrDrawKeys.RemoveAll();
}

void CBridgePierDrawObj::InitRenderStates(_tavmo_vi::RenderEngine& engine) {
    using namespace _tavmo_vi;
    RenderPiplineDescriptor pipeline;
    pipeline.shaderType = eKShaderPositionColor;
    pipeline.colorAttachment.blendingEnabled = false;
    pipeline.colorAttachment.sourceRGBBlendFactor = eBlendSourceAlpha;
    pipeline.colorAttachment.destinationRGBBlendFactor = eBlendOneMinusSourceAlpha;
    pipeline.colorAttachment.rgbBlendOperation = eBlendOpAdd;
    pipeline.colorAttachment.sourceAlphaBlendFactor = eBlendSourceAlpha;
    pipeline.colorAttachment.destinationAlphaBlendFactor = eBlendOneMinusSourceAlpha;
    pipeline.colorAttachment.alphaBlendOperation = eBlendOpAdd;
    pipeline.colorAttachment.writeMask = eColorWriteAll;
    DepthStencilDescriptor depth;
    depth.depthCompareFunction = eCompareLessEqual;
    depth.depthWriteEnabled = true;
    depth.stencilEnabled = true;
    depth.stencilCompareFunction = eCompareAlways;
    depth.stencilFailureOperation = eStencilKeep;
    depth.depthFailureOperation = eStencilKeep;
    depth.depthStencilPassOperation = eStencilReplace;
    depth.readMask = 0xFF;
    depth.writeMask = 0xFF;
    m_stStates.pipeline = engine.createRenderPipelineWithDescriptor(pipeline);
    m_stStates.depthStencil = engine.createDepthStencilWithDescriptor(depth);
    m_stStates.polygonOffsetFactor = m_stStates.polygonOffsetUnits = 0.0f;
    m_stStates.cullMode = eCullNone;
}

void CBridgePierDrawObj::Draw(CMapStatus& status, DRAW_TYPE) {
    if (std::fabs(status.overlooking) < kMinOverlooking || m_arrDrawKeys.GetSize() == 0 || !m_pLayer) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    if (!engine || !engine->m_camera || !m_pVertexData || !m_pVertexData->m_pVertices || !m_pVertexData->m_pColors)
        return;
    std::shared_ptr<_tavmo_vi::Render> render = engine->getRender();
    if (!render) return;
    if (!m_stStates.pipeline) InitRenderStates(*engine);
    render->setRenderStatus(m_stStates);
    render->setStencilReferenceValue(1);
    _tavmo_vi::RenderMatrix model;
    CLineDrawObj::TileMatrix(m_ptOrigin, m_nLevel, status, model);
    if (!m_pMatrixUniforms) m_pMatrixUniforms = engine->createUniformBufferWithSize(64);
    if (!m_pFragUniforms) m_pFragUniforms = engine->createUniformBufferWithSize(8);
    if (!m_pMatrixUniforms || !m_pFragUniforms) return;
    _tavmo_vi::MVPMatrix_Uniforms matrix{};
    engine->m_camera->getMVPMatrix(model, matrix.u_MVPMatrix);
    m_pMatrixUniforms->updateUniforms(&matrix);
    m_pMatrixUniforms->syncUniformData();
    _tavmo_vi::PositionColor_Frag_Uniforms frag{};
    frag.u_bUseColorAlpha = false;
    frag.u_fColorAlpha = 0.0f;
    m_pFragUniforms->updateUniforms(&frag);
    m_pFragUniforms->syncUniformData();
    render->setVertexBuffer(m_pVertexData->m_pVertices, 0);
    render->setVertexBuffer(m_pVertexData->m_pColors, 1);
    render->setVertexUniformBuffer(m_pMatrixUniforms, 2);
    render->setFragmentUniformBuffer(m_pFragUniforms, 0);
    const unsigned vertices = m_pVertexData->m_pVertices->getBufferLength() / sizeof(_VPointF3);
    for (int i = 0; i < m_arrDrawKeys.GetSize(); ++i) {
        const tagDrawKey& k = m_arrDrawKeys[i];
        if (k.nFirstVertex < 0 || k.nVertexCount <= 0 ||
            static_cast<unsigned long long>(k.nFirstVertex) + static_cast<unsigned>(k.nVertexCount) > vertices)
            continue;
        render->drawPrimitves(_tavmo_vi::ePrimitiveTriangles, k.nFirstVertex, k.nVertexCount);
    }
}

}  // namespace _tavmo_framework
