// GIF decoding of arbitrary bytes. Properties: a loaded file has the size its
// header states and every frame is readable whole; frame indices wrap; frame
// by frame decoding composes byte-identical frames (GIF alpha is 0 or 255, so
// premultiplication changes nothing) and never yields fewer of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vi/com/image/gif_loader.h"
#include "vi/com/image/image_decoder.h"

using namespace _tavmo_vi;

namespace {
void Check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const unsigned length = static_cast<unsigned>(size);
    GIF_Loader* all = CreateGifLoader(data, length);
    GIF_Loader* iter = CreateGifLoaderUsingIterator(data, length);
    Check(iter != nullptr);
    std::vector<std::vector<unsigned char>> frames;
    size_t bytes = 0;
    if (all) {
        // The loader takes any version letters; the sniffer knows 87a and 89a.
        int w = 0, h = 0;
        if (ImageDecoderWH::DecodeImageSize(data, static_cast<int>(size), w, h)) {
            Check(static_cast<unsigned>(w) == GifLoaderGetWidth(all) &&
                  static_cast<unsigned>(h) == GifLoaderGetHeight(all));
        }
        bytes = static_cast<size_t>(GifLoaderGetWidth(all)) * GifLoaderGetHeight(all) * 4;
        unsigned n = GifLoaderGetFrameCount(all);
        for (unsigned i = 0; i < n; ++i) {
            unsigned char* f = GifLoaderGetFrame(all, i);
            Check(f != nullptr && f == GifLoaderGetFrame(all, i + n));
            frames.emplace_back(f, f + bytes);
        }
    }
    unsigned seen = 0;
    unsigned char* px = nullptr;
    unsigned delay = 0;
    while (GifLoaderHasNextFrame(iter) && GifLoaderGetNextFrame(iter, &px, &delay)) {
        Check(px != nullptr);
        if (all && seen < frames.size()) {
            Check(std::memcmp(frames[seen].data(), px, bytes) == 0);
            Check(delay == GifLoaderGetDelay(all, seen));
        }
        ++seen;
    }
    if (all) Check(seen >= frames.size());
    DestroyGifLoader(iter);
    DestroyGifLoader(all);
    return 0;
}
