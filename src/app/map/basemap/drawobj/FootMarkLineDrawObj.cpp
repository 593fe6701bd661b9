#include "app/map/basemap/drawobj/FootMarkLineDrawObj.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/map/basemap/drawobj/ShapeAlgorithm.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vmap/DrawProperties.h"
#include "app/map/basemap/vmap/VMapControl.h"

namespace _tavmo_framework {

namespace {
// The controller's road-hat texture.
constexpr int kFootMarkTexture = 3;
}  // namespace

CFootMarkLineDrawObj::CFootMarkLineDrawObj() : m_bShared(1), m_pVertexData(nullptr), m_bRenderReady(0) {
    m_nGroupKey = 4;
    m_arrDrawKeys.SetSize(0, 5);
}

CFootMarkLineDrawObj::~CFootMarkLineDrawObj() { Release(); }

void CFootMarkLineDrawObj::Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order) {
    CDrawObj::Init(origin, layer, level, order);
}

void CFootMarkLineDrawObj::FormatVBOKey(CZVDBID* id, int level) {
    if (id) CLineDrawObj::FormatLineKeys(m_strPtKey, m_strTxKey, *id, level, m_fOrder, m_bShared != 0, "");
}

const CVString& CFootMarkLineDrawObj::ShareKey() const {
    static const CVString kNone;
    return m_bShared ? m_strPtKey : kNone;
}

void CFootMarkLineDrawObj::Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE) {
    Release();
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    CVertexDataBase* data = TakeVertexData(
        ShareKey(), [&]() -> CVertexDataBase* { return CalculateData(layer, level, engine.get()); });
    m_pVertexData = dynamic_cast<CVertexDataLine*>(data);
    if (!m_pVertexData) {
        DropVertexData(ShareKey(), data);
        return;
    }
    GenerateDrawKeys(level, m_pLayer->GetSceneMode());
}

CVertexDataLine* CFootMarkLineDrawObj::CalculateData(CZVDBGeoLayer* layer, unsigned int,
                                                     _tavmo_vi::RenderEngine* engine) {
    CVertexDataLine* data = new CVertexDataLine();
    if (!data) return nullptr;
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = layer ? layer->GetData(sets) : 0;
    for (int s = 0; s < setCount && sets; ++s) {
        CZVDBGeoObjSet* set = sets[s];
        if (!set) continue;
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            const CZVDBGeoBArc* arc = dynamic_cast<const CZVDBGeoBArc*>(obj.get());
            if (!arc || arc->GetCount() < 2) continue;
            const size_t first = data->m_vecVertices.size();
            if (const _VPointF3* f = arc->GetDataF()) {
                CShapeAlgorithm::TrangleLine(f, arc->GetCount(), data->m_vecVertices, data->m_vecNormals, 0, 0);
            } else if (const _VPointS3* p = arc->GetData()) {
                CShapeAlgorithm::TrangleLine(p, arc->GetCount(), data->m_vecVertices, data->m_vecNormals, 0, 0);
            }
            const size_t end = data->m_vecVertices.size();
            if (end == first || end > static_cast<size_t>(INT_MAX)) continue;
            CVertexDataLine::DataKey key;
            key.nFirst = static_cast<int>(first);
            key.nCount = static_cast<int>(end - first);
            key.nStyleId = static_cast<int>(set->GetStyle());
            key.nExtraWidth = static_cast<int>(arc->m_nLineAttr);
            key.nMask = arc->m_cViewMask;
            data->m_vecKeys.push_back(key);
        }
    }
    data->m_vecKeys.shrink_to_fit();
    CLineDrawObj::PlaceStreams(engine, *data, !m_strPtKey.IsEmpty());
    return data;
}

void CFootMarkLineDrawObj::GenerateDrawKeys(unsigned int level, EMAPSCENE scene) {
    if (!m_pVertexData) return;
    const std::vector<CVertexDataLine::DataKey>& keys = m_pVertexData->m_vecKeys;
    tagLineStyle style{};
    style.clrLine = kDefaultColour;
    IVStyleInterface* styles = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    if (!keys.empty() && styles) {
        if (const auto* found = static_cast<const tagLineStyle*>(styles->GetLineDrawParam(keys.front().nStyleId)))
            style = *found;
    }
    for (size_t i = 0; i < keys.size(); ++i) GeneratePolyLineKeys(&keys[i], &keys[i] + 1, &style, level, scene);
}

void CFootMarkLineDrawObj::GeneratePolyLineKeys(const CVertexDataLine::DataKey* first,
                                                const CVertexDataLine::DataKey* end, const tagLineStyle* style,
                                                unsigned int level, EMAPSCENE) {
    if (!first || !end || first >= end || !style) return;
    const float v = static_cast<float>(static_cast<unsigned int>(first->nExtraWidth));
    const float opacity = 0.035f * v + 0.6f;
    const uint32_t alpha = opacity < 0.9999f ? static_cast<uint32_t>(opacity * 255.0f) : 0xFFu;
    const uint32_t colour = style->clrLine | (alpha << 24);
    const float width = std::min((v * 0.05f + 1.0f) * 1.7f, 4.25f);
    for (const CVertexDataLine::DataKey* d = first; d < end; ++d) {
        if (d->nCount == 0) continue;
        tagLineDrawKey key;
        key.nColor = colour;
        key.fWidth = width;
        key.nStyleId = first->nStyleId;
        key.bLevelInterp = 1;
        key.cLevel = static_cast<uint8_t>(level);
        key.sExtraWidth = static_cast<short>(first->nExtraWidth);
        key.sOption = 1;
        key.nFirst = d->nFirst;
        key.nCount = d->nCount;
        m_arrDrawKeys.Add(key);
    }
}

void CFootMarkLineDrawObj::InitRenderStatus() {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    m_stRenderStates.pipeline =
        engine->createRenderPipelineWithDescriptor(CLineDrawObj::LinePipeline(_tavmo_vi::eKShaderVectorLineTexture));
    if (m_bDepthTest) m_stRenderStates.polygonOffsetFactor = -0.0f;
    engine->createUniformBufferWithType(_tavmo_vi::eKShaderVectorLineTexture, m_pVertUniforms, m_pFragUniforms);
    m_bRenderReady = 1;
}

void CFootMarkLineDrawObj::TransfromMatirx(CMapStatus& status, _tavmo_vi::RenderMatrix& matrix) {
    CLineDrawObj::TileMatrix(m_ptOrigin, m_nLevel, status, matrix);
}

void CFootMarkLineDrawObj::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!m_pVertexData) return;
    if (!m_bRenderReady) InitRenderStatus();
    if (m_bRenderReady) DrawGridRoad(status);
}

void CFootMarkLineDrawObj::DrawGridRoad(CMapStatus& status) {
    if (!m_pVertexData || m_arrDrawKeys.GetSize() == 0 || !m_pVertUniforms || !m_pFragUniforms) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    CVMapControl* control = m_pLayer ? dynamic_cast<CVMapControl*>(m_pLayer->GetMapControl()) : nullptr;
    std::shared_ptr<_tavmo_vi::RenderTexture> texture = control ? control->BaseTexture(kFootMarkTexture) : nullptr;
    if (!render || !engine->m_camera || !texture) return;
    _tavmo_vi::RenderMatrix model;
    TransfromMatirx(status, model);
    if (m_bDepthTest)
        m_stRenderStates.polygonOffsetUnits =
            DrawProperties::GetPolygonOffsetUnit(&status) * static_cast<float>(DrawProperties::GetOrderForRoadLines());
    render->setRenderStatus(m_stRenderStates);
    const int vertices = CLineDrawObj::BindStreams(*render, *m_pVertexData, false);
    if (vertices < 0) return;
    // Mipmap filtering only where the texture has mipmaps: an incomplete
    // texture samples black.
    _tavmo_vi::SamplerDescriptor sd;
    sd.magFilter = _tavmo_vi::eMagFilterLinear;
    sd.minFilter = texture->isMipmap() ? _tavmo_vi::eMinFilterLinearMipmapLinear : _tavmo_vi::eMinFilterLinear;
    sd.wrapS = _tavmo_vi::eWrapClampToEdge;
    sd.wrapT = _tavmo_vi::eWrapClampToEdge;
    std::shared_ptr<_tavmo_vi::TextureSampler> sampler = engine->createSamplerWithDescriptor(sd);
    const float k = std::pow(2.0f, status.level - static_cast<float>(m_nLevel));
    _tavmo_vi::VectorLineTexture_Vert_Uniforms vert{};
    _tavmo_vi::VectorLineTexture_Frag_Uniforms frag{};
    vert.u_gl_to_pixel = std::pow(2.0f, std::round(status.level) - static_cast<float>(m_nLevel));
    vert.u_tex_height = 1.0f;
    frag.u_max_repeat_count = 1.0f;
    engine->m_camera->getMVPMatrix(model, vert.u_MVPMatrix);
    for (int i = 0; i < m_arrDrawKeys.GetSize(); ++i) {
        const tagLineDrawKey& key = m_arrDrawKeys[i];
        if (!CLineDrawObj::RunFits(key.nFirst, key.nCount, vertices)) continue;
        render->setTextureAndSampler(texture, sampler, 0);
        vert.u_line_width = key.fWidth / k;
        const uint32_t c = key.nColor;
        ColorHelper::FillColorArray(frag.u_color, CVColor::m_table[c & 0xFF], CVColor::m_table[(c >> 8) & 0xFF],
                                    CVColor::m_table[(c >> 16) & 0xFF], CVColor::m_table[(c >> 24) & 0xFF]);
        vert.u_option = key.sOption;
        frag.u_option = key.sOption;
        m_pVertUniforms->updateUniforms(&vert);
        m_pVertUniforms->syncUniformData();
        m_pFragUniforms->updateUniforms(&frag);
        m_pFragUniforms->syncUniformData();
        render->setVertexUniformBuffer(m_pVertUniforms, 2);
        render->setFragmentUniformBuffer(m_pFragUniforms, 0);
        render->drawPrimitves(_tavmo_vi::ePrimitiveTriangleStrip, key.nFirst, key.nCount);
    }
}

void CFootMarkLineDrawObj::Release() {
    CVertexDataBase* data = m_pVertexData;
    DropVertexData(ShareKey(), data);
    m_pVertexData = nullptr;
    m_arrDrawKeys.RemoveAll();
}

}  // namespace _tavmo_framework
