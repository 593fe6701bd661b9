#include "app/map/basemap/vmap/control/MapRenderers.h"

#include <cstring>

#include "vi/com/render/render_uniforms.h"

using namespace _tavmo_vi;

void CTextureRenderer::Init(std::shared_ptr<RenderEngine> engine) {
    m_engine = std::move(engine);
    if (!m_engine) return;
    RenderPiplineDescriptor p;
    p.shaderType = eKShaderPositionTexture;
    p.vertexDescriptor.attributes = {{0, eVertexFormatFloat3, 12, false}, {1, eVertexFormatFloat2, 8, false}};
    p.colorAttachment.blendingEnabled = true;
    m_pipeline = m_engine->createRenderPipelineWithDescriptor(p);
    SamplerDescriptor s;
    m_sampler = m_engine->createSamplerWithDescriptor(s);
    m_mvp = m_engine->createUniformBufferWithSize(sizeof(MVPMatrix_Uniforms));
    m_fragment = m_engine->createUniformBufferWithSize(4);
}

void CTextureRenderer::Draw(std::shared_ptr<RenderTexture> texture, _VPointF3* vertices, _VPointF2* texCoords,
                            unsigned int count, const float* matrix) {
    if (!m_engine || !texture || !vertices || !texCoords || !matrix || count < 3 || count > 300) return;
    std::shared_ptr<Render> render = m_engine->getRender();
    if (!render || !m_pipeline || !m_mvp) return;
    MVPMatrix_Uniforms mvp{};
    std::memcpy(mvp.u_MVPMatrix, matrix, sizeof mvp.u_MVPMatrix);
    m_mvp->updateUniforms(&mvp);
    RenderStates states;
    states.pipeline = m_pipeline;
    render->setRenderStatus(states);
    // A quad comes around its edge; a strip takes its corners as 0, 1, 3, 2.
    _VPointF3 quad[4];
    _VPointF2 quadTex[4];
    if (count == 4) {
        const int order[4] = {0, 1, 3, 2};
        for (int i = 0; i < 4; ++i) {
            quad[i] = vertices[order[i]];
            quadTex[i] = texCoords[order[i]];
        }
        vertices = quad;
        texCoords = quadTex;
    }
    render->setVertexBytes(vertices, count * sizeof(_VPointF3), 0);
    render->setVertexBytes(texCoords, count * sizeof(_VPointF2), 1);
    render->setVertexUniformBuffer(m_mvp, 0);
    render->setFragmentUniformBuffer(m_fragment, 0);
    render->setTextureAndSampler(texture, m_sampler, 0);
    render->drawPrimitves(count == 4 ? ePrimitiveTriangleStrip : ePrimitiveTriangles, 0, static_cast<int>(count));
}
