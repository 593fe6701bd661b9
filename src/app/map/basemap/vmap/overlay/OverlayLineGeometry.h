// Plane geometry of the overlay's wide lines, in double precision: segment
// quads and their records, edge crossings between consecutive quads, texture
// triples, and the triangles of round caps and of bevel, miter and round joins.
//
// Threads: any thread; the functions keep no state and touch only their
// arguments (two calls must not share output arrays).
//
// A segment quad is a CVArray of four _VDPoint3 corners relative to a drawing
// origin O: 0 = S - n, 1 = S + n, 2 = E - n, 3 = E + n, n being the segment's
// direction turned a quarter turn counter-clockwise and scaled to half the
// width. Edge 0-2 is side 0 (texture u 0), edge 1-3 side 1 (u 1). Builders
// that take output arrays append to them and never clear them; triangle lists
// hold three points per triangle with one texture triple (u, v three times)
// per triangle in the same order. Texture v is in units of the line width.
#pragma once

#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

// The single-precision values of the angles, used as doubles.
constexpr double kLineHalfPi = 1.5707963705062866;
constexpr double kLinePi = 3.1415927410125732;
constexpr double kLineThreeHalfPi = 4.71238899230957;
constexpr double kLineTwoPi = 6.2831854820251465;

using PointArray = CVArray<_VDPoint3>;
using TexCoordArray = CVArray<float, float>;
using ShortIndexArray = CVArray<unsigned short, unsigned short>;

// One segment of a wide line (a plain record, copied by value).
struct _RectTpye {
    int horizontal;   // 1 when the segment runs more along x than along y
    int lengthClass;  // 0: length < half width (a disc), 1: equal, 2: longer
    double width;     // the full line width
    _VDPoint3 start;  // S - O
    _VDPoint3 end;    // E - O
    double length;    // never below the floor of the builder that made it
    double halfWidth; // radius of round caps
};
using SegmentArray = CVArray<_RectTpye>;

// The joint between two consecutive segments A and B.
struct _RectJoinData {
    _VDPoint3 crossPoint;  // where the chosen edges of A and B cross (z 0)
    int cornerA;           // A's end corner not named by the caller (2 or 3)
    int cornerB;           // B's start corner not named by the caller (0 or 1)
    int crossValid;        // 1 when crossPoint lies within both edges
    _VDPoint3 midPoint;    // the bevel corner, set by the vertex builder
    double texOffset;      // stored by a joint's end half, read by its start half
};

// --- Measures and predicates -------------------------------------------------
double GetLineLen(_VDPoint3 a, _VDPoint3 b);
double GetLineLenSquare(_VDPoint3 a, _VDPoint3 b);
// Positive when b lies counter-clockwise of the ray o->a.
double GetCross(_VDPoint3 o, _VDPoint3 a, _VDPoint3 b);
// Crossing of the infinite lines ab and cd; parallel lines give a non-finite point.
_VDPoint3 GetABandCDtheIntersectionPointP(_VDPoint3 a, _VDPoint3 b, _VDPoint3 c, _VDPoint3 d);
// 1 when p lies within the x and y ranges of segment ab and of segment cd.
int isVaildIntersectionP(_VDPoint3 a, _VDPoint3 b, _VDPoint3 c, _VDPoint3 d, _VDPoint3 p);
// a and b at most 2d apart.
bool isVaildLenP(_VDPoint3 a, _VDPoint3 b, double d);
_VDPoint3 GetMidPoint(_VDPoint3 a, _VDPoint3 b);
// c moved by the vector b->a.
_VDPoint3 GetOppositeSidePt(_VDPoint3 a, _VDPoint3 b, _VDPoint3 c);
// b mirrored through a.
_VDPoint3 GetSymmetryP(_VDPoint3 a, _VDPoint3 b);
// Distance from p to the segment ab.
double GetPointToVectorDistance(_VDPoint3 p, _VDPoint3 a, _VDPoint3 b);
double GetAngleOfVectorN(_VDPoint3 a, _VDPoint3 b);
// 1 to 4; angles outside [-pi, pi] give 1.
int GetVertorInQuadrant(double angle);
// 1 when both are given and overlap strictly (top is the larger y).
int IsIntersect(const _VRect* first, const _VRect* second);
// 3i, 3i + 1, 3i + 2 for i < n; empty when the indices would not fit 16 bits.
ShortIndexArray CreateVertexIndexs(unsigned n);

// --- Texture triples: six floats written into out (grown to six), returned ---
TexCoordArray& GetMainBodyRectTextrueCoor(TexCoordArray& out, float v, float w);
TexCoordArray& GetRectMainBodyRectRightTextrueCoor(TexCoordArray& out, float v, int flag, float w);
TexCoordArray& GetRectMainBodyRectLeftTextrueCoor(TexCoordArray& out, float v, int flag, float w);
TexCoordArray& GetRectJoinRightTextrueCoor(TexCoordArray& out, float v, int flag, float w);
TexCoordArray& GetRecJointLeftTextrueCoor(TexCoordArray& out, float v, int flag, float w);
TexCoordArray& GetRectCapTextrueCoor(TexCoordArray& out, float v);

// --- Builders ----------------------------------------------------------------
// Whether p lies within a segment's quad; a segment shorter than its half
// width counts as the disc around c that passes through b.
bool isRectangularIncludePt(const PointArray& quad, const _RectTpye& record, _VDPoint3 p,
                            _VDPoint3 b, _VDPoint3 c);
// Arc around c from the smaller to the larger angle, one degree apart, a
// degree beyond each end; crosses angle 0 the short way.
PointArray GetRadiusPoints(double radius, double a1, double a2, _VDPoint3 c);
// The 181 points of a round cap's half circle around c, on the side away
// from the segment.
PointArray GreateTextureSemicirclePoints(const _RectTpye& record, _VDPoint3 c, int atStart);
// Fan triangles (points[i], points[i + 1], c).
PointArray CreateTriangleRadiusPts(const PointArray& points, _VDPoint3 c);
// Quad and record of the segment pts[0] -> pts[1].
void CreatePolyLineVertexList(PointArray& corners, SegmentArray& records, _VDPoint3 origin,
                              const _VDPoint3* pts, unsigned count, double width);
// One textured quad of a dashed line (indices 1, 0, 2, 1, 2, 3 of its own
// corners); texV runs on by the quad's length over width or dash length. A
// divisor that is not positive builds nothing.
void CreateDashPolyLineVertexList(PointArray& corners, TexCoordArray& texture,
                                  ShortIndexArray& indices, _VDPoint3 origin, const _VDPoint3* pts,
                                  unsigned count, double dashLength, double width, int useWidth,
                                  double& texV);
// Simplifies in hundredths of a unit; the list stays as it was when the
// simplification keeps one point or fewer, or a point does not fit 32 bits.
void SmoothPoints(PointArray& points, unsigned tolerance);
// Where the edges of consecutive quads A and B meet: a names an end corner of
// A (2 or 3), b a start corner of B (0 or 1); other values change nothing.
void FindPofRectAandRectB(unsigned a, unsigned b, const PointArray& quadA,
                          const PointArray& quadB, _RectJoinData& join);
// Round cap (capType 1) at the record's start or end; row is a texture triple.
void TextureLineCapDealWithCap(_VDPoint3 p, const _RectTpye& record, unsigned& triangleCount,
                               PointArray& points, TexCoordArray& texture, unsigned capType,
                               const TexCoordArray& row, double texUnit, int atStart);
// One side of a joint: p the outer corner, q the joint point, r the miter
// vertex (joinType 1 only). joinType 0 bevel, 1 miter, 2 round.
void DealWithLineJoin(_VDPoint3 p, _RectJoinData& join, _VDPoint3 q, unsigned& triangleCount,
                      PointArray& points, TexCoordArray& texture, unsigned joinType, double radius,
                      _VDPoint3 r, const TexCoordArray& row, double texUnit, int atStart,
                      _RectTpye segment);

}  // namespace _tavmo_framework
