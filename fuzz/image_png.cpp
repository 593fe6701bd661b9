// PNG decoding of arbitrary bytes (after a selector byte: odd values repair
// the chunk checksums first). Properties: a failed decode leaves the
// image untouched; a decoded image has the size its header states, a known
// format and a pixel buffer that is read whole; straight pixels survive an
// encode (rows bottom-up) and a decode back unchanged, and premultiplied
// colour never exceeds alpha.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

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

// Rewrites every whole chunk's CRC so mutations get past the checksums to
// the decoder's own logic.
std::vector<uint8_t> FixCrcs(const uint8_t* data, size_t size) {
    std::vector<uint8_t> v(data, data + size);
    size_t pos = 8;
    while (pos + 12 <= v.size()) {
        uint32_t len = (uint32_t(v[pos]) << 24) | (v[pos + 1] << 16) | (v[pos + 2] << 8) | v[pos + 3];
        if (len > v.size() - pos - 12) break;
        uint32_t crc = static_cast<uint32_t>(crc32(0, &v[pos + 4], len + 4));
        for (int k = 0; k < 4; ++k) v[pos + 8 + len + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
        pos += 12 + len;
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* raw, size_t rawSize) {
    if (rawSize > (1u << 20)) return 0;
    // The first byte chooses whether checksums are repaired.
    if (rawSize < 1) return 0;
    std::vector<uint8_t> bytes = (raw[0] & 1) ? FixCrcs(raw + 1, rawSize - 1) : std::vector<uint8_t>(raw + 1, raw + rawSize);
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    if (size == 0) return 0;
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
