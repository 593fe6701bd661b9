// GLRenderTexture: a texture whose GL object is made at the first upload and
// forgotten after a context loss until its owner uploads again.
//
// Threads: construction and destruction on any thread (a dying texture only
// posts its GL name to the engine); uploads, apply and unbind on the GL thread.
#pragma once

#include <memory>

#include "vi/com/render/opengl_es/gl_common.h"
#include "vi/com/render/render_engine.h"

namespace _tavmo_vi {

class GLRenderEngine;

class GLRenderTexture : public RenderTexture {
public:
    GLRenderTexture(const std::weak_ptr<GLRenderEngine>& engine, const TextureDescriptor& descriptor);
    ~GLRenderTexture() override;

    void setTextureData(const unsigned char* pixels) override;
    // A mipmap chain stacked vertically in one image twice the level-0 height.
    void setTextureMipmapData(const unsigned char* pixels) override;
    // Region outside the texture (compared in 64 bits): nothing changes.
    void replaceRegion(const Render_Region& region, const unsigned char* pixels, unsigned level) override;
    // A GL name that GL still knows as a texture.
    bool isTextureValid() override;

    // Binds to the unit; logs and binds nothing without a GL name.
    void apply(unsigned unit) const;
    void unbind(unsigned unit) const;

    GLuint getGLName() const { return m_name; }
    // After a context loss (engine, tracking mutex held).
    void invalidateGLName() { m_name = 0; }

    // Bytes per pixel and GL format/type of a texture format (0 outside 0..6).
    static int bytesPerPixel(TextureFormat format);

private:
    bool ensureName();

    GLuint m_name = 0;
    GLenum m_glType = GL_UNSIGNED_BYTE;
    GLenum m_glFormat = GL_RGBA;
    std::weak_ptr<GLRenderEngine> m_engine;
};

}  // namespace _tavmo_vi
