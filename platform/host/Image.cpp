#include "host/Image.h"

#include <png.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>

namespace host {

uint32_t Image::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    size_t at = (static_cast<size_t>(y) * width + x) * 4;
    if (at + 3 >= rgba.size()) return 0;
    return (uint32_t(rgba[at]) << 24) | (uint32_t(rgba[at + 1]) << 16) | (uint32_t(rgba[at + 2]) << 8) | rgba[at + 3];
}

bool PixelNear(uint32_t a, uint32_t b, int tolerance) {
    return abs(Red(a) - Red(b)) <= tolerance && abs(Green(a) - Green(b)) <= tolerance &&
           abs(Blue(a) - Blue(b)) <= tolerance && abs(Alpha(a) - Alpha(b)) <= tolerance;
}

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};

}  // namespace

bool WritePng(const std::string& path, const Image& image, std::string* error) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
        SetError(error, "image has no pixels or a wrong buffer size");
        return false;
    }
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "wb"));
    if (!file) {
        SetError(error, "cannot create " + path);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        SetError(error, "libpng cannot start");
        return false;
    }
    std::vector<png_bytep> rows(image.height);
    for (int y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.rgba.data() + static_cast<size_t>(y) * image.width * 4);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        SetError(error, "libpng failed writing " + path);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (fflush(file.get()) != 0) {
        SetError(error, "cannot write " + path);
        return false;
    }
    return true;
}

bool ReadPng(const std::string& path, Image& image, std::string* error) {
    png_image decoded = {};
    decoded.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&decoded, path.c_str())) {
        SetError(error, std::string("cannot read ") + path + ": " + decoded.message);
        return false;
    }
    decoded.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(decoded));
    if (!png_image_finish_read(&decoded, nullptr, pixels.data(), 0, nullptr)) {
        SetError(error, std::string("cannot decode ") + path + ": " + decoded.message);
        png_image_free(&decoded);
        return false;
    }
    image.width = static_cast<int>(decoded.width);
    image.height = static_cast<int>(decoded.height);
    image.rgba.swap(pixels);
    return true;
}

}  // namespace host
