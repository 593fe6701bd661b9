// Repacking of pixel buffers between the formats of ImagePixelFormat.
// 16-bit formats are one little-endian word per pixel:
//   RGB565   red 15-11, green 10-5, blue 4-0
//   RGBA4444 red 15-12, green 11-8, blue 7-4, alpha 3-0
//   RGBA5551 alpha 15, red 14-10, green 9-5, blue 4-0
// Channels are cut to their top bits. Blocks of pixels go through SSE2 when
// source and destination do not overlap; results equal the per-pixel rule.
// The caller sizes the buffers (count pixels each); any alignment is fine.
// Threads: any thread.
#pragma once

#include <memory>

#include "vi/com/image/vimage.h"

namespace _tavmo_vi {

class ColorConverter {
public:
    static void convert_RGBA32toRGB565(const void* source, unsigned count, void* destination);
    static void convert_RGBA32toRGBA5551(const void* source, unsigned count, void* destination);
    static void convert_RGBA32toRGBA4444(const void* source, unsigned count, void* destination);
    static void convert_RGB24toRGB565(const void* source, unsigned count, void* destination);
    // Bit 15 (alpha) always set.
    static void convert_RGB24toRGBA5551(const void* source, unsigned count, void* destination);
    // Alpha nibble always 15.
    static void convert_RGB24toRGBA4444(const void* source, unsigned count, void* destination);
    // Grey to red, green and blue; alpha copied.
    static void convert_GrayAlpha16toRGBA32(const void* source, unsigned count, void* destination);

    // Writes into an allocated RGB565 destination of the source's size; writes
    // nothing unless the source is an RGBA32 image with pixels and the
    // destination matches.
    static void convert_RGBA32toRGB565(const std::shared_ptr<VImage>& source, std::shared_ptr<VImage>& destination);
    // Makes the destination an RGB565 image of the source's size (releasing
    // data it owned), allocates and converts. False when either image
    // is missing, the source is not an RGB24 image with pixels or the
    // allocation fails.
    static bool convert_RGB24toRGB565(const std::shared_ptr<VImage>& source, std::shared_ptr<VImage>& destination);
};

}  // namespace _tavmo_vi
