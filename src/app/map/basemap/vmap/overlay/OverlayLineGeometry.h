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

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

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

// An append-only array of plain values for the GL thread's draws: it hands
// out room without filling it and keeps its storage when emptied.
template <class T>
class OverlayStore {
public:
    // Room for n more values at the end, counted as held.
    T* Extend(size_t n) {
        if (n > m_capacity - m_size) Grow(n);
        T* p = m_data.get() + m_size;
        m_size += n;
        return p;
    }
    // Keeps the first n values (n at most Size()).
    void Shrink(size_t n) { m_size = n < m_size ? n : m_size; }
    // Drops the first n values (n at most Size()).
    void EraseFront(size_t n) {
        std::copy(m_data.get() + n, m_data.get() + m_size, m_data.get());
        m_size -= n;
    }
    void Clear() { m_size = 0; }
    size_t Size() const { return m_size; }
    const T* Data() const { return m_data.get(); }

private:
    void Grow(size_t n) {
        size_t capacity = std::max<size_t>(std::max<size_t>(2 * m_capacity, m_size + n), 1024);
        std::unique_ptr<T[]> fresh(new T[capacity]);
        if (m_size) std::copy(m_data.get(), m_data.get() + m_size, fresh.get());
        m_data = std::move(fresh);
        m_capacity = capacity;
    }

    std::unique_ptr<T[]> m_data;
    size_t m_size = 0, m_capacity = 0;
};

// Where the triangle builders put their triangles, one call per triangle of
// three points, each with its (u, v) pair (stored as floats): double points
// and pairs appended to CVArrays, or float positions (x, y, 0) and pairs
// appended to the stores of a draw. count grows by one per triangle kept.
class LineTriangleSink {
public:
    LineTriangleSink(PointArray& points, TexCoordArray& tex, unsigned& count)
        : m_points(&points), m_tex(&tex), m_count(count) {}
    LineTriangleSink(OverlayStore<float>& positions, OverlayStore<float>& tex, unsigned& count)
        : m_positions(&positions), m_floats(&tex), m_count(count) {}

    void Tri(const _VDPoint3& a, double ua, double va, const _VDPoint3& b, double ub, double vb, const _VDPoint3& c,
             double uc, double vc) {
        if (!m_positions) {
            TriArrays(a, ua, va, b, ub, vb, c, uc, vc);
            return;
        }
        float* p = m_positions->Extend(9);
        p[0] = static_cast<float>(a.x);
        p[1] = static_cast<float>(a.y);
        p[2] = 0.f;
        p[3] = static_cast<float>(b.x);
        p[4] = static_cast<float>(b.y);
        p[5] = 0.f;
        p[6] = static_cast<float>(c.x);
        p[7] = static_cast<float>(c.y);
        p[8] = 0.f;
        float* t = m_floats->Extend(6);
        t[0] = static_cast<float>(ua);
        t[1] = static_cast<float>(va);
        t[2] = static_cast<float>(ub);
        t[3] = static_cast<float>(vb);
        t[4] = static_cast<float>(uc);
        t[5] = static_cast<float>(vc);
        ++m_count;
    }

private:
    void TriArrays(const _VDPoint3& a, double ua, double va, const _VDPoint3& b, double ub, double vb,
                   const _VDPoint3& c, double uc, double vc);

    PointArray* m_points = nullptr;
    TexCoordArray* m_tex = nullptr;
    OverlayStore<float>* m_positions = nullptr;
    OverlayStore<float>* m_floats = nullptr;
    unsigned& m_count;
};

// --- Measures and predicates -------------------------------------------------
inline double GetLineLenSquare(const _VDPoint3& a, const _VDPoint3& b) {
    double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}
inline double GetLineLen(const _VDPoint3& a, const _VDPoint3& b) { return std::sqrt(GetLineLenSquare(a, b)); }
// Positive when b lies counter-clockwise of the ray o->a.
inline double GetCross(const _VDPoint3& o, const _VDPoint3& a, const _VDPoint3& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}
// Crossing of the infinite lines ab and cd; parallel lines give a non-finite point.
_VDPoint3 GetABandCDtheIntersectionPointP(const _VDPoint3& a, const _VDPoint3& b, const _VDPoint3& c,
                                          const _VDPoint3& d);
// 1 when p lies within the x and y ranges of segment ab and of segment cd.
int isVaildIntersectionP(const _VDPoint3& a, const _VDPoint3& b, const _VDPoint3& c, const _VDPoint3& d,
                         const _VDPoint3& p);
// a and b at most 2d apart.
inline bool isVaildLenP(const _VDPoint3& a, const _VDPoint3& b, double d) {
    return 4.0 * d * d >= GetLineLenSquare(a, b);
}
inline _VDPoint3 GetMidPoint(const _VDPoint3& a, const _VDPoint3& b) {
    return _VDPoint3{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5, 0.0};
}
// c moved by the vector b->a.
inline _VDPoint3 GetOppositeSidePt(const _VDPoint3& a, const _VDPoint3& b, const _VDPoint3& c) {
    return _VDPoint3{c.x - (b.x - a.x), c.y - (b.y - a.y), 0.0};
}
// b mirrored through a.
inline _VDPoint3 GetSymmetryP(const _VDPoint3& a, const _VDPoint3& b) {
    return _VDPoint3{a.x - b.x + a.x, a.y - b.y + a.y, 0.0};
}
// Distance from p to the segment ab.
inline double GetPointToVectorDistance(const _VDPoint3& p, const _VDPoint3& a, const _VDPoint3& b) {
    double abx = b.x - a.x, aby = b.y - a.y;
    double t = (p.x - a.x) * abx + (p.y - a.y) * aby;
    if (t <= 0.0) return GetLineLen(p, a);
    double sq = abx * abx + aby * aby;
    if (t >= sq) return GetLineLen(p, b);
    double k = t / sq;
    return GetLineLen(p, _VDPoint3{a.x + k * abx, a.y + k * aby, 0.0});
}
double GetAngleOfVectorN(const _VDPoint3& a, const _VDPoint3& b);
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
// The same over a quad's four corners in place.
bool isRectangularIncludePt(const _VDPoint3* quad, const _RectTpye& record, const _VDPoint3& p, const _VDPoint3& b,
                            const _VDPoint3& c);
// Arc around c from the smaller to the larger angle, one degree apart, a
// degree beyond each end; crosses angle 0 the short way.
PointArray GetRadiusPoints(double radius, double a1, double a2, _VDPoint3 c);
// The 181 points of a round cap's half circle around c, on the side away
// from the segment.
PointArray GreateTextureSemicirclePoints(const _RectTpye& record, _VDPoint3 c, int atStart);
// Fan triangles (points[i], points[i + 1], c).
PointArray CreateTriangleRadiusPts(const PointArray& points, _VDPoint3 c);
// The quad (four corners into quad) and record of the segment s -> e
// relative to origin: what CreatePolyLineVertexList appends.
void SegmentQuad(const _VDPoint3& s, const _VDPoint3& e, const _VDPoint3& origin, double width, _VDPoint3* quad,
                 _RectTpye& record);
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
// The same over two quads' four corners in place.
void FindPofRectAandRectB(unsigned a, unsigned b, const _VDPoint3* quadA, const _VDPoint3* quadB, _RectJoinData& join);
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

// The two above into a sink, the texture triple as six floats: what the
// vertex builder calls.
void LineCapTriangles(LineTriangleSink& out, const _VDPoint3& p, const _RectTpye& record, const float row[6],
                      double texUnit, int atStart);
void LineJoinTriangles(LineTriangleSink& out, const _VDPoint3& p, _RectJoinData& join, const _VDPoint3& q,
                       unsigned joinType, double radius, const _VDPoint3& r, const float row[6], double texUnit,
                       int atStart);

}  // namespace _tavmo_framework
