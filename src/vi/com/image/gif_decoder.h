// GIF87a/GIF89a decoding: every image of a file composed into a full-canvas
// frame of 32-bit pixels (bytes red, green, blue, alpha; 0 = transparent) with
// its delay in ms, honouring transparency, interlacing and the disposal
// methods. All frames at once (loadFromMemory, load) or one at a time through
// a BitmapIterator.
//
// Limits: a canvas above kGifMaxSide on a side, an image above
// kGifMaxImagePixels, live frames above kGifMaxFrameBytes in all (or a budget
// the caller sets), or a
// minimum code size above 8 fail the load before anything large is allocated.
// Ownership: frame pixel arrays belong to the decoder. In iterator mode the
// newest frame stays valid until the next one is decoded (the frame before it
// is freed then, unless a "restore to previous" disposal still needs it).
// Threads: one thread at a time per decoder; decoders share nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vi/vos/VMem.h"

namespace _tavmo_vi {

constexpr unsigned kGifMaxSide = 4096;
constexpr size_t kGifMaxImagePixels = size_t(kGifMaxSide) * kGifMaxSide;
constexpr size_t kGifMaxFrameBytes = size_t(256) << 20;

// A read cursor over bytes; 16-bit values are little-endian.
struct DataBlock {
    const unsigned char* data = nullptr;
    int32_t remaining = 0;

    DataBlock() = default;
    DataBlock(const unsigned char* d, int32_t n) : data(d), remaining(n) {}
    bool read(void* out, int32_t count);
    bool readByte(uint8_t* out);
    bool readU16(uint16_t* out);
};

struct GifFrame {
    uint32_t* pixels;  // width * height of the logical screen; null once freed
    uint32_t delay;    // ms
};

class GifDecoder;

class BitmapIterator {
public:
    BitmapIterator(GifDecoder* decoder, std::shared_ptr<std::vector<unsigned char>> data);
    // Decodes the next image when none is pending; false once finished.
    bool hasNext();
    // Hands out the pending frame; false (nothing written) when none is pending.
    bool next(const unsigned int** pixels, unsigned int* delay);
    // Back to the first image: cursor to the start, header read again.
    void reset();
    // The header read when the iterator was made or reset succeeded.
    bool headerOk() const { return m_headerOk; }

private:
    GifDecoder* m_decoder;
    std::shared_ptr<std::vector<unsigned char>> m_data;
    DataBlock m_block;
    bool m_pending = false;
    bool m_finished = false;
    bool m_headerOk = false;
};

class GifDecoder {
public:
    GifDecoder();
    ~GifDecoder();
    GifDecoder(const GifDecoder&) = delete;
    GifDecoder& operator=(const GifDecoder&) = delete;

    void init();
    bool loadFromMemory(const unsigned char* data, unsigned length);
    bool load(const char* path);
    // Null for null data or a bad header; replaces any earlier iterator.
    BitmapIterator* loadFromMemoryUsingIterator(std::shared_ptr<std::vector<unsigned char>> data);
    BitmapIterator* loadUsingIterator(const char* path);

    int getFrameCount() const { return m_frameCount; }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    BitmapIterator* getBitmapIterator() const { return m_iterator; }
    int getLoopCount() const { return m_loopCount; }
    // Frame index modulo the frame count; null / 0 without frames.
    const uint32_t* getFrame(int index) const;
    uint32_t getDelay(int index) const;
    void resetBitmapIterator();

    // Most bytes of frames alive at once (default kGifMaxFrameBytes); a frame
    // that would pass it fails the load.
    void setFrameBudget(size_t bytes) { m_frameBudget = bytes; }

    // Multiplies red, green and blue of every frame by alpha / 255.
    void premultiplyFrames();

    // Parsing steps (the iterator drives them).
    bool readHeader(DataBlock* block);
    bool readContents(DataBlock* block, bool iterate);

private:
    bool readLSD(DataBlock* block);
    bool readColorTable(DataBlock* block, uint32_t* table, int size);
    bool readBitmap(DataBlock* block);
    bool readGraphicControlExt(DataBlock* block);
    bool readNetscapeExt(DataBlock* block);
    int readBlock(DataBlock* block);  // sub-block size, -1 on a short read
    bool skip(DataBlock* block);
    bool decodeBitmapData(DataBlock* block);
    bool setPixels(const uint32_t* colorTable);
    void resetFrame();
    void freeFrames();
    // Iterator mode: frees frames that no later frame can need.
    void dropOldFrames();

    std::vector<GifFrame, VSTLAllocator<GifFrame>> m_frames;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    bool m_interlace = false;
    bool m_gctFlag = false;
    int m_gctSize = 0;
    uint8_t m_bgIndex = 0;
    uint8_t m_pixelAspect = 0;
    uint32_t m_gct[256];
    unsigned char m_block[256];
    uint16_t m_ix = 0, m_iy = 0, m_iw = 0, m_ih = 0;
    uint32_t m_bgColor = 0;
    int m_loopCount = 1;
    int m_dispose = 0;
    bool m_transparency = false;
    uint16_t m_delay = 0;
    uint8_t m_transIndex = 0;
    int m_frameCount = 0;
    unsigned char* m_pixels = nullptr;  // colour indices of the current image
    size_t m_pixelsSize = 0;
    int m_lastDispose = 0;
    uint16_t m_lrx = 0, m_lry = 0, m_lrw = 0, m_lrh = 0;
    uint32_t m_lastBgColor = 0;
    uint32_t* m_image = nullptr;      // canvas of the last frame built
    uint32_t* m_lastImage = nullptr;  // canvas the next frame starts from
    BitmapIterator* m_iterator = nullptr;
    size_t m_liveFrameBytes = 0;
    size_t m_frameBudget = kGifMaxFrameBytes;
    bool m_dataEnded = false;  // the image's terminating sub-block was read
};

}  // namespace _tavmo_vi
