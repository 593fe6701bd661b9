// Render-engine buffers read back as bytes through GL (the buffer object
// is made at the first bind when the buffer has none yet).
//
// Threads: the GL thread only.
#pragma once

#include <GLES3/gl3.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vi/com/render/opengl_es/gl_vertex_buffer.h"

namespace drawharness {

// The buffer's bytes as T, or nothing for a buffer of no GL kind or bytes.
template <typename T>
std::vector<T> ReadBack(const std::shared_ptr<_tavmo_vi::VertexBuffer>& buffer) {
    auto* gl = dynamic_cast<_tavmo_vi::GLVertexBuffer*>(buffer.get());
    if (!gl || gl->getBufferLength() == 0) return {};
    GLint vao = 0, bound = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glBindVertexArray(0);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    gl->bindIndexBuffer();
    const unsigned length = gl->getBufferLength();
    std::vector<T> out(length / sizeof(T));
    if (const void* p = glMapBufferRange(GL_ELEMENT_ARRAY_BUFFER, 0, length, GL_MAP_READ_BIT)) {
        std::memcpy(out.data(), p, out.size() * sizeof(T));
        glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
    } else {
        out.clear();
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(bound));
    glBindVertexArray(static_cast<GLuint>(vao));
    return out;
}

}  // namespace drawharness
