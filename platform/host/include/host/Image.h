// An RGBA8 image, top row first, and its PNG form.
//
// Threads: one thread at a time per object; any number may read one that nobody changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes

    // Pixel (x, y), y = 0 the top row, as 0xRRGGBBAA; 0 outside the image.
    uint32_t At(int x, int y) const;
};

// Channels of a 0xRRGGBBAA value.
inline int Red(uint32_t px) { return static_cast<int>(px >> 24); }
inline int Green(uint32_t px) { return static_cast<int>((px >> 16) & 0xff); }
inline int Blue(uint32_t px) { return static_cast<int>((px >> 8) & 0xff); }
inline int Alpha(uint32_t px) { return static_cast<int>(px & 0xff); }

// True when every channel differs by at most tolerance.
bool PixelNear(uint32_t a, uint32_t b, int tolerance);

// 8-bit RGBA PNG. False with a reason in *error on failure.
bool WritePng(const std::string& path, const Image& image, std::string* error = nullptr);
// Any PNG, converted to 8-bit RGBA.
bool ReadPng(const std::string& path, Image& image, std::string* error = nullptr);

}  // namespace host
