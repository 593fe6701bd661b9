#include "vi/com/render/opengl_es/gl_render_texture_sampler.h"

#include "vi/com/render/opengl_es/gl3stub.h"
#include "vi/com/render/opengl_es/gl_garbge_factory.h"

namespace _tavmo_vi {

GLTextureSampler::GLTextureSampler(const std::weak_ptr<GLGarbgeFactory>& factory, const SamplerDescriptor& descriptor)
    : TextureSampler(descriptor), m_factory(factory) {
    if (descriptor.magFilter == eMagFilterLinear) m_magFilter = GL_LINEAR;
    static const GLenum kMin[] = {GL_NEAREST,
                                  GL_LINEAR,
                                  GL_NEAREST_MIPMAP_NEAREST,
                                  GL_LINEAR_MIPMAP_NEAREST,
                                  GL_NEAREST_MIPMAP_LINEAR,
                                  GL_LINEAR_MIPMAP_LINEAR};
    const int min = descriptor.minFilter;
    if (min >= 0 && min <= 5) m_minFilter = kMin[min];
    m_wrapS = transToGLAdressMode(descriptor.wrapS);
    m_wrapT = transToGLAdressMode(descriptor.wrapT);
    m_wrapR = transToGLAdressMode(descriptor.wrapR);
    m_compare = descriptor.compareEnabled;
}

GLTextureSampler::~GLTextureSampler() {
    if (m_sampler == 0) return;
    if (auto factory = m_factory.lock()) factory->postSampler(m_sampler);
    m_sampler = 0;
}

GLenum GLTextureSampler::transToGLAdressMode(SamplerWrapMode mode) {
    switch (mode) {
        case eWrapRepeat:
            return GL_REPEAT;
        case eWrapMirroredRepeat:
            return GL_MIRRORED_REPEAT;
        default:
            return GL_CLAMP_TO_EDGE;
    }
}

void GLTextureSampler::apply(unsigned unit) {
    if (OpenGLESContext::isSupportGLES30()) {
        if (m_sampler == 0 || !gl3::glIsSampler(m_sampler)) {
            gl3::glGenSamplers(1, &m_sampler);
            gl3::glBindSampler(unit, m_sampler);
            gl3::glSamplerParameteri(m_sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(m_minFilter));
            gl3::glSamplerParameteri(m_sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(m_magFilter));
            gl3::glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(m_wrapS));
            gl3::glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(m_wrapT));
        }
        gl3::glBindSampler(unit, m_sampler);
        return;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(m_magFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(m_minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(m_wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(m_wrapT));
}

void GLTextureSampler::unbind(unsigned unit) {
    if (OpenGLESContext::isSupportGLES30()) gl3::glBindSampler(unit, 0);
}

void GLTextureSampler::setSamplerInvalid() { m_sampler = 0; }

}  // namespace _tavmo_vi
