// Signed distance-field glyph images. The host rasterises the text at twice
// the wanted size as an alpha mask; a two-pass nearest-edge propagation gives
// each mask pixel its distance to the outline (positive inside, negative
// outside); 2x2 averaging halves the resolution and the distances map to
// bytes: 255 at the spread or more inside, 127 on the outline, 0 at the spread
// or more outside.
//
// Ownership: returned images are CVMem blocks released with ReleaseFontImage;
// CreateResampledData's grid is a CVMem block the caller releases.
// Threads: any thread (the glyph worker); the square-root table is filled
// once.
#pragma once

#include "vi/com/gdi/zgl/android/font_renderer.h"

namespace _tavmo_vi {
namespace vi_map {

// The distance-field image of the text (the style's font size, weight and
// halo width); size receives its width and height. align is not used.
unsigned char* CreateTextSDFImage(const unsigned short* text, int length, tagFontStyle& style, CVSize& size,
                                  TextAlignedType align);

// ceil(width / factor) x ceil(height / factor) block means; blocks running
// over the right or bottom edge repeat the last column or row.
float* CreateResampledData(const float* values, int width, int height, int factor, int& outWidth, int& outHeight);

// The signed distance of every pixel of an alpha mask (inside: alpha >= 128)
// to the outline, into out (width x height floats). Border rows and columns
// keep the mask's diagonal length, signed. False for an empty mask or a
// failed allocation.
bool SignedDistanceTransform(const unsigned char* mask, int width, int height, float* out);

// Maps halved signed distances to distance-field bytes with the given spread
// (a CVMem block of ceil(width/2) x ceil(height/2) bytes; null on failure).
unsigned char* DistanceFieldFromMask(const unsigned char* mask, int width, int height, float spread, CVSize& size);

// sqrt(dx * dx + dy * dy), exact for axis offsets, from a table for small n.
float SDFDistance(int dx, int dy);

}  // namespace vi_map
}  // namespace _tavmo_vi
