// GLTextureSampler: filters and s/t wrap modes of a sampler descriptor. With
// OpenGL ES 3.0 a sampler object made at first use; without it the parameters
// go to the texture bound at the active unit.
//
// Threads: made and destroyed on any thread (the sampler object is posted to
// the garbage factory); apply and unbind on the GL thread.
#pragma once

#include <memory>

#include "vi/com/render/opengl_es/gl_common.h"
#include "vi/com/render/render_engine.h"

class GLGarbgeFactory;

namespace _tavmo_vi {

class GLTextureSampler : public TextureSampler {
public:
    GLTextureSampler(const std::weak_ptr<GLGarbgeFactory>& factory, const SamplerDescriptor& descriptor);
    ~GLTextureSampler() override;

    void apply(unsigned unit);
    void unbind(unsigned unit);
    // Forgets the sampler object (no GL call): the next apply makes a new one.
    void setSamplerInvalid() override;

    static GLenum transToGLAdressMode(SamplerWrapMode mode);

    GLuint getSamplerName() const { return m_sampler; }
    GLenum getMinFilter() const { return m_minFilter; }
    GLenum getMagFilter() const { return m_magFilter; }
    GLenum getCompareMode() const { return m_compareMode; }
    GLenum getCompareFunction() const { return m_compareFunction; }

private:
    GLenum m_magFilter = GL_NEAREST;
    GLenum m_minFilter = GL_NEAREST;
    GLenum m_wrapS = GL_CLAMP_TO_EDGE;
    GLenum m_wrapT = GL_CLAMP_TO_EDGE;
    GLenum m_wrapR = GL_CLAMP_TO_EDGE;
    bool m_compare = false;
    GLenum m_compareMode = GL_COMPARE_REF_TO_TEXTURE;  // held, never applied
    GLenum m_compareFunction = GL_LEQUAL;
    GLuint m_sampler = 0;
    std::weak_ptr<GLGarbgeFactory> m_factory;
};

}  // namespace _tavmo_vi
