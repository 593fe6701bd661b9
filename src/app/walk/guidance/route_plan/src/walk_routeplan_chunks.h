// (internal) Storage for the many small pieces of one route (steps, links,
// guide infos): objects are cut from CVMem blocks (the first 16 KB, each next
// twice the last, up to 1 MB) that are given back all at once, so building
// and dropping a long route costs a few allocations instead of one per piece.
//
// An object made here carries m_fromRouteChunks = 1: its owner destroys it
// (DisposeOwned) and never frees it; the memory goes with Release or the
// store. The store outlives every object cut from it (the route releases it
// only once its legs are gone).
//
// Threads: one thread at a time per store (the route's rule).
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

namespace walk_navi {

class CRouteChunks {
public:
    static const size_t kFirstChunkBytes = 16 * 1024;
    static const size_t kLastChunkBytes = 1024 * 1024;

    CRouteChunks() = default;
    ~CRouteChunks() { Release(); }
    CRouteChunks(const CRouteChunks&) = delete;
    CRouteChunks& operator=(const CRouteChunks&) = delete;

    // A zero-filled, default-constructed T marked as made here; null without memory.
    template <class T>
    T* New() {
        void* at = Cut(sizeof(T), alignof(T));
        if (!at) return nullptr;
        std::memset(at, 0, sizeof(T));
        T* object = new (at) T();
        object->m_fromRouteChunks = 1;
        return object;
    }

    // Frees every block. Every object cut from them must be destroyed already.
    void Release();
    // CVMem blocks held.
    int ChunkCount() const { return m_count; }

private:
    struct Chunk {
        Chunk* next;
        size_t size;  // bytes after the header
        size_t used;
    };
    static const size_t kHeader = (sizeof(Chunk) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                  alignof(std::max_align_t);

    void* Cut(size_t bytes, size_t align);

    Chunk* m_head = nullptr;
    int m_count = 0;
};

}  // namespace walk_navi
