#include "vi/com/render/opengl_es/gl_render.h"

#include <cmath>

#include "vi/com/render/opengl_es/gl3stub.h"
#include "vi/com/render/opengl_es/gl_garbge_factory.h"
#include "vi/com/render/opengl_es/gl_render_pipline_state.h"
#include "vi/com/render/opengl_es/gl_render_texture.h"
#include "vi/com/render/opengl_es/gl_render_texture_sampler.h"
#include "vi/com/render/opengl_es/gl_render_uniform_buffer.h"
#include "vi/com/render/opengl_es/gl_vertex_buffer.h"

namespace _tavmo_vi {

namespace {

constexpr float kPolygonOffsetEpsilon = 1e-6f;

}  // namespace

GLRender::GLRender(const std::shared_ptr<GLGarbgeFactory>& factory) : m_garbageFactory(factory) {}

GLRender::~GLRender() = default;

GLenum GLRender::getGLPrimtiveMode(PrimitiveMode mode) {
    switch (mode) {
        case ePrimitiveLines:
            return GL_LINES;
        case ePrimitiveLineStrip:
            return GL_LINE_STRIP;
        case ePrimitiveTriangles:
            return GL_TRIANGLES;
        case ePrimitiveTriangleStrip:
            return GL_TRIANGLE_STRIP;
        default:
            return GL_POINTS;
    }
}

bool GLRender::beginFrame(ClearBufferMode mode, unsigned colour, float depth, unsigned char stencil) {
    if (m_camera) glViewport(0, 0, m_camera->getViewWidth(), m_camera->getViewHeight());
    clearFrameBuffer(mode, colour, depth, stencil);
    glFrontFace(GL_CW);
    return true;
}

void GLRender::clearFrame(ClearBufferMode mode, unsigned colour, float depth, unsigned char stencil) {
    clearFrameBuffer(mode, colour, depth, stencil);
}

void GLRender::clearFrameBuffer(ClearBufferMode mode, unsigned colour, float depth, unsigned char stencil) {
    const float r = static_cast<float>(colour & 0xff) / 255.0f;
    const float g = static_cast<float>((colour >> 8) & 0xff) / 255.0f;
    const float b = static_cast<float>((colour >> 16) & 0xff) / 255.0f;
    const float a = static_cast<float>((colour >> 24) & 0xff) / 255.0f;
    switch (mode) {
        case eClearColor:
            glClearColor(r, g, b, a);
            glClear(GL_COLOR_BUFFER_BIT);
            break;
        case eClearDepth:
            glClearDepthf(depth);
            glClear(GL_DEPTH_BUFFER_BIT);
            break;
        case eClearColorDepth:
            glClearColor(r, g, b, a);
            glClearDepthf(depth);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            break;
        case eClearStencil:
            glClearStencil(stencil);
            glClear(GL_STENCIL_BUFFER_BIT);
            break;
        case eClearAll:
            glClearColor(r, g, b, a);
            glClearDepthf(depth);
            glClearStencil(stencil);
            glClear(GL_STENCIL_BUFFER_BIT);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            break;
        default:
            break;
    }
}

void GLRender::endFrame() {
    if (m_garbageFactory) m_garbageFactory->gc();
    if (m_pipeline) {
        if (m_glPipeline != nullptr) m_glPipeline->unBind();
        m_pipeline.reset();
        m_glPipeline = nullptr;
    }
    if (m_depthStencil) {
        // Comparisons above 7 act as "always": their apply left the depth test off.
        if (GLDepthStencil::transToGLCompareFunction(m_depthStencil->getDescriptor().depthCompareFunction) !=
            GL_ALWAYS) {
            glDisable(GL_DEPTH_TEST);
        }
        if (m_depthStencil->getDescriptor().stencilEnabled) glDisable(GL_STENCIL_TEST);
        m_depthStencil.reset();
        m_glDepthStencil = nullptr;
    }
    m_pendingVertexBuffers.clear();
    m_pendingVertexUniforms.clear();
    m_pendingFragmentUniforms.clear();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

bool GLRender::getFrameBuffer(int x, int y, int width, int height, void* out) {
    if (out == nullptr) return false;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (width > viewport[2]) width = viewport[2];
    if (height > viewport[3]) height = viewport[3];
    if (width <= 0 || height <= 0) return true;
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    return true;
}

void GLRender::setRenderStatus(const RenderStates& states) {
    if (!states.pipeline) return;
    if (states.pipeline != m_pipeline) {
        if (m_glPipeline != nullptr) m_glPipeline->unBind();
        m_pipeline = states.pipeline;
        m_glPipeline = dynamic_cast<GLPiplineState*>(m_pipeline.get());
        if (m_glPipeline != nullptr) {
            m_glPipeline->apply();
            const GLRenderShader* shader = m_glPipeline->getShader();
            if (shader != nullptr && !shader->isLinked()) {
                VI_GL_LOG_HERE("pipeline without a linked program draws nothing");
            }
        }
    }
    const std::shared_ptr<DepthStencilState>& depthStencil =
        states.depthStencil ? states.depthStencil : m_defaultDepthStencil;
    if (depthStencil != m_depthStencil) {
        m_depthStencil = depthStencil;
        m_glDepthStencil = dynamic_cast<GLDepthStencil*>(m_depthStencil.get());
        if (m_glDepthStencil != nullptr) m_glDepthStencil->apply();
    }
    if (std::fabs(states.polygonOffsetFactor - m_polygonOffsetFactor) > kPolygonOffsetEpsilon ||
        std::fabs(states.polygonOffsetUnits - m_polygonOffsetUnits) > kPolygonOffsetEpsilon) {
        m_polygonOffsetFactor = states.polygonOffsetFactor;
        m_polygonOffsetUnits = states.polygonOffsetUnits;
        if (std::fabs(m_polygonOffsetFactor) > kPolygonOffsetEpsilon ||
            std::fabs(m_polygonOffsetUnits) > kPolygonOffsetEpsilon) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(m_polygonOffsetFactor, m_polygonOffsetUnits);
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
    }
    if (states.cullMode != m_cullMode) {
        m_cullMode = states.cullMode;
        applyCullMode(m_cullMode);
    }
}

void GLRender::applyCullMode(CullMode mode) {
    if (mode == eCullNone) {
        glDisable(GL_CULL_FACE);
        return;
    }
    glEnable(GL_CULL_FACE);
    glCullFace(mode == eCullFront ? GL_FRONT : mode == eCullBack ? GL_BACK : GL_FRONT_AND_BACK);
}

void GLRender::setStencilReferenceValue(unsigned value) {
    if (m_glDepthStencil != nullptr && m_glDepthStencil->isStencilEnabled()) m_glDepthStencil->setReferenceValue(value);
}

bool GLRender::bindVertexBuffer(const std::shared_ptr<VertexBuffer>& buffer, int index) {
    if (m_glPipeline == nullptr) return false;
    auto* gl = dynamic_cast<GLVertexBuffer*>(buffer.get());
    if (gl == nullptr) return false;
    GLVertexDescriptor description;
    if (!m_glPipeline->getGLVertextAttribDescriptor(index, description)) return false;
    const GLuint name = gl->getRenderBufferhandle();
    const void* pointer = nullptr;
    if (name == 0) {
        pointer = gl->getBufferData();
        // No buffer object and no bytes: nothing GL could read.
        if (pointer == nullptr) return false;
    }
    glVertexAttribPointer(static_cast<GLuint>(index), description.components, description.type, description.normalized,
                          description.stride, pointer);
    return true;
}

bool GLRender::bindVertexBytes(const void* bytes, unsigned /*length*/, int index) {
    if (m_glPipeline == nullptr) return false;
    GLVertexDescriptor description;
    if (!m_glPipeline->getGLVertextAttribDescriptor(index, description)) return false;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(static_cast<GLuint>(index), description.components, description.type, description.normalized,
                          description.stride, bytes);
    return true;
}

bool GLRender::bindUniformBuffer(const std::shared_ptr<UniformBuffer>& buffer, int /*index*/) {
    auto* gl = dynamic_cast<GLUniformBuffer*>(buffer.get());
    if (gl == nullptr || m_glPipeline == nullptr) return false;
    return gl->apply(m_glPipeline->getShader());
}

void GLRender::setVertexBuffer(const std::shared_ptr<VertexBuffer>& buffer, int index) {
    if (!buffer) return;
    bindVertexBuffer(buffer, index);
}

void GLRender::setVertexBytes(const void* bytes, unsigned length, int index) {
    if (bytes == nullptr || length < 1 || length > 4096) return;
    bindVertexBytes(bytes, length, index);
}

void GLRender::setVertexUniformBuffer(const std::shared_ptr<UniformBuffer>& buffer, int index) {
    if (!buffer) return;
    m_vertexUniformsApplied = bindUniformBuffer(buffer, index);
}

void GLRender::setFragmentUniformBuffer(const std::shared_ptr<UniformBuffer>& buffer, int index) {
    if (!buffer) return;
    m_fragmentUniformsApplied = bindUniformBuffer(buffer, index);
}

void GLRender::setTextureAndSampler(const std::shared_ptr<RenderTexture>& texture,
                                    const std::shared_ptr<TextureSampler>& sampler, int unit) {
    if (!texture || !sampler) return;
    auto* glTexture = dynamic_cast<GLRenderTexture*>(texture.get());
    auto* glSampler = dynamic_cast<GLTextureSampler*>(sampler.get());
    if (glTexture == nullptr || glSampler == nullptr || unit < 0) return;
    glTexture->apply(static_cast<unsigned>(unit));
    glSampler->apply(static_cast<unsigned>(unit));
}

void GLRender::applyResources() {
    for (const auto& item : m_pendingVertexBuffers) bindVertexBuffer(item.second, item.first);
    m_pendingVertexBuffers.clear();
    for (const auto& item : m_pendingVertexUniforms) bindUniformBuffer(item.second, item.first);
    m_pendingVertexUniforms.clear();
    for (const auto& item : m_pendingFragmentUniforms) bindUniformBuffer(item.second, item.first);
    m_pendingFragmentUniforms.clear();
}

bool GLRender::canDraw() const {
    if (!m_vertexUniformsApplied || !m_fragmentUniformsApplied || m_glPipeline == nullptr) return false;
    const GLRenderShader* shader = m_glPipeline->getShader();
    return shader != nullptr && shader->isLinked();
}

void GLRender::drawPrimitves(PrimitiveMode mode, int first, int count) {
    if (!canDraw() || first < 0 || count <= 0) return;
    glDrawArrays(getGLPrimtiveMode(mode), first, count);
}

void GLRender::drawIndexedPrimitives(PrimitiveMode mode, int indexCount, IndexType type,
                                     const std::shared_ptr<VertexBuffer>& indices, int firstIndex) {
    drawIndexedPrimitivesInRange(mode, indexCount, type, indices, firstIndex, 1, 0);  // no range known
}

void GLRender::drawIndexedPrimitivesInRange(PrimitiveMode mode, int indexCount, IndexType type,
                                            const std::shared_ptr<VertexBuffer>& indices, int firstIndex,
                                            unsigned minIndex, unsigned maxIndex) {
    auto* gl = dynamic_cast<GLVertexBuffer*>(indices.get());
    if (gl == nullptr || !canDraw()) return;
    if (indexCount <= 0 || firstIndex < 0) return;
    const uint64_t indexSize = type == eIndexUInt32 ? 4 : 2;
    const uint64_t offset = static_cast<uint64_t>(firstIndex) * indexSize;
    // Indices past the buffer's end would be read by GL out of bounds.
    if (offset + static_cast<uint64_t>(indexCount) * indexSize > gl->getBufferLength()) return;
    const GLenum glType = type == eIndexUInt32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    gl->bindIndexBuffer();
    const void* at = nullptr;
    if (gl->isValid()) {
        at = reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
    } else if (const void* data = gl->getBufferData()) {
        at = static_cast<const char*>(data) + offset;
    } else {
        return;
    }
    if (minIndex <= maxIndex && OpenGLESContext::isSupportGLES30() && gl3::glDrawRangeElements != nullptr) {
        gl3::glDrawRangeElements(getGLPrimtiveMode(mode), minIndex, maxIndex, indexCount, glType, at);
    } else {
        glDrawElements(getGLPrimtiveMode(mode), indexCount, glType, at);
    }
}

}  // namespace _tavmo_vi
