#include "app/map/basemap/drawobj/GridImageDrawObj.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/map/basemap/drawobj/SurfaceDrawObj.h"
#include "vi/com/render/render_uniforms.h"

namespace _tavmo_framework {

namespace {

constexpr double kWrapWest = -10018514.0;
constexpr double kWrapEast = 10018660.0;
constexpr double kWorldWidth = 40074348.0;
constexpr unsigned kPositionBytes = 48;
constexpr unsigned kTexCoordBytes = 32;

}  // namespace

CGridImageDrawObj::CGridImageDrawObj() {
    m_nGroupKey = GridDrawObj::kImageLayer;
    m_images.m_nType = GridDrawObj::kImageLayer;
    m_images.m_arrImages.SetSize(0, 1024);
}

CGridImageDrawObj::~CGridImageDrawObj() {
    Release();
    m_pFragUniforms.reset();
    m_pVertUniforms.reset();
    m_pTexCoords.reset();
    m_pPositions.reset();
    m_states.depthStencil.reset();
    m_states.pipeline.reset();
}

void CGridImageDrawObj::Release() {
    m_images.m_pLayer = m_pLayer;
    m_images.ReleaseData();
}

void CGridImageDrawObj::Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    Release();  // a second build replaces the first
    m_images.m_pLayer = m_pLayer;
    m_images.CalculateGridImage(&m_tileId, layer, level);

    m_states.depthStencil.reset();
    m_states.pipeline = engine->createRenderPipelineWithDescriptor(
        CSurfaceDrawObj::AreaPipeline(_tavmo_vi::eKShaderPositionTexturePureColor));
    m_states.polygonOffsetFactor = 0.0f;
    m_states.polygonOffsetUnits = 0.0f;
    m_pPositions = engine->createBufferWithLength(kPositionBytes, _tavmo_vi::eStorageModeMemory);
    m_pTexCoords = engine->createBufferWithLength(kTexCoordBytes, _tavmo_vi::eStorageModeMemory);
    m_pVertUniforms = engine->createUniformBufferWithSize(sizeof(_tavmo_vi::MVPMatrix_Uniforms));
    m_pFragUniforms = engine->createUniformBufferWithSize(sizeof(_tavmo_vi::SingleColor_Frag_Uniforms));
}

tagGridImageQuad CGridImageDrawObj::MakeQuad(const CVRect& bound, int dataLevel, float level, short sX, short sY,
                                             float w, float h) {
    const float s = std::pow(2.0f, level - static_cast<float>(dataLevel));
    tagGridImageQuad q;
    q.x0 = sX;
    q.x1 = sX + w * s;
    q.y0 = sY;
    q.y1 = sY + h * s;
    // In double: a far bound cannot overflow the width.
    const double left = bound.left, right = bound.right;
    const double width = right - left;
    if (right < kEastEdge + 1.0 && left < kWestEdge && right > kWestEdge) {
        const float t = static_cast<float>((kWestEdge - left) / width);
        q.x0 = sX + t * w * s;
        q.u0 = t + 2.0f / w;
    }
    if (right >= kEastEdge + 1.0 && left < kEastEdge) {
        const float t = static_cast<float>((kEastEdge - left) / width);
        q.x1 = sX + t * w * s;
        q.u1 = dataLevel == 8 ? 74.0f / w : t - 2.0f / w;
    }
    return q;
}

ImageTextrueRes* CGridImageDrawObj::ValidTexture(tagGridImage& record) {
    ImageTextrueRes* res = m_pLayer->GetImageFromGroup(record.strKey);
    if (!res) return nullptr;
    if (!res->texture || !res->texture->isTextureValid()) {
        const std::shared_ptr<_tavmo_vi::VImage> image = record.pImage ? record.pImage : res->image;
        res = image ? m_pLayer->AttachImageToGroup(record.strKey, image, false) : nullptr;
        if (!res || !res->texture || !res->texture->isTextureValid()) return nullptr;
    }
    record.pImage.reset();  // the group entry keeps the picture
    return res;
}

void CGridImageDrawObj::Draw(CMapStatus& status, DRAW_TYPE) {
    if (m_images.m_arrImages.GetSize() == 0 || !m_pLayer) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render || !engine->m_camera || !m_pPositions || !m_pTexCoords || !m_pVertUniforms || !m_pFragUniforms) return;
    auto* positions = static_cast<float*>(m_pPositions->getBufferData());
    auto* coords = static_cast<float*>(m_pTexCoords->getBufferData());
    if (!positions || !coords) return;

    const CVRect& bound = m_tileId.m_rcBound;
    const float f = 1.0f / std::pow(2.0f, 18.0f - status.level);
    double x = bound.left;
    if (x < kWrapWest && status.centerX > kWrapEast) {
        x += kWorldWidth;
    } else if (x > kWrapEast && status.centerX < kWrapWest) {
        x -= kWorldWidth;
    }
    _tavmo_vi::RenderMatrix model;
    model.loadIdentity();
    model.setTranslatef(static_cast<float>((x - status.centerX) * f),
                        static_cast<float>((bound.bottom - status.centerY) * f), 0.0f);
    _tavmo_vi::MVPMatrix_Uniforms vert{};
    engine->m_camera->getMVPMatrix(model, vert.u_MVPMatrix);
    const _tavmo_vi::SingleColor_Frag_Uniforms frag{{1.0f, 1.0f, 1.0f, 1.0f}};
    _tavmo_vi::SamplerDescriptor sd;
    sd.magFilter = _tavmo_vi::eMagFilterLinear;
    sd.minFilter = _tavmo_vi::eMinFilterLinear;
    sd.wrapS = sd.wrapT = sd.wrapR = _tavmo_vi::eWrapClampToEdge;

    for (int i = 0; i < m_images.m_arrImages.GetSize(); ++i) {
        tagGridImage* record = m_images.m_arrImages[i];
        if (!record) continue;
        ImageTextrueRes* res = ValidTexture(*record);
        if (!res || res->width == 0 || res->height == 0) continue;
        render->setRenderStatus(m_states);
        const tagGridImageQuad q = MakeQuad(bound, m_tileId.m_cDataLevel, status.level, record->sX, record->sY,
                                            static_cast<float>(res->width), static_cast<float>(res->height));
        // A picture padded to a power-of-two texture fills only its corner.
        const float su = res->textureWidth > res->width ? static_cast<float>(res->width) / res->textureWidth : 1.0f;
        const float sv = res->textureHeight > res->height ? static_cast<float>(res->height) / res->textureHeight : 1.0f;
        const float p[12] = {q.x0, q.y0, 0.0f, q.x0, q.y1, 0.0f, q.x1, q.y0, 0.0f, q.x1, q.y1, 0.0f};
        const float t[8] = {q.u0 * su, sv, q.u0 * su, 0.0f, q.u1 * su, sv, q.u1 * su, 0.0f};
        std::memcpy(positions, p, sizeof p);
        std::memcpy(coords, t, sizeof t);
        m_pVertUniforms->updateUniforms(&vert);
        m_pVertUniforms->syncUniformData();
        m_pFragUniforms->updateUniforms(&frag);
        m_pFragUniforms->syncUniformData();
        render->setVertexBuffer(m_pPositions, 0);
        render->setVertexBuffer(m_pTexCoords, 1);
        render->setVertexUniformBuffer(m_pVertUniforms, 2);
        render->setFragmentUniformBuffer(m_pFragUniforms, 0);
        render->setTextureAndSampler(res->texture, engine->createSamplerWithDescriptor(sd), 0);
        render->drawPrimitves(_tavmo_vi::ePrimitiveTriangleStrip, 0, 4);
    }
}

}  // namespace _tavmo_framework
