// PNG decoding of arbitrary bytes. Properties: a failed decode leaves the
// image untouched; a decoded image has the size its header states, a known
// format and a pixel buffer that is read whole; straight pixels survive an
// encode (rows bottom-up) and a decode back unchanged, and premultiplied
// colour never exceeds alpha.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vi/com/image/image_decoder.h"
#include "vi/com/image/image_encoder.h"

using namespace _tavmo_vi;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

unsigned Sum(const VImage& image) {
    size_t n = static_cast<size_t>(image.GetWidth()) * image.GetHeight() * image.GetBytesPerPixel();
    const unsigned char* p = image.GetPixels();
    unsigned s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const unsigned length = static_cast<unsigned>(size);
    VImage straight(ImagePixelFormat::RGBA32, 0, 0, nullptr);
    ImageStoreFormat store = ImageStoreFormat::None;
    bool ok = ImageDecoder::DecodeMemory(data, length, &straight, &store);
    if (!ok) {
        Check(straight.GetFormat() == ImagePixelFormat::RGBA32 && straight.GetWidth() == 0 &&
              straight.GetPixels() == nullptr);
        return 0;
    }
    Check(store == ImageStoreFormat::PNG);
    int w = 0, h = 0;
    Check(ImageDecoderWH::DecodeImageSize(data, static_cast<int>(size), w, h));
    Check(static_cast<unsigned>(w) == straight.GetWidth() && static_cast<unsigned>(h) == straight.GetHeight());
    ImagePixelFormat f = straight.GetFormat();
    Check(f == ImagePixelFormat::Gray8 || f == ImagePixelFormat::GrayAlpha16 || f == ImagePixelFormat::RGB24 ||
          f == ImagePixelFormat::RGBA32);
    Check(straight.GetPixels() != nullptr && !straight.HasPremultipliedAlpha());
    Sum(straight);

    VImage premultiplied;
    Check(ImageDecoder::DecodeMemory(data, length, &premultiplied, nullptr));
    if (f == ImagePixelFormat::RGBA32) {
        const unsigned char* p = premultiplied.GetPixels();
        size_t n = static_cast<size_t>(w) * h;
        for (size_t i = 0; i < n; ++i, p += 4) Check(p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3]);
    }

    if (static_cast<size_t>(w) * h > 256 * 256) return 0;
    std::vector<unsigned char> png;
    Check(ImageEncoder::EncodeMemory(png, straight, ImageStoreFormat::PNG, 100));
    VImage back(f, 0, 0, nullptr);
    Check(ImageDecoder::DecodeMemory(png.data(), static_cast<unsigned>(png.size()), &back, nullptr));
    Check(back.GetFormat() == f && back.GetWidth() == straight.GetWidth() && back.GetHeight() == straight.GetHeight());
    size_t stride = static_cast<size_t>(w) * straight.GetBytesPerPixel();
    for (int y = 0; y < h; ++y) {
        Check(std::memcmp(straight.GetPixels() + y * stride, back.GetPixels() + (h - 1 - y) * stride, stride) == 0);
    }
    return 0;
}
