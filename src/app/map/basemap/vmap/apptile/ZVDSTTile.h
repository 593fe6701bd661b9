// Image tiles of the app tile engine: the entity that carries one tile image,
// the 256 x 256 RGBA blocks the application hands over, and stored replies
// decoded to RGB565 within the size caps.
//
// Ownership: entities are made with VNew and destroyed with VDelete by their
// owner (the caches). Pixel blocks from the application are CVMem blocks that
// these helpers free.
//
// Threads: any thread; the helpers keep no state.
#pragma once

#include <memory>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "vi/com/image/vimage.h"
#include "vi/vos/VBundle.h"

namespace _tavmo_framework {

// A tile the application hands over: 256 x 256 pixels of 4 bytes.
constexpr unsigned kSDKTileSide = 256;
constexpr unsigned kSDKTileBlockBytes = kSDKTileSide * kSDKTileSide * 4;  // 262144
// A downloaded reply over this is dropped.
constexpr unsigned kSDKTileMaxReplyBytes = 4u << 20;
// Only images whose header says at most this on each side are decoded.
constexpr unsigned kSDKTileMaxDecodeSide = 1024;

// A new entity of id holding one image geo layer (type 9) with one pooled
// image object (offsets 0) showing image; null when it cannot be made.
CZVDBEntiy* CZVDSTMakeImageEntity(const CZVDBID& id, const std::shared_ptr<_tavmo_vi::VImage>& image);

// The application's block under "imagedata" (length "imagedata_len"): a
// premultiplied RGBA image of the first 262144 bytes when the length covers
// them, else empty. The block is freed either way and the handle removed
// from the bundle. *had tells whether there was a block.
std::shared_ptr<_tavmo_vi::VImage> CZVDSTTakeBlockImage(_tavmo_vi::CVBundle& bundle, bool* had);

// The pixel size a PNG or JPEG header announces; false when bytes are neither.
bool CZVDSTImageSize(const unsigned char* bytes, unsigned length, unsigned& width, unsigned& height);

// A stored reply decoded (PNG or JPEG) and converted to RGB565; empty when it
// is not an image, or announces more than kSDKTileMaxDecodeSide on a side
// (refused before any pixel allocation).
std::shared_ptr<_tavmo_vi::VImage> CZVDSTDecodeTile(const unsigned char* bytes, unsigned length);

}  // namespace _tavmo_framework
