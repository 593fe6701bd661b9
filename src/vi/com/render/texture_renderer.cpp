#include "vi/com/render/texture_renderer.h"

#include <cstring>

#include "vi/com/render/render_uniforms.h"

namespace _tavmo_vi {
namespace vi_map {

RenderPiplineDescriptor PremultipliedPipeline(eKShaderType type) {
    RenderPiplineDescriptor descriptor;
    descriptor.shaderType = type;
    PiplineColorAttachmentDescriptor& colour = descriptor.colorAttachment;
    colour.blendingEnabled = true;
    colour.sourceRGBBlendFactor = eBlendOne;
    colour.destinationRGBBlendFactor = eBlendOneMinusSourceAlpha;
    colour.rgbBlendOperation = eBlendOpAdd;
    colour.sourceAlphaBlendFactor = eBlendOne;
    colour.destinationAlphaBlendFactor = eBlendOneMinusSourceAlpha;
    colour.alphaBlendOperation = eBlendOpAdd;
    colour.writeMask = eColorWriteAll;
    return descriptor;
}

CTextureRenderer::CTextureRenderer() : m_positions{}, m_texCoords{}, m_bInit(false) {}

CTextureRenderer::~CTextureRenderer() = default;

void CTextureRenderer::Init(std::shared_ptr<RenderEngine> engine) {
    if (!engine || (m_bInit && engine == m_engine)) return;  // another engine makes its own states
    m_engine = std::move(engine);
    m_states.pipeline = m_engine->createRenderPipelineWithDescriptor(
        PremultipliedPipeline(eKShaderPositionTexturePureColor));
    m_states.depthStencil = nullptr;
    m_matrixUniforms = m_engine->createUniformBufferWithSize(sizeof(MVPMatrix_Uniforms));
    m_colourUniforms = m_engine->createUniformBufferWithSize(sizeof(SingleColor_Frag_Uniforms));
    m_sampler = m_engine->createSamplerWithDescriptor(SamplerDescriptor());
    m_bInit = true;
}

void CTextureRenderer::Draw(std::shared_ptr<TextureSampler> sampler, std::shared_ptr<RenderTexture> texture,
                            const _VPointF3* vertices, const _VPointF2* texCoords, unsigned vertexCount, float alpha,
                            unsigned colour, const float* matrix) {
    if (!texture || !sampler || vertices == nullptr || texCoords == nullptr || matrix == nullptr) return;
    // The scratch arrays hold one quad.
    if (!m_bInit || vertexCount < 4) return;
    std::shared_ptr<Render> render = m_engine->getRender();
    if (!render) return;
    render->setRenderStatus(m_states);
    // Around the outline in, strip order out: first, second, fourth, third.
    static const int kOrder[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        const _VPointF3& p = vertices[kOrder[i]];
        m_positions[i * 3] = p.x;
        m_positions[i * 3 + 1] = p.y;
        m_positions[i * 3 + 2] = p.z;
        m_texCoords[i * 2] = texCoords[kOrder[i]].x;
        m_texCoords[i * 2 + 1] = texCoords[kOrder[i]].y;
    }
    render->setVertexBytes(m_positions, sizeof m_positions, 0);
    render->setVertexBytes(m_texCoords, sizeof m_texCoords, 1);
    render->setTextureAndSampler(texture, sampler, 0);

    MVPMatrix_Uniforms mvp;
    std::memcpy(mvp.u_MVPMatrix, matrix, sizeof mvp.u_MVPMatrix);
    m_matrixUniforms->updateUniforms(&mvp);
    m_matrixUniforms->syncUniformData();
    render->setVertexUniformBuffer(m_matrixUniforms, 2);

    SingleColor_Frag_Uniforms tint;
    if (colour != 0) {
        tint.u_color[0] = static_cast<float>(colour & 0xFF) / 255.0f;
        tint.u_color[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
        tint.u_color[2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
        tint.u_color[3] = alpha;
    } else {
        tint.u_color[0] = tint.u_color[1] = tint.u_color[2] = tint.u_color[3] = alpha;
    }
    m_colourUniforms->updateUniforms(&tint);
    m_colourUniforms->syncUniformData();
    render->setFragmentUniformBuffer(m_colourUniforms, 0);
    render->drawPrimitves(ePrimitiveTriangleStrip, 0, 4);
}

void CTextureRenderer::Draw(std::shared_ptr<RenderTexture> texture, const _VPointF3* vertices,
                            const _VPointF2* texCoords, unsigned vertexCount, const float* matrix) {
    Draw(m_sampler, std::move(texture), vertices, texCoords, vertexCount, 1.0f, 0, matrix);
}

void CTextureRenderer::Draw(std::shared_ptr<RenderTexture> texture, const _VPointF3* vertices,
                            const _VPointF2* texCoords, unsigned vertexCount, float alpha, unsigned colour,
                            const float* matrix) {
    if (!texture || !texture->isTextureValid()) return;
    Draw(m_sampler, std::move(texture), vertices, texCoords, vertexCount, alpha, colour, matrix);
}

}  // namespace vi_map
}  // namespace _tavmo_vi
