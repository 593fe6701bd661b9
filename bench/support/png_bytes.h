// PNG bytes of an RGBA picture through libpng's simplified write API (the
// benchmarks' served or stored tiles).
#pragma once

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

namespace benchsupport {

inline std::string PngOfRgba(const std::vector<unsigned char>& rgba, unsigned width, unsigned height) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, &out[0], &size, 0, rgba.data(), 0, nullptr);
    out.resize(size);
    return out;
}

}  // namespace benchsupport
