#include "vi/com/image/image_encoder.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace _tavmo_vi {

namespace {

struct PngFormat {
    int colorType;
    png_color_8 sbit;  // red, green, blue, gray, alpha
    unsigned pngChannels;
};

bool FormatOf(ImagePixelFormat format, PngFormat* out) {
    switch (format) {
    case ImagePixelFormat::Gray8: *out = {PNG_COLOR_TYPE_GRAY, {0, 0, 0, 8, 0}, 1}; return true;
    case ImagePixelFormat::GrayAlpha16: *out = {PNG_COLOR_TYPE_GRAY_ALPHA, {0, 0, 0, 8, 8}, 2}; return true;
    case ImagePixelFormat::RGBA32: *out = {PNG_COLOR_TYPE_RGB_ALPHA, {8, 8, 8, 0, 8}, 4}; return true;
    case ImagePixelFormat::RGB24: *out = {PNG_COLOR_TYPE_RGB, {8, 8, 8, 0, 0}, 3}; return true;
    case ImagePixelFormat::RGBA4444: *out = {PNG_COLOR_TYPE_RGB_ALPHA, {4, 4, 4, 0, 4}, 4}; return true;
    case ImagePixelFormat::RGBA5551: *out = {PNG_COLOR_TYPE_RGB_ALPHA, {5, 5, 5, 0, 1}, 4}; return true;
    case ImagePixelFormat::RGB565: *out = {PNG_COLOR_TYPE_RGB, {5, 6, 5, 0, 0}, 3}; return true;
    default: return false;
    }
}

inline unsigned Word(const unsigned char* p) { return p[0] | (p[1] << 8); }

// Widens one row of 16-bit words into the PNG row.
void ExpandRow(ImagePixelFormat format, const unsigned char* src, unsigned width, unsigned char* dst) {
    switch (format) {
    case ImagePixelFormat::RGBA4444:
        for (unsigned x = 0; x < width; ++x, src += 2, dst += 4) {
            unsigned w = Word(src);
            dst[0] = static_cast<unsigned char>(((w >> 12) & 0xF) * 17);
            dst[1] = static_cast<unsigned char>(((w >> 8) & 0xF) * 17);
            dst[2] = static_cast<unsigned char>(((w >> 4) & 0xF) * 17);
            dst[3] = static_cast<unsigned char>((w & 0xF) * 17);
        }
        break;
    case ImagePixelFormat::RGBA5551:
        // Bit replication: 31 gives 255, alpha 1 gives 255.
        for (unsigned x = 0; x < width; ++x, src += 2, dst += 4) {
            unsigned w = Word(src);
            unsigned r = (w >> 10) & 0x1F, g = (w >> 5) & 0x1F, b = w & 0x1F;
            dst[0] = static_cast<unsigned char>((r << 3) | (r >> 2));
            dst[1] = static_cast<unsigned char>((g << 3) | (g >> 2));
            dst[2] = static_cast<unsigned char>((b << 3) | (b >> 2));
            dst[3] = (w & 0x8000) ? 255 : 0;
        }
        break;
    case ImagePixelFormat::RGB565:
        // Plain shifts: white gives 248, 252, 248.
        for (unsigned x = 0; x < width; ++x, src += 2, dst += 3) {
            unsigned w = Word(src);
            dst[0] = static_cast<unsigned char>((w >> 11) << 3);
            dst[1] = static_cast<unsigned char>((w & 0x7E0) >> 3);
            dst[2] = static_cast<unsigned char>(w << 3);
        }
        break;
    default:
        break;
    }
}

// What a libpng error must clean up, outside the frame that calls setjmp.
struct PngWriteContext {
    png_structp png = nullptr;
    png_infop info = nullptr;
    unsigned char* row = nullptr;
    std::vector<unsigned char>* out = nullptr;
};

void PngWrite(png_structp png, png_bytep data, size_t length) {
    PngWriteContext* ctx = static_cast<PngWriteContext*>(png_get_io_ptr(png));
    bool ok = true;
    try {
        ctx->out->insert(ctx->out->end(), data, data + length);
    } catch (...) {
        ok = false;
    }
    if (!ok) png_error(png, "out of memory");
}

void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

bool EncodePng(PngWriteContext* ctx, const VImage& image, const PngFormat& fmt) {
    if (setjmp(png_jmpbuf(ctx->png))) return false;
    png_structp png = ctx->png;
    png_infop info = ctx->info;
    const unsigned width = image.GetWidth();
    const unsigned height = image.GetHeight();
    const ImagePixelFormat format = image.GetFormat();
    const size_t stride = static_cast<size_t>(width) * image.GetBytesPerPixel();

    png_set_write_fn(png, ctx, PngWrite, nullptr);
    png_set_IHDR(png, info, width, height, 8, fmt.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color_8 sbit = fmt.sbit;
    png_set_sBIT(png, info, &sbit);
    png_set_packing(png);
    png_write_info(png, info);

    bool widen = format == ImagePixelFormat::RGBA4444 || format == ImagePixelFormat::RGBA5551 ||
                 format == ImagePixelFormat::RGB565;
    if (widen) {
        ctx->row = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(width) * 4));
        if (!ctx->row) return false;
    }
    const unsigned char* pixels = image.GetPixels();
    for (unsigned i = height; i-- > 0;) {
        const unsigned char* src = pixels + i * stride;
        if (widen) {
            ExpandRow(format, src, width, ctx->row);
            png_write_row(png, ctx->row);
        } else {
            png_write_row(png, src);
        }
    }
    png_write_end(png, nullptr);
    return true;
}

std::atomic<unsigned> g_tempSerial{0};

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the bytes to a new file beside path, then renames it over path.
bool ReplaceFile(const char* path, const std::vector<unsigned char>& bytes) {
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof(suffix), ".tmp%ld.%u", static_cast<long>(::getpid()), g_tempSerial++);
        temp = std::string(path) + suffix;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), path) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

bool ImageEncoderPNG::onEncode(std::vector<unsigned char>& out, const VImage& image, int) const {
    PngFormat fmt;
    if (!FormatOf(image.GetFormat(), &fmt)) return false;
    const unsigned width = image.GetWidth();
    const unsigned height = image.GetHeight();
    // PNG sides are 31-bit; an image that large cannot be in memory anyway.
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || !image.GetPixels()) return false;

    size_t raw = static_cast<size_t>(width) * height * image.GetBytesPerPixel();
    try {
        if (out.capacity() < raw / 3) out.reserve(raw / 3);
    } catch (...) {
        return false;
    }
    PngWriteContext ctx;
    ctx.out = &out;
    ctx.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!ctx.png) return false;
    ctx.info = png_create_info_struct(ctx.png);
    bool ok = ctx.info && EncodePng(&ctx, image, fmt);
    std::free(ctx.row);
    png_destroy_write_struct(&ctx.png, ctx.info ? &ctx.info : nullptr);
    if (ok) out.shrink_to_fit();
    return ok;
}

bool ImageEncoderPNG::onEncodeFile(const char* path, const VImage& image, int quality) const {
    if (!path || !*path) return false;
    std::vector<unsigned char> bytes;
    if (!onEncode(bytes, image, quality)) return false;
    return ReplaceFile(path, bytes);
}

bool ImageEncoderJPEG::onEncode(std::vector<unsigned char>&, const VImage&, int) const { return false; }
bool ImageEncoderJPEG::onEncodeFile(const char*, const VImage&, int) const { return false; }

bool ImageEncoder::EncodeMemory(std::vector<unsigned char>& out, const VImage& image, ImageStoreFormat format,
                                int quality) {
    switch (format) {
    case ImageStoreFormat::PNG: return ImageEncoderPNG().onEncode(out, image, quality);
    case ImageStoreFormat::JPEG: return ImageEncoderJPEG().onEncode(out, image, quality);
    default: return false;
    }
}

bool ImageEncoder::EncodeFile(const char* path, const VImage& image, ImageStoreFormat format, int quality) {
    switch (format) {
    case ImageStoreFormat::PNG: return ImageEncoderPNG().onEncodeFile(path, image, quality);
    case ImageStoreFormat::JPEG: return ImageEncoderJPEG().onEncodeFile(path, image, quality);
    default: return false;
    }
}

}  // namespace _tavmo_vi
