// Flat interface over GifDecoder: an opaque GIF_Loader handle. Every function
// accepts a null loader and then returns 0, false or null, or does nothing.
// Frame arrays belong to the loader (width * height pixels, bytes r, g, b, a);
// delays are in ms.
// Threads: one thread at a time per loader.
#pragma once

#include "vi/com/image/gif_decoder.h"

namespace _tavmo_vi {

typedef GifDecoder GIF_Loader;

// Every frame decoded and premultiplied; null when the data does not load
// completely (a file must end with its trailer).
GIF_Loader* CreateGifLoader(const unsigned char* data, unsigned length);
// Copies the bytes and prepares frame-by-frame decoding; a loader without
// iterator when the header is not GIF; null only when allocation fails.
GIF_Loader* CreateGifLoaderUsingIterator(const unsigned char* data, unsigned length);
void DestroyGifLoader(GIF_Loader* loader);

void GifLoaderResetIterator(GIF_Loader* loader);
// Decodes the next frame (the one before it is freed); false at the end.
bool GifLoaderHasNextFrame(GIF_Loader* loader);
// Frames from the iterator are not premultiplied.
bool GifLoaderGetNextFrame(GIF_Loader* loader, unsigned char** pixels, unsigned int* delay);

unsigned GifLoaderGetWidth(GIF_Loader* loader);
unsigned GifLoaderGetHeight(GIF_Loader* loader);
unsigned GifLoaderGetFrameCount(GIF_Loader* loader);
// Frame index modulo the frame count; null without frames.
unsigned char* GifLoaderGetFrame(GIF_Loader* loader, unsigned index);
unsigned GifLoaderGetDelay(GIF_Loader* loader, unsigned index);

}  // namespace _tavmo_vi
