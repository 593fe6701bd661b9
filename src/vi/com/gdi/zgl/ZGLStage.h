// Threads: any thread; each thread has its own staging area.
//
// Staging for the geometry builders: a call builds its output here, then
// Commit appends it to the caller's arrays all at once, or not at all when the
// vertex list would reach 65536 entries or an array cannot grow.
#pragma once

#include <cstdint>
#include <vector>

#include "vi/com/gdi/zgl/ZGLLine.h"

namespace _tavmo_vi {
namespace vi_map {
namespace zgl_detail {

constexpr int kMaxVertices = 65535;  // a list holds at most this many (16-bit indices)

struct Stage {
    int base = 0;  // caller's vertex count before the call
    bool overflow = false;
    std::vector<_VPointF3> v;
    std::vector<float> t;
    std::vector<int> idx;
    std::vector<unsigned> col;
    std::vector<_VPointF2> nrm;

    void Reset(int baseCount) {
        base = baseCount;
        overflow = false;
        v.clear();
        t.clear();
        idx.clear();
        col.clear();
        nrm.clear();
    }
    int Pos() const { return base + static_cast<int>(v.size()); }
    // True once the vertex list would pass the limit; builders stop early then.
    bool Full() {
        if (Pos() > kMaxVertices) overflow = true;
        return overflow;
    }
    void Vertex(float x, float y, float z) { v.push_back(_VPointF3{x, y, z}); }
    void Tex(float u, float vv) {
        t.push_back(u);
        t.push_back(vv);
    }
    // Pair of vertices (first, second) with u 0 and 1 and the same v.
    void Pair(float x1, float y1, float x2, float y2, float z, float vv) {
        Vertex(x1, y1, z);
        Vertex(x2, y2, z);
        Tex(0.f, vv);
        Tex(1.f, vv);
    }
    void Tri(int a, int b, int c) {
        idx.push_back(a);
        idx.push_back(b);
        idx.push_back(c);
    }
    // Joins a pair at c to the pair at c - 2.
    void Strip(int c) {
        Tri(c - 1, c - 2, c);
        Tri(c - 1, c, c + 1);
    }
};

// The calling thread's stage, reset for a vertex list of baseCount entries.
Stage& ThreadStage(int baseCount);

// Appends the stage to the given arrays (null ones are skipped). False, and
// every array unchanged, on overflow or failed growth.
bool Commit(Stage& s, VertexArray& vertices, FloatArray* tex, IndexArray* indices,
            ColorArray* colors, NormalArray* normals);

}  // namespace zgl_detail
}  // namespace vi_map
}  // namespace _tavmo_vi
