// Threads: any thread; functions touch only their arguments.
//
// Triangulation of one simple ring (no holes): ear clipping, and a constrained
// Delaunay variant (ear clipping, then edge flips that never flip a ring edge).
// Output triangles are counter-clockwise, given as indices into the ring.
#pragma once

#include <cstddef>

namespace _tavmo_vi {
namespace vi_map {
namespace zgl_detail {

// Bump allocator over a caller-supplied block.
class Arena {
public:
    Arena(void* block, size_t size) : m_base(static_cast<unsigned char*>(block)), m_size(size) {}
    template <class T>
    T* Take(size_t n) {
        size_t align = alignof(T);
        size_t at = (m_used + align - 1) / align * align;
        size_t bytes = n * sizeof(T);
        if (at > m_size || bytes > m_size - at) return nullptr;
        m_used = at + bytes;
        return reinterpret_cast<T*>(m_base + at);
    }

private:
    unsigned char* m_base;
    size_t m_size;
    size_t m_used = 0;
};

// Upper bound of the scratch bytes EarClip (delaunay false) or the Delaunay
// variant (true) needs for a ring of n points, including the output.
size_t TriangulateScratchBytes(int n, bool delaunay);

// Triangulates the ring xy (n points as x, y pairs). Writes at most n - 2
// triangles as index triples into tris (taken from the arena) and returns the
// triangle count; -1 when the arena is too small.
int TriangulateRing(const double* xy, int n, bool delaunay, Arena& arena, int** tris);

}  // namespace zgl_detail
}  // namespace vi_map
}  // namespace _tavmo_vi
