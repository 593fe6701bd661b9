// The download queue's image parser over arbitrary reply bytes. Properties:
// it yields a result exactly when the decoder accepts the bytes; the image
// has the decoder's size, 24-bit RGB never comes out (it becomes RGB565),
// other formats stay as decoded, and the pixel buffer is read whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vi/com/http/download/HttpDownloader.h"
#include "vi/com/image/image_decoder.h"

using namespace _tavmo_vi;
using _tavmo_framework::CHttpDownloadImageData;
using _tavmo_framework::CHttpImageDataParser;

namespace {
void Check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    VImage direct;
    const bool decodes = ImageDecoder::DecodeMemory(bytes.data(), static_cast<unsigned>(size), &direct, nullptr);
    CHttpImageDataParser parser;
    auto result = parser.ParserData(1003, bytes.data(), static_cast<int>(size), 1);
    Check(static_cast<bool>(result) == decodes);
    if (!result) return 0;
    auto* image = dynamic_cast<CHttpDownloadImageData*>(result.get());
    Check(image && image->m_image);
    const VImage& out = *image->m_image;
    Check(out.GetWidth() == direct.GetWidth() && out.GetHeight() == direct.GetHeight());
    if (direct.GetFormat() == ImagePixelFormat::RGB24)
        Check(out.GetFormat() == ImagePixelFormat::RGB565);
    else
        Check(out.GetFormat() == direct.GetFormat());
    size_t n = static_cast<size_t>(out.GetWidth()) * out.GetHeight() * out.GetBytesPerPixel();
    const unsigned char* p = out.GetPixels();
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    (void)sum;
    return 0;
}
