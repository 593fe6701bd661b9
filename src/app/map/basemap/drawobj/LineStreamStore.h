// CLineStreamStore: the vertex and normal streams of released line data,
// kept for the next line builds. A tile's streams take hundreds of KiB; freed
// and allocated anew they go back to the system (the allocator trims its
// heaps) and the next tile faults every page in again. Kept here they stay
// mapped: a build takes a kept stream of about its size and writes over its
// old elements (no fill first); a released line data (or one whose streams
// went to the GPU) gives its streams back.
//
// Streams below kMinBytes are freed at once; at most kKeepBytes are kept: a
// stream past that frees up to kMaxEvict of the oldest of its kind to fit,
// else it is freed. A kept stream is taken only for a request it exceeds by
// at most an eighth. Clear frees them all (memory recycling).
//
// Threads: any. The lock is held only to move a stream in or out; memory is
// freed outside it.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

class CLineStreamStore {
public:
    static constexpr size_t kMinBytes = size_t(64) << 10;
    static constexpr size_t kKeepBytes = size_t(32) << 20;
    static constexpr size_t kMaxEvict = 8;

    // The process's store (never destroyed, so line data released while the
    // process exits still finds it).
    static CLineStreamStore& Instance();

    CLineStreamStore();
    CLineStreamStore(const CLineStreamStore&) = delete;
    CLineStreamStore& operator=(const CLineStreamStore&) = delete;

    // Keeps the stream's memory or frees it; stream ends empty, without memory.
    void Give(std::vector<_VPointF4>& stream);
    void Give(std::vector<_VPointF3>& stream);
    // stream gets room for count elements: a kept stream when one fits (its
    // elements left from its last use), else an empty one of that capacity
    // (which may throw std::bad_alloc). What stream held is freed.
    void Take(std::vector<_VPointF4>& stream, size_t count);
    void Take(std::vector<_VPointF3>& stream, size_t count);

    size_t KeptBytes();
    void Clear();

private:
    template <class T>
    void Keep(std::vector<std::vector<T>>& shelf, std::vector<T>& stream);
    template <class T>
    void Fetch(std::vector<std::vector<T>>& shelf, std::vector<T>& stream, size_t count);

    std::mutex m_mutex;
    size_t m_nBytes = 0;  // capacity bytes of the kept streams
    // Room reserved up front for every stream the bound admits, so keeping
    // one never allocates under the lock.
    std::vector<std::vector<_VPointF4>> m_vertices;
    std::vector<std::vector<_VPointF3>> m_normals;
};

}  // namespace _tavmo_framework
