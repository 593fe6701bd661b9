#include "vi/com/image/gif_loader.h"

#include <vector>

#include "vi/vos/VMem.h"

namespace _tavmo_vi {

GIF_Loader* CreateGifLoader(const unsigned char* data, unsigned length) {
    GifDecoder* decoder = VNew<GifDecoder>(1, __FILE__, __LINE__);
    if (!decoder) return nullptr;
    decoder->init();
    if (!decoder->loadFromMemory(data, length)) {
        VDelete(decoder);
        return nullptr;
    }
    decoder->premultiplyFrames();
    return decoder;
}

GIF_Loader* CreateGifLoaderUsingIterator(const unsigned char* data, unsigned length) {
    std::shared_ptr<std::vector<unsigned char>> bytes;
    try {
        bytes = std::make_shared<std::vector<unsigned char>>();
        if (data && length > 0) bytes->assign(data, data + length);
    } catch (...) {
        return nullptr;
    }
    GifDecoder* decoder = VNew<GifDecoder>(1, __FILE__, __LINE__);
    if (!decoder) return nullptr;
    decoder->init();
    decoder->loadFromMemoryUsingIterator(bytes);
    return decoder;
}

void DestroyGifLoader(GIF_Loader* loader) {
    if (loader) VDelete(loader);
}

void GifLoaderResetIterator(GIF_Loader* loader) {
    if (loader) loader->resetBitmapIterator();
}

bool GifLoaderHasNextFrame(GIF_Loader* loader) {
    BitmapIterator* it = loader ? loader->getBitmapIterator() : nullptr;
    return it && it->hasNext();
}

bool GifLoaderGetNextFrame(GIF_Loader* loader, unsigned char** pixels, unsigned int* delay) {
    BitmapIterator* it = loader ? loader->getBitmapIterator() : nullptr;
    if (!it) return false;
    const unsigned int* frame = nullptr;
    if (!it->next(&frame, delay)) return false;
    if (pixels) *pixels = reinterpret_cast<unsigned char*>(const_cast<unsigned int*>(frame));
    return true;
}

unsigned GifLoaderGetWidth(GIF_Loader* loader) { return loader ? static_cast<unsigned>(loader->getWidth()) : 0; }
unsigned GifLoaderGetHeight(GIF_Loader* loader) { return loader ? static_cast<unsigned>(loader->getHeight()) : 0; }
unsigned GifLoaderGetFrameCount(GIF_Loader* loader) {
    return loader ? static_cast<unsigned>(loader->getFrameCount()) : 0;
}

unsigned char* GifLoaderGetFrame(GIF_Loader* loader, unsigned index) {
    if (!loader || loader->getFrameCount() <= 0) return nullptr;
    unsigned n = static_cast<unsigned>(loader->getFrameCount());
    const uint32_t* frame = loader->getFrame(static_cast<int>(index % n));
    return reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(frame));
}

unsigned GifLoaderGetDelay(GIF_Loader* loader, unsigned index) {
    if (!loader || loader->getFrameCount() <= 0) return 0;
    unsigned n = static_cast<unsigned>(loader->getFrameCount());
    return loader->getDelay(static_cast<int>(index % n));
}

}  // namespace _tavmo_vi
