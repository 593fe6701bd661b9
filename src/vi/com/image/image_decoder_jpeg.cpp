// JFIF JPEG decoding through libjpeg from memory. Fatal errors come back
// through a jump buffer; corrupt-data warnings (data libjpeg would patch with
// grey) count as failures too.
#include <cstdio>  // jpeglib.h needs FILE and size_t

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "vi/com/image/image_decoder.h"
#include "vi/vos/VMem.h"

namespace _tavmo_vi {

namespace {

struct JpegErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    // Set once every scanline was read: a missing end marker no longer matters.
    bool tolerateWarnings;
};

// What a libjpeg failure must clean up, outside the frame that calls setjmp.
struct JpegReadContext {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    bool created = false;
    unsigned char* pixels = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    int components = 0;
    ImagePixelFormat format = ImagePixelFormat::None;
};

void JpegErrorExit(j_common_ptr cinfo) {
    JpegErrorManager* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    longjmp(err->jump, 1);
}

void JpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    JpegErrorManager* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    err->base.num_warnings++;
    int code = err->base.msg_code;
    // Warnings about unknown header values, not about the image data.
    if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM) return;
    if (err->tolerateWarnings) return;
    longjmp(err->jump, 1);
}

void JpegOutputMessage(j_common_ptr) {}

bool DecodeJpeg(JpegReadContext* ctx, const unsigned char* data, unsigned length) {
    if (setjmp(ctx->err.jump)) return false;
    jpeg_decompress_struct* cinfo = &ctx->cinfo;
    jpeg_create_decompress(cinfo);
    ctx->created = true;
    // Coefficient buffers of multi-scan files stay within a fixed budget.
    cinfo->mem->max_memory_to_use = static_cast<long>(2 * kImageMaxBytes);
    jpeg_mem_src(cinfo, data, length);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
    if (cinfo->image_width == 0 || cinfo->image_height == 0 || cinfo->image_width > kImageMaxSide ||
        cinfo->image_height > kImageMaxSide || cinfo->num_components <= 0 || cinfo->num_components > 4) {
        return false;
    }
    size_t headerBytes = static_cast<size_t>(cinfo->image_width) * cinfo->image_height * cinfo->num_components;
    if (headerBytes > kImageMaxBytes) return false;
    jpeg_start_decompress(cinfo);

    unsigned width = cinfo->output_width;
    unsigned height = cinfo->output_height;
    int components = cinfo->output_components;
    if (width == 0 || height == 0 || width > kImageMaxSide || height > kImageMaxSide || components <= 0 ||
        components > 4) {
        return false;
    }
    if (cinfo->out_color_space == JCS_RGB && components == 4) {
        ctx->format = ImagePixelFormat::RGBA32;
    } else if (cinfo->out_color_space == JCS_RGB && components == 3) {
        ctx->format = ImagePixelFormat::RGB24;
    } else if (cinfo->out_color_space == JCS_GRAYSCALE && components == 2) {
        ctx->format = ImagePixelFormat::GrayAlpha16;
    } else if (cinfo->out_color_space == JCS_GRAYSCALE && components == 1) {
        ctx->format = ImagePixelFormat::Gray8;
    } else {
        ctx->format = ImagePixelFormat::None;
    }
    size_t stride = static_cast<size_t>(width) * components;
    if (stride * height > kImageMaxBytes) return false;
    ctx->pixels = static_cast<unsigned char*>(VALLOC(stride * height));
    if (!ctx->pixels) return false;

    JSAMPROW rows[16];
    while (cinfo->output_scanline < height) {
        unsigned first = cinfo->output_scanline;
        unsigned count = height - first < 16 ? height - first : 16;
        for (unsigned i = 0; i < count; ++i) rows[i] = ctx->pixels + (first + i) * stride;
        if (jpeg_read_scanlines(cinfo, rows, count) == 0) return false;
    }
    ctx->err.tolerateWarnings = true;
    jpeg_finish_decompress(cinfo);
    ctx->width = width;
    ctx->height = height;
    ctx->components = components;
    return true;
}

}  // namespace

bool ImageDecoderJPEG::IsFormat(const void* data, unsigned length) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    return p && length >= 10 && p[0] == 0xFF && p[1] == 0xD8 && std::memcmp(p + 6, "JFIF", 4) == 0;
}

bool ImageDecoderJPEG::onDecode(const void* data, unsigned length, VImage* image) {
    if (!image || !data || length == 0) return false;
    JpegReadContext context;
    JpegReadContext* ctx = &context;
    ctx->cinfo.err = jpeg_std_error(&ctx->err.base);
    ctx->err.base.error_exit = JpegErrorExit;
    ctx->err.base.emit_message = JpegEmitMessage;
    ctx->err.base.output_message = JpegOutputMessage;
    ctx->err.tolerateWarnings = false;
    bool ok = DecodeJpeg(ctx, static_cast<const unsigned char*>(data), length);
    if (ctx->created) jpeg_destroy_decompress(&ctx->cinfo);
    if (!ok) {
        VFREE(ctx->pixels);
        return false;
    }
    ImagePixelFormat format = ctx->format;
    image->Release();
    image->SetImageInfo(format, ctx->width, ctx->height, ctx->pixels, CVMem::Deallocate, nullptr);
    if (hasAlphaChannel(format)) {
        PremultipliedAlpha(ctx->pixels, static_cast<int>(ctx->width), static_cast<int>(ctx->height),
                           ctx->components);
    }
    image->SetPremultipliedAlpha(hasAlphaChannel(format));
    return true;
}

}  // namespace _tavmo_vi
