// PNG decoding through libpng, reading straight from the caller's bytes.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "vi/com/image/image_decoder.h"
#include "vi/vos/VMem.h"

namespace _tavmo_vi {

namespace {

// Everything a libpng error must clean up lives here, outside the frame that
// calls setjmp, so nothing is lost across the jump.
struct PngReadContext {
    const unsigned char* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    unsigned char* pixels = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    ImagePixelFormat format = ImagePixelFormat::None;
    int channels = 0;
};

void PngRead(png_structp png, png_bytep out, size_t count) {
    PngReadContext* ctx = static_cast<PngReadContext*>(png_get_io_ptr(png));
    if (count > ctx->size - ctx->pos) png_error(png, "read past the end of the data");
    std::memcpy(out, ctx->data + ctx->pos, count);
    ctx->pos += count;
}

void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// Ancillary chunks that play no part in the decoded pixels: never read.
const png_byte kIgnoredChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0sTER\0tEXt\0tIME\0zTXt";

bool DecodePng(PngReadContext* ctx) {
    if (setjmp(png_jmpbuf(ctx->png))) return false;
    png_structp png = ctx->png;
    png_infop info = ctx->info;
    png_set_read_fn(png, ctx, PngRead);
    png_set_user_limits(png, kImageMaxSide, kImageMaxSide);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                                static_cast<int>(sizeof(kIgnoredChunks) / 5));
    png_read_info(png, info);

    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    int depth = png_get_bit_depth(png, info);
    int colorType = png_get_color_type(png, info);
    if (width == 0 || height == 0 || width > kImageMaxSide || height > kImageMaxSide) return false;

    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    } else if (depth == 16) {
        png_set_strip_16(png);
    } else if (depth < 8) {
        png_set_packing(png);
    }
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    switch (png_get_color_type(png, info)) {
    case PNG_COLOR_TYPE_GRAY: ctx->format = ImagePixelFormat::Gray8; ctx->channels = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: ctx->format = ImagePixelFormat::GrayAlpha16; ctx->channels = 2; break;
    case PNG_COLOR_TYPE_RGB: ctx->format = ImagePixelFormat::RGB24; ctx->channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: ctx->format = ImagePixelFormat::RGBA32; ctx->channels = 4; break;
    default: return false;
    }
    size_t rowBytes = png_get_rowbytes(png, info);
    if (png_get_bit_depth(png, info) != 8 || rowBytes != static_cast<size_t>(width) * ctx->channels) return false;
    if (rowBytes * height > kImageMaxBytes) return false;

    ctx->pixels = static_cast<unsigned char*>(VALLOC(rowBytes * height));
    if (!ctx->pixels) return false;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, ctx->pixels + y * rowBytes, nullptr);
    }
    png_read_end(png, nullptr);
    ctx->width = width;
    ctx->height = height;
    return true;
}

const unsigned char kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

}  // namespace

bool ImageDecoderPNG::IsFormat(const void* data, unsigned length) {
    return data && length >= 8 && std::memcmp(data, kPngSignature, 8) == 0;
}

bool ImageDecoderPNG::onDecode(const void* data, unsigned length, VImage* image) {
    if (!image || !data || length == 0) return false;
    if (!IsFormat(data, length)) return false;
    PngReadContext ctx;
    ctx.data = static_cast<const unsigned char*>(data);
    ctx.size = length;
    ctx.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!ctx.png) return false;
    ctx.info = png_create_info_struct(ctx.png);
    bool ok = ctx.info && DecodePng(&ctx);
    png_destroy_read_struct(&ctx.png, ctx.info ? &ctx.info : nullptr, nullptr);
    if (!ok) {
        VFREE(ctx.pixels);
        return false;
    }
    image->Release();
    image->SetImageInfo(ctx.format, ctx.width, ctx.height, ctx.pixels, CVMem::Deallocate, nullptr);
    if (hasAlphaChannel(ctx.format) && image->HasPremultipliedAlpha()) {
        PremultipliedAlpha(ctx.pixels, static_cast<int>(ctx.width), static_cast<int>(ctx.height), ctx.channels);
    }
    return true;
}

}  // namespace _tavmo_vi
