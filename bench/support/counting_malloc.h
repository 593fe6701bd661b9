// Counts the program's malloc, calloc and realloc calls (g_mallocs), for
// benchmarks that report every heap allocation per operation (CVMem blocks
// and operator new both end in malloc). Include once, in the benchmark's own
// file: it replaces the C allocation functions of the program and forwards
// them to glibc's own. Under a sanitizer, which replaces them itself,
// nothing is replaced and CountsMallocs() is false.
#pragma once

#include <atomic>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VI_BENCH_NO_MALLOC_COUNT 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VI_BENCH_NO_MALLOC_COUNT 1
#endif

namespace {
std::atomic<long> g_mallocs{0};
}

#ifndef VI_BENCH_NO_MALLOC_COUNT
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);

void* malloc(size_t n) {
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
}
inline bool CountsMallocs() { return true; }
#else
inline bool CountsMallocs() { return false; }
#endif
