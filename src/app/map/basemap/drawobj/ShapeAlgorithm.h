// CShapeAlgorithm: polylines as wide-line geometry.
//
// TrangleLine writes a triangle strip whose vertices stay on the polyline:
// each carries its point (x, y, z), the distance along the line in w (or a
// cap code, -1 start cap, -2 end cap) and, in the normal stream, the unit
// normal of its segment with the side (+1 left, -1 right). The line programs
// move every vertex by normal x line width, so one stream serves any zoom and
// width. Every polyline's run starts and ends with a repeated vertex, so runs
// of several polylines join into one strip through zero-area triangles.
//
// GetPolyLineShape computes a finished outline on the CPU for a fixed half
// width, with texture coordinates (u 0 right edge, 1 left edge).
//
// Threads: no state; any thread, each call with its own output.
#pragma once

#include <vector>

#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

using _tavmo_vi::_VPointF3;
using _tavmo_vi::_VPointF4;
using _tavmo_vi::_VPointS3;
using _tavmo_vi::CVArray;

namespace utils {
// Appends (x, y, z, w) of the point and (nx, ny, +1 when left, else -1).
void appendVertex(std::vector<_VPointF4>& vertices, std::vector<_VPointF3>& normals, const _VPointS3& point,
                  const _VPointF3& normal, bool left, float w);
}  // namespace utils

class CShapeAlgorithm {
public:
    // A running length above this ends a piece in split mode.
    static constexpr float kSplitLength = 100000.0f;

    // Appends the strip of count points (6 + 4k vertices, 10 + 4k with caps,
    // k the interior joins). Answers 0 when the polyline was emitted whole or
    // nothing could be emitted; in split mode, the index from which the
    // caller goes on (that point is shared by both pieces).
    static int TrangleLine(const _VPointF3* points, unsigned int count, std::vector<_VPointF4>& vertices,
                           std::vector<_VPointF3>& normals, int caps, int split);
    static int TrangleLine(const _VPointS3* points, unsigned int count, std::vector<_VPointF4>& vertices,
                           std::vector<_VPointF3>& normals, int caps, int split);
    // The vertices a strip of count points takes at most (0 below 2 points).
    static size_t StripBound(unsigned int count) {
        return count < 2 ? 0 : 10 + 4 * (static_cast<size_t>(count) - 2);
    }
    // The same strip written to vertices and normals, each with room for
    // StripBound(count); written answers how many were written.
    static int TrangleLine(const _VPointF3* points, unsigned int count, _VPointF4* vertices, _VPointF3* normals,
                           size_t& written, int caps, int split);
    static int TrangleLine(const _VPointS3* points, unsigned int count, _VPointF4* vertices, _VPointF3* normals,
                           size_t& written, int caps, int split);

    // Textured outline: v counts texture lengths along the line; with
    // repeat the line ends on a whole repeat (nothing when shorter than one),
    // with end the last v is 1.
    static void GetPolyLineShape(const _VPointF3* points, unsigned int count, float halfWidth, float texLength,
                                 CVArray<_VPointF3>& positions, CVArray<float>* texCoords, int repeat, int end);
    // Mitred outlines: joins of 90 degrees or less are mitred, sharper ones
    // get an edge pair per segment; caps add a square end of half width.
    static void GetPolyLineShape(const _VPointF3* points, unsigned int count, float halfWidth,
                                 CVArray<_VPointF3>& positions, CVArray<float>* texCoords, int caps);
    // Caps always on; the float and the two ints are not read.
    static void GetPolyLineShape(const _VPointS3* points, unsigned int count, float halfWidth, float unused,
                                 CVArray<_VPointF3>& positions, CVArray<float>* texCoords, int unused2, int unused3);
    static void GetPolyLineShape(const _VPointS3* points, unsigned int count, float halfWidth,
                                 CVArray<_VPointF3>& positions, CVArray<float>* texCoords, int caps);
};

}  // namespace _tavmo_framework

using _tavmo_framework::CShapeAlgorithm;
