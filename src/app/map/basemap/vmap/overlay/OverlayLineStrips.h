// GPU vertex lists of the overlay's wide lines from single-precision points:
// a half-disc cap, a mitred triangle strip (solid outlines and arcs), and two
// indexed triangle lists with texture coordinates, one repeating along the
// line and one with fixed texture rows.
//
// Threads: any thread; calls touch only their arguments (two calls must not
// share output arrays).
//
// A pair at a point p with offset n is (p - n, p + n), u 0 and 1; n is the
// segment's direction turned a quarter turn counter-clockwise and scaled to
// half the width. The indexed builders keep vertex 0 of their list as the
// origin (they append it, with texture (0, 0), when the list is empty); all
// other vertices are relative to it and vertex 0 is never indexed. Every
// builder appends to the caller's arrays, and appends nothing at all when the
// vertex list would pass 65,535 entries (16-bit indices) or an array cannot
// grow; all but the cap do nothing for a null point list or fewer than two
// points, and the indexed ones for a texture divisor that is not positive.
#pragma once

#include "vi/com/gdi/zgl/ZGLLine.h"

namespace _tavmo_framework {

using _tavmo_vi::vi_map::FloatArray;
using _tavmo_vi::vi_map::IndexArray;
using _tavmo_vi::vi_map::VertexArray;

// Half disc at a facing away from b, relative to a, as a strip alternating
// rim points and the centre.
void CreateRoundHatPoints(VertexArray& out, _VPointF3 a, _VPointF3 b, float width);
// Triangle strip of the whole line, mitred at turns of 90 degrees or more
// from straight back, two pairs at sharper ones; closed repeats the first two
// vertices, joinEnds (with closed) joins the last segment to the first.
void ZGLCreatePolyLineCropFixedList2(VertexArray& out, const _VPointF3* points, unsigned count,
                                     float width, int closed, int joinEnds);
// Indexed triangles, v = running length over width (useWidth) or repeatLength.
void CreatePolyLineTextrueRepeatListS2F(VertexArray& positions, FloatArray& tex,
                                        IndexArray& indices, const _VPointF3* points,
                                        unsigned count, float repeatLength, float width,
                                        int useWidth);
// The same from integer points.
void CreatePolyLineTextrueRepeatListS2(VertexArray& positions, FloatArray& tex,
                                       IndexArray& indices, const _VPoint3* points,
                                       unsigned count, float repeatLength, float width,
                                       int useWidth);
// Indexed triangles with fixed texture rows: v 0.5 at the start, 0 and 0.1 at
// each inner point, 0 at the end.
void CreatePolyLineCropFixedListF(VertexArray& positions, FloatArray& tex, IndexArray& indices,
                                  const _VPointF3* points, unsigned count, float width);

}  // namespace _tavmo_framework
