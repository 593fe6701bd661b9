// Peak heap use through operator new, for harnesses that bound what an input
// may make the code allocate. Include in exactly one file of a harness: it
// replaces the global operator new and delete.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace allocpeak {

inline std::atomic<long long>& Current() {
    static std::atomic<long long> bytes{0};
    return bytes;
}
inline std::atomic<long long>& Peak() {
    static std::atomic<long long> bytes{0};
    return bytes;
}
// Starts a measurement: the peak becomes the bytes in use now.
inline long long Start() {
    Peak().store(Current().load());
    return Current().load();
}
// The most bytes in use above start since Start().
inline long long Since(long long start) { return Peak().load() - start; }

// Called through pointers so the replacement pair stays opaque to the compiler.
inline void* (*volatile g_malloc)(std::size_t) = std::malloc;
inline void (*volatile g_free)(void*) = std::free;

inline void* Take(std::size_t n) {
    void* p = g_malloc(n ? n : 1);
    if (!p) return nullptr;
    const long long now = Current().fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                          static_cast<long long>(malloc_usable_size(p));
    long long peak = Peak().load();
    while (now > peak && !Peak().compare_exchange_weak(peak, now)) {
    }
    return p;
}
inline void Give(void* p) {
    if (!p) return;
    Current().fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    g_free(p);
}

}  // namespace allocpeak

void* operator new(std::size_t n) {
    if (void* p = allocpeak::Take(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocpeak::Take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocpeak::Take(n); }
void operator delete(void* p) noexcept { allocpeak::Give(p); }
void operator delete[](void* p) noexcept { allocpeak::Give(p); }
void operator delete(void* p, std::size_t) noexcept { allocpeak::Give(p); }
void operator delete[](void* p, std::size_t) noexcept { allocpeak::Give(p); }
