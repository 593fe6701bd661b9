// Image codecs beside the libraries they are built on, same bytes each side:
// 256 x 256 RGBA PNG icons (straight and premultiplied) beside libpng's
// simplified read API; a 1024 x 1024 JPEG beside plain libjpeg from memory;
// the 16-bit converters beside the per-pixel rule; a 1080 x 1920 PNG encode
// beside png_image_write_to_memory; a 30-frame 128 x 128 GIF beside giflib's
// DGifSlurp and a plain composition loop.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "vi/com/image/color_converter.h"
#include "vi/com/image/gif_loader.h"
#include "vi/com/image/image_decoder.h"
#include "vi/com/image/image_encoder.h"

using namespace _tavmo_vi;

namespace {

// An icon-like RGBA picture: soft shapes, edges with partial alpha.
std::vector<unsigned char> IconPixels(unsigned w, unsigned h) {
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            int dx = static_cast<int>(x) - static_cast<int>(w / 2), dy = static_cast<int>(y) - static_cast<int>(h / 2);
            int d2 = dx * dx + dy * dy, r2 = static_cast<int>(w * w / 5);
            p[0] = static_cast<unsigned char>(x * 255 / w);
            p[1] = static_cast<unsigned char>(y * 255 / h);
            p[2] = static_cast<unsigned char>((x ^ y) & 0xFF);
            p[3] = d2 < r2 ? 255 : (d2 < r2 + 2000 ? static_cast<unsigned char>(255 - (d2 - r2) / 8) : 0);
        }
    }
    return px;
}

std::vector<unsigned char> PngOf(const std::vector<unsigned char>& rgba, unsigned w, unsigned h) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<unsigned char> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
    out.resize(size);
    return out;
}

const std::vector<unsigned char>& IconPng() {
    static const std::vector<unsigned char> png = PngOf(IconPixels(256, 256), 256, 256);
    return png;
}

// ---- PNG decode ----

void BM_PngIcon_Ours(benchmark::State& state) {
    const std::vector<unsigned char>& png = IconPng();
    for (auto _ : state) {
        VImage image(ImagePixelFormat::RGBA32, 0, 0, nullptr);
        bool ok = ImageDecoder::DecodeMemory(png.data(), static_cast<unsigned>(png.size()), &image, nullptr);
        if (!ok) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.GetPixels());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PngIcon_Peer(benchmark::State& state) {
    const std::vector<unsigned char>& png = IconPng();
    for (auto _ : state) {
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) state.SkipWithError("header");
        image.format = PNG_FORMAT_RGBA;
        unsigned char* px = static_cast<unsigned char*>(std::malloc(PNG_IMAGE_SIZE(image)));
        if (!png_image_finish_read(&image, nullptr, px, 0, nullptr)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(px);
        std::free(px);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PngIconPremultiplied_Ours(benchmark::State& state) {
    const std::vector<unsigned char>& png = IconPng();
    for (auto _ : state) {
        VImage image;  // premultiplied by default
        bool ok = ImageDecoder::DecodeMemory(png.data(), static_cast<unsigned>(png.size()), &image, nullptr);
        if (!ok) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.GetPixels());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PngIconPremultiplied_Peer(benchmark::State& state) {
    const std::vector<unsigned char>& png = IconPng();
    for (auto _ : state) {
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) state.SkipWithError("header");
        image.format = PNG_FORMAT_RGBA;
        size_t n = PNG_IMAGE_SIZE(image);
        unsigned char* px = static_cast<unsigned char*>(std::malloc(n));
        if (!png_image_finish_read(&image, nullptr, px, 0, nullptr)) state.SkipWithError("decode failed");
        for (size_t i = 0; i < n; i += 4) {
            unsigned a = px[i + 3];
            px[i] = static_cast<unsigned char>((px[i] * a + 127) / 255);
            px[i + 1] = static_cast<unsigned char>((px[i + 1] * a + 127) / 255);
            px[i + 2] = static_cast<unsigned char>((px[i + 2] * a + 127) / 255);
        }
        benchmark::DoNotOptimize(px);
        std::free(px);
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- JPEG decode ----

const std::vector<unsigned char>& PhotoJpeg() {
    static const std::vector<unsigned char> jpeg = [] {
        const unsigned w = 1024, h = 1024;
        std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) {
                unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                p[0] = static_cast<unsigned char>((x * 7 + y) & 0xFF);
                p[1] = static_cast<unsigned char>(((x * y) >> 6) & 0xFF);
                p[2] = static_cast<unsigned char>((x ^ (y * 3)) & 0xFF);
            }
        }
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&c, &out, &size);
        c.image_width = w;
        c.image_height = h;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 85, TRUE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < h) {
            JSAMPROW row = &rgb[static_cast<size_t>(c.next_scanline) * w * 3];
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::vector<unsigned char> bytes(out, out + size);
        std::free(out);
        return bytes;
    }();
    return jpeg;
}

void BM_Jpeg1024_Ours(benchmark::State& state) {
    const std::vector<unsigned char>& jpeg = PhotoJpeg();
    for (auto _ : state) {
        VImage image;
        bool ok = ImageDecoder::DecodeMemory(jpeg.data(), static_cast<unsigned>(jpeg.size()), &image, nullptr);
        if (!ok) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.GetPixels());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Jpeg1024_Peer(benchmark::State& state) {
    const std::vector<unsigned char>& jpeg = PhotoJpeg();
    for (auto _ : state) {
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&d, TRUE);
        jpeg_start_decompress(&d);
        size_t stride = static_cast<size_t>(d.output_width) * d.output_components;
        unsigned char* px = static_cast<unsigned char*>(std::malloc(stride * d.output_height));
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = px + d.output_scanline * stride;
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(px);
        std::free(px);
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- 16-bit conversion ----

// The per-pixel rule, kept out of line and scalar as the baseline.
__attribute__((noinline)) void ScalarRGBA32toRGB565(const unsigned char* s, unsigned n, unsigned char* d) {
    for (unsigned i = 0; i < n; ++i, s += 4, d += 2) {
        unsigned w = ((s[0] >> 3) << 11) | ((s[1] >> 2) << 5) | (s[2] >> 3);
        d[0] = static_cast<unsigned char>(w);
        d[1] = static_cast<unsigned char>(w >> 8);
    }
}
__attribute__((noinline)) void ScalarRGB24toRGB565(const unsigned char* s, unsigned n, unsigned char* d) {
    for (unsigned i = 0; i < n; ++i, s += 3, d += 2) {
        unsigned w = ((s[0] >> 3) << 11) | ((s[1] >> 2) << 5) | (s[2] >> 3);
        d[0] = static_cast<unsigned char>(w);
        d[1] = static_cast<unsigned char>(w >> 8);
    }
}

template <int bpp, bool ours>
void ToRGB565(benchmark::State& state) {
    const unsigned n = static_cast<unsigned>(state.range(0));
    std::vector<unsigned char> src(static_cast<size_t>(n) * bpp), dst(static_cast<size_t>(n) * 2);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 131 + 7);
    for (auto _ : state) {
        if (ours) {
            if (bpp == 4) ColorConverter::convert_RGBA32toRGB565(src.data(), n, dst.data());
            else ColorConverter::convert_RGB24toRGB565(src.data(), n, dst.data());
        } else {
            if (bpp == 4) ScalarRGBA32toRGB565(src.data(), n, dst.data());
            else ScalarRGB24toRGB565(src.data(), n, dst.data());
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_RGBA32toRGB565_Ours(benchmark::State& s) { ToRGB565<4, true>(s); }
void BM_RGBA32toRGB565_Peer(benchmark::State& s) { ToRGB565<4, false>(s); }
void BM_RGB24toRGB565_Ours(benchmark::State& s) { ToRGB565<3, true>(s); }
void BM_RGB24toRGB565_Peer(benchmark::State& s) { ToRGB565<3, false>(s); }

// ---- PNG encode ----

const std::vector<unsigned char>& Screenshot() {
    static const std::vector<unsigned char> px = [] {
        const unsigned w = 1080, h = 1920;
        std::vector<unsigned char> v(static_cast<size_t>(w) * h * 4);
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) {
                unsigned char* p = &v[(static_cast<size_t>(y) * w + x) * 4];
                // Map-like: flat areas, roads every 120 px, a gradient sky band.
                bool road = (x % 120) < 6 || (y % 120) < 6;
                p[0] = road ? 250 : static_cast<unsigned char>(230 - (y < 300 ? y / 4 : 0));
                p[1] = road ? 220 : static_cast<unsigned char>(((x / 60) & 1) ? 235 : 225);
                p[2] = road ? 120 : 210;
                p[3] = 255;
            }
        }
        return v;
    }();
    return px;
}

void BM_PngEncode1080x1920_Ours(benchmark::State& state) {
    const std::vector<unsigned char>& px = Screenshot();
    VImage image(ImagePixelFormat::RGBA32, 1080, 1920, px.data());
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<unsigned char> out;
        if (!ImageEncoder::EncodeMemory(out, image, ImageStoreFormat::PNG, 100)) state.SkipWithError("encode");
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations());
}

void BM_PngEncode1080x1920_Peer(benchmark::State& state) {
    const std::vector<unsigned char>& px = Screenshot();
    size_t bytes = 0;
    for (auto _ : state) {
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        image.width = 1080;
        image.height = 1920;
        image.format = PNG_FORMAT_RGBA;
        // Negative stride: the buffer's first row is the picture's bottom row, as for ours.
        const unsigned char* last = px.data();
        // One call into a buffer of the largest possible size (not cleared).
        png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
        unsigned char* out = static_cast<unsigned char*>(std::malloc(size));
        if (!png_image_write_to_memory(&image, out, &size, 0, last, -1080 * 4, nullptr)) state.SkipWithError("encode");
        bytes = size;
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations());
}

// ---- GIF ----

struct GifSink {
    std::vector<unsigned char> bytes;
};
int GifWrite(GifFileType* gif, const GifByteType* data, int n) {
    static_cast<GifSink*>(gif->UserData)->bytes.insert(static_cast<GifSink*>(gif->UserData)->bytes.end(), data,
                                                       data + n);
    return n;
}

// 30 frames of 128 x 128 over a 64-colour table: a moving disc over a striped
// background, the area around the disc transparent after the first frame.
const std::vector<unsigned char>& AnimatedGif() {
    static const std::vector<unsigned char> gif = [] {
        const int w = 128, h = 128, frames = 30;
        GifSink sink;
        int err = 0;
        GifFileType* g = EGifOpen(&sink, GifWrite, &err);
        GifColorType colours[64];
        for (int i = 0; i < 64; ++i) {
            colours[i].Red = static_cast<GifByteType>(i * 4);
            colours[i].Green = static_cast<GifByteType>(255 - i * 4);
            colours[i].Blue = static_cast<GifByteType>((i * 37) & 0xFF);
        }
        ColorMapObject* map = GifMakeMapObject(64, colours);
        EGifSetGifVersion(g, true);
        EGifPutScreenDesc(g, w, h, 6, 0, map);
        std::vector<GifByteType> line(w);
        for (int f = 0; f < frames; ++f) {
            GraphicsControlBlock gcb;
            gcb.DisposalMode = DISPOSE_DO_NOT;
            gcb.UserInputFlag = false;
            gcb.DelayTime = 4;
            gcb.TransparentColor = f == 0 ? NO_TRANSPARENT_COLOR : 0;
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
            EGifPutImageDesc(g, 0, 0, w, h, false, nullptr);
            int cx = 20 + f * 3, cy = 64;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                    if (d2 < 400) line[x] = static_cast<GifByteType>(1 + (d2 / 7) % 63);
                    else line[x] = f == 0 ? static_cast<GifByteType>(1 + ((x / 8 + y / 8) % 2) * 20) : 0;
                }
                EGifPutLine(g, line.data(), w);
            }
        }
        EGifCloseFile(g, &err);
        GifFreeMapObject(map);
        return sink.bytes;
    }();
    return gif;
}

struct GifSource {
    const unsigned char* data;
    size_t size, pos;
};
int GifRead(GifFileType* gif, GifByteType* out, int n) {
    GifSource* s = static_cast<GifSource*>(gif->UserData);
    size_t k = static_cast<size_t>(n) < s->size - s->pos ? static_cast<size_t>(n) : s->size - s->pos;
    std::memcpy(out, s->data + s->pos, k);
    s->pos += k;
    return static_cast<int>(k);
}

void BM_Gif30Frames_Ours(benchmark::State& state) {
    const std::vector<unsigned char>& gif = AnimatedGif();
    for (auto _ : state) {
        GIF_Loader* loader = CreateGifLoader(gif.data(), static_cast<unsigned>(gif.size()));
        if (!loader || GifLoaderGetFrameCount(loader) != 30) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(GifLoaderGetFrame(loader, 29));
        DestroyGifLoader(loader);
    }
    state.SetItemsProcessed(state.iterations() * 30);
}

// DGifSlurp, then every frame composed onto a full canvas (disposal 1,
// transparency) into arrays of its own, as a caller of giflib would.
void BM_Gif30Frames_Peer(benchmark::State& state) {
    const std::vector<unsigned char>& gif = AnimatedGif();
    for (auto _ : state) {
        GifSource src{gif.data(), gif.size(), 0};
        int err = 0;
        GifFileType* g = DGifOpen(&src, GifRead, &err);
        if (!g || DGifSlurp(g) != GIF_OK) state.SkipWithError("slurp failed");
        const int w = g->SWidth, h = g->SHeight;
        std::vector<uint32_t*> frames;
        uint32_t* prev = nullptr;
        for (int i = 0; i < g->ImageCount; ++i) {
            const SavedImage& im = g->SavedImages[i];
            GraphicsControlBlock gcb;
            DGifSavedExtensionToGCB(g, i, &gcb);
            ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : g->SColorMap;
            uint32_t table[256] = {};
            for (int c = 0; c < map->ColorCount; ++c) {
                const GifColorType& col = map->Colors[c];
                table[c] = col.Red | (col.Green << 8) | (col.Blue << 16) | 0xFF000000u;
            }
            if (gcb.TransparentColor >= 0) table[gcb.TransparentColor] = 0;
            uint32_t* canvas = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(w) * h * 4));
            if (prev) std::memcpy(canvas, prev, static_cast<size_t>(w) * h * 4);
            else std::memset(canvas, 0, static_cast<size_t>(w) * h * 4);
            const GifImageDesc& d = im.ImageDesc;
            for (int y = 0; y < d.Height && d.Top + y < h; ++y) {
                const GifByteType* in = im.RasterBits + static_cast<size_t>(y) * d.Width;
                uint32_t* row = canvas + static_cast<size_t>(d.Top + y) * w;
                for (int x = 0; x < d.Width && d.Left + x < w; ++x) {
                    uint32_t c = table[in[x]];
                    if (c) row[d.Left + x] = c;
                }
            }
            frames.push_back(canvas);
            prev = canvas;
        }
        benchmark::DoNotOptimize(frames.back());
        for (uint32_t* f : frames) std::free(f);
        DGifCloseFile(g, &err);
    }
    state.SetItemsProcessed(state.iterations() * 30);
}

}  // namespace

BENCHMARK(BM_PngIcon_Ours);
BENCHMARK(BM_PngIcon_Peer);
BENCHMARK(BM_PngIconPremultiplied_Ours);
BENCHMARK(BM_PngIconPremultiplied_Peer);
BENCHMARK(BM_Jpeg1024_Ours);
BENCHMARK(BM_Jpeg1024_Peer);
BENCHMARK(BM_RGBA32toRGB565_Ours)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(BM_RGBA32toRGB565_Peer)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(BM_RGB24toRGB565_Ours)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(BM_RGB24toRGB565_Peer)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(BM_PngEncode1080x1920_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode1080x1920_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif30Frames_Ours);
BENCHMARK(BM_Gif30Frames_Peer);
