// Glyph bitmaps of outside sizes packed into an atlas.
// Input: pairs of bytes, each a bitmap's width and height (0-63), placed in
// turn into a 64 x 64 alpha atlas filled with the bitmap's number. Every
// accepted bitmap lies inside the atlas and keeps its pixels to the end (no
// two overlap); free blocks lie inside the atlas and cover no placed pixel; a
// refused bitmap changes nothing.
#include <cstdint>
#include <vector>

#include "support/fuzz_check.h"
#include "vi/com/gdi/zgl/text/texture_atlas.h"

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;

namespace {

struct Placed {
    int x, y, w, h;
    unsigned char id;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int kSide = 64;
    CTextureAtlas atlas;
    FUZZ_CHECK(atlas.init(nullptr, eTextureFormatA8, kSide, kSide, 1, true));
    std::vector<Placed> placed;
    for (size_t i = 0; i + 1 < size && placed.size() < 250; i += 2) {
        const int w = data[i] % 64, h = data[i + 1] % 64;
        const unsigned char id = static_cast<unsigned char>(placed.size() + 1);
        std::vector<unsigned char> bitmap(static_cast<size_t>(w) * h + 1, id);
        const unsigned count = atlas.bitmapCount();
        unsigned short x = 0, y = 0;
        if (!atlas.cacheBitmap(bitmap.data(), 8, w, h, x, y)) {
            FUZZ_CHECK(atlas.bitmapCount() == count);
            continue;
        }
        FUZZ_CHECK(w > 0 && h > 0 && x + w <= kSide && y + h <= kSide);
        placed.push_back({x, y, w, h, id});
    }
    for (const Placed& p : placed)
        for (int y = p.y; y < p.y + p.h; ++y)
            for (int x = p.x; x < p.x + p.w; ++x) FUZZ_CHECK(atlas.pixels()[y * kSide + x] == p.id);
    for (const atlas_block_s* b = atlas.freeList(); b != nullptr; b = b->next) {
        FUZZ_CHECK(b->x + b->width <= kSide && b->y + b->height <= kSide);
        for (int y = b->y; y < b->y + b->height; ++y)
            for (int x = b->x; x < b->x + b->width; ++x) FUZZ_CHECK(atlas.pixels()[y * kSide + x] == 0);
    }
    return 0;
}
