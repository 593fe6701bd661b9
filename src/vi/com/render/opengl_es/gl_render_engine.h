// GLRenderEngine: the OpenGL ES render engine of the GL context current on the
// thread that makes it. It builds the shader programs, owns the camera and the
// GLRender, creates and tracks buffers, textures and shared states, and defers
// the deletion of GL objects to the end of a frame (GLGarbgeFactory).
//
// Threads: construction, resetGPUResource and everything that draws on the GL
// thread; resource and state creation on any thread (no GL call). Lock order:
// the pipeline-cache mutex before the garbage factory's; the tracking mutex is
// never held with another.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_set>

#include "vi/com/render/opengl_es/gl_configuration.h"
#include "vi/com/render/opengl_es/gl_garbge_factory.h"
#include "vi/com/render/opengl_es/gl_render_shader.h"
#include "vi/com/render/render_engine.h"

namespace _tavmo_vi {

class GLVertexBuffer;
class GLRenderTexture;
class GLRender;

class GLRenderEngine : public RenderEngine, public std::enable_shared_from_this<GLRenderEngine> {
public:
    // Makes the programs, camera and render in the current GL context; the
    // window is not used.
    GLRenderEngine(void* window, int width, int height);
    ~GLRenderEngine() override;

    std::shared_ptr<VertexBuffer> createBufferWithLength(unsigned length, StorageMode mode) override;
    std::shared_ptr<VertexBuffer> createBufferWithBytes(const void* bytes, unsigned length, StorageMode mode) override;
    std::shared_ptr<VertexBuffer> createBufferWithBytesNoCopy(void* bytes, unsigned length, void (*release)(void*, int),
                                                              StorageMode mode) override;
    std::shared_ptr<RenderTexture> createTextureWithDescriptor(const TextureDescriptor& descriptor) override;
    std::shared_ptr<TextureSampler> createSamplerWithDescriptor(const SamplerDescriptor& descriptor) override;
    std::shared_ptr<PiplineState> createRenderPipelineWithDescriptor(
        const RenderPiplineDescriptor& descriptor) override;
    std::shared_ptr<DepthStencilState> createDepthStencilWithDescriptor(
        const DepthStencilDescriptor& descriptor) override;
    std::shared_ptr<UniformBuffer> createUniformBufferWithSize(unsigned bytes) override;
    void createUniformBufferWithType(eKShaderType type, std::shared_ptr<UniformBuffer>& vertexOut,
                                     std::shared_ptr<UniformBuffer>& fragmentOut) override;
    void resize(int width, int height) override;
    bool isSupportsNPOT() const override { return false; }
    // Forgets the GL names of tracked buffers, textures and samplers (the
    // context that owned them is gone).
    void setGPUBufferInvalid() override;
    // Rebuilds the programs in the now-current context and rebinds every pipeline.
    void resetGPUResource(void* window) override;
    bool isContextCurrent() const override;

    // Empties the caller's pointer; the buffer goes with its last owner.
    virtual void releaseBuffer(std::shared_ptr<VertexBuffer>& buffer);

    // From dying buffers and textures: post the GL name, stop tracking.
    void releaseVBOHandle(GLVertexBuffer* buffer);
    void releaseTexture(GLRenderTexture* texture);
    // Deletes the shader cache, drops the camera and the render; in the
    // engine's own context (current on this thread) the GL names posted so
    // far, the programs among them, and those of the buffers and textures
    // still alive are deleted too (those then forget their names).
    void release();

    GLRenderShaderCache* getShaderCache() const { return m_shaderCache; }
    const std::shared_ptr<GLConfiguration>& getConfiguration() const { return m_configuration; }
    const std::shared_ptr<GLGarbgeFactory>& getGarbageFactory() const { return m_garbageFactory; }

private:
    void buildPrograms();

    GLRenderShaderCache* m_shaderCache = nullptr;
    void* m_glContext = nullptr;  // the EGL context current at construction
    std::shared_ptr<GLConfiguration> m_configuration;
    std::shared_ptr<GLGarbgeFactory> m_garbageFactory;
    std::mutex m_trackingMutex;  // guards the two tracking sets
    std::unordered_set<GLVertexBuffer*> m_buffers{10};
    std::unordered_set<GLRenderTexture*> m_textures{10};
};

// RenderEngine::create for type 0.
std::shared_ptr<RenderEngine> CreateGLRenderEngine(void* window, int width, int height);

}  // namespace _tavmo_vi
