#include "vi/com/render/opengl_es/gl_garbge_factory.h"

#include "vi/com/render/opengl_es/gl3stub.h"

using _tavmo_vi::OpenGLESContext;

void GLGarbgeFactory::postTexture(GLuint name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_textures.push_back(name);
}

void GLGarbgeFactory::postBuffer(GLuint name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_buffers.push_back(name);
}

void GLGarbgeFactory::postSampler(GLuint name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_samplers.push_back(name);
}

void GLGarbgeFactory::postShader(GLuint name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_programs.push_back(name);
}

void GLGarbgeFactory::gc() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_buffers.empty()) {
        glDeleteBuffers(static_cast<GLsizei>(m_buffers.size()), m_buffers.data());
        std::vector<GLuint>().swap(m_buffers);
    }
    if (!m_samplers.empty() && OpenGLESContext::isSupportGLES30()) {
        _tavmo_vi::gl3::glDeleteSamplers(static_cast<GLsizei>(m_samplers.size()), m_samplers.data());
        std::vector<GLuint>().swap(m_samplers);
    }
    if (!m_textures.empty()) {
        glDeleteTextures(static_cast<GLsizei>(m_textures.size()), m_textures.data());
        m_textures.clear();
    }
    for (GLuint program : m_programs) glDeleteProgram(program);
    m_programs.clear();
}

void GLGarbgeFactory::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_textures.clear();
    m_buffers.clear();
    m_samplers.clear();
    m_programs.clear();
}
