#include "vi/com/image/image_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "vi/vos/VMem.h"

namespace _tavmo_vi {

std::atomic<ImageDecoderFactory*> ImageDecoderFactory::m_pInstance{nullptr};
std::mutex ImageDecoderFactory::m_InstanceLock;

ImageDecoderJPEG* CreateJPEGDecoder() { return VNew<ImageDecoderJPEG>(1, __FILE__, __LINE__); }
void DestroyJPEGDecoder(ImageDecoderJPEG* decoder) { VDelete(decoder); }
ImageDecoderPNG* CreatePNGDecoder() { return VNew<ImageDecoderPNG>(1, __FILE__, __LINE__); }
void DestroyPNGDecoder(ImageDecoderPNG* decoder) { VDelete(decoder); }

ImageDecoderFactory* ImageDecoderFactory::GetInstance() {
    ImageDecoderFactory* instance = m_pInstance.load(std::memory_order_acquire);
    if (instance) return instance;
    std::lock_guard<std::mutex> lk(m_InstanceLock);
    instance = m_pInstance.load(std::memory_order_relaxed);
    if (instance) return instance;
    std::unique_ptr<ImageDecoderFactory> factory(new (std::nothrow) ImageDecoderFactory());
    if (!factory) return nullptr;
    // Sniffing order: PNG, then JPEG. Published only with both, so a failed
    // allocation cannot leave the process without a format.
    try {
        ImageDecoderPNG* png = CreatePNGDecoder();
        if (!png) return nullptr;
        factory->AddImageDecoder(std::shared_ptr<ImageDecoderImpl>(png, [](ImageDecoderImpl* p) {
            DestroyPNGDecoder(static_cast<ImageDecoderPNG*>(p));
        }));
        ImageDecoderJPEG* jpeg = CreateJPEGDecoder();
        if (!jpeg) return nullptr;
        factory->AddImageDecoder(std::shared_ptr<ImageDecoderImpl>(jpeg, [](ImageDecoderImpl* p) {
            DestroyJPEGDecoder(static_cast<ImageDecoderJPEG*>(p));
        }));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    instance = factory.release();
    m_pInstance.store(instance, std::memory_order_release);
    return instance;
}

std::shared_ptr<ImageDecoderImpl> ImageDecoderFactory::GetImageDecoder(const void* data, unsigned length) {
    for (const auto& decoder : m_decoders) {
        if (decoder->IsFormat(data, length)) return decoder;
    }
    return nullptr;
}

void ImageDecoderFactory::AddImageDecoder(std::shared_ptr<ImageDecoderImpl> decoder) {
    if (decoder) m_decoders.push_back(std::move(decoder));
}

bool ImageDecoderImpl::DecodeMemory(const void* data, unsigned length, VImage* image,
                                    ImageStoreFormat* storeFormat) {
    if (!data || length == 0 || !image) return false;
    ImageDecoderFactory* factory = ImageDecoderFactory::GetInstance();
    if (!factory) return false;
    std::shared_ptr<ImageDecoderImpl> decoder = factory->GetImageDecoder(data, length);
    if (!decoder) return false;
    bool ok = decoder->onDecode(data, length, image);
    if (storeFormat) *storeFormat = decoder->GetFormat();
    return ok;
}

bool ImageDecoderImpl::DecodeFile(const char* path, VImage* image, ImageStoreFormat* storeFormat) {
    if (!path || !image) return false;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<unsigned long long>(st.st_size) > kImageMaxFileBytes) {
        ::close(fd);
        return false;
    }
    size_t size = static_cast<size_t>(st.st_size);
    unsigned char* buffer = static_cast<unsigned char*>(VALLOC(size));
    if (!buffer) {
        ::close(fd);
        return false;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    bool ok = done == size && DecodeMemory(buffer, static_cast<unsigned>(size), image, storeFormat);
    VFREE(buffer);
    return ok;
}

unsigned byteswap_ulong(unsigned value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

namespace {
const unsigned char kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

unsigned ReadBE32(const unsigned char* p) {
    unsigned v;
    std::memcpy(&v, p, 4);
    return byteswap_ulong(v);
}

// The frame header of a JPEG: walks the segments up to the first start of
// frame; false when none lies inside the bytes.
bool JpegFrameSize(const unsigned char* data, int length, int& width, int& height) {
    if (length < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    long at = 2;
    while (at + 4 <= length) {
        if (data[at] != 0xFF) return false;
        const unsigned char marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;  // end of image, scan data: no frame first
        const long size = (data[at + 2] << 8) | data[at + 3];
        if (size < 2) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (size < 7 || at + 9 > length) return false;
            height = (data[at + 5] << 8) | data[at + 6];
            width = (data[at + 7] << 8) | data[at + 8];
            return true;
        }
        at += 2 + size;
    }
    return false;
}
}  // namespace

bool ImageDecoderWH::DecodeImageSize(const unsigned char* data, int length, int& width, int& height) {
    width = -1;
    height = -1;
    if (!data || length < 10) return false;
    if (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0) {
        width = data[6] | (data[7] << 8);
        height = data[8] | (data[9] << 8);
        return true;
    }
    if (data[0] == 0xFF && data[1] == 0xD8) {
        if (JpegFrameSize(data, length, width, height)) return true;
        width = height = -1;
        return false;
    }
    if (length < 16 || std::memcmp(data, kPngSignature, 8) != 0) return false;
    // Sizes are kept as the header states them (a PNG side fits 31 bits).
    if (length >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
        width = static_cast<int>(ReadBE32(data + 16));
        height = static_cast<int>(ReadBE32(data + 20));
    } else {
        width = static_cast<int>(ReadBE32(data + 8));
        height = static_cast<int>(ReadBE32(data + 12));
    }
    return true;
}

}  // namespace _tavmo_vi
