// Decoding of PNG and JPEG bytes (in memory or in a file) into a VImage, the
// registry of format decoders and a size sniffer for GIF, PNG and JPEG headers.
//
// Every entry returns true on success. On failure the target image is left as
// it was: decoders only set it after a complete decode, releasing the data it
// owned then. Size limits, checked
// before any pixel allocation: sides above kImageMaxSide or a pixel buffer
// above kImageMaxBytes are refused.
// Threads: any thread, several at once; decoders hold no state.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "vi/com/image/vimage.h"

namespace _tavmo_vi {

constexpr unsigned kImageMaxSide = 16384;
constexpr size_t kImageMaxBytes = size_t(256) << 20;
// Largest file DecodeFile reads.
constexpr size_t kImageMaxFileBytes = size_t(256) << 20;

// Abstract base of the format decoders (no virtual destructor: instances are
// destroyed through the Destroy functions of their concrete type).
class ImageDecoderImpl {
public:
    virtual ImageStoreFormat GetFormat() const { return ImageStoreFormat::None; }
    virtual bool IsFormat(const void* data, unsigned length) = 0;
    virtual bool onDecode(const void* data, unsigned length, VImage* image) = 0;

    // Sniffs the format and decodes; the store format (may be null) is written
    // whenever a decoder matched, even when its decode failed.
    static bool DecodeMemory(const void* data, unsigned length, VImage* image, ImageStoreFormat* storeFormat);
    // Reads a regular file of at most kImageMaxFileBytes and decodes it.
    static bool DecodeFile(const char* path, VImage* image, ImageStoreFormat* storeFormat);

protected:
    ~ImageDecoderImpl() = default;
};

// JPEG files whose first segment is a JFIF APP0 segment.
class ImageDecoderJPEG final : public ImageDecoderImpl {
public:
    ImageStoreFormat GetFormat() const override { return ImageStoreFormat::JPEG; }
    bool IsFormat(const void* data, unsigned length) override;
    bool onDecode(const void* data, unsigned length, VImage* image) override;
};

class ImageDecoderPNG final : public ImageDecoderImpl {
public:
    ImageStoreFormat GetFormat() const override { return ImageStoreFormat::PNG; }
    bool IsFormat(const void* data, unsigned length) override;
    bool onDecode(const void* data, unsigned length, VImage* image) override;
};

ImageDecoderJPEG* CreateJPEGDecoder();
void DestroyJPEGDecoder(ImageDecoderJPEG* decoder);
ImageDecoderPNG* CreatePNGDecoder();
void DestroyPNGDecoder(ImageDecoderPNG* decoder);

// The process-wide list of decoders: PNG first, then JPEG. Created once it
// can be made whole (a failed allocation leaves nothing behind and the next
// call tries again), never destroyed.
class ImageDecoderFactory {
public:
    static ImageDecoderFactory* GetInstance();
    // The first decoder whose IsFormat accepts the bytes; empty when none does.
    std::shared_ptr<ImageDecoderImpl> GetImageDecoder(const void* data, unsigned length);
    // Appends a decoder. Not synchronised with GetImageDecoder: call it
    // before decoding starts on other threads.
    void AddImageDecoder(std::shared_ptr<ImageDecoderImpl> decoder);

private:
    ImageDecoderFactory() = default;
    std::vector<std::shared_ptr<ImageDecoderImpl>> m_decoders;
    static std::atomic<ImageDecoderFactory*> m_pInstance;
    static std::mutex m_InstanceLock;
};

// Static front doors.
class ImageDecoder {
public:
    static bool DecodeMemory(const void* data, unsigned length, VImage* image, ImageStoreFormat* storeFormat) {
        return ImageDecoderImpl::DecodeMemory(data, length, image, storeFormat);
    }
    static bool DecodeFile(const char* path, VImage* image, ImageStoreFormat* storeFormat) {
        return ImageDecoderImpl::DecodeFile(path, image, storeFormat);
    }
};

class ImageDecoderWH {
public:
    // Pixel size from a GIF or PNG header or a JPEG frame header without
    // decoding; false (width and height -1) for anything else.
    static bool DecodeImageSize(const unsigned char* data, int length, int& width, int& height);
};

// Reverses the four bytes of a 32-bit value.
unsigned byteswap_ulong(unsigned value);

}  // namespace _tavmo_vi
