#include "vi/com/image/vimage.h"

#include <cstdlib>
#include <cstring>

namespace _tavmo_vi {

namespace {
const unsigned kBytesPerPixel[8] = {0, 1, 2, 4, 3, 2, 2, 2};
}

unsigned GetBytesPerPixel(ImagePixelFormat format) {
    int f = static_cast<int>(format);
    return (f >= 1 && f <= 7) ? kBytesPerPixel[f] : 0;
}

bool hasAlphaChannel(ImagePixelFormat format) {
    return format == ImagePixelFormat::GrayAlpha16 || format == ImagePixelFormat::RGBA32;
}

// round(c * a / 255) without a division: exact for every c, a in 0..255.
static inline unsigned char MulDiv255(unsigned c, unsigned a) {
    unsigned t = c * a + 128;
    return static_cast<unsigned char>((t + (t >> 8)) >> 8);
}

void PremultipliedAlpha(unsigned char* pixels, int width, int height, int channels) {
    if (!pixels || width <= 0 || height <= 0) return;
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (channels == 4) {
        unsigned char* p = pixels;
        for (size_t i = 0; i < count; ++i, p += 4) {
            unsigned a = p[3];
            if (a == 255) continue;
            p[0] = MulDiv255(p[0], a);
            p[1] = MulDiv255(p[1], a);
            p[2] = MulDiv255(p[2], a);
        }
    } else if (channels == 2) {
        unsigned char* p = pixels;
        for (size_t i = 0; i < count; ++i, p += 2) p[0] = MulDiv255(p[0], p[1]);
    }
}

VImage::VImage() = default;

VImage::VImage(ImagePixelFormat format, unsigned width, unsigned height, const void* pixels)
    : m_width(width),
      m_height(height),
      m_bytesPerPixel(::_tavmo_vi::GetBytesPerPixel(format)),
      m_format(format),
      m_premultiplied(false),
      m_data(const_cast<void*>(pixels)) {}

VImage::~VImage() {
    if (m_release && m_data) m_release(m_data);
}

void VImage::AllocPixels() {
    if (m_bytesPerPixel == 0 || m_width == 0 || m_height == 0) return;
    size_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<size_t>(m_width), static_cast<size_t>(m_height), &bytes) ||
        __builtin_mul_overflow(bytes, static_cast<size_t>(m_bytesPerPixel), &bytes)) {
        return;
    }
    void* p = std::malloc(bytes);
    if (!p) return;
    if (m_release && m_data) m_release(m_data);
    m_data = p;
    m_release = std::free;
    m_accessor = nullptr;
}

unsigned char* VImage::GetPixels() const {
    if (m_accessor) return m_accessor(m_data);
    return static_cast<unsigned char*>(m_data);
}

void VImage::SetImageInfo(ImagePixelFormat format, unsigned width, unsigned height) {
    SetImageInfo(format, width, height, nullptr, nullptr, nullptr);
}

void VImage::SetImageInfo(ImagePixelFormat format, unsigned width, unsigned height, const void* pixels,
                          ReleaseFunc release, AccessorFunc accessor) {
    m_format = format;
    m_bytesPerPixel = ::_tavmo_vi::GetBytesPerPixel(format);
    m_width = width;
    m_height = height;
    m_data = const_cast<void*>(pixels);
    m_release = release;
    m_accessor = accessor;
}

bool VImage::RelabelFormat(ImagePixelFormat format) {
    const unsigned bpp = ::_tavmo_vi::GetBytesPerPixel(format);
    if (!m_data || bpp == 0 || bpp > m_bytesPerPixel) return false;
    m_format = format;
    m_bytesPerPixel = bpp;
    return true;
}

void VImage::Release() {
    if (m_release && m_data) {
        m_release(m_data);
        m_data = nullptr;
    }
    m_accessor = nullptr;
}

void VImage::Flip() {
    unsigned char* pixels = GetPixels();
    if (!pixels || m_height < 2) return;
    size_t stride = static_cast<size_t>(m_width) * m_bytesPerPixel;
    if (stride == 0) return;
    unsigned char* tmp = static_cast<unsigned char*>(std::malloc(stride));
    if (!tmp) return;
    for (size_t i = 0, j = m_height - 1; i < j; ++i, --j) {
        unsigned char* a = pixels + i * stride;
        unsigned char* b = pixels + j * stride;
        std::memcpy(tmp, a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, tmp, stride);
    }
    std::free(tmp);
}

}  // namespace _tavmo_vi
