// ZVDBMemoryPool<T>: the per-class pool behind a pooled geo-object class's own
// operator new and delete. Freed elements go on a free list and are reused;
// the list is given back to the system only when the number in use falls into
// the range above 256 and at or below the low mark (the marks start at 256
// and move up by half each time the pool grows past the high mark).
//
// Element: a 16-byte header (free-list link, the marker 0x5A5A5A5A, padding)
// and then the object, so objects stay 16-byte aligned. Release looks at the
// marker in front of the object and leaves alone an address without it.
// Objects of a pooled class must come from its operator new (the factory
// wraps `new T` in a shared pointer; make_shared would bypass the pool).
// Pools are created on first use and never torn down, so an object released
// while the process exits still finds its pool.
//
// Threads: any thread (each pool has its own spin flag).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace _tavmo_framework {

struct ZVDBPoolStats {
    uint32_t allocated;  // elements obtained from the system and not given back
    uint32_t free;       // elements on the free list
    uint32_t inUse;      // elements handed out
    uint32_t highMark;
    uint32_t lowMark;
};

class ZVDBPoolBase {
public:
    static constexpr uint32_t kMarker = 0x5A5A5A5Au;
    static constexpr size_t kHeader = 16;
    static constexpr uint32_t kFloor = 256;

    explicit ZVDBPoolBase(size_t objectSize);
    ZVDBPoolBase(const ZVDBPoolBase&) = delete;
    ZVDBPoolBase& operator=(const ZVDBPoolBase&) = delete;

    // A zero-filled element's object address; null when memory cannot be had.
    void* Take();
    // Gives back an object address from Take; an address without the marker
    // (or null) is left alone.
    void Give(void* object);

    ZVDBPoolStats GetStats();
    size_t GetElementSize() const { return m_nElemSize; }
    size_t GetObjectCapacity() const { return m_nElemSize - kHeader; }

private:
    struct Element {
        Element* next;
        uint32_t marker;
        uint32_t pad;
    };
    static_assert(sizeof(Element) == kHeader, "element header must be 16 bytes");

    // Test and test-and-set: waiters spin on a plain load, not on the exchange.
    void Lock() {
        while (m_lock.exchange(true, std::memory_order_acquire)) {
            while (m_lock.load(std::memory_order_relaxed)) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
        }
    }
    void Unlock() { m_lock.store(false, std::memory_order_release); }

    Element* m_pFree = nullptr;  // guarded by m_lock, as are the counters
    const size_t m_nElemSize;
    uint32_t m_nAllocated = 0;
    uint32_t m_nFree = 0;
    uint32_t m_nInUse = 0;
    uint32_t m_nHigh = kFloor;
    uint32_t m_nLow = kFloor;
    std::atomic<bool> m_lock{false};
};

template <class T>
class ZVDBMemoryPool : public ZVDBPoolBase {
public:
    static ZVDBMemoryPool* GetInstance() {
        std::call_once(sOnceFlag, [] { sInstance = new ZVDBMemoryPool(); });
        return sInstance;
    }

    // Bodies of the class's operator new and delete.
    static void* Allocate(size_t size) noexcept {
        ZVDBMemoryPool* pool = GetInstance();
        if (size > pool->GetObjectCapacity()) return nullptr;
        return pool->Take();
    }
    static void Deallocate(void* p) noexcept {
        if (!p) return;
        GetInstance()->Give(p);
    }

private:
    ZVDBMemoryPool() : ZVDBPoolBase(sizeof(T)) {}

    static std::once_flag sOnceFlag;
    static ZVDBMemoryPool* sInstance;  // never deleted
};

template <class T>
std::once_flag ZVDBMemoryPool<T>::sOnceFlag;
template <class T>
ZVDBMemoryPool<T>* ZVDBMemoryPool<T>::sInstance = nullptr;

inline ZVDBPoolBase::ZVDBPoolBase(size_t objectSize)
    : m_nElemSize(kHeader + ((objectSize + kHeader - 1) / kHeader) * kHeader) {}

inline void* ZVDBPoolBase::Take() {
    Lock();
    Element* e = m_pFree;
    if (e) {
        m_pFree = e->next;
        --m_nFree;
        ++m_nInUse;
        Unlock();
    } else {
        Unlock();
        e = static_cast<Element*>(std::aligned_alloc(kHeader, m_nElemSize));
        if (!e) return nullptr;
        Lock();
        ++m_nAllocated;
        ++m_nInUse;
        if (m_nInUse > m_nHigh) {
            m_nLow = m_nHigh;
            m_nHigh = (3 * m_nHigh + 2) / 2;
        }
        Unlock();
    }
    std::memset(static_cast<void*>(e), 0, m_nElemSize);
    e->marker = kMarker;
    return reinterpret_cast<char*>(e) + kHeader;
}

inline void ZVDBPoolBase::Give(void* object) {
    if (!object) return;
    Element* e = reinterpret_cast<Element*>(static_cast<char*>(object) - kHeader);
    if (e->marker != kMarker) return;
    e->marker = 0;  // a second release of the same address is left alone
    Element* drop = nullptr;
    Lock();
    e->next = m_pFree;
    m_pFree = e;
    ++m_nFree;
    --m_nInUse;
    if (m_nInUse <= m_nLow && m_nInUse > kFloor) {
        m_nHigh = m_nLow;
        m_nLow = (2 * m_nLow) / 3;
        drop = m_pFree;
        m_pFree = nullptr;
        m_nAllocated -= m_nFree;
        m_nFree = 0;
    }
    Unlock();
    while (drop) {
        Element* next = drop->next;
        std::free(drop);
        drop = next;
    }
}

inline ZVDBPoolStats ZVDBPoolBase::GetStats() {
    Lock();
    ZVDBPoolStats s{m_nAllocated, m_nFree, m_nInUse, m_nHigh, m_nLow};
    Unlock();
    return s;
}

}  // namespace _tavmo_framework

// Declares a class's pooled operator new and delete (inside the class body).
// new yields null, constructing nothing, when memory cannot be had; placement
// new constructs in place without the pool.
#define ZVDB_POOLED_CLASS(T)                                                                   \
public:                                                                                        \
    static void* operator new(size_t size) noexcept {                                          \
        return ::_tavmo_framework::ZVDBMemoryPool<T>::Allocate(size);                          \
    }                                                                                          \
    static void operator delete(void* p) noexcept { ::_tavmo_framework::ZVDBMemoryPool<T>::Deallocate(p); } \
    /* construction in place: the pool is not involved */                                      \
    static void* operator new(size_t, void* where) noexcept { return where; }                  \
    static void operator delete(void*, void*) noexcept {}                                      \
                                                                                               \
private:
