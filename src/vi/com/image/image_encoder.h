// Encoding of a VImage as PNG, into memory or a file. The pixel buffer's last
// row becomes the PNG's top row: buffers read back from a GL frame buffer
// (bottom row first) come out upright.
// Threads: any thread; nothing is shared.
#pragma once

#include <vector>

#include "vi/com/image/vimage.h"

namespace _tavmo_vi {

class ImageEncoderPNG {
public:
    // Appends the PNG bytes to out; false for a format outside 1-7, an empty
    // image, no pixels or a libpng error (out may then hold part of a file).
    bool onEncode(std::vector<unsigned char>& out, const VImage& image, int quality) const;
    // Encodes in memory, writes a temporary file beside the path and renames
    // it over the path: a failure leaves any old file as it was.
    bool onEncodeFile(const char* path, const VImage& image, int quality) const;
};

// No JPEG encoder is built: both operations answer false and write nothing.
class ImageEncoderJPEG {
public:
    bool onEncode(std::vector<unsigned char>& out, const VImage& image, int quality) const;
    bool onEncodeFile(const char* path, const VImage& image, int quality) const;
};

class ImageEncoder {
public:
    // PNG only; quality is unused by PNG.
    static bool EncodeMemory(std::vector<unsigned char>& out, const VImage& image, ImageStoreFormat format,
                             int quality);
    static bool EncodeFile(const char* path, const VImage& image, ImageStoreFormat format, int quality);
};

}  // namespace _tavmo_vi
