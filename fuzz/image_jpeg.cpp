// JPEG decoding of arbitrary bytes. Properties: a failed decode leaves the
// image untouched; a decoded image is within the size limits, never claims
// premultiplied alpha for its formats, and its pixel buffer is read whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vi/com/image/image_decoder.h"

using namespace _tavmo_vi;

namespace {
void Check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    unsigned char keep[4] = {1, 2, 3, 4};
    VImage image(ImagePixelFormat::Gray8, 2, 2, keep);
    ImageStoreFormat store = ImageStoreFormat::None;
    bool ok = ImageDecoder::DecodeMemory(data, static_cast<unsigned>(size), &image, &store);
    if (!ok) {
        Check(image.GetFormat() == ImagePixelFormat::Gray8 && image.GetWidth() == 2 && image.GetPixels() == keep);
        return 0;
    }
    if (store != ImageStoreFormat::JPEG) return 0;  // PNG-signature inputs belong to the PNG harness
    Check(image.GetWidth() > 0 && image.GetWidth() <= kImageMaxSide);
    Check(image.GetHeight() > 0 && image.GetHeight() <= kImageMaxSide);
    ImagePixelFormat f = image.GetFormat();
    Check(f == ImagePixelFormat::RGB24 || f == ImagePixelFormat::Gray8 || f == ImagePixelFormat::None);
    Check(!image.HasPremultipliedAlpha());
    size_t bpp = f == ImagePixelFormat::None ? 4 : image.GetBytesPerPixel();
    size_t n = static_cast<size_t>(image.GetWidth()) * image.GetHeight() * bpp;
    const unsigned char* p = image.GetPixels();
    Check(p != nullptr);
    volatile unsigned sum = 0;
    for (size_t i = 0; i < n; i += 61) sum = sum + p[i];
    sum = sum + p[n - 1];
    return 0;
}
