// The pack-file, image-cache and GIF operations of CVStyleSence.
#include <cstring>
#include <iterator>
#include <new>

#include "app/map/style/StyleSence.h"
#include "vi/com/image/color_converter.h"
#include "vi/com/image/image_decoder.h"
#include "vi/vos/VMem.h"

namespace _tavmo_vi {

namespace {

constexpr size_t kImageCacheEntries = 100;
constexpr size_t kImageCacheIndexSlots = 256;
constexpr int kImageHeaderBytes = 32;

void ReleaseCVMem(void* p) { CVMem::Deallocate(p); }

// A new CVMem buffer of length bytes (plus extra zero bytes) holding the
// packed file; null when the length cannot be a file of the pack or the read fails.
unsigned char* ReadWhole(CResPackFile& pack, const CVString& name, int length, int extra = 0) {
    if (length < 0 || length > pack.GetPackLength()) return nullptr;
    auto* data = static_cast<unsigned char*>(
        CVMem::Allocate(static_cast<size_t>(length) + static_cast<size_t>(extra) + 1, __FILE__, __LINE__));
    if (!data) return nullptr;
    std::memset(data + length, 0, static_cast<size_t>(extra) + 1);
    if (!pack.ReadFileContent(name, data, length)) {
        CVMem::Deallocate(data);
        return nullptr;
    }
    return data;
}

}  // namespace

CResPackFile* CVStyleSence::FindResource(const CVString& name, int& length) {
    length = m_resPack.GetFileLength(name);
    if (length > 0) return &m_resPack;
    if (m_resPackDiff.GetFileCount() == 0) return nullptr;
    length = m_resPackDiff.GetFileLength(name);
    return length > 0 ? &m_resPackDiff : nullptr;
}

int CVStyleSence::LoadXml(const CVString& name, unsigned char** out) {
    if (!m_bResLoaded || !out) return 0;
    int length = 0;
    CResPackFile* pack = FindResource(name, length);
    if (!pack) return 0;
    unsigned char* data = ReadWhole(*pack, name, length);
    if (!data) return 0;
    *out = data;
    return 1;
}

int CVStyleSence::LoadData(const CVString& name, std::vector<unsigned char>& out) {
    if (!m_bResLoaded) return 0;
    int length = 0;
    CResPackFile* pack = FindResource(name, length);
    if (!pack || length > pack->GetPackLength()) return 0;
    out.assign(static_cast<size_t>(length), 0);
    if (!pack->ReadFileContent(name, out.data(), length)) {
        std::vector<unsigned char>().swap(out);
        return 0;
    }
    return 1;
}

int CVStyleSence::DecodeImageSize(const CVString& name, int& width, int& height) {
    if (!m_bResLoaded) return 0;
    int length = 0;
    CResPackFile* pack = FindResource(name, length);
    if (!pack || length < kImageHeaderBytes) return 0;
    unsigned char head[kImageHeaderBytes];
    if (!pack->ReadFileContentNoChange(name, head, kImageHeaderBytes)) return 0;
    int w = 0, h = 0;
    if (ImageDecoderWH::DecodeImageSize(head, kImageHeaderBytes, w, h)) {
        width = w;
        height = h;
        return 1;
    }
    unsigned char* data = ReadWhole(*pack, name, length);
    if (!data) return 0;
    VImage image;
    const bool decoded = ImageDecoder::DecodeMemory(data, static_cast<unsigned>(length), &image, nullptr);
    CVMem::Deallocate(data);
    if (!decoded) return 0;
    width = static_cast<int>(image.GetWidth());
    height = static_cast<int>(image.GetHeight());
    return 1;
}

int CVStyleSence::LoadImage(const CVString& name, std::shared_ptr<VImage>& image) {
    if (!m_bResLoaded) return 0;
    if (!image || image->HasPremultipliedAlpha()) {
        image = GetImageFromCache(name);
        if (image) return 1;
    }
    if (!image) {
        image = std::allocate_shared<VImage>(VSTLAllocator<VImage>());
        if (!image) return 0;
    }
    int length = 0;
    CResPackFile* pack = FindResource(name, length);
    if (!pack) return 0;
    unsigned char* data = ReadWhole(*pack, name, length);
    if (!data) return 0;
    const bool decoded = ImageDecoder::DecodeMemory(data, static_cast<unsigned>(length), image.get(), nullptr);
    CVMem::Deallocate(data);
    if (!decoded) return 0;
    const unsigned width = image->GetWidth(), height = image->GetHeight();
    unsigned char* pixels = image->GetPixels();
    if (width == 0 || height == 0 || !pixels) return 0;

    const size_t count = static_cast<size_t>(width) * height;
    if (image->GetFormat() == ImagePixelFormat::RGB24) {
        void* converted = CVMem::Allocate(count * 2, __FILE__, __LINE__);
        if (!converted) return 0;
        ColorConverter::convert_RGB24toRGB565(pixels, static_cast<unsigned>(count), converted);
        image->Release();
        image->SetImageInfo(ImagePixelFormat::RGB565, width, height, converted, ReleaseCVMem, nullptr);
        image->SetPremultipliedAlpha(false);
    } else if (image->GetFormat() == ImagePixelFormat::GrayAlpha16) {
        void* converted = CVMem::Allocate(count * 4, __FILE__, __LINE__);
        if (!converted) return 0;
        ColorConverter::convert_GrayAlpha16toRGBA32(pixels, static_cast<unsigned>(count), converted);
        image->Release();
        image->SetPremultipliedAlpha(false);
        image->SetImageInfo(ImagePixelFormat::RGBA32, width, height, converted, ReleaseCVMem, nullptr);
    }
    if (image->HasPremultipliedAlpha()) PutImageToCache(name, image);
    return 1;
}

inline size_t CVStyleSence::CacheHash(const CVString& name) {
    const unsigned short* units = name;
    const int length = name.GetLength();
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(length);
    int i = 0;
    for (; i + 4 <= length; i += 4) {
        uint64_t word;
        std::memcpy(&word, units + i, sizeof(word));
        h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    }
    for (; i < length; ++i) h = (h ^ units[i]) * 0x100000001B3ULL;
    // The top bit marks a used slot of the index.
    return static_cast<size_t>(h ^ (h >> 29)) | ~(~static_cast<size_t>(0) >> 1);
}

inline size_t CVStyleSence::FindCacheSlot(const CVString& name, size_t hash) const {
    if (m_cacheIndex.empty()) return kNoCacheSlot;
    const size_t mask = m_cacheIndex.size() - 1;
    const int length = name.GetLength();
    const unsigned short* units = name;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const CacheSlot& slot = m_cacheIndex[i];
        if (slot.hash == 0) return kNoCacheSlot;
        if (slot.hash != hash || slot.entry->name.GetLength() != length) continue;
        const unsigned short* other = slot.entry->units;
        int k = 0;
        while (k < length && other[k] == units[k]) ++k;
        if (k == length) return i;
    }
}

void CVStyleSence::InsertCacheSlot(size_t hash, CacheList::iterator entry) {
    const size_t mask = m_cacheIndex.size() - 1;
    size_t i = hash & mask;
    while (m_cacheIndex[i].hash != 0) i = (i + 1) & mask;
    m_cacheIndex[i].hash = hash;
    m_cacheIndex[i].entry = entry;
}

void CVStyleSence::EraseCacheSlot(size_t slot) {
    // Later slots of the probe run move back into the hole when the hole
    // lies between their home slot and where they are now.
    const size_t mask = m_cacheIndex.size() - 1;
    size_t hole = slot;
    for (size_t i = (slot + 1) & mask; m_cacheIndex[i].hash != 0; i = (i + 1) & mask) {
        const size_t home = m_cacheIndex[i].hash & mask;
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            m_cacheIndex[hole] = m_cacheIndex[i];
            hole = i;
        }
    }
    m_cacheIndex[hole].hash = 0;
    m_cacheIndex[hole].entry = CacheList::iterator();
}

std::shared_ptr<VImage> CVStyleSence::GetImageFromCache(const CVString& name) {
    const size_t hash = CacheHash(name);
    CVSpinLockGuard lock(m_imageCacheMutex);
    const size_t slot = FindCacheSlot(name, hash);
    if (slot == kNoCacheSlot) return std::shared_ptr<VImage>();
    const CacheList::iterator entry = m_cacheIndex[slot].entry;
    if (entry != m_lstImageCache.begin()) m_lstImageCache.splice(m_lstImageCache.begin(), m_lstImageCache, entry);
    return entry->image;
}

void CVStyleSence::PutImageToCache(const CVString& name, std::shared_ptr<VImage>& image) {
    const size_t hash = CacheHash(name);
    // What leaves the cache is released after the lock.
    std::shared_ptr<VImage> replaced;
    CacheList dropped;
    CVSpinLockGuard lock(m_imageCacheMutex);
    try {
        // Index table: a power of two of at least twice the entries.
        if (m_cacheIndex.empty()) m_cacheIndex.assign(kImageCacheIndexSlots, CacheSlot{0, CacheList::iterator()});
        const size_t slot = FindCacheSlot(name, hash);
        if (slot != kNoCacheSlot) {
            const CacheList::iterator entry = m_cacheIndex[slot].entry;
            replaced = image;
            replaced.swap(entry->image);
            m_lstImageCache.splice(m_lstImageCache.begin(), m_lstImageCache, entry);
            return;
        }
        m_lstImageCache.push_front(CacheEntry{name, image, hash, nullptr});
        m_lstImageCache.front().units = m_lstImageCache.front().name;
    } catch (const std::bad_alloc&) {
        return;  // no memory: the image is only not cached
    }
    InsertCacheSlot(hash, m_lstImageCache.begin());
    if (m_lstImageCache.size() > kImageCacheEntries) {
        const CacheList::iterator last = std::prev(m_lstImageCache.end());
        const size_t mask = m_cacheIndex.size() - 1;
        size_t i = last->hash & mask;
        while (m_cacheIndex[i].entry != last) i = (i + 1) & mask;
        EraseCacheSlot(i);
        dropped.splice(dropped.begin(), m_lstImageCache, last);
    }
}

int CVStyleSence::GetImageCacheSize() {
    CVSpinLockGuard lock(m_imageCacheMutex);
    return static_cast<int>(m_lstImageCache.size());
}

int CVStyleSence::LoadGIFImage(tagMapDisGifStyle* style) {
    if (!m_bResLoaded || !style) return 0;
    const CVString name = style->strImage;
    m_gifLock.Lock();
    const bool known = m_mapGifLoaders.count(name) != 0;
    m_gifLock.Unlock();
    if (known) return 1;

    int length = 0;
    CResPackFile* pack = FindResource(name, length);
    if (!pack) return 0;
    unsigned char* data = ReadWhole(*pack, name, length);
    if (!data) return 0;
    // An empty loader for a GIF that does not decode: it is not tried again.
    std::shared_ptr<GIF_Loader> loader(CreateGifLoader(data, static_cast<unsigned>(length)), DestroyGifLoader);
    CVMem::Deallocate(data);
    m_gifLock.Lock();
    // The first of two threads decoding the same GIF wins; the other loader
    // is released after the lock.
    m_mapGifLoaders.emplace(name, loader);
    m_gifLock.Unlock();
    return 1;
}

std::shared_ptr<GIF_Loader> CVStyleSence::GetGifLoader(const CVString& name) {
    m_gifLock.Lock();
    auto it = m_mapGifLoaders.find(name);
    std::shared_ptr<GIF_Loader> loader = it != m_mapGifLoaders.end() ? it->second : std::shared_ptr<GIF_Loader>();
    m_gifLock.Unlock();
    return loader;
}

void CVStyleSence::ReleaseUnusedGIF() {
    std::vector<std::shared_ptr<GIF_Loader>> unused;
    m_gifLock.Lock();
    for (auto it = m_mapGifLoaders.begin(); it != m_mapGifLoaders.end();) {
        if (!it->second || it->second.use_count() < 2) {
            unused.push_back(std::move(it->second));
            it = m_mapGifLoaders.erase(it);
        } else {
            ++it;
        }
    }
    m_gifLock.Unlock();
    // The loaders are destroyed here, outside the spin lock.
}

namespace {

int ReadDefault(CResPackFile& pack, const char* file, unsigned char*& data, int& length) {
    const CVString name(file);
    const int size = pack.GetFileLength(name);
    if (size <= 0 || size > pack.GetPackLength()) return 0;
    data = static_cast<unsigned char*>(CVMem::Allocate(static_cast<size_t>(size), __FILE__, __LINE__));
    if (!data) return 0;
    length = size;
    if (!pack.ReadFileContent(name, data, size)) {
        CVMem::Deallocate(data);
        data = nullptr;
        return 0;
    }
    return 1;
}

}  // namespace

int CVStyleSence::GetHemDataDefaultImage(unsigned char*& data, int& length) {
    if (!m_bResLoaded) return 0;
    return ReadDefault(m_resPack, "EmptyHeatMap.png", data, length);
}

int CVStyleSence::GetDomDataDefaultImage(unsigned char*& data, int& length) {
    if (!m_bResLoaded) return 0;
    return ReadDefault(m_resPack, "SatEmptyMap.jpeg", data, length);
}

}  // namespace _tavmo_vi
