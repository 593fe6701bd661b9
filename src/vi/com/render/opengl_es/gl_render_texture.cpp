#include "vi/com/render/opengl_es/gl_render_texture.h"

#include <cstdint>
#include <cstring>

#include "vi/com/render/opengl_es/gl_render_engine.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_vi {

namespace {

struct GLPixelFormat {
    GLenum format;
    GLenum type;
};

GLPixelFormat PixelFormatOf(TextureFormat format) {
    switch (format) {
        case eTextureFormatA8:
            return {GL_ALPHA, GL_UNSIGNED_BYTE};
        case eTextureFormatL8:
            return {GL_LUMINANCE, GL_UNSIGNED_BYTE};
        case eTextureFormatRGBA4444:
            return {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4};
        case eTextureFormatRGBA5551:
            return {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1};
        case eTextureFormatRGB565:
            return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
        case eTextureFormatLA88:
            return {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE};
        default:
            return {GL_RGBA, GL_UNSIGNED_BYTE};
    }
}

// The mipmap scratch buffer: GL thread only, freed at exit.
CZVDBBuffer& MipmapScratch() {
    static CZVDBBuffer buffer;
    return buffer;
}

unsigned IntegerLog2(unsigned v) {
    unsigned log = 0;
    while (v > 1) {
        v >>= 1;
        ++log;
    }
    return log;
}

}  // namespace

GLRenderTexture::GLRenderTexture(const std::weak_ptr<GLRenderEngine>& engine, const TextureDescriptor& descriptor)
    : RenderTexture(descriptor), m_engine(engine) {
    const GLPixelFormat gl = PixelFormatOf(descriptor.format);
    m_glFormat = gl.format;
    m_glType = gl.type;
}

GLRenderTexture::~GLRenderTexture() {
    if (auto engine = m_engine.lock()) engine->releaseTexture(this);
    m_name = 0;
}

int GLRenderTexture::bytesPerPixel(TextureFormat format) { return GetTextureFormatBytesPerPixel(format); }

bool GLRenderTexture::ensureName() {
    if (m_name == 0) glGenTextures(1, &m_name);
    return m_name != 0;
}

void GLRenderTexture::setTextureData(const unsigned char* pixels) {
    const int bpp = bytesPerPixel(m_format);
    if (pixels == nullptr || bpp == 0) return;
    if (!ensureName()) return;
    glBindTexture(GL_TEXTURE_2D, m_name);
    if ((static_cast<uint64_t>(m_width) * bpp) % 4 != 0) glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(m_glFormat), static_cast<GLsizei>(m_width),
                 static_cast<GLsizei>(m_height), 0, m_glFormat, m_glType, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (m_mipmap && V_IsPowerOfTwo(m_width) && V_IsPowerOfTwo(m_height)) glGenerateMipmap(GL_TEXTURE_2D);
    m_dataSet = true;
}

void GLRenderTexture::setTextureMipmapData(const unsigned char* pixels) {
    const int bpp = bytesPerPixel(m_format);
    if (pixels == nullptr || bpp == 0 || m_width == 0) return;
    if (!ensureName()) return;
    glBindTexture(GL_TEXTURE_2D, m_name);
    const unsigned levels = IntegerLog2(m_width) + 1;
    const uint64_t pitch = static_cast<uint64_t>(m_width) * bpp;
    const uint64_t total = pitch * m_height;
    if (total > UINT32_MAX) return;
    unsigned char* scratch = static_cast<unsigned char*>(MipmapScratch().Allocate(static_cast<unsigned>(total), true));
    if (scratch == nullptr) return;
    // Level rows are packed tightly in the scratch buffer, whatever their width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    uint64_t row = 0;
    for (unsigned level = 0; level < levels; ++level) {
        const uint64_t rows = level + 1 < 32 ? m_height >> (level + 1) : 0;
        const uint64_t levelPitch = pitch >> level;
        for (uint64_t r = 0; r < rows; ++r) {
            std::memcpy(scratch + r * levelPitch, pixels + (row + r) * pitch, levelPitch);
        }
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(m_glFormat),
                     static_cast<GLsizei>(m_width >> level), static_cast<GLsizei>(rows), 0, m_glFormat, m_glType,
                     scratch);
        row += rows;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    m_height /= 2;
    m_dataSet = true;
}

void GLRenderTexture::replaceRegion(const Render_Region& region, const unsigned char* pixels, unsigned level) {
    const int bpp = bytesPerPixel(m_format);
    if (pixels == nullptr || bpp == 0) return;
    const uint64_t rowBytes = static_cast<uint64_t>(region.width) * bpp;
    if (region.height < 0 || static_cast<uint64_t>(region.x) + region.width > m_width ||
        static_cast<uint64_t>(region.y) + static_cast<uint64_t>(region.height) > m_height) {
        return;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, rowBytes % 4 != 0 ? 1 : 4);
    if (m_name != 0 && glIsTexture(m_name)) {
        glBindTexture(GL_TEXTURE_2D, m_name);
        glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(region.x),
                        static_cast<GLint>(region.y), static_cast<GLsizei>(region.width),
                        static_cast<GLsizei>(region.height), m_glFormat, m_glType, pixels);
    } else {
        const uint64_t pitch = static_cast<uint64_t>(m_width) * bpp;
        const uint64_t size = pitch * m_height;
        unsigned char* image = static_cast<unsigned char*>(CVMem::Allocate(size, __FILE__, __LINE__));
        if (image == nullptr) {
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            return;
        }
        std::memset(image, 0, size);
        for (int32_t i = 0; i < region.height; ++i) {
            std::memcpy(image + (region.y + static_cast<uint64_t>(i)) * pitch + static_cast<uint64_t>(region.x) * bpp,
                        pixels + i * rowBytes, rowBytes);
        }
        m_name = 0;
        glGenTextures(1, &m_name);
        glBindTexture(GL_TEXTURE_2D, m_name);
        // The image rows are the texture's own pitch.
        glPixelStorei(GL_UNPACK_ALIGNMENT, pitch % 4 != 0 ? 1 : 4);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(m_glFormat), static_cast<GLsizei>(m_width),
                     static_cast<GLsizei>(m_height), 0, m_glFormat, m_glType, image);
        CVMem::Deallocate(image);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (m_mipmap && V_IsPowerOfTwo(region.width) && V_IsPowerOfTwo(static_cast<unsigned>(region.height))) {
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    m_dataSet = true;
}

bool GLRenderTexture::isTextureValid() { return m_name != 0 && glIsTexture(m_name); }

void GLRenderTexture::apply(unsigned unit) const {
    if (m_name == 0) {
        VI_GL_LOG_HERE("invalid texture id!!!");
        return;
    }
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, m_name);
}

void GLRenderTexture::unbind(unsigned unit) const {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace _tavmo_vi
