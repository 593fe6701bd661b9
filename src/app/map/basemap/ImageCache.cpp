#include "app/map/basemap/ImageCache.h"

namespace _tavmo_framework {

namespace {
// Holds a spin lock for one scope.
class SpinGuard {
public:
    explicit SpinGuard(CVSpinLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~SpinGuard() { m_lock.Unlock(); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    CVSpinLock& m_lock;
};
}  // namespace

ImageCache::ImageCache(unsigned int capacity) : m_cache(capacity) { m_lock.Create(); }

ImageCache::~ImageCache() {
    SpinGuard guard(m_lock);
    m_cache.Clear();
}

void ImageCache::Put(const CVString& key, const std::shared_ptr<_tavmo_vi::VImage>& image) {
    // Evicted images are released here, under the lock: an image's
    // destructor only frees its pixels and calls nothing back.
    SpinGuard guard(m_lock);
    m_cache.Put(key, image);
}

std::shared_ptr<_tavmo_vi::VImage> ImageCache::Get(const CVString& key) const {
    SpinGuard guard(m_lock);
    return m_cache.Get(key);
}

void ImageCache::Clear() {
    SpinGuard guard(m_lock);
    m_cache.Clear();
}

size_t ImageCache::Size() const {
    SpinGuard guard(m_lock);
    return m_cache.Size();
}

}  // namespace _tavmo_framework
