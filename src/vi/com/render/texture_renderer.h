// Draws one textured quad at a time with premultiplied blending (shader type 4:
// texture times the colour "u_color"). One renderer per map controller, handed
// to every layer; its scratch arrays are reused by every draw.
//
// Threads: one thread at a time per object, the thread that draws the frame.
#pragma once

#include <memory>

#include "vi/com/render/render_engine.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_vi {
namespace vi_map {

// A pipeline of the shader type blending premultiplied colours: source one,
// destination one minus source alpha, for colour and alpha alike.
RenderPiplineDescriptor PremultipliedPipeline(eKShaderType type);

class CTextureRenderer {
public:
    CTextureRenderer();
    ~CTextureRenderer();
    CTextureRenderer(const CTextureRenderer&) = delete;
    CTextureRenderer& operator=(const CTextureRenderer&) = delete;

    // Keeps the engine and makes the states; a second call with the same
    // engine is ignored, one with another makes them again.
    void Init(std::shared_ptr<RenderEngine> engine);
    bool IsInitialised() const { return m_bInit; }

    // The core draw. vertices and texCoords hold four corners in order around
    // the quad; matrix is the complete MVP (16 floats, column-major). With a
    // non-zero colour (red in the low byte) u_color is its RGB with alpha as
    // fourth component; with colour 0 all four components are alpha.
    void Draw(std::shared_ptr<TextureSampler> sampler, std::shared_ptr<RenderTexture> texture,
              const _VPointF3* vertices, const _VPointF2* texCoords, unsigned vertexCount, float alpha,
              unsigned colour, const float* matrix);
    // Default sampler, alpha 1, colour 0.
    void Draw(std::shared_ptr<RenderTexture> texture, const _VPointF3* vertices, const _VPointF2* texCoords,
              unsigned vertexCount, const float* matrix);
    // Default sampler; nothing for an empty or invalid texture.
    void Draw(std::shared_ptr<RenderTexture> texture, const _VPointF3* vertices, const _VPointF2* texCoords,
              unsigned vertexCount, float alpha, unsigned colour, const float* matrix);

private:
    std::shared_ptr<RenderEngine> m_engine;
    RenderStates m_states;
    std::shared_ptr<UniformBuffer> m_matrixUniforms;  // 64 bytes
    std::shared_ptr<UniformBuffer> m_colourUniforms;  // 16 bytes
    float m_positions[12];                            // four (x, y, z), strip order
    float m_texCoords[8];                             // four (u, v), strip order
    std::shared_ptr<TextureSampler> m_sampler;
    bool m_bInit;
};

}  // namespace vi_map
}  // namespace _tavmo_vi
