// Building-model textures from arbitrary bytes. Properties: a picture whose
// header states a side above the model limit is never accepted; an accepted
// picture stays within the limit, is never 24-bit RGB (that arrives as
// RGB565) and its pixel buffer is read whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/map/basemap/drawobj/ModelDrawObj.h"
#include "vi/com/image/image_decoder.h"

using namespace _tavmo_vi;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const int length = static_cast<int>(size);
    int w = 0, h = 0;
    const bool sized = ImageDecoderWH::DecodeImageSize(data, length, w, h);
    std::shared_ptr<VImage> image = CModelDrawObj::DecodeTexture(data, length);
    if (!image) return 0;
    const unsigned limit = CModelDrawObj::kMaxTextureSide;
    if (sized) Check(w > 0 && h > 0 && static_cast<unsigned>(w) <= limit && static_cast<unsigned>(h) <= limit);
    Check(image->GetWidth() > 0 && image->GetHeight() > 0);
    Check(image->GetWidth() <= limit && image->GetHeight() <= limit);
    Check(image->GetFormat() != ImagePixelFormat::RGB24 && image->GetBytesPerPixel() > 0);
    const unsigned char* p = image->GetPixels();
    Check(p != nullptr);
    const size_t n = static_cast<size_t>(image->GetWidth()) * image->GetHeight() * image->GetBytesPerPixel();
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    Check(sum <= 255u * n);
    return 0;
}
