// GLRender: the OpenGL ES command renderer of a GLRenderEngine. Bindings go to
// GL at once; unchanged pipeline, depth-stencil state, polygon offset and cull
// mode make no GL call. Draws are skipped until both uniform buffers were sent
// to the current program, and while the current pipeline has no linked program.
//
// Threads: GL thread only, one frame at a time.
#pragma once

#include <memory>
#include <unordered_map>

#include "vi/com/render/opengl_es/gl_common.h"
#include "vi/com/render/render_engine.h"

class GLGarbgeFactory;

namespace _tavmo_vi {

class GLPiplineState;
class GLDepthStencil;

class GLRender : public Render {
public:
    explicit GLRender(const std::shared_ptr<GLGarbgeFactory>& factory);
    ~GLRender() override;

    void setDefaultDepthStencil(const std::shared_ptr<DepthStencilState>& state) { m_defaultDepthStencil = state; }
    void setCamera(const std::shared_ptr<RenderCamera>& camera) { m_camera = camera; }

    bool beginFrame(ClearBufferMode mode, unsigned colour, float depth, unsigned char stencil) override;
    void endFrame() override;
    // Reads at most the viewport's size; out must hold that many RGBA pixels.
    bool getFrameBuffer(int x, int y, int width, int height, void* out) override;
    void clearFrame(ClearBufferMode mode, unsigned colour, float depth, unsigned char stencil) override;
    void setVertexBuffer(const std::shared_ptr<VertexBuffer>& buffer, int index) override;
    void setVertexBytes(const void* bytes, unsigned length, int index) override;
    void setVertexUniformBuffer(const std::shared_ptr<UniformBuffer>& buffer, int index) override;
    void setFragmentUniformBuffer(const std::shared_ptr<UniformBuffer>& buffer, int index) override;
    void setRenderStatus(const RenderStates& states) override;
    void drawPrimitves(PrimitiveMode mode, int first, int count) override;
    void drawIndexedPrimitives(PrimitiveMode mode, int indexCount, IndexType type,
                               const std::shared_ptr<VertexBuffer>& indices, int firstIndex) override;
    // glDrawRangeElements on OpenGL ES 3 when minIndex <= maxIndex, else glDrawElements.
    void drawIndexedPrimitivesInRange(PrimitiveMode mode, int indexCount, IndexType type,
                                      const std::shared_ptr<VertexBuffer>& indices, int firstIndex, unsigned minIndex,
                                      unsigned maxIndex) override;
    void setTextureAndSampler(const std::shared_ptr<RenderTexture>& texture,
                              const std::shared_ptr<TextureSampler>& sampler, int unit) override;
    void setStencilReferenceValue(unsigned value) override;

    // Binds what is pending in the three maps (empty in this system).
    void applyResources();

    static GLenum getGLPrimtiveMode(PrimitiveMode mode);

private:
    void clearFrameBuffer(ClearBufferMode mode, unsigned colour, float depth, unsigned char stencil);
    bool bindVertexBuffer(const std::shared_ptr<VertexBuffer>& buffer, int index);
    bool bindVertexBytes(const void* bytes, unsigned length, int index);
    bool bindUniformBuffer(const std::shared_ptr<UniformBuffer>& buffer, int index);
    void applyCullMode(CullMode mode);
    // Whether a draw may happen: both uniform stages sent, a linked program.
    bool canDraw() const;

    std::shared_ptr<GLGarbgeFactory> m_garbageFactory;
    std::shared_ptr<PiplineState> m_pipeline;
    std::shared_ptr<DepthStencilState> m_depthStencil;
    std::shared_ptr<RenderCamera> m_camera;
    std::shared_ptr<DepthStencilState> m_defaultDepthStencil;
    float m_polygonOffsetFactor = 0.0f;
    float m_polygonOffsetUnits = 0.0f;
    CullMode m_cullMode = eCullNone;
    std::unordered_map<int, std::shared_ptr<VertexBuffer>> m_pendingVertexBuffers{10};
    std::unordered_map<int, std::shared_ptr<UniformBuffer>> m_pendingVertexUniforms{10};
    std::unordered_map<int, std::shared_ptr<UniformBuffer>> m_pendingFragmentUniforms{10};
    bool m_vertexUniformsApplied = false;
    bool m_fragmentUniformsApplied = false;

    // The GL forms of the current states (null when they are not GL states).
    GLPiplineState* m_glPipeline = nullptr;
    GLDepthStencil* m_glDepthStencil = nullptr;
};

}  // namespace _tavmo_vi
