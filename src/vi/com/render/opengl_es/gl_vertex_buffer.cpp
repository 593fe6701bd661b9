#include "vi/com/render/opengl_es/gl_vertex_buffer.h"

#include <cstring>

#include "vi/com/render/opengl_es/gl_render_engine.h"
#include "vi/vos/VMem.h"

namespace _tavmo_vi {

GLVertexBuffer::GLVertexBuffer(const std::weak_ptr<GLRenderEngine>& engine, unsigned length, StorageMode mode)
    : m_mode(mode), m_engine(engine) {
    m_bytes = CVMem::Allocate(length, __FILE__, __LINE__);
    if (m_bytes != nullptr) m_length = length;
}

GLVertexBuffer::GLVertexBuffer(const std::weak_ptr<GLRenderEngine>& engine, const void* bytes, unsigned length,
                               StorageMode mode)
    : m_mode(mode), m_engine(engine) {
    m_bytes = CVMem::Allocate(length, __FILE__, __LINE__);
    if (m_bytes != nullptr) {
        if (bytes != nullptr && length > 0) std::memcpy(m_bytes, bytes, length);
        m_length = length;
    }
}

GLVertexBuffer::GLVertexBuffer(const std::weak_ptr<GLRenderEngine>& engine, void* bytes, unsigned length,
                               void (*release)(void*, int), StorageMode mode)
    : m_length(length), m_bytes(bytes), m_release(release), m_mode(mode), m_engine(engine) {}

GLVertexBuffer::~GLVertexBuffer() { releaseBuffer(); }

void* GLVertexBuffer::getBufferData() const { return m_mode == eStorageModeGPU ? nullptr : m_bytes; }

GLuint GLVertexBuffer::bindAs(GLenum target) {
    if (m_mode != eStorageModeGPU) {
        glBindBuffer(target, 0);
        return m_name;
    }
    if (m_length == 0 || m_bytes == nullptr) return m_name;
    if (m_name != 0) {
        glBindBuffer(target, m_name);
        if (m_stale) {
            glBufferSubData(target, 0, static_cast<GLsizeiptr>(m_length), m_bytes);
            m_stale = false;
        }
        return m_name;
    }
    glGenBuffers(1, &m_name);
    glBindBuffer(target, m_name);
    glBufferData(target, static_cast<GLsizeiptr>(m_length), m_bytes, GL_STATIC_DRAW);
    m_stale = false;
    if (glGetError() != GL_NO_ERROR) {
        glBindBuffer(target, 0);
        return 0;
    }
    return m_name;
}

bool GLVertexBuffer::replaceBytes(const void* bytes, unsigned length) {
    if (m_bytes == nullptr || bytes == nullptr || length != m_length) return false;
    std::memcpy(m_bytes, bytes, length);
    m_stale = m_name != 0;
    return true;
}

GLuint GLVertexBuffer::getRenderBufferhandle() { return bindAs(GL_ARRAY_BUFFER); }

void GLVertexBuffer::bindIndexBuffer() { bindAs(GL_ELEMENT_ARRAY_BUFFER); }

void GLVertexBuffer::releaseBuffer() {
    if (m_bytes != nullptr) {
        if (m_release != nullptr) {
            void (*release)(void*, int) = m_release;
            m_release = nullptr;
            release(m_bytes, static_cast<int>(m_length));
        } else {
            CVMem::Deallocate(m_bytes);
        }
    }
    m_bytes = nullptr;
    m_length = 0;
    if (auto engine = m_engine.lock()) engine->releaseVBOHandle(this);
    m_name = 0;
}

}  // namespace _tavmo_vi
