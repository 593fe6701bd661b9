#include "app/map/basemap/drawobj/GuideLineDrawObj.h"

#include <cmath>

#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vmap/DrawProperties.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_uniforms.h"

namespace _tavmo_framework {

namespace {

constexpr int kGuideLineType = 17;
constexpr int kGrowBy = 1024;
constexpr unsigned kPositionBytes = 4 * 3 * sizeof(float);
constexpr unsigned kTexCoordBytes = 4 * 2 * sizeof(float);
constexpr unsigned kMatrixBytes = 16 * sizeof(float);

}  // namespace

CGuideLineDrawObj::CGuideLineDrawObj() {
    m_nGroupKey = kGuideLineType;
    m_arrGuideLines.SetSize(0, kGrowBy);
}

CGuideLineDrawObj::~CGuideLineDrawObj() {
    Release();
    m_ubMVP.reset();
    m_vbTex.reset();
    m_vbPos.reset();
    m_stStates.depthStencil.reset();
    m_stStates.pipeline.reset();
}

int CGuideLineDrawObj::MarkMask(const CZVDBGeoBPointAngle& mark, int sceneAttr) {
    if (const CVArray<Scene_attr>* attrs = mark.GetSceneAttr()) {
        for (int i = 0; i < attrs->GetSize(); ++i) {
            if ((*attrs)[i].sceneType == sceneAttr) return static_cast<int>((*attrs)[i].viewMask);
        }
    }
    return static_cast<int>(mark.m_nLevelMask);
}

void CGuideLineDrawObj::Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE) {
    Release();
    IVStyleInterface* style = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    if (!layer || !style) return;
    const EMAPSCENE scene = m_pLayer->GetSceneMode();
    const int sceneAttr = style->GetMapSceneAttr();
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = layer->GetData(sets);
    for (int s = 0; s < setCount && sets; ++s) {
        CZVDBGeoObjSet* set = sets[s];
        if (!set) continue;
        auto* image = static_cast<tagMapDisIconStyle*>(style->GetResParam(set->GetStyle(), level, MAPDIS_ICON, scene));
        if (!image || image->nKind != MAPDIS_ICON) continue;
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            const auto* mark = dynamic_cast<const CZVDBGeoBPointAngle*>(obj.get());
            if (!mark) continue;
            if (!IsLevelVisible(MarkMask(*mark, sceneAttr), m_tileId.m_cGroupFirstLevel, m_tileId.m_cReqLevel))
                continue;
            GuideLine g;
            g.x = mark->m_fX;
            g.y = mark->m_fY;
            g.angle = static_cast<float>(mark->m_nGuideValue);
            g.z = mark->m_fAngle;
            if (m_pLayer->AddTextrueToGroup(image->strImage, image, nullptr, static_cast<EMAPSCENE>(0)))
                g.strImageKey = image->strImage;
            if (m_arrGuideLines.Add(g) < 0) m_pLayer->ReleaseTextrueFromGroup(g.strImageKey);
        }
    }
}

void CGuideLineDrawObj::Release() {
    if (m_pLayer) {
        for (int i = 0; i < m_arrGuideLines.GetSize(); ++i)
            m_pLayer->ReleaseTextrueFromGroup(m_arrGuideLines[i].strImageKey);
    }
    m_arrGuideLines.RemoveAll();
}

bool CGuideLineDrawObj::QuadSize(unsigned int w, unsigned int h, float dpiScale, float& t, float& b) {
    if (w == 0 || h == 0) return false;
    const float d = dpiScale > 0.0f ? dpiScale : 1.0f;
    const float width = static_cast<float>(w);
    t = 0.125f * width * 1.2f / d;
    b = t * static_cast<float>(h) / width;
    return std::isfinite(t) && std::isfinite(b);
}

void CGuideLineDrawObj::MarkMatrix(const GuideLine& g, const CMapStatus& status,
                                   _tavmo_vi::RenderMatrix& matrix) const {
    const double x = WrapOriginX(static_cast<double>(g.x) + m_ptOrigin.x, status.centerX);
    const float invS = static_cast<float>(1.0 / std::pow(2.0, 18.0 - static_cast<double>(status.level)));
    matrix.loadIdentity();
    matrix.setTranslatef(static_cast<float>((x - status.centerX) * invS),
                         static_cast<float>((static_cast<double>(g.y) + m_ptOrigin.y - status.centerY) * invS), 0.0f);
    const float objectLevel = m_nLevel == 19 ? 18.0f : static_cast<float>(m_nLevel);
    const float k = std::pow(2.0f, status.level - objectLevel);
    matrix.setScalef(k, k, k);
    matrix.setRotatef(360.0f - g.angle, 0.0f, 0.0f, 1.0f);
}

bool CGuideLineDrawObj::InitRenderStates(_tavmo_vi::RenderEngine& engine) {
    using namespace _tavmo_vi;
    if (!m_stStates.pipeline)
        m_stStates.pipeline =
            engine.createRenderPipelineWithDescriptor(CLineDrawObj::LinePipeline(eKShaderPositionTexture));
    if (!m_stStates.depthStencil) {
        DepthStencilDescriptor d;
        d.depthCompareFunction = m_bDepthTest ? eCompareLessEqual : eCompareAlways;
        d.depthWriteEnabled = !m_bNoDepthWrite;
        d.stencilEnabled = false;
        d.readMask = 255;
        d.writeMask = 255;
        m_stStates.depthStencil = engine.createDepthStencilWithDescriptor(d);
    }
    if (!m_vbPos) m_vbPos = engine.createBufferWithLength(kPositionBytes, eStorageModeMemory);
    if (!m_vbTex) m_vbTex = engine.createBufferWithLength(kTexCoordBytes, eStorageModeMemory);
    if (!m_ubMVP) m_ubMVP = engine.createUniformBufferWithSize(kMatrixBytes);
    return m_stStates.pipeline && m_stStates.depthStencil && m_vbPos && m_vbTex && m_ubMVP &&
           m_vbPos->getBufferData() && m_vbTex->getBufferData() && m_vbPos->getBufferLength() >= kPositionBytes &&
           m_vbTex->getBufferLength() >= kTexCoordBytes;
}

void CGuideLineDrawObj::Draw(CMapStatus& status, DRAW_TYPE) {
    using namespace _tavmo_vi;
    if (m_arrGuideLines.GetSize() == 0 || !m_pLayer) return;
    std::shared_ptr<RenderEngine> engine = m_pLayer->GetRenderEngine();
    if (!engine || !InitRenderStates(*engine)) return;
    std::shared_ptr<Render> render = engine->getRender();
    if (!render || !engine->m_camera) return;
    // The road lines' order moves with the frame's raised surfaces.
    if (m_bDepthTest) {
        m_stStates.polygonOffsetFactor = 0.0f;
        m_stStates.polygonOffsetUnits = static_cast<float>(DrawProperties::GetOrderForRoadLines() + 1) *
                                        DrawProperties::GetPolygonOffsetUnit(&status);
    }
    SamplerDescriptor sd;
    sd.magFilter = eMagFilterLinear;
    sd.minFilter = eMinFilterLinear;
    sd.wrapS = eWrapClampToEdge;
    sd.wrapT = eWrapClampToEdge;
    sd.wrapR = eWrapClampToEdge;
    std::shared_ptr<TextureSampler> sampler = engine->createSamplerWithDescriptor(sd);
    render->setRenderStatus(m_stStates);

    auto* pos = static_cast<float*>(m_vbPos->getBufferData());
    auto* tex = static_cast<float*>(m_vbTex->getBufferData());
    MVPMatrix_Uniforms mvp{};
    for (int i = 0; i < m_arrGuideLines.GetSize(); ++i) {
        const GuideLine& g = m_arrGuideLines[i];
        ImageTextrueRes* res = m_pLayer->GetImageFromGroup(g.strImageKey);
        if (!res) continue;
        if (!res->texture) {
            tagMapDisIconStyle image;
            image.nKind = MAPDIS_ICON;
            image.strImage = g.strImageKey;
            image.nOne = 1;
            res = m_pLayer->AttachTextrueToGroup(g.strImageKey, &image, nullptr, static_cast<EMAPSCENE>(0));
            if (!res || !res->texture) continue;
        }
        if (!res->texture->isTextureValid()) continue;
        float t = 0.0f, b = 0.0f;
        if (res->textureWidth == 0 || res->textureHeight == 0 ||
            !QuadSize(res->width, res->height, status.dpiScale, t, b))
            continue;
        const float u = static_cast<float>(res->width) / static_cast<float>(res->textureWidth);
        const float v = static_cast<float>(res->height) / static_cast<float>(res->textureHeight);
        const float quad[12] = {-t / 2, -b / 2, g.z, -t / 2, b / 2, g.z, t / 2, -b / 2, g.z, t / 2, b / 2, g.z};
        const float coords[8] = {0.0f, v, 0.0f, 0.0f, u, v, u, 0.0f};
        for (int k = 0; k < 12; ++k) pos[k] = quad[k];
        for (int k = 0; k < 8; ++k) tex[k] = coords[k];

        RenderMatrix model;
        MarkMatrix(g, status, model);
        engine->m_camera->getMVPMatrix(model, mvp.u_MVPMatrix);
        m_ubMVP->updateUniforms(&mvp);
        m_ubMVP->syncUniformData();

        render->setVertexBytes(pos, kPositionBytes, 0);
        render->setVertexBytes(tex, kTexCoordBytes, 1);
        render->setVertexUniformBuffer(m_ubMVP, 2);
        render->setTextureAndSampler(res->texture, sampler, 0);
        render->drawPrimitves(ePrimitiveTriangleStrip, 0, 4);
    }
}

}  // namespace _tavmo_framework
