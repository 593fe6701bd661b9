// ImageCache: decoded images by name, at most a fixed number of them, the
// least recently used forgotten first. A locked front of LruCache: Put
// keeps the image already stored under a key (an insertion into a full
// cache evicts the least recently used entry; a re-put evicts nothing).
// Capacity 0 never evicts. An evicted image lives on while a caller still
// holds the pointer Get gave it.
//
// Threads: any thread; every operation holds the cache's spin lock for its
// whole run (no call leaves the cache meanwhile: it installs no listener).
#pragma once

#include <memory>

#include "vi/com/image/vimage.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VLruCache.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

class ImageCache {
public:
    explicit ImageCache(unsigned int capacity);
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    void Put(const CVString& key, const std::shared_ptr<_tavmo_vi::VImage>& image);
    // The image, now the most recently used; empty when absent.
    std::shared_ptr<_tavmo_vi::VImage> Get(const CVString& key) const;
    void Clear();
    size_t Size() const;

private:
    using Cache = _tavmo_vi::LruCache<CVString, std::shared_ptr<_tavmo_vi::VImage>, CVStringHash>;
    // Guards m_cache (Get reorders it, hence mutable). A leaf lock.
    mutable CVSpinLock m_lock;
    mutable Cache m_cache;
};

}  // namespace _tavmo_framework

using _tavmo_framework::ImageCache;
