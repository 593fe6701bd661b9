// A decoded image: pixel format, size in pixels, bytes per pixel, premultiplied
// flag and the pixel data with an optional release function and accessor.
// Rows are packed (stride = width * bytes per pixel), top row first.
//
// Ownership: the image owns its data exactly when a release function is set;
// the release function is called with the data by Release and the destructor.
// Threads: one thread at a time per object.
#pragma once

#include <cstdint>

namespace _tavmo_vi {

enum class ImagePixelFormat : int32_t {
    None = 0,
    Gray8 = 1,
    GrayAlpha16 = 2,
    RGBA32 = 3,
    RGB24 = 4,
    RGBA4444 = 5,
    RGBA5551 = 6,
    RGB565 = 7,
};

// File format of encoded image bytes.
enum class ImageStoreFormat : int32_t {
    None = 0,
    JPEG = 2,
    PNG = 3,
};

// 1, 2, 4, 3, 2, 2, 2 for the formats 1 to 7; 0 for any other value.
unsigned GetBytesPerPixel(ImagePixelFormat format);
// True for GrayAlpha16 and RGBA32 only.
bool hasAlphaChannel(ImagePixelFormat format);

// Multiplies the colour bytes by alpha in place, rounding to the nearest
// integer: 4 channels (r, g, b, a) or 2 (grey, a); other counts do nothing.
void PremultipliedAlpha(unsigned char* pixels, int width, int height, int channels);

class VImage {
public:
    typedef void (*ReleaseFunc)(void*);
    typedef unsigned char* (*AccessorFunc)(void*);

    // Format None, 0 x 0, no data; premultiplied flag true.
    VImage();
    // Wraps pixels without owning them; premultiplied flag false.
    VImage(ImagePixelFormat format, unsigned width, unsigned height, const void* pixels);
    ~VImage();

    VImage(const VImage&) = delete;
    VImage& operator=(const VImage&) = delete;

    // Allocates width * height * bytes per pixel uninitialised bytes with malloc
    // (released with free), releasing data the image owned. Nothing for format
    // None, an empty size or an overflowing product.
    void AllocPixels();

    unsigned GetWidth() const { return m_width; }
    unsigned GetHeight() const { return m_height; }
    unsigned GetBytesPerPixel() const { return m_bytesPerPixel; }
    ImagePixelFormat GetFormat() const { return m_format; }
    bool HasPremultipliedAlpha() const { return m_premultiplied; }
    // The accessor applied to the data when one is set, else the data.
    unsigned char* GetPixels() const;

    // Sets format and size; forgets data, release function and accessor
    // without releasing the data.
    void SetImageInfo(ImagePixelFormat format, unsigned width, unsigned height);
    // Sets everything; the previous data is not released.
    void SetImageInfo(ImagePixelFormat format, unsigned width, unsigned height, const void* pixels,
                      ReleaseFunc release, AccessorFunc accessor);
    // Relabels the pixels as format, in place, when it needs at most the
    // current bytes per pixel (rows then stay packed at the new width); the
    // data, release function and accessor stay. False (nothing changed)
    // otherwise or without data.
    bool RelabelFormat(ImagePixelFormat format);
    void SetPremultipliedAlpha(bool premultiplied) { m_premultiplied = premultiplied; }

    // Releases owned data and clears the data and the accessor; format, size,
    // flag and the release function stay. Harmless when repeated.
    void Release();
    // Mirrors the rows in place (nothing when the temporary row cannot be allocated).
    void Flip();

private:
    unsigned m_width = 0;
    unsigned m_height = 0;
    unsigned m_bytesPerPixel = 0;
    ImagePixelFormat m_format = ImagePixelFormat::None;
    bool m_premultiplied = true;
    void* m_data = nullptr;
    ReleaseFunc m_release = nullptr;
    AccessorFunc m_accessor = nullptr;
};

}  // namespace _tavmo_vi
