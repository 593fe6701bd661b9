#include "vi/com/render/render_engine.h"

#include <cstring>
#include <utility>

#include "vi/com/render/opengl_es/gl_render_engine.h"
#include "vi/com/render/render_uniforms.h"

namespace _tavmo_vi {

VertexBuffer::~VertexBuffer() = default;

bool VertexBuffer::isValid() const { return getBufferLength() != 0; }

bool VertexBuffer::replaceBytes(const void* bytes, unsigned length) {
    void* data = getBufferData();
    if (!data || !bytes || length != getBufferLength()) return false;
    std::memcpy(data, bytes, length);
    return true;
}

RenderTexture::RenderTexture(const TextureDescriptor& descriptor)
    : m_format(descriptor.format),
      m_reserved(descriptor.reserved),
      m_mipmap(descriptor.mipmap),
      m_width(descriptor.width),
      m_height(descriptor.height) {}

RenderTexture::~RenderTexture() = default;

bool RenderTexture::isTextureValid() { return m_dataSet; }

TextureSampler::~TextureSampler() = default;

void TextureSampler::setSamplerInvalid() {}

PiplineState::~PiplineState() = default;

DepthStencilState::~DepthStencilState() = default;

UniformBuffer::~UniformBuffer() = default;

void UniformBuffer::syncUniformData() {}

void UniformBuffer::updateFields(const UniformField* fields, const std::string* names, uint32_t count,
                                 const unsigned char* base) {
    for (uint32_t i = 0; i < count; ++i)
        updateUniform(names[i], static_cast<int>(fields[i].offset), fields[i].type, base + fields[i].offset);
}

Render::~Render() = default;

void Render::drawIndexedPrimitivesInRange(PrimitiveMode mode, int indexCount, IndexType type,
                                          const std::shared_ptr<VertexBuffer>& indices, int firstIndex,
                                          unsigned /*minIndex*/, unsigned /*maxIndex*/) {
    drawIndexedPrimitives(mode, indexCount, type, indices, firstIndex);
}

void Render::setErrorCallBack(ErrorCallback callback) {
    ErrorCallback previous;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        previous = std::move(m_errorCallback);
        m_errorCallback = std::move(callback);
    }
    // previous is destroyed here, outside the lock.
}

bool Render::reportError(int code, const char* message) const {
    ErrorCallback callback;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        callback = m_errorCallback;
    }
    if (!callback) return false;
    callback(code, message != nullptr ? message : "");
    return true;
}

bool Render::hasErrorCallBack() const {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    return static_cast<bool>(m_errorCallback);
}

std::shared_ptr<RenderEngine> RenderEngine::create(eRender_Engine_Type type, void* window, int width, int height) {
    if (type != eRenderEngineOpenGLES) return nullptr;
    return CreateGLRenderEngine(window, width, height);
}

RenderEngine::~RenderEngine() = default;

std::shared_ptr<Render> RenderEngine::getRender() const { return m_render; }

bool RenderEngine::isSupportMutliThreadRendering() const { return false; }

void RenderEngine::resetGPUResource(void* /*window*/) {}

void RenderEngine::surfaceDestroyed() {}

bool RenderEngine::isContextCurrent() const { return false; }

void RenderEngine::registerErrorCallBack(std::function<void(int, const char*)> callback) {
    if (m_render) m_render->setErrorCallBack(std::move(callback));
}

void RenderEngine::sharedUniformBuffersOfType(eKShaderType type, std::shared_ptr<UniformBuffer>& vertexOut,
                                              std::shared_ptr<UniformBuffer>& fragmentOut) {
    std::lock_guard<std::mutex> lock(m_uniformBufferMutex);
    std::shared_ptr<UniformBuffer> vertex, fragment;
    auto v = m_vertexUniformBuffers.find(type);
    if (v != m_vertexUniformBuffers.end()) vertex = v->second;
    auto f = m_fragmentUniformBuffers.find(type);
    if (f != m_fragmentUniformBuffers.end()) fragment = f->second;
    if (!(vertex && fragment)) {
        unsigned vertexBytes = 0, fragmentBytes = 0;
        if (type == eKShaderVectorLine) {
            vertexBytes = 80;
            fragmentBytes = 16;
        } else if (type == eKShaderVectorLineTexture) {
            vertexBytes = 80;
            fragmentBytes = 32;
        }
        if (vertexBytes != 0) {
            vertex = createUniformBufferWithSize(vertexBytes);
            fragment = createUniformBufferWithSize(fragmentBytes);
            m_vertexUniformBuffers[type] = vertex;
            m_fragmentUniformBuffers[type] = fragment;
        }
    }
    vertexOut = vertex;
    fragmentOut = fragment;
}

std::shared_ptr<RenderEngine> createMetalRenderEngine(void* /*window*/, int /*width*/, int /*height*/) {
    return nullptr;
}

bool IsMetalSupported() { return false; }

bool IsVulkanSupported() { return false; }

}  // namespace _tavmo_vi
