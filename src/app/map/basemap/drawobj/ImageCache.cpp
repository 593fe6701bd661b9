#include "app/map/basemap/drawobj/ImageCache.h"

namespace _tavmo_framework {

ImageCache::ImageCache(unsigned int capacity) : m_cache(capacity) { m_lock.Create(); }

ImageCache::~ImageCache() {
    _tavmo_vi::CVSpinLockGuard guard(m_lock);
    m_cache.Clear();
}

void ImageCache::Put(const CVString& key, const std::shared_ptr<_tavmo_vi::VImage>& image) {
    // Evicted images are released here, under the lock: an image's
    // destructor only frees its pixels and calls nothing back.
    _tavmo_vi::CVSpinLockGuard guard(m_lock);
    m_cache.Put(key, image);
}

std::shared_ptr<_tavmo_vi::VImage> ImageCache::Get(const CVString& key) const {
    _tavmo_vi::CVSpinLockGuard guard(m_lock);
    return m_cache.Get(key);
}

void ImageCache::Clear() {
    _tavmo_vi::CVSpinLockGuard guard(m_lock);
    m_cache.Clear();
}

size_t ImageCache::Size() const {
    _tavmo_vi::CVSpinLockGuard guard(m_lock);
    return m_cache.Size();
}

}  // namespace _tavmo_framework
