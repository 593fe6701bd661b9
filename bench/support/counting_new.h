// Counts the program's operator new calls (g_news), for benchmarks that
// report allocations per operation. Include once, in the benchmark's own
// file: it replaces the global allocation functions of the program.
#pragma once
// operator new below is malloc-backed, so free is the matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_news{0};
}

void* operator new(std::size_t n) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
