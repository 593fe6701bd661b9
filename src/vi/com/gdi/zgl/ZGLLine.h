// Threads: any thread; calls touch only their arguments (two calls must not share output arrays).
//
// Geometry builders: polylines become triangle strips, capped colour lines and
// chevron marks; rings become flat surfaces; footprints become walls. Every
// builder appends to arrays the caller owns and never clears them. Indices are
// 16-bit: a call that would take a vertex list to 65536 entries or more
// appends nothing to any of its arrays, and so does a call whose array growth
// fails.
#pragma once

#include <cstdint>
#include <vector>

#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_vi {
namespace vi_map {

using VertexArray = CVArray<_VPointF3, _VPointF3&>;
using FloatArray = CVArray<float, float>;
using IndexArray = CVArray<unsigned short, unsigned short>;
using ColorArray = CVArray<unsigned int, unsigned int>;
using NormalArray = CVArray<_VPointF2, _VPointF2&>;
using TexArray = CVArray<_VPointF2, _VPointF2&>;

// --- Strips ----------------------------------------------------------------
// Miter joins for turns up to 90 degrees, else split joins; v 0.1 / 0.
void ZGLCreatePolyLineCropListF(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                                _VPointF3* points, unsigned count, unsigned unused, float width);
// Origin-relative; square caps when caps != 0. Heights written as given.
void ZGLCreatePolyLineCropFixedList(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                                    _VPoint3* points, unsigned count, unsigned unused, float width,
                                    int caps);
// As above on float points; heights relative to the origin.
void ZGLCreatePolyLineCropFixedListFF(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                                      _VPointF3* points, unsigned count, unsigned unused,
                                      float width, int caps);
// v = running length / texture length, restarted at a joint above 80.
void CreatePolyLineTextrueFixedListS(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                                     _VPoint3* points, unsigned count, float textureLength,
                                     float halfWidth);
void CreatePolyLineTextrueFixedListF(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                                     _VPointF3* points, unsigned count, float textureLength,
                                     float halfWidth);
// Shortens each segment to whole repeats, moving the caller's points in place.
void CreatePolyLineTextrueRepeatListS(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                                      _VPoint3* points, unsigned count, float repeatLength,
                                      float halfWidth);
// Dashes: runs from the changes between neighbouring pattern bits, each drawn
// run built as its own strip.
void ZGLCreatePolyLineStyleList(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                                _VPointS3* points, unsigned count, unsigned passOn,
                                unsigned pattern, unsigned patternLength, float width);
// Four values per segment: the running length at both pairs of each end.
void CreatePolyLineAccumulateLength(float start, _VPoint3* points, unsigned count,
                                    FloatArray& lengths);

// --- Capped colour lines and chevrons --------------------------------------
void ZGLCreatePolyLineRoundList(VertexArray& vertices, ColorArray& colors, _VPointS3* points,
                                unsigned count, unsigned color, float width, float fadeWidth);
// Origin-relative in x and y; the origin record gets a colour entry too.
void ZGLCreatePolyLineRoundFixedList(VertexArray& vertices, ColorArray& colors, _VPoint3* points,
                                     unsigned count, unsigned color, float width,
                                     float fadeWidth);
void ZGLCreatePolyLineRoundHaloList(VertexArray& vertices, ColorArray& colors, _VPointS3* points,
                                    unsigned count, unsigned color, float width, float haloWidth,
                                    float fadeWidth);
void CreatePolyLineVertexRepeatListS(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                                     NormalArray& normals, _VPoint3* points, unsigned count,
                                     float spacing, float halfWidth, _VDPoint3& current,
                                     _VDPoint3& last);
void handleMultiVertex(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                       NormalArray& normals, int marks, _VDPoint3* end, _VDPoint3* start,
                       const _VPointF3& origin, float lateralX, float lateralY);
// out = (dy, -dx) / |d| with d = a - b; a and b must differ.
void getNormailPoint(const _VPointF3& a, const _VPointF3& b, _VPointF2& out);
// Texture coordinates of the 24 vertices of a chevron mark.
extern const float ArrTextruecoor[48];

// --- Surfaces and walls -----------------------------------------------------
enum WindingRule : int {
    kWindingOdd = 0,
    kWindingNonZero = 1,
    kWindingPositive = 2,
    kWindingNegative = 3,
    kWindingAbsGeqTwo = 4,
    // Filled where exactly one ring winds. Holes of either orientation and the
    // overlap of two rings stay empty; where three or more rings overlap the
    // odd rule applies (such a region is filled).
    kWindingExactlyOne = 5,
};

// Constrained Delaunay triangulation of one ring: vertices are exactly the
// ring's points, every ring edge is a triangle edge.
void ZGLCreatePolySurfaceListCDT(VertexArray& vertices, IndexArray& indices, _VPointF3* points,
                                 unsigned count, unsigned minHeight, float unused);
// Ear clipping; flat at the first point's height (times the scale).
void ZGLCreatePolySurfaceListF(VertexArray& vertices, IndexArray& indices, _VPointF3* points,
                               unsigned count, unsigned minHeight, float heightScale);
void ZGLCreatePolySurfaceListLong(VertexArray& vertices, IndexArray& indices, _VPoint3* points,
                                  unsigned count, unsigned minHeight, float heightScale);
// Rings with holes through the GLU tessellator; indices count from the first
// vertex this call appends.
void ZGLCreatePolySurfaceWithHole(std::vector<_VPointF3>& vertices,
                                  std::vector<unsigned short>& indices,
                                  const std::vector<const _VPointF3*>& rings,
                                  const std::vector<unsigned>& counts, WindingRule rule);

void ZGLCreatePolyHouseSideListF(VertexArray& vertices, ColorArray& colors, _VPointF3* points,
                                 unsigned count, unsigned color, unsigned minHeight,
                                 float heightScale, int skipTileEdges);
void ZGLCreatePolyHouseSideListFWithBlending(VertexArray& vertices, ColorArray& colors,
                                             _VPointF3* points, unsigned count, unsigned color,
                                             unsigned minHeight, float heightScale,
                                             int skipTileEdges);
void ZGLCreatePolyHouseSideListFWithTexture(VertexArray& vertices, TexArray& tex,
                                            _VPointF3* points, unsigned count, unsigned minHeight,
                                            float heightScale, int skipTileEdges);
unsigned CalculateLightColor(unsigned color, _VPointS3& a, _VPointS3& b, float k);
unsigned CalculateLightColor(unsigned color, _VPointF3& a, _VPointF3& b, float k);

}  // namespace vi_map

// Clips an integer polyline to rect with 8 bits of sub-pixel precision. Writes
// pairs of points per visible segment and a (-1, -1) marker between visible
// parts; returns the number of points written, 0 when nothing is visible.
// Source points are left scaled by 256. Coordinates (source and rect) beyond
// +-32767 are refused: 0, nothing changed. destination needs 2 * (count - 1).
int GDIClipPolylineSubpixel(_VRect rect, _VPoint* source, _VPoint* destination, int count);

}  // namespace _tavmo_vi
