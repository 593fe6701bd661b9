#include "vi/com/render/opengl_es/gl_render_engine.h"

#include <EGL/egl.h>

#include "vi/com/render/opengl_es/gl3stub.h"
#include "vi/com/render/opengl_es/gl_render.h"
#include "vi/com/render/opengl_es/gl_render_pipline_state.h"
#include "vi/com/render/opengl_es/gl_render_texture.h"
#include "vi/com/render/opengl_es/gl_render_texture_sampler.h"
#include "vi/com/render/opengl_es/gl_render_uniform_buffer.h"
#include "vi/com/render/opengl_es/gl_vertex_buffer.h"

namespace _tavmo_vi {

std::shared_ptr<RenderEngine> CreateGLRenderEngine(void* window, int width, int height) {
    return std::make_shared<GLRenderEngine>(window, width, height);
}

GLRenderEngine::GLRenderEngine(void* /*window*/, int width, int height) {
    m_garbageFactory = std::make_shared<GLGarbgeFactory>();
    m_glContext = eglGetCurrentContext();
    m_configuration = std::make_shared<GLConfiguration>();
    m_configuration->GatherGPUInfo();
    OpenGLESContext::initCurrentContext();

    m_shaderCache = new GLRenderShaderCache();
    buildPrograms();

    m_camera = std::make_shared<RenderCamera>(static_cast<ProjectionType>(0));
    m_camera->setCameraViewSize(width, height);

    auto render = std::make_shared<GLRender>(m_garbageFactory);
    m_render = render;

    DepthStencilDescriptor defaults;
    defaults.depthCompareFunction = eCompareAlways;
    defaults.depthWriteEnabled = true;
    defaults.stencilEnabled = false;
    defaults.stencilCompareFunction = eCompareAlways;
    defaults.readMask = 0xff;
    defaults.writeMask = 0xff;
    render->setDefaultDepthStencil(createDepthStencilWithDescriptor(defaults));
    render->setCamera(m_camera);
}

GLRenderEngine::~GLRenderEngine() { release(); }

void GLRenderEngine::buildPrograms() {
    if (m_configuration->isSupportBinaryShader()) {
        m_shaderCache->initDefaultBinaryShaderProgram(m_garbageFactory);
    } else {
        m_shaderCache->initDefaultShaderProgram(m_garbageFactory);
    }
}

void GLRenderEngine::release() {
    delete m_shaderCache;
    m_shaderCache = nullptr;
    m_camera.reset();
    m_render.reset();
    // The programs were only posted: without this an engine made and dropped
    // in a living context leaves its 23 programs behind. Names are deleted
    // only in the context that made them.
    if (!m_garbageFactory || !isContextCurrent()) return;
    {
        // Buffers and textures that outlive the engine could no longer hand
        // their names back.
        std::lock_guard<std::mutex> lock(m_trackingMutex);
        for (GLVertexBuffer* buffer : m_buffers) {
            if (buffer->getGLName() != 0) m_garbageFactory->postBuffer(buffer->getGLName());
            buffer->invalidateGLName();
        }
        for (GLRenderTexture* texture : m_textures) {
            if (texture->getGLName() != 0) m_garbageFactory->postTexture(texture->getGLName());
            texture->invalidateGLName();
        }
    }
    m_garbageFactory->gc();
}

bool GLRenderEngine::isContextCurrent() const { return m_glContext != nullptr && eglGetCurrentContext() == m_glContext; }

std::shared_ptr<VertexBuffer> GLRenderEngine::createBufferWithLength(unsigned length, StorageMode mode) {
    if (!m_garbageFactory) return nullptr;
    if (!m_configuration->isSupportVBO()) mode = eStorageModeMemory;
    auto buffer = std::make_shared<GLVertexBuffer>(weak_from_this(), length, mode);
    if (mode == eStorageModeGPU) {
        std::lock_guard<std::mutex> lock(m_trackingMutex);
        m_buffers.insert(buffer.get());
    }
    return buffer;
}

std::shared_ptr<VertexBuffer> GLRenderEngine::createBufferWithBytes(const void* bytes, unsigned length,
                                                                    StorageMode mode) {
    if (!m_garbageFactory) return nullptr;
    if (!m_configuration->isSupportVBO()) mode = eStorageModeMemory;
    auto buffer = std::make_shared<GLVertexBuffer>(weak_from_this(), bytes, length, mode);
    if (mode == eStorageModeGPU) {
        std::lock_guard<std::mutex> lock(m_trackingMutex);
        m_buffers.insert(buffer.get());
    }
    return buffer;
}

std::shared_ptr<VertexBuffer> GLRenderEngine::createBufferWithBytesNoCopy(void* bytes, unsigned length,
                                                                          void (*release)(void*, int),
                                                                          StorageMode mode) {
    if (!m_garbageFactory || bytes == nullptr) return nullptr;
    if (!m_configuration->isSupportVBO()) mode = eStorageModeMemory;
    // Not tracked: a context loss does not make it upload again.
    return std::make_shared<GLVertexBuffer>(weak_from_this(), bytes, length, release, mode);
}

std::shared_ptr<RenderTexture> GLRenderEngine::createTextureWithDescriptor(const TextureDescriptor& descriptor) {
    if (!m_garbageFactory) return nullptr;
    auto texture = std::make_shared<GLRenderTexture>(weak_from_this(), descriptor);
    std::lock_guard<std::mutex> lock(m_trackingMutex);
    m_textures.insert(texture.get());
    return texture;
}

std::shared_ptr<TextureSampler> GLRenderEngine::createSamplerWithDescriptor(const SamplerDescriptor& descriptor) {
    std::weak_ptr<GLGarbgeFactory> factory = m_garbageFactory;
    return findOrAddState(m_samplerCache, descriptor, [&] {
        return std::shared_ptr<TextureSampler>(std::make_shared<GLTextureSampler>(factory, descriptor));
    });
}

std::shared_ptr<PiplineState> GLRenderEngine::createRenderPipelineWithDescriptor(
    const RenderPiplineDescriptor& descriptor) {
    return findOrAddState(m_pipelineCache, descriptor, [&] {
        return std::shared_ptr<PiplineState>(std::make_shared<GLPiplineState>(m_shaderCache, descriptor));
    });
}

std::shared_ptr<DepthStencilState> GLRenderEngine::createDepthStencilWithDescriptor(
    const DepthStencilDescriptor& descriptor) {
    return findOrAddState(m_depthStencilCache, descriptor, [&] {
        return std::shared_ptr<DepthStencilState>(std::make_shared<GLDepthStencil>(descriptor));
    });
}

std::shared_ptr<UniformBuffer> GLRenderEngine::createUniformBufferWithSize(unsigned bytes) {
    return std::make_shared<GLUniformBuffer>(bytes);
}

void GLRenderEngine::createUniformBufferWithType(eKShaderType type, std::shared_ptr<UniformBuffer>& vertexOut,
                                                 std::shared_ptr<UniformBuffer>& fragmentOut) {
    sharedUniformBuffersOfType(type, vertexOut, fragmentOut);
}

void GLRenderEngine::resize(int width, int height) {
    if (m_camera) m_camera->setCameraViewSize(width, height);
}

void GLRenderEngine::setGPUBufferInvalid() {
    {
        std::lock_guard<std::mutex> lock(m_trackingMutex);
        for (GLVertexBuffer* buffer : m_buffers) buffer->invalidateGLName();
        for (GLRenderTexture* texture : m_textures) texture->invalidateGLName();
    }
    std::lock_guard<std::mutex> lock(m_samplerCache.mutex);
    for (const auto& sampler : m_samplerCache.states) sampler->setSamplerInvalid();
}

void GLRenderEngine::resetGPUResource(void* /*window*/) {
    CVLog::Log(kGLLogInfo, "GLRenderEngine::resetGPUResource");
    setGPUBufferInvalid();
    std::lock_guard<std::mutex> lock(m_pipelineCache.mutex);
    if (m_shaderCache == nullptr) return;
    m_shaderCache->clear();
    // The posted names belong to the lost context.
    m_garbageFactory->clear();
    OpenGLESContext::initCurrentContext();
    buildPrograms();
    for (const auto& pipeline : m_pipelineCache.states) {
        if (auto* gl = dynamic_cast<GLPiplineState*>(pipeline.get())) gl->rebindShader(m_shaderCache);
    }
}

void GLRenderEngine::releaseBuffer(std::shared_ptr<VertexBuffer>& buffer) { buffer.reset(); }

void GLRenderEngine::releaseVBOHandle(GLVertexBuffer* buffer) {
    if (buffer == nullptr) return;
    if (buffer->getGLName() != 0 && m_garbageFactory) m_garbageFactory->postBuffer(buffer->getGLName());
    std::lock_guard<std::mutex> lock(m_trackingMutex);
    m_buffers.erase(buffer);
}

void GLRenderEngine::releaseTexture(GLRenderTexture* texture) {
    if (texture == nullptr) return;
    if (texture->getGLName() != 0 && m_garbageFactory) m_garbageFactory->postTexture(texture->getGLName());
    std::lock_guard<std::mutex> lock(m_trackingMutex);
    m_textures.erase(texture);
}

}  // namespace _tavmo_vi
